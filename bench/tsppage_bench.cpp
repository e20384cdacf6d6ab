// The time-share page's panel column and tick list, each beside the bare
// GetTDPData copy of the same ticks in the same run: RepaintAll of the
// visible panels of a stock and of an index, rendered offscreen at the
// column's size; the tick list alone with 1k, 10k and 50k ticks. Prints the
// ratios (measured / reference) at the end.
// Run by hand: build/bench/tsppage_bench

#include <benchmark/benchmark.h>

#include <list>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QSplitter>

#include "DVGeneralInfoHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDP.h"
#include "DVTSPPage.h"
#include "RatioReporter.h"

namespace {

// Paints the time-share page's right column and the tick list into images, and sets each against
// copying ticks out of a security. A World built on first use holds a code list made in memory,
// the pool over it, and securities filled with generated records and ticks. The column benchmarks
// open a page on one of these securities, while the list and copy benchmarks pick theirs by tick
// count. The pairs at the end match each paint with the copy of the same number of ticks.
const SecurityID_t STOCK(SH, "600000");
const SecurityID_t INDEX(SH, "999999");
const SecurityID_t COLUMN_TICKS(SH, "600001");  // 1,000 ticks, as the stock and the index

// Every field follows from the index, so each run sees the same data. Prices cycle through 21
// steps from 9.90 to 10.10 and times repeat after 240 ticks: tick 250 has price 10.09, time 580
// and direction 1.
std::list<TDPData_t> makeTicks(int count)
{
    std::list<TDPData_t> ticks;
    for (int i = 0; i < count; ++i) {
        TDPData_t t;
        t.price = 10 + (i % 21 - 10) * 0.01;
        t.volume = 100 + i % 50000;
        t.time = static_cast<uint16_t>(570 + i % 240);
        t.direction = i % 3;
        ticks.push_back(t);
    }
    return ticks;
}

RTData_t makeRecord(const SecurityID_t& id)
{
    RTData_t rt;
    rt.market = id.market;
    rt.code = id.code;
    rt.lastPrice = 10.2;
    rt.openPrice = 10.05;
    rt.highPrice = 10.4;
    rt.lowPrice = 9.9;
    rt.volume = 1234567;
    rt.buyVolume = 600000;
    rt.sellVolume = 634567;
    rt.time = 630;
    rt.block.stock.prevClose = 10;
    rt.block.stock.amount = 1.2e9;
    for (int i = 0; i < 5; ++i) {
        // Five levels on either side of the last price of 10.20: bids fall from 10.19 to 10.15,
        // asks rise from 10.21 to 10.25, and the volumes grow with the distance.
        rt.block.stock.bid[i] = RTLevel{10.19 - 0.01 * i, 100.0 * (i + 1)};
        rt.block.stock.ask[i] = RTLevel{10.21 + 0.01 * i, 120.0 * (i + 1)};
    }
    return rt;
}

struct World
{
    // Declared before the pool, which is given its address, and therefore destroyed after it.
    DVGeneralInfoHolder holder{L"/nonexistent"};
    std::unique_ptr<DVSecurityPool> pool;
    // Borrowed from the pool, in the order that tickIndex expects.
    DVSecurity* tickOwners[3] = {};

    World()
    {
        std::list<GeneralInfo> sh;
        auto add = [&](const std::string& code, int kind) {
            GeneralInfo info;
            info.market = SH;
            info.kind = static_cast<uint32_t>(kind);
            info.code = code;
            // Widens the code character by character, which is enough for plain digits.
            info.name = L"测试" + std::wstring(code.begin(), code.end());
            info.volumeBase = 5000;
            sh.push_back(info);
        };
        add("600000", STOCKA);
        for (const char* code : {"600001", "600002", "600003"})
            add(code, STOCKA);
        for (const char* code : {"999999", "999998", "999997"})
            add(code, 6);
        holder.AppendSHCodeList(sh);
        holder.BuildIndex1();
        holder.BuildIndex2();
        pool = std::make_unique<DVSecurityPool>(&holder, nullptr, nullptr);
        for (const char* code : {"600000", "999999", "999998", "999997"}) {
            DVSecurity* s = pool->GetSecurity(SecurityID_t(SH, code));
            s->UpdateRTData(makeRecord(SecurityID_t(SH, code)), 20240307);
            // 1,000 ticks each, the same count as the copy the column benchmarks are compared
            // with.
            s->SetTDPData(makeTicks(1000));
        }
        const int counts[3] = {1000, 10000, 50000};
        const char* codes[3] = {"600001", "600002", "600003"};
        for (int k = 0; k < 3; ++k) {
            tickOwners[k] = pool->GetSecurity(SecurityID_t(SH, codes[k]));
            tickOwners[k]->UpdateRTData(makeRecord(SecurityID_t(SH, codes[k])), 20240307);
            tickOwners[k]->SetTDPData(makeTicks(counts[k]));
        }
    }
};

World& world()
{
    static World w;
    return w;
}

int tickIndex(int64_t count)
{
    // Any count other than 1,000 or 10,000 selects the 50,000-tick security, so a new benchmark
    // argument needs its own entry here and in World.
    return count == 1000 ? 0 : count == 10000 ? 1 : 2;
}

void column(benchmark::State& state, const SecurityID_t& id)
{
    DVTSPPage page(nullptr, world().pool.get(), false, nullptr);
    page.resize(1024, 700);
    page.show();
    page.SetSecurity(world().pool->GetSecurity(id));
    // Lets the pending show and layout events run first, because the image below takes its size
    // from the column once and keeps it.
    QApplication::processEvents();
    QSplitter* right = page.RightColumn();
    QImage image(right->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        page.RepaintAll();
        // render() paints at once, so the loop needs no event processing.
        right->render(&image);
    }
    state.counters["width"] = right->width();
}

void BM_ColumnStock(benchmark::State& state)
{
    column(state, STOCK);
}
BENCHMARK(BM_ColumnStock)->Unit(benchmark::kMicrosecond);

void BM_ColumnIndex(benchmark::State& state)
{
    column(state, INDEX);
}
BENCHMARK(BM_ColumnIndex)->Unit(benchmark::kMicrosecond);

void BM_TickList(benchmark::State& state)
{
    DVTDP panel(world().tickOwners[tickIndex(state.range(0))], nullptr);
    panel.resize(230, 300);
    QImage image(230, 300, QImage::Format_RGB32);
    for (auto _ : state)
        panel.render(&image);
}
BENCHMARK(BM_TickList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_TDPCopy(benchmark::State& state)
{
    DVSecurity* security = world().tickOwners[tickIndex(state.range(0))];
    for (auto _ : state) {
        // A new list each round, so allocating and freeing its nodes belongs to the reference
        // time.
        std::list<TDPData_t> ticks;
        security->GetTDPData(ticks);
        benchmark::DoNotOptimize(ticks.size());
    }
}
BENCHMARK(BM_TDPCopy)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The number after the slash is the argument, which the benchmark library appends to the
// registered name.
const RatioReporter::Pairs PAIRS = {
    {"BM_ColumnStock", "BM_TDPCopy/1000"},
    {"BM_ColumnIndex", "BM_TDPCopy/1000"},
    {"BM_TickList/1000", "BM_TDPCopy/1000"},
    {"BM_TickList/10000", "BM_TDPCopy/10000"},
    {"BM_TickList/50000", "BM_TDPCopy/50000"},
};

} // namespace

int main(int argc, char** argv)
{
    // Falls back to offscreen when the variable is unset or empty; Qt reads it while QApplication
    // is constructed, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
