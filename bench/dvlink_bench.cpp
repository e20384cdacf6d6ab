// The interface library: DV_GetRtData round trips against epif_host, p50
// and p99, beside a bare 1296-byte Boost message_queue ping-pong between two
// threads of this run; and the coder's 8 MiB clear of the data area beside
// the round trip it is part of.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "DVLink.h"
#include "QueuePingPong.h"
#include "RatioReporter.h"
#include "RelaySharedBlock.h"

namespace {

constexpr int DVLINK_BENCH_TRIPS = 2000;
using DVLinkBenchClock = std::chrono::steady_clock;

using DVLinkPercentiles = BenchPercentiles;

const DVLinkPercentiles& dvlinkPingPong()
{
    static const DVLinkPercentiles result = QueuePingPong("dv_linkbench", DVLINK_BENCH_TRIPS);
    return result;
}

// epif_host as a child for the life of the run.
struct DVLinkBenchHost
{
    pid_t pid = -1;
    bool ready = false;
    DVLinkBenchHost()
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        const std::string tag = "linkbench-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execl(EPIF_HOST_PATH, EPIF_HOST_PATH, "--step-ms", "100000", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char line[128] = {};
        ready = poll(&p, 1, 60000) > 0 && read(out[0], line, sizeof(line) - 1) > 0 && std::strncmp(line, "ready", 5) == 0;
        close(out[0]);
    }
    ~DVLinkBenchHost()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

const DVLinkPercentiles& dvlinkRoundTrips()
{
    static DVLinkBenchHost host;
    static const DVLinkPercentiles result = [] {
        if (!host.ready || DV_Link() != 0)
            return DVLinkPercentiles{};
        DV_SecurityID id;
        std::memset(&id, 0, sizeof(id));
        id.market = 1;
        std::memcpy(id.code, "000001", 6);
        std::vector<int64_t> ns;
        DV_RtData rt;
        for (int i = 0; i < DVLINK_BENCH_TRIPS; ++i) {
            const auto start = DVLinkBenchClock::now();
            DV_GetRtData(id, &rt);
            ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(DVLinkBenchClock::now() - start).count());
        }
        DV_UnLink();
        return BenchPercentilesOf(ns);
    }();
    return result;
}

void BM_QueuePingPong_P50(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(dvlinkPingPong().p50);
}
void BM_QueuePingPong_P99(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(dvlinkPingPong().p99);
}
void BM_GetRtData_P50(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(dvlinkRoundTrips().p50);
}
void BM_GetRtData_P99(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(dvlinkRoundTrips().p99);
}
// What the coder does before every request.
void BM_AreaZeroFill(benchmark::State& state)
{
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES, 1);
    for (auto _ : state) {
        std::memset(area.data(), 0, area.size());
        benchmark::DoNotOptimize(area.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_QueuePingPong_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePingPong_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaZeroFill)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_GetRtData_P50", "BM_QueuePingPong_P50"},
                            {"BM_GetRtData_P99", "BM_QueuePingPong_P99"},
                            {"BM_AreaZeroFill", "BM_GetRtData_P50"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
