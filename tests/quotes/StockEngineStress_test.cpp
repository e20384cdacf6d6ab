// The stock engine's threads at once against the simulator: the real-time
// monitor, the index monitor and the block manager with its local and server
// blocks, while four threads subscribe, unsubscribe, switch blocks and pause.
// Run under ThreadSanitizer too. DV_STRESS_SECONDS sets the duration (2 s by
// default; the soak run uses 10). Also reports how long Add took while the
// monitor filled additions.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "BlockPar.h"
#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVBlockManager.h"
#include "DVGeneralInfoHolder.h"
#include "DVIndexFiller.h"
#include "DVIndexMonitor.h"
#include "DVRTDataFiller.h"
#include "DVRTMonitor.h"
#include "FixedClock.h"
#include "MetaXMLParser.h"
#include "QuoteTestSupport.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"

namespace StockEngineStress_test {

using namespace QuoteTest;
using Clock = std::chrono::steady_clock;

namespace {

// Puts a simulator and the terminal's monitors, fillers and block manager on one shared transport
// and drives them from four threads for a set time. Handlers are connected before the parts start,
// and the threads only make requests, counting and timing as they go. After the threads are
// joined, the pauses are lifted and a server block is requested; the test then waits for the
// monitored set to drain and the page to arrive before it stops everything and reports the times
// of Add.
constexpr int DAY = 20240307;
// At namespace scope, so it is constructed before the test runs and outlives the XML parser used
// in it.
const XMLLibraryScope g_xmlLibrary;

// atoi gives 0 for text that is not a number, so an unset, unreadable, zero or negative value
// falls back to 2.
int stressSeconds()
{
    const char* text = std::getenv("DV_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

// Polls every 5 ms on the calling thread. The condition is tried before the time limit, so one
// that already holds returns at once, and done is called repeatedly and must bear that.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// shCode(0) is 600000 and shCode(119) is 600119. For bonds the leading zero is put in as text
// because a number would lose it: bondCode(1) turns 10001 into 010001.
std::string shCode(int n) { return std::to_string(600000 + n); }
std::string bondCode(int n) { return std::to_string(10000 + n).insert(0, "0"); }  // 010001...

TEST(StockEngineStress, MonitorsAndBlockManagerUnderConcurrentRequests)
{
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    for (int i = 0; i < 120; ++i)
        infos.push_back(Info(SH, shCode(i), STOCKA));
    for (int i = 1; i <= 30; ++i)
        infos.push_back(Info(SH, bondCode(i), GOVBOND));
    for (const SecurityID_t& id : {SecurityID_t(SH, "999999"), SecurityID_t(SZ, "399001"), SecurityID_t(SZ, "399300"),
                                   SecurityID_t(SZ, "399005"), SecurityID_t(SZ, "399002"), SecurityID_t(SZ, "399003"),
                                   SecurityID_t(SH, "999998"), SecurityID_t(SH, "999997")})
        infos.push_back(Info(id.market, id.code, INDEX));
    std::vector<FixtureSecurity> fixture;
    int seed = 1;
    for (const GeneralInfo& info : infos) {
        // Indices are priced in the thousands, stocks and bonds from 5 to 17: seed 1 gives 6 and
        // seed 13 gives 5.
        const double base = info.kind == INDEX ? 3000 + seed : 5 + seed % 13;
        fixture.push_back({info, {MakeDay(20240306, base - 0.2), MakeDay(DAY, base)}, MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, fixture);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    // Set to 10:00:00, the simulator's start minute of 600, so both sides agree on the time.
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 0);

    // The terminal's side: its pool, code lists and blocks.
    TestSecurityPool pool;
    DVGeneralInfoHolder holder(L"/nonexistent");
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    for (const GeneralInfo& info : infos) {
        pool.Know(info);
        (info.market == SH ? sh : sz).push_back(info);
    }
    // Both lists go in before the index tables are built, so that the tables cover the two
    // markets.
    holder.AppendSHCodeList(sh);
    holder.AppendSZCodeList(sz);
    holder.BuildIndex1();
    holder.BuildIndex2();
    TestSupport::WriteFile(dir.file("predefined.xml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<板块><上证板块><国债 prefix="010"/></上证板块><深证板块/></板块>
)");
    DVBlockInfoParser parser(CodePage::UTF8ToWide(dir.file("predefined.xml")));

    DVTDXTransport& transport = server.Transport();
    transport.SetTradeDate(DAY);
    DVRTDataFiller rtFiller(&transport, &pool);
    DVIndexFiller indexFiller(&transport, &pool);
    DVIndexMonitor indexMonitor(&indexFiller, 30);
    std::set<SecurityID_t> indices;
    // The set must be filled before it is passed to the real-time monitor's constructor on the
    // next line.
    indexMonitor.CollectIndexIds(indices);
    DVRTMonitor monitor(&rtFiller, &pool, indices, 30);
    DVBlockManager manager(&transport, &pool, &parser, &holder, &monitor, nullptr, 30);

    BlockDef bonds;
    parser.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SH, 8, bonds);
    // The local pages depend on this prefix: it matches the thirty bonds and none of the stocks,
    // whose codes start with 600.
    ASSERT_EQ(bonds.prefixes, std::list<std::string>{"010"});

    // Atomic because the handlers may run on the engine's threads while the test thread reads the
    // counts.
    std::atomic<long> rtSignals{0}, indexSignals{0}, lists{0}, refreshes{0}, localPages{0};
    // The handlers are connected before Start, so that no early signal is missed.
    auto c1 = monitor.ConnectChanged([&](const std::list<SecurityID_t>&) { ++rtSignals; });
    auto c2 = indexMonitor.ConnectChanged([&](const std::list<SecurityID_t>&) { ++indexSignals; });
    auto c3 = manager.ConnectList([&](const std::list<SecurityID_t>& page) {
        ++lists;
        // Only a page of the local block can begin with a 010 code. The test for an empty page
        // comes first because front() needs an element.
        if (!page.empty() && page.front().code.compare(0, 3, "010") == 0)
            ++localPages;
    });
    auto c4 = manager.ConnectRefresh([&](const std::list<SecurityID_t>&) { ++refreshes; });
    ASSERT_TRUE(monitor.Start());
    ASSERT_TRUE(indexMonitor.Start());
    ASSERT_TRUE(manager.Start());

    std::atomic<bool> stop{false};
    std::mutex addMutex;
    std::vector<double> addMicros;  // guarded by addMutex
    // Two subscribers: each Add is matched by one Del, indices included.
    const auto subscriber = [&](unsigned s) {
        // A fixed seed per thread repeats the same sequence of requests from run to run, though
        // not the way the threads interleave.
        std::mt19937 random(s);
        while (!stop) {
            std::list<SecurityID_t> ids;
            // Draws 1 to 90 codes out of 120 with repeats, so a list can name a stock twice and
            // the two subscribers overlap.
            const int n = 1 + static_cast<int>(random() % 90);
            for (int i = 0; i < n; ++i)
                ids.emplace_back(SH, shCode(static_cast<int>(random() % 120)));
            ids.emplace_back(SH, "999999");
            const auto before = Clock::now();
            monitor.Add(ids);
            // The time is taken before addMutex is locked, so waiting for the other subscriber's
            // bookkeeping does not count as time spent in Add.
            const double micros = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
            {
                std::lock_guard<std::mutex> lock(addMutex);
                addMicros.push_back(micros);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            // Takes back exactly the list that was added, repeats included. stop is tested only at
            // the top of the loop, so no Add is left without its Del, which the final check for an
            // empty set needs.
            monitor.Del(ids);
            if (random() % 7 == 0)
                monitor.RestartSweep();
        }
    };
    std::thread a(subscriber, 1u);
    std::thread b(subscriber, 2u);
    std::thread pages([&] {
        std::mt19937 random(3);
        for (int round = 0; !stop; ++round) {
            BlockPar par;
            const bool local = random() % 2 == 0;
            par.blockKind = local ? 0xFF02 : 0;
            par.sortColumn = std::vector<int>({0, 1, 6, 14})[random() % 4];
            par.sortOrder = static_cast<int>(random() % 3);
            // Starts at row 0 to 39 while the local block has thirty bonds, so some requests begin
            // past its end.
            par.firstRow = static_cast<uint16_t>(random() % 40);
            par.rowCount = static_cast<uint16_t>(1 + random() % 30);
            manager.SetPar(par);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        }
    });
    std::thread pauses([&] {
        std::mt19937 random(4);
        while (!stop) {
            const bool on = random() % 2 == 0;
            // The two pauses of the manager are switched independently of each other. The thread
            // may end with any of the four left on, which is why all are lifted after the join.
            switch (random() % 4) {
            case 0: manager.SetPaused(on); break;
            case 1: manager.SetRoutePaused(on); break;
            case 2: monitor.SetPaused(on); break;
            default: indexMonitor.SetPaused(on); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(stressSeconds()));
    stop = true;
    for (std::thread* t : {&a, &b, &pages, &pauses})
        t->join();

    // Everything running again, on a server block: every subscription made
    // above has been taken back, so the monitored set empties.
    manager.SetRoutePaused(false);
    manager.SetPaused(false);
    monitor.SetPaused(false);
    indexMonitor.SetPaused(false);
    BlockPar serverBlock;
    serverBlock.blockKind = 0;
    serverBlock.rowCount = 20;
    manager.SetPar(serverBlock);
    // Polled, not checked once, since the monitor's own thread may still be working off the last
    // requests.
    EXPECT_TRUE(waitFor([&] { return monitor.TEST_Monitored().empty(); }));
    EXPECT_TRUE(waitFor([&] {
        std::list<SecurityID_t> page;
        manager.CopyCurrentList(page);
        // Twenty rows led by 600000 show that the last request won over whatever block the threads
        // had left behind.
        return page.size() == 20 && page.front() == SecurityID_t(SH, shCode(0));
    }));
    EXPECT_TRUE(waitFor([&] { return rtSignals > 0 && indexSignals > 0 && lists > 0 && refreshes > 0; }));
    EXPECT_GT(localPages, 0) << "the local block was shown";
    // The manager was given a pointer to the real-time monitor, so it stops first and the monitor
    // last.
    manager.Stop();
    indexMonitor.Stop();
    monitor.Stop();
    EXPECT_TRUE(transport.IsConnected()) << "the connection stayed in step";

    // The subscribers have been joined, so addMicros is used without its mutex from here on.
    std::sort(addMicros.begin(), addMicros.end());
    ASSERT_FALSE(addMicros.empty());
    // With 200 calls this is index 198, and with a single call index 0; the index stays below the
    // size for any list that is not empty.
    const double p99 = addMicros[addMicros.size() * 99 / 100];
    std::printf("Add: %zu calls, median %.1f us, p99 %.1f us, max %.1f us\n", addMicros.size(),
                addMicros[addMicros.size() / 2], p99, addMicros.back());
    RecordProperty("add_p99_us", static_cast<int>(p99));
}

} // namespace

} // namespace StockEngineStress_test
