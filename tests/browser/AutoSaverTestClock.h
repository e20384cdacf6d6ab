#pragma once
// The auto saver's clock for tests: the time is a number the test moves, and
// the one-shot timer runs only when the test says so (tick, advance), so
// saves happen at exact moments without waiting. GUI thread only.

#include <functional>

#include "AutoSaver.h"

class AutoSaverTestClock final : public AutoSaver::Clock
{
public:
    // The time lives with the test and must outlive the clock.
    explicit AutoSaverTestClock(qint64* now) : m_now(now) {}
    qint64 nowMs() const override { return *m_now; }
    void start(int ms, std::function<void()> fire) override
    {
        m_deadline = *m_now + ms;
        m_fire = std::move(fire);
    }
    void stop() override { m_deadline = -1; }
    bool isActive() const override { return m_deadline >= 0; }
    // Runs the timer when its deadline has come.
    void tick()
    {
        if (m_deadline >= 0 && *m_now >= m_deadline) {
            m_deadline = -1;
            m_fire();
        }
    }
    // Moves the time on, then tick().
    void advance(qint64 ms)
    {
        *m_now += ms;
        tick();
    }

private:
    qint64* m_now;
    qint64 m_deadline = -1;
    std::function<void()> m_fire;
};
