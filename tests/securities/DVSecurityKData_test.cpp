// K data of a security: the merge rules, publication, the readers and the
// price-adjusted day vector.

#include "DVSecurity.h"

#include <gtest/gtest.h>

#include "DVStockKinds.h"
#include "SecurityTestSupport.h"

namespace DVSecurityKData_test {

namespace {

using SecurityTest::Bar;
using SecurityTest::Bars;
using SecurityTest::DatesOf;
using SecurityTest::Info;

// Commits once and returns the dates of the unadjusted bars, newest first. One commit publishes
// the day bars or a single minute group, so this shows the wanted period only when no other one is
// waiting before it.
std::vector<int> published(DVSecurity& s, int period = 0)
{
    s.CommitKData();
    std::vector<DayData_t> bars;
    s.CopyKData(bars, period, false);
    return DatesOf(bars);
}

// The context is declared before the stock, so it is set up first and torn down last, and the
// stock never outlives it.
class KDataTest : public ::testing::Test
{
protected:
    SecurityTest::ContextGuard context;
    DVStock stock{Info(SH, STOCKA, "600000")};
};

TEST_F(KDataTest, DayMergeRules)
{
    // Day lists run from newest to oldest and are joined as a whole, not bar by bar. {9, 8} takes
    // {7, 6} because that list lies entirely behind it, but {9, 8, 7} overlaps and is dropped,
    // including its 7. Only a lone bar gives way to a longer list, and only if that list starts
    // with the same date.
    const struct {
        const char* name;
        std::initializer_list<int> pending;
        std::initializer_list<int> added;
        std::vector<int> result;
    } cases[] = {
        {"empty list takes the bars", {}, {3, 2, 1}, {3, 2, 1}},
        {"a lone bar of the same date is replaced", {5}, {5, 4, 3}, {5, 4, 3}},
        {"a lone bar of another date stays", {5}, {6, 5}, {5}},
        {"older history is appended", {9, 8}, {7, 6}, {9, 8, 7, 6}},
        {"overlapping bars change nothing", {9, 8}, {9, 8, 7}, {9, 8}},
        {"newer bars change nothing", {9, 8}, {10}, {9, 8}},
        {"an empty list changes nothing", {9, 8}, {}, {9, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DVStock s(Info(SH, STOCKA, "600000"));
        // With true the bars are readable at once; with false, as in the next call, they wait for
        // a commit, which published() makes.
        s.AddKData(Bars(c.pending), 0, true);
        s.AddKData(Bars(c.added), 0, false);
        EXPECT_EQ(published(s), c.result);
    }
}

// The trading date is the same for these bars, so only hour and minute can order them. 10:02 gets
// the date 1002, which DatesOf then returns.
DayData_t minuteBar(int hour, int minute, double close)
{
    DayData_t bar;
    bar.tradeDate = 20240307;
    bar.hour = hour;
    bar.minute = minute;
    bar.date = hour * 100 + minute;  // lets the test read the order
    bar.close = close;
    return bar;
}

TEST_F(KDataTest, MinuteMergeRules)
{
    // The closes tell where a bar came from: in the rows with two lists the first has 1 and the
    // second 2. In the interleaved row 10:03 exists only in the first list and keeps 1, while
    // 10:01 is in both and ends with 2, so the later call wins for an equal time.
    const struct {
        const char* name;
        std::vector<DayData_t> pending;
        std::vector<DayData_t> added;
        std::vector<int> result;
        std::vector<double> closes;
    } cases[] = {
        {"empty list takes the bars", {}, {minuteBar(10, 2, 1), minuteBar(10, 1, 2)}, {1002, 1001}, {1, 2}},
        {"interleaved bars merge by time",
         {minuteBar(10, 3, 1), minuteBar(10, 1, 1)},
         {minuteBar(10, 4, 2), minuteBar(10, 2, 2), minuteBar(10, 1, 2)},
         {1004, 1003, 1002, 1001},
         {2, 1, 2, 2}},
        {"older bars are appended", {minuteBar(10, 3, 1)}, {minuteBar(10, 2, 2), minuteBar(10, 1, 2)},
         {1003, 1002, 1001}, {1, 2, 2}},
        {"a newer bar goes in front", {minuteBar(10, 5, 1), minuteBar(10, 4, 1)}, {minuteBar(10, 6, 2)},
         {1006, 1005, 1004}, {2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DVStock s(Info(SH, STOCKA, "600000"));
        // Period 1 holds minute bars. Unlike day lists they are merged by time, so a newer bar is
        // taken in front instead of being ignored.
        s.AddKData(std::list<DayData_t>(c.pending.begin(), c.pending.end()), 1, true);
        s.AddKData(std::list<DayData_t>(c.added.begin(), c.added.end()), 1, true);
        s.CommitKData();
        std::vector<DayData_t> bars;
        s.CopyKData(bars, 1, false);
        EXPECT_EQ(DatesOf(bars), c.result);
        std::vector<double> closes;
        for (const DayData_t& b : bars)
            closes.push_back(b.close);
        EXPECT_EQ(closes, c.closes);
    }
}

TEST_F(KDataTest, PrependSetAndUpdate)
{
    stock.AddKData(Bars({9, 8}), 0, false);
    // The given list holds the two known bars plus older ones; the result gains 7 and 6 without
    // repeating 9 and 8.
    stock.PrependKData(Bars({9, 8, 7, 6}), 0, false);
    EXPECT_EQ(published(stock), (std::vector<int>{9, 8, 7, 6}));
    // A list that brings nothing older must not shorten the history.
    stock.PrependKData(Bars({9, 8}), 0, false);
    EXPECT_EQ(published(stock), (std::vector<int>{9, 8, 7, 6}));

    // Today's bar (9, kept up by real time) survives a reload of the history.
    std::list<DayData_t> today = {Bar(9, 99)};
    stock.UpdateKData(today, 0);
    // The reload has its own bar 9, but the one with close 99 stays in front and only the bars
    // behind it are exchanged.
    stock.SetKData(Bars({9, 8, 7, 6, 5}), 0, true);
    std::vector<DayData_t> bars;
    stock.CopyKData(bars, 0, false);
    EXPECT_EQ(DatesOf(bars), (std::vector<int>{9, 8, 7, 6, 5}));
    EXPECT_EQ(bars.front().close, 99);
    // The new list lacks 9, which is kept all the same, while 6 and 5 are gone because the rest is
    // replaced.
    stock.SetKData(Bars({8, 7}), 0, false);
    EXPECT_EQ(published(stock), (std::vector<int>{9, 8, 7}));
    // An empty reload removes the history behind the newest bar but not that bar.
    stock.SetKData({}, 0, false);
    EXPECT_EQ(published(stock), (std::vector<int>{9}));

    // UpdateKData overwrites equal dates and drops bars without a match.
    stock.SetKData(Bars({8, 7, 6}), 0, false);
    // 10 and 5 have no bar of their date in {9, 8, 7, 6} and are dropped; an update never
    // lengthens the list.
    stock.UpdateKData({Bar(10, 1), Bar(8, 88), Bar(5, 1)}, 0);
    stock.CommitKData();
    stock.CopyKData(bars, 0, false);
    EXPECT_EQ(DatesOf(bars), (std::vector<int>{9, 8, 7, 6}));
    EXPECT_EQ(bars[1].close, 88);

    // The result tells whether a bar of that date was there to replace; 3 is not added.
    EXPECT_TRUE(stock.ReplaceDayBar(7, Bar(7, 77)));
    EXPECT_FALSE(stock.ReplaceDayBar(3, Bar(3)));
    // Clearing works on the pending bars, so readers see the empty list only after the commit in
    // published().
    stock.ClearKData(0);
    EXPECT_TRUE(published(stock).empty());
}

TEST_F(KDataTest, PublicationAndDayOnlyOperations)
{
    stock.AddKData(Bars({9, 8}), 0, true);
    // The published 9 and 8 stay readable after this call; the three bars added next replace them
    // at the first commit.
    stock.ClearKData(0);
    stock.AddKData(Bars({9, 8, 7}), 0, false);
    EXPECT_EQ(stock.GetKCount(0), 2);  // readers see only published bars
    // Periods 1 and 2 now wait along with the day bars, so three commits are needed before all of
    // them can be read.
    stock.AddKData({minuteBar(10, 1, 1)}, 1, false);
    stock.AddKData({minuteBar(10, 5, 1)}, 2, false);
    stock.CommitKData();  // the day first
    EXPECT_EQ(stock.GetKCount(0), 3);
    std::vector<DayData_t> minutes;
    stock.CopyKData(minutes, 1, false);
    EXPECT_TRUE(minutes.empty());
    stock.CommitKData();  // then one minute group per call
    stock.CopyKData(minutes, 1, false);
    EXPECT_EQ(minutes.size(), 1u);
    stock.CopyKData(minutes, 2, false);
    EXPECT_TRUE(minutes.empty());
    stock.CommitKData();
    stock.CopyKData(minutes, 2, false);
    EXPECT_EQ(minutes.size(), 1u);

    // Period 1 has a published bar, yet the count is 0 and the lock returns null: both serve day
    // bars only, and minute bars are read through CopyKData.
    EXPECT_EQ(stock.GetKCount(1), 0);
    EXPECT_EQ(stock.LockKData(1), nullptr);
    stock.SetKReady(true, 0);
    // Setting the flag for period 2 has no effect on what IsKReady returns for it, while period 7
    // reads as ready without having been set.
    stock.SetKReady(true, 2);
    EXPECT_TRUE(stock.IsKReady(0));
    EXPECT_FALSE(stock.IsKReady(2));
    EXPECT_TRUE(stock.IsKReady(7));
    stock.SetKState(3);
    EXPECT_EQ(stock.GetKState(), 3);
}

TEST_F(KDataTest, Readers)
{
    DayData_t bar, older;
    // Both start at -1, so the zeros below prove that the call writes its outputs even when there
    // are no bars.
    int newest = -1, oldest = -1;
    stock.GetKDateRange(newest, oldest);
    EXPECT_EQ(newest, 0);
    EXPECT_EQ(oldest, 0);
    // Without bars there is nothing newer, so the date 5 counts as the newest.
    EXPECT_TRUE(stock.IsNewestDate(5));
    stock.GetLastDayBar(bar);
    EXPECT_EQ(bar.date, 0);

    stock.AddKData(Bars({20240307}), 0, true);
    // One bar is not enough for an oldest date; the answer is 0, the same as for no date.
    EXPECT_EQ(stock.GetOldestKDate(), 0);  // one bar
    EXPECT_EQ(stock.GetNextKDate(20240307), 0);

    stock.ClearKData(0);
    // The dates 8 and 6 are left out on purpose, to tell a range check from a search for a bar.
    stock.AddKData(Bars({10, 9, 7, 5}), 0, true);
    stock.GetKDateRange(newest, oldest);
    EXPECT_EQ(newest, 10);
    EXPECT_EQ(oldest, 5);
    // No bar has the date 6, but it lies between 5 and 10, and only the two ends are compared.
    EXPECT_TRUE(stock.IsDateInKRange(6));
    EXPECT_FALSE(stock.IsDateInKRange(11));
    EXPECT_EQ(stock.GetOldestKDate(), 5);
    EXPECT_TRUE(stock.IsNewestDate(10));
    EXPECT_FALSE(stock.IsNewestDate(9));
    stock.GetPrevDayBar(bar);
    EXPECT_EQ(bar.date, 9);

    // The next date is the one towards the newest bar: 7 leads to 9 across the gap. 0 means there
    // is none, either because the date is already the newest or because no bar has it, as with 8.
    const struct {
        int date;
        int next;
    } nexts[] = {{10, 0}, {11, 0}, {9, 10}, {7, 9}, {5, 7}, {8, 0}, {4, 0}};
    for (const auto& c : nexts)
        EXPECT_EQ(stock.GetNextKDate(c.date), c.next) << c.date;

    // The marker shows whether the call wrote to the older bar. Without an older bar it still
    // returns true and leaves the caller's value, so a caller must preset it.
    older.date = -1;
    EXPECT_TRUE(stock.GetDayBarPair(9, bar, older));
    EXPECT_EQ(bar.date, 9);
    EXPECT_EQ(older.date, 7);
    older.date = -1;
    EXPECT_TRUE(stock.GetDayBarPair(5, bar, older));  // the oldest bar has none before it
    EXPECT_EQ(older.date, -1);
    EXPECT_FALSE(stock.GetDayBarPair(8, bar, older));
    // Index 0 is the newest bar, so in 10, 9, 7, 5 the date 7 is at 2.
    EXPECT_EQ(stock.FindDayBarIndex(7), 2);
    EXPECT_EQ(stock.FindDayBarIndex(8), -1);
}

TEST_F(KDataTest, SearchStopsOnceBothSidesWerePassed)
{
    // An out-of-order list: the walk from the newest bar passes 10 (above)
    // and 8 (below) and gives up before it reaches 9.
    stock.AddKData(Bars({10, 8, 9}), 0, true);
    // Day bars are not sorted when they are added; the searches by date rely on the caller to
    // deliver them newest first.
    DayData_t bar, older;
    EXPECT_EQ(stock.FindDayBarIndex(9), -1);
    EXPECT_FALSE(stock.GetDayBarPair(9, bar, older));
    EXPECT_FALSE(stock.ReplaceDayBar(9, Bar(9)));
    EXPECT_TRUE(stock.GetDayBar(9, bar));  // this one searches the whole vector
    EXPECT_EQ(bar.date, 9);
}

TEST_F(KDataTest, FuturesOldestDateIsTheTradingDate)
{
    DVStock futuresKind(Info(SH_FUTURES, FUTURES, "cu1005"));
    // Two bars are needed here, because a list with a single bar reports no oldest date.
    std::list<DayData_t> bars = Bars({2, 1});
    for (DayData_t& b : bars) {
        // The trading date has to be set first, since the packed date is made from it: bar 1 gets
        // 20100301, and that is the value expected back, not the packed one.
        b.tradeDate = 20100300 + b.date;
        b.date = static_cast<int32_t>(PackDate(b.tradeDate));
    }
    futuresKind.AddKData(bars, 0, true);
    EXPECT_EQ(futuresKind.GetOldestKDate(), 20100301);
}

TEST_F(KDataTest, AdjustedDayVector)
{
    // A ten-for-one split (90 bonus shares per ten), then 5 in cash per ten
    // shares, then a rights issue; a record of another category is ignored.
    const SecurityID_t id(SH, "600000");
    // Bonus shares per ten: (10 + 90) / 10 gives the factor 10 from this date on.
    context.changes.Add(id, CapitalChange{20240304, 1, 0, 0, 90, 0});
    // With 100 in each of its fields this record would visibly spoil the prices from 20240305 on
    // if its category were counted.
    context.changes.Add(id, CapitalChange{20240305, 2, 100, 100, 100, 100});
    context.changes.Add(id, CapitalChange{20240306, 1, 5, 0, 0, 0});
    // Two new shares per ten at a price of 8: the factor grows by (10 + 2) / 10 = 1.2, and the
    // money paid in is taken off.
    context.changes.Add(id, CapitalChange{20240307, 1, 0, 8, 0, 2});
    stock.AddKData(Bars({20240307, 20240306, 20240305, 20240304, 20240303}), 0, true);

    // Closes are 17 ... 13. Before the split unchanged; from it on x10; from
    // the dividend on + 10 x 5 / 10 (the factor before it times the cash).
    std::vector<DayData_t> adjusted;
    stock.CopyKData(adjusted, 0, true);
    ASSERT_EQ(adjusted.size(), 5u);
    // 20240307: F = 10 x 1.2 = 12; A = 10 x 5/10 = 5; B = CCF(20240306) x 8 x 2 / 10 = 10 x 1.6 = 16.
    EXPECT_DOUBLE_EQ(adjusted[0].close, 17 * 12 + 5 - 16);
    // 16 x 10 + 5 = 165; the rights issue comes a day later and does not touch this bar.
    EXPECT_DOUBLE_EQ(adjusted[1].close, 16 * 10 + 5);
    EXPECT_DOUBLE_EQ(adjusted[2].close, 15 * 10);
    EXPECT_DOUBLE_EQ(adjusted[3].close, 14 * 10);
    EXPECT_DOUBLE_EQ(adjusted[4].close, 13);
    EXPECT_DOUBLE_EQ(adjusted[3].open, 13.5 * 10);
    EXPECT_DOUBLE_EQ(adjusted[3].volume, 1000);  // only prices are adjusted

    DayData_t bar;
    stock.GetLastDayBar(bar);
    EXPECT_DOUBLE_EQ(bar.close, 17);
    // The switch is static and applies to the readers without an argument of their own.
    // GetLastDayBar gave the plain 17 above and gives 204 + 5 - 16 = 193 from here on.
    SecurityContext::SetReha(true);
    stock.GetLastDayBar(bar);
    EXPECT_DOUBLE_EQ(bar.close, 17 * 12 + 5 - 16);
    stock.GetPrevDayBar(bar);
    EXPECT_DOUBLE_EQ(bar.close, 165);
    DayData_t older;
    ASSERT_TRUE(stock.GetDayBarPair(20240305, bar, older));
    EXPECT_DOUBLE_EQ(bar.close, 150);
    EXPECT_DOUBLE_EQ(older.close, 140);
    ASSERT_TRUE(stock.GetDayBar(20240303, bar));
    EXPECT_DOUBLE_EQ(bar.close, 13);
    // The pointer leads to the adjusted vector while the switch is on. It is meant for use up to
    // the matching UnlockKData call.
    const std::vector<DayData_t>* locked = stock.LockKData(0);
    ASSERT_NE(locked, nullptr);
    EXPECT_DOUBLE_EQ((*locked)[2].close, 150);
    stock.UnlockKData(0);

    // Without capital changes the adjusted vector is the plain one.
    DVStock plain(Info(SH, STOCKA, "600001"));
    plain.AddKData(Bars({20240307, 20240306}), 0, true);
    std::vector<DayData_t> a, b;
    plain.CopyKData(a, 0, true);
    plain.CopyKData(b, 0, false);
    EXPECT_EQ(DatesOf(a), DatesOf(b));
    EXPECT_DOUBLE_EQ(a[0].close, b[0].close);
}

TEST_F(KDataTest, TodaysAdjustedBarFollowsRealTime)
{
    const SecurityID_t id(SH, "600000");
    context.changes.Add(id, CapitalChange{20240301, 1, 0, 0, 10, 0});  // doubles every later bar
    stock.AddKData(Bars({20240307, 20240306}), 0, true);
    SecurityContext::SetReha(true);

    // 600 is the minute of the day, 10:00. The last price 18.5 doubles to the 37 expected below.
    RTData_t rt = SecurityTest::StockQuote(600, 1, 18.5, 1000, 1000, 18.4, 18.5, 16);
    // The date equals that of the newest published bar, so this bar is overwritten in place, in
    // the plain vector and in the adjusted one.
    stock.UpdateRTData(rt, 20240307);
    DayData_t bar;
    stock.GetLastDayBar(bar);  // no commit in between
    EXPECT_DOUBLE_EQ(bar.close, 37);
    EXPECT_DOUBLE_EQ(bar.high, 37);
    SecurityContext::SetReha(false);
    stock.GetLastDayBar(bar);
    EXPECT_DOUBLE_EQ(bar.close, 18.5);

    // A new day's bar waits for the commit, which rebuilds the adjusted vector.
    SecurityContext::SetReha(true);
    // No published bar has this date yet, so the readers still end at 20240307 until the commit;
    // then 19 x 2 = 38.
    stock.UpdateRTData(SecurityTest::StockQuote(600, 2, 19, 10, 10, 18.9, 19, 18.5), 20240308);
    stock.GetLastDayBar(bar);
    EXPECT_EQ(bar.date, 20240307);
    stock.CommitKData();
    stock.GetLastDayBar(bar);
    EXPECT_EQ(bar.date, 20240308);
    EXPECT_DOUBLE_EQ(bar.close, 38);
    // Now 20240308 is published and the update works in place again, giving 19.5 x 2 = 39 without
    // a commit.
    stock.UpdateRTData(SecurityTest::StockQuote(601, 3, 19.5, 20, 10, 19.4, 19.5, 18.5), 20240308);
    stock.GetLastDayBar(bar);
    EXPECT_DOUBLE_EQ(bar.close, 39);
}

} // namespace

} // namespace DVSecurityKData_test
