/*
 * Holds a date and a broken-down time that change only through Set, and gives them to code that
 * reads the server clock through SecurityContext. One mutex guards both fields, so a reader on
 * another thread gets a whole time, not one half written. The scoped wrapper sets the time before
 * it registers the clock, and unregisters it before the clock is destroyed.
 */
#pragma once
// A server clock that stands where a test sets it.

#include <ctime>
#include <mutex>
#include <string>

#include "SecurityContext.h"
#include "ServerClock.h"

namespace TestSupport {

class FixedClock final : public ServerClock
{
public:
    void Set(int yyyymmdd, int hour, int minute, int second = 0)
    {
        std::lock_guard guard(m_mutex);
        m_date = yyyymmdd;
        m_tm = std::tm{};
        // Splits the decimal date: 20240307 gives year 124 (from 1900), month 2 (from 0) and day
        // 7.
        m_tm.tm_year = yyyymmdd / 10000 - 1900;
        m_tm.tm_mon = yyyymmdd / 100 % 100 - 1;
        m_tm.tm_mday = yyyymmdd % 100;
        m_tm.tm_hour = hour;
        m_tm.tm_min = minute;
        m_tm.tm_sec = second;
    }
    int GetDate() const override
    {
        std::lock_guard guard(m_mutex);
        return m_date;
    }
    std::tm GetTm() const override
    {
        std::lock_guard guard(m_mutex);
        return m_tm;
    }
    unsigned short GetMinuteOfDay() const override
    {
        std::lock_guard guard(m_mutex);
        return static_cast<unsigned short>(m_tm.tm_hour * 60 + m_tm.tm_min);
    }
    // Takes no lock of its own: GetTm locks the mutex, which is not recursive.
    std::string GetTimeText() const override { return FormatTime(GetTm()); }

private:
    mutable std::mutex m_mutex;
    int m_date = 0;
    std::tm m_tm{};
};

// A fixed clock registered with SecurityContext for the life of the object.
struct ScopedFixedClock
{
    ScopedFixedClock(int yyyymmdd, int hour, int minute, int second = 0)
    {
        clock.Set(yyyymmdd, hour, minute, second);
        SecurityContext::SetClock(&clock);
    }
    ~ScopedFixedClock() { SecurityContext::SetClock(nullptr); }
    ScopedFixedClock(const ScopedFixedClock&) = delete;
    ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;

    FixedClock clock;
};

} // namespace TestSupport
