#pragma once
// Keeps the real-time quotes of the subscribed stock securities fresh: a
// thread of its own sweeps the subscribed set in batches of 80 through the
// real-time filler, one sweep every period, and raises the changed signal
// with each refreshed batch. Subscriptions are counted per identifier, so two
// views of one security share it; the excluded identifiers (the main
// indices, kept by the index monitor) are never monitored.
//
// Threads: Add, Del, RestartSweep and SetPaused from any thread; the sweep,
// the merge of pending changes and every fill on the monitor thread, which
// also raises the signal (its slots must not block). Add never waits for a
// server round trip: pending additions are copied under the additions lock
// and filled after it is released.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"
#include "SecurityID_t.h"

class DVRTDataFiller;
class SecurityPoolAccess;

class DVRTMonitor final : public ELThread
{
public:
    using ChangedSlot = std::function<void(const std::list<SecurityID_t>&)>;
    static constexpr int DEFAULT_PERIOD_MS = 2000;

    // REQUIRES: filler and pool outlive the monitor.
    DVRTMonitor(DVRTDataFiller* filler, SecurityPoolAccess* pool, const std::set<SecurityID_t>& excluded,
                int periodMs = DEFAULT_PERIOD_MS);
    ~DVRTMonitor() override;

    // One subscription more for every identifier listed (twice listed counts
    // twice); filled at the next wait step or sweep start, unless it is
    // monitored and the monitor runs (the sweep keeps it) or it was filled
    // since it was added.
    void Add(const std::list<SecurityID_t>& ids);
    // One subscription less; an identifier whose count reaches zero leaves
    // the monitored set at the end of the sweep.
    void Del(const std::list<SecurityID_t>& ids);
    // Drops the batch being built and merges the pending changes at once.
    void RestartSweep();
    // Paused: no batch is sent; additions are still filled at each sweep start.
    void SetPaused(bool paused);

    boost::signals2::connection ConnectChanged(const ChangedSlot& slot);

    // The sweep; Start and Stop are the base's.
    void Run() override;

    // Test view: the monitored identifiers and their counts.
    std::map<SecurityID_t, int> TEST_Monitored() const;

private:
    // Fills the pending additions' identifiers (in key order) and raises the
    // signal with them; they stay pending until the merge.
    void fillPendingAdditions();
    // Moves the pending changes into the monitored map, additions first.
    void mergePending();
    // Waits one period in 100 ms steps; see Run.
    void waitAfterBatch(bool moreFollow);
    void fillAndSignal(const std::list<SecurityID_t>& batch);

    DVRTDataFiller* const m_filler;
    SecurityPoolAccess* const m_pool;
    const std::set<SecurityID_t> m_excluded;
    const int m_periodMs;

    // Written only by the monitor thread; the mutex is for the test view.
    std::map<SecurityID_t, int> m_monitored;
    mutable std::mutex m_monitoredMutex;

    std::mutex m_addMutex;  // before m_delMutex when both are taken
    std::map<SecurityID_t, int> m_pendingAdd;  // guarded by m_addMutex
    std::mutex m_delMutex;
    std::map<SecurityID_t, int> m_pendingDel;  // guarded by m_delMutex

    // Pending additions filled already; monitor thread only, emptied by the merge.
    std::set<SecurityID_t> m_filledPending;

    std::atomic<bool> m_fillNow{false};
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_paused{false};

    boost::signals2::signal<void(const std::list<SecurityID_t>&)> m_changed;
};
