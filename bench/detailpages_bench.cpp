// The detail pages and the quick search, each beside a reference in the same
// run: the trade detail's paint of 1k, 10k and 50k ticks against the bare
// GetTDPData copy of the same ticks; the K detail's paint over 5,000 bars
// against LockKData/UnlockKData with a plain walk; one quick search
// keystroke over 10,000 entries (FindIndex and a model of up to 400 rows)
// against FindIndex alone. Prints the ratios (measured / reference) at the end.
// Run by hand: build/bench/detailpages_bench

#include <benchmark/benchmark.h>

#include <list>
#include <memory>

#include <QApplication>
#include <QImage>

#include "DVGeneralInfoHolder.h"
#include "DVKBGhost.h"
#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDPPage.h"
#include "RatioReporter.h"

namespace {

// A single World, built on first use, holds 10,000 listed securities, three of them with ticks and
// one with day bars. The paint benchmarks give one of these securities to a page and render it
// into an image, without showing a window. Their references read the same data straight from the
// same security, and the search pair shares the World's code list in the same way. Results meet in
// PAIRS, which the reporter turns into ratios.
constexpr int ENTRIES = 10000;
constexpr int BARS = 5000;

struct World
{
    DVGeneralInfoHolder holder{L"/nonexistent"};
    // The pool is given the holder's address, so it is declared after the holder and destroyed
    // before it.
    std::unique_ptr<DVSecurityPool> pool;
    DVSecurity* ticksOwner[3] = {};
    DVSecurity* barsOwner = nullptr;

    World()
    {
        std::list<GeneralInfo> sh;
        for (int i = 0; i < ENTRIES; ++i) {
            GeneralInfo info;
            info.market = SH;
            info.kind = STOCKA;
            // The codes run from 600000 to 609999, so every one begins with "6", the key that the
            // search benchmarks use.
            info.code = std::to_string(600000 + i);
            // Initials that begin with a digit too, so "6" fills both parts.
            info.spell = "6c" + std::to_string(i);
            info.name = L"6号测试" + std::to_wstring(i % 100);
            sh.push_back(info);
        }
        holder.AppendSHCodeList(sh);
        // The indexes are built once the full list is in, so that they cover all its entries.
        holder.BuildIndex1();
        holder.BuildIndex2();
        pool = std::make_unique<DVSecurityPool>(&holder, nullptr, nullptr);
        const int counts[3] = {1000, 10000, 50000};
        for (int k = 0; k < 3; ++k) {
            // These codes, like 600100 below, lie in the list filled above.
            ticksOwner[k] = pool->GetSecurity(SecurityID_t(SH, std::to_string(600000 + k)));
            std::list<TDPData_t> ticks;
            for (int i = 0; i < counts[k]; ++i) {
                TDPData_t t;
                // Prices step from 9.90 at i = 0 through 10.00 at i = 10 to 10.10 at i = 20, then
                // start again.
                t.price = 10 + (i % 21 - 10) * 0.01;
                t.volume = 100 + i % 50000;
                t.time = static_cast<uint16_t>(570 + i % 240);
                ticks.push_back(t);
            }
            ticksOwner[k]->SetTDPData(ticks);
        }
        barsOwner = pool->GetSecurity(SecurityID_t(SH, "600100"));
        std::list<DayData_t> bars;
        // Counts down, so the list begins with the largest date, 20005100, and ends with 20000101.
        for (int i = BARS - 1; i >= 0; --i) {
            DayData_t b;
            b.date = 20000101 + i;  // the invalid dates show "--": still a full row
            b.open = 10 + (i % 7) * 0.1;
            b.close = 10 + (i % 5) * 0.1;
            b.high = 11;
            b.low = 9;
            b.volume = 1000.0 * i;
            b.amount = 1e5 * i;
            bars.push_back(b);
        }
        barsOwner->AddKData(bars, DVSecurity::PERIOD_DAY, true);
    }
};

// The first caller pays for building the data, so benchmarks call this before their timed loop or,
// at the latest, while setting up.
World& world()
{
    static World w;
    return w;
}

// Turns a benchmark argument into a place in ticksOwner. Any count other than 1000 or 10000 gives
// the last place, so a new argument needs its own branch here and its own entry in counts.
int tickIndex(int64_t count)
{
    return count == 1000 ? 0 : count == 10000 ? 1 : 2;
}

void BM_TDPPaint(benchmark::State& state)
{
    DVTDPPage page(nullptr, nullptr);
    page.resize(1280, 800);
    page.SetSecurity(world().ticksOwner[tickIndex(state.range(0))]);
    QImage image(1280, 800, QImage::Format_RGB32);
    // render() paints at once into the image, so each round is one full paint and does not depend
    // on the event loop.
    for (auto _ : state)
        page.render(&image);
    state.counters["shown"] = page.ShownCount();
}
BENCHMARK(BM_TDPPaint)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_TDPCopy(benchmark::State& state)
{
    DVSecurity* security = world().ticksOwner[tickIndex(state.range(0))];
    for (auto _ : state) {
        // A new list each round, so that allocating and freeing its nodes is part of the measured
        // copy.
        std::list<TDPData_t> ticks;
        security->GetTDPData(ticks);
        benchmark::DoNotOptimize(ticks.size());
    }
}
BENCHMARK(BM_TDPCopy)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_KDetailPaint(benchmark::State& state)
{
    DVKDetail page(nullptr, nullptr);
    page.resize(1280, 800);
    page.SetSecurity(world().barsOwner);
    QImage image(1280, 800, QImage::Format_RGB32);
    for (auto _ : state)
        page.render(&image);
    state.counters["rows"] = page.RowsPerPage();
}
BENCHMARK(BM_KDetailPaint)->Unit(benchmark::kMicrosecond);

void BM_KWalk(benchmark::State& state)
{
    DVSecurity* security = world().barsOwner;
    for (auto _ : state) {
        // The pointer is used only until the unlock below. The sum gives the walk a result, which
        // DoNotOptimize keeps the compiler from dropping.
        const std::vector<DayData_t>* bars = security->LockKData(DVSecurity::PERIOD_DAY);
        double sum = 0;
        for (const DayData_t& bar : *bars)
            sum += bar.close;
        security->UnlockKData(DVSecurity::PERIOD_DAY);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_KWalk)->Unit(benchmark::kMicrosecond);

void BM_QuickSearchKey(benchmark::State& state)
{
    DVKBGhost ghost(std::wstring(), &world().holder, nullptr);
    for (auto _ : state)
        ghost.SetInputText("6");
    // Read after the loop, so it shows how many rows the last search left.
    state.counters["rows"] = static_cast<double>(ghost.RowIds().size());
}
BENCHMARK(BM_QuickSearchKey)->Unit(benchmark::kMicrosecond);

void BM_FindIndex(benchmark::State& state)
{
    const DVIGenInfoHolder& holder = world().holder;
    for (auto _ : state) {
        PositionRange first, second;
        holder.FindIndex("6", first, second);
        // Adding both ends makes each range count as used, so the search is not optimized away.
        benchmark::DoNotOptimize(first.last + second.last);
    }
}
BENCHMARK(BM_FindIndex)->Unit(benchmark::kMicrosecond);

// The library adds the argument to the name, so Arg(1000) runs as "BM_TDPPaint/1000", and each
// size is paired with the copy of the same size.
const RatioReporter::Pairs PAIRS = {
    {"BM_TDPPaint/1000", "BM_TDPCopy/1000"},
    {"BM_TDPPaint/10000", "BM_TDPCopy/10000"},
    {"BM_TDPPaint/50000", "BM_TDPCopy/50000"},
    {"BM_KDetailPaint", "BM_KWalk"},
    {"BM_QuickSearchKey", "BM_FindIndex"},
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    // Widgets may be made only once a QApplication exists, and the paint benchmarks create theirs
    // while running.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
