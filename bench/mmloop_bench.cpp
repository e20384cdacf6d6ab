// Real-time lists from a poster through the main loop and the GUI loop to
// the window's RTNotify: messages per second, post-to-window latency
// (p50, p99) at a steady rate, what a burst of 5,000 loses to the bounded
// queues, and the processor time of the idle loops over 10 s. Each beside a
// plain condition-variable queue with one consumer thread, in the same run.
// Prints figures; judges nothing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "MMLoop.h"
#include "MMLoopFactoryImpl.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingWindow.h"
#include "AnsweringLoop.h"
#include "BenchOnce.h"

namespace {

using Clock = std::chrono::steady_clock;
using IdList = std::list<SecurityID_t>;

constexpr int MAX_MESSAGES = 6000;

// Stamps of one run, by message number.
struct Stamps
{
    std::vector<Clock::time_point> posted = std::vector<Clock::time_point>(MAX_MESSAGES);
    std::vector<Clock::time_point> arrived = std::vector<Clock::time_point>(MAX_MESSAGES);
    std::atomic<int> count{0};
    std::atomic<int> current{0};  // the number the next arrival carries

    void reset()
    {
        count = 0;
    }
};

class BenchWindow final : public GUILoopTest::RecordingWindow
{
public:
    explicit BenchWindow(Stamps& stamps) : m_stamps(stamps) { SetReady(true); }
    void RTNotify(const IdList& ids, int) override
    {
        const int index = ids.empty() ? 0 : std::atoi(ids.front().code.c_str());
        m_stamps.arrived[static_cast<std::size_t>(index)] = Clock::now();
        m_stamps.count.fetch_add(1);
    }

private:
    Stamps& m_stamps;
};

class BenchFactory final : public MMLoopFactory
{
public:
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& objects) override
    {
        if (which == QUOTE_LOOP || which == FUTURE_QUOTE_LOOP)  // the real ones need reference data
            return std::make_unique<AnsweringLoop>(mainLoop);
        return m_program.CreateLoop(which, mainLoop, objects);
    }
    unsigned InitStepCount(Loop which) const override { return m_program.InitStepCount(which); }
    void SetQuoteMode(bool) override {}

private:
    MMLoopFactoryImpl m_program;
};

// The reference: a queue under a mutex, a consumer woken by a condition variable.
class CVQueue
{
public:
    explicit CVQueue(std::function<void(IdList*)> handler) : m_handler(std::move(handler))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CVQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void post(IdList* list)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(list);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            IdList* list = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            m_handler(list);
            lock.lock();
        }
    }

    std::function<void(IdList*)> m_handler;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<IdList*> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

IdList* makeList(int index)
{
    IdList* list = PayloadPool<IdList>().Acquire();
    list->assign(1, SecurityID_t(2, std::to_string(index)));
    return list;
}

void waitFor(const Stamps& stamps, int count, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stamps.count.load() < count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Figures
{
    double perSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    int burstLost = 0;
    double idleCpuPercent = 0;
};

using Post = std::function<void(int index)>;

// The same three runs over either path.
Figures measure(const Post& post, Stamps& stamps)
{
    Figures figures;
    // Throughput: 900 at once (below the queue bound), until the last arrives.
    stamps.reset();
    const int batch = 900;
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i)
        post(i);
    waitFor(stamps, batch, 60000);
    figures.perSecond = stamps.count.load() / std::chrono::duration<double>(Clock::now() - start).count();

    // Latency at a rate both paths keep up with: one message every 5 ms.
    stamps.reset();
    const int paced = 400;
    for (int i = 0; i < paced; ++i) {
        stamps.posted[static_cast<std::size_t>(i)] = Clock::now();
        post(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waitFor(stamps, paced, 60000);
    std::vector<double> latencies;
    for (int i = 0; i < paced; ++i)
        latencies.push_back(std::chrono::duration<double, std::micro>(stamps.arrived[static_cast<std::size_t>(i)] -
                                                                      stamps.posted[static_cast<std::size_t>(i)])
                                .count());
    std::sort(latencies.begin(), latencies.end());
    figures.p50Us = latencies[latencies.size() / 2];
    figures.p99Us = latencies[latencies.size() * 99 / 100];

    // A burst of 5,000: what the bounded queues refuse.
    stamps.reset();
    const int burst = 5000;
    for (int i = 0; i < burst; ++i)
        post(i);
    // Drained when nothing more arrives for a second.
    int last = -1;
    while (stamps.count.load() != last) {
        last = stamps.count.load();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    figures.burstLost = burst - stamps.count.load();
    return figures;
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double idleCpuPercent(int seconds)
{
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 100.0 * (cpuSeconds() - before) / seconds;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-24s %10.0f msg/s  p50 %9.1f us  p99 %9.1f us  burst lost %5d  idle cpu %6.2f %%\n", name,
                f.perSecond, f.p50Us, f.p99Us, f.burstLost, f.idleCpuPercent);
}

} // namespace

int main()
{
    const int idleSeconds = BenchOnce::Count(10);

    Stamps referenceStamps;
    Figures reference;
    {
        CVQueue queue([&](IdList* list) {
            const int index = std::atoi(list->front().code.c_str());
            referenceStamps.arrived[static_cast<std::size_t>(index)] = Clock::now();
            referenceStamps.count.fetch_add(1);
            PayloadPool<IdList>().Release(list);
        });
        reference = measure([&](int i) { queue.post(makeList(i)); }, referenceStamps);
        reference.idleCpuPercent = idleCpuPercent(idleSeconds);
    }

    Stamps loopStamps;
    Figures loops;
    {
        BenchFactory factory;
        MMLoopObjects objects;
        auto* window = new BenchWindow(loopStamps);
        objects.mainWindow = window;
        MMLoop mmloop(objects, factory);
        mmloop.Start();
        loops = measure([&](int i) { mmloop.PostMessage(FILLER_RT_NOTIFY, 0, makeList(i)); }, loopStamps);
        loops.idleCpuPercent = idleCpuPercent(idleSeconds);
        mmloop.SendMessage(PROGRAM_EXIT, 0, nullptr);
        mmloop.Stop();
    }

    print("condition-variable queue", reference);
    print("main loop -> GUI loop", loops);
    std::printf("ratios (loops / reference): msg/s %.4f  p50 %.1f  p99 %.1f  idle cpu %.1f\n",
                loops.perSecond / reference.perSecond, loops.p50Us / reference.p50Us, loops.p99Us / reference.p99Us,
                reference.idleCpuPercent > 0 ? loops.idleCpuPercent / reference.idleCpuPercent : 0.0);
    std::printf("lists still in use: %zu\n", PayloadPool<IdList>().InUse());
    return 0;
}
