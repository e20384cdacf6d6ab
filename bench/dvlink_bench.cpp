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
#include <boost/interprocess/ipc/message_queue.hpp>

#include "DVLink.h"
#include "RatioReporter.h"
#include "RelaySharedBlock.h"

namespace {

constexpr int DVLINK_BENCH_TRIPS = 2000;
using DVLinkBenchClock = std::chrono::steady_clock;

struct DVLinkPercentiles
{
    double p50 = 0;
    double p99 = 0;
};

DVLinkPercentiles dvlinkPercentiles(std::vector<int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return {};
    return {ns[ns.size() / 2] / 1e9, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e9};
}

const DVLinkPercentiles& dvlinkPingPong()
{
    static const DVLinkPercentiles result = [] {
        namespace ipc = boost::interprocess;
        const std::string ping = "dv_linkbench_ping_" + std::to_string(getpid());
        const std::string pong = "dv_linkbench_pong_" + std::to_string(getpid());
        ipc::message_queue::remove(ping.c_str());
        ipc::message_queue::remove(pong.c_str());
        ipc::message_queue pingQueue(ipc::create_only, ping.c_str(), 1, 1296);
        ipc::message_queue pongQueue(ipc::create_only, pong.c_str(), 1, 1296);
        std::thread echo([&] {
            char message[1296];
            for (int i = 0; i < DVLINK_BENCH_TRIPS; ++i) {
                std::size_t size = 0;
                unsigned priority = 0;
                pingQueue.receive(message, sizeof message, size, priority);
                pongQueue.send(message, size, 0);
            }
        });
        std::vector<int64_t> ns;
        char message[1296] = {};
        for (int i = 0; i < DVLINK_BENCH_TRIPS; ++i) {
            const auto start = DVLinkBenchClock::now();
            pingQueue.send(message, sizeof message, 0);
            std::size_t size = 0;
            unsigned priority = 0;
            pongQueue.receive(message, sizeof message, size, priority);
            ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(DVLinkBenchClock::now() - start).count());
        }
        echo.join();
        ipc::message_queue::remove(ping.c_str());
        ipc::message_queue::remove(pong.c_str());
        return dvlinkPercentiles(ns);
    }();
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
        return dvlinkPercentiles(ns);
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
