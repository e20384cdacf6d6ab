#pragma once
// Keeps the main indices fresh apart from the real-time monitor: a thread of
// its own sends one index request a period through the index filler, in a
// cycle of six rounds (types 0, 1, 2, 0, 0, 0), and after every round raises
// the changed signal with the main indices, whatever the fill's result.
// While paused no request is sent and the cycle and the request counter stay.
//
// Threads: SetPaused, CollectIndexIds and ConnectChanged from any thread;
// Start and Stop from the owner's. The rounds and the signal run on the
// monitor thread (a slot that blocks holds up the next round).

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <set>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"
#include "SecurityID_t.h"

class DVIndexFiller;

class DVIndexMonitor final : public ELThread
{
public:
    using ChangedSlot = std::function<void(const std::list<SecurityID_t>&)>;
    static constexpr int DEFAULT_PERIOD_MS = 7000;
    static constexpr int WAIT_STEP_MS = 100;
    static constexpr unsigned CYCLE_LENGTH = 6;

    // REQUIRES: filler outlives the monitor; periodMs > 0.
    explicit DVIndexMonitor(DVIndexFiller* filler, int periodMs = DEFAULT_PERIOD_MS);
    // Stops the thread first, so no round outlives the slots.
    ~DVIndexMonitor() override;

    // Inserts the main indices (the excluded set of the real-time monitor).
    void CollectIndexIds(std::set<SecurityID_t>& ids) const;
    void SetPaused(bool paused) { m_paused.store(paused); }
    boost::signals2::connection ConnectChanged(const ChangedSlot& slot);

    // The request type of a round: cycle position 1 gives 1, 2 gives 2, the
    // others 0.
    static int RequestTypeOf(unsigned cycle);

    // The rounds; Start and Stop are the base's.
    void Run() override;

    // Passes of the loop so far, paused or not; each ends with its wait.
    unsigned TEST_Passes() const { return m_passes.load(); }

private:
    void waitPeriod();

    // Constant after construction.
    DVIndexFiller* const m_filler;
    const int m_periodMs;
    const std::list<SecurityID_t> m_indexIds;

    std::atomic<bool> m_paused{false};
    std::atomic<unsigned> m_passes{0};
    boost::signals2::signal<void(const std::list<SecurityID_t>&)> m_changed;

    // Monitor thread only.
    unsigned m_cycle = 0;
    uint16_t m_requestCounter = 1;
};
