// Acquire/Release pairs of a payload pool against new/delete of the same
// record, from 1 and from 8 threads, with 4 and with 1,000 objects held in
// use below the idle ones (the walk of Acquire passes them all). The ratios of
// time per pair are printed at the end; items/s is pairs per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "MessageDataPool.h"
#include "RatioReporter.h"
#include "SecurityID_t.h"

namespace {

using Record = SecurityID_t;
constexpr int MAX_THREADS = 8;

MessageDataPool<Record>& pool()
{
    static MessageDataPool<Record> instance;
    return instance;
}

std::vector<Record*> g_held;

// Holds `count` objects whose addresses lie below those left idle for the
// pairs, so every Acquire walks past them.
void holdInUse(int count)
{
    std::vector<Record*> taken;
    for (int i = 0; i < count + MAX_THREADS; ++i)
        taken.push_back(pool().Acquire());
    std::sort(taken.begin(), taken.end());
    g_held.assign(taken.begin(), taken.begin() + count);
    for (auto it = taken.begin() + count; it != taken.end(); ++it)
        pool().Release(*it);
}

void releaseHeld()
{
    for (Record* r : g_held)
        pool().Release(r);
    g_held.clear();
}

void BM_PoolPair(benchmark::State& state)
{
    if (state.thread_index() == 0)
        holdInUse(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Record* r = pool().Acquire();
        benchmark::DoNotOptimize(r);
        pool().Release(r);
    }
    if (state.thread_index() == 0)
        releaseHeld();
    state.SetItemsProcessed(state.iterations());
}

std::vector<Record*> g_live;

void BM_NewDelete(benchmark::State& state)
{
    if (state.thread_index() == 0)
        for (int64_t i = 0; i < state.range(0); ++i)
            g_live.push_back(new Record());
    for (auto _ : state) {
        Record* r = new Record();
        benchmark::DoNotOptimize(r);
        delete r;
    }
    if (state.thread_index() == 0) {
        for (Record* r : g_live)
            delete r;
        g_live.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PoolPair)->Arg(4)->Arg(1000)->Threads(1)->Threads(MAX_THREADS)->UseRealTime();
BENCHMARK(BM_NewDelete)->Arg(4)->Arg(1000)->Threads(1)->Threads(MAX_THREADS)->UseRealTime();

// Each pool run beside new/delete with the same arguments.
const RatioReporter::Pairs PAIRS = {
    {"BM_PoolPair/4/real_time/threads:1", "BM_NewDelete/4/real_time/threads:1"},
    {"BM_PoolPair/4/real_time/threads:8", "BM_NewDelete/4/real_time/threads:8"},
    {"BM_PoolPair/1000/real_time/threads:1", "BM_NewDelete/1000/real_time/threads:1"},
    {"BM_PoolPair/1000/real_time/threads:8", "BM_NewDelete/1000/real_time/threads:8"},
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
