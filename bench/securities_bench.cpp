// Publishing 5,000 day bars with and without price adjustment, and the
// real-time update of one security (a trade per call, and a repeated quote
// that changes nothing).

#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <vector>

#include "CapitalChangeSource.h"
#include "DVStockKinds.h"
#include "DVTradeTimeHolder.h"
#include "SecurityContext.h"

namespace {

// Drives a DVStock with made-up data along two paths: committing its day bars after one was
// replaced, and applying real-time records. Both benchmarks load the same generated history first,
// and their range argument selects the variant. SecurityContext is handed pointers to objects
// local to a benchmark, so each sets its pointer before creating the stock and resets it to null
// before returning; otherwise the next benchmark could reach a destroyed object.
constexpr int BAR_COUNT = 5000;
constexpr int TODAY = 20240307;

class Changes final : public CapitalChangeSource
{
public:
    // About one dividend and bonus issue a year over the bars' span.
    Changes()
    {
        // Makes 20 records dated 15 June, such as 20230615. Years divisible by 3, such as 2004 and
        // 2022, also get 3.0 in the fifth value. The generated bars reach back only to 20090420,
        // so the records of 2004 to 2008 lie before them.
        for (int year = 2004; year <= 2023; ++year)
            m_records.push_back(CapitalChange{year * 10000 + 615, 1, 1.5, 0, year % 3 == 0 ? 3.0 : 0.0, 0});
    }
    void GetCapitalChanges(const SecurityID_t&, std::vector<CapitalChange>& out) const override
    {
        out = m_records;
    }

private:
    std::vector<CapitalChange> m_records;
};

GeneralInfo stockInfo()
{
    GeneralInfo info;
    info.market = SH;
    info.kind = STOCKA;
    info.code = "600000";
    return info;
}

// Trading days back from today, skipping weekends roughly (dates only need
// to descend).
std::list<DayData_t> history()
{
    std::list<DayData_t> bars;
    int year = 2024, month = 3, day = 7;
    for (int i = 0; i < BAR_COUNT; ++i) {
        DayData_t bar;
        bar.date = year * 10000 + month * 100 + day;
        bar.open = 10 + i % 7;
        bar.high = bar.open + 0.5;
        bar.low = bar.open - 0.5;
        bar.close = bar.open + 0.1;
        bar.volume = 1e5;
        bars.push_back(bar);
        // Each earlier month counts 28 days down to 1, which keeps every date valid in any month
        // and strictly descending. A year thus holds 336 bars, and the list runs from newest to
        // oldest.
        if (--day == 0) {
            day = 28;
            if (--month == 0) {
                month = 12;
                --year;
            }
        }
    }
    return bars;
}

void BM_CommitDayBars(benchmark::State& state)
{
    const Changes changes;
    // Argument 0 installs no source, which is the unadjusted case; 1 installs the records above.
    SecurityContext::SetCapitalChanges(state.range(0) ? &changes : nullptr);
    DVStock stock(stockInfo());
    stock.AddKData(history(), 0, true);
    DayData_t today;
    stock.GetLastDayBar(today);
    for (auto _ : state) {
        stock.ReplaceDayBar(today.date, today);  // marks the day changed
        stock.CommitKData();
    }
    // One bar is replaced per iteration, but the rate counts all 5,000, as the commit is measured
    // over the whole history.
    state.SetItemsProcessed(state.iterations() * BAR_COUNT);
    SecurityContext::SetCapitalChanges(nullptr);
}
BENCHMARK(BM_CommitDayBars)->ArgName("adjusted")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UpdateRTData(benchmark::State& state)
{
    const DVTradeTimeHolder holder;
    SecurityContext::SetTradeTimeHolder(&holder);
    DVStock stock(stockInfo());
    stock.AddKData(history(), 0, true);
    const bool trades = state.range(0) != 0;
    RTData_t rt;
    rt.market = SH;
    rt.code = "600000";
    rt.block.stock.prevClose = 10;
    rt.openPrice = 10;
    rt.highPrice = 11;
    rt.lowPrice = 9;
    uint16_t counter = 0;
    long i = 0;
    for (auto _ : state) {
        // In the quote variant only the first iteration fills the record. Later ones pass it again
        // with the same counter, price and volume.
        if (trades || i == 0) {
            ++counter;
            rt.block.stock.updateCounter = counter;
            // The time advances by one every 50 updates and runs from 570 to 899 before starting
            // over: i = 16499 gives 899 and i = 16500 gives 570 again.
            rt.time = static_cast<uint16_t>(570 + (i / 50) % 330);
            rt.lastPrice = 10 + static_cast<double>(i % 50) / 100;
            rt.bidPrice = rt.lastPrice - 0.01;
            rt.askPrice = rt.lastPrice;
            rt.curVolume = 10;
            rt.volume += 10;
            rt.block.stock.amount += rt.lastPrice * 1000;
        }
        stock.UpdateRTData(rt, TODAY);
        ++i;
        if (trades && i % 16000 == 0) {  // a fresh day now and then keeps the lists small
            state.PauseTiming();
            // Clearing is kept out of the timing. The record itself is not reset, so its volume,
            // amount and counter carry on from where they were.
            stock.SetTDPData({});
            stock.SetTSPData({});
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    SecurityContext::SetTradeTimeHolder(nullptr);
}
BENCHMARK(BM_UpdateRTData)->ArgName("trade")->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
