// The futures real-time path beside reference loops of the same run (ratios
// at the end): chunks of 80 records inflated and decoded into RTData_t beside
// a bare uncompress of the same chunks; UpdateRTData of the decoded records
// on its own; and the latency from a push on the scripted server's monitor
// port to FUR_FILLER_RT_NOTIFY at the main loop, through the whole engine
// (the monitor's 10 ms idle poll dominates it), as p50 and p99 counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "BlockPar.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureQuoteMLoop.h"
#include "DVRTMonitor_Future.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "RatioReporter.h"
#include "RecordingLoop.h"
#include "StockPayloadPools.h"

namespace {

using namespace FuturesTest;
using Clock = std::chrono::steady_clock;

constexpr int RECORDS = 80;
constexpr int CHUNKS = 16;

// The chunks are built once, on the first call, from a fixed seed, so the decoder and its
// reference read the same bytes. Each call returns a copy, which is why the benchmarks fetch it
// before their timed loops.
std::vector<std::string> chunks()
{
    static const std::vector<std::string> made = [] {
        std::mt19937 random(11);
        std::vector<std::string> out;
        for (int c = 0; c < CHUNKS; ++c) {
            std::string data;
            for (int r = 0; r < RECORDS; ++r) {
                RTRecordValues v;
                // The codes run from CU1100 to CU1179; BM_UpdateRTData lists contracts under the
                // same codes so that each record has its contract.
                v.code = "CU" + std::to_string(1100 + r);
                // Prices fall between 70,000,000 and 71,999,999, and the other prices are fixed
                // offsets from this one, so low < last < high holds in each record.
                v.last = 70000000 + random() % 2000000;
                v.open = v.last - 1000;
                v.high = v.last + 5000;
                v.low = v.last - 5000;
                v.volume = static_cast<float>(random() % 100000);
                v.curVolume = static_cast<float>(random() % 100);
                v.bid = v.last - 10000;
                v.ask = v.last + 10000;
                data += RTRecord(v);
            }
            out.push_back(ZlibChunk(data));
        }
        return out;
    }();
    return made;
}

void BM_DecodeRTChunk(benchmark::State& state)
{
    const auto input = chunks();
    // The scratch buffer outlives the iterations, so the decoder is handed the same vector for
    // each chunk.
    std::vector<uint8_t> scratch;
    for (auto _ : state)
        for (const std::string& c : input) {
            FuturesRTChunk decoded = DVRTMonitor_Future::DecodeRTChunk(
                reinterpret_cast<const uint8_t*>(c.data()), c.size(), scratch);
            benchmark::DoNotOptimize(decoded.records.size());
        }
    // One iteration covers all 16 chunks, 1,280 records, and BM_UncompressOnly counts the same
    // way, so the item rates compare directly.
    state.SetItemsProcessed(state.iterations() * CHUNKS * RECORDS);
}
BENCHMARK(BM_DecodeRTChunk);

void BM_UncompressOnly(benchmark::State& state)
{
    const auto input = chunks();
    // The buffer must hold a whole inflated chunk, or uncompress stops with Z_BUF_ERROR: 16384
    // bytes leave at most 204 for each of the 80 records.
    std::vector<uint8_t> out(16384);
    for (auto _ : state)
        for (const std::string& c : input) {
            // Holds the capacity going in and the inflated length coming out, so it is set again
            // for each chunk.
            uLongf size = out.size();
            benchmark::DoNotOptimize(
                uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(c.data()), c.size()));
        }
    state.SetItemsProcessed(state.iterations() * CHUNKS * RECORDS);
}
BENCHMARK(BM_UncompressOnly);

// Contracts, pool and decoded records are prepared first, and each record is paired with its
// security, so the timed loop holds neither lookup nor decoding. Later passes apply the same
// records again.
void BM_UpdateRTData(benchmark::State& state)
{
    DVFutuGenInfoHolder holder;
    std::list<GeneralInfo> contracts;
    for (int r = 0; r < RECORDS; ++r) {
        GeneralInfo info;
        info.market = 5;
        info.kind = FUTURES;
        info.code = "CU" + std::to_string(1100 + r);
        contracts.push_back(info);
    }
    holder.ReplaceContracts({{5, contracts}}, L"");
    DVSecurityPool pool(nullptr, &holder, nullptr);
    std::vector<uint8_t> scratch;
    // Each chunks() call here makes a temporary copy; both live until the end of the full
    // statement, so the pointer stays valid during the decoding, but it must not be stored for
    // later use.
    FuturesRTChunk decoded = DVRTMonitor_Future::DecodeRTChunk(
        reinterpret_cast<const uint8_t*>(chunks()[0].data()), chunks()[0].size(), scratch);
    std::vector<std::pair<DVSecurity*, RTData_t>> work;
    for (RTData_t& rt : decoded.records) {
        // The market is filled in here to match the contracts' market 5 and the ID used for the
        // lookup.
        rt.market = 5;
        work.emplace_back(pool.GetSecurity(SecurityID_t(5, rt.code)), rt);
    }
    for (auto _ : state)
        for (auto& [security, rt] : work)
            security->UpdateRTData(rt, 20110427);
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_UpdateRTData);

// The whole engine against an in-process scripted server; one push at a time.
void BM_PushToNotifyLatency(benchmark::State& state)
{
    ::setenv("DV_FUR_LOGIN", "futuser", 1);
    ::setenv("DV_FUR_PASSWORD", "s3cret", 1);
    FuturesQuoteServer server;
    std::string error;
    if (!server.Ok() || !server.LoadFixtures(FuturesFixturePath(), error)) {
        state.SkipWithError("no scripted server");
        return;
    }
    // The configuration is global, so the scripted server's address must be in place before the
    // engine loop is started below.
    g_GlobalConfig.SetFurServers({server.Address()});
    // Static, so the table is filled once per process even if the library calls this function
    // again.
    static PinyinTable pinyin;
    static const bool filled = (pinyin.Fill(), true);
    (void)filled;
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool(nullptr, &holder, nullptr);
    RecordingLoop main;
    std::mutex mutex;
    std::condition_variable arrived;
    Clock::time_point at{};
    // Messages other than the notification are ignored. The time stored is the message's own, so
    // the delay until the waiting thread wakes is not counted.
    main.SetObserver([&](const RecordedMessage& m) {
        if (m.code != FUR_FILLER_RT_NOTIFY)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        at = m.when;
        arrived.notify_all();
    });
    std::vector<double> latencies;
    {
        // The loop gets pointers to main, the pool and the holder, so it lives in an inner scope
        // and is gone before them.
        DVFutureQuoteMLoop loop(&main, &pinyin, &pool, &holder);
        loop.SetServerPorts(server.Port(FuturesPort::Login), server.Port(FuturesPort::Request),
                           server.Port(FuturesPort::Monitor));
        main.Start();
        loop.Start();
        // A failed start-up skips the measurement but still passes through the shutdown steps
        // below.
        if (!loop.SendMessage(INIT_RUN_FURQUOTE, 0, nullptr)) {
            state.SkipWithError("start-up failed");
        } else {
            loop.SendMessage(INIT_START_FURQUOTELOOPS, 0, nullptr);
            // The object comes from a pool, so it is reset to defaults before use; it is then
            // handed over with BLOCK_SETPAR and not touched here again.
            BlockPar* par = BlockParPool().Acquire();
            *par = BlockPar();
            par->blockKind = 0xFF23;
            loop.SendMessage(BLOCK_SETPAR, 0, par);
            // Nothing here reports when the engine is ready for pushes, so a fixed pause, outside
            // the timed loop, gives the settings time to take effect.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            unsigned n = 0;
            for (auto _ : state) {
                RTRecordValues v;
                v.code = "CU1105";
                // The price changes with each push, from 71,001,000 up to 71,099,000 and then back
                // to 71,000,000, so no push repeats the one before.
                v.last = 71000000 + (++n % 100) * 1000;
                v.curVolume = 1;
                // The lock is taken before the push and released only inside wait_for. A
                // notification that arrives at once therefore blocks in the observer until this
                // thread is waiting, and cannot be lost or wiped by the reset of the time.
                std::unique_lock<std::mutex> lock(mutex);
                at = {};
                const Clock::time_point sent = Clock::now();
                server.Push(FuturesPort::Monitor, RTReply({ZlibChunk(RTRecord(v))}));
                // The epoch value means "not arrived yet", so the predicate also sends a spurious
                // wake-up back to waiting.
                arrived.wait_for(lock, std::chrono::seconds(5), [&] { return at != Clock::time_point{}; });
                latencies.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
            }
        }
        // The engine loop is told to exit and stopped before main, which receives its messages.
        loop.SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop.Stop();
        main.Stop();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // In the sorted list, 300 samples give index 150 for p50 and index 297 for p99.
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
// The count is fixed at 300 so that the percentiles rest on a known number of samples, and wall
// time is used because the work happens on other threads.
BENCHMARK(BM_PushToNotifyLatency)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// Only the decoder has a reference; the update and latency benchmarks stand on their own figures.
const RatioReporter::Pairs PAIRS = {{"BM_DecodeRTChunk", "BM_UncompressOnly"}};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
