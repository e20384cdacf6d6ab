// The series fillers against the simulator at three clocks (before the
// open, inside a minute, after the close), each terminal fill on a pool of
// its own: what the terminal stores is what the simulator serves.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DVF10Filler.h"
#include "DVTDPDataFiller.h"
#include "DVTSPPackageFiller.h"
#include "DVVSDataBase.h"
#include "DVVSServer.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "SimulatorHarness.h"
#include "MessageCodes.h"
#include "TestSupport.h"
#include "TradingMinute.h"
#include "VSPayloadPools.h"

namespace SeriesFillerRoundTrip_test {

using namespace QuoteTest;

namespace {

// Runs the series tests once per entry of CLOCKS. The fixture writes a repository of three stocks,
// starts a simulator on it, steps it to the wanted second and makes the stocks known to a fresh
// pool. A test then runs a filler over the simulator's transport, reads the result back from the
// pool's security and compares it with the simulator's own database. The expected values are read
// at db().Now(), so the simulator has to be ticked before a filler runs and must not be ticked in
// between.
constexpr int DAY = 20240307;

struct Clock
{
    const char* name;
    // Counted from midnight: 560 is 9 * 60 + 20, so 9:20.
    int minute;  // the simulator's start minute
    int steps;   // five seconds each
};

// Seven steps of five seconds make the 35 seconds of 10:00:35. The tests branch on these minutes:
// 560 lies before 570 (9:30) and 905 lies after 900 (15:00).
constexpr Clock CLOCKS[] = {{"9:20", 560, 0}, {"10:00:35", 600, 7}, {"15:05", 905, 0}};

class SeriesRoundTrip : public ::testing::TestWithParam<Clock>
{
protected:
    void SetUp() override
    {
        appDir = Wide(dir.path());
        infos = {Info(SH, "600000", STOCKA), Info(SZ, "000002", STOCKA), Info(SH, "600004", STOCKA)};
        std::vector<FixtureSecurity> fixture;
        // Seeds 3, 4 and 5 give base prices 11, 12 and 13, so data stored under the wrong stock
        // would not match.
        int seed = 3;
        for (const GeneralInfo& info : infos) {
            const double base = 8 + seed;
            fixture.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(DAY, base)},
                               MakePoints(base, 240, seed)});
            ++seed;
        }
        WriteRepository(appDir, fixture);
        server = std::make_unique<SimulatorHarness>(appDir, infos, DAY, GetParam().minute);
        // A fatal failure here ends SetUp, and GoogleTest then leaves out the test body, so no
        // test uses a server that did not start.
        ASSERT_TRUE(server->Started());
        server->Tick(GetParam().steps);
        const int minute = GetParam().minute;
        // The same moment the simulator was ticked to: 905 gives 15:05:00, and 600 with seven
        // steps gives 10:00:35.
        clock = std::make_unique<ClockAt>(DAY, minute / 60, minute % 60, GetParam().steps * 5);
        for (const GeneralInfo& info : infos)
            pool.Know(info);
    }

    DVVSDataBase& db() { return server->Loop().GetServer().GetDataBase(); }
    // The expected ticks of one security, cut at the simulator's current time and copied from the
    // list to a vector so that they can be indexed.
    std::vector<TDPData_t> servedTicks(const SecurityID_t& id)
    {
        std::list<TDPData_t> ticks;
        db().TicksUpTo(ticks, id, db().Now());
        return {ticks.begin(), ticks.end()};
    }

    // Members are destroyed in reverse order, so the server, which works on this folder, goes
    // before the folder object does.
    TestSupport::TempDir dir;
    std::wstring appDir;
    std::vector<GeneralInfo> infos;
    std::unique_ptr<SimulatorHarness> server;
    std::unique_ptr<ClockAt> clock;
    TestSecurityPool pool;
};

// The sizes are compared first so that want[i] stays in range. A fatal failure returns from this
// helper only; the calling test goes on.
void expectTicks(const std::vector<TDPData_t>& got, const std::vector<TDPData_t>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].time, want[i].time) << i;
        ASSERT_NEAR(got[i].price, want[i].price, 1e-9) << i;
        ASSERT_EQ(got[i].volume, want[i].volume) << i;
        ASSERT_EQ(got[i].direction, want[i].direction) << i;
    }
}

TEST_P(SeriesRoundTrip, APackageHoldsThePointsTheNewestTwentyTicksAndTheQuote)
{
    DVTSPPackageFiller filler(&server->Transport(), &pool);
    for (const GeneralInfo& info : infos) {
        const SecurityID_t id = SecurityIDFromInfo(info);
        SCOPED_TRACE(id.code);
        ASSERT_EQ(filler.Fill(id), FILLER_DONE);
        const std::shared_ptr<DVSecurity> security = pool.GetSecurity(id);

        std::list<TSPData_t> want;
        db().TimeShareUpTo(want, id, db().Now());
        std::vector<TSPData_t> got;
        security->GetTSPDataVector(got);
        // The loop below advances w in step with i, so unequal lengths must stop the test before w
        // can run past the end.
        ASSERT_EQ(got.size(), want.size());
        auto w = want.begin();
        for (std::size_t i = 0; i < got.size(); ++i, ++w) {
            EXPECT_NEAR(got[i].price, w->price, 1e-9) << i;
            EXPECT_NEAR(got[i].average, w->average, 1e-4) << i;
            EXPECT_EQ(got[i].volume, w->volume) << i;
        }

        const std::vector<TDPData_t> day = servedTicks(id);
        // With 50 ticks this starts at the 31st; with none or fewer than 20 the minimum takes the
        // whole day, where a fixed 20 would step back past begin().
        const std::vector<TDPData_t> newest(day.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(20, day.size())),
                                            day.end());
        std::vector<TDPData_t> ticks;
        security->GetTDPDataVector(ticks);
        expectTicks(ticks, newest);

        RTData_t served;
        db().RealTimeAt(served, id);
        RTData_t rt;
        security->GetRTData(rt);
        EXPECT_NEAR(rt.lastPrice, served.lastPrice, 1e-9);
        EXPECT_NEAR(rt.highPrice, served.highPrice, 1e-9);
        EXPECT_NEAR(rt.lowPrice, served.lowPrice, 1e-9);
        EXPECT_NEAR(rt.block.stock.prevClose, served.block.stock.prevClose, 1e-9);
        EXPECT_EQ(rt.block.stock.updateCounter, served.block.stock.updateCounter);
        uint16_t minute = 0;
        std::tm at{};
        // The filler is reused for all three stocks, so the time is read straight after the fill
        // it belongs to.
        filler.GetPackageTime(minute, at);
        // Taken by the 9:20 clock only: nothing has traded, so the package carries no points or
        // ticks and its minute stays 0.
        if (GetParam().minute < 570) {
            EXPECT_TRUE(want.empty());
            EXPECT_TRUE(day.empty());
            EXPECT_EQ(minute, 0);
        } else {
            ASSERT_FALSE(day.empty());
            EXPECT_EQ(minute, day.back().time);
            EXPECT_EQ(rt.time, day.back().time);
            // The minute within the hour: 0 for the clock at 600 and 5 for the one at 905.
            EXPECT_EQ(at.tm_min, GetParam().minute % 60);
        }
    }
}

TEST_P(SeriesRoundTrip, TheTickFillHoldsEveryTickUpToTheClock)
{
    DVTDPDataFiller filler(&server->Transport(), &pool);
    for (const GeneralInfo& info : infos) {
        const SecurityID_t id = SecurityIDFromInfo(info);
        SCOPED_TRACE(id.code);
        ASSERT_EQ(filler.Fill(id), FILLER_DONE);
        const std::vector<TDPData_t> day = servedTicks(id);
        if (GetParam().minute >= 900) {
            EXPECT_GE(day.size(), 360u) << "three pages or more";
        }
        std::vector<TDPData_t> ticks;
        pool.GetSecurity(id)->GetTDPDataVector(ticks);
        // Compared with the whole day, unlike the package, which is checked against its last
        // twenty ticks.
        expectTicks(ticks, day);
    }
}

TEST_P(SeriesRoundTrip, TheSimulatorsF10ListIsEmpty)
{
    DVF10Filler filler(&server->Transport(), &pool);
    for (const GeneralInfo& info : infos) {
        const SecurityID_t id = SecurityIDFromInfo(info);
        SCOPED_TRACE(id.code);
        // An empty list counts as a completed fill, not as an error; HasF10 then tells that
        // nothing was stored.
        ASSERT_EQ(filler.FillList(id), FILLER_DONE);
        EXPECT_FALSE(pool.GetSecurity(id)->HasF10());
    }
}

// Each thread has a filler of its own and fills a different stock, so the fills meet only in the
// transport and the pool. A reply handed to the wrong filler would show as a failed result or as
// wrong ticks.
TEST_P(SeriesRoundTrip, PackageAndTickFillsShareTheConnectionFromTwoThreads)
{
    DVTSPPackageFiller packages(&server->Transport(), &pool);
    DVTDPDataFiller ticks(&server->Transport(), &pool);
    const SecurityID_t first = SecurityIDFromInfo(infos[0]);
    const SecurityID_t second = SecurityIDFromInfo(infos[1]);
    // A plain int is enough: only the other thread touches it until join(), which orders its
    // writes before the read below.
    int packageResult = FILLER_DONE;
    std::thread other([&] {
        // Stops at the first failure, so a later successful fill cannot overwrite the failing
        // result.
        for (int i = 0; i < 20 && packageResult == FILLER_DONE; ++i)
            packageResult = packages.Fill(first);
    });
    int tickResult = FILLER_DONE;
    for (int i = 0; i < 20 && tickResult == FILLER_DONE; ++i)
        tickResult = ticks.Fill(second);
    other.join();
    EXPECT_EQ(packageResult, FILLER_DONE);
    EXPECT_EQ(tickResult, FILLER_DONE);
    std::vector<TDPData_t> got;
    pool.GetSecurity(second)->GetTDPDataVector(got);
    expectTicks(got, servedTicks(second));
    const std::vector<TDPData_t> day = servedTicks(first);
    pool.GetSecurity(first)->GetTDPDataVector(got);
    // The first stock was filled by packages alone, so it holds at most twenty ticks, while the
    // second holds its full day.
    expectTicks(got, {day.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(20, day.size())), day.end()});
}

// Points written by hand for one stock, applied in the simulator as its
// window would: at 15:05 the package holds exactly them, and the ticks the
// simulator makes up add up to each edited minute's volume.
TEST_P(SeriesRoundTrip, EditedPointsAreServedAsTheDayAfterTheClose)
{
    if (GetParam().minute != 905)
        GTEST_SKIP() << "the edit is checked after the close";
    const SecurityID_t id = SecurityIDFromInfo(infos[0]);
    auto* edits = TSPEditMapPool().Acquire();
    // The map comes from a pool, so entries of an earlier use must not mix with the edit.
    edits->clear();
    std::list<TSPData_t>& points = (*edits)[id];
    // One point for each of the 240 trading minutes. Every fifth has no volume, to check that no
    // ticks add volume there; for i = 8 the price is 20.08 and the volume 100 * (1 + 1) = 200.
    for (int i = 0; i < 240; ++i) {
        TSPData_t p;
        p.price = 20 + (i % 17) * 0.01;
        p.average = 20.05;
        p.volume = i % 5 == 0 ? 0 : 100 * (1 + i % 7);
        points.push_back(p);
    }
    // points refers into the map that is handed over with the message, so the expected values are
    // copied out beforehand.
    const std::list<TSPData_t> written = points;
    // The fills below rely on the edit being in force once this call has returned.
    ASSERT_TRUE(server->Loop().SendMessage(FILLER_APPLY_EDTSP, 0, edits));

    DVTSPPackageFiller packages(&server->Transport(), &pool);
    ASSERT_EQ(packages.Fill(id), FILLER_DONE);
    std::vector<TSPData_t> got;
    pool.GetSecurity(id)->GetTSPDataVector(got);
    ASSERT_EQ(got.size(), written.size());
    auto w = written.begin();
    for (std::size_t i = 0; i < got.size(); ++i, ++w) {
        EXPECT_NEAR(got[i].price, w->price, 1e-9) << i;
        EXPECT_NEAR(got[i].average, w->average, 1e-4) << i;
        EXPECT_EQ(got[i].volume, w->volume) << i;
    }

    DVTDPDataFiller ticks(&server->Transport(), &pool);
    ASSERT_EQ(ticks.Fill(id), FILLER_DONE);
    std::vector<TDPData_t> day;
    pool.GetSecurity(id)->GetTDPDataVector(day);
    ASSERT_FALSE(day.empty());
    std::vector<long> perMinute(240, 0);
    for (const TDPData_t& t : day) {
        // The made-up ticks of point i carry StockIndexToMinute(i).
        const int index = t.time >= 780 ? t.time - 660 : t.time - 570;
        ASSERT_GE(index, 0) << t.time;
        ASSERT_LT(index, 240) << t.time;
        perMinute[static_cast<std::size_t>(index)] += t.volume;
    }
    // w reached the end in the comparison above and has to start over.
    w = written.begin();
    for (std::size_t i = 0; i < perMinute.size(); ++i, ++w)
        EXPECT_EQ(perMinute[i], w->volume) << "minute " << StockIndexToMinute(static_cast<unsigned>(i));
}

INSTANTIATE_TEST_SUITE_P(Clocks, SeriesRoundTrip, ::testing::ValuesIn(CLOCKS),
                         [](const ::testing::TestParamInfo<Clock>& info) {
                             // Builds names such as At600_35. The clock's own name cannot be used,
                             // since GoogleTest refuses colons in a parameter name.
                             return std::string("At") + std::to_string(info.param.minute) + "_"
                                    + std::to_string(info.param.steps * 5);
                         });

} // namespace

} // namespace SeriesFillerRoundTrip_test
