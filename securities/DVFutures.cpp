/*
 * Builds the charts of a futures contract out of its real-time records. UpdateRTData makes a
 * record current under m_rtMutex and refreshes the day bar; only a trading minute with a changed
 * price or volume goes on to the time-share point, the tick and the minute bars, whose mutexes are
 * taken while m_rtMutex is still held. Bars are written to the pending lists, newest first,
 * whereas GetOldestBarTime looks at the readable list. DVMoneyEx and DVUSAFuel multiply copies of
 * the incoming data by a factor before handing them to the base.
 */
#include "DVFutures.h"

#include <algorithm>
#include <cmath>

#include "DVTradeTimeHolder.h"
#include "SecurityContext.h"
#include "SecurityInternal.h"
#include "ServerClock.h"

using SecurityInternal::ScaledCopy;
using SecurityInternal::TruncToInt32;

namespace {

// Prices and volumes are doubles, so they are compared with small thresholds instead of with zero
// or with each other.
constexpr double NO_VOLUME = 0.001;
constexpr double NO_PRICE = 0.0001;
constexpr double PRICE_MOVE = 0.00001;
constexpr double MIN_BAR_VOLUME = 0.01;
// More points than the minute's index plus this means yesterday's list.
constexpr std::size_t NEW_DAY_SLACK = 120;
constexpr double USD_FUEL_FACTOR = 0.1;

// Volume-weighted average of the day; without volume the last average stays,
// so no NaN is stored or drawn.
double weightedAverage(double lastAverage, const RTData_t& rt)
{
    if (rt.volume <= 0)
        return lastAverage;
    // rt.volume is the day's total including the current trade, so the old average is weighted
    // with the rest. With a total of 100, a trade of 20 at 13 and a last average of 10 the result
    // is (80 * 10 + 13 * 20) / 100 = 10.6.
    return ((rt.volume - rt.curVolume) * lastAverage + rt.lastPrice * rt.curVolume) / rt.volume;
}

} // namespace

void DVFutures::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period != PERIOD_DAY) {
        DVSecurity::AddKData(bars, period, commit);
        return;
    }
    if (bars.empty())
        return;
    KGroup& day = m_k[PERIOD_DAY];
    {
        std::lock_guard guard(day.mutex);
        // The lists run from newest to oldest. A longer history grows only when the newest
        // incoming bar is strictly older than the oldest one held, so an overlapping delivery adds
        // no day twice. The packed dates are compared as unsigned because one with the top bit set
        // would be negative as int32_t and sort first.
        if (day.pending.size() <= 1)
            day.pending = bars;
        else if (static_cast<uint32_t>(bars.front().date) < static_cast<uint32_t>(day.pending.back().date))
            day.pending.insert(day.pending.end(), bars.begin(), bars.end());
        day.changed = true;
    }
    if (commit)
        CommitKData();
}

void DVFutures::UpdateRTData(const RTData_t& record, int /*tradeDate*/)
{
    // Both values must be near zero for a record to be dropped; a price without a trade still
    // passes and updates the day bar.
    if (record.curVolume < NO_VOLUME && record.lastPrice < NO_PRICE)
        return;
    const ServerClock& clock = SecurityContext::Clock();
    const std::tm now = clock.GetTm();
    const int tradeDate = clock.GetDate();

    std::lock_guard rtGuard(m_rtMutex);
    // Must come before the assignment below: the price and volume test, the minute order and the
    // tick all compare the new record with the one it replaces. Dropped records never get here, so
    // m_prevRt is the last accepted one.
    m_prevRt = std::move(m_rt);
    m_rt = record;
    const RTData_t& cur = m_rt;
    const RTData_t& prev = m_prevRt;
    const RTFuturesBlock& block = cur.block.futures;

    DayData_t bar = SecurityInternal::BarFromQuote(cur, static_cast<int32_t>(PackDate(tradeDate)));
    // In futures bars the amount field carries the open interest; UpdateMinuteBar fills it the
    // same way.
    bar.amount = block.openInterest;
    bar.refPrice = block.refPrice;
    bar.tradeDate = tradeDate;
    bar.year = now.tm_year + 1900;
    bar.month = now.tm_mon + 1;
    bar.day = now.tm_mday;
    {
        KGroup& day = m_k[PERIOD_DAY];
        std::lock_guard guard(day.mutex);
        // A bar of the same trade date at the front is replaced by the new one, which takes over
        // its packed date; otherwise the new bar starts another day in front of the history.
        if (!day.pending.empty() && day.pending.front().tradeDate == tradeDate) {
            bar.date = day.pending.front().date;
            day.pending.pop_front();
        }
        day.pending.push_front(bar);
        day.changed = true;
    }

    const DVTradeTimeHolder* holder = SecurityContext::GetTradeTimeHolder();
    const TradeTimeTable* table = holder ? holder->GetSessions(this) : nullptr;
    // The day bar is already updated here, so a record outside the sessions, or one without a
    // session table, changes nothing beyond that bar and the current record.
    if (!table || !table->IsTradingMinute(cur.time))
        return;
    const int index = table->MinuteToIndex(cur.time);

    // Volumes are compared as whole numbers: going from 100.2 to 100.7 at the same price counts as
    // no change.
    if (std::fabs(cur.lastPrice - prev.lastPrice) <= PRICE_MOVE
        && TruncToInt32(cur.volume) == TruncToInt32(prev.volume))
        return;

    {
        std::lock_guard guard(m_tspMutex);
        // At index 10 a list of 130 points is kept and one of 131 is cleared. This precedes the
        // empty test below, so that the first point of the new day starts a fresh average.
        if (m_tsp.size() > static_cast<std::size_t>(index) + NEW_DAY_SLACK)
            m_tsp.clear();
        TSPData_t point;
        point.price = cur.lastPrice;
        point.totalVolume = TruncToInt32(cur.volume);
        point.openInterest = TruncToInt32(block.openInterest);
        point.askPrice = cur.askPrice;
        point.bidPrice = cur.bidPrice;
        // Night sessions run past midnight: order minutes by their place on
        // the axis when both are trading minutes, not by the clock.
        const bool prevTrading = table->IsTradingMinute(prev.time);
        // A record that is neither in the previous record's minute nor later adds no point to a
        // filled list, but its tick and minute bars are still processed.
        const bool later = prevTrading ? index > table->MinuteToIndex(prev.time) : cur.time > prev.time;
        if (m_tsp.empty()) {
            point.average = cur.lastPrice;
            point.volume = TruncToInt32(cur.curVolume);
            m_tsp.push_back(point);
        } else if (cur.time == prev.time) {
            // Further records of the same minute replace the last point: its volume is the sum of
            // their curVolume, while price, average and total are those of the latest.
            const TSPData_t& last = m_tsp.back();
            point.average = weightedAverage(last.average, cur);
            point.volume = last.volume + TruncToInt32(cur.curVolume);
            m_tsp.back() = point;
        } else if (later) {
            point.average = weightedAverage(m_tsp.back().average, cur);
            point.volume = TruncToInt32(cur.curVolume);
            m_tsp.push_back(point);
        }
    }
    {
        std::lock_guard guard(m_tickMutex);
        // The old ticks go before the new one is added; clearing afterwards would lose the first
        // tick of the session.
        if (table->IsSessionOpening(prev.time, cur.time))
            m_ticks.clear();
        m_ticks.push_back(MakeFuturesTick(prev, cur));
    }
    UpdateMinuteBar(PERIOD_1MIN, 1, tradeDate, now);
    UpdateMinuteBar(PERIOD_5MIN, 5, tradeDate, now);
    UpdateMinuteBar(PERIOD_60MIN, 60, tradeDate, now);
}

void DVFutures::UpdateMinuteBar(int period, int n, int tradeDate, const std::tm& now)
{
    const RTData_t& cur = m_rt;
    const int t = cur.time;
    KGroup& group = m_k[period];
    std::lock_guard guard(group.mutex);
    if (!group.pending.empty()) {
        DayData_t& newest = group.pending.front();
        const int start = newest.hour * 60 + newest.minute;
        // A bar covers n minutes from its start. A 5-minute bar of 9:35 has start = 575 and takes
        // t from 575 to 579; 580 opens the next bar.
        if (start <= t && t <= start + n - 1) {
            newest.high = std::max(newest.high, cur.lastPrice);
            newest.low = std::min(newest.low, cur.lastPrice);
            newest.close = cur.lastPrice;
            newest.volume += cur.curVolume;
            group.changed = true;
            return;
        }
        // A late record of an older minute of the same day.
        if (newest.tradeDate >= tradeDate && t <= start + n - 1)
            return;
    }
    DayData_t bar;
    bar.open = bar.high = bar.low = bar.close = cur.lastPrice;
    bar.volume = cur.curVolume;
    bar.tradeDate = tradeDate;
    bar.year = now.tm_year + 1900;
    bar.month = now.tm_mon + 1;
    bar.day = now.tm_mday;
    bar.hour = t / 60 > 23 ? t / 60 - 24 : t / 60;
    // Integer division rounds down to the bar's first minute: at 9:37 with n = 5, 37 / 5 * 5 = 35;
    // with n = 60 the result is 0.
    bar.minute = t % 60 / n * n;
    bar.date = static_cast<int32_t>(PackDate(tradeDate));
    bar.amount = cur.block.futures.openInterest;
    bar.refPrice = cur.block.futures.refPrice;
    // A bar is opened only by a trade. A price change without volume can still move the high, low
    // and close of a bar that is already open.
    if (bar.volume > MIN_BAR_VOLUME) {
        group.pending.push_front(bar);
        group.changed = true;
    }
}

uint32_t DVFutures::GetOldestBarTime(int period) const
{
    KGroup* group = Group(period);
    if (!group)
        return 0;
    std::shared_lock lock(group->rwLock);
    if (group->readable.size() <= 1)
        return 0;
    // The newest bar is at the front, so the oldest is at the back. The readable list is guarded
    // by rwLock, not by the mutex of the pending list.
    const DayData_t& oldest = group->readable.back();
    return PackDateTime(oldest.year, oldest.month, oldest.day, oldest.hour, oldest.minute);
}

TDPData_t MakeFuturesTick(const RTData_t& previous, const RTData_t& current)
{
    TDPData_t tick;
    tick.price = current.lastPrice;
    tick.volume = TruncToInt32(current.curVolume);
    tick.time = current.time;
    tick.direction = 0;
    tick.hour = current.time / 60;
    tick.minute = current.time % 60;
    tick.totalVolume = TruncToInt32(current.volume);
    tick.openInterest = TruncToInt32(current.block.futures.openInterest);
    tick.openInterestChange =
        TruncToInt32(previous.block.futures.openInterest - current.block.futures.openInterest);
    return tick;
}

DVMoneyEx::DVMoneyEx(const GeneralInfo& info)
    : DVFutures(info), m_factor(info.code == "USDJPY" ? 10.0 : 0.1)
{
}

void DVMoneyEx::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    // The caller's list is const and keeps its raw prices; the scaled copy then follows the merge
    // rules of DVFutures::AddKData.
    std::list<DayData_t> copy = bars;
    for (DayData_t& bar : copy) {
        bar.Scale(m_factor);
        bar.refPrice *= m_factor;
    }
    DVFutures::AddKData(copy, period, commit);
}

void DVMoneyEx::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    // Scaled before the base sees the record, so its price thresholds and the bars it builds work
    // on scaled prices.
    copy.Scale(m_factor);
    DVFutures::UpdateRTData(copy, tradeDate);
}

void DVMoneyEx::SetTSPData(const std::list<TSPData_t>& points)
{
    std::list<TSPData_t> copy = points;
    for (TSPData_t& p : copy)
        p.price *= m_factor;
    DVSecurity::SetTSPData(copy);
}

void DVMoneyEx::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    std::list<TSPData_t> copy = points;
    for (TSPData_t& p : copy) {
        p.Scale(m_factor);
        p.askPrice *= m_factor;
        p.bidPrice *= m_factor;
    }
    DVSecurity::AddHistoryTSP(date, copy);
}

void DVMoneyEx::SetTDPData(const std::list<TDPData_t>& ticks)
{
    DVSecurity::SetTDPData(ScaledCopy(ticks, m_factor));
}

void DVUSAFuel::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    // The qualified call passes the copy to the base version, so the bars are scaled once; an
    // unqualified call would come back to this override.
    DVFutures::AddKData(ScaledCopy(bars, USD_FUEL_FACTOR), period, commit);
}

void DVUSAFuel::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    copy.Scale(USD_FUEL_FACTOR);
    DVFutures::UpdateRTData(copy, tradeDate);
}

void DVUSAFuel::SetTSPData(const std::list<TSPData_t>& points)
{
    DVSecurity::SetTSPData(ScaledCopy(points, USD_FUEL_FACTOR));
}

void DVUSAFuel::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, ScaledCopy(points, USD_FUEL_FACTOR));
}

void DVUSAFuel::SetTDPData(const std::list<TDPData_t>& ticks)
{
    DVSecurity::SetTDPData(ScaledCopy(ticks, USD_FUEL_FACTOR));
}
