// The repository's loading, edits and made-up market detail: edited folders,
// save and recover, and the ticks and snapshots built from time-share points.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <vector>

#include "DVRepository_ZS.h"
#include "DamagedFiles.h"
#include "FileSystem.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"

namespace DVRepository_ZS_test {

using namespace QuoteTest;

namespace {

// Serves both as the code table's trade date and as the date of the newest day bar, so the bar of
// this date is the current day and the bar before it supplies the previous close.
constexpr int TRADE_DATE = 20240307;

// Each test gets its own temporary folder, pool, code table and repository, so no file or bar
// passes from one test to the next. The tests call the repository and then read the outcome from
// the pool's securities, which both sides share.
class RepositoryTest : public ::testing::Test
{
protected:
    // The table lists the same number-style codes for both markets, so a security is told apart by
    // market and code together. The repository is handed the addresses of the pool, the table and
    // the config rather than copies.
    RepositoryTest()
        : appDir(Wide(dir.path())),
          table({Info(SH, "600000", STOCKA), Info(SH, "600004", STOCKA), Info(SZ, "000001", STOCKA),
                 Info(SZ, "150001", CLOSEFUND), Info(SH, "900901", STOCKB)}),
          repository(appDir, nullptr, &pool, &table, &config)
    {
        // The pool starts without the table's entries. Each has to be made known here, or
        // security() and the repository's loads would not find it; 600999 is left out on purpose
        // by a later test.
        for (const GeneralInfo& info : table.Entries())
            pool.Know(info);
        table.SetTradeDate(TRADE_DATE);
    }

    // Hands back the pool's shared object, the one the repository fills, so a test can set input
    // on it before a call and read results from it afterwards. Codes of the Shenzhen market need
    // the second argument.
    std::shared_ptr<DVSecurity> security(const std::string& code, int market = SH)
    {
        return pool.GetSecurity(SecurityID_t(market, code));
    }

    // The order of these members matters. The application folder is built from the temporary
    // folder's path, and the repository, which keeps to the addresses of the members above it, has
    // to come last so that it is built after them and destroyed before them.
    TestSupport::TempDir dir;
    std::wstring appDir;
    TestSecurityPool pool;
    TestCodeTable table;
    TestQuoteConfig config;
    DVRepository_ZS repository;
};

// Loading goes by the files found in the folder: three files are written, two of them name a
// security, and the result is two map entries. A missing folder of the other market is logged and
// does not spoil the entries that were read.
TEST_F(RepositoryTest, EditedFoldersGiveOneEntryPerFile)
{
    WriteRepository(appDir, {});
    const std::wstring folder = repository.GetRoot() + L"/sh/lday_ED";
    // Both securities get an edit for 20240105 with different closes, 10 and 20, so a mix-up
    // between the two files would show in the close checked below.
    std::map<unsigned, DayData_t> first{{20240105, MakeDay(20240105, 10)}, {20240106, MakeDay(20240106, 11)}};
    std::map<unsigned, DayData_t> second{{20240105, MakeDay(20240105, 20)}};
    ASSERT_TRUE(RepositoryFiles::WriteEditedDayFile(folder + L"/sh600000.ek", first));
    ASSERT_TRUE(RepositoryFiles::WriteEditedDayFile(folder + L"/sh600004.ek", second));
    TestSupport::WriteFile(dir.path() + "/vipdoc/sh/lday_ED/shABC.ek", std::string(32, '\0'));  // names no security
    TestSupport::LogCapture log;
    repository.InitEditedK();
    const KEditMap edits = repository.GetEditedK();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits.at(SecurityID_t(SH, "600000")).size(), 2u);
    EXPECT_DOUBLE_EQ(edits.at(SecurityID_t(SH, "600004")).at(20240105).close, 20);
    EXPECT_FALSE(log.Starting("Get K edited file faied!").empty());  // the Shenzhen folder is missing
}

// Follows one edit through its whole life: laid over the loaded bar, written to the security's
// edit file, then taken back so that the day file's own value returns.
TEST_F(RepositoryTest, EditsOverlayTheDayFileAndRecoverBringsItBack)
{
    WriteRepository(appDir, {{Info(SH, "600000", STOCKA), {MakeDay(20240305, 9), MakeDay(20240306, 10), MakeDay(TRADE_DATE, 11)}, {}}});
    const SecurityID_t id(SH, "600000");
    ASSERT_TRUE(repository.LoadDayFile(id, false));
    KEditMap edits;
    DayData_t edited = MakeDay(20240306, 15);
    edits[id][20240306] = edited;
    // An edit with a close of 0 stands for a bar without a price. It goes in through the same map
    // as the good edit, and saving has to leave it out.
    DayData_t noClose = MakeDay(20240305, 0);
    edits[id][20240305] = noClose;
    repository.ApplyEditedK(edits);
    // The overlaid bars are committed before they are read back here. The next test needs no such
    // call, because there the edits are already held when the day file is loaded.
    security("600000")->CommitKData();
    DayData_t bar;
    ASSERT_TRUE(security("600000")->GetDayBar(20240306, bar));
    EXPECT_DOUBLE_EQ(bar.close, 15);

    // Only the id is passed, so what gets written has to come from what ApplyEditedK left behind,
    // not from the local map.
    repository.SaveEditedK(id);
    const std::wstring ek = repository.GetRoot() + L"/sh/lday_ED/sh600000.ek";
    std::vector<DayFileRecord> saved;
    ASSERT_TRUE(RepositoryFiles::ReadDayFile(ek, false, saved));
    ASSERT_EQ(saved.size(), 1u);  // the bar without a close is left out
    // The file record holds prices as whole hundredths, so a close of 15 is stored as 1500.
    EXPECT_EQ(saved[0].close, 1500u);

    // Recovering has three effects, all checked: the edit file is deleted, the held edits are
    // dropped, and the bar of 20240306 goes from 15 back to the 10 of the day file without a
    // further commit.
    repository.RecoverEditedK(id);
    EXPECT_FALSE(FileSystem::IsFile(ek));
    EXPECT_TRUE(repository.GetEditedK().empty());
    ASSERT_TRUE(security("600000")->GetDayBar(20240306, bar));
    EXPECT_DOUBLE_EQ(bar.close, 10);
}

// An edit stored by an earlier run is what readers see as soon as the day
// file is loaded, whole or its last two bars (the server's previous close
// is read from the published bars).
TEST_F(RepositoryTest, AStoredEditIsPublishedWithTheLoadedBars)
{
    // The edited date is the second newest of the three, so it falls inside the last two bars as
    // well and both ways of loading have to show it.
    WriteRepository(appDir, {{Info(SH, "600000", STOCKA), {MakeDay(20240305, 9), MakeDay(20240306, 10), MakeDay(TRADE_DATE, 11)}, {}}});
    const std::map<unsigned, DayData_t> stored{{20240306, MakeDay(20240306, 15)}};
    ASSERT_TRUE(RepositoryFiles::WriteEditedDayFile(repository.GetRoot() + L"/sh/lday_ED/sh600000.ek", stored));
    // The stored edits must be read before the day file is loaded, since the load is what lays
    // them over the bars.
    repository.InitEditedK();
    // Both passes use the same repository and security, so the second load also has to apply the
    // edit again over bars that are replaced.
    for (const bool lastTwo : {false, true}) {
        SCOPED_TRACE(lastTwo ? "last two" : "whole file");
        ASSERT_TRUE(repository.LoadDayFile(SecurityID_t(SH, "600000"), lastTwo));
        DayData_t bar;
        ASSERT_TRUE(security("600000")->GetDayBar(20240306, bar));
        EXPECT_DOUBLE_EQ(bar.close, 15);
    }
}

// The short mode takes exactly two bars: three records on disk give a count of 2, while a file
// with a single record is refused instead of giving one bar.
TEST_F(RepositoryTest, LastTwoModeLoadsTwoBarsAndNeedsTwoRecords)
{
    WriteRepository(appDir, {{Info(SH, "600000", STOCKA), {MakeDay(20240305, 9), MakeDay(20240306, 10), MakeDay(TRADE_DATE, 11)}, {}},
                             {Info(SH, "600004", STOCKA), {MakeDay(TRADE_DATE, 11)}, {}}});
    ASSERT_TRUE(repository.LoadDayFile(SecurityID_t(SH, "600000"), true));
    EXPECT_EQ(security("600000")->GetKCount(DVSecurity::PERIOD_DAY), 2);
    EXPECT_FALSE(repository.LoadDayFile(SecurityID_t(SH, "600004"), true));
    EXPECT_FALSE(repository.LoadDayFile(SecurityID_t(SH, "600999"), false));  // the pool knows no such security
}

// A day file that ends inside a record was cut: what is left of it has lost
// its later days, so its last close is no previous close. Whole or its last
// two bars, none of it is served; it is kept beside and logged, once.
TEST_F(RepositoryTest, ADayFileThatEndsInsideARecordIsNotServed)
{
    // Each row is one way of cutting the file and one way of loading it; the outcome expected is
    // the same for all.
    struct Row
    {
        const char* name;
        bool lastTwo;
        // Half of five records is two and a half, which leaves two whole records and a half one.
        // Those two would be enough for a last-two load if the torn end were not noticed, and
        // would pass off 20240304 as the newest day.
        std::size_t cut;  // bytes taken off the end
    } const rows[] = {
        {"cut in half, whole", false, 5 * RepositoryFiles::DAY_RECORD_SIZE / 2},
        {"cut in half, last two", true, 5 * RepositoryFiles::DAY_RECORD_SIZE / 2},
        {"a few bytes short, whole", false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so the files of the row before are removed and each row
        // starts from a freshly written repository.
        std::filesystem::remove_all(dir.path() + "/vipdoc");
        WriteRepository(appDir, {{Info(SH, "600000", STOCKA),
                                  {MakeDay(20240301, 17), MakeDay(20240304, 20), MakeDay(20240305, 30),
                                   MakeDay(20240306, 39.05), MakeDay(TRADE_DATE, 40)},
                                  {}}});
        const std::string path = dir.path() + "/vipdoc/sh/lday/sh600000.day";
        std::string bytes = TestSupport::ReadFile(path);
        // Proves that the file is nothing but five records on end, with no header, so that the
        // cuts below land inside a record as the row names say.
        ASSERT_EQ(bytes.size(), 5 * RepositoryFiles::DAY_RECORD_SIZE);
        bytes.resize(bytes.size() - row.cut);
        TestSupport::WriteFile(path, bytes);
        // Set up when the damaged bytes are already on disk and before the load runs, so that it
        // can judge afterwards what the load did with them.
        const TestSupport::DamagedFolder witness(dir.path(), path, TestSupport::DamageKind::Half);
        // Empties the bars first, so the count of 0 further down cannot be confused with bars the
        // security held earlier.
        security("600000")->SetKData({}, DVSecurity::PERIOD_DAY, true);

        // Created anew for each row, so the demand for exactly one line counts this row's load
        // alone.
        TestSupport::LogCapture log;
        bool damaged = false;
        // A false result is also what a file that is too short or an unknown security gives. The
        // flag is what tells the caller that the file itself was damaged, so it starts as false
        // and must be set by the load.
        EXPECT_FALSE(repository.LoadDayFile(SecurityID_t(SH, "600000"), row.lastTwo, &damaged));
        EXPECT_TRUE(damaged);
        const auto lines = log.Starting("Could not read the day bars of 600000");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("it ends inside a record; the file is left out"), std::string::npos)
            << lines[0].text;
        EXPECT_EQ(security("600000")->GetKCount(DVSecurity::PERIOD_DAY), 0);
        EXPECT_TRUE(witness.Kept());
        // Takes away the copies this row produced, so the next row's witness does not find them in
        // place of its own.
        for (const auto& copy : TestSupport::KeptCopies(path))
            std::filesystem::remove(copy.first);
    }
}

// Checks the rules of the split for every minute of a day: volumes add up to the point's, at most
// twelve ticks, none for an idle minute, and the last tick at the point's price.
TEST_F(RepositoryTest, TicksSplitEachPointsVolume)
{
    const SecurityID_t id(SH, "600000");
    std::list<TSPData_t> points = MakePoints(10, 240, 3);
    security("600000")->SetTSPData(points);
    // Rebuilds the ticks from the points already set on the security. The result can be read in
    // groups, one per minute, or as one flat list.
    repository.FreshTSP(id);
    std::list<RawTSPPackage> groups;
    security("600000")->GetRawTSPPackage(groups);
    // A minute without trades still has its empty group. The loop below walks groups and points
    // side by side and relies on that one-to-one match.
    ASSERT_EQ(groups.size(), 240u);
    auto group = groups.begin();
    int index = 0;
    for (const TSPData_t& p : points) {
        SCOPED_TRACE(index);
        const int sum = std::accumulate(group->begin(), group->end(), 0,
                                        [](int s, const TDPData_t& t) { return s + t.volume; });
        EXPECT_EQ(sum, p.volume);
        EXPECT_LE(group->size(), 12u);
        if (p.volume == 0) {
            EXPECT_TRUE(group->empty());
        }
        for (const TDPData_t& t : *group) {
            // Minutes count from midnight and skip the midday break: index 0 is 570 (9:30), index
            // 119 is 689 (11:29), index 120 jumps to 780 (13:00) and index 239 is 899 (14:59).
            EXPECT_EQ(t.time, index < 120 ? 570 + index : 660 + index);
            EXPECT_GE(t.volume, 1);
        }
        if (!group->empty()) {
            EXPECT_DOUBLE_EQ(group->back().price, p.price);
        }
        ++group;
        ++index;
    }
    // With a volume of 3 and at least one lot in each tick there can be no more than three ticks,
    // far fewer than the usual twelve.
    TSPData_t three;
    three.price = 5;
    three.average = 5;
    three.volume = 3;
    security("600004")->SetTSPData({three});
    // Rebuilding from the same point fifty times must give a total of 3 each time. That also shows
    // that each call replaces the ticks of the one before: if they piled up, the second round
    // would give 6.
    for (int round = 0; round < 50; ++round) {
        repository.FreshTSP(SecurityID_t(SH, "600004"));
        std::list<TDPData_t> ticks;
        security("600004")->GetTDPData(ticks);
        ASSERT_LE(ticks.size(), 3u);
        EXPECT_EQ(std::accumulate(ticks.begin(), ticks.end(), 0, [](int s, const TDPData_t& t) { return s + t.volume; }), 3);
    }
}

// The points are held in the shown unit, so a tick made from a point has the
// point's price whatever rescale the kind gives served ticks; an index's tick
// volume keeps its step.
TEST_F(RepositoryTest, TicksKeepThePointsUnitForEveryKind)
{
    // The flag picks the pool call that registers the security, and the factor is what a served
    // tick's volume is multiplied by compared with the raw one.
    struct Case {
        const char* code;
        int kind;
        bool bond;
        int volumeFactor;
    };
    // The index has the same code as a Shenzhen stock of the fixture; it stays a separate security
    // because the market is part of the id.
    const Case cases[] = {{"900912", STOCKB, false, 1}, {"010052", GOVBOND, true, 1}, {"111107", CONVERBOND, true, 1},
                          {"204001", GC, false, 1},     {"600000", STOCKA, false, 1}, {"000001", INDEX, false, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const GeneralInfo info = Info(SH, c.code, c.kind);
        if (c.bond)
            pool.KnowBond(info);
        else
            pool.Know(info);
        const std::shared_ptr<DVSecurity> held = security(c.code);
        ASSERT_TRUE(held);
        held->SetTSPData(MakePoints(95.38, 10, 1));
        // The points are read back from the security instead of kept from the list that was set,
        // so the comparison uses prices in the unit the security really holds.
        std::vector<TSPData_t> points;
        held->GetTSPDataVector(points);
        repository.FreshTSP(SecurityID_t(SH, c.code));
        std::list<TDPData_t> ticks;
        held->GetTDPData(ticks);
        std::list<RawTSPPackage> groups;
        held->GetRawTSPPackage(groups);
        ASSERT_EQ(groups.size(), points.size());
        ASSERT_FALSE(ticks.empty());
        // The flat list must be the groups joined in order, so one iterator runs through it while
        // the loops visit the raw ticks.
        auto tick = ticks.begin();
        std::size_t i = 0;
        for (const RawTSPPackage& group : groups) {
            for (const TDPData_t& raw : group) {
                // Has to stop the test rather than just record a failure, because the lines after
                // it dereference the iterator.
                ASSERT_NE(tick, ticks.end());
                EXPECT_DOUBLE_EQ(tick->price, raw.price);
                // For the index a raw volume of 3 is served as 300; for the other kinds it is
                // served unchanged.
                EXPECT_EQ(tick->volume, raw.volume * c.volumeFactor);
                ++tick;
            }
            // A minute's trades end at the minute's price.
            if (!group.empty()) {
                EXPECT_DOUBLE_EQ(group.back().price, points[i].price);
            }
            ++i;
        }
        // Reaching the end exactly shows that the flat list has no ticks beyond those of the
        // groups.
        EXPECT_EQ(tick, ticks.end());
    }
}

// The served clock steps every 5 s: a traded minute has a trade for each of
// its twelve steps (fewer only when fewer lots traded), the minute's volume
// in whole lots, prices on the kind's step on the way from the minute before,
// inside the day's range, the last one the minute's own.
TEST_F(RepositoryTest, EveryStepOfATradedMinuteHasItsTrade)
{
    // Only the first element spells out its type. The braced ones after it are converted to the
    // type deduced from it, so the first must keep its full form.
    for (const auto& [code, market, step] :
         {std::tuple<const char*, int, double>{"600000", SH, 0.01}, {"150001", SZ, 0.001}, {"900901", SH, 0.001}}) {
        SCOPED_TRACE(code);
        std::list<TSPData_t> points = MakePoints(10, 60, 3);
        int i = 0;
        for (TSPData_t& p : points) {
            p.volume = i % 10 == 3 ? 5 : (i % 10 == 4 ? 0 : 300 + 7 * i);  // a thin and an idle minute too
            // The prices run from 9.96 to 10.30 in a pattern that moves both up and down. Rounding
            // to the step clears the floating-point remainder, so each point is itself a price the
            // kind allows.
            p.price = std::round((10 + (i % 7) * 0.05 - (i % 3) * 0.02) / step) * step;
            ++i;
        }
        security(code, market)->SetTSPData(points);
        std::vector<TSPData_t> held;
        security(code, market)->GetTSPDataVector(held);
        // The bounds are taken over all the points, later minutes included, because the ticks have
        // to stay inside the whole day's range and not just between two neighbouring minutes.
        double low = held.front().price, high = low;
        for (const TSPData_t& p : held)
            low = std::min(low, p.price), high = std::max(high, p.price);
        repository.FreshTSP(SecurityID_t(market, code));
        std::list<RawTSPPackage> groups;
        security(code, market)->GetRawTSPPackage(groups);
        ASSERT_EQ(groups.size(), held.size());
        std::size_t m = 0;
        // The first minute has none before it, so it is measured from its own price, which leaves
        // its ticks one step of room.
        double before = held.front().price;
        for (const RawTSPPackage& group : groups) {
            const TSPData_t& p = held[m++];
            // The index was already advanced when the point was fetched, hence the subtraction to
            // name the right minute.
            SCOPED_TRACE(m - 1);
            int volume = 0;
            std::set<double> prices;
            for (const TDPData_t& t : group) {
                EXPECT_GE(t.volume, 1);
                volume += t.volume;
                EXPECT_NEAR(std::round(t.price / step) * step, t.price, 1e-9);
                EXPECT_GE(t.price, low - 1e-9);
                EXPECT_LE(t.price, high + 1e-9);
                // A tick may stray from the previous minute's price by no more than the minute's
                // whole move plus one step. Going from 10.00 to 10.03 with a step of 0.01, the
                // limit is 0.04.
                EXPECT_LE(std::fabs(t.price - before), std::fabs(p.price - before) + step + 1e-9);
                prices.insert(t.price);
            }
            EXPECT_EQ(volume, p.volume);
            // The thin minute with 5 lots therefore has five trades of one lot each, the idle one
            // has none, and a minute of 300 lots has all twelve.
            EXPECT_EQ(group.size(), std::min<std::size_t>(p.volume, 12));
            if (!group.empty()) {
                EXPECT_DOUBLE_EQ(group.back().price, p.price);
                // Moves on only after a minute that traded. The minute following the idle one is
                // measured from the last price that was really paid, two minutes back.
                before = p.price;
            }
        }
    }
}

TEST_F(RepositoryTest, SnapshotsLadderTheBookByTheKindsPriceStep)
{
    for (const auto& [code, market, step] :
         {std::tuple<const char*, int, double>{"600000", SH, 0.01}, {"150001", SZ, 0.001}, {"900901", SH, 0.001}}) {
        SCOPED_TRACE(code);
        const SecurityID_t id(market, code);
        TDPData_t tick;
        tick.price = 10.00;
        tick.volume = 40;
        tick.time = 570;
        // Two ticks in the first minute and none in the second, set directly as groups so that the
        // snapshots do not depend on how points are split.
        security(code, market)->SetRawTSPPackage({{tick, tick}, {}});
        repository.FreshCurrent(id);
        std::list<TSPPackage> snapshots;
        security(code, market)->GetTSPPackage(snapshots);
        ASSERT_EQ(snapshots.size(), 2u);
        // Each tick yields one snapshot, so the first minute has two and its last one carries the
        // volume of both, 40 + 40 = 80.
        ASSERT_EQ(snapshots.front().size(), 2u);
        ASSERT_EQ(snapshots.back().size(), 1u);  // an empty minute repeats the snapshot before
        const RTData_t& s = snapshots.front().back();
        for (int l = 0; l < 5; ++l) {
            // The best bid sits at the last price and the best ask one step above it. With a step
            // of 0.01 the bids run from 10.00 down to 9.96 and the asks from 10.01 up to 10.05;
            // with 0.001 they end at 9.996 and 10.005.
            EXPECT_NEAR(s.block.stock.bid[l].price, 10.00 - l * step, 1e-9);
            EXPECT_NEAR(s.block.stock.ask[l].price, 10.00 + (l + 1) * step, 1e-9);
            EXPECT_GE(s.block.stock.bid[l].volume, 1);
        }
        EXPECT_EQ(s.block.stock.updateCounter, 1);
        EXPECT_DOUBLE_EQ(s.volume, 80);
        EXPECT_DOUBLE_EQ(snapshots.back().front().volume, 80);
        // Building the snapshots also leaves the security's current record at the state of the
        // last one, with the running volume of 80.
        RTData_t current;
        security(code, market)->GetRTData(current);
        EXPECT_DOUBLE_EQ(current.volume, 80);
    }
}

// The outer and inner volumes (what the summary panel shows as 外盘 and 内盘)
// are the day's volumes of the buyers' and the sellers' ticks so far, not the
// sizes of the best bid and ask.
TEST_F(RepositoryTest, SnapshotsCarryTheVolumesTradedAtTheAskAndAtTheBid)
{
    const SecurityID_t id(SH, "600000");
    // Direction 0 counts towards the outer volume and 1 towards the inner; 2 counts towards
    // neither but still adds to the total.
    auto tick = [](int32_t volume, int32_t direction) {
        TDPData_t t;
        t.price = 10.00;
        t.volume = volume;
        t.direction = direction;
        t.time = 570;
        return t;
    };
    security("600000")->SetRawTSPPackage({{tick(300, 0), tick(50, 1)}, {}, {tick(7, 2), tick(1000, 0)}});
    repository.FreshCurrent(id);
    std::list<TSPPackage> snapshots;
    security("600000")->GetTSPPackage(snapshots);
    ASSERT_EQ(snapshots.size(), 3u);
    std::vector<RTData_t> shown;
    // Joins the minutes into one sequence: two snapshots, one repeated for the empty minute, and
    // two more.
    for (const TSPPackage& p : snapshots)
        shown.insert(shown.end(), p.begin(), p.end());
    ASSERT_EQ(shown.size(), 5u);
    // Step by step: 300 bought, then 50 sold, then the repeat, then 7 that belong to neither side,
    // then 1000 bought, which takes the outer volume to 1300.
    const double outer[] = {300, 300, 300, 300, 1300};
    const double inner[] = {0, 50, 50, 50, 50};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(shown[i].buyVolume, outer[i]);
        EXPECT_DOUBLE_EQ(shown[i].sellVolume, inner[i]);
        // The two sides need not make up the whole: at the end they give 1350 of 1357, the
        // difference being the 7 lots of direction 2.
        EXPECT_LE(shown[i].buyVolume + shown[i].sellVolume, shown[i].volume);
    }
    RTData_t current;
    security("600000")->GetRTData(current);
    EXPECT_DOUBLE_EQ(current.buyVolume, 1300);
    EXPECT_DOUBLE_EQ(current.sellVolume, 50);
    EXPECT_DOUBLE_EQ(current.volume, 1357);
}

// With no tick in any minute the record held before the call is the only source. Its copies must
// be taken before the record is cleared, since the snapshots show 7 and the current record ends at
// 0.
TEST_F(RepositoryTest, WithoutTicksEveryMinuteCopiesTheCurrentRecord)
{
    const SecurityID_t id(SH, "600000");
    RTData_t rt;
    rt.code = "600000";
    rt.lastPrice = 7;
    security("600000")->SetRTData(rt, TRADE_DATE);
    security("600000")->SetRawTSPPackage({{}, {}, {}});
    repository.FreshCurrent(id);
    std::list<TSPPackage> snapshots;
    security("600000")->GetTSPPackage(snapshots);
    ASSERT_EQ(snapshots.size(), 3u);
    for (const TSPPackage& p : snapshots) {
        ASSERT_EQ(p.size(), 1u);
        EXPECT_DOUBLE_EQ(p.front().lastPrice, 7);
    }
    RTData_t current;
    security("600000")->GetRTData(current);
    EXPECT_DOUBLE_EQ(current.lastPrice, 0);  // the cleared record
}

// The current record is put together from two files: last price and volumes from the time-share
// points, previous close and open from the day bars. Both have to be loaded before
// FreshFromCurrentData is called.
TEST_F(RepositoryTest, CurrentRecordFromThePointsAndTheDayBars)
{
    WriteRepository(appDir, {{Info(SH, "600000", STOCKA), {MakeDay(20240306, 10), MakeDay(TRADE_DATE, 11)}, MakePoints(11, 30, 1)}});
    const SecurityID_t id(SH, "600000");
    ASSERT_TRUE(repository.LoadDayFile(id, true));
    ASSERT_TRUE(repository.ReadTSPFile(id));
    repository.FreshFromCurrentData(id);
    std::list<TSPData_t> points;
    security("600000")->GetTSPData(points);
    ASSERT_EQ(points.size(), 30u);
    RTData_t rt;
    security("600000")->GetRTData(rt);
    double volume = 0;
    double amount = 0;
    for (const TSPData_t& p : points) {
        volume += p.volume;
        // A point with volume 2 at a price of 11.00 adds 2200 here; the check below multiplies the
        // sum by another 100 for a stock, which makes 220000.
        amount += p.volume * p.price * 100;
    }
    EXPECT_DOUBLE_EQ(rt.lastPrice, points.back().price);
    EXPECT_DOUBLE_EQ(rt.block.stock.prevClose, 10);
    EXPECT_DOUBLE_EQ(rt.openPrice, MakeDay(TRADE_DATE, 11).open);  // not edited: the day bar's open
    EXPECT_DOUBLE_EQ(rt.volume, volume);
    EXPECT_DOUBLE_EQ(rt.block.stock.amount, amount * 100);  // stocks
    EXPECT_DOUBLE_EQ(rt.buyVolume + rt.sellVolume, volume);
    // The buyers' share is drawn from a tenth to the whole, not only all or nothing.
    std::set<double> shares;
    // The split into buyers and sellers is drawn again on each call. Every draw has to add up to
    // the full volume, which is why the sum is checked inside the loop.
    for (int i = 0; i < 200; ++i) {
        repository.FreshFromCurrentData(id);
        security("600000")->GetRTData(rt);
        EXPECT_DOUBLE_EQ(rt.buyVolume + rt.sellVolume, volume);
        // The lower bound is rounded down to whole lots: a volume of 95 would allow a buyers'
        // share of 9.
        EXPECT_GE(rt.buyVolume, std::floor(volume / 10));
        shares.insert(rt.buyVolume);
    }
    // An all-or-nothing draw could give at most two different values, so a third one proves that
    // shares in between occur.
    EXPECT_GT(shares.size(), 2u);
}

} // namespace

} // namespace DVRepository_ZS_test
