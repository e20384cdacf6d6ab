#include "Watchdog.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until the next point of a fixed grid, so ticks do not drift by the
// time each pass takes. A pass late by up to maxLate steps catches up (the
// countdown counts time that really passed); after a longer stall the grid
// restarts from now instead of running the missed steps in a burst.
void sleepStep(Clock::time_point& next, Clock::duration step, int maxLate)
{
    next += step;
    const Clock::time_point now = Clock::now();
    if (next + step * maxLate < now)
        next = now;
    else
        std::this_thread::sleep_until(next);
}

// A stall of up to one second still counts in the countdown; missed intervals
// are not fired afterwards.
constexpr int COUNTDOWN_CATCH_UP = 10;
constexpr int INTERVAL_CATCH_UP = 1;

} // namespace

Watchdog::Watchdog() = default;

Watchdog::~Watchdog()
{
    // The slots must outlive the thread that calls them; nothing when the
    // owner has stopped it, as it should.
    Stop();
    m_fired.disconnect_all_slots();
}

void Watchdog::SetTimeout(int seconds)
{
    m_period.store(seconds);
    m_mode.store(MODE_COUNTDOWN);
}

void Watchdog::SetInterval(unsigned milliseconds)
{
    m_period.store(static_cast<int32_t>(milliseconds));
    m_mode.store(MODE_INTERVAL);
}

void Watchdog::Resume()
{
    Reset();
    m_paused.store(false);
}

void Watchdog::FireSoon()
{
    const int32_t period = m_period.load();
    if (period > 1)
        m_count.store(static_cast<uint32_t>(period) * 10u - 10u);
}

boost::signals2::connection Watchdog::Connect(const std::function<void()>& slot)
{
    return m_fired.connect(slot, boost::signals2::at_back);
}

void Watchdog::Disconnect(const boost::signals2::connection& connection)
{
    if (connection.connected())
        connection.disconnect();
}

void Watchdog::fire()
{
    if (!m_paused.load())
        m_fired();
}

void Watchdog::Run()
{
    if (!m_keepCount.load())
        m_count.store(0);
    Clock::time_point next = Clock::now();
    while (!StopRequested()) {
        if (m_mode.load() == MODE_COUNTDOWN) {
            // Counted before the sleep: the first firing comes one tick early.
            const uint32_t count = m_count.fetch_add(1) + 1;
            if (count >= static_cast<uint32_t>(m_period.load()) * 10u) {
                fire();
                m_count.store(0);
            }
            sleepStep(next, std::chrono::milliseconds(TICK_MS), COUNTDOWN_CATCH_UP);
        } else {
            sleepStep(next, std::chrono::milliseconds(static_cast<uint32_t>(m_period.load())), INTERVAL_CATCH_UP);
            fire();
        }
    }
    m_count.store(0);
}
