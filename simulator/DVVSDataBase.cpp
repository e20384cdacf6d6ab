/*
 * Replays a stored trading day against a clock counted in seconds since midnight. The watchdog's
 * steps move the clock, and a step that lands on a whole minute raises the minute signal.
 * EnsureLoaded has to bring a security into the pool before the queries can answer for it. Each
 * query turns a clock reading into a trading-minute index, cuts the stored data there and rescales
 * its own copies by kind, so the pool's data keep the shown unit.
 */
#include "DVVSDataBase.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "DVRepository_ZS.h"
#include "SecurityPoolAccess.h"
#include "StockInfoSource.h"
#include "TradingMinute.h"

namespace {

// Holds only while the fund kinds lie together between these two enumerators; the bond test below
// relies on the same order.
bool isFundKind(int kind) { return kind >= CLOSEFUND && kind <= ETFFUND; }
bool isBondKind(int kind) { return kind >= GOVBOND && kind <= CONVERBOND; }

// The kinds whose prices a server sends in thousandths: the terminal takes a
// tenth of what it decodes, in the filler (warrants, funds) or in the kind's
// own class (Shanghai B shares, bonds, repos). The pool holds them in the
// shown unit, since those classes took the tenth of the files as well.
bool isPriceInTenthsKind(const DVSecurity& security)
{
    const int kind = security.GetKind();
    return kind == WARRANT || isFundKind(kind) || isBondKind(kind) || kind == GC ||
           (kind == STOCKB && security.GetMarket() == SH);
}

int32_t saturatedTimes100(int32_t volume)
{
    // Multiplied in 64 bits, then clamped: 30,000,000 would give 3,000,000,000 and comes out as
    // 2,147,483,647 instead of wrapping.
    const int64_t v = int64_t{volume} * 100;
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Prices of the kinds that quote in thousandths go on the wire ten times larger.
void scaleRecord(RTData_t& rt, const DVSecurity& security, int index)
{
    const int kind = security.GetKind();
    RTStockBlock& s = rt.block.stock;
    if (kind >= 1 && kind <= 5) {
        s.amount *= 100;
    } else if (isBondKind(kind)) {
        s.amount *= 10;
    } else if (kind == INDEX) {
        TSPData_t point;
        security.GetTSPPoint(index, point);
        // The gap between the minute's average and the last price, in hundredths: average 3010.5
        // and last 3008.0 give 250. The average comes from the time-share point at the same index
        // as the record.
        s.value32 = (point.average - rt.lastPrice) * 100;
        rt.volume *= 100;
    } else if (kind == WARRANT || isFundKind(kind)) {
        s.amount *= 100;
    }
    // Separate from the chain above, because a kind may need its amount and its prices scaled by
    // different factors: a fund's amount grows a hundredfold, its prices tenfold.
    if (isPriceInTenthsKind(security)) {
        s.prevClose *= 10;
        rt.openPrice *= 10;
        rt.highPrice *= 10;
        rt.lowPrice *= 10;
        rt.lastPrice *= 10;
        rt.bidPrice *= 10;
        rt.askPrice *= 10;
        for (int l = 0; l < 5; ++l) {
            s.bid[l].price *= 10;
            s.ask[l].price *= 10;
        }
    }
}

} // namespace

int DVVSDataBase::Reading::Index() const
{
    // A negative minute is caught before the cast, which would turn it into a huge unsigned one.
    return minute < 0 ? -1 : StockMinuteToIndex(static_cast<unsigned>(minute));
}

DVVSDataBase::DVVSDataBase(SecurityPoolAccess* pool, StockInfoSource* info, DVRepository_ZS* repository)
    : m_pool(pool), m_info(info), m_repository(repository)
{
    m_watchdog.SetTimeout(STEP_SECONDS);
    // Connected before the watchdog starts, so the first firing already finds Tick.
    m_tickConnection = m_watchdog.Connect([this] { Tick(); });
    m_watchdog.Start();
}

DVVSDataBase::~DVVSDataBase()
{
    // The watchdog stops before its slot is disconnected and the members that Tick uses are
    // destroyed.
    m_watchdog.Stop();
    m_tickConnection.disconnect();
}

void DVVSDataBase::Start(int minute)
{
    // Stored before the signal, so a slot that calls Now() reads the new minute.
    m_clock.store(int64_t{minute} * 60);
    m_minuteChanged(static_cast<unsigned>(minute));
    m_watchdog.Reset();
}

void DVVSDataBase::Tick()
{
    // fetch_add returns the value before the step, so the step is added again to get the time this
    // call reached. Start sets whole minutes and 5 divides 60, so every twelfth step meets the
    // test exactly: 34255 becomes 34260 and emits minute 571.
    const int64_t now = m_clock.fetch_add(STEP_SECONDS) + STEP_SECONDS;
    if (now % 60 == 0)
        m_minuteChanged(static_cast<unsigned>(now / 60));
}

DVVSDataBase::Reading DVVSDataBase::Now() const
{
    // Loaded once and then split: 34295 reads as minute 571, second 35.
    const int64_t now = m_clock.load();
    Reading reading;
    reading.minute = static_cast<int>(now / 60);
    reading.seconds = static_cast<int>(now % 60);
    return reading;
}

boost::signals2::connection DVVSDataBase::ConnectMinuteChanged(const std::function<void(unsigned)>& slot)
{
    return m_minuteChanged.connect(slot);
}

bool DVVSDataBase::EnsureLoaded(const SecurityID_t& id)
{
    // The broker's connections ask beside the listener: one loads at a time.
    const std::lock_guard<std::mutex> hold(m_loading);
    // Checked under the lock, so a caller that waited for another's load of the same security does
    // not repeat it. It gets false even if that load found damage; only the loading call reports
    // it.
    if (m_pool->Contains(id))
        return false;
    bool damaged = false;
    // The two file reads come first, since the three steps after them build the served data from
    // what was read.
    m_repository->LoadDayFile(id, true, &damaged);
    m_repository->ReadTSPFile(id);
    m_repository->FreshFromCurrentData(id);
    m_repository->FreshTSP(id);
    m_repository->FreshCurrent(id);
    return damaged;
}

void DVVSDataBase::RealTimeAt(RTData_t& record, const SecurityID_t& id, const Reading& clock) const
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    const int m = clock.Index();
    bool found = false;
    if (security && m >= 0) {
        // Minutes of the day, both ends included: 690 is 11:30 and 780 is 13:00.
        const bool midday = clock.minute >= 690 && clock.minute <= 780;
        // Only the record taken is copied, not its group.
        const auto take = [&](const TSPPackage& group, bool last) {
            // An empty group leaves found false, and the caller then gets a cleared record.
            if (group.empty())
                return;
            if (last) {
                record = group.back();
            } else {
                // Spreads the group's records evenly over the minute: with 20 records at second 35
                // the position is 20 * 35 / 60 = 11, the twelfth record. Seconds up to 55 stay
                // inside the group; the min below covers a Reading with 60 or more.
                const std::size_t position = group.size() * static_cast<std::size_t>(clock.seconds) / 60;
                record = *std::next(group.begin(),
                                    static_cast<std::ptrdiff_t>(std::min(position, group.size() - 1)));
            }
            found = true;
        };
        // Past the stored groups the answer is the last record of the last one.
        if (!security->ReadTSPPackage(m, [&](const TSPPackage& group) { take(group, midday); }))
            security->ReadTSPPackage(security->GetTSPPackageCount() - 1,
                                     [&](const TSPPackage& group) { take(group, true); });
    }
    if (!found) {
        // Cleared explicitly, because the caller may pass in a record that still holds an earlier
        // answer.
        record = RTData_t();
        return;
    }
    scaleRecord(record, *security, m);
}

void DVVSDataBase::RealTimeList(std::map<SecurityID_t, RTData_t>& records, const std::list<SecurityID_t>& ids,
                                const Reading& clock) const
{
    for (const SecurityID_t& id : ids) {
        RTData_t record;
        RealTimeAt(record, id, clock);
        records[id] = record;
    }
}

void DVVSDataBase::TimeShareUpTo(std::list<TSPData_t>& points, const SecurityID_t& id, const Reading& clock) const
{
    points.clear();
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    const int m = clock.Index();
    if (!security || m < 0)
        return;
    const int kind = security->GetKind();
    const bool scaled = isPriceInTenthsKind(*security);
    std::list<TSPData_t> stored;
    security->GetTSPData(stored);
    int index = 0;
    for (const TSPData_t& p : stored) {
        // Index m itself is included, so m = 2 yields the first three points.
        if (index++ > m)
            break;
        TSPData_t point = p;
        if (scaled)
            point.Scale(10);
        if (isFundKind(kind))
            point.volume = saturatedTimes100(point.volume);
        points.push_back(point);
    }
}

void DVVSDataBase::TicksUpTo(std::list<TDPData_t>& ticks, const SecurityID_t& id, const Reading& clock) const
{
    ticks.clear();
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    const int m = clock.Index();
    if (!security || m < 0)
        return;
    const bool scaled = isPriceInTenthsKind(*security);
    std::list<RawTSPPackage> groups;
    security->GetRawTSPPackage(groups);
    int index = 0;
    for (const RawTSPPackage& group : groups) {
        if (index > m)
            break;
        std::size_t take = group.size();
        // Groups before m go out whole, and this one in proportion to the seconds. The added 1
        // makes the first tick visible at second 0; 20 ticks at second 35 give 12. The min keeps
        // the iterator within the group.
        if (index == m && !group.empty())
            take = std::min(group.size(), group.size() * static_cast<std::size_t>(clock.seconds) / 60 + 1);
        auto it = group.begin();
        for (std::size_t j = 0; j < take; ++j, ++it) {
            TDPData_t tick = *it;
            if (scaled)
                tick.Scale(10);
            ticks.push_back(tick);
        }
        ++index;
    }
}

void DVVSDataBase::QuoteTable(std::list<SecurityID_t>& ids, int start, int count, int market,
                              const std::string& prefix) const
{
    ids.clear();
    if (!m_info)
        return;
    std::vector<SecurityID_t> entries;
    m_info->FindPrefix(prefix, entries);
    int skipped = 0;
    for (const SecurityID_t& entry : entries) {
        // Tested before an entry is taken, so a count of zero or less gives an empty list.
        if (static_cast<int>(ids.size()) >= count)
            break;
        // Other markets are dropped before the skip is counted, so start and count refer to
        // matching entries only: start 20 and count 10 give the 21st to the 30th match.
        if (market != 0 && entry.market != market)
            continue;
        if (skipped < start) {
            ++skipped;
            continue;
        }
        ids.push_back(entry);
    }
}
