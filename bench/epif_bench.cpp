// The interface server: GET_NAME round trips through the interface loop (1
// and 8 clients of this process sharing 4,000), GET_KDATA of 10,000 day bars
// (1 and 8 clients sharing 400), and a stock push until 1, 4 and 16 clients
// all have it; p50 and p99, beside a bare message_queue ping-pong and beside
// clearing and copying 8 MiB, which every reply with a body pays for first.
//
// The clients here are threads of one process, so they share one holder of
// the segment lock: a push client only reads, and no push runs while
// requests do (a requester waiting for the lock would not read the push that
// holds it, and both would wait out the lock's time-out).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchOnce.h"
#include "DVEPIFMLoop.h"
#include "DVRelay_Client.h"
#include "DVRelay_EPIFCoder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "EPIFHost.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "QueuePingPong.h"
#include "QuoteRecords.h"
#include "RatioReporter.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"

namespace {

// Takes its samples outside the timed loop: a measuring function runs once per client count, keeps
// the percentiles in a static map, and a pair of benchmarks reports them as manual time, so the
// P50 and P99 rows come from the same samples. Requests and pushes go through one host, started on
// first use and shared by the later measurements. Clients unregister before a measurement returns,
// so the next one starts with its own set. Finally main pairs the benchmarks by name with their
// baselines, runs them and stops the host.
const int EPIF_BENCH_TRIPS = BenchOnce::Count(4000);
using EPIFBenchClock = std::chrono::steady_clock;

const int EPIF_BENCH_KDATA_TRIPS = BenchOnce::Count(400);
constexpr int EPIF_BENCH_KDATA_BARS = 10000;
const int EPIF_BENCH_PUSHES = BenchOnce::Count(500);
using EPIFPercentiles = BenchPercentiles;

EPIFPercentiles epifPercentiles(std::vector<int64_t> ns)
{
    return BenchPercentilesOf(std::move(ns));
}

// Made on the main thread by the first benchmark that needs it, ended by main.
std::unique_ptr<EPIFHost>& epifHostSlot()
{
    static std::unique_ptr<EPIFHost> host;
    return host;
}

// Looks at the slot without a lock, so the first call has to come from the main thread before any
// client thread exists; roundTrips and pushes both call it ahead of starting theirs.
EPIFHost& epifHost()
{
    std::unique_ptr<EPIFHost>& host = epifHostSlot();
    if (!host) {
        // The process id in the tag gives two bench runs at the same time different tags. The last
        // argument of 1 replaces a value inherited from the environment. The tag is set before the
        // host is constructed.
        setenv("DV_CHANNEL_TAG", ("epifbench-" + std::to_string(getpid())).c_str(), 1);
        host = std::make_unique<EPIFHost>();
        if (!host->Start())
            std::abort();
    }
    return *host;
}

bool epifRegister(DVRelay_Client& client)
{
    return client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix, 0);
}

// `clients` threads sharing `trips` requests whose body `write` fills.
EPIFPercentiles roundTrips(int clients, int trips, uint64_t type, const std::function<void(EPIFOArchive&)>& write)
{
    epifHost();
    // One vector per client, so the threads append without a lock; they are merged after the
    // joins. The outer vector is never resized while the threads run, so the references into it
    // stay valid.
    std::vector<std::vector<int64_t>> each(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            DVRelay_Client client;
            if (!epifRegister(client))
                return;
            // The division is whole: 4000 trips over 8 clients is 500 each, and a remainder would
            // be dropped.
            for (int i = 0; i < trips / clients; ++i) {
                // The clock starts before the lock is requested, so with 8 clients a sample
                // includes the wait for the other clients' turns as well as the exchange itself.
                const auto start = EPIFBenchClock::now();
                if (!client.TakeSegmentLock())
                    break;
                // The body goes straight into the shared area, so it is written after the lock is
                // taken, and the lock is kept until the reply has been received. Releasing it
                // earlier would let another client write over the area in mid-exchange.
                EPIFOArchive out(client.Block()->Area(), client.Block()->AreaSize());
                write(out);
                DVAI_InterMessage_t request, reply;
                request.type = type;
                if (!client.Send(request) || !client.Receive(reply, 20000))
                    break;
                client.ReleaseSegmentLock();
                each[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(EPIFBenchClock::now() - start).count());
            }
            client.Unregister();
            // One more receive follows the unregistering. Its result is ignored, so a missing
            // answer costs only the wait.
            DVAI_InterMessage_t confirm;
            client.Receive(confirm, 2000);
        });
    for (auto& t : threads)
        t.join();
    std::vector<int64_t> all;
    for (auto& v : each)
        all.insert(all.end(), v.begin(), v.end());
    return epifPercentiles(all);
}

EPIFPercentiles nameRoundTrips(int clients)
{
    static std::map<int, EPIFPercentiles> done;
    // The P50 and P99 benchmarks ask for the same client count; the second one gets the stored
    // result and sends no requests.
    if (done.count(clients))
        return done[clients];
    const SecurityID_t id(SH, "600000");
    return done[clients] =
               roundTrips(clients, EPIF_BENCH_TRIPS, MES_EPIF_GET_NAME, [&](EPIFOArchive& out) { SaveObject(out, id); });
}

EPIFPercentiles kdataRoundTrips(int clients)
{
    static std::map<int, EPIFPercentiles> done;
    if (done.count(clients))
        return done[clients];
    epifHost();
    const SecurityID_t id(SH, "600000");
    // A static initialiser, so the bars are stored once and serve both the 1 client and the 8
    // client run.
    static const bool filled = [&] {
        DVSecurity* security = g_GlobalConfig.GetSecurityPool()->GetSecurity(id);
        if (security == nullptr)
            std::abort();
        std::list<DayData_t> bars;
        for (int i = 0; i < EPIF_BENCH_KDATA_BARS; ++i) {
            DayData_t bar{};
            // Dates are counted up as plain integers, not as calendar days: the last bar has
            // 19900101 + 9999 = 19910100. They are distinct and ascending. Prices climb the same
            // way, from 10.00 to 109.99.
            bar.date = 19900101 + i;
            bar.open = bar.high = bar.low = bar.close = 10.0 + i * 0.01;
            bars.push_back(bar);
        }
        security->SetKData(bars, 0, true);
        return true;
    }();
    (void)filled;
    return done[clients] = roundTrips(clients, EPIF_BENCH_KDATA_TRIPS, MES_EPIF_GET_KDATA, [&](EPIFOArchive& out) {
               SaveObject(out, id);
               out.I32(0);  // day bars
               out.U8(0);   // no refresh: what the security holds
               out.U8(0);   // plain
           });
}

// From the stock notice's post until every client has read its push.
EPIFPercentiles pushes(int clients)
{
    static std::map<int, EPIFPercentiles> done;
    if (done.count(clients))
        return done[clients];
    EPIFHost& host = epifHost();
    std::vector<std::unique_ptr<DVRelay_Client>> relays;
    for (int c = 0; c < clients; ++c) {
        relays.push_back(std::make_unique<DVRelay_Client>());
        if (!epifRegister(*relays.back()))
            std::abort();
    }
    std::atomic<int> got{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (auto& relay : relays)
        readers.emplace_back([&, client = relay.get()] {
            DVAI_InterMessage_t m;
            while (!stop.load()) {
                // The short time-out lets a reader with nothing to receive come back and look at
                // the stop flag; without it the joins below could wait for a message that never
                // comes.
                if (!client->Receive(m, 50))
                    continue;
                // Released for whatever message arrived, before its type is looked at, because a
                // push holds the segment lock until it is read. Other message types are let go
                // this way too, but do not count.
                client->ReleaseSegmentLock();
                if (m.type == MES_EPIF_RTNOTIFY_STOCK)
                    ++got;
            }
        });
    std::vector<int64_t> ns;
    for (int i = 0; i < EPIF_BENCH_PUSHES; ++i) {
        // Reset before the step, so readers count towards this push. The previous round has
        // already waited for the full number of clients.
        got = 0;
        const auto start = EPIFBenchClock::now();
        host.Step();
        const auto end = start + std::chrono::seconds(20);
        // Yields instead of sleeping, so that a sleep's wake-up delay is not added to the latency.
        while (got.load() < clients && EPIFBenchClock::now() < end)
            std::this_thread::yield();
        // A push that not every client saw within 20 seconds gives no sample and ends the run; the
        // percentiles then come from the pushes before it.
        if (got.load() < clients)
            break;
        ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(EPIFBenchClock::now() - start).count());
    }
    // The readers are stopped and joined before the unregistering below, so no relay is used by
    // two threads at once.
    stop = true;
    for (auto& t : readers)
        t.join();
    for (auto& relay : relays) {
        relay->Unregister();
        DVAI_InterMessage_t confirm;
        relay->Receive(confirm, 2000);
    }
    return done[clients] = epifPercentiles(ns);
}

const EPIFPercentiles& pingPong()
{
    // The static keeps the first measurement, so both percentiles describe one run of the
    // ping-pong.
    static const EPIFPercentiles result = QueuePingPong("dv_epifbench", EPIF_BENCH_TRIPS);
    return result;
}

// The measuring is done before the loop, and the single iteration just hands over the stored
// figure in seconds, as SetIterationTime expects. The time the measurement itself took is not
// reported.
void BM_GetName_P50(benchmark::State& state)
{
    const EPIFPercentiles p = nameRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p50);
}
void BM_GetName_P99(benchmark::State& state)
{
    const EPIFPercentiles p = nameRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p99);
}

void BM_GetKData_P50(benchmark::State& state)
{
    const EPIFPercentiles p = kdataRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p50);
}
void BM_GetKData_P99(benchmark::State& state)
{
    const EPIFPercentiles p = kdataRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p99);
}
// The argument is the number of clients that have to read a push before it counts as delivered.
void BM_Push_P50(benchmark::State& state)
{
    const EPIFPercentiles p = pushes(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p50);
}
void BM_Push_P99(benchmark::State& state)
{
    const EPIFPercentiles p = pushes(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p99);
}
void BM_QueuePingPong_P50(benchmark::State& state)
{
    // The first call measures inside the loop, which does no harm: with manual time only the value
    // handed over is reported.
    for (auto _ : state)
        state.SetIterationTime(pingPong().p50);
}
void BM_QueuePingPong_P99(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(pingPong().p99);
}

void BM_Clear8MiB(benchmark::State& state)
{
    // Filling the vector with ones writes to its pages before the timing starts, so first-touch
    // page faults stay out of the result.
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES, 1);
    for (auto _ : state) {
        std::memset(area.data(), 0, area.size());
        // Tells the compiler that the memory may be read, so it cannot drop a memset whose result
        // nobody uses.
        benchmark::ClobberMemory();
    }
}
void BM_Copy8MiB(benchmark::State& state)
{
    std::vector<uint8_t> from(RelaySharedBlock::AREA_BYTES, 1);
    std::vector<uint8_t> to(RelaySharedBlock::AREA_BYTES);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Clear8MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy8MiB)->Unit(benchmark::kMicrosecond);
// Iterations(1) and UseManualTime become part of the reported name, as in
// BM_GetName_P50/8/iterations:1/manual_time. Changing either means changing the names main builds.
BENCHMARK(BM_GetName_P50)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetName_P99)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetKData_P50)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetKData_P99)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Push_P50)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Push_P99)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePingPong_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePingPong_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The suffix that the manual time registrations add to their names. The clear and copy
    // benchmarks have neither setting, so they are named without it.
    const std::string m = "/iterations:1/manual_time";
    RatioReporter::Pairs pairs;
    for (const char* name : {"BM_GetName", "BM_GetKData"})
        for (const char* n : {"1", "8"})
            for (const char* p : {"P50", "P99"})
                pairs.push_back({std::string(name) + "_" + p + "/" + n + m, std::string("BM_QueuePingPong_") + p + m});
    for (const char* n : {"1", "4", "16"})
        for (const char* p : {"P50", "P99"})
            pairs.push_back({std::string("BM_Push_") + p + "/" + n + m, std::string("BM_QueuePingPong_") + p + m});
    // The one-client GET_KDATA rows get a second baseline here, the plain copy, in addition to the
    // ping-pong above.
    for (const char* p : {"P50", "P99"})
        pairs.push_back({std::string("BM_GetKData_") + p + "/1" + m, "BM_Copy8MiB"});
    pairs.insert(pairs.end(), {{"BM_GetName_P50/1/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P99/1/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P50/8/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P99/8/iterations:1/manual_time", "BM_Clear8MiB"},
                               {"BM_Clear8MiB", "BM_Copy8MiB"}});
    RatioReporter reporter(pairs, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The host's threads would outlive main's statics otherwise, and its
    // channel's objects are removed only when it goes.
    if (std::unique_ptr<EPIFHost>& host = epifHostSlot()) {
        // The slot is still empty if a filter selected only benchmarks that need no host, and then
        // there is nothing to stop.
        host->Stop();
        host.reset();
    }
    return 0;
}
