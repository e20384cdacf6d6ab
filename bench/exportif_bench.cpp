// The interface channel: empty request round trips through the master (one
// and eight client processes sharing 10,000), p50 and p99, beside a bare
// two-process Boost message_queue ping-pong of 1296 bytes; and 10,000
// RTData_t written into and read from the data area beside memcpy of the
// same bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/interprocess/ipc/message_queue.hpp>

// Times request round trips from forked client processes, and record serialisation inside this
// process. Children are forked first and held on a pipe while the parent sets up its side; a go
// byte releases them, and their latencies come back as raw integers over a second pipe. The parent
// reduces these to percentiles and keeps them, so that a P50 and a P99 benchmark report one run as
// manual time. The serialisation benchmarks use ordinary timing and a plain buffer in place of the
// shared segment.
#define EPIF_PROBE_PATH "/nonexistent"  // the bench starts no probe
#include "BenchOnce.h"
#include "ChannelTestSupport.h"
#include "DVRelay_Client.h"
#include "RatioReporter.h"

namespace {

const int ROUND_TRIPS = BenchOnce::Count(10000);
using BenchClock = std::chrono::steady_clock;

struct Percentiles
{
    double p50 = 0;  // seconds
    double p99 = 0;
};

// Picks by index from the sorted samples and converts to the seconds that SetIterationTime takes.
// With 10000 samples p50 is element 5000 and p99 element 9900; with one sample both are element 0.
// No samples give zeros.
Percentiles percentilesOf(std::vector<int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return {};
    return {ns[ns.size() / 2] / 1e9, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e9};
}

// The parent's view of one forked process. The two descriptors are the parent's ends of the pipes;
// collect closes them once the child has been read out and reaped.
struct Child
{
    pid_t pid = -1;
    int go = -1;       // parent writes a byte: start
    int results = -1;  // child writes its latencies
};

// Forks a child that waits for the go byte, runs `body` and writes the
// latencies it returns.
template <typename Body>
Child forkChild(Body body)
{
    int go[2], results[2];
    if (pipe(go) != 0 || pipe(results) != 0)
        std::abort();
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        close(go[1]);
        close(results[0]);
        char byte = 0;
        // Blocks until the parent writes the go byte. End of file or an error means there will be
        // no start, and the child leaves without running the body.
        if (read(go[0], &byte, 1) != 1)
            _exit(1);
        const std::vector<int64_t> ns = body();
        const char* p = reinterpret_cast<const char*>(ns.data());
        std::size_t left = ns.size() * sizeof(int64_t);
        // A write to a pipe may take only part of the data, so the rest is sent again from where
        // it stopped.
        while (left > 0) {
            const ssize_t n = write(results[1], p, left);
            if (n <= 0)
                _exit(1);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be flushed a second time in the child.
        _exit(0);
    }
    close(go[0]);
    // The parent has to drop its copy of the write end, or collect would never see end of file.
    // Doing it before the next fork also keeps later children from inheriting it.
    close(results[1]);
    child.go = go[1];
    child.results = results[0];
    return child;
}

std::vector<int64_t> collect(std::vector<Child>& children)
{
    // The go bytes are all sent before any result is read, so the clients run side by side and
    // compete for the master.
    for (Child& c : children)
        if (write(c.go, "g", 1) != 1)
            std::abort();
    std::vector<int64_t> all;
    for (Child& c : children) {
        std::vector<char> bytes;
        char chunk[65536];
        ssize_t n = 0;
        // Reads to end of file before waiting for the child. 10000 latencies are 80000 bytes,
        // which can be more than a pipe holds; a child blocked in write would never exit, and
        // waitpid would never return.
        while ((n = read(c.results, chunk, sizeof chunk)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        const auto* ns = reinterpret_cast<const int64_t*>(bytes.data());
        all.insert(all.end(), ns, ns + bytes.size() / sizeof(int64_t));
        waitpid(c.pid, nullptr, 0);
        close(c.go);
        close(c.results);
    }
    return all;
}

Percentiles masterRoundTrips(int clients)
{
    static std::map<int, Percentiles> done;
    if (done.count(clients))
        return done[clients];
    // Called before the forks, so the children inherit whatever it sets in this process.
    ChannelTest::UseOwnChannelTag("bench");
    // Children first, while this process has one thread.
    std::vector<Child> children;
    for (int c = 0; c < clients; ++c) {
        children.push_back(forkChild([clients] {
            DVRelay_Client client;
            std::vector<int64_t> ns;
            // Runs only after the go byte, by which time the parent has opened and started the
            // master. A failed registration returns no latencies, which the count check below
            // notices.
            if (!client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix, 0))
                return ns;
            const int mine = ROUND_TRIPS / clients;
            ns.reserve(static_cast<std::size_t>(mine));
            for (int i = 0; i < mine; ++i) {
                // Timing starts ahead of the lock, so with 8 clients the wait for the others is
                // part of the latency. The request carries a type and no body.
                const auto start = BenchClock::now();
                DVAI_InterMessage_t request, reply;
                request.type = MES_EPIF_GET_RTDATA;
                if (!client.TakeSegmentLock() || !client.Send(request) || !client.Receive(reply, 5000))
                    break;
                client.ReleaseSegmentLock();
                ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now() - start).count());
            }
            client.Unregister();
            return ns;
        }));
    }
    DVRelay_Master master;
    if (!ChannelTest::OpenMaster(master))
        std::abort();
    std::vector<int64_t> ns;
    {
        // The inner scope ends the decoder before the master it points to. It is in place before
        // the master starts and goes away after the master has stopped.
        ChannelTest::AnsweringDecoder decoder(&master);
        master.Start();
        ns = collect(children);
        master.Stop();
    }
    // The expected number allows for the whole division: 10000 over 8 is 1250 each, 10000 in
    // total. A shortfall is only reported, and the percentiles are taken from what arrived.
    if (ns.size() != static_cast<std::size_t>(ROUND_TRIPS / clients * clients))
        std::fprintf(stderr, "only %zu round trips\n", ns.size());
    return done[clients] = percentilesOf(ns);
}

// The parent sends and times while a forked child echoes. Both queues hold one message, so each
// trip is a strict exchange with nothing queued ahead of it.
Percentiles queuePingPong()
{
    static bool measured = false;
    static Percentiles result;
    if (measured)
        return result;
    namespace ipc = boost::interprocess;
    const std::string ping = "dv_bench_ping_" + std::to_string(getpid());
    const std::string pong = "dv_bench_pong_" + std::to_string(getpid());
    // create_only throws if the name exists, so leftovers of an earlier process with the same id
    // are removed first.
    ipc::message_queue::remove(ping.c_str());
    ipc::message_queue::remove(pong.c_str());
    auto pingQueue = std::make_unique<ipc::message_queue>(ipc::create_only, ping.c_str(), 1, 1296);
    auto pongQueue = std::make_unique<ipc::message_queue>(ipc::create_only, pong.c_str(), 1, 1296);
    std::vector<Child> echo;
    // Forked after the queues are created, because open_only fails on a name that does not exist
    // yet.
    echo.push_back(forkChild([&] {
        ipc::message_queue in(ipc::open_only, ping.c_str());
        ipc::message_queue out(ipc::open_only, pong.c_str());
        char message[1296];
        // The child echoes exactly as many messages as the parent sends and then exits by itself.
        // The two loop counts must stay equal, or one side would block in receive.
        for (int i = 0; i < ROUND_TRIPS; ++i) {
            std::size_t size = 0;
            unsigned priority = 0;
            in.receive(message, sizeof message, size, priority);
            out.send(message, size, 0);
        }
        return std::vector<int64_t>();
    }));
    // The go byte is written here and not through collect, which would wait for the child's end of
    // file while the child waits for the first ping.
    if (write(echo[0].go, "g", 1) != 1)
        std::abort();
    std::vector<int64_t> ns;
    ns.reserve(ROUND_TRIPS);
    char message[1296] = {};
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        const auto start = BenchClock::now();
        pingQueue->send(message, sizeof message, 0);
        std::size_t size = 0;
        unsigned priority = 0;
        pongQueue->receive(message, sizeof message, size, priority);
        ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now() - start).count());
    }
    // The child is reaped before the names are removed, so it has finished with both queues.
    waitpid(echo[0].pid, nullptr, 0);
    ipc::message_queue::remove(ping.c_str());
    ipc::message_queue::remove(pong.c_str());
    measured = true;
    return result = percentilesOf(ns);
}

// The round trips run before the loop; the one iteration only passes on the stored value, so the
// cost of forking and of opening the master is not reported.
void BM_MasterRoundTrip_P50(benchmark::State& state)
{
    const Percentiles p = masterRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p50);
}
void BM_MasterRoundTrip_P99(benchmark::State& state)
{
    const Percentiles p = masterRoundTrips(static_cast<int>(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(p.p99);
}
void BM_QueuePingPong_P50(benchmark::State& state)
{
    const Percentiles p = queuePingPong();
    for (auto _ : state)
        state.SetIterationTime(p.p50);
}
void BM_QueuePingPong_P99(benchmark::State& state)
{
    const Percentiles p = queuePingPong();
    for (auto _ : state)
        state.SetIterationTime(p.p99);
}

// Fixed contents, so each run serialises the same bytes: markets alternate between 1 and 2, codes
// run from 600000 to 609999 and so stay six characters long, and prices go from 10.00 to 109.99.
std::vector<RTData_t> benchRecords()
{
    std::vector<RTData_t> records(10000);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].market = 1 + static_cast<int32_t>(i % 2);
        records[i].code = std::to_string(600000 + i);
        records[i].lastPrice = 10.0 + static_cast<double>(i) / 100;
        records[i].timeText = "14:59";
    }
    return records;
}

void BM_WriteReadRTData(benchmark::State& state)
{
    const std::vector<RTData_t> records = benchRecords();
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES);
    std::size_t bytes = 0;
    for (auto _ : state) {
        EPIFOArchive out(area.data(), area.size());
        SaveVector(out, records);
        // The reader is given the written size, not the size of the area, so it cannot run on into
        // bytes beyond the archive. The target vector is new in each pass, so its allocation is
        // part of the time.
        EPIFIArchive in(area.data(), out.Size());
        std::vector<RTData_t> back;
        if (!LoadVector(in, back) || back.size() != records.size())
            state.SkipWithError("read back failed");
        bytes = out.Size();
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_MemcpyRTData(benchmark::State& state)
{
    // The same number of bytes as the archive, there and back.
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES);
    // The 11 added per record equals the text benchRecords puts into one: six characters of code
    // and five of "14:59". Longer texts there need a new number here.
    std::vector<uint8_t> source(10000 * (EPIFRecordDetail::MinBytes<RTData_t>() + 11), 0x5A);
    std::vector<uint8_t> back(source.size());
    for (auto _ : state) {
        std::memcpy(area.data(), source.data(), source.size());
        // Makes the compiler treat the area as changed, so it has to do both copies and cannot go
        // from source to back directly.
        benchmark::ClobberMemory();
        std::memcpy(back.data(), area.data(), back.size());
        benchmark::DoNotOptimize(back.data());
    }
}

} // namespace

// Benchmarks run in the order they are registered, so the ping-pong forks its child before
// masterRoundTrips has created a master.
BENCHMARK(BM_QueuePingPong_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePingPong_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MasterRoundTrip_P50)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MasterRoundTrip_P99)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteReadRTData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRTData)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each pair sets a benchmark against its baseline by name, and the argument is part of the
    // name. A new client count in the registrations needs its own pairs here.
    RatioReporter reporter({{"BM_MasterRoundTrip_P50/1/iterations:1/manual_time", "BM_QueuePingPong_P50"},
                            {"BM_MasterRoundTrip_P99/1/iterations:1/manual_time", "BM_QueuePingPong_P99"},
                            {"BM_MasterRoundTrip_P50/8/iterations:1/manual_time", "BM_QueuePingPong_P50"},
                            {"BM_MasterRoundTrip_P99/8/iterations:1/manual_time", "BM_QueuePingPong_P99"},
                            {"BM_WriteReadRTData", "BM_MemcpyRTData"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
