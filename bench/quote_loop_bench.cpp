// FILLER_RT through the stock quote loop against the simulator, beside the
// real-time filler's own fill of the same security on the same connection in
// the same run (the reference):
// - sent: SendMessage runs the fill on the caller's thread; the loop posts
//   its FILLER_RT_NOTIFY to the recording main loop;
// - posted: PostMessage, then the wait for the FILLER_RT_NOTIFY, one at a time;
// - posted in bursts of 64, each burst waiting for its 64 notifications.
// Answers/s and p99 latency are printed at the end as ratios to the
// reference, beside the ceiling the pump's 1 ms pause after every message
// sets for posted messages (1,000 answers/s). The simulator's clock stands,
// so every fill brings the quote the security already holds.
//   quote_loop_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVQuoteMLoop.h"
#include "DVRTDataFiller.h"
#include "DVTDXTransport.h"
#include "FileSystem.h"
#include "FillerResult.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccessImpl.h"
#include "StockDemoFolder.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BURST = 64;
constexpr int ANSWER_WAIT_MS = 10000;
// Messages the recording loop keeps before a benchmark lets it forget them.
constexpr std::size_t KEPT_LIMIT = 20000;
constexpr double PUMP_CEILING_PER_SECOND = 1000;

const SecurityID_t FILLED(SH, "600000");

// The demo folder served by the simulator, the loop started in local mode
// without its workers, so the benchmarks have the connection to themselves.
struct Rig
{
    Rig()
    {
        std::string error;
        std::vector<GeneralInfo> securities;
        int tradeDate = 0;
        const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
        if (!StockDemo::WriteDemoFolder(appDir, error) ||
            !StockDemo::ReadStoredSecurities(appDir, securities, tradeDate, error)) {
            std::fprintf(stderr, "quote_loop_bench: %s\n", error.c_str());
            return;
        }
        logDir = appDir + AppPathConstants::DVLogFolder;
        g_Logger.SetLogDir(logDir);
        engine = std::make_unique<LocalStockEngine>(appDir, securities, tradeDate);
        LocalStockEngine::Options options;
        options.clockRuns = false;
        options.startWorkers = false;
        started = engine->Start(options, error);
        if (!started) {
            std::fprintf(stderr, "quote_loop_bench: %s\n", error.c_str());
            return;
        }
        access = std::make_unique<SecurityPoolAccessImpl>(&engine->Pool());
        engine->Main().SetObserver([this](const RecordedMessage& m) {
            if (m.code == QUOTE_CONNECTION_ERROR || m.code == QUOTE_FORMAT_ERROR)
                ++connectionFailures;
            if (m.code != FILLER_RT_NOTIFY)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            ++notified;
            lastNotified = m.when;
            if (keepTimes)
                times.push_back(m.when);
            changed.notify_all();
        });
    }
    ~Rig()
    {
        if (engine)
            engine->Main().SetObserver(nullptr);
    }

    // True once `count` notifications in all have come, within the wait.
    bool WaitNotified(long count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ANSWER_WAIT_MS), [&] { return notified >= count; });
    }
    long Notified()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notified;
    }
    Clock::time_point LastNotified()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastNotified;
    }
    // From now on the time of every notification is kept, the earlier forgotten.
    void KeepTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.clear();
        keepTimes = true;
    }
    std::vector<Clock::time_point> TakeTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        keepTimes = false;
        return std::move(times);
    }
    void ForgetKept()
    {
        if (engine->Main().Messages().size() > KEPT_LIMIT)
            engine->Main().Clear();
    }

    TestSupport::TempDir dir;
    std::wstring logDir;
    std::unique_ptr<LocalStockEngine> engine;
    // The loop answers FILLER_RT whatever its fill gave: a lost connection
    // shows only here and in the transport.
    std::atomic<int> connectionFailures{0};
    std::unique_ptr<SecurityPoolAccessImpl> access;
    bool started = false;

    std::mutex mutex;
    std::condition_variable changed;
    long notified = 0;                 // guarded by mutex
    Clock::time_point lastNotified;    // guarded by mutex
    bool keepTimes = false;            // guarded by mutex
    std::vector<Clock::time_point> times;  // guarded by mutex
};

Rig& rig()
{
    static Rig r;
    return r;
}

// The connection failed during the benchmark: its figures are no fills.
bool connectionLost()
{
    if (rig().connectionFailures.load() == 0 && rig().engine->Loop().TEST_Transport().IsConnected())
        return false;
    std::vector<std::string> lines;
    FileSystem::ReadLines(rig().logDir + L"/error.log", lines);
    // The first lines after the start-up's tell the cause.
    int shown = 0;
    for (const std::string& line : lines) {
        if (line.find("Parser extractor config file") != std::string::npos || line.find("K edited") != std::string::npos)
            continue;
        std::fprintf(stderr, "quote_loop_bench: %s\n", line.c_str());
        if (++shown == 8)
            break;
    }
    return true;
}

bool ready(benchmark::State& state)
{
    if (!rig().started) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    if (connectionLost()) {
        state.SkipWithError("the connection failed before");
        return false;
    }
    return true;
}

SecurityID_t* payload()
{
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = FILLED;
    return id;
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double p99(std::vector<double>& samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void finish(benchmark::State& state, std::vector<double>& latencies, int64_t answers)
{
    if (connectionLost()) {
        state.SkipWithError("the connection failed");
        return;
    }
    state.counters["p99_us"] = p99(latencies);
    state.counters["answers_per_s"] = benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(answers);
}

// Every 4,096 answers, off the clock, the recording loop forgets what it kept.
void forgetNowAndThen(benchmark::State& state, std::size_t answers)
{
    if (answers % 4096 != 0)
        return;
    state.PauseTiming();
    rig().ForgetKept();
    state.ResumeTiming();
}

// The reference: the filler's fill of one security on the loop's connection.
void BM_RTFillerFill(benchmark::State& state)
{
    if (!ready(state))
        return;
    DVRTDataFiller filler(&rig().engine->Loop().TEST_Transport(), rig().access.get());
    const std::list<SecurityID_t> ids{FILLED};
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int result = filler.Fill(ids);
        latencies.push_back(microseconds(Clock::now() - start));
        if (result != FILLER_DONE) {
            state.SkipWithError("the fill failed");
            break;
        }
    }
    finish(state, latencies, state.iterations());
}
BENCHMARK(BM_RTFillerFill)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoopFillerRTSent(benchmark::State& state)
{
    if (!ready(state))
        return;
    DVQuoteMLoop& loop = rig().engine->Loop();
    std::vector<double> latencies;
    const long before = rig().Notified();
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool answered = loop.SendMessage(FILLER_RT, 0, payload());
        latencies.push_back(microseconds(Clock::now() - start));
        if (!answered) {
            state.SkipWithError("FILLER_RT refused");
            break;
        }
        forgetNowAndThen(state, latencies.size());
    }
    // The main loop takes one message a pass, so the notifications of sent
    // fills queue up, and those beyond its queue's limit are dropped: wait
    // for the queue to drain, so the next benchmark counts only its own.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS);
    while (rig().engine->Main().TEST_QueueLength() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long dropped = static_cast<long>(latencies.size()) - (rig().Notified() - before);
    state.counters["notify_dropped"] = static_cast<double>(dropped);
    finish(state, latencies, state.iterations());
}
BENCHMARK(BM_LoopFillerRTSent)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LoopFillerRTPosted(benchmark::State& state)
{
    if (!ready(state))
        return;
    DVQuoteMLoop& loop = rig().engine->Loop();
    std::vector<double> latencies;
    long expected = rig().Notified();
    for (auto _ : state) {
        const auto start = Clock::now();
        loop.PostMessage(FILLER_RT, 0, payload());
        if (!rig().WaitNotified(++expected)) {
            state.SkipWithError("no FILLER_RT_NOTIFY");
            break;
        }
        latencies.push_back(microseconds(rig().LastNotified() - start));
        forgetNowAndThen(state, latencies.size());
    }
    finish(state, latencies, state.iterations());
}
BENCHMARK(BM_LoopFillerRTPosted)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An answer's latency is its notification after the burst's first post:
// mostly its wait behind the answers before it.
void BM_LoopFillerRTPostedBurst(benchmark::State& state)
{
    if (!ready(state))
        return;
    DVQuoteMLoop& loop = rig().engine->Loop();
    std::vector<double> latencies;
    long expected = rig().Notified();
    for (auto _ : state) {
        rig().KeepTimes();
        const auto start = Clock::now();
        for (int i = 0; i < BURST; ++i)
            loop.PostMessage(FILLER_RT, 0, payload());
        expected += BURST;
        if (!rig().WaitNotified(expected)) {
            state.SkipWithError("notifications missing");
            break;
        }
        for (const Clock::time_point& when : rig().TakeTimes())
            latencies.push_back(microseconds(when - start));
        forgetNowAndThen(state, latencies.size());
    }
    finish(state, latencies, state.iterations() * BURST);
}
BENCHMARK(BM_LoopFillerRTPostedBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Figures
{
    double answersPerSecond = 0;
    double p99Us = 0;
};

// The console's report, then each loop benchmark's answers/s and p99 as
// ratios to the reference (medians when the runs are repeated).
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred)
                continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median)
                continue;
            Figures& f = m_figures[run.run_name.function_name];
            const auto rate = run.counters.find("answers_per_s");
            const auto p99 = run.counters.find("p99_us");
            if (rate != run.counters.end())
                f.answersPerSecond = rate->second.value;
            if (p99 != run.counters.end())
                f.p99Us = p99->second.value;
        }
    }
    void Finalize() override
    {
        const auto reference = m_figures.find("BM_RTFillerFill");
        if (reference != m_figures.end() && reference->second.answersPerSecond > 0 && reference->second.p99Us > 0) {
            const Figures& r = reference->second;
            GetOutputStream() << "reference DVRTDataFiller::Fill: " << r.answersPerSecond << " answers/s, p99 "
                              << r.p99Us << " us\n";
            for (const char* name : {"BM_LoopFillerRTSent", "BM_LoopFillerRTPosted", "BM_LoopFillerRTPostedBurst"}) {
                const auto m = m_figures.find(name);
                if (m == m_figures.end())
                    continue;
                const Figures& f = m->second;
                GetOutputStream() << "ratio " << name << ": answers/s " << f.answersPerSecond / r.answersPerSecond
                                  << " (" << f.answersPerSecond << "), p99 " << f.p99Us / r.p99Us << " (" << f.p99Us
                                  << " us)";
                if (std::string(name) != "BM_LoopFillerRTSent")
                    GetOutputStream() << ", " << f.answersPerSecond / PUMP_CEILING_PER_SECOND
                                      << " of the pump's ceiling of " << PUMP_CEILING_PER_SECOND << " answers/s";
                GetOutputStream() << "\n";
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, Figures> m_figures;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The engine stops before the pools and the configuration it registered with go.
    rig().engine.reset();
    return 0;
}
