// The interface server: GET_NAME round trips through the interface loop (1
// and 8 clients of this process sharing 4,000), p50 and p99, beside clearing
// and copying 8 MiB, which every reply with a body pays for first.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "DVEPIFMLoop.h"
#include "DVRelay_Client.h"
#include "DVRelay_EPIFCoder.h"
#include "EPIFHost.h"
#include "InterMessageCodes.h"
#include "RatioReporter.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"

namespace {

constexpr int EPIF_BENCH_TRIPS = 4000;
using EPIFBenchClock = std::chrono::steady_clock;

struct EPIFPercentiles
{
    double p50 = 0;
    double p99 = 0;
};

EPIFPercentiles epifPercentiles(std::vector<int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return {};
    return {ns[ns.size() / 2] / 1e9, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e9};
}

EPIFHost& epifHost()
{
    static EPIFHost* host = [] {
        setenv("DV_CHANNEL_TAG", ("epifbench-" + std::to_string(getpid())).c_str(), 1);
        auto* h = new EPIFHost();
        if (!h->Start())
            std::abort();
        return h;
    }();
    return *host;
}

bool epifRegister(DVRelay_Client& client)
{
    return client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix, 0);
}

EPIFPercentiles nameRoundTrips(int clients)
{
    static std::map<int, EPIFPercentiles> done;
    if (done.count(clients))
        return done[clients];
    epifHost();
    std::vector<std::vector<int64_t>> each(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            DVRelay_Client client;
            if (!epifRegister(client))
                return;
            const SecurityID_t id(SH, "600000");
            for (int i = 0; i < EPIF_BENCH_TRIPS / clients; ++i) {
                const auto start = EPIFBenchClock::now();
                if (!client.TakeSegmentLock())
                    break;
                EPIFOArchive out(client.Block()->Area(), client.Block()->AreaSize());
                SaveObject(out, id);
                DVAI_InterMessage_t request, reply;
                request.type = MES_EPIF_GET_NAME;
                if (!client.Send(request) || !client.Receive(reply, 20000))
                    break;
                client.ReleaseSegmentLock();
                each[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(EPIFBenchClock::now() - start).count());
            }
            client.Unregister();
            DVAI_InterMessage_t confirm;
            client.Receive(confirm, 2000);
        });
    for (auto& t : threads)
        t.join();
    std::vector<int64_t> all;
    for (auto& v : each)
        all.insert(all.end(), v.begin(), v.end());
    return done[clients] = epifPercentiles(all);
}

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

void BM_Clear8MiB(benchmark::State& state)
{
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES, 1);
    for (auto _ : state) {
        std::memset(area.data(), 0, area.size());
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
BENCHMARK(BM_GetName_P50)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetName_P99)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_GetName_P50/1/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P99/1/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P50/8/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_GetName_P99/8/iterations:1/manual_time", "BM_Clear8MiB"},
                            {"BM_Clear8MiB", "BM_Copy8MiB"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The host's threads would outlive main's statics otherwise.
    epifHost().Stop();
    return 0;
}
