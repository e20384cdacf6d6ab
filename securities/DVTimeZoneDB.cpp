/*
 * Gives an hour figure for a market, tells whether New York is on daylight-saving time, and finds
 * a region's UTC offset at an instant. Load() must succeed first; until then the London correction
 * is 0, New York reports false and UtcOffset gives nothing. The current instant comes from a clock
 * the constructor can be given, and methods that take an instant expect it in UTC.
 */
#include "DVTimeZoneDB.h"

#include <exception>

#include "AppPathConstants.h"
#include "FileSystem.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SecurityID_t.h"

namespace {

constexpr std::string_view LogTag = "DVTimeZoneDB";

namespace pt = boost::posix_time;
namespace lt = boost::local_time;

const pt::ptime& epoch()
{
    static const pt::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

int offsetFor(int market, int correction)
{
    // The correction is London's in each case that uses it. With London on summer time it is -1,
    // so LONDON_FUTURES gives 7 instead of 8; the Japanese and global index cases ignore it.
    switch (market) {
    case MONEY_EXCHANGE:
        return 6 + correction;
    case JAPAN_FUTURES:
    case JAPAN_AL:
        return -1;
    case LONDON_FUTURES:
    case LONDON_OIL:
        return 8 + correction;
    case NEWYORK_METAL:
    case NEWYORK_GS:
    case NEWYORK_ENERGY:
        return 7 + correction;
    case CHICAGO_FUTURES:
        return 4 + correction;
    case NYBOT_SUGAR:
    case NYBOT_COTTON:
        return 5 + correction;
    case GLOBAL_INDEX_ASIA:
    case GLOBAL_INDEX_USA:
    case GLOBAL_INDEX_FUTURES:
        return 8;
    default:
        return 0;
    }
}

} // namespace

DVTimeZoneDB::DVTimeZoneDB(UtcClock utcNow)
    : m_utcNow(utcNow ? std::move(utcNow) : UtcClock([] { return pt::second_clock::universal_time(); }))
{
}

bool DVTimeZoneDB::Load()
{
    return Load(g_GlobalConfig.GetAppDir());
}

bool DVTimeZoneDB::Load(const std::wstring& appDir)
{
    const std::string path = FileSystem::nativePath(appDir + AppPathConstants::TimeZoneFile);
    try {
        m_zones.load_from_file(path);
    } catch (const std::exception& e) {
        // The library's texts name the file, or the expected and found fields and the line.
        ELLOG_ERROR("Error with time zone data file: " << e.what());
        return false;
    }
    // A file can parse and still lack a region, so both are looked up before m_loaded is set.
    for (const char* region : {LONDON, NEW_YORK}) {
        if (!m_zones.time_zone_from_region(region)) {
            ELLOG_ERROR("Error with time zone data file: no region " << region << " in " << path);
            return false;
        }
    }
    m_loaded = true;
    return true;
}

int DVTimeZoneDB::LondonDST(int market) const
{
    const pt::ptime now = m_utcNow();
    const int64_t minute = (now - epoch()).total_seconds() / 60;
    int64_t cached = m_cachedMinute.load(std::memory_order_relaxed);
    if (cached == NO_CACHE || (cached >> 8) != minute) {
        const int correction = londonCorrectionAt(now);
        // Minute and correction share one atomic value, so a reader cannot pair one minute with
        // another's correction; relaxed order is enough since nothing else is published through
        // it. A correction of -1 is stored as 255 in the low byte, and the int8_t cast below
        // restores -1.
        cached = (minute << 8) | (correction & 0xFF);
        m_cachedMinute.store(cached, std::memory_order_relaxed);
    }
    return offsetFor(market, static_cast<int8_t>(cached & 0xFF));
}

int DVTimeZoneDB::LondonDSTAt(int market, const pt::ptime& utc) const
{
    return offsetFor(market, londonCorrectionAt(utc));
}

int DVTimeZoneDB::londonCorrectionAt(const pt::ptime& utc) const
{
    if (!m_loaded || utc.is_special())
        return 0;
    const lt::time_zone_ptr london = m_zones.time_zone_from_region(LONDON);
    if (!london || !london->has_dst())
        return 0;
    // The sign is turned: a daylight offset of one hour gives -1.
    return lt::local_date_time(utc, london).is_dst() ? -static_cast<int>(london->dst_offset().hours()) : 0;
}

bool DVTimeZoneDB::NewYorkDST() const { return NewYorkDSTAt(m_utcNow()); }

// The zone's having a daylight-saving rule is true all year; what a caller
// asks is whether the clocks of New York are on it at this instant.
bool DVTimeZoneDB::NewYorkDSTAt(const pt::ptime& utc) const
{
    if (!m_loaded || utc.is_special())
        return false;
    const lt::time_zone_ptr newYork = m_zones.time_zone_from_region(NEW_YORK);
    return newYork && newYork->has_dst() && newYork->dst_offset().hours() != 0
           && lt::local_date_time(utc, newYork).is_dst();
}

std::optional<pt::time_duration> DVTimeZoneDB::UtcOffset(const std::string& region, const pt::ptime& utc) const
{
    if (!m_loaded || utc.is_special())
        return std::nullopt;
    const lt::time_zone_ptr zone = m_zones.time_zone_from_region(region);
    if (!zone)
        return std::nullopt;
    pt::time_duration offset = zone->base_utc_offset();
    // For New York in July, -5 hours plus 1 gives -4; in January the base offset stands alone.
    if (zone->has_dst() && lt::local_date_time(utc, zone).is_dst())
        offset += zone->dst_offset();
    return offset;
}
