// The index filler against the simulator's server loop: a fixture
// repository of the eight indices the list requests name, the server at
// 10:00:35 of its day, and the terminal's own securities after the three
// index requests holding the quotes the simulator's database gives at that
// time, stamped with the terminal's clock.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DVIndexFiller.h"
#include "DVVSDataBase.h"
#include "DVVSServer.h"
#include "FillerResult.h"
#include "FixedClock.h"
#include "QuoteTestSupport.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace IndexRoundTrip_test {

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;  // 10:00
// Seven ticks of five seconds each; the terminal's clock is set to the matching 10:00:35, so a
// change here needs one there too.
constexpr int TICKS = 7;           // 35 seconds into the minute

const std::vector<SecurityID_t> INDICES = {
    {SH, "999999"}, {SZ, "399001"}, {SZ, "399300"}, {SZ, "399005"},  // type 0
    {SZ, "399002"}, {SZ, "399003"}, {SH, "999998"}, {SH, "999997"},  // type 1
};

// Rounds to the two decimals expected of a price after the round trip: 1250.256 becomes 1250.26.
// The database's own values are not rounded, so they pass through this before being compared.
double cents(double price) { return std::round(price * 100) / 100; }

// Holds both ends of the exchange: the simulator behind its harness, working on files in a
// temporary directory, and a separate pool for the terminal, so quotes found in that pool have
// come through the requests.
class IndexRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir = Wide(dir.path());
        std::vector<GeneralInfo> infos;
        std::vector<FixtureSecurity> fixture;
        int seed = 1;
        for (const SecurityID_t& id : INDICES) {
            const GeneralInfo info = Info(id.market, id.code, INDEX);
            infos.push_back(info);
            terminalPool.Know(info);
            // Each index gets its own level, from 1250.25 for the first to 3002 for the eighth, so
            // that a quote stored under the wrong index shows up as a wrong price.
            const double base = 1000 + 250.25 * seed;
            fixture.push_back({info, {MakeDay(20240305, base - 3), MakeDay(20240306, base - 2), MakeDay(DAY, base)},
                               MakePoints(base, 240, seed)});
            // The price at 10:00 is on its way from the minute before that traded.
            const std::vector<TSPData_t> points(fixture.back().points.begin(), fixture.back().points.end());
            const std::size_t m = static_cast<std::size_t>(StockMinuteToIndex(START_MINUTE));
            double before = points.front().price;
            // Minutes without volume are passed over, so this ends with the last traded price
            // before 10:00, or the day's first price if none traded.
            for (std::size_t i = 0; i < m; ++i)
                if (points[i].volume > 0)
                    before = points[i].price;
            // At 35 seconds the price lies somewhere between the two, in either direction. If the
            // last trade was at 1250.10 and the minute's price is 1250.40, the range is 1250.10 to
            // 1250.40.
            minuteRange[id] = {std::min(before, points[m].price), std::max(before, points[m].price)};
            ++seed;
        }
        WriteRepository(appDir, fixture);
        server = std::make_unique<SimulatorHarness>(appDir, infos, DAY, START_MINUTE);
        // A fatal failure in SetUp makes the test body be skipped, so the test never works with a
        // server that did not start.
        ASSERT_TRUE(server->Started());
        server->Tick(TICKS);
        server->Transport().SetTradeDate(DAY);
        clock.Set(DAY, 10, 0, 35);
        // The context is handed the address of a fixture member, so TearDown has to take it back
        // before the clock is destroyed with the fixture.
        SecurityContext::SetClock(&clock);
    }
    void TearDown() override { SecurityContext::SetClock(nullptr); }

    TestSupport::TempDir dir;
    std::wstring appDir;
    std::unique_ptr<SimulatorHarness> server;
    TestSecurityPool terminalPool;  // the terminal's own securities
    TestSupport::FixedClock clock;
    std::map<SecurityID_t, std::pair<double, double>> minuteRange;  // of the fixture's price at 10:00
};

// Asks for the quotes through the filler, then asks the simulator's database directly for the same
// securities and compares the two field by field.
TEST_F(IndexRoundTrip, TheThreeRequestsLeaveTheSimulatorsQuotesInTheTerminal)
{
    DVIndexFiller filler(&server->Transport(), &terminalPool);
    int formatErrors = 0;
    // The handler refers to a local counter; the scoped connection, declared after it, disconnects
    // before the counter goes out of scope.
    boost::signals2::scoped_connection c = filler.ConnectFormatError([&] { ++formatErrors; });
    EXPECT_EQ(filler.Fill(DVIndexFiller::MAIN_INDICES, 1), FILLER_DONE);
    EXPECT_EQ(filler.Fill(DVIndexFiller::COMMAND_4, 2), FILLER_DONE);
    EXPECT_EQ(filler.Fill(DVIndexFiller::OTHER_INDICES, 3), FILLER_DONE);
    EXPECT_EQ(formatErrors, 0);

    DVVSDataBase& db = server->Loop().GetServer().GetDataBase();
    std::map<SecurityID_t, RTData_t> served;
    // The expected quotes are taken at the database's current time, so the comparison holds only
    // while the server is not ticked again after the requests.
    db.RealTimeList(served, std::list<SecurityID_t>(INDICES.begin(), INDICES.end()), db.Now());
    for (const SecurityID_t& id : INDICES) {
        SCOPED_TRACE(id.code);
        ASSERT_TRUE(terminalPool.Contains(id));
        RTData_t got;
        terminalPool.GetSecurity(id)->GetRTData(got);
        const RTData_t& e = served.at(id);
        // The fixture's day is served, not an empty record.
        EXPECT_NEAR(got.lastPrice, e.lastPrice, 1e-9);
        // Agreement with the database would also hold if both sides were wrong in the same way;
        // this range comes from the fixture's points and ties the price to the files.
        EXPECT_GE(got.lastPrice, minuteRange.at(id).first - 1e-9);
        EXPECT_LE(got.lastPrice, minuteRange.at(id).second + 1e-9);
        EXPECT_GT(got.volume, 0);
        const RTStockBlock& s = got.block.stock;
        const RTStockBlock& t = e.block.stock;
        EXPECT_EQ(got.market, id.market);
        EXPECT_EQ(got.code, id.code);
        EXPECT_NEAR(got.lastPrice, cents(e.lastPrice), 1e-9);
        EXPECT_NEAR(got.openPrice, cents(e.openPrice), 1e-9);
        EXPECT_NEAR(got.highPrice, cents(e.highPrice), 1e-9);
        EXPECT_NEAR(got.lowPrice, cents(e.lowPrice), 1e-9);
        EXPECT_NEAR(s.prevClose, cents(t.prevClose), 1e-9);
        for (int l = 0; l < 5; ++l) {
            EXPECT_NEAR(s.bid[l].price, cents(t.bid[l].price), 1e-9);
            EXPECT_NEAR(s.ask[l].price, cents(t.ask[l].price), 1e-9);
            // Volumes come back as whole numbers, so the database's fractions are rounded before
            // an exact comparison.
            EXPECT_DOUBLE_EQ(s.bid[l].volume, std::round(t.bid[l].volume));
            EXPECT_DOUBLE_EQ(s.ask[l].volume, std::round(t.ask[l].volume));
        }
        EXPECT_DOUBLE_EQ(got.volume, std::round(e.volume));
        EXPECT_DOUBLE_EQ(got.curVolume, std::round(e.curVolume));
        // Compared at float precision, as the two amounts need not agree in the digits beyond what
        // a float holds.
        EXPECT_FLOAT_EQ(static_cast<float>(s.amount), static_cast<float>(t.amount));
        EXPECT_DOUBLE_EQ(s.value32, std::round(t.value32));
        EXPECT_EQ(s.updateCounter, t.updateCounter);
        // The time is expected from the terminal's fixed clock, which agrees with the simulator's
        // only because SetUp sets both to the same moment.
        EXPECT_EQ(got.time, START_MINUTE);
        EXPECT_EQ(got.timeText, "10:00:35");
    }
}

} // namespace

} // namespace IndexRoundTrip_test
