// The simulated market: the clock, and what a security's records, points and
// ticks look like at a given minute and second, rescaled by kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DamagedFiles.h"
#include "DVRepository_ZS.h"
#include "DVVSDataBase.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"

namespace DVVSDataBase_test {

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
        entries.push_back(Info(SH, "580001", WARRANT));
        entries.push_back(Info(SH, "500001", CLOSEFUND));
        entries.push_back(Info(SH, "519001", OPENFUND));
        entries.push_back(Info(SZ, "184001", NEWCLOSEFUND));
        entries.push_back(Info(SH, "510050", ETFFUND));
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
    // One record for every case: a reply reuses it from security to security,
    // so nothing of the last answer may stay in a cleared one.
    RTData_t rt;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minute << ":" << c.seconds);
        db.RealTimeAt(rt, id, at(c.minute, c.seconds));
        EXPECT_NEAR(rt.lastPrice, c.last, 1e-9);
        EXPECT_DOUBLE_EQ(rt.block.stock.amount, c.last == 0 ? 0 : 250);  // stocks: amount x 100
    }
    // An empty minute gives the cleared record.
    const SecurityID_t other(SH, "600001");
    fillDay(*pool.GetSecurity(other), 5);
    db.RealTimeAt(rt, id, at(600, 0));
    db.RealTimeAt(rt, other, at(575, 30));
    EXPECT_EQ(rt.lastPrice, 0);
    EXPECT_EQ(rt.block.stock.amount, 0);
    // So does a security the pool does not give.
    db.RealTimeAt(rt, id, at(600, 0));
    db.RealTimeAt(rt, SecurityID_t(SH, "609999"), at(600, 0));
    EXPECT_EQ(rt.lastPrice, 0);
    EXPECT_EQ(rt.block.stock.amount, 0);

    // Every listed identifier gets its record; the caller's other entries stay.
    const SecurityID_t unlisted(SZ, "000002");
    RTData_t old;
    old.lastPrice = 99;
    std::map<SecurityID_t, RTData_t> records{{unlisted, old}, {id, old}};
    db.RealTimeList(records, {id, other, id}, at(570, 0));
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(records[unlisted].lastPrice, 99);
    EXPECT_NEAR(records[id].lastPrice, 10, 1e-9);
    EXPECT_NEAR(records[other].lastPrice, 10, 1e-9);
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

// Warrants and funds hold prices in hundredths and send thousandths: every
// price of the record, the points and the ticks goes out ten times what the
// security holds; the amount a hundred times; fund point volumes too.
TEST_F(DataBaseTest, WarrantAndFundPricesGoOutTenTimesLarger)
{
    const SecurityID_t ids[] = {{SH, "580001"}, {SH, "500001"}, {SZ, "150001"},
                                {SH, "519001"}, {SZ, "184001"}, {SH, "510050"}};
    for (const SecurityID_t& id : ids) {
        SCOPED_TRACE(id.code);
        const std::shared_ptr<DVSecurity> security = pool.GetSecurity(id);
        ASSERT_NE(security, nullptr);
        const bool fund = security->GetKind() != WARRANT;
        RTData_t rt;
        rt.market = id.market;
        rt.code = id.code;
        RTStockBlock& b = rt.block.stock;
        b.prevClose = 1.01;
        rt.openPrice = 1.02;
        rt.highPrice = 1.03;
        rt.lowPrice = 1.04;
        rt.lastPrice = 1.05;
        rt.bidPrice = 1.06;
        rt.askPrice = 1.07;
        for (int l = 0; l < 5; ++l) {
            b.bid[l].price = 1.1 + l / 100.0;
            b.ask[l].price = 1.2 + l / 100.0;
            b.bid[l].volume = 100 + l;
            b.ask[l].volume = 200 + l;
        }
        b.amount = 3.5;
        rt.volume = 1234;
        rt.curVolume = 12;
        security->SetTSPPackage({{rt}});
        TSPData_t point;
        point.price = 1.5;
        point.average = 1.4;
        point.volume = 7;
        security->SetTSPData({point});
        TDPData_t tick;
        tick.price = 1.25;
        tick.volume = 9;
        security->SetRawTSPPackage({{tick}});

        RTData_t out;
        db.RealTimeAt(out, id, at(570, 0));
        const RTStockBlock& o = out.block.stock;
        const struct
        {
            std::string field;
            double sent, held;
        } prices[] = {
            {"previous close", o.prevClose, b.prevClose}, {"open", out.openPrice, rt.openPrice},
            {"high", out.highPrice, rt.highPrice},        {"low", out.lowPrice, rt.lowPrice},
            {"last", out.lastPrice, rt.lastPrice},        {"bid", out.bidPrice, rt.bidPrice},
            {"ask", out.askPrice, rt.askPrice},           {"bid 1", o.bid[0].price, b.bid[0].price},
            {"bid 2", o.bid[1].price, b.bid[1].price},    {"bid 3", o.bid[2].price, b.bid[2].price},
            {"bid 4", o.bid[3].price, b.bid[3].price},    {"bid 5", o.bid[4].price, b.bid[4].price},
            {"ask 1", o.ask[0].price, b.ask[0].price},    {"ask 2", o.ask[1].price, b.ask[1].price},
            {"ask 3", o.ask[2].price, b.ask[2].price},    {"ask 4", o.ask[3].price, b.ask[3].price},
            {"ask 5", o.ask[4].price, b.ask[4].price},
        };
        for (const auto& p : prices) {
            SCOPED_TRACE(p.field);
            EXPECT_NEAR(p.sent, p.held * 10, 1e-9);
        }
        EXPECT_NEAR(o.amount, 350, 1e-9);
        EXPECT_EQ(out.volume, 1234);  // volumes as they are
        EXPECT_EQ(out.curVolume, 12);
        EXPECT_EQ(o.bid[4].volume, 104);
        EXPECT_EQ(o.ask[0].volume, 200);

        std::list<TSPData_t> held;
        security->GetTSPData(held);  // the kind keeps its own units of what it was given
        std::list<TSPData_t> points;
        db.TimeShareUpTo(points, id, at(570, 0));
        ASSERT_EQ(points.size(), 1u);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_NEAR(points.front().price, held.front().price * 10, 1e-9);
        EXPECT_NEAR(points.front().average, held.front().average * 10, 1e-9);
        EXPECT_EQ(points.front().volume, held.front().volume * (fund ? 100 : 1));

        std::list<TDPData_t> ticks;
        db.TicksUpTo(ticks, id, at(570, 0));
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_NEAR(ticks.front().price, 12.5, 1e-9);
        EXPECT_EQ(ticks.front().volume, 9);
    }
}

// Loading on demand from the repository files under the folder.
class EnsureLoadedTest : public DataBaseTest
{
protected:
    // Three day records and 31 minutes of points for the security.
    void writeFiles(const SecurityID_t& id) const
    {
        const std::wstring root = Wide(dir.path()) + AppPathConstants::RepositoryFolder;
        std::vector<DayFileRecord> days;
        for (uint32_t i = 0; i < 3; ++i) {
            DayFileRecord day;
            day.date = 20240305 + i;
            day.open = day.high = day.low = day.close = 1000 + i;
            day.volume = 50000;
            days.push_back(day);
        }
        ASSERT_TRUE(RepositoryFiles::AppendDayRecords(RepositoryFiles::FilePath(root, id, RepositoryFiles::DAY), days));
        std::list<TSPData_t> points;
        for (int i = 0; i < 31; ++i) {
            TSPData_t point;
            point.price = 10.1;
            point.average = 10.05;
            point.volume = 20;
            points.push_back(point);
        }
        ASSERT_TRUE(RepositoryFiles::WriteTSPFile(RepositoryFiles::FilePath(root, id, RepositoryFiles::TSP), points));
    }
};

TEST_F(EnsureLoadedTest, LoadsTheLastTwoDaysAndTheMinutesOfASecurityNotHeld)
{
    const SecurityID_t id(SH, "600002");
    writeFiles(id);
    ASSERT_FALSE(pool.Contains(id));
    EXPECT_FALSE(db.EnsureLoaded(id));
    ASSERT_TRUE(pool.Contains(id));
    const std::shared_ptr<DVSecurity> security = pool.GetSecurity(id);
    EXPECT_EQ(security->GetKCount(DVSecurity::PERIOD_DAY), 2);
    DayData_t newest;
    security->GetLastDayBar(newest);
    EXPECT_EQ(newest.date, 20240307);
    EXPECT_EQ(security->GetTSPCount(), 31);
    EXPECT_EQ(security->GetRawTSPPackageCount(), 31);  // ticks made from the points
    EXPECT_EQ(security->GetTSPPackageCount(), 31);     // one snapshot group per minute
    RTData_t current;
    security->GetRTData(current);
    EXPECT_NEAR(current.lastPrice, 10.1, 1e-9);
    RTData_t rt;
    db.RealTimeAt(rt, id, at(600, 0));
    EXPECT_NEAR(rt.lastPrice, 10.1, 1e-9);
    EXPECT_NEAR(rt.block.stock.prevClose, 10.01, 1e-9);  // the day before the newest
}

TEST_F(EnsureLoadedTest, LeavesAHeldSecurityAsItIs)
{
    const SecurityID_t id(SH, "600003");
    writeFiles(id);
    const std::shared_ptr<DVSecurity> security = pool.GetSecurity(id);
    db.EnsureLoaded(id);
    EXPECT_EQ(security->GetKCount(DVSecurity::PERIOD_DAY), 0);
    EXPECT_EQ(security->GetTSPCount(), 0);
    EXPECT_EQ(security->GetTSPPackageCount(), 0);
}

TEST_F(EnsureLoadedTest, FailuresLeaveWhatLoadedAndAreNotRetried)
{
    // An identifier the pool refuses: nothing is held.
    const SecurityID_t unknown(SH, "688999");
    db.EnsureLoaded(unknown);
    EXPECT_FALSE(pool.Contains(unknown));

    // No files: the security is held without data, and the queries answer empty.
    const SecurityID_t missing(SH, "600004");
    db.EnsureLoaded(missing);
    ASSERT_TRUE(pool.Contains(missing));
    const std::shared_ptr<DVSecurity> security = pool.GetSecurity(missing);
    EXPECT_EQ(security->GetKCount(DVSecurity::PERIOD_DAY), 0);
    EXPECT_EQ(security->GetTSPCount(), 0);
    RTData_t rt;
    db.RealTimeAt(rt, missing, at(600, 0));
    EXPECT_EQ(rt.lastPrice, 0);

    // A day file alone: the bars load, the minutes stay empty.
    const SecurityID_t daysOnly(SH, "600005");
    writeFiles(daysOnly);
    std::filesystem::remove(CodePage::WideToUTF8(RepositoryFiles::FilePath(Wide(dir.path()) + AppPathConstants::RepositoryFolder,
                                                             daysOnly, RepositoryFiles::TSP)));
    db.EnsureLoaded(daysOnly);
    EXPECT_EQ(pool.GetSecurity(daysOnly)->GetKCount(DVSecurity::PERIOD_DAY), 2);
    EXPECT_EQ(pool.GetSecurity(daysOnly)->GetTSPCount(), 0);

    // The files arriving later change nothing: the pool holds the security.
    writeFiles(missing);
    db.EnsureLoaded(missing);
    EXPECT_EQ(security->GetTSPCount(), 0);
}

// A damaged day file, the program stopped: never served as bars (the random
// bytes of one once gave a previous close of 11922303.99), kept beside,
// logged once, every other file as it was.
TEST_F(EnsureLoadedTest, ADamagedDayFileIsKeptBesideLoggedAndNotServed)
{
    const std::wstring root = Wide(dir.path()) + AppPathConstants::RepositoryFolder;
    int n = 10;
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        const SecurityID_t id(SH, "6000" + std::to_string(n++));
        writeFiles(id);
        const std::string path = CodePage::WideToUTF8(RepositoryFiles::FilePath(root, id, RepositoryFiles::DAY));
        TestSupport::ApplyDamage(path, damage.kind);
        const TestSupport::DamagedFolder witness(dir.path(), path, damage.kind);

        TestSupport::LogCapture log;
        EXPECT_TRUE(db.EnsureLoaded(id)) << "for the window to say";
        const auto lines = log.Starting("Could not read the day bars of " + id.code);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("the file is left out"), std::string::npos) << lines[0].text;
        EXPECT_EQ(pool.GetSecurity(id)->GetKCount(DVSecurity::PERIOD_DAY), 0);
        RTData_t rt;
        db.RealTimeAt(rt, id, at(600, 0));
        EXPECT_NEAR(rt.lastPrice, 10.1, 1e-9) << "the minutes are served still";
        EXPECT_EQ(rt.block.stock.prevClose, 0);
        EXPECT_TRUE(witness.Kept());
    }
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

} // namespace DVVSDataBase_test
