// The real-time side of a security: the stock real-time update, packages,
// time-share, history time-share, ticks and the minute bars built from ticks.

#include "DVSecurity.h"

#include <algorithm>
#include <iterator>

#include "DVTradeTimeHolder.h"
#include "SecurityContext.h"
#include "SecurityInternal.h"

using SecurityInternal::TruncToInt32;

namespace {

// Times are minutes since midnight: 9 * 60 + 30 = 570.
constexpr uint16_t STOCK_OPEN = 570;           // 9:30
constexpr uint16_t STOCK_MORNING_CLOSE = 690;  // 11:30
constexpr uint16_t STOCK_CLOSE = 900;          // 15:00
constexpr uint16_t STOCK_BREAK_MINUTES = 90;
// Prices below these limits count as no trade yet; the first is for time-share points, the second
// for the day bar.
constexpr double NO_TRADE_PRICE = 0.00001;
constexpr double NO_TRADE_BAR_PRICE = 0.0001;
constexpr double LEVEL_EPSILON = 0.0001;

// Point index of a stock minute: 11:30 and 13:00 share point 120.
int stockPointIndex(uint16_t time)
{
    // 9:30 (570) gives 0 and 11:30 (690) gives 120; 13:00 (780) gives 780 - 570 - 90 = 120 again,
    // and 14:59 (899) gives 239.
    return time <= STOCK_MORNING_CLOSE ? time - STOCK_OPEN : time - STOCK_OPEN - STOCK_BREAK_MINUTES;
}

// 0 at or above the ask, 1 at or below the bid, 2 in between.
int32_t tradeDirection(double price, const RTData_t& quote)
{
    // The tolerance makes a price equal to the level count as reaching it despite rounding. The
    // ask is tested first, so it wins when both tests would hold. With bid 9.99 and ask 10.01, a
    // price of 10.00 gives 2.
    if (price > quote.askPrice - LEVEL_EPSILON)
        return 0;
    if (price < quote.bidPrice + LEVEL_EPSILON)
        return 1;
    return 2;
}

// Scales the four prices only; volume and amount stay as they arrived. A close of 10 with factor
// 0.5 and offset 0.1 becomes 5.1.
void adjustNewest(DayData_t& bar, double factor, double offset)
{
    bar.open = bar.open * factor + offset;
    bar.high = bar.high * factor + offset;
    bar.low = bar.low * factor + offset;
    bar.close = bar.close * factor + offset;
}

} // namespace

void DVSecurity::UpdateRTData(const RTData_t& record, int tradeDate)
{
    UpdateStockRT(record, tradeDate, false);
}

// Runs in four steps, each under its own lock: accept the quote as the current record, write the
// time-share point, append a tick if the counter moved, and merge today's day bar. The later steps
// work on the local copy rt, so m_rtMutex is not held while the other locks are taken.
void DVSecurity::UpdateStockRT(const RTData_t& record, int tradeDate, bool indexRules, bool bondRules)
{
    RTData_t rt = record;
    // Clamped before the comparison below, so that it sees the time that would be stored. A quote
    // at 9:20 counts as 9:30 and one at 15:05 as 15:00.
    if (rt.time < STOCK_OPEN)
        rt.time = STOCK_OPEN;
    else if (rt.time > STOCK_CLOSE)
        rt.time = STOCK_CLOSE;

    // A changed update counter is the server's sign of new trades.
    bool newTrade = false;
    int32_t direction = 2;
    {
        std::lock_guard guard(m_rtMutex);
        if (!m_rt.Differs(rt))
            return;
        const uint16_t previous = m_rt.block.stock.updateCounter;
        const uint16_t current = rt.block.stock.updateCounter;
        newTrade = current != previous;
        if (newTrade) {
            // Only a step of one shows that the previous quote's levels were
            // the ones this trade met.
            const bool nextUpdate = static_cast<uint16_t>(current - previous) == 1;
            // The subtraction is cut to 16 bits, so a counter wrapping from 65535 to 0 still
            // counts as a step of one. After a larger step the new quote's own levels are used.
            direction = tradeDirection(rt.lastPrice, nextUpdate ? m_rt : rt);
            rt.block.stock.direction = direction;
        }
        // The record moved from is overwritten by the next line under the same lock, so readers
        // never see it in between.
        m_prevRt = std::move(m_rt);
        m_rt = rt;
    }

    const RTStockBlock& block = rt.block.stock;
    // Quotes at 15:00, including later ones clamped to it, add no time-share point but still reach
    // the tick list and the day bar.
    if (rt.time >= STOCK_OPEN && rt.time < STOCK_CLOSE) {
        const std::size_t count = static_cast<std::size_t>(stockPointIndex(rt.time)) + 1;
        std::lock_guard guard(m_tspMutex);
        // Minutes without a quote are filled with the last known price and average, or with the
        // previous close at the start of the day. With 3 points stored, a quote at 9:40 needs
        // index 10 + 1 = 11 points, so 8 are added, the last of them for this quote.
        if (m_tsp.size() < count) {
            TSPData_t filler;
            if (m_tsp.empty()) {
                filler.price = filler.average = block.prevClose;
            } else {
                filler.price = m_tsp.back().price;
                filler.average = m_tsp.back().average;
            }
            m_tsp.resize(count, filler);
        }
        // This refers to the slot that is overwritten at the end of the block, so the new point is
        // built separately from its old volume and average. If the list already reaches past the
        // quote's minute, the last point is the one updated.
        const TSPData_t& last = m_tsp.back();
        TSPData_t point;
        int32_t volume = TruncToInt32(rt.curVolume);
        if (indexRules) {
            point.price = rt.lastPrice;
            // The lead line arrives as a difference from the last price in hundredths: 3000 with a
            // value of 500 gives 3005.
            point.average = rt.lastPrice + block.value32 / 100;
            volume = TruncToInt32(rt.curVolume / 100);
        } else if (bondRules) {
            point.price = rt.lastPrice;
            // An amount of 1005000 over a volume of 1000 gives 1005, and divided by 10 an average
            // of 100.5.
            point.average = rt.volume > 0 ? block.amount / rt.volume / 10 : last.average;
        } else if (rt.lastPrice < NO_TRADE_PRICE) {
            // No price yet, but what the quote reports as traded still counts.
            point.price = point.average = block.prevClose;
        } else {
            point.price = rt.lastPrice;
            // Without volume there is no average to compute; keep the last one.
            point.average = rt.volume > 0 ? block.amount / (rt.volume * 100) : last.average;
        }
        // A quote whose counter did not move carries the previous trade's
        // volume again; counting it twice would inflate the minute.
        point.volume = last.volume + (newTrade ? volume : 0);
        m_tsp.back() = point;
    }

    if (newTrade) {
        TDPData_t tick;
        // The tick carries the clamped minute, so trades reported before 9:30 are listed at 9:30.
        tick.time = rt.time;
        tick.price = rt.lastPrice;
        tick.volume = indexRules ? TruncToInt32(rt.curVolume * 100) : TruncToInt32(rt.curVolume);
        tick.direction = direction;
        std::lock_guard guard(m_tickMutex);
        m_ticks.push_back(tick);
    }

    DayData_t bar = SecurityInternal::BarFromQuote(rt, tradeDate);
    // Keeps the day bar flat at the previous close instead of letting it fall to zero before the
    // first trade. This applies to bonds too, although their time-share point takes the last price
    // as it is.
    if (!indexRules && rt.lastPrice < NO_TRADE_BAR_PRICE)
        bar.open = bar.high = bar.low = bar.close = block.prevClose;
    bar.amount = block.amount;
    MergeTodayBar(bar, false);
}

// Works on the newest pending bar: an equal date overwrites it, a later date adds a bar in front,
// and an earlier date is ignored unless anyDate is set.
void DVSecurity::MergeTodayBar(const DayData_t& bar, bool anyDate)
{
    KGroup& day = m_k[PERIOD_DAY];
    // Exclusive, because the readable and adjusted vectors may be written below, and taken before
    // the mutex as the lock order demands.
    std::unique_lock lock(day.rwLock);
    std::lock_guard guard(day.mutex);
    if (day.pending.empty()) {
        day.pending.push_front(bar);
        day.changed = true;
        return;
    }
    DayData_t& newest = day.pending.front();
    if (anyDate || newest.date == bar.date) {
        // Equal sizes and an equal front date are taken as the sign that the published vector
        // matches the pending list bar for bar.
        newest = bar;
        // Overwrite the published bar in place so that a chart does not wait
        // for the next commit; the adjusted copy follows with the factor of
        // its newest bar. Anything else is left to the commit.
        const bool inPlace = day.pending.size() == day.readable.size() && !day.readable.empty()
                             && day.readable.front().date == bar.date;
        // The stored factor and offset are valid only for the bar they were computed for, hence
        // the date test. After an in-place write the changed flag is left as it was, since both
        // sides now hold the same newest bar.
        if (inPlace && m_adjusted.size() == day.readable.size() && m_newestAdjustedDate == bar.date) {
            day.readable.front() = bar;
            m_adjusted.front() = bar;
            adjustNewest(m_adjusted.front(), m_newestFactor, m_newestOffset);
        } else {
            day.changed = true;
        }
    } else if (newest.date < bar.date) {
        day.pending.push_front(bar);
        day.changed = true;
    }
}

// Unlike the live update, this neither clamps the time nor adds points or ticks, and the previous
// record is left alone. The newest pending bar is replaced whatever its date.
void DVSecurity::SetRTData(const RTData_t& record, int tradeDate)
{
    {
        std::lock_guard guard(m_rtMutex);
        m_rt = record;
    }
    DayData_t bar = SecurityInternal::BarFromQuote(record, tradeDate);
    bar.amount = record.block.stock.amount;
    MergeTodayBar(bar, true);
}

void DVSecurity::GetRTData(RTData_t& record) const
{
    std::lock_guard guard(m_rtMutex);
    record = m_rt;
}

void DVSecurity::SetTSPPackage(const std::list<TSPPackage>& packages)
{
    std::lock_guard guard(m_packageMutex);
    m_packages.assign(packages.begin(), packages.end());
}

// The output is cleared first, so an index out of range leaves it empty rather than with its old
// contents.
void DVSecurity::GetTSPPackageFrom(int index, TSPPackage& package) const
{
    package.clear();
    std::lock_guard guard(m_packageMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_packages.size())
        return;
    package = m_packages[static_cast<std::size_t>(index)];
}

void DVSecurity::GetTSPPackage(std::list<TSPPackage>& packages) const
{
    std::lock_guard guard(m_packageMutex);
    packages.assign(m_packages.begin(), m_packages.end());
}

void DVSecurity::GetLastTSPPackage(TSPPackage& package) const
{
    package.clear();
    std::lock_guard guard(m_packageMutex);
    if (!m_packages.empty())
        package = m_packages.back();
}

int DVSecurity::GetTSPPackageCount() const
{
    std::lock_guard guard(m_packageMutex);
    return static_cast<int>(m_packages.size());
}

// The flag is atomic and independent of m_packageMutex: setting it and replacing the packages are
// two separate steps for a reader.
void DVSecurity::SetTSPPackageFlag(uint8_t flag) { m_packageFlag = flag; }
uint8_t DVSecurity::GetTSPPackageFlag() const { return m_packageFlag; }

void DVSecurity::SetTSPData(const std::list<TSPData_t>& points)
{
    std::lock_guard guard(m_tspMutex);
    m_tsp = points;
}

void DVSecurity::GetTSPData(std::list<TSPData_t>& points) const
{
    std::lock_guard guard(m_tspMutex);
    points = m_tsp;
}

// A negative index also answers the last point. Each call walks the list from its start, so a
// reader of many points does better with GetTSPDataVector.
void DVSecurity::GetTSPPoint(int index, TSPData_t& point) const
{
    std::lock_guard guard(m_tspMutex);
    if (m_tsp.empty())
        point = TSPData_t{};
    else if (index >= 0 && static_cast<std::size_t>(index) < m_tsp.size())
        point = *std::next(m_tsp.begin(), index);
    else
        point = m_tsp.back();
}

void DVSecurity::GetTSPDataVector(std::vector<TSPData_t>& points) const
{
    std::lock_guard guard(m_tspMutex);
    points.assign(m_tsp.begin(), m_tsp.end());
}

int DVSecurity::GetTSPCount() const
{
    std::lock_guard guard(m_tspMutex);
    return static_cast<int>(m_tsp.size());
}

// Answers false when the security has no trading sessions. The time and the count are read under
// separate locks, one after the other, so a quote arriving in between can affect only the count.
bool DVSecurity::IsTSPComplete() const
{
    const DVTradeTimeHolder* holder = SecurityContext::GetTradeTimeHolder();
    const TradeTimeTable* table = holder ? holder->GetSessions(this) : nullptr;
    if (!table)
        return false;
    uint16_t time = 0;
    {
        std::lock_guard guard(m_rtMutex);
        time = m_rt.time;
    }
    const int index = table->MinuteToIndex(time);
    const int count = GetTSPCount();
    // The current minute may or may not have its point yet: at index 30, both 30 and 31 points are
    // complete, while 29 or 32 are not.
    return count == index || count == index + 1;
}

void DVSecurity::SetTSPState(uint8_t state) { m_tspState = state; }
uint8_t DVSecurity::GetTSPState() const { return m_tspState; }

void DVSecurity::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    std::lock_guard guard(m_historyMutex);
    m_history.emplace(date, points);
}

bool DVSecurity::GetHistoryTSPVector(int date, double& referencePrice,
                                     std::vector<TSPData_t>& points) const
{
    // Filled through a local copy, so both outputs stay untouched when the date is not stored.
    HistoryTSP history;
    if (!GetHistoryTSP(date, history))
        return false;
    referencePrice = history.referencePrice;
    points.assign(history.points.begin(), history.points.end());
    return true;
}

bool DVSecurity::GetHistoryTSPList(int date, double& referencePrice,
                                   std::list<TSPData_t>& points) const
{
    HistoryTSP history;
    if (!GetHistoryTSP(date, history))
        return false;
    referencePrice = history.referencePrice;
    points = std::move(history.points);
    return true;
}

// Keeps m_historyMutex while the day bars are looked up, which fits the order of history mutex
// before day lock. A date that is not stored returns false and leaves the output unchanged.
bool DVSecurity::GetHistoryTSP(int date, HistoryTSP& history) const
{
    std::lock_guard guard(m_historyMutex);
    auto it = m_history.find(date);
    if (it == m_history.end())
        return false;
    history.points = it->second;
    // The day's change refers to the close before it; the oldest stored bar
    // has none, so its own open (or the first point) stands in.
    DayData_t bar;
    DayData_t older;
    bool hasOlder = false;
    // If the bar before the date closed at 10.2, the reference is 10.2. If the date is the oldest
    // bar and opened at 10, it is 10. With no bar for the date, the first point's price is used,
    // and 0 when there are no points.
    if (FindDayPair(date, bar, older, hasOlder) && hasOlder)
        history.referencePrice = older.close;
    else if (GetDayBar(date, bar))
        history.referencePrice = bar.open;
    else if (!history.points.empty())
        history.referencePrice = history.points.front().price;
    else
        history.referencePrice = 0;
    return true;
}

bool DVSecurity::HasHistoryTSP(int date) const
{
    // Answers false for such a security's current trade date even if a list is stored under it;
    // GetHistoryTSP does not apply this rule and would return that list.
    std::lock_guard guard(m_historyMutex);
    if (m_history.count(date) == 0)
        return false;
    // A stock's today lives in the time-share list, not in the history.
    return !(GetKind() <= USER_DEF_FUTURES && date == SecurityContext::GetTradeDate());
}

// Ticks and points are cut under separate locks, never both at once. A minute outside 9:30 to
// 14:59 cuts ticks only.
void DVSecurity::CutDayFrom(uint16_t minute)
{
    {
        std::lock_guard guard(m_tickMutex);
        m_ticks.remove_if([minute](const TDPData_t& tick) { return tick.time >= minute; });
    }
    if (minute < STOCK_OPEN || minute >= STOCK_CLOSE)
        return;
    // The index of the minute equals the number of points before it: a cut at 10:00 (600) keeps 30
    // points, 9:30 to 9:59. The next real-time quote fills the list again from the last point
    // kept.
    const std::size_t keep = static_cast<std::size_t>(stockPointIndex(minute));
    std::lock_guard guard(m_tspMutex);
    if (m_tsp.size() > keep)
        m_tsp.resize(keep);
}

void DVSecurity::SetTDPData(const std::list<TDPData_t>& ticks)
{
    std::lock_guard guard(m_tickMutex);
    m_ticks = ticks;
}

void DVSecurity::GetTDPData(std::list<TDPData_t>& ticks) const
{
    std::lock_guard guard(m_tickMutex);
    ticks = m_ticks;
}

void DVSecurity::GetTDPDataVector(std::vector<TDPData_t>& ticks) const
{
    std::lock_guard guard(m_tickMutex);
    ticks.assign(m_ticks.begin(), m_ticks.end());
}

int DVSecurity::GetTDPCount() const
{
    std::lock_guard guard(m_tickMutex);
    return static_cast<int>(m_ticks.size());
}

void DVSecurity::SetRawTSPPackage(const std::list<RawTSPPackage>& packages)
{
    std::lock_guard guard(m_rawMutex);
    m_rawPackages = packages;
}

void DVSecurity::GetRawTSPPackage(std::list<RawTSPPackage>& packages) const
{
    std::lock_guard guard(m_rawMutex);
    packages = m_rawPackages;
}

int DVSecurity::GetRawTSPPackageCount() const
{
    std::lock_guard guard(m_rawMutex);
    return static_cast<int>(m_rawPackages.size());
}

void DVSecurity::BuildMinuteKData()
{
    // Indexed by period - 1, so the order must follow the period constants.
    const int lengths[] = {1, 5, 60};
    for (int period = PERIOD_1MIN; period <= PERIOD_60MIN; ++period) {
        std::list<DayData_t> bars;
        // Each length reads the tick list under its own lock, so a tick arriving in between may be
        // in the longer bars and not yet in the shorter ones.
        BuildMinuteBars(bars, lengths[period - 1]);
        AddKData(bars, period, true);
    }
}

void DVSecurity::BuildMinuteBars(std::list<DayData_t>& bars, int n) const
{
    bars.clear();
    const int market = GetMarket();
    // A length of zero or less would keep the loop below from advancing.
    if (n <= 0 || market < SH_FUTURES || market > CHINA_FINANCIAL_FUTURES)
        return;
    const DVTradeTimeHolder* holder = SecurityContext::GetTradeTimeHolder();
    const TradeTimeTable* table = holder ? holder->GetSessions(this) : nullptr;
    if (!table)
        return;

    struct Span
    {
        int start;
        int length;
    };
    std::vector<Span> spans;
    // Joins sessions that follow each other without a gap, so that the bar grid does not restart
    // at the seam: 540 for 60 minutes and 600 for 15 become one span of 540 for 75.
    for (const TradeTimeSegment& r : table->Records()) {
        const int length = static_cast<int>(r.minutes);
        if (!spans.empty() && r.startMinute == spans.back().start + spans.back().length)
            spans.back().length += length;
        else
            spans.push_back(Span{r.startMinute, length});
    }

    // Held to the end, since the loops below keep an iterator into the list.
    std::lock_guard guard(m_tickMutex);
    if (m_ticks.empty())
        return;
    // The date fields come from the first tick and are shared by all bars built here; only the
    // hour and minute differ.
    DayData_t model;
    model.tradeDate = m_ticks.front().tradeDate;
    model.date = static_cast<int32_t>(PackDate(model.tradeDate));
    model.year = m_ticks.front().year;
    model.month = m_ticks.front().month;
    model.day = m_ticks.front().day;

    auto tick = m_ticks.begin();
    for (const Span& span : spans) {
        // The end of the span is included so that ticks stamped with the closing minute get a bar:
        // for 540 with length 75 and n = 5, the last bar starts at 615.
        for (int start = span.start; start <= span.start + span.length && tick != m_ticks.end();
             start += n) {
            const int end = start + n;
            // No tick falls in this interval, so no bar is made and the tick waits for a later
            // one. Only the upper end is tested, so a tick stamped before the span joins the first
            // bar that is built.
            if (tick->time >= end)
                continue;
            DayData_t bar = model;
            bar.hour = start / 60;
            bar.minute = start % 60;
            bar.open = bar.high = bar.low = bar.close = tick->price;
            bar.volume = tick->volume;
            // The amount field holds open interest here: the last tick's value, not a sum. Ticks
            // at 10, 12 and 11 with volumes 1, 2, 3 and open interest 50, 52, 51 give open 10,
            // high 12, low 10, close 11, volume 6 and amount 51.
            bar.amount = tick->openInterest;
            for (++tick; tick != m_ticks.end() && tick->time < end; ++tick) {
                bar.high = std::max(bar.high, tick->price);
                bar.low = std::min(bar.low, tick->price);
                bar.close = tick->price;
                bar.amount = tick->openInterest;
                bar.volume += tick->volume;
            }
            // Built from oldest to newest, so adding in front yields the newest-first order of K
            // lists.
            bars.push_front(bar);
        }
        if (tick == m_ticks.end())
            break;
    }
}
