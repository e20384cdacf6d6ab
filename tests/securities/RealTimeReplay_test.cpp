// A scripted trading day of one Shanghai stock fed through UpdateRTData must
// give the time-share points, ticks and day bar that make_replay.py computed
// independently from the update rules (tests/fixtures/securities).

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DVStockKinds.h"
#include "SecurityTestSupport.h"
#include "TestSupport.h"

namespace RealTimeReplay_test {

namespace {

constexpr int TRADE_DATE = 20240307;
// This is an absolute margin for prices, averages and the fields of the day bar. Point and tick
// volumes are compared exactly instead.
constexpr double TOLERANCE = 1e-6;

// Turns each data line into one quote, in file order. Blank lines and lines starting with '#' are
// skipped. The comma variable only swallows the separators, so the field order in the extraction
// must match the column order of the file.
std::vector<RTData_t> readDay(const std::string& path)
{
    std::vector<RTData_t> records;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        RTData_t rt;
        rt.market = SH;
        rt.code = "600000";
        char comma = 0;
        // Both are read as wide integers and narrowed to 16 bits further down, so values in the
        // file must stay within 65535 to arrive unchanged.
        unsigned time = 0, counter = 0;
        in >> time >> comma >> counter >> comma >> rt.lastPrice >> comma >> rt.openPrice >> comma
            >> rt.highPrice >> comma >> rt.lowPrice >> comma >> rt.bidPrice >> comma >> rt.askPrice >> comma
            >> rt.volume >> comma >> rt.curVolume >> comma >> rt.block.stock.amount >> comma
            >> rt.block.stock.prevClose;
        // An ASSERT macro returns void and would not compile in a function that returns a vector.
        // A malformed line therefore fails the test with its text shown, but its record is still
        // appended.
        EXPECT_FALSE(in.fail()) << line;
        rt.time = static_cast<uint16_t>(time);
        rt.block.stock.updateCounter = static_cast<uint16_t>(counter);
        records.push_back(rt);
    }
    return records;
}

struct Golden
{
    std::vector<TSPData_t> points;
    std::vector<TDPData_t> ticks;
    int directions[3] = {0, 0, 0};
    DayData_t bar;
};

// The first word of a line selects the record type, and a line with an unknown tag is ignored.
// Points and ticks keep the order of their lines.
Golden readGolden(const std::string& path)
{
    Golden g;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "point") {
            // The index is read only to step past it; a point's position in the vector comes from
            // the line order.
            int index = 0;
            TSPData_t p;
            in >> index >> p.price >> p.average >> p.volume;
            g.points.push_back(p);
        } else if (tag == "tick") {
            TDPData_t t;
            unsigned time = 0;
            in >> time >> t.price >> t.volume >> t.direction;
            t.time = static_cast<uint16_t>(time);
            g.ticks.push_back(t);
        } else if (tag == "directions") {
            in >> g.directions[0] >> g.directions[1] >> g.directions[2];
        } else if (tag == "daybar") {
            in >> g.bar.date >> g.bar.open >> g.bar.high >> g.bar.low >> g.bar.close >> g.bar.volume
                >> g.bar.amount;
        }
    }
    return g;
}

TEST(RealTimeReplay, TradingDayOfOneShanghaiStock)
{
    // Declared before the stock, so the clock, trade date and capital-change table are in place
    // when it is built and outlive it.
    SecurityTest::ContextGuard context(TRADE_DATE);
    const std::vector<RTData_t> day = readDay(TestSupport::FixturePath("securities/replay_600000.csv"));
    const Golden golden = readGolden(TestSupport::FixturePath("securities/replay_600000.golden"));
    // A short or empty replay file stops the test here, before the comparisons could run on too
    // little data.
    ASSERT_GT(day.size(), 500u);
    ASSERT_EQ(golden.points.size(), 240u);

    DVStock stock(SecurityTest::Info(SH, STOCKA, "600000", L"浦发银行"));
    for (const RTData_t& rt : day)
        stock.UpdateRTData(rt, TRADE_DATE);

    std::vector<TSPData_t> points;
    stock.GetTSPDataVector(points);
    // The loop indexes both vectors with one counter, so unequal sizes must end the test first.
    ASSERT_EQ(points.size(), golden.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(points[i].price, golden.points[i].price, TOLERANCE);
        EXPECT_NEAR(points[i].average, golden.points[i].average, TOLERANCE);
        EXPECT_EQ(points[i].volume, golden.points[i].volume);
    }

    std::vector<TDPData_t> ticks;
    stock.GetTDPDataVector(ticks);
    ASSERT_EQ(ticks.size(), golden.ticks.size());
    int directions[3] = {0, 0, 0};
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        EXPECT_EQ(ticks[i].time, golden.ticks[i].time);
        EXPECT_NEAR(ticks[i].price, golden.ticks[i].price, TOLERANCE);
        EXPECT_EQ(ticks[i].volume, golden.ticks[i].volume);
        EXPECT_EQ(ticks[i].direction, golden.ticks[i].direction);
        // The direction is used as an array index on the next line. A value outside 0 to 2 must
        // stop the test before it writes past the three counters.
        ASSERT_TRUE(ticks[i].direction >= 0 && ticks[i].direction <= 2);
        ++directions[ticks[i].direction];
    }
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(directions[d], golden.directions[d]) << "direction " << d;

    // The day bar is read only after a commit. No history was loaded, so the single bar counted
    // below can come only from the replayed quotes.
    stock.CommitKData();
    DayData_t bar;
    stock.GetLastDayBar(bar);
    EXPECT_EQ(stock.GetKCount(0), 1);
    EXPECT_EQ(bar.date, golden.bar.date);
    EXPECT_NEAR(bar.open, golden.bar.open, TOLERANCE);
    EXPECT_NEAR(bar.high, golden.bar.high, TOLERANCE);
    EXPECT_NEAR(bar.low, golden.bar.low, TOLERANCE);
    EXPECT_NEAR(bar.close, golden.bar.close, TOLERANCE);
    EXPECT_NEAR(bar.volume, golden.bar.volume, TOLERANCE);
    EXPECT_NEAR(bar.amount, golden.bar.amount, TOLERANCE);
    EXPECT_TRUE(stock.IsTSPComplete());  // the last record is at 15:00: index 240
}

} // namespace

} // namespace RealTimeReplay_test
