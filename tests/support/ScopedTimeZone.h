#pragma once
// Sets TZ for a scope and gives the old value (or none) back after it. The
// C library reads TZ again at tzset, and Qt's local-time conversions call
// tzset each time, so both see the zone at once. Not thread-safe: the
// environment is the process's.
//
//   TestSupport::ScopedTimeZone zone("Asia/Shanghai");

#include <cstdlib>
#include <ctime>
#include <string>

namespace TestSupport {

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    explicit ScopedTimeZone(const std::string& zone) : ScopedTimeZone(zone.c_str()) {}
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace TestSupport
