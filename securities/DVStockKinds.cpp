/*
 * Converts incoming bars, time-share points, ticks and real-time records by a factor that depends
 * on the class and on the method the data arrive through. The helpers at the top build converted
 * copies, which the overrides pass to the base method of the same name with period, date and
 * commit flag unchanged. That call has to be qualified with DVSecurity::, since a plain call would
 * dispatch back to the same override and recurse without end. Several classes take day bars only,
 * while the two fund classes accept other periods too.
 */
#include "DVStockKinds.h"

#include "SecurityInternal.h"

namespace {

template <class T>
std::list<T> scaled(const std::list<T>& items, double factor)
{
    return SecurityInternal::ScaledCopy(items, factor);
}

// New points with only price, average and volume, the prices divided.
std::list<TSPData_t> rebuilt(const std::list<TSPData_t>& points, double divisor)
{
    std::list<TSPData_t> copy;
    for (const TSPData_t& p : points) {
        // Fields other than these three keep what a new TSPData_t holds. With divisor 10, a price
        // of 12.5 becomes 1.25 and the volume stays.
        TSPData_t point;
        point.price = p.price / divisor;
        point.average = p.average / divisor;
        point.volume = p.volume;
        copy.push_back(point);
    }
    return copy;
}

// Bars the server sent with only a close (open, high or low 0) get a flat bar.
void flattenEmpty(std::list<DayData_t>& bars)
{
    for (DayData_t& bar : bars) {
        // One 0 among the three is enough: open 0, high 1.3, low 1.1, close 1.2 becomes 1.2
        // throughout, and the high and low are lost.
        if (bar.open == 0 || bar.high == 0 || bar.low == 0)
            bar.open = bar.high = bar.low = bar.close;
    }
}

void volumesTimes100(std::list<DayData_t>& bars)
{
    for (DayData_t& bar : bars)
        bar.volume *= 100;
}

std::list<DayData_t> warrantBars(const std::list<DayData_t>& bars)
{
    std::list<DayData_t> copy = scaled(bars, 0.1);
    volumesTimes100(copy);
    return copy;
}

std::list<DayData_t> scaledFlat(const std::list<DayData_t>& bars, double factor)
{
    std::list<DayData_t> copy = scaled(bars, factor);
    // Runs on the scaled copy, so the flat bar takes the scaled close; a 0 is still 0 after
    // scaling, so the test still finds it.
    flattenEmpty(copy);
    return copy;
}

std::list<DayData_t> indexBars(const std::list<DayData_t>& bars)
{
    std::list<DayData_t> copy = bars;
    volumesTimes100(copy);
    return copy;
}

} // namespace

void DVStock_SHB::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    // Bars of another period are ignored, with no call to the base and no report to the caller.
    if (period == PERIOD_DAY)
        DVSecurity::PrependKData(scaled(bars, 0.1), period, commit);
}

void DVStock_SHB::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::SetKData(scaled(bars, 0.1), period, commit);
}

void DVStock_SHB::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    copy.Scale(0.1);
    DVSecurity::UpdateRTData(copy, tradeDate);
}

void DVStock_SHB::SetTSPData(const std::list<TSPData_t>& points)
{
    DVSecurity::SetTSPData(scaled(points, 0.1));
}

void DVStock_SHB::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, scaled(points, 0.1));
}

void DVStock_SHB::SetTDPData(const std::list<TDPData_t>& ticks)
{
    DVSecurity::SetTDPData(scaled(ticks, 0.1));
}

void DVIndex::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::AddKData(indexBars(bars), period, commit);
}

void DVIndex::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::PrependKData(indexBars(bars), period, commit);
}

void DVIndex::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::SetKData(indexBars(bars), period, commit);
}

void DVIndex::UpdateRTData(const RTData_t& record, int tradeDate)
{
    UpdateStockRT(record, tradeDate, true);
}

void DVIndex::SetTDPData(const std::list<TDPData_t>& ticks)
{
    std::list<TDPData_t> copy = ticks;
    // The product is formed in double, where 30000000 * 100 = 3000000000 is exact although it lies
    // above the 32-bit limit of 2147483647; only then is it turned back into an integer.
    for (TDPData_t& tick : copy)
        tick.volume = SecurityInternal::TruncToInt32(static_cast<double>(tick.volume) * 100);
    DVSecurity::SetTDPData(copy);
}

void DVFund::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::PrependKData(scaled(bars, 0.1), period, commit);
}

void DVFund::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::SetKData(scaled(bars, 0.1), period, commit);
}

void DVFund::SetTSPData(const std::list<TSPData_t>& points)
{
    // Goes through rebuilt(), so only price, average and volume reach the base; history points go
    // through scaled() instead.
    DVSecurity::SetTSPData(rebuilt(points, 10));
}

void DVFund::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, scaled(points, 0.1));
}

void DVSHOpenFund::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    std::list<DayData_t> copy = bars;
    // Bars added here are divided by 100, while PrependKData and SetKData apply 0.001: 125 here
    // and 1250 there both give 1.25. Nothing is flattened on this path, so an open of 0 stays 0.
    for (DayData_t& bar : copy) {
        bar.open /= 100;
        bar.high /= 100;
        bar.low /= 100;
        bar.close /= 100;
    }
    DVSecurity::AddKData(copy, period, commit);
}

void DVSHOpenFund::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::PrependKData(scaledFlat(bars, 0.001), period, commit);
}

void DVSHOpenFund::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::SetKData(scaledFlat(bars, 0.001), period, commit);
}

void DVSHOpenFund::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    // Two fields alone are divided; the rest of the record passes on as it came, where DVStock_SHB
    // and DVGC call Scale() on their copy.
    copy.lastPrice /= 100;
    copy.block.stock.prevClose /= 100;
    DVSecurity::UpdateRTData(copy, tradeDate);
}

void DVSHOpenFund::SetTSPData(const std::list<TSPData_t>& points)
{
    DVSecurity::SetTSPData(rebuilt(points, 1000));
}

void DVSHOpenFund::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, scaled(points, 0.1));
}

void DVWarrant::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        AppendDayBarsReplacingLone(bars, 100, 100, commit);
}

void DVWarrant::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::PrependKData(warrantBars(bars), period, commit);
}

void DVWarrant::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::SetKData(warrantBars(bars), period, commit);
}

void DVWarrant::SetTSPData(const std::list<TSPData_t>& points)
{
    // Volumes stay as received here, though warrantBars() multiplies those of day bars by 100.
    DVSecurity::SetTSPData(rebuilt(points, 10));
}

void DVGC::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    // scaledFlat() applies 0.1 and then flattens: a bar with open 0 and close 20 ends with 2 in
    // all four prices.
    if (period == PERIOD_DAY)
        DVSecurity::PrependKData(scaledFlat(bars, 0.1), period, commit);
}

void DVGC::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period == PERIOD_DAY)
        DVSecurity::SetKData(scaledFlat(bars, 0.1), period, commit);
}

void DVGC::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    copy.Scale(0.1);
    DVSecurity::UpdateRTData(copy, tradeDate);
}

void DVGC::SetTSPData(const std::list<TSPData_t>& points)
{
    DVSecurity::SetTSPData(rebuilt(points, 10));
}

void DVGC::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, scaled(points, 0.1));
}

void DVGC::SetTDPData(const std::list<TDPData_t>& ticks)
{
    DVSecurity::SetTDPData(scaled(ticks, 0.1));
}
