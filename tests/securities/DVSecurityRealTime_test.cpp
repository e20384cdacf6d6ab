// The real-time side of a stock security: the update rules, time-share and
// tick lists, history time-share, packages, F10, decimals.

#include "DVSecurity.h"

#include <gtest/gtest.h>

#include "DVStockKinds.h"
#include "SecurityTestSupport.h"

namespace DVSecurityRealTime_test {

namespace {

using SecurityTest::Bars;
using SecurityTest::Info;
using SecurityTest::StockQuote;

// Used for the context as well as the updates, so the quotes below belong to the current day
// unless another date is given.
constexpr int TODAY = 20240307;

class RealTimeTest : public ::testing::Test
{
protected:
    std::vector<TSPData_t> points() const { return SecurityTest::Points(stock); }
    std::vector<TDPData_t> ticks() const { return SecurityTest::Ticks(stock); }
    // The commit comes first because the bar of a new day cannot be read before it.
    DayData_t pendingToday()
    {
        stock.CommitKData();
        DayData_t bar;
        stock.GetLastDayBar(bar);
        return bar;
    }

    // Declared before the stock, so that the stock is built and destroyed while the context is in
    // place.
    SecurityTest::ContextGuard context{TODAY};
    DVStock stock{Info(SH, 0, "600000", L"浦发银行")};
};

TEST_F(RealTimeTest, Construction)
{
    EXPECT_EQ(stock.GetKind(), STOCKA);  // kind 0 becomes 1
    EXPECT_EQ(stock.GetSecurityID(), SecurityID_t(SH, "600000"));
    EXPECT_EQ(stock.GetName(), L"浦发银行");
    EXPECT_FALSE(stock.IsFuturesKind());
    RTData_t rt;
    // Before the first quote the record already carries market and code, and its direction is 2,
    // the value for neither side.
    stock.GetRTData(rt);
    EXPECT_EQ(rt.market, SH);
    EXPECT_EQ(rt.code, "600000");
    EXPECT_EQ(rt.Direction(), 2);
}

TEST_F(RealTimeTest, RepeatedRecordChangesNothing)
{
    stock.UpdateRTData(StockQuote(600, 1, 10.1, 100, 100, 10.0, 10.1), TODAY);
    // The trade counter, prices and volumes equal those of the first record, so the later time
    // alone does not make it news, and the stored time stays at 600.
    RTData_t later = StockQuote(605, 1, 10.1, 100, 100, 10.0, 10.1);
    later.timeText = "10:05:00";
    stock.UpdateRTData(later, TODAY);  // differs only in time and text
    RTData_t rt;
    stock.GetRTData(rt);
    EXPECT_EQ(rt.time, 600);
    // The minutes 9:30 to 9:59 are 30 filler points, and 10:00 is the 31st.
    EXPECT_EQ(points().size(), 31u);
    EXPECT_EQ(ticks().size(), 1u);
}

TEST_F(RealTimeTest, FillUpAndSharedPoint)
{
    // The first record at 10:00: 30 filler points at the previous close.
    stock.UpdateRTData(StockQuote(600, 1, 10.2, 300, 300, 10.1, 10.2), TODAY);
    std::vector<TSPData_t> p = points();
    ASSERT_EQ(p.size(), 31u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(p[i].price, 10.0) << i;
        EXPECT_EQ(p[i].average, 10.0) << i;
        EXPECT_EQ(p[i].volume, 0) << i;
    }
    EXPECT_EQ(p[30].price, 10.2);
    EXPECT_DOUBLE_EQ(p[30].average, 10.2);
    EXPECT_EQ(p[30].volume, 300);

    // 11:30 and 13:00 both land on point 120; fillers copy the last point.
    stock.UpdateRTData(StockQuote(690, 2, 10.3, 400, 100, 10.2, 10.3), TODAY);
    // The break of 90 minutes is taken out: 780 - 570 - 90 = 120, the same point as 11:30. Its
    // volume becomes 100 + 50 = 150 and its price the later 10.4.
    stock.UpdateRTData(StockQuote(780, 3, 10.4, 450, 50, 10.3, 10.4), TODAY);
    p = points();
    ASSERT_EQ(p.size(), 121u);
    EXPECT_EQ(p[119].price, 10.2);
    EXPECT_EQ(p[119].volume, 0);
    EXPECT_EQ(p[120].price, 10.4);
    EXPECT_EQ(p[120].volume, 150);
    stock.UpdateRTData(StockQuote(781, 4, 10.5, 460, 10, 10.4, 10.5), TODAY);
    EXPECT_EQ(points().size(), 122u);
    EXPECT_EQ(points()[121].volume, 10);
}

TEST_F(RealTimeTest, TimesOutsideTheSessionAreClamped)
{
    // The clamped time is what the tick gets too, 570 instead of 565.
    stock.UpdateRTData(StockQuote(565, 1, 10.1, 500, 500, 10.0, 10.1), TODAY);  // 9:25 is 9:30
    ASSERT_EQ(points().size(), 1u);
    EXPECT_EQ(points()[0].volume, 500);
    EXPECT_EQ(ticks()[0].time, 570);
    // 900 - 570 - 90 = 240 is one past the last index 239, so the point list stays as it is, while
    // the tick, the day bar and the stored record still take the quote.
    stock.UpdateRTData(StockQuote(910, 2, 10.3, 900, 400, 10.2, 10.3), TODAY);  // 15:10 is 15:00
    EXPECT_EQ(points().size(), 1u);  // 15:00 has no point
    EXPECT_EQ(ticks().back().time, 900);
    EXPECT_EQ(pendingToday().close, 10.3);
    RTData_t rt;
    stock.GetRTData(rt);
    EXPECT_EQ(rt.time, 900);
}

TEST_F(RealTimeTest, TickDirections)
{
    // Directions: 0 at the ask, 1 at the bid, 2 at neither. With the counter up by one the levels
    // of the record before are compared: in the third row 10.06 is the previous bid, although it
    // lies above the current ask of 10.03. After a larger step those levels are out of date and
    // the current ones count. The rows share one stock, so their order matters.
    const struct {
        const char* name;
        uint16_t counter;
        double last, bid, ask;
        int direction;
    } steps[] = {
        {"at the previous ask after one update", 5, 10.05, 10.00, 10.05, 0},  // sets bid/ask for the next row
        {"counter +1, at the previous ask", 6, 10.05, 10.06, 10.08, 0},
        {"counter +1, at the previous bid", 7, 10.06, 10.02, 10.03, 1},
        {"counter +3: the current levels decide", 10, 10.025, 10.02, 10.03, 2},
        {"counter +2, at the current bid", 12, 10.02, 10.02, 10.03, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        stock.UpdateRTData(StockQuote(600, s.counter, s.last, s.counter * 10.0, 10, s.bid, s.ask), TODAY);
        RTData_t rt;
        stock.GetRTData(rt);
        EXPECT_EQ(ticks().back().direction, s.direction);
        EXPECT_EQ(rt.Direction(), s.direction);
    }
    EXPECT_EQ(ticks().size(), 5u);
    // The tick takes the current volume of the record, not the growth of the day volume, which is
    // 120 - 100 = 20 in the last step.
    EXPECT_EQ(ticks().back().volume, 10);
}

TEST_F(RealTimeTest, QuoteWithoutTradeAddsNoVolume)
{
    stock.UpdateRTData(StockQuote(600, 1, 10.1, 100, 100, 10.0, 10.1), TODAY);
    // The changed bid makes this a new record, but the counter is still 1, so there is no trade to
    // count.
    stock.UpdateRTData(StockQuote(600, 1, 10.1, 100, 100, 10.05, 10.1), TODAY);  // bid moved only
    EXPECT_EQ(points().back().volume, 100);
    EXPECT_EQ(ticks().size(), 1u);
}

TEST_F(RealTimeTest, NoTradeYetUsesThePreviousClose)
{
    // 560 is 9:20 and falls on the first point. Last price and counter are 0, so point and day bar
    // use the previous close 9.8, and no tick is made.
    stock.UpdateRTData(StockQuote(560, 0, 0, 0, 0, 9.9, 10.1, 9.8), TODAY);
    ASSERT_EQ(points().size(), 1u);
    EXPECT_EQ(points()[0].price, 9.8);
    EXPECT_EQ(points()[0].average, 9.8);
    EXPECT_TRUE(ticks().empty());
    const DayData_t bar = pendingToday();
    EXPECT_EQ(bar.date, TODAY);
    EXPECT_EQ(bar.open, 9.8);
    EXPECT_EQ(bar.high, 9.8);
    EXPECT_EQ(bar.low, 9.8);
    EXPECT_EQ(bar.close, 9.8);

    // A trade without day volume (a damaged record) keeps the last average.
    RTData_t odd = StockQuote(571, 1, 10.0, 0, 10, 9.9, 10.0, 9.8);
    stock.UpdateRTData(odd, TODAY);
    EXPECT_EQ(points().back().average, 9.8);
    // The quote gives the volume as a floating-point number while the tick keeps an int;
    // 2147483647 is the largest 32-bit value.
    RTData_t huge = StockQuote(572, 2, 10.0, 1e12, 1e12, 9.9, 10.0, 9.8);
    stock.UpdateRTData(huge, TODAY);  // volumes beyond int saturate
    EXPECT_EQ(ticks().back().volume, 2147483647);
}

TEST_F(RealTimeTest, VolumeBeforeTheFirstPriceCountsInTheMinute)
{
    // No price yet, but the counter moves: the minute takes each current volume.
    stock.UpdateRTData(StockQuote(570, 1, 0, 40, 40, 9.9, 10.1, 9.8), TODAY);
    stock.UpdateRTData(StockQuote(570, 2, 0, 65, 25, 9.9, 10.1, 9.8), TODAY);
    ASSERT_EQ(points().size(), 1u);
    EXPECT_EQ(points()[0].price, 9.8);
    EXPECT_EQ(points()[0].average, 9.8);
    EXPECT_EQ(points()[0].volume, 65);
    // A quote whose counter did not move repeats the volume: nothing is added.
    stock.UpdateRTData(StockQuote(570, 2, 0, 65, 25, 9.95, 10.1, 9.8), TODAY);
    EXPECT_EQ(points()[0].volume, 65);
    // The next minute starts from nothing.
    stock.UpdateRTData(StockQuote(571, 3, 0, 75, 10, 9.95, 10.1, 9.8), TODAY);
    ASSERT_EQ(points().size(), 2u);
    EXPECT_EQ(points()[1].volume, 10);
}

TEST_F(RealTimeTest, TodaysBarMergesIntoTheDayData)
{
    // The history already has a bar for today, so the next quote replaces its figures instead of
    // adding a bar, and the count stays 2.
    stock.AddKData(Bars({TODAY, 20240306}), 0, true);
    stock.UpdateRTData(StockQuote(600, 1, 10.5, 100, 100, 10.4, 10.5), TODAY);
    DayData_t bar;
    stock.GetLastDayBar(bar);  // overwritten in place, before any commit
    EXPECT_EQ(bar.close, 10.5);
    EXPECT_EQ(bar.volume, 100);
    EXPECT_EQ(stock.GetKCount(0), 2);
    // The date is older than the newest bar, which therefore keeps its close of 10.5.
    stock.UpdateRTData(StockQuote(601, 2, 10.6, 200, 100, 10.5, 10.6), 20240306);  // an older day
    stock.GetLastDayBar(bar);
    EXPECT_EQ(bar.close, 10.5);

    // SetRTData overwrites the newest bar whatever its date.
    RTData_t restored = StockQuote(900, 9, 11, 999, 1, 10.9, 11);
    // No bar is added for the later date: the newest one takes over date and prices, so the count
    // is still 2. UpdateRTData with a later date would add a bar instead.
    stock.SetRTData(restored, 20240309);
    stock.CommitKData();
    stock.GetLastDayBar(bar);
    EXPECT_EQ(bar.date, 20240309);
    EXPECT_EQ(bar.close, 11);
    EXPECT_EQ(stock.GetKCount(0), 2);
    RTData_t rt;
    stock.GetRTData(rt);
    EXPECT_EQ(rt.time, 900);
}

TEST_F(RealTimeTest, CompletenessOnTheStockAxis)
{
    // The stock session has 120 points before the break and 120 after it, with the indexes 0 to
    // 239.
    std::list<TSPData_t> day(240);
    stock.SetTSPData(day);
    // Sets the clock of the record to 15:00, where all 240 points are due; one more than that is
    // accepted, one fewer is not.
    stock.SetRTData(StockQuote(900, 1, 10, 1, 1), TODAY);
    EXPECT_TRUE(stock.IsTSPComplete());
    day.push_back(TSPData_t{});
    stock.SetTSPData(day);
    EXPECT_TRUE(stock.IsTSPComplete());
    day.resize(239);
    stock.SetTSPData(day);
    EXPECT_FALSE(stock.IsTSPComplete());

    DVStock nowhere(Info(0, STOCKA, "x"));
    EXPECT_FALSE(nowhere.IsTSPComplete());
}

// The server's day went back to a minute: the ticks from it on go, and the
// points of that minute and after (11:30 and 13:00 share a point); a minute
// outside the session keeps the points.
TEST_F(RealTimeTest, CutDayFromAMinuteTheServerWentBackTo)
{
    struct Case
    {
        uint16_t minute;
        std::vector<uint16_t> ticksLeft;
        std::size_t pointsLeft;
    };
    // The points left equal the index of the minute: 601 - 570 = 31 and 590 - 570 = 20, while 780
    // is point 120, so the shared point of 11:30 goes although the tick of 690 stays. 560 lies
    // before the session and has no index; the ticks are all later and go, the points stay.
    const Case cases[] = {
        {601, {590, 600}, 31},
        {590, {}, 20},
        {780, {590, 600, 601, 690}, 120},
        {560, {}, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minute);
        std::list<TDPData_t> day;
        for (const uint16_t time : {590, 600, 601, 690, 790}) {
            TDPData_t tick;
            tick.time = time;
            tick.price = 10;
            tick.volume = 100;
            day.push_back(tick);
        }
        // Both lists are set again for each row, as the cut before has shortened them.
        stock.SetTDPData(day);
        stock.SetTSPData(std::list<TSPData_t>(240));
        stock.CutDayFrom(c.minute);
        std::vector<uint16_t> left;
        for (const TDPData_t& tick : ticks())
            left.push_back(tick.time);
        EXPECT_EQ(left, c.ticksLeft);
        EXPECT_EQ(points().size(), c.pointsLeft);
    }
}

TEST_F(RealTimeTest, PointAndPackageGetters)
{
    TSPData_t point;
    // Not zero, so that the check below proves the call overwrites the point even when the list is
    // empty.
    point.price = 5;
    stock.GetTSPPoint(0, point);
    EXPECT_EQ(point.price, 0);  // empty list: all zero
    std::list<TSPData_t> day(3);
    int i = 0;
    for (TSPData_t& p : day)
        p.price = ++i;
    stock.SetTSPData(day);
    stock.GetTSPPoint(1, point);
    EXPECT_EQ(point.price, 2);
    // An index past the end gives the last point, here the third.
    stock.GetTSPPoint(7, point);
    EXPECT_EQ(point.price, 3);
    EXPECT_EQ(stock.GetTSPCount(), 3);

    TSPPackage first(2), second(1);
    stock.SetTSPPackage({first, second});
    // Starts with five elements to show that the getters replace the content rather than add to
    // it.
    TSPPackage out(5);
    stock.GetTSPPackageFrom(1, out);
    EXPECT_EQ(out.size(), 1u);
    // There are two groups, so index 2 is past the end and empties the output.
    stock.GetTSPPackageFrom(2, out);
    EXPECT_TRUE(out.empty());
    stock.GetLastTSPPackage(out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(stock.GetTSPPackageCount(), 2);
    std::size_t read = 0;
    // The group is handed to the function instead of being copied. For an index outside the list
    // the result is false and the function is not called.
    EXPECT_TRUE(stock.ReadTSPPackage(0, [&](const TSPPackage& group) { read = group.size(); }));
    EXPECT_EQ(read, 2u);
    for (int index : {-1, 2})
        EXPECT_FALSE(stock.ReadTSPPackage(index, [&](const TSPPackage&) { ADD_FAILURE() << index; }));
    stock.SetRawTSPPackage({RawTSPPackage(3)});
    EXPECT_EQ(stock.GetRawTSPPackageCount(), 1);
    stock.SetTSPPackageFlag(1);
    EXPECT_EQ(stock.GetTSPPackageFlag(), 1);
    stock.SetTSPState(2);
    EXPECT_EQ(stock.GetTSPState(), 2);
}

TEST_F(RealTimeTest, HistoryTimeShare)
{
    std::list<TSPData_t> first(2), second(5);
    // The price serves as reference for a day that has no bar in the day data.
    first.front().price = 7.5;
    stock.AddHistoryTSP(20240306, first);
    stock.AddHistoryTSP(20240306, second);  // the first list stays
    stock.AddHistoryTSP(20240305, first);
    stock.AddHistoryTSP(20240301, first);
    // An empty list is stored as well: the day is found later, with no points and a reference of
    // 0.
    stock.AddHistoryTSP(20240229, {});
    stock.AddHistoryTSP(TODAY, first);
    stock.AddKData(Bars({TODAY, 20240306, 20240305}), 0, true);

    // The three bars added above close at 17, 16 and 15. The reference for 20240306 is the 15 of
    // 20240305; that bar has none before it and uses its own open, 14.5.
    const struct {
        int date;
        double reference;
    } cases[] = {
        {20240306, 15},    // the close of the bar before
        {20240305, 14.5},  // the oldest bar: its own open
        {20240301, 7.5},   // no bar: the first point's price
        {20240229, 0},     // no bar and no point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // Reset for each row, so the expected 0 of the last one must really have been written.
        double reference = -1;
        std::vector<TSPData_t> v;
        ASSERT_TRUE(stock.GetHistoryTSPVector(c.date, reference, v));
        EXPECT_EQ(reference, c.reference);
        std::list<TSPData_t> l;
        ASSERT_TRUE(stock.GetHistoryTSPList(c.date, reference, l));
        EXPECT_EQ(l.size(), v.size());
    }
    double reference = 0;
    std::vector<TSPData_t> v;
    EXPECT_FALSE(stock.GetHistoryTSPVector(20240201, reference, v));
    HistoryTSP history;
    ASSERT_TRUE(stock.GetHistoryTSP(20240306, history));
    EXPECT_EQ(history.points.size(), 2u);
    EXPECT_TRUE(stock.HasHistoryTSP(20240306));
    EXPECT_FALSE(stock.HasHistoryTSP(20240201));
    EXPECT_FALSE(stock.HasHistoryTSP(TODAY));  // a stock's today is not history

    DVStock futures(Info(SH_FUTURES, FUTURES, "cu1005"));
    // For this futures security a list under today's date is kept, where the stock above refused
    // it.
    futures.AddHistoryTSP(TODAY, first);
    EXPECT_TRUE(futures.HasHistoryTSP(TODAY));
}

TEST_F(RealTimeTest, F10Texts)
{
    const F10Item a{L"公司概况", 0, "600000.txt", 0, 100};
    const F10Item b{L"财务分析", 1, "600000.txt", 100, 50};
    EXPECT_FALSE(stock.HasF10());
    stock.SetF10Text(a, L"lost");  // no items yet
    stock.SetF10List({a});
    stock.SetF10Text(a, L"text a");
    // The new list replaces the old one, but an item already known brings its loaded text along,
    // so it need not be loaded again.
    stock.SetF10List({a, b});  // a keeps its text
    EXPECT_TRUE(stock.HasF10());
    EXPECT_EQ(stock.GetF10Text(a), L"text a");
    EXPECT_EQ(stock.GetF10Text(b), L"");
    // An item outside the list gives an empty text, the same as a listed one whose text is not
    // loaded yet.
    EXPECT_EQ(stock.GetF10Text(F10Item{L"x", 9, "y", 0, 0}), L"");
    // The four empty items must be gone afterwards; the call replaces the list.
    std::list<F10Item> items(4);
    stock.GetF10Items(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.front().title, a.title);
}

TEST_F(RealTimeTest, PriceDecimals)
{
    // Market, kind and code count together. Kind 2 has 3 decimals in market 2 but 2 in market 1,
    // for kind 9 it is the other way round, and in market 9 the code separates EURUSD with 4 from
    // USDJPY with 2.
    const struct {
        int market, kind;
        const char* code;
        int decimals;
    } cases[] = {
        {9, 23, "EURUSD", 4}, {9, 23, "USDJPY", 2}, {10, 22, "x", 4},  {2, 2, "900901", 3},
        {1, 2, "200002", 2},  {1, 9, "112001", 3},  {2, 9, "122001", 2}, {1, 7, "031001", 3},
        {2, 12, "204001", 3}, {1, 14, "184688", 3}, {2, 17, "510050", 3}, {2, 1, "600000", 2},
        {2, 6, "000001", 2},  {5, 21, "cu1005", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DVStock s(Info(c.market, c.kind, c.code));
        EXPECT_EQ(s.GetPriceDecimals(), c.decimals);
    }
}

TEST_F(RealTimeTest, ChangeSignal)
{
    int calls = 0;
    // The function refers to the local counter, while the stock lives on after the test body, so
    // the connection has to be cut before the counter goes away.
    boost::signals2::connection c = stock.ConnectChanged([&calls] { ++calls; });
    EXPECT_TRUE(c.connected());
    stock.UpdateRTData(StockQuote(600, 1, 10.1, 100, 100), TODAY);
    EXPECT_EQ(calls, 0);  // the security itself never raises it
    stock.DisconnectChanged(c);
    EXPECT_FALSE(c.connected());
    stock.DisconnectChanged(c);  // a second time is harmless
}

} // namespace

} // namespace DVSecurityRealTime_test
