// Indicator outputs, text matrices and sets, and the security's hooks for
// them: attachment, currency against the day bars and the alert notices.

#include "DVIndicatorSet.h"

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVStockKinds.h"
#include "SecurityTestSupport.h"

namespace Indicators_test {

namespace {

// Makes one value for each number given, with that number as its flag. Byte 22 of the data is
// filled in each value, flagged or not, so a match that looked at the data instead of the flag
// would turn up for the zeros as well.
std::vector<IndicatorValue> flags(std::initializer_list<int> values)
{
    std::vector<IndicatorValue> v;
    for (int f : values) {
        IndicatorValue p;
        p.flag = static_cast<uint8_t>(f);
        p.data[22] = 0x77;
        v.push_back(p);
    }
    return v;
}

TEST(Indicators, OutputSeries)
{
    DVIndicator series("MA5", flags({0, 1, 0, 1}));
    EXPECT_EQ(series.GetClassName(), "DVIndicator");
    EXPECT_EQ(series.GetValueCount(), 4u);
    // The count and the list start with wrong contents on purpose: the call must replace both, so
    // the 9 may not survive beside the positions found.
    int count = -1;
    std::list<int> indexes = {9};
    series.GetMatchedIndexes(count, indexes);
    EXPECT_EQ(count, 2);
    // Positions count from zero: flags 0, 1, 0, 1 match at 1 and 3.
    EXPECT_EQ(indexes, (std::list<int>{1, 3}));
    EXPECT_TRUE(series.IsLastMatched());
    series.SetValuesFromList({IndicatorValue{}});
    EXPECT_FALSE(series.IsLastMatched());
    const std::vector<IndicatorValue>& locked = series.LockValues();
    EXPECT_EQ(locked.size(), 1u);
    series.UnlockValues();
    series.ClearValues();
    EXPECT_FALSE(series.IsLastMatched());  // an empty series never matches

    IndicatorStyle style;
    style.triple = {1, 2, 3};
    style.flagInt = 1;
    style.intValue = 7;
    style.realValue = 2.5;
    style.text = "line";
    series.SetStyle(style);
    IndicatorStyleTriple triple;
    series.GetStyleTriple(triple);
    EXPECT_EQ(triple.third, 3);
    EXPECT_TRUE(series.IsFlagOne());
    EXPECT_EQ(series.GetStyleInt(), 7);
    EXPECT_EQ(series.GetStyleReal(), 2.5);
    EXPECT_EQ(series.GetStyle().text, "line");
}

TEST(Indicators, NotifierNames)
{
    // Groups 0 and 1 need the whole name, so DV_BUYX falls to 4. Otherwise a part of the name
    // decides: DV_BUY_RED is 2 and XBLUE is 3, and with both colours present, as in RED_BLUE, RED
    // wins. Case counts, which sends "red" to 4.
    const struct {
        const char* name;
        int group;
    } cases[] = {
        {"DV_BUY", 0}, {"DV_SELL", 1}, {"DV_BUYX", 4}, {"DV_BUY_RED", 2}, {"XBLUE", 3},
        {"RED_BLUE", 2}, {"red", 4}, {"", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DVNotifier n(L"/opt/dv", c.name);
        EXPECT_EQ(n.ClassifyName(), c.group);
        EXPECT_EQ(n.GetPicturePath(), L"/opt/dv/resource/Arrow_Red.bmp");
    }
    EXPECT_EQ(DVNotifier(L"", "x").GetClassName(), "DVNotifier");
}

TEST(Indicators, TextMatrix)
{
    DVMatrixOut matrix("table");
    EXPECT_EQ(matrix.GetRowCount(), 0);
    EXPECT_EQ(matrix.GetCell(0, 0), L"");
    // Cells lie row after row, at row * columns + column. With 3 columns, cells[1] is (0, 1) and
    // cells[5] is 1 * 3 + 2, so (1, 2); the other four stay empty.
    std::unique_ptr<std::string[]> cells(new std::string[6]);
    cells[1] = "ab";
    cells[5] = CodePage::WideToGBK(L"买入");
    matrix.SetCells(std::move(cells), 2, 3);
    EXPECT_EQ(matrix.GetRowCount(), 2);
    EXPECT_EQ(matrix.GetColumnCount(), 3);
    EXPECT_EQ(matrix.GetTextLength(), 6u);       // 2 + two GBK characters of 2 bytes
    EXPECT_EQ(matrix.GetWideTextLength(), 4u);
    EXPECT_EQ(matrix.GetCell(0, 1), L"ab");
    EXPECT_EQ(matrix.GetCell(1, 2), L"买入");
    EXPECT_EQ(matrix.GetCell(2, 0), L"");   // out of range
    EXPECT_EQ(matrix.GetCell(0, 3), L"");
    EXPECT_EQ(matrix.GetCell(-1, 0), L"");
    const std::string* locked = matrix.LockCells();
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked[1], "ab");
    matrix.UnlockCells();

    std::unique_ptr<std::string[]> longCell(new std::string[1]);
    longCell[0] = std::string(3000, 'x');
    matrix.SetCells(std::move(longCell), 1, 1);
    // GetCell limits what it returns: 2047 of the 3000 characters come back.
    EXPECT_EQ(matrix.GetCell(0, 0).size(), 2047u);
    matrix.ClearCells();
    EXPECT_EQ(matrix.GetRowCount(), 0);
    EXPECT_EQ(matrix.GetColumnCount(), 0);
    EXPECT_EQ(matrix.GetCell(0, 0), L"");
    EXPECT_EQ(matrix.GetTextLength(), 0u);
    matrix.SetName(CodePage::WideToGBK(L"表"));
    EXPECT_EQ(matrix.GetWideName(), L"表");
}

// What a reader does with locked cells: walks rows x columns of them.
std::size_t BytesThroughTheLock(const DVMatrixOut& matrix)
{
    const std::string* cells = matrix.LockCells();
    std::size_t total = 0;
    // The counts are read while the lock is held, so they belong to the array being walked; both
    // getters must therefore work for a thread that already holds the lock. With a count of zero
    // the pointer is not read, which matters when there is no array.
    const int count = matrix.GetRowCount() * matrix.GetColumnCount();
    for (int i = 0; i < count; ++i)
        total += cells[i].size();
    matrix.UnlockCells();
    return total;
}

TEST(Indicators, TextMatrixCounts)
{
    // A missing array or a negative count sets both counts to 0, whereas a plain zero leaves the
    // other count as given: 0 x 5 stays 0 and 5. Both negative is a case of its own because -2 *
    // -3 is 6, exactly the number of cells, so a check of the product alone would let it pass.
    const struct
    {
        const char* what;
        int cells;  // -1: no array
        int rows, columns;
        int keptRows, keptColumns;
    } cases[] = {
        {"no array", -1, 2, 3, 0, 0},
        {"negative rows", 6, -1, 3, 0, 0},
        {"negative columns", 6, 2, -3, 0, 0},
        {"both negative", 6, -2, -3, 0, 0},
        {"no rows", 0, 0, 5, 0, 5},
        {"no columns", 0, 3, 0, 3, 0},
        {"both given", 6, 2, 3, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DVMatrixOut matrix("m");
        std::unique_ptr<std::string[]> cells;
        if (c.cells >= 0) {
            cells.reset(new std::string[static_cast<std::size_t>(c.cells)]);
            for (int i = 0; i < c.cells; ++i)
                cells[static_cast<std::size_t>(i)] = "x";
        }
        matrix.SetCells(std::move(cells), c.rows, c.columns);
        // These must hold before the cells are walked below, because wrong counts could lead the
        // loop past the end of the array.
        ASSERT_EQ(matrix.GetRowCount(), c.keptRows);
        ASSERT_EQ(matrix.GetColumnCount(), c.keptColumns);
        const std::size_t bytes = static_cast<std::size_t>(c.keptRows * c.keptColumns);
        EXPECT_EQ(matrix.GetTextLength(), bytes);
        EXPECT_EQ(matrix.GetWideTextLength(), bytes);
        EXPECT_EQ(BytesThroughTheLock(matrix), bytes);
        EXPECT_EQ(matrix.GetCell(0, 0), bytes > 0 ? L"x" : L"");
    }
}

TEST(Indicators, SetOwnership)
{
    // AddOutput takes the caller's pointer by reference and empties it on success. A second output
    // named "K" and a null pointer are both refused.
    DVIndicatorSet set(L"KDJ");
    std::unique_ptr<DVIndicator_Base> k(new DVIndicator("K"));
    std::unique_ptr<DVIndicator_Base> again(new DVIndicator("K"));
    std::unique_ptr<DVIndicator_Base> none;
    EXPECT_TRUE(set.AddOutput(k));
    EXPECT_EQ(k, nullptr);
    EXPECT_FALSE(set.AddOutput(again));  // the caller keeps it
    EXPECT_NE(again, nullptr);
    EXPECT_FALSE(set.AddOutput(none));
    EXPECT_FALSE(set.HasNotifier());
    std::unique_ptr<DVIndicator_Base> n(new DVNotifier(L"", "DV_BUY"));
    set.AddOutput(n);
    EXPECT_TRUE(set.HasNotifier());
    EXPECT_TRUE(set.HasOutput("K"));
    EXPECT_EQ(set.GetOutput("missing"), nullptr);
    EXPECT_EQ(set.GetOutputs().begin()->first, "DV_BUY");  // byte order

    std::unique_ptr<DVMatrixOut> m(new DVMatrixOut("M"));
    EXPECT_TRUE(set.AddMatrix(m));
    EXPECT_TRUE(set.HasMatrix("M"));
    // After ClearOutputs the set no longer owns its outputs.
    std::unique_ptr<DVIndicator_Base> keptK(set.GetOutput("K"));
    // Both pointers are fetched before the clearing, since the set cannot find them by name
    // afterwards. ClearOutputs lets go of the objects without deleting them, and keptK and keptN
    // free them at the end of the test.
    std::unique_ptr<DVIndicator_Base> keptN(set.GetOutput("DV_BUY"));
    set.ClearOutputs();
    EXPECT_FALSE(set.HasOutput("K"));
    EXPECT_EQ(keptK->GetName(), "K");
    std::unique_ptr<DVMatrixOut> keptM(set.GetMatrix("M"));
    set.ClearMatrices();
    EXPECT_FALSE(set.HasMatrix("M"));
}

// A set "ALERT" with one notifier and one plain series.
std::unique_ptr<DVIndicatorSet> alertSet(std::initializer_list<int> notifierFlags, std::size_t points)
{
    // The notifier takes its length from the flags and the series from points, so a test can give
    // the two different lengths.
    auto set = std::make_unique<DVIndicatorSet>(L"ALERT");
    std::unique_ptr<DVIndicator_Base> notifier(new DVNotifier(L"", "DV_BUY", flags(notifierFlags)));
    std::unique_ptr<DVIndicator_Base> series(new DVIndicator("MA", std::vector<IndicatorValue>(points)));
    set->AddOutput(notifier);
    set->AddOutput(series);
    return set;
}

// Gives each test its own stock. Tests attach a set, change its notifier's values and call check,
// which starts from an empty list and so returns just that call's notices.
class SecurityIndicatorTest : public ::testing::Test
{
protected:
    std::list<NotifierNotice_t> check()
    {
        std::list<NotifierNotice_t> notices;
        stock.CheckNotifiers(notices, L"ALERT");
        return notices;
    }
    // Looks the output up anew on each call, so it reaches the set attached at that moment rather
    // than one removed earlier.
    DVIndicator_Base* notifier() { return stock.GetIndicatorOutput(L"ALERT", "DV_BUY"); }

    // Declared before the stock, so it is set up first and torn down last.
    SecurityTest::ContextGuard context;
    DVStock stock{SecurityTest::Info(SH, STOCKA, "600000")};
};

// A notice marks a change of the last flag since the check before, not the flag itself. The last
// flags run 1, 1, 1, 0, 0, 1 over the first six checks, giving raised, none, none, lowered, none,
// raised.
TEST_F(SecurityIndicatorTest, NoticesRiseOnceAndFallOnce)
{
    auto set = alertSet({0, 1}, 2);
    ASSERT_TRUE(stock.AddIndicator(set));
    std::list<NotifierNotice_t> notices = check();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices.front().raised);
    EXPECT_EQ(notices.front().security, SecurityID_t(SH, "600000"));
    EXPECT_EQ(notices.front().setName, L"ALERT");
    EXPECT_EQ(notices.front().notifierName, "DV_BUY");
    EXPECT_TRUE(check().empty());
    EXPECT_TRUE(check().empty());

    notifier()->SetValues(flags({1, 0}));
    notices = check();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices.front().raised);
    EXPECT_TRUE(check().empty());

    notifier()->SetValues(flags({1}));
    EXPECT_EQ(check().size(), 1u);

    // Removing the set forgets its alert states: a new set of the same name
    // raises again on its first check.
    stock.RemoveIndicator(L"ALERT");
    EXPECT_FALSE(stock.HasIndicator(L"ALERT"));
    auto fresh = alertSet({1}, 0);
    ASSERT_TRUE(stock.AddIndicator(fresh));
    EXPECT_EQ(check().size(), 1u);
}

TEST_F(SecurityIndicatorTest, FirstCheckWithoutMatchGivesNothing)
{
    auto set = alertSet({}, 0);
    stock.AddIndicator(set);
    // Without an earlier raise there is nothing to take back, so a first check on an empty
    // notifier stays silent instead of reporting a fall.
    EXPECT_TRUE(check().empty());
    notifier()->SetValues(flags({1}));
    EXPECT_EQ(check().size(), 1u);
    // Three leftover entries show that the list is emptied even when no set has the name asked
    // for.
    std::list<NotifierNotice_t> notices(3);
    stock.CheckNotifiers(notices, L"missing");
    EXPECT_TRUE(notices.empty());
}

TEST_F(SecurityIndicatorTest, AttachAndLookUp)
{
    auto first = alertSet({1}, 1);
    auto second = alertSet({0}, 1);
    DVIndicatorSet* attached = first.get();
    EXPECT_TRUE(stock.AddIndicator(first));
    EXPECT_FALSE(stock.AddIndicator(second));  // the first set stays
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(stock.GetIndicator(L"ALERT"), attached);
    EXPECT_EQ(stock.GetIndicator(L"other"), nullptr);
    EXPECT_TRUE(stock.IndicatorHasOutput(L"ALERT", "MA"));
    EXPECT_FALSE(stock.IndicatorHasOutput(L"ALERT", "MB"));
    EXPECT_FALSE(stock.IndicatorHasOutput(L"other", "MA"));
    EXPECT_TRUE(stock.HasNotifierOutput(L"ALERT"));
    EXPECT_FALSE(stock.HasNotifierOutput(L"other"));
    EXPECT_EQ(stock.GetIndicatorOutput(L"other", "MA"), nullptr);
    stock.RemoveIndicator(L"other");  // absent: nothing happens
    EXPECT_TRUE(stock.HasIndicator(L"ALERT"));
}

TEST_F(SecurityIndicatorTest, CurrencyAgainstTheDayBars)
{
    // Two day bars are the yardstick: a set is current when it has outputs, carries no stale mark
    // and its series do not fall short of the bars.
    stock.AddKData(SecurityTest::Bars({20240307, 20240306}), 0, true);
    auto empty = std::make_unique<DVIndicatorSet>(L"EMPTY");
    stock.AddIndicator(empty);
    EXPECT_FALSE(stock.IsIndicatorCurrent(L"EMPTY"));  // no outputs
    EXPECT_FALSE(stock.IsIndicatorCurrent(L"missing"));

    auto set = alertSet({0, 0}, 2);
    stock.AddIndicator(set);
    EXPECT_TRUE(stock.IsIndicatorCurrent(L"ALERT"));
    // The mark alone is enough: the lengths still match the two bars.
    stock.MarkIndicatorStale(L"ALERT");
    EXPECT_FALSE(stock.IsIndicatorCurrent(L"ALERT"));
    check();  // clears the stale mark
    EXPECT_TRUE(stock.IsIndicatorCurrent(L"ALERT"));
    stock.AddKData(SecurityTest::Bars({20240305}), 0, true);
    EXPECT_FALSE(stock.IsIndicatorCurrent(L"ALERT"));  // one point short

    // A set of plain series only gives no notices and still clears the mark.
    auto plain = std::make_unique<DVIndicatorSet>(L"PLAIN");
    std::unique_ptr<DVIndicator_Base> series(new DVIndicator("MA", std::vector<IndicatorValue>(3)));
    plain->AddOutput(series);
    stock.AddIndicator(plain);
    stock.MarkIndicatorStale(L"PLAIN");
    std::list<NotifierNotice_t> notices;
    stock.CheckNotifiers(notices, L"PLAIN");
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(stock.IsIndicatorCurrent(L"PLAIN"));

    // The stale mark survives removal.
    stock.MarkIndicatorStale(L"PLAIN");
    stock.RemoveIndicator(L"PLAIN");
    auto again = std::make_unique<DVIndicatorSet>(L"PLAIN");
    std::unique_ptr<DVIndicator_Base> s2(new DVIndicator("MA", std::vector<IndicatorValue>(3)));
    again->AddOutput(s2);
    stock.AddIndicator(again);
    // The new set has three points for three bars, yet the mark was kept under the name and still
    // applies. A check would clear it, as it did above.
    EXPECT_FALSE(stock.IsIndicatorCurrent(L"PLAIN"));
}

} // namespace

} // namespace Indicators_test
