#include "Watchdog.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Watchdog_test {

namespace {

using Clock = std::chrono::steady_clock;

// The figures allow this much either way: the machine may be loaded.
constexpr int SLACK_MS = 50;

struct Step
{
    int atMs;
    std::function<void(Watchdog&)> action;
};

// Where a firing may fall, in ms from the start or from a step as it happened.
struct Window
{
    int fromMs;
    int toMs;
    int afterStep = -1;  // -1: from the start
};

// One watchdog run: set up, start, act at the given times, stop. The firings
// up to runMs are compared with windows around the figures; those after it
// depend on when Stop lands.
struct Scenario
{
    const char* name;
    std::function<void(Watchdog&)> setup;
    std::vector<Step> steps;
    int runMs;
    std::vector<Window> firings;
};

Window at(int ms) { return {ms - SLACK_MS, ms + SLACK_MS}; }
// A reset or resume lands between two 100 ms ticks, so a 1 s countdown then
// fires 900 to 1000 ms later.
Window countdownAfter(int step) { return {900 - SLACK_MS, 1000 + SLACK_MS, step}; }

struct Outcome
{
    std::mutex mutex;
    std::vector<int> firedMs;  // guarded by mutex
    std::vector<int> stepMs;   // when each step happened
};

// Times count from the start of the watchdog's thread, not from Start: a
// loaded machine (sanitizer builds side by side) may take a while to run it.
class TimedWatchdog final : public Watchdog
{
public:
    void Run() override
    {
        m_started = Clock::now();
        m_running.store(true, std::memory_order_release);
        Watchdog::Run();
    }
    // The start of the thread; waits for it.
    Clock::time_point started() const
    {
        while (!m_running.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_started;
    }

private:
    Clock::time_point m_started;  // written before m_running is set
    std::atomic<bool> m_running{false};
};

void play(const Scenario& scenario, Outcome& outcome)
{
    TimedWatchdog dog;
    scenario.setup(dog);
    auto c = dog.Connect([&] {
        // On the watchdog's thread, after Run noted its start.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dog.started());
        std::lock_guard<std::mutex> lock(outcome.mutex);
        outcome.firedMs.push_back(static_cast<int>(ms.count()));
    });
    dog.Start();
    const Clock::time_point start = dog.started();
    for (const Step& step : scenario.steps) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(step.atMs));
        step.action(dog);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        outcome.stepMs.push_back(static_cast<int>(ms.count()));
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(scenario.runMs));
    dog.Stop();
    dog.Disconnect(c);
}

TEST(Watchdog, FiringTimesInBothModes)
{
    auto timeout = [](int s) { return [s](Watchdog& d) { d.SetTimeout(s); }; };
    auto reset = [](Watchdog& d) { d.Reset(); };
    const Scenario scenarios[] = {
        {"countdown of 1 s: 900 ms, then every second", timeout(1), {}, 2050, {at(900), at(1900)}},
        {"countdown of 0 fires every tick", timeout(0), {}, 350, {at(0), at(100), at(200), at(300)}},
        {"interval of 200 ms", [](Watchdog& d) { d.SetInterval(200); }, {}, 900,
         {at(200), at(400), at(600), at(800)}},
        {"a reset every 500 ms holds it off", timeout(1),
         {{550, reset}, {1050, reset}, {1550, reset}}, 2650, {countdownAfter(2)}},
        {"paused past an expiry, then resumed", [](Watchdog& d) { d.SetTimeout(1); d.Pause(); },
         {{1250, [](Watchdog& d) { d.Resume(); }}}, 2450, {countdownAfter(0)}},
        {"fire soon on a 5 s countdown", timeout(5),
         {{250, [](Watchdog& d) { d.FireSoon(); }}}, 1500, {countdownAfter(0)}},
        {"fire soon before start, count kept",
         [](Watchdog& d) { d.SetTimeout(5); d.FireSoon(); d.KeepCount(); }, {}, 1500, {at(900)}},
        {"fire soon before start, count not kept",
         [](Watchdog& d) { d.SetTimeout(5); d.FireSoon(); }, {}, 1500, {}},
        {"fire soon does nothing with a period of 1", timeout(1),
         {{50, [](Watchdog& d) { d.FireSoon(); }}}, 1300, {at(900)}},
        {"mode switched while running", timeout(5),
         {{250, [](Watchdog& d) { d.SetInterval(150); }}}, 825, {at(450), at(600), at(750)}},
    };
    constexpr std::size_t N = std::size(scenarios);

    // All at once, each on its own threads, to keep the test short.
    Outcome outcomes[N];
    std::vector<std::thread> players;
    for (std::size_t i = 0; i < N; ++i)
        players.emplace_back(play, std::cref(scenarios[i]), std::ref(outcomes[i]));
    for (auto& t : players)
        t.join();

    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(scenarios[i].name);
        std::vector<int> fired;
        for (int ms : outcomes[i].firedMs)
            if (ms <= scenarios[i].runMs)
                fired.push_back(ms);
        const auto& expected = scenarios[i].firings;
        ASSERT_EQ(fired.size(), expected.size()) << "first firing at "
                                                 << (fired.empty() ? -1 : fired.front()) << " ms";
        for (std::size_t k = 0; k < fired.size(); ++k) {
            const Window& w = expected[k];
            const int base = w.afterStep < 0 ? 0 : outcomes[i].stepMs.at(static_cast<std::size_t>(w.afterStep));
            EXPECT_GE(fired[k], base + w.fromMs) << "firing " << k;
            EXPECT_LE(fired[k], base + w.toMs) << "firing " << k;
        }
    }
}

TEST(Watchdog, SlotsRunOnItsThreadInOrderUntilDisconnected)
{
    Watchdog dog;
    dog.SetInterval(20);
    std::mutex mutex;
    std::vector<int> calls;  // guarded by mutex
    std::thread::id slotThread;
    auto first = dog.Connect([&] {
        std::lock_guard<std::mutex> lock(mutex);
        slotThread = std::this_thread::get_id();
        calls.push_back(1);
    });
    auto second = dog.Connect([&] {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(2);
    });
    ASSERT_TRUE(dog.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    std::vector<int> bothConnected;
    {
        std::lock_guard<std::mutex> lock(mutex);
        bothConnected = calls;
    }
    dog.Disconnect(first);
    dog.Disconnect(first);  // a second time does nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a firing under way ends
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    dog.Stop();
    EXPECT_TRUE(second.connected());

    ASSERT_GE(bothConnected.size(), 2u);
    for (std::size_t i = 0; i + 1 < bothConnected.size(); i += 2)
        EXPECT_EQ((std::vector<int>{bothConnected[i], bothConnected[i + 1]}), (std::vector<int>{1, 2}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(slotThread, std::this_thread::get_id());
    ASSERT_FALSE(calls.empty());
    for (int c : calls)
        EXPECT_EQ(c, 2);
}

} // namespace

} // namespace Watchdog_test
