// The simulated market: the clock, and what a security's records, points and
// ticks look like at a given minute and second, rescaled by kind.

#include <gtest/gtest.h>

#include <vector>

#include "DVRepository_ZS.h"
#include "DVVSDataBase.h"
#include "QuoteTestSupport.h"
#include "TestSupport.h"

using namespace QuoteTest;

namespace {

constexpr int GROUPS = 240;
constexpr int PER_GROUP = 12;

// Snapshot j of minute g has last price 10 + g + j / 100; tick j of minute g
// has price g + j / 100.
void fillDay(DVSecurity& security, int emptyGroup = -1)
{
    std::list<TSPPackage> packages;
    std::list<RawTSPPackage> raw;
    std::list<TSPData_t> points;
    for (int g = 0; g < GROUPS; ++g) {
        TSPPackage package;
        RawTSPPackage ticks;
        for (int j = 0; g != emptyGroup && j < PER_GROUP; ++j) {
            RTData_t rt;
            rt.market = security.GetMarket();
            rt.code = security.GetCode();
            rt.lastPrice = 10 + g + j / 100.0;
            rt.volume = 12345.67;
            rt.block.stock.amount = 2.5;
            package.push_back(rt);
            TDPData_t tick;
            tick.price = g + j / 100.0;
            tick.volume = 3;
            ticks.push_back(tick);
        }
        packages.push_back(package);
        raw.push_back(ticks);
        TSPData_t point;
        point.price = 10 + g / 100.0;
        point.average = 10 + g / 200.0;
        point.volume = 1 + g;
        points.push_back(point);
    }
    security.SetTSPPackage(packages);
    security.SetRawTSPPackage(raw);
    security.SetTSPData(points);
}

class DataBaseTest : public ::testing::Test
{
protected:
    DataBaseTest()
        : table(makeTable()),
          repository(Wide(dir.path()), nullptr, &pool, &table, &config),
          db(&pool, &table, &repository)
    {
        db.TEST_PauseClock();
        for (const GeneralInfo& info : table.Entries())
            pool.Know(info);
    }

    static std::vector<GeneralInfo> makeTable()
    {
        std::vector<GeneralInfo> entries;
        for (int i = 0; i < 40; ++i)
            entries.push_back(Info(SH, "6000" + std::string(i < 10 ? "0" : "") + std::to_string(i), STOCKA));
        entries.push_back(Info(SH, "000001", INDEX));
        entries.push_back(Info(SZ, "000001", STOCKA));
        entries.push_back(Info(SZ, "000002", STOCKA));
        entries.push_back(Info(SZ, "150001", OPENFUND));
        entries.push_back(Info(SZ, "112001", CORPBOND));
        return entries;
    }

    DVVSDataBase::Reading at(int minute, int seconds) const
    {
        DVVSDataBase::Reading r;
        r.minute = minute;
        r.seconds = seconds;
        return r;
    }

    TestSupport::TempDir dir;
    TestSecurityPool pool;
    TestCodeTable table;
    TestQuoteConfig config;
    DVRepository_ZS repository;
    DVVSDataBase db;
};

TEST_F(DataBaseTest, TheClockStepsFiveSecondsAndNeverShowsSixty)
{
    std::vector<unsigned> minutes;
    auto c = db.ConnectMinuteChanged([&](unsigned m) { minutes.push_back(m); });
    db.Start(600);
    for (int i = 0; i < 11; ++i) {
        db.Tick();
        EXPECT_LT(db.Now().seconds, 60);
    }
    EXPECT_EQ(db.Now().minute, 600);
    EXPECT_EQ(db.Now().seconds, 55);
    db.Tick();
    EXPECT_EQ(db.Now().minute, 601);
    EXPECT_EQ(db.Now().seconds, 0);
    EXPECT_EQ(minutes, (std::vector<unsigned>{600, 601}));
    db.Start(570);
    EXPECT_EQ(db.Now().minute, 570);
    EXPECT_EQ(db.Now().seconds, 0);
    c.disconnect();
}

TEST_F(DataBaseTest, RealTimeFollowsTheMinuteTheSecondsAndTheMiddayRule)
{
    const SecurityID_t id(SH, "600000");
    fillDay(*pool.GetSecurity(id));
    const struct
    {
        int minute, seconds;
        double last;  // 0: the cleared record
    } cases[] = {
        {569, 0, 0},                   // before the open
        {570, 0, 10 + 0 + 0.00},       // first snapshot of group 0
        {570, 35, 10 + 0 + 0.07},      // floor(12 * 35 / 60) = 7
        {600, 55, 10 + 30 + 0.11},
        {690, 0, 10 + 120 + 0.11},     // 11:30: group 120, its last snapshot
        {691, 30, 10 + 119 + 0.11},    // the break: group 119, its last
        {780, 0, 10 + 119 + 0.11},     // 13:00 is still index 119
        {781, 0, 10 + 120 + 0.00},
        {899, 5, 10 + 238 + 0.01},
        {900, 0, 10 + 239 + 0.11},     // 15:00 on: index 240, past the groups: the last snapshot
        {1000, 30, 10 + 239 + 0.11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minute << ":" << c.seconds);
        RTData_t rt;
        db.RealTimeAt(rt, id, at(c.minute, c.seconds));
        EXPECT_NEAR(rt.lastPrice, c.last, 1e-9);
        EXPECT_DOUBLE_EQ(rt.block.stock.amount, c.last == 0 ? 0 : 250);  // stocks: amount x 100
    }
    // An empty minute gives the cleared record.
    const SecurityID_t other(SH, "600001");
    fillDay(*pool.GetSecurity(other), 5);
    RTData_t rt;
    db.RealTimeAt(rt, other, at(575, 30));
    EXPECT_EQ(rt.lastPrice, 0);
    std::map<SecurityID_t, RTData_t> records;
    db.RealTimeList(records, {id, other, id}, at(570, 0));
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(DataBaseTest, TicksUpToTheClockWithoutAMiddayRule)
{
    const SecurityID_t id(SH, "600000");
    fillDay(*pool.GetSecurity(id));
    const struct
    {
        int minute, seconds;
        std::size_t count;
    } cases[] = {
        {569, 0, 0},
        {570, 0, 1},
        {570, 35, 8},
        {571, 0, PER_GROUP + 1},
        {700, 30, 119 * PER_GROUP + 7},  // the break cuts group 119 by the seconds
        {900, 0, GROUPS * PER_GROUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minute << ":" << c.seconds);
        std::list<TDPData_t> ticks;
        db.TicksUpTo(ticks, id, at(c.minute, c.seconds));
        EXPECT_EQ(ticks.size(), c.count);
    }
    std::list<TDPData_t> ticks;
    db.TicksUpTo(ticks, id, at(570, 35));
    EXPECT_DOUBLE_EQ(ticks.back().price, 0.07);  // the tick whose snapshot RealTimeAt answers

    std::list<TSPData_t> points;
    db.TimeShareUpTo(points, id, at(600, 0));
    EXPECT_EQ(points.size(), 31u);
    db.TimeShareUpTo(points, id, at(569, 0));
    EXPECT_TRUE(points.empty());
    db.TimeShareUpTo(points, id, at(2000, 0));
    EXPECT_EQ(points.size(), static_cast<std::size_t>(GROUPS));
}

TEST_F(DataBaseTest, KindsAreRescaledForTheWire)
{
    // A fund quotes in thousandths: 1.234 goes out as 12.34.
    const SecurityID_t fund(SZ, "150001");
    auto security = pool.GetSecurity(fund);
    RTData_t rt;
    rt.market = SZ;
    rt.code = "150001";
    rt.lastPrice = 1.234;
    rt.openPrice = 1.2;
    rt.block.stock.bid[2].price = 1.231;
    rt.block.stock.amount = 3;
    security->SetTSPPackage({{rt}});
    TSPData_t point;
    point.price = 12.34;  // DVFund keeps a tenth of what it is given
    point.average = 12.3;
    point.volume = 5;
    security->SetTSPData({point});
    TDPData_t tick;
    tick.price = 1.234;
    security->SetRawTSPPackage({{tick}});
    RTData_t out;
    db.RealTimeAt(out, fund, at(570, 0));
    EXPECT_NEAR(out.lastPrice, 12.34, 1e-12);
    EXPECT_NEAR(out.openPrice, 12.0, 1e-12);
    EXPECT_NEAR(out.block.stock.bid[2].price, 12.31, 1e-12);
    EXPECT_DOUBLE_EQ(out.block.stock.amount, 300);
    std::list<TSPData_t> points;
    db.TimeShareUpTo(points, fund, at(570, 0));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points.front().price, 12.34, 1e-12);
    EXPECT_EQ(points.front().volume, 500);
    std::list<TDPData_t> ticks;
    db.TicksUpTo(ticks, fund, at(570, 0));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks.front().price, 12.34, 1e-12);

    // An index: volume x 100, and the lead line against the average.
    const SecurityID_t index(SH, "000001");
    fillDay(*pool.GetSecurity(index));
    db.RealTimeAt(out, index, at(570, 0));
    EXPECT_NEAR(out.volume, 1234567, 1e-6);
    EXPECT_NEAR(out.block.stock.value32, (10.0 - 10.0) * 100, 1e-9);
    db.RealTimeAt(out, index, at(590, 0));
    EXPECT_NEAR(out.block.stock.value32, ((10 + 20 / 200.0) - (10 + 20)) * 100, 1e-9);

    // A bond: amount x 10.
    const SecurityID_t bond(SZ, "112001");
    fillDay(*pool.GetSecurity(bond));
    db.RealTimeAt(out, bond, at(570, 0));
    EXPECT_DOUBLE_EQ(out.block.stock.amount, 25);
}

TEST_F(DataBaseTest, QuoteTableSkipsStartAndTakesCountOfTheMarket)
{
    std::list<SecurityID_t> ids;
    db.QuoteTable(ids, 10, 20, SH, "600");
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front().code, "600010");
    EXPECT_EQ(ids.back().code, "600029");
    db.QuoteTable(ids, 0, 0, SH, "600");
    EXPECT_TRUE(ids.empty());
    db.QuoteTable(ids, 0, 100, SZ, "000");
    ASSERT_EQ(ids.size(), 2u);  // the Shanghai index 000001 is passed over
    EXPECT_EQ(ids.front(), SecurityID_t(SZ, "000001"));
    db.QuoteTable(ids, 1, 100, 0, "000");
    ASSERT_EQ(ids.size(), 2u);  // market 0: any, after skipping one
    db.QuoteTable(ids, 0, 5, SH, "900");
    EXPECT_TRUE(ids.empty());
}

} // namespace
