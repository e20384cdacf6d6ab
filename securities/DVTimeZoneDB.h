#pragma once
// Time zones of the foreign markets, read from the Boost time-zone file
// "/date_time_zonespec.csv", and the hour offset that the
// futures engine adds to the tick times of each market. London daylight
// saving lowers the offsets of the markets that follow it by one hour; it is
// decided on the UTC clock, so the machine's own time zone does not matter.
//
// Threads: Load once before any reader (main thread, at start-up); the reads
// from any thread afterwards, lock-free.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "MarketTimeZones.h"

class DVTimeZoneDB final : public MarketTimeZones
{
public:
    using UtcClock = std::function<boost::posix_time::ptime()>;
    static constexpr const char* LONDON = "Europe/London";
    static constexpr const char* NEW_YORK = "America/New_York";

    // `utcNow` gives the current UTC time; the system clock by default.
    explicit DVTimeZoneDB(UtcClock utcNow = UtcClock());
    DVTimeZoneDB(const DVTimeZoneDB&) = delete;
    DVTimeZoneDB& operator=(const DVTimeZoneDB&) = delete;

    // Reads `appDir` + "/date_time_zonespec.csv". False, with a level-3 log
    // line, when the file cannot be read, a line does not parse, or the London
    // or New York region is missing; the database is then not used.
    bool Load(const std::wstring& appDir);
    // The same under the application directory of g_GlobalConfig.
    bool Load() override;
    bool IsLoaded() const { return m_loaded; }
    // Hours to add to a tick time of the market (a SecurityMarket), London
    // daylight saving applied for the current minute.
    int LondonDST(int market) const override;
    // The same at a given UTC time.
    int LondonDSTAt(int market, const boost::posix_time::ptime& utc) const;
    // True when New York keeps daylight saving time now (by its loaded zone;
    // false when not loaded).
    bool NewYorkDST() const override;
    // The same at a given UTC time.
    bool NewYorkDSTAt(const boost::posix_time::ptime& utc) const;

    // UTC offset of a loaded region at a UTC time; empty when not loaded or
    // the region is unknown.
    std::optional<boost::posix_time::time_duration> UtcOffset(const std::string& region,
                                                              const boost::posix_time::ptime& utc) const;

private:
    static constexpr int64_t NO_CACHE = INT64_MIN;

    int londonCorrectionAt(const boost::posix_time::ptime& utc) const;

    const UtcClock m_utcNow;
    boost::local_time::tz_database m_zones;  // written by Load only
    bool m_loaded = false;
    // (UTC minute since 1970 << 8) | (correction & 0xFF) of the last answer.
    mutable std::atomic<int64_t> m_cachedMinute{NO_CACHE};
};
