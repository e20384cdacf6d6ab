// Messages per second and post-to-handler latency (p50, p99) through one
// ELThread pump, fed by 1 and by 8 posting threads; and SendMessage, which
// runs the handler on the caller's thread under the handler lock. A burst of
// 512 queued messages waits its turn at one message per pass, so its latency
// is mostly queueing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ELThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// A burst stays under the queue limit, so nothing is refused.
constexpr int BURST = 512;

class TimedLoop final : public ELThread
{
public:
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        if (!message.sync) {
            const auto sent = m_sentAt[static_cast<std::size_t>(message.value)].load();
            m_latencyUs.push_back(std::chrono::duration<double, std::micro>(
                                      Clock::now().time_since_epoch() - Clock::duration(sent)).count());
            std::lock_guard<std::mutex> doneLock(m_doneMutex);
            if (++m_handled == m_expected)
                m_done.notify_all();
        }
        return true;
    }

    void expect(int count)
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        m_handled = 0;
        m_expected = count;
    }
    void waitAll()
    {
        std::unique_lock<std::mutex> lock(m_doneMutex);
        m_done.wait(lock, [this] { return m_handled == m_expected; });
    }
    void stamp(int index) { m_sentAt[static_cast<std::size_t>(index)] = Clock::now().time_since_epoch().count(); }
    std::vector<double> takeLatencies()
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        return std::exchange(m_latencyUs, {});
    }

private:
    std::atomic<Clock::rep> m_sentAt[BURST] = {};
    std::vector<double> m_latencyUs;  // guarded by m_handlerMutex
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    int m_handled = 0;   // guarded by m_doneMutex
    int m_expected = 0;  // guarded by m_doneMutex
};

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

void BM_PostThroughPump(benchmark::State& state)
{
    const int posters = static_cast<int>(state.range(0));
    TimedLoop loop;
    loop.Start();
    std::vector<double> latencies;
    for (auto _ : state) {
        loop.expect(BURST);
        std::vector<std::thread> threads;
        for (int p = 0; p < posters; ++p) {
            threads.emplace_back([&loop, p, posters] {
                for (int i = p; i < BURST; i += posters) {
                    loop.stamp(i);
                    loop.PostMessage(1025, i, nullptr);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        loop.waitAll();
        auto burst = loop.takeLatencies();
        latencies.insert(latencies.end(), burst.begin(), burst.end());
    }
    loop.Stop();
    state.SetItemsProcessed(state.iterations() * BURST);
    state.counters["p50_ms"] = percentile(latencies, 0.50) / 1000.0;
    state.counters["p99_ms"] = percentile(latencies, 0.99) / 1000.0;
}

// One message at a time: the pump's own delay with an empty queue.
void BM_PostOneAtATime(benchmark::State& state)
{
    TimedLoop loop;
    loop.Start();
    std::vector<double> latencies;
    for (auto _ : state) {
        loop.expect(1);
        loop.stamp(0);
        loop.PostMessage(1025, 0, nullptr);
        loop.waitAll();
        auto one = loop.takeLatencies();
        latencies.insert(latencies.end(), one.begin(), one.end());
    }
    loop.Stop();
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_ms"] = percentile(latencies, 0.50) / 1000.0;
    state.counters["p99_ms"] = percentile(latencies, 0.99) / 1000.0;
}

void BM_SendMessage(benchmark::State& state)
{
    static TimedLoop loop;  // shared by the benchmark's threads, never started
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.SendMessage(1025, 0, nullptr));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PostThroughPump)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostOneAtATime)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendMessage)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_MAIN();
