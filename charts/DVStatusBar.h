#pragma once
// The main window's status bar: four index fields (label, value, change,
// turnover), bound to their securities once; any thread may ask it to
// refresh through EmitNeedFresh, the repaint runs on the GUI thread.
// Threads: GUI thread, except EmitNeedFresh.

#include <array>
#include <atomic>
#include <memory>

#include <QFont>
#include <QStatusBar>

#include "DVSecurityWidget.h"

class DVSecurityPool;
class DVStatusBar;
class ELThread;

// One field's security; never shown.
class DVStatusIndex final : public DVSecurityWidget
{
    Q_OBJECT

public:
    DVStatusIndex();
    void SetOwner(DVStatusBar* bar) { m_owner = bar; }
    // Asks the owner to refresh for the field's security, whatever the kind.
    void Notify(const SecurityID_t& id, int kind) override;

private:
    DVStatusBar* m_owner = nullptr;
};

class DVStatusBar final : public QStatusBar
{
    Q_OBJECT

public:
    static constexpr int FIELD_COUNT = 4;

    // Neither pool nor loop is owned; both must outlive the bar. A null pool
    // leaves every field empty.
    DVStatusBar(DVSecurityPool* pool, ELThread* loop, QWidget* parent);
    ~DVStatusBar() override;

    // Any thread.
    void EmitNeedFresh();
    void SetBackColor(QColor colour);
    DVSecurity* FieldSecurity(int field) const;
    int PaintCount() const { return m_paints; }
    // NeedFresh_SLOT's runs, and those not on the bar's thread.
    int SlotCount() const { return m_slotRuns; }
    int SlotRunsOffThread() const { return m_slotRunsOffThread; }

signals:
    void NeedFresh_SIGNAL();

public slots:
    void NeedFresh_SLOT();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    std::array<std::unique_ptr<DVStatusIndex>, FIELD_COUNT> m_fields;
    DVSecurityPool* m_pool;
    ELThread* m_loop;
    int m_paints = 0;
    std::atomic<int> m_slotRuns{0};
    std::atomic<int> m_slotRunsOffThread{0};
};
