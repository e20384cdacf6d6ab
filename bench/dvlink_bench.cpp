// The interface library against epif_host: DV_GetRtData round trips, p50,
// p99 and round trips a second, from one process and from two at once (the
// second is this program again, run with --rt-client), beside a bare
// 1296-byte Boost message_queue ping-pong between two threads of this run;
// the coder's 8 MiB clear of the data area beside the round trip it is part
// of; and DV_GetSelfDB of a 1,000 x 50 sheet beside a memcpy of the bytes it
// hands over (the text and the cell table's rows).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchOnce.h"
#include "DVLink.h"
#include "QueuePingPong.h"
#include "RatioReporter.h"
#include "RelaySharedBlock.h"

namespace {

// The slow measurements are each taken once, on first use, and kept in function-local statics; the
// benchmarks then only hand a finished percentile to the library, so a P50 and its P99 come from
// the same samples. A child process running epif_host answers the requests and is stopped at
// program exit. For the two-process figure, this program starts itself again and talks to the copy
// over two pipes. A failed step leaves a result at its defaults, which the benchmarks report as an
// error. The clear and copy benchmarks are timed by the library in the usual way.
const int DVLINK_BENCH_TRIPS = BenchOnce::Count(2000);
constexpr int DVLINK_SHEET_ROWS = 1000;
constexpr int DVLINK_SHEET_COLUMNS = 50;
constexpr int DVLINK_SHEET_TRIPS = 30;
using DVLinkBenchClock = std::chrono::steady_clock;

using DVLinkPercentiles = BenchPercentiles;

// Stays at its defaults when the host or the link fails; perSecond is filled only together with
// the percentiles.
struct DVLinkTrips
{
    DVLinkPercentiles percentiles;
    double perSecond = 0;  // of all processes together
};

const DVLinkPercentiles& dvlinkPingPong()
{
    static const DVLinkPercentiles result = QueuePingPong("dv_linkbench", DVLINK_BENCH_TRIPS);
    return result;
}

// epif_host as a child for the life of the run, serving the large sheet.
struct DVLinkBenchHost
{
    pid_t pid = -1;
    bool ready = false;
    // Starts the host and waits for its first line. If the pipe cannot be made, pid stays -1 and
    // ready stays false, and the measurements that need the host give up.
    DVLinkBenchHost()
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        const std::string tag = "linkbench-" + std::to_string(getpid());
        // Set before the fork, so the host inherits the same channel tag, and so does the second
        // client started later. The process id in the tag keeps two runs at the same time apart.
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        const std::string sheet = std::to_string(DVLINK_SHEET_ROWS) + "x" + std::to_string(DVLINK_SHEET_COLUMNS);
        pid = fork();
        if (pid == 0) {
            // The host's standard output becomes the pipe, which is how its "ready" line reaches
            // the parent.
            dup2(out[1], 1);
            execl(EPIF_HOST_PATH, EPIF_HOST_PATH, "--step-ms", "100000", "--sheet", sheet.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if the exec fails. _exit leaves out the exit handlers and the buffered
            // output that the fork copied from the parent.
            _exit(127);
        }
        // With the parent's write end closed, a host that dies early ends the pipe: the read
        // returns 0 and ready stays false.
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char line[128] = {};
        // Waits up to 60 seconds for output. Reading one byte less than the zeroed buffer holds
        // keeps the line NUL-ended.
        ready = poll(&p, 1, 60000) > 0 && read(out[0], line, sizeof(line) - 1) > 0 && std::strncmp(line, "ready", 5) == 0;
        close(out[0]);
    }
    ~DVLinkBenchHost()
    {
        // The test matters: kill() with -1 would signal every process this user may signal.
        // waitpid then collects the child, so no zombie is left.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The host starts at the first call and is stopped when this static is destroyed at exit.
DVLinkBenchHost& dvlinkHost()
{
    static DVLinkBenchHost host;
    return host;
}

// Round-trip times of DV_GetRtData in nanoseconds; the caller has linked.
std::vector<int64_t> dvlinkRtTrips(int trips)
{
    DV_SecurityID id;
    // Clears the whole record first, so any bytes of the code after the six digits are zero.
    std::memset(&id, 0, sizeof(id));
    id.market = 1;
    std::memcpy(id.code, "000001", 6);
    std::vector<int64_t> ns;
    ns.reserve(static_cast<std::size_t>(trips));
    DV_RtData rt;
    for (int i = 0; i < trips; ++i) {
        const auto start = DVLinkBenchClock::now();
        // One failed call throws away all samples; an empty vector is how the callers learn of it.
        if (DV_GetRtData(id, &rt) != 0)
            return {};
        ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(DVLinkBenchClock::now() - start).count());
    }
    return ns;
}

const DVLinkTrips& dvlinkOneProcess()
{
    static const DVLinkTrips result = [] {
        DVLinkTrips r;
        if (!dvlinkHost().ready || DV_Link() != 0)
            return r;
        // Linking and unlinking stay outside the measured span.
        const auto start = DVLinkBenchClock::now();
        const std::vector<int64_t> ns = dvlinkRtTrips(DVLINK_BENCH_TRIPS);
        const double seconds = std::chrono::duration<double>(DVLinkBenchClock::now() - start).count();
        DV_UnLink();
        if (ns.empty())
            return r;
        r.percentiles = BenchPercentilesOf(ns);
        // 2000 trips in 0.5 s give 4000 a second.
        r.perSecond = ns.size() / seconds;
        return r;
    }();
    return result;
}

// Fills exactly size bytes. A pipe may hand over less than asked, say 4096 of 16,000 bytes, so it
// goes on with the rest. It returns false at the end of the stream or on an error, and the buffer
// may then be partly filled.
bool dvlinkReadAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// This process and a second one (--rt-client) at once: both link, then
// start on one signal; the second sends its times back.
const DVLinkTrips& dvlinkTwoProcesses()
{
    static const DVLinkTrips result = [] {
        DVLinkTrips r;
        if (!dvlinkHost().ready)
            return r;
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return r;
        const pid_t child = fork();
        if (child == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // Runs this same program anew instead of going on in the forked copy, so the second
            // client sets up its own link from a fresh start. The one option is what main looks
            // for.
            execl("/proc/self/exe", "dvlink_bench", "--rt-client", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent drops the child's ends. Were its copy of the write end left open, reading
        // from a child that has died would never see the end of the stream.
        close(toChild[0]);
        close(fromChild[1]);
        char linked = 0;
        std::vector<int64_t> ns;
        // The child says 'L' once it is linked and then waits, so both processes are linked before
        // either starts its trips.
        if (dvlinkReadAll(fromChild[0], &linked, 1) && linked == 'L' && DV_Link() == 0) {
            // Taken before the start signal, so the span covers the trips of both processes.
            const auto start = DVLinkBenchClock::now();
            if (write(toChild[1], "g", 1) == 1)
                ns = dvlinkRtTrips(DVLINK_BENCH_TRIPS);
            uint32_t count = 0;
            std::vector<int64_t> theirs;
            // The limit keeps a wrong count from sizing a huge buffer: at most 1,000,000 entries,
            // or 8,000,000 bytes.
            if (dvlinkReadAll(fromChild[0], &count, sizeof(count)) && count <= 1000000) {
                theirs.resize(count);
                if (!dvlinkReadAll(fromChild[0], theirs.data(), count * sizeof(int64_t)))
                    theirs.clear();
            }
            // Stops only when the child's times have arrived as well, so the rate is set by the
            // slower of the two.
            const double seconds = std::chrono::duration<double>(DVLinkBenchClock::now() - start).count();
            DV_UnLink();
            // Counts only if both sides finished. The samples are then pooled: with 2000 trips
            // each, the percentiles cover 4000 times, and the rate is 4000 divided by the shared
            // span.
            if (!ns.empty() && theirs.size() == static_cast<std::size_t>(DVLINK_BENCH_TRIPS)) {
                ns.insert(ns.end(), theirs.begin(), theirs.end());
                r.percentiles = BenchPercentilesOf(ns);
                r.perSecond = ns.size() / seconds;
            }
        }
        close(toChild[1]);
        close(fromChild[0]);
        waitpid(child, nullptr, 0);
        return r;
    }();
    return result;
}

// The second process: links, says so, waits for the start, sends its times.
int dvlinkRtClient()
{
    if (DV_Link() != 0)
        return 1;
    char go = 0;
    // Only the arrival of the byte matters; its value is not looked at.
    if (write(1, "L", 1) != 1 || !dvlinkReadAll(0, &go, 1))
        return 1;
    std::vector<int64_t> ns = dvlinkRtTrips(DVLINK_BENCH_TRIPS);
    DV_UnLink();
    // The count goes first so that the parent knows how much to read. If the trips failed it is 0,
    // and the parent then drops the two-process result. Raw integers will do, as both ends are the
    // same program.
    const auto count = static_cast<uint32_t>(ns.size());
    if (write(1, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count)))
        return 1;
    const std::size_t bytes = ns.size() * sizeof(int64_t);
    return write(1, ns.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1;
}

// A bytes value of 0 means no sheet was received, and the copy benchmark checks for that.
struct DVLinkSheet
{
    DVLinkPercentiles percentiles;
    std::size_t bytes = 0;  // the text's and the cell rows' bytes handed over
};

const DVLinkSheet& dvlinkSheet()
{
    static const DVLinkSheet result = [] {
        DVLinkSheet r;
        if (!dvlinkHost().ready || DV_Link() != 0)
            return r;
        // Allocated on the heap because the struct carries the whole cell table, and zeroed by
        // calloc. If the allocation fails, the loop below does not run and the buffer is never
        // touched.
        const std::unique_ptr<DV_SelfDBBuffer, void (*)(void*)> buffer(
            static_cast<DV_SelfDBBuffer*>(std::calloc(1, sizeof(DV_SelfDBBuffer))), std::free);
        std::vector<DV_WChar> text(RelaySharedBlock::AREA_BYTES / sizeof(DV_WChar));
        std::vector<int64_t> ns;
        for (int i = 0; buffer && i < DVLINK_SHEET_TRIPS; ++i) {
            // Set again before every call, so nothing the previous call left in these fields
            // carries over.
            buffer->textCapacity = static_cast<uint32_t>(text.size());
            buffer->text = text.data();
            const auto start = DVLinkBenchClock::now();
            const int rc = DV_GetSelfDB("127.0.0.1", u"账簿", u"表一", buffer.get());
            ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(DVLinkBenchClock::now() - start).count());
            if (rc != 0 || buffer->rowCount != static_cast<uint32_t>(DVLINK_SHEET_ROWS)
                || buffer->columnCount != static_cast<uint32_t>(DVLINK_SHEET_COLUMNS)) {
                std::fprintf(stderr, "DV_GetSelfDB %d: %u x %u\n", rc, buffer->rowCount, buffer->columnCount);
                // A failed call or a sheet of another size drops the earlier rounds too, so no
                // percentile is made from a partial run.
                ns.clear();
                break;
            }
        }
        if (!ns.empty()) {
            // A cell holds its text's start as an offset into text. The last cell's text is taken
            // as the last in the area, so its NUL marks the end of what was handed over.
            const uint32_t lastCell = buffer->cells[DVLINK_SHEET_ROWS - 1][DVLINK_SHEET_COLUMNS - 1];
            std::size_t units = lastCell;
            while (units < text.size() && text[units] != 0)
                ++units;
            // If the last text starts at unit 100 and is 3 long, units is 103 and the text counts
            // 104 units with its NUL. Each sheet row adds a full row of the cell table, whatever
            // number of columns is in use.
            r.bytes = (units + 1) * sizeof(DV_WChar) + DVLINK_SHEET_ROWS * sizeof(buffer->cells[0]);
            r.percentiles = BenchPercentilesOf(ns);
        }
        DV_UnLink();
        return r;
    }();
    return result;
}

// Reports a value measured beforehand as the time of the iteration. The library expects seconds
// here. A value of 0 or less marks a failed measurement, and after the error the loop does not
// run.
void dvlinkManual(benchmark::State& state, double seconds)
{
    if (seconds <= 0)
        state.SkipWithError("no measurement: the host or the link failed");
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

void BM_QueuePingPong_P50(benchmark::State& state) { dvlinkManual(state, dvlinkPingPong().p50); }
void BM_QueuePingPong_P99(benchmark::State& state) { dvlinkManual(state, dvlinkPingPong().p99); }
void BM_GetRtData_P50(benchmark::State& state)
{
    dvlinkManual(state, dvlinkOneProcess().percentiles.p50);
    // Comes from the same stored run as the percentile, so asking again measures nothing anew.
    state.counters["trips_per_s"] = dvlinkOneProcess().perSecond;
}
void BM_GetRtData_P99(benchmark::State& state) { dvlinkManual(state, dvlinkOneProcess().percentiles.p99); }
void BM_GetRtData_TwoProcesses_P50(benchmark::State& state)
{
    dvlinkManual(state, dvlinkTwoProcesses().percentiles.p50);
    state.counters["trips_per_s"] = dvlinkTwoProcesses().perSecond;
}
void BM_GetRtData_TwoProcesses_P99(benchmark::State& state) { dvlinkManual(state, dvlinkTwoProcesses().percentiles.p99); }
// What the coder does before every request.
void BM_AreaZeroFill(benchmark::State& state)
{
    // Filling with 1 touches the memory before the loop, so the first round does not pay for
    // mapping it in.
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES, 1);
    for (auto _ : state) {
        std::memset(area.data(), 0, area.size());
        benchmark::DoNotOptimize(area.data());
        // Makes the compiler treat the cleared bytes as read, so the memset cannot be left out.
        benchmark::ClobberMemory();
    }
}
void BM_GetSelfDB_P50(benchmark::State& state)
{
    dvlinkManual(state, dvlinkSheet().percentiles.p50);
    state.counters["bytes"] = static_cast<double>(dvlinkSheet().bytes);
}
void BM_GetSelfDB_P99(benchmark::State& state) { dvlinkManual(state, dvlinkSheet().percentiles.p99); }
void BM_SheetBytesCopy(benchmark::State& state)
{
    const std::size_t bytes = dvlinkSheet().bytes;
    if (bytes == 0)
        state.SkipWithError("no sheet");
    // At least one byte, so the vectors are never empty even when there is no sheet; the copy
    // itself uses the true size.
    std::vector<uint8_t> from(std::max<std::size_t>(bytes, 1), 7);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// One iteration is enough for the percentile benchmarks, since further ones would only repeat the
// same stored value.
BENCHMARK(BM_QueuePingPong_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePingPong_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_TwoProcesses_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRtData_TwoProcesses_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaZeroFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSelfDB_P50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSelfDB_P99)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SheetBytesCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to come before anything that prints: in the second process standard output is the pipe
    // to the parent, which expects the 'L' as its first byte.
    if (argc == 2 && std::strcmp(argv[1], "--rt-client") == 0)
        return dvlinkRtClient();
    benchmark::Initialize(&argc, argv);
    // A reference may serve several pairs. The pairs led by BM_AreaZeroFill read as a share: a
    // clear of 200 µs beside a round trip of 1000 µs gives 0.2.
    RatioReporter reporter({{"BM_GetRtData_P50", "BM_QueuePingPong_P50"},
                            {"BM_GetRtData_P99", "BM_QueuePingPong_P99"},
                            {"BM_GetRtData_TwoProcesses_P50", "BM_QueuePingPong_P50"},
                            {"BM_GetRtData_TwoProcesses_P99", "BM_QueuePingPong_P99"},
                            {"BM_AreaZeroFill", "BM_GetRtData_P50"},
                            {"BM_GetSelfDB_P50", "BM_SheetBytesCopy"},
                            {"BM_AreaZeroFill", "BM_GetSelfDB_P50"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
