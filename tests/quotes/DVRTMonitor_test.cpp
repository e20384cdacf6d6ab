// The real-time monitor against a scripted server whose request log shows
// what each sweep sends and when: batching, the wait, fills of new
// subscriptions, counting, exclusion, restart and pause.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DVRTDataFiller.h"
#include "DVRTMonitor.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "QuoteTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"

namespace DVRTMonitor_test {

using namespace QuoteTest;
using Ms = std::chrono::milliseconds;
using TestSupport::LogCapture;

namespace {

// Checks DVRTMonitor by the requests it causes: a Rig joins a scripted server, a transport, a
// filler, a pool and the monitor, and the tests read the server's time-stamped request log.
// Securities enter through Add, are filled on their own, and are then asked for again in periodic
// sweeps, in key order and batches of up to 80. Codes are consecutive, so the size and first code
// of a request tell which part of a sweep it is. The monitor works on its own after Start, so the
// tests wait for requests or poll for state.
std::string code(int n) { return std::to_string(600000 + n); }

std::list<SecurityID_t> shIds(int from, int count)
{
    std::list<SecurityID_t> ids;
    for (int i = from; i < from + count; ++i)
        ids.emplace_back(SH, code(i));
    return ids;
}

std::string echoQuotes(const std::string& request)
{
    std::vector<WireQuote> quotes;
    for (const auto& [market, c] : RequestedIds(request))
        quotes.push_back({market, c, 1234});
    return RealTimeReply(quotes);
}

std::size_t idsIn(const ScriptedServer::LoggedRequest& r) { return RequestedIds(r.bytes).size(); }
// Needs a request that names at least one identifier, since front() on an empty sequence is
// undefined.
std::string firstCode(const ScriptedServer::LoggedRequest& r) { return RequestedIds(r.bytes).front().second; }

// Arrival of b minus arrival of a, so the earlier request goes first; fractions of a millisecond
// are cut off.
long gapMs(const ScriptedServer::LoggedRequest& a, const ScriptedServer::LoggedRequest& b)
{
    return static_cast<long>(std::chrono::duration_cast<Ms>(b.at - a.at).count());
}

// Tests the condition before the deadline, so it is tried at least once even with a timeout of 0.
// The condition runs on the calling thread and has to take any lock it needs itself.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto until = std::chrono::steady_clock::now() + Ms(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(Ms(2));
    }
    return true;
}

// A server, the connection to it, the filler and a monitor of the period.
struct Rig
{
    explicit Rig(int periodMs, ScriptedServer::Responder responder = echoQuotes,
                 std::set<SecurityID_t> excluded = {})
        : server(std::move(responder)), transport(&owner, &config), filler(&transport, &pool),
          monitor(&filler, &pool, excluded, periodMs)
    {
        transport.SetPort(server.Port());
        connected = transport.ConnectLocal();
        for (const SecurityID_t& id : shIds(0, 200))
            pool.Know(Info(SH, id.code, STOCKA));
        // Keeps just the size of each signalled list, which is enough to tell an additions' fill
        // from a batch of a sweep. The lock is needed because a test may read the sizes while the
        // monitor goes on signalling.
        signal = monitor.ConnectChanged([this](const std::list<SecurityID_t>& ids) {
            std::lock_guard<std::mutex> lock(mutex);
            signalled.push_back(ids.size());
        });
    }
    // The list, the mutex and the connection are declared after the monitor and so are destroyed
    // before it. Stopping here keeps a late signal from reaching members that are already gone.
    ~Rig() { monitor.Stop(); }

    // The members are built in this order, and each is handed the ones above it: the transport
    // takes owner and config, the filler takes transport and pool, the monitor takes filler and
    // pool.
    ScriptedServer server;
    ELThread owner;
    TestQuoteConfig config;
    DVTDXTransport transport;
    TestSecurityPool pool;
    DVRTDataFiller filler;
    DVRTMonitor monitor;
    bool connected = false;
    std::mutex mutex;
    std::vector<std::size_t> signalled;
    boost::signals2::scoped_connection signal;
};

TEST(DVRTMonitor, ASweepSendsItsBatchesBackToBackThenWaits)
{
    Rig rig(1000);
    ASSERT_TRUE(rig.connected);
    rig.monitor.Add(shIds(0, 170));
    ASSERT_TRUE(rig.monitor.Start());
    // The additions' own fill (80, 80, 10), then two sweeps.
    const auto log = rig.server.WaitRequests(9, 10000);
    ASSERT_GE(log.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Requests 0 to 2 are the fill of the additions, 3 to 5 the first sweep and 6 to 8 the
        // second; all three split 170 the same way, so i % 3 picks the expected batch.
        EXPECT_EQ(idsIn(log[i]), std::vector<std::size_t>({80, 80, 10})[i % 3]);
        EXPECT_EQ(firstCode(log[i]), code(std::vector<int>({0, 80, 160})[i % 3]));
    }
    // Within a sweep no pause; between sweeps the period.
    EXPECT_LT(gapMs(log[3], log[5]), 500);
    // Slightly under the period of 1000, to leave room for jitter in the arrival times.
    EXPECT_GE(gapMs(log[5], log[6]), 950);
    EXPECT_LT(gapMs(log[6], log[8]), 500);
    std::lock_guard<std::mutex> lock(rig.mutex);
    // Asks for three signals, not nine: a request is logged on arrival, and the signals of the
    // last batches may still be to come.
    ASSERT_GE(rig.signalled.size(), 3u);
    // The additions went out as three requests but are signalled once, whereas a sweep signals
    // each batch: 170, then 80, 80.
    EXPECT_EQ(rig.signalled[0], 170u) << "the additions in one signal";
    EXPECT_EQ(rig.signalled[1], 80u);
    EXPECT_EQ(rig.signalled[2], 80u);
}

TEST(DVRTMonitor, AnAdditionDuringTheWaitIsSentBeforeTheNextSweep)
{
    Rig rig(3000);
    ASSERT_TRUE(rig.connected);
    rig.monitor.Add(shIds(0, 100));
    ASSERT_TRUE(rig.monitor.Start());
    auto log = rig.server.WaitRequests(4, 10000);  // additions 80+20, sweep 80+20
    ASSERT_EQ(log.size(), 4u);
    // Taken before Add, so the measured time includes the hand-over to the monitor. The limit of
    // 1500 is half the period, which separates a fill during the wait from one after it.
    const auto added = std::chrono::steady_clock::now();
    rig.monitor.Add({SecurityID_t(SH, code(150))});
    log = rig.server.WaitRequests(5, 10000);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].bytes.size(), 21u) << "the new one alone";
    EXPECT_EQ(firstCode(log[4]), code(150));
    EXPECT_LT(std::chrono::duration_cast<Ms>(log[4].at - added).count(), 1500) << "within the wait, not after it";
    // From the next sweep on it is part of the sweep.
    log = rig.server.WaitRequests(7, 10000);
    ASSERT_EQ(log.size(), 7u);
    // 101 are monitored now, so the sweep is 80 + 21. code(150) sorts last and falls into the
    // second batch, log[6].
    EXPECT_EQ(idsIn(log[6]), 21u);
}

TEST(DVRTMonitor, DuringTheWaitAnAdditionIsFilledOnceAndASweptOneNotAgain)
{
    Rig rig(3000);
    ASSERT_TRUE(rig.connected);
    rig.monitor.Add(shIds(0, 10));
    ASSERT_TRUE(rig.monitor.Start());
    ASSERT_EQ(rig.server.WaitRequests(2, 10000).size(), 2u);  // additions, sweep
    // A second subscription of a swept one comes with a new one: the new one alone.
    rig.monitor.Add({SecurityID_t(SH, code(3)), SecurityID_t(SH, code(150))});
    auto log = rig.server.WaitRequests(3, 10000);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].bytes.size(), 21u);
    EXPECT_EQ(firstCode(log[2]), code(150));
    // Added again while still pending, with another: the other alone.
    rig.monitor.Add({SecurityID_t(SH, code(150)), SecurityID_t(SH, code(151))});
    log = rig.server.WaitRequests(4, 10000);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].bytes.size(), 21u);
    EXPECT_EQ(firstCode(log[3]), code(151));
    // Only the swept one again: nothing before the next sweep, which has all.
    rig.monitor.Add({SecurityID_t(SH, code(4))});
    log = rig.server.WaitRequests(5, 10000);
    ASSERT_EQ(log.size(), 5u);
    // The ten of the start plus code(150) and code(151). The repeated subscriptions raise counts
    // but add no entries.
    EXPECT_EQ(idsIn(log[4]), 12u);
    // Subscribed at the start and once more during the wait, which makes 2, although the second
    // time sent no request.
    EXPECT_EQ(rig.monitor.TEST_Monitored().at(SecurityID_t(SH, code(3))), 2);
    // The fifth request is logged before its signal is raised, so the signal needs a wait of its
    // own. The lock is released between polls to let the handler append.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(rig.mutex);
        return rig.signalled.size() >= 5;
    }));
    std::lock_guard<std::mutex> lock(rig.mutex);
    EXPECT_EQ(rig.signalled, (std::vector<std::size_t>{10, 10, 1, 1, 12}));
}

TEST(DVRTMonitor, SubscriptionsAreCountedAndExcludedIdsNeverMonitored)
{
    const SecurityID_t index(SH, "999999");
    Rig rig(200, echoQuotes, {index});
    ASSERT_TRUE(rig.connected);
    const SecurityID_t a(SH, code(1));
    // The pool knows the index, so what keeps it out of the monitor is the exclusion and not a
    // missing security.
    rig.pool.Know(Info(SH, "999999", INDEX));
    ASSERT_TRUE(rig.monitor.Start());

    rig.monitor.Add({a, index});
    rig.monitor.Add({a});
    rig.monitor.Del({a, index});
    // Two additions less one deletion leave a count of 1. The index never gets an entry, though it
    // was added and deleted along with the other.
    ASSERT_TRUE(waitFor([&] { return rig.monitor.TEST_Monitored() == std::map<SecurityID_t, int>{{a, 1}}; }));
    // The flag follows the monitoring: 1 while the security has an entry, back to 0 once its last
    // subscription is gone.
    EXPECT_EQ(rig.pool.GetSecurity(a)->GetTSPPackageFlag(), 1);
    EXPECT_EQ(rig.pool.GetSecurity(index)->GetTSPPackageFlag(), 0);

    rig.monitor.Del({a});
    ASSERT_TRUE(waitFor([&] { return rig.monitor.TEST_Monitored().empty(); }));
    EXPECT_EQ(rig.pool.GetSecurity(a)->GetTSPPackageFlag(), 0);
    // More deletions than additions remove it all the same, and say so.
    LogCapture log;
    rig.monitor.Add({a});
    // The addition has to be merged first, so that the two deletions meet a count of 1 and go one
    // too far.
    ASSERT_TRUE(waitFor([&] { return rig.monitor.TEST_Monitored().size() == 1; }));
    rig.monitor.Del({a, a});
    ASSERT_TRUE(waitFor([&] { return rig.monitor.TEST_Monitored().empty(); }));
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "More deletions than additions"));
    for (const auto& r : rig.server.Requests())
        for (const auto& [market, c] : RequestedIds(r.bytes))
            EXPECT_NE(c, "999999");
}

TEST(DVRTMonitor, RestartDropsTheBatchBeingBuilt)
{
    // The first batch of the second sweep is held until the restart is asked.
    std::mutex m;
    std::condition_variable cv;
    bool restarted = false;
    std::atomic<int> served{0};
    Rig rig(3000, [&](const std::string& request) {
        if (++served == 4) {  // additions 80+80+10, then the sweep's first
            std::unique_lock<std::mutex> lock(m);
            // The predicate lets the wait end even if the flag was set before it began, and the
            // limit of 5000 ms keeps a failed test from hanging.
            cv.wait_for(lock, Ms(5000), [&] { return restarted; });
        }
        return echoQuotes(request);
    });
    ASSERT_TRUE(rig.connected);
    rig.monitor.Add(shIds(0, 170));
    ASSERT_TRUE(rig.monitor.Start());
    ASSERT_EQ(rig.server.WaitRequests(4, 10000).size(), 4u);
    // Asked while the answer to the sweep's first batch is held back, so the monitor is certain to
    // be in mid-sweep with code(80) next in line.
    rig.monitor.RestartSweep();
    {
        std::lock_guard<std::mutex> lock(m);
        restarted = true;
    }
    cv.notify_all();
    const auto log = rig.server.WaitRequests(5, 10000);
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(firstCode(log[4]), code(0)) << "a new sweep from the first key, not the second batch";
    // Half the period of 3000: had the restart still waited for the period, the gap would be well
    // above this.
    EXPECT_LT(gapMs(log[3], log[4]), 1500) << "at once, not after the wait";
}

TEST(DVRTMonitor, PausedSendsNoBatchButFillsAdditionsAtEachSweepStart)
{
    Rig rig(300);
    ASSERT_TRUE(rig.connected);
    rig.monitor.Add(shIds(0, 10));
    ASSERT_TRUE(rig.monitor.Start());
    ASSERT_EQ(rig.server.WaitRequests(2, 10000).size(), 2u);  // additions, first sweep
    rig.monitor.SetPaused(true);
    // Longer than the period of 300, so a sweep under way is over before the log is cleared and
    // cannot pass for one sent during the pause.
    std::this_thread::sleep_for(Ms(400));  // a sweep that began before the pause ends
    rig.server.ClearRequests();
    std::this_thread::sleep_for(Ms(900));
    EXPECT_TRUE(rig.server.Requests().empty()) << "three periods paused";

    rig.monitor.Add({SecurityID_t(SH, code(50))});
    auto log = rig.server.WaitRequests(1, 5000);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(firstCode(log[0]), code(50));
    std::this_thread::sleep_for(Ms(900));
    // Three more periods bring no second request for it: once filled, an addition joins the
    // monitored ones, which a paused monitor does not sweep.
    EXPECT_EQ(rig.server.Requests().size(), 1u) << "filled once, then merged";
    // No sweep keeps a monitored one while paused: a new subscription fills it.
    rig.monitor.Add({SecurityID_t(SH, code(2))});
    log = rig.server.WaitRequests(2, 5000);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].bytes.size(), 21u);
    EXPECT_EQ(firstCode(log[1]), code(2));

    rig.monitor.SetPaused(false);
    log = rig.server.WaitRequests(3, 5000);
    ASSERT_EQ(log.size(), 3u);
    // The ten of the start and code(50). code(2) was already monitored, so its second subscription
    // adds no identifier to the sweep.
    EXPECT_EQ(idsIn(log[2]), 11u);
}

} // namespace

} // namespace DVRTMonitor_test
