#pragma once
// A timer on its own thread that fires a signal. Countdown mode: fires when a
// period in seconds passes without Reset (counted in 100 ms ticks). Interval
// mode: fires after every interval in milliseconds.
//
// Threads: configure, Start and Stop from the owner's thread; Reset, Pause,
// Resume, FireSoon, SetTimeout and SetInterval from any thread. The slots run
// on the watchdog's thread and take their own locks.
//
//   Watchdog dog;
//   dog.SetTimeout(30);
//   auto c = dog.Connect([this] { OnSilence(); });
//   dog.Start();   // ... dog.Reset() on activity ...
//   dog.Stop();

#include <atomic>
#include <cstdint>
#include <functional>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"

// Not final: the tests time the start of its thread.
class Watchdog : public ELThread
{
public:
    enum Mode : int32_t { MODE_COUNTDOWN = 0, MODE_INTERVAL = 1 };
    static constexpr unsigned TICK_MS = 100;

    Watchdog();
    // REQUIRES: the owner stopped the thread first.
    ~Watchdog() override;

    void SetTimeout(int seconds);
    void SetInterval(unsigned milliseconds);
    int GetPeriod() const { return m_period.load(); }

    void Reset() { m_count.store(0); }
    void Pause() { m_paused.store(true); }
    void Resume();
    // Ends the countdown after about ten more ticks; nothing with a period of 0 or 1.
    void FireSoon();
    // Run keeps the count it finds instead of starting from 0.
    void KeepCount() { m_keepCount.store(true); }

    // Appends the slot to the fired signal.
    boost::signals2::connection Connect(const std::function<void()>& slot);
    void Disconnect(const boost::signals2::connection& connection);

    void Run() override;

private:
    void fire();

    std::atomic<int32_t> m_mode{MODE_COUNTDOWN};
    std::atomic<bool> m_paused{false};
    std::atomic<uint32_t> m_count{0};
    std::atomic<int32_t> m_period{0};
    boost::signals2::signal<void()> m_fired;
    std::atomic<bool> m_keepCount{false};
};
