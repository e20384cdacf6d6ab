#pragma once
// The bond chart's filters: whether a bond is plotted, and the colour of its
// point. Four shared objects, one per selector (0 a buy order waiting, 1 a
// sell order waiting, 2 both, 3 every bond), reached through
// BondFilterByIndex; a page keeps only a pointer to one.
//
//   DVBondFilterMeta* filter = BondFilterByIndex(2);
//   filter->SetSecurity(bond);
//   if (filter->Accept()) paintPoint(filter->Colour());
//
// Threads: SetSecurity, Accept and Colour on the GUI thread. The bond under
// test is held atomically and its connection under a small lock, because the
// bond's change signal may be raised on an engine thread; the securities
// outlive the filters, so a pointer read there stays valid.

#include <atomic>
#include <mutex>

#include <boost/signals2/connection.hpp>

#include <QColor>

class DVSecurity;

class DVBondFilterMeta
{
public:
    DVBondFilterMeta(const DVBondFilterMeta&) = delete;
    DVBondFilterMeta& operator=(const DVBondFilterMeta&) = delete;

    // Disconnects from the previous bond, stores the new one (not owned; may
    // be null) and follows its change signal, which forgets it again.
    void SetSecurity(DVSecurity* security);
    DVSecurity* Security() const { return m_security.load(); }

    // False while no security is set.
    virtual bool Accept() const = 0;
    virtual QColor Colour() const = 0;
    // The same as Colour.
    QColor PointColor() const { return Colour(); }

    // The change signal's slot: a filter never keeps a bond that changed.
    void OnSecurityChanged();

protected:
    DVBondFilterMeta() = default;
    // Never deleted through the base: the four objects are statics.
    ~DVBondFilterMeta() = default;

    // The best bid and ask of the security's current quote pass the limit.
    bool BidWaiting(const DVSecurity& security) const;
    bool AskWaiting(const DVSecurity& security) const;

private:
    std::atomic<DVSecurity*> m_security{nullptr};
    std::mutex m_connectionMutex;
    boost::signals2::connection m_connection;  // guarded by m_connectionMutex
};

class DVBondFilterBuyPrice final : public DVBondFilterMeta
{
public:
    bool Accept() const override;
    QColor Colour() const override;
};

class DVBondFilterSellPrice final : public DVBondFilterMeta
{
public:
    bool Accept() const override;
    QColor Colour() const override;
};

class DVBondFilterBSPrice final : public DVBondFilterMeta
{
public:
    bool Accept() const override;
    QColor Colour() const override;
};

class DVBondFilterEvery final : public DVBondFilterMeta
{
public:
    bool Accept() const override;
    QColor Colour() const override;
};

// The shared filter of the selector 0 to 3; null for any other value.
DVBondFilterMeta* BondFilterByIndex(int index);
// The same objects.
DVBondFilterMeta* GetBondFilter(int selector);
