// The local block filler's sort (a stable list merge sort with the rank
// comparators, which work the rise rate out at each comparison) at 500, 3,000
// and 5,000 members, against std::sort of precomputed (key, index) pairs of
// the same rows in the same run. Prints the ratio of each pair at the end
// (of the medians with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DVBlockFiller_NS.h"
#include "RatioReporter.h"
#include "ShowItemSort.h"

namespace {

// The fixed seed gives the same rows for the same count on every call. Each benchmark builds its
// own list, yet both sort identical data, which the ratio depends on.
std::list<RankRow> makeRows(int count)
{
    std::mt19937 random(20240307);
    std::uniform_int_distribution<int> cents(100, 10000);
    std::uniform_int_distribution<int> codes(0, 999999);
    std::list<RankRow> rows;
    for (int i = 0; i < count; ++i) {
        RankRow& r = rows.emplace_back();
        // Adding 1000000 and cutting the first character keeps the leading zeros: a draw of 42
        // becomes "1000042", then "000042".
        r.id = SecurityID_t(i % 2 ? SH : SZ, std::to_string(1000000 + codes(random)).substr(1));
        r.name = std::wstring(L"名称") + std::to_wstring(codes(random));
        r.rt.market = r.id.market;
        r.rt.code = r.id.code;
        // Rows 0, 20, 40 and so on get price 0, which makes 25 equal keys among 500 rows in the
        // price column. The other prices run from 1.00 to 100.00.
        r.rt.lastPrice = i % 20 == 0 ? 0 : cents(random) / 100.0;  // some without a trade yet
        r.rt.block.stock.prevClose = cents(random) / 100.0;
    }
    return rows;
}

// Any column other than UP_RATE falls back to the last price, so a new column in the argument
// lists needs its own case here.
double keyOf(const RankRow& r, int column)
{
    return column == ShowItemSort::UP_RATE ? ChangePercent(r.rt) : r.rt.lastPrice;
}

void BM_SortRows(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    const std::list<RankRow> rows = makeRows(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // SortRows works in place, so every iteration needs a fresh unsorted copy. Without it,
        // later iterations would sort a list already in order. The copying is kept out of the
        // time.
        state.PauseTiming();
        std::list<RankRow> sorted = rows;
        state.ResumeTiming();
        DVBlockFiller_NS::SortRows(sorted, column, 1);
        benchmark::DoNotOptimize(sorted.front());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_ReferenceSort(benchmark::State& state)
{
    const int column = static_cast<int>(state.range(0));
    const std::list<RankRow> rows = makeRows(static_cast<int>(state.range(1)));
    std::vector<std::pair<double, int>> keys;
    int index = 0;
    for (const RankRow& r : rows)
        keys.emplace_back(keyOf(r, column), index++);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<double, int>> sorted = keys;
        state.ResumeTiming();
        // Larger keys come first, and equal keys keep their list order through the index, because
        // std::sort alone is not stable. Two rows priced 0 at places 0 and 20 stay in that order.
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
        benchmark::DoNotOptimize(sorted.front());
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The order fixes what the benchmarks read: range(0) is the column and range(1) the member count.
// Two columns by three sizes give six runs of each benchmark.
void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"column", "members"});
    for (const int column : {ShowItemSort::CUR_PRICE, ShowItemSort::UP_RATE})
        for (const int members : {500, 3000, 5000})
            b->Args({column, members});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_SortRows)->Apply(arguments);
BENCHMARK(BM_ReferenceSort)->Apply(arguments);

// These names must match what the library builds from ArgNames and Args, such as "/members:500" at
// the end. RatioReporter skips a pair it cannot find without a message, so change these loops
// together with those in arguments().
RatioReporter::Pairs SortPairs()
{
    RatioReporter::Pairs pairs;
    for (const int column : {ShowItemSort::CUR_PRICE, ShowItemSort::UP_RATE})
        for (const int members : {500, 3000, 5000}) {
            const std::string args = "/column:" + std::to_string(column) + "/members:" + std::to_string(members);
            pairs.emplace_back("BM_SortRows" + args, "BM_ReferenceSort" + args);
        }
    return pairs;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(SortPairs(), RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
