/*
 * Turns one offset measurement into a running clock. Sync adds the offset to local time and
 * subtracts the monotonic reading, leaving a single number; GetTime adds the current monotonic
 * reading back, so later changes to the computer's clock have no effect on it. The date, minute
 * and text getters go through GetTm to GetTime, and so share its fallback to local time until a
 * synchronisation has succeeded.
 */
#include "ELNtp.h"

#include <cmath>
#include <utility>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "ELThread.h"
#include "NtpQuery.h"
#include "TimeUtil.h"

namespace {

namespace pt = boost::posix_time;

// Only a reference point for local wall time, not UTC: Sync subtracts it and GetTime adds it back,
// so the time zone cancels out.
const pt::ptime& epoch()
{
    static const pt::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

// Offsets the query can report are far below this; anything else is not a
// measurement.
constexpr double MAX_OFFSET_SECONDS = 2147483648.0;

// Plain division rounds toward zero; this rounds down, so -1500 by 1000 gives -2, not -1.
int64_t floorDiv(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

ELNtp::Clocks ELNtp::SystemClocks()
{
    return Clocks{[] { return pt::second_clock::local_time(); }, [] { return TimeUtil::Clock(); }};
}

ELNtp::Query ELNtp::NtpQueryOnPort(uint16_t ntpPort)
{
    return [ntpPort](int argc, const char* const argv[], double* offset) {
        NtpQuery query(ntpPort);
        return query.Run(argc, argv, offset);
    };
}

ELNtp::ELNtp(std::vector<std::string> serverList, uint16_t ntpPort)
    : ELNtp(std::move(serverList), NtpQueryOnPort(ntpPort), SystemClocks())
{
}

ELNtp::ELNtp(std::vector<std::string> serverList, Query query, Clocks clocks)
    : m_serverList(std::move(serverList)), m_query(std::move(query)), m_clocks(std::move(clocks))
{
}

ELNtp::~ELNtp()
{
    // The thread's function uses this object's members, so they must outlive it.
    if (m_syncThread)
        m_syncThread->Join();
}

void ELNtp::Start()
{
    if (!m_syncThread)
        m_syncThread = std::make_unique<ELThread>([this] { Sync(); });
    m_syncThread->Start();
}

boost::signals2::connection ELNtp::ConnectSynced(const std::function<void(bool)>& slot)
{
    return m_synced.connect(slot);
}

bool ELNtp::Sync()
{
    std::vector<const char*> args{"ntpdate", "-d"};
    for (const std::string& server : m_serverList)
        args.push_back(server.c_str());
    double offset = 0;
    const int result = m_query(static_cast<int>(args.size()), args.data(), &offset);
    // Read after the query and next to the local time, so the seconds the query took do not shift
    // the result.
    const int64_t clockMs = m_clocks.monotonicMs();
    // The range test also keeps the cast to int64_t below defined.
    if (result != 0 || !std::isfinite(offset) || std::fabs(offset) >= MAX_OFFSET_SECONDS) {
        m_synced(false);
        return false;
    }
    const pt::ptime localNow = m_clocks.localNow();
    const int64_t localSeconds = floorDiv((localNow - epoch()).total_milliseconds(), 1000);
    const int64_t serverSeconds = localSeconds + static_cast<int64_t>(offset);  // truncated toward zero
    // Server second 1000 at a reading of 400000 ms stores 600000; at 405300 ms GetTime gets
    // 1005300, second 1005. Stored before the signal, so slots already see the new time.
    m_serverMsAtClockZero.store(serverSeconds * 1000 - clockMs, std::memory_order_release);
    m_synced(true);
    return true;
}

pt::ptime ELNtp::GetTime() const
{
    const int64_t base = m_serverMsAtClockZero.load(std::memory_order_acquire);
    if (base == NOT_SYNCED) {
        const pt::ptime local = m_clocks.localNow();
        return local - pt::time_duration(0, 0, 0, local.time_of_day().fractional_seconds());
    }
    // Whole seconds elapsed since the sync, as the sync stored whole seconds.
    const int64_t seconds = floorDiv(base + m_clocks.monotonicMs(), 1000);
    return epoch() + pt::seconds(static_cast<long>(seconds));
}

std::tm ELNtp::GetTm() const
{
    std::tm tm = pt::to_tm(GetTime());
    tm.tm_isdst = -1;
    return tm;
}

int ELNtp::GetDate() const
{
    const std::tm tm = GetTm();
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

unsigned short ELNtp::GetMinuteOfDay() const
{
    const std::tm tm = GetTm();
    const int minute = tm.tm_hour * 60 + tm.tm_min;
    const int64_t session = m_session.load(std::memory_order_acquire);
    if (session == NO_SESSION)
        return static_cast<unsigned short>(minute);
    // With base 100 and start 540 (09:00), 09:05 is minute 545 and gives 105; with base 0, 08:59
    // gives 65535.
    const auto base = static_cast<unsigned short>(session >> 16);
    const auto start = static_cast<unsigned short>(session & 0xFFFF);
    return static_cast<unsigned short>(minute - start + base);
}

std::string ELNtp::GetTimeText() const { return FormatTime(GetTm()); }

void ELNtp::SetSessionTimes(unsigned short minuteBase, std::tm tradingStart)
{
    const auto start = static_cast<unsigned short>(tradingStart.tm_hour * 60 + tradingStart.tm_min);
    // Both values go in one store, so a reader cannot pair a new base with an old start. The
    // packed number is never negative and cannot be mistaken for NO_SESSION.
    m_session.store((static_cast<int64_t>(minuteBase) << 16) | start, std::memory_order_release);
}
