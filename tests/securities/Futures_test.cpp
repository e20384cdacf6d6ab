// Futures securities: the real-time update into day bar, time-share, ticks
// and minute bars; minute bars rebuilt from ticks; the rescaling kinds.

#include "DVFutures.h"

#include <cmath>

#include <gtest/gtest.h>

#include "SecurityTestSupport.h"

namespace Futures_test {

namespace {

using SecurityTest::Info;

// Also used as TODAY + 1 for the next day, which works on the plain number only because the date
// is not at the end of a month.
constexpr int TODAY = 20100315;

// Minutes since midnight, the unit of the time fields in these records: 9:00 is 540 and 23:59 is
// 1439.
constexpr uint16_t hm(int hour, int minute) { return static_cast<uint16_t>(hour * 60 + minute); }

// volume is the day's total and curVolume the part this record adds; nothing here ties them
// together, so a caller passes a matching pair. High and low stretch from the open of 3000 to
// last, and open interest is 5000 plus volume, so a total of 25 gives 5025 and can be recognised
// in points, ticks and bars.
RTData_t futuresQuote(uint16_t time, double last, double volume, double curVolume, int market = SH_FUTURES)
{
    RTData_t rt;
    rt.market = market;
    rt.code = "cu1005";
    rt.time = time;
    rt.lastPrice = last;
    rt.openPrice = 3000;
    rt.highPrice = std::max(3000.0, last);
    rt.lowPrice = std::min(3000.0, last);
    rt.bidPrice = last - 1;
    rt.askPrice = last + 1;
    rt.volume = volume;
    rt.curVolume = curVolume;
    rt.block.futures.refPrice = 2990;
    rt.block.futures.refPrice2 = 2995;
    rt.block.futures.openInterest = 5000 + volume;
    return rt;
}

class FuturesTest : public ::testing::Test
{
protected:
    // Runs after both members are built, so the futures object is created before the clock is put
    // at 9:00.
    FuturesTest() { context.clock.Set(TODAY, 9, 0); }

    std::vector<TSPData_t> points() const { return SecurityTest::Points(futures); }
    std::vector<TDPData_t> ticks() const { return SecurityTest::Ticks(futures); }
    // Commits four times, once for each of the periods 0 to 3 the tests ask for, because new bars
    // are not counted on to show in a copy before they are committed. The copy is newest first:
    // index 0 is the latest bar.
    std::vector<DayData_t> bars(int period)
    {
        for (int i = 0; i < 4; ++i)
            futures.CommitKData();
        std::vector<DayData_t> v;
        futures.CopyKData(v, period, false);
        return v;
    }

    // Declared before futures, so the context is there when the security is constructed and
    // outlives it.
    SecurityTest::ContextGuard context{TODAY};
    DVFutures futures{Info(SH_FUTURES, FUTURES, "cu1005")};
};

TEST_F(FuturesTest, RecordWithoutTradeOrPriceIsDropped)
{
    futures.UpdateRTData(futuresQuote(hm(9, 0), 3000, 10, 10), 0);
    // Price and volume are both zero here. A record with a price and no volume is still taken, as
    // the 9:08 record in MinuteBars shows.
    futures.UpdateRTData(futuresQuote(hm(9, 1), 0, 0, 0), 0);
    RTData_t rt;
    futures.GetRTData(rt);
    EXPECT_EQ(rt.time, hm(9, 0));
    EXPECT_EQ(rt.lastPrice, 3000);
}

TEST_F(FuturesTest, SameMinuteAddsUpAndWeightsTheAverage)
{
    futures.UpdateRTData(futuresQuote(hm(9, 0), 3000, 10, 10), 0);
    futures.UpdateRTData(futuresQuote(hm(9, 0), 3010, 40, 30), 0);
    std::vector<TSPData_t> p = points();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].price, 3010);
    // The average is weighted by volume: 10 at 3000 and 30 at 3010 give 120300 / 40 = 3007.5.
    EXPECT_DOUBLE_EQ(p[0].average, (10 * 3000.0 + 3010 * 30.0) / 40);
    EXPECT_EQ(p[0].volume, 40);
    EXPECT_EQ(p[0].totalVolume, 40);
    EXPECT_EQ(p[0].openInterest, 5040);
    EXPECT_EQ(p[0].askPrice, 3011);
    EXPECT_EQ(p[0].bidPrice, 3009);

    // Jumps over 9:01, and no filler point is made for it. The new average goes on from the last
    // point: (40 * 3007.5 + 3020 * 10) / 50 = 3010.
    futures.UpdateRTData(futuresQuote(hm(9, 2), 3020, 50, 10), 0);
    p = points();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].volume, 10);
    EXPECT_DOUBLE_EQ(p[1].average, (40 * p[0].average + 3020 * 10.0) / 50);

    // No day volume: the average stays instead of becoming NaN.
    RTData_t broken = futuresQuote(hm(9, 2), 3030, 0, 5);
    futures.UpdateRTData(broken, 0);
    EXPECT_FALSE(std::isnan(points().back().average));
    EXPECT_DOUBLE_EQ(points().back().average, p[1].average);

    // A late record of an earlier minute changes no point.
    futures.UpdateRTData(futuresQuote(hm(9, 1), 3040, 60, 5), 0);
    // No point exists for 9:01, yet none is inserted either: points are only updated at the end or
    // appended.
    EXPECT_EQ(points().size(), 2u);
}

TEST_F(FuturesTest, DayBarAndTicks)
{
    // Leaves one tick from the day before. The 8:59 record comes before the open and neither adds
    // a tick nor clears the old one; the first record of the session does both.
    TDPData_t yesterday;
    yesterday.time = hm(14, 59);
    futures.SetTDPData({yesterday});
    futures.UpdateRTData(futuresQuote(hm(8, 59), 3000, 10, 10), 0);
    EXPECT_EQ(ticks().size(), 1u);
    futures.UpdateRTData(futuresQuote(hm(9, 0), 3005, 20, 10), 0);  // the day opens: ticks cleared first
    futures.UpdateRTData(futuresQuote(hm(9, 1), 3010, 25, 5), 0);
    std::vector<TDPData_t> t = ticks();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].price, 3010);
    EXPECT_EQ(t[1].volume, 5);
    EXPECT_EQ(t[1].hour, 9);
    EXPECT_EQ(t[1].minute, 1);
    EXPECT_EQ(t[1].direction, 0);
    EXPECT_EQ(t[1].totalVolume, 25);
    EXPECT_EQ(t[1].openInterest, 5025);
    // The change is the previous open interest minus the new one, so a rise from 5020 to 5025
    // gives -5. Code that reads the sign has to know this direction.
    EXPECT_EQ(t[1].openInterestChange, 5020 - 5025);
    // A tick made from a real-time record carries no trade date, unlike the bars below.
    EXPECT_EQ(t[1].tradeDate, 0);

    std::vector<DayData_t> day = bars(0);
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].tradeDate, TODAY);
    // date holds the packed form and tradeDate the plain yyyymmdd number, so the two fields cannot
    // be compared with each other.
    EXPECT_EQ(static_cast<uint32_t>(day[0].date), PackDate(TODAY));
    EXPECT_EQ(day[0].close, 3010);
    EXPECT_EQ(day[0].amount, 5025);  // open interest
    EXPECT_EQ(day[0].refPrice, 2990);
    EXPECT_EQ(day[0].year, 2010);
    EXPECT_EQ(day[0].month, 3);
    EXPECT_EQ(day[0].day, 15);
    EXPECT_EQ(day[0].hour, 0);
}

TEST_F(FuturesTest, OutsideTheSessionsOnlyRecordAndDayBar)
{
    // Noon lies between the sessions. The latest record and the day bar take it, but everything
    // placed by minute of the session stays empty.
    futures.UpdateRTData(futuresQuote(hm(12, 0), 3000, 10, 10), 0);
    RTData_t rt;
    futures.GetRTData(rt);
    EXPECT_EQ(rt.time, hm(12, 0));
    EXPECT_EQ(bars(0).size(), 1u);
    EXPECT_TRUE(points().empty());
    EXPECT_TRUE(ticks().empty());
    EXPECT_TRUE(bars(1).empty());
}

TEST_F(FuturesTest, NewTradingDayClearsYesterdaysTimeShare)
{
    futures.SetTSPData(std::list<TSPData_t>(225));
    futures.UpdateRTData(futuresQuote(hm(9, 0), 3000, 10, 10), 0);  // index 0: 225 > 0 + 120
    EXPECT_EQ(points().size(), 1u);
    // Replaces the list, so the point made above is gone. 9:01 has index 1, and 120 is not greater
    // than 1 + 120, so the points are kept and the new one makes 121. The limit leaves room for
    // gaps without taking yesterday's full day for today's.
    futures.SetTSPData(std::list<TSPData_t>(120));
    futures.UpdateRTData(futuresQuote(hm(9, 1), 3001, 11, 1), 0);
    EXPECT_EQ(points().size(), 121u);
}

TEST_F(FuturesTest, MinuteBars)
{
    futures.UpdateRTData(futuresQuote(hm(9, 1), 3000, 10, 10), 0);
    futures.UpdateRTData(futuresQuote(hm(9, 1), 3004, 15, 5), 0);
    futures.UpdateRTData(futuresQuote(hm(9, 2), 2998, 20, 5), 0);
    futures.UpdateRTData(futuresQuote(hm(9, 7), 3002, 22, 2), 0);
    futures.UpdateRTData(futuresQuote(hm(9, 8), 3003, 22, 0), 0);  // no volume: no new 1-minute bar

    // Periods 1, 2 and 3 are the 1-minute, 5-minute and 60-minute bars. Each bar carries the
    // minute it starts at.
    std::vector<DayData_t> one = bars(1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[2].minute, 1);
    EXPECT_EQ(one[2].high, 3004);
    EXPECT_EQ(one[2].close, 3004);
    EXPECT_EQ(one[2].volume, 15);
    EXPECT_EQ(one[1].minute, 2);
    EXPECT_EQ(one[0].minute, 7);
    EXPECT_EQ(one[0].tradeDate, TODAY);
    EXPECT_EQ(one[0].hour, 9);

    std::vector<DayData_t> five = bars(2);
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[1].minute, 0);
    EXPECT_EQ(five[1].low, 2998);
    // Records at 9:01 and 9:02 fall into the bar that starts at 9:00: 10 + 5 + 5 = 20. The 9:07
    // record opens the 9:05 bar.
    EXPECT_EQ(five[1].volume, 20);
    EXPECT_EQ(five[0].minute, 5);
    EXPECT_EQ(five[0].close, 3003);  // the 9:08 record still updates the 9:05 bar

    std::vector<DayData_t> sixty = bars(3);
    ASSERT_EQ(sixty.size(), 1u);
    EXPECT_EQ(sixty[0].minute, 0);
    EXPECT_EQ(sixty[0].volume, 22);
    EXPECT_EQ(futures.GetOldestBarTime(1), PackDateTime(2010, 3, 15, 9, 1));
    // 0 stands for no usable time: it comes back for a period with a single bar as well as for
    // period 5, which has none.
    EXPECT_EQ(futures.GetOldestBarTime(3), 0u);  // one bar
    EXPECT_EQ(futures.GetOldestBarTime(5), 0u);
}

TEST_F(FuturesTest, NightSessionGoesOnAfterMidnight)
{
    DVFutures london(Info(LONDON_FUTURES, FUTURES, "CAD"));
    london.UpdateRTData(futuresQuote(hm(23, 59), 7000, 10, 10, LONDON_FUTURES), 0);
    // The clock moves with the record. Minute 1 is smaller than minute 1439, so order has to come
    // from the place in the session; by the bare minute the second record would look late and be
    // dropped from the time-share.
    context.clock.Set(TODAY + 1, 0, 1);
    london.UpdateRTData(futuresQuote(hm(0, 1), 7010, 20, 10, LONDON_FUTURES), 0);
    const std::vector<TSPData_t> p = SecurityTest::Points(london);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].price, 7010);
    london.CommitKData();
    london.CommitKData();
    std::vector<DayData_t> one;
    london.CopyKData(one, 1, false);
    ASSERT_EQ(one.size(), 2u);
    // The newest bar is the one after midnight, so the bars stay in session order too.
    EXPECT_EQ(one[0].hour, 0);
}

TEST_F(FuturesTest, DayHistoryMerge)
{
    // Day bars are passed newest first. The merge adds only what is older than the bars held, with
    // one exception: a single bar counts as a placeholder and gives way to the history, which is
    // why the first count is 2 and not 3.
    std::list<DayData_t> today = {SecurityTest::Bar(static_cast<int>(PackDate(TODAY)))};
    futures.AddKData(today, 0, true);
    std::list<DayData_t> history;
    for (int d : {20100312, 20100311})
        history.push_back(SecurityTest::Bar(static_cast<int>(PackDate(d))));
    futures.AddKData(history, 0, true);  // a lone bar is replaced
    EXPECT_EQ(futures.GetKCount(0), 2);
    std::list<DayData_t> older = {SecurityTest::Bar(static_cast<int>(PackDate(20100310)))};
    futures.AddKData(older, 0, true);
    EXPECT_EQ(futures.GetKCount(0), 3);
    // The same two days again, now inside the range held: adding them must not create duplicates.
    futures.AddKData(history, 0, true);  // not older: nothing
    EXPECT_EQ(futures.GetKCount(0), 3);
    futures.AddKData({}, 0, true);
    EXPECT_EQ(futures.GetKCount(0), 3);
}

// Each tick has volume 1, so a bar's volume is its number of ticks, and open interest equal to the
// price, so a bar's amount names the tick it came from. Only time gives the minute; hour and
// minute stay at their defaults.
std::list<TDPData_t> ticksAt(std::initializer_list<std::pair<uint16_t, double>> at)
{
    std::list<TDPData_t> list;
    for (const auto& [time, price] : at) {
        TDPData_t t;
        t.time = time;
        t.price = price;
        t.volume = 1;
        t.openInterest = static_cast<int32_t>(price);
        t.tradeDate = TODAY;
        t.year = 2010;
        t.month = 3;
        t.day = 15;
        list.push_back(t);
    }
    return list;
}

TEST_F(FuturesTest, MinuteBarsFromTicks)
{
    // 13:30-14:00, 14:00-14:30, 14:30-15:00 and the closing mark form one span.
    futures.SetTDPData(ticksAt({{hm(13, 30), 1}, {hm(14, 29), 3}, {hm(14, 30), 2}, {hm(15, 0), 5}}));
    std::list<DayData_t> bars;
    futures.BuildMinuteBars(bars, 60);
    // The list is newest first: front() is the 14:30 bar and back() the 13:30 one.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars.back().hour * 60 + bars.back().minute, hm(13, 30));
    EXPECT_EQ(bars.back().high, 3);
    EXPECT_EQ(bars.back().close, 3);
    EXPECT_EQ(bars.back().volume, 2);
    EXPECT_EQ(bars.front().hour * 60 + bars.front().minute, hm(14, 30));
    EXPECT_EQ(bars.front().close, 5);  // the 15:00 tick is in the 14:30 bar
    EXPECT_EQ(bars.front().amount, 5);
    EXPECT_EQ(bars.front().tradeDate, TODAY);
    EXPECT_EQ(static_cast<uint32_t>(bars.front().date), PackDate(TODAY));

    // Uses the same list again: four bars, not six, because the call replaces what was there. At
    // this width the closing mark is no longer folded into the bar before it.
    futures.BuildMinuteBars(bars, 1);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars.front().hour * 60 + bars.front().minute, hm(15, 0));  // a bar of its own

    // 9:00-10:15 and 10:30-11:30 are separate spans: the second starts at 10:30.
    futures.SetTDPData(ticksAt({{hm(9, 0), 1}, {hm(10, 31), 2}}));
    futures.BuildMinuteBars(bars, 5);
    // Two ticks give two bars; intervals without a tick produce none.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars.front().hour * 60 + bars.front().minute, hm(10, 30));

    // Puts the bars built from the ticks set above into the security's own data. The count is
    // checked after three commits, and again shows two 5-minute bars.
    futures.BuildMinuteKData();
    futures.CommitKData();
    std::vector<DayData_t> five;
    futures.CopyKData(five, 2, false);
    futures.CommitKData();
    futures.CommitKData();
    futures.CopyKData(five, 2, false);
    EXPECT_EQ(five.size(), 2u);

    DVFutures singapore(Info(SINGAPORE_FUTURES, FUTURES, "SGX"));
    singapore.SetTDPData(ticksAt({{hm(8, 0), 1}}));
    // bars still holds two entries from the call before, so a call that builds nothing must also
    // empty the list.
    singapore.BuildMinuteBars(bars, 1);
    EXPECT_TRUE(bars.empty());
    // futures still has its two ticks, so the empty result comes from the width of 0 alone.
    futures.BuildMinuteBars(bars, 0);
    EXPECT_TRUE(bars.empty());
}

TEST_F(FuturesTest, RescalingKinds)
{
    DVMoneyEx yen(Info(MONEY_EXCHANGE, MEXCHANGE, "USDJPY"));
    DVMoneyEx euro(Info(MONEY_EXCHANGE, MEXCHANGE, "EURUSD"));
    DVUSAFuel fuel(Info(NEWYORK_ENERGY, FUTURES, "HO1005"));
    // The calls go through DVSecurity pointers, so every input path has to reach the rescaling of
    // the actual class. USDJPY turns 100 into 1000; the other two turn it into 10.
    const struct {
        const char* name;
        DVSecurity* security;
        double factor;
    } kinds[] = {{"USDJPY", &yen, 10}, {"EURUSD", &euro, 0.1}, {"heating oil", &fuel, 0.1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        DVSecurity& s = *k.security;
        // Prices and both reference prices are rescaled, while volume and open interest are
        // amounts and must stay as they came.
        RTData_t in = futuresQuote(hm(12, 0), 100, 10, 10, s.GetMarket());
        s.UpdateRTData(in, 0);
        RTData_t rt;
        s.GetRTData(rt);
        EXPECT_DOUBLE_EQ(rt.lastPrice, 100 * k.factor);
        EXPECT_DOUBLE_EQ(rt.askPrice, 101 * k.factor);
        EXPECT_DOUBLE_EQ(rt.block.futures.refPrice, 2990 * k.factor);
        EXPECT_DOUBLE_EQ(rt.block.futures.refPrice2, 2995 * k.factor);
        EXPECT_DOUBLE_EQ(rt.block.futures.openInterest, 5010);
        EXPECT_DOUBLE_EQ(rt.volume, 10);

        TSPData_t point;
        point.price = 100;
        point.average = 100;
        point.askPrice = 100;
        s.SetTSPData({point});
        TSPData_t out;
        s.GetTSPPoint(0, out);
        EXPECT_DOUBLE_EQ(out.price, 100 * k.factor);
        // point itself is still at 100 after SetTSPData, so the history starts from raw numbers
        // and is scaled once, not twice.
        s.AddHistoryTSP(20100301, {point});
        HistoryTSP h;
        ASSERT_TRUE(s.GetHistoryTSP(20100301, h));
        EXPECT_DOUBLE_EQ(h.points.front().average, 100 * k.factor);

        TDPData_t tick;
        tick.price = 100;
        s.SetTDPData({tick});
        std::vector<TDPData_t> t;
        s.GetTDPDataVector(t);
        EXPECT_DOUBLE_EQ(t.front().price, 100 * k.factor);
    }
    // Only the pairs scale the average of a time-share point and the history's
    // ask; heating oil scales the average too.
    TSPData_t point;
    // Compares fields that are not treated alike. In the yen pair's live point the average stays
    // at 100, while its history point, added in the loop above, has its ask scaled to 1000.
    // Heating oil scales the live average to 10.
    point.price = point.average = point.askPrice = 100;
    yen.SetTSPData({point});
    TSPData_t out;
    yen.GetTSPPoint(0, out);
    EXPECT_DOUBLE_EQ(out.average, 100);
    HistoryTSP h;
    yen.GetHistoryTSP(20100301, h);
    EXPECT_DOUBLE_EQ(h.points.front().askPrice, 1000);
    fuel.SetTSPData({point});
    fuel.GetTSPPoint(0, out);
    EXPECT_DOUBLE_EQ(out.average, 10);

    DayData_t bar = SecurityTest::Bar(static_cast<int>(PackDate(20100312)), 100);
    // The reference price of a day bar is another difference: the pair scales it to 1000 along
    // with the close, heating oil scales the close alone and leaves 100.
    bar.refPrice = 100;
    yen.AddKData({bar}, 0, true);
    fuel.AddKData({bar}, 0, true);
    std::vector<DayData_t> v;
    yen.CopyKData(v, 0, false);
    // back() is the oldest bar, so this reads the one of 20100312 added above and not a bar of the
    // real-time record from the loop.
    EXPECT_DOUBLE_EQ(v.back().close, 1000);
    EXPECT_DOUBLE_EQ(v.back().refPrice, 1000);
    fuel.CopyKData(v, 0, false);
    EXPECT_DOUBLE_EQ(v.back().close, 10);
    EXPECT_DOUBLE_EQ(v.back().refPrice, 100);
}

} // namespace

} // namespace Futures_test
