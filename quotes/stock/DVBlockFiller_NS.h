#pragma once
// The block filler of the local blocks (kinds 0xFF01 to 0xFF20): builds the
// block's members from the predefined categories of both exchanges or from
// a user-defined block, has the real-time monitor keep their quotes fresh,
// and sorts and cuts the page again after every batch the monitor refreshes.
// The list-changed signal says the page changed; GetPageList reads it.
//
// Threads: Start, Stop and SetPage from the block manager (one caller at a
// time); the re-sorts also run on the monitor's thread and on the thread that
// changes user-defined blocks. m_mutex guards the lists and the parameters;
// list-changed is raised on whichever thread sorted, with no lock of this
// filler held. Lock order: m_controlMutex, then m_mutex; m_sortMutex alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "BlockPar.h"
#include "QuoteRecords.h"
#include "RankListSorter.h"
#include "SecurityID_t.h"

class DVBlockInfoParser;
class DVGeneralInfoHolder;
class DVRTMonitor;
class DVSelfDefBlockHolder;
class SecurityPoolAccess;

class DVBlockFiller_NS final
{
public:
    static constexpr int FIRST_PREDEFINED_KIND = 0xFF01;
    static constexpr int LAST_PREDEFINED_KIND = 0xFF1F;
    static constexpr int SELF_DEF_KIND = 0xFF20;

    // None is owned; all outlive the filler. selfDef may be null: the
    // user-defined block then has no members.
    DVBlockFiller_NS(SecurityPoolAccess* pool, const DVBlockInfoParser* parser, const DVGeneralInfoHolder* holder,
                     DVRTMonitor* monitor, DVSelfDefBlockHolder* selfDef);
    ~DVBlockFiller_NS();
    DVBlockFiller_NS(const DVBlockFiller_NS&) = delete;
    DVBlockFiller_NS& operator=(const DVBlockFiller_NS&) = delete;

    // Builds the block's members, subscribes them with the monitor and sorts.
    // A running filler is stopped first, so no member is subscribed twice.
    void Start(const BlockPar& par);
    // Unsubscribes the members and empties the lists; raises nothing.
    void Stop();
    bool IsRunning() const { return m_running.load(); }

    // New sort or page: sorts and raises list-changed exactly once; the same
    // values as stored change nothing.
    void SetPage(int sortColumn, int sortOrder, uint16_t firstRow, uint16_t rowCount);
    void GetPageList(std::list<SecurityID_t>& out) const;
    boost::signals2::connection ConnectListChanged(const std::function<void()>& slot);

    // Sorts the members and cuts the page; true when the page changed and
    // list-changed was raised.
    bool SortRankList();
    // One row per member the pool provides, in member order, with copies of
    // its quote and name.
    void BuildRankList(std::list<RankRow>& out, const std::list<SecurityID_t>& members) const;

    // The monitor refreshed a batch of quotes.
    void OnQuotesChanged(const std::list<SecurityID_t>& batch);
    // A user-defined block changed: the shown one is read again and only the
    // identifiers that entered or left it are (un)subscribed.
    void OnSelfDefChanged(bool added, const SecurityID_t& id);

    // The sort of SortRankList: stable, so rows that compare equal keep their
    // order; a column that is not sorted keeps the order as it is. Keeps
    // nothing between calls, unlike the filler's own sorter.
    static void SortRows(std::list<RankRow>& rows, int sortColumn, int sortOrder);
    // The page of a sorted block: every row for first row and row count both
    // 0, else up to rowCount rows from firstRow.
    static std::list<SecurityID_t> CutPage(const std::list<RankRow>& rows, uint16_t firstRow, uint16_t rowCount);

private:
    struct SlotGuard;

    // The members of the block, in block order; selfDefBlock when it is a
    // user-defined block.
    std::list<SecurityID_t> collectMembers(const BlockPar& par) const;
    std::list<SecurityID_t> selfDefMembers(const std::wstring& name) const;
    // Appends the members of each prefix found in the exchange's table.
    void appendPrefixMembers(const std::list<std::string>& prefixes, bool shanghai,
                             std::list<SecurityID_t>& members) const;
    // REQUIRES: m_controlMutex held.
    void stopLocked();

    // Constant after construction.
    SecurityPoolAccess* const m_pool;
    const DVBlockInfoParser* const m_parser;
    const DVGeneralInfoHolder* const m_holder;
    DVRTMonitor* const m_monitor;
    DVSelfDefBlockHolder* const m_selfDef;
    // Keeps the slots of the monitor and the user-defined blocks from
    // reaching this object once its destructor began; shared with the slots.
    const std::shared_ptr<SlotGuard> m_guard;

    std::atomic<bool> m_running{false};

    // Serialises Start, Stop and the user-defined block changes, so their
    // subscriptions with the monitor pair up.
    std::mutex m_controlMutex;
    boost::signals2::connection m_quotesConnection;  // guarded by m_controlMutex
    boost::signals2::connection m_selfDefConnection;  // set at construction

    mutable std::mutex m_mutex;
    BlockPar m_par;                        // guarded by m_mutex
    std::list<SecurityID_t> m_members;     // guarded by m_mutex
    std::list<SecurityID_t> m_page;        // guarded by m_mutex
    bool m_selfDefShown = false;           // guarded by m_mutex
    // Counts changes of the members and of the sort and page, so that a sort
    // begun before one does not replace the page after it.
    uint64_t m_generation = 0;             // guarded by m_mutex

    // Keeps the tie order of the members between re-ranks. Sorts run on
    // several threads; this lock is taken with no other of the filler held.
    std::mutex m_sortMutex;
    RankListSorter m_sorter;  // guarded by m_sortMutex

    boost::signals2::signal<void()> m_listChanged;
};
