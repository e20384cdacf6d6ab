// The local block filler: the sort keys and orders and the page cut as
// tables, the kept sorter's re-ranks as the rows change, members collected
// by category and exchange, subscriptions that pair up across restarts and
// user-block changes, the list-changed rule of SetPage, and re-sorts driven
// by the monitor's refreshed quotes.

#include "DVBlockFiller_NS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BlockTestSupport.h"
#include "LogCapture.h"
#include "RankListSorter.h"
#include "ShowItemSort.h"

namespace DVBlockFiller_NS_test {

using BlockTest::Ids;
using BlockTest::Rig;
using BlockTest::WaitFor;
using TestSupport::LogCapture;

namespace {

// Lives at namespace scope, so it is built before the tests run and destroyed after them, and
// spans the XML parser of every Rig.
const XMLLibraryScope g_xmlLibrary;

// Sets just what the orders by code, name, price and change read; the other quote fields keep
// their defaults.
RankRow row(int market, const std::string& code, const std::wstring& name, double price, double prevClose)
{
    RankRow r;
    r.id = SecurityID_t(market, code);
    r.name = name;
    r.rt.market = market;
    r.rt.code = code;
    r.rt.lastPrice = price;
    r.rt.block.stock.prevClose = prevClose;
    return r;
}

// Rows are compared by name in these tests because a security may be listed twice: two rows with
// one id and equal prices differ in nothing else.
std::vector<std::wstring> namesOf(const std::list<RankRow>& rows)
{
    std::vector<std::wstring> names;
    for (const RankRow& r : rows)
        names.push_back(r.name);
    return names;
}

TEST(DVBlockFiller_NS, SortKeysOrdersAndTieBreak)
{
    // r1..r6 in member order.
    const std::list<RankRow> members = {
        row(SH, "600005", L"b", 10.00, 10.00),   // rate 0
        row(SZ, "000007", L"a", 11.00, 10.00),   // rate +10
        row(SH, "600002", L"c", 0.00005, 10.0),  // no price: rate 0, price equal to r4's
        row(SZ, "600005", L"b", 0.0, 0.0),       // r1's code and name on the other market
        row(SH, "000003", L"d", 9.00, 0.0),      // previous close 0: rate 0
        row(SZ, "300001", L"e", 12.00, 12.50),   // rate -4
    };
    std::map<SecurityID_t, std::string> label;
    // The right side of an assignment is evaluated first since C++17, so size() is read before
    // label[r.id] inserts its entry, and the first row becomes r1.
    for (const RankRow& r : members)
        label[r.id] = "r" + std::to_string(label.size() + 1);
    // Order 1 runs upward for code and name but downward for price and change, and order 2 is the
    // opposite. Ties do not turn with the direction: r1 stays ahead of r4 both ways. By change,
    // r1, r4, r3 and r5 all have rate 0 and stand in that sequence, greater code first, between r2
    // at +10 and r6 at -4; order 2 just swaps r2 and r6 around them.
    struct Case
    {
        int column, order;
        const char* expected;
    } cases[] = {
        {ShowItemSort::CODE, 1, "r5 r2 r6 r3 r1 r4"},  // equal codes: the greater market first
        {ShowItemSort::CODE, 2, "r1 r4 r3 r6 r2 r5"},
        {ShowItemSort::NAME, 0, "r2 r1 r4 r3 r5 r6"},
        {ShowItemSort::NAME, 2, "r6 r5 r3 r1 r4 r2"},
        {ShowItemSort::CUR_PRICE, 1, "r6 r2 r1 r5 r4 r3"},  // near-zero prices equal: greater code first
        {ShowItemSort::CUR_PRICE, 2, "r4 r3 r5 r1 r2 r6"},
        {ShowItemSort::UP_RATE, 1, "r2 r1 r4 r3 r5 r6"},
        {ShowItemSort::UP_RATE, 2, "r6 r1 r4 r3 r5 r2"},
        {ShowItemSort::YCLOSE_PRICE, 1, "r1 r2 r3 r4 r5 r6"},  // not sorted: member order
        {ShowItemSort::YCLOSE_PRICE, 2, "r1 r2 r3 r4 r5 r6"},
        {99, 0, "r1 r2 r3 r4 r5 r6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << c.order);
        // SortRows works in place, so each case starts again from member order; otherwise the
        // columns that are not sorted would show the order of the case before.
        std::list<RankRow> rows = members;
        DVBlockFiller_NS::SortRows(rows, c.column, c.order);
        std::string got;
        for (const RankRow& r : rows)
            got += (got.empty() ? "" : " ") + label[r.id];
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DVBlockFiller_NS, EqualRowsKeepTheirMemberOrder)
{
    // One security listed twice (overlapping prefixes): every key is equal.
    const std::list<RankRow> members = {row(SH, "600005", L"first", 10, 9), row(SZ, "000001", L"other", 11, 9),
                                        row(SH, "600005", L"second", 10, 9)};
    for (const int column : {ShowItemSort::CODE, ShowItemSort::CUR_PRICE, ShowItemSort::UP_RATE}) {
        // Both directions matter: a downward sort made by reversing an upward one would put
        // "second" ahead of "first".
        for (const int order : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            std::list<RankRow> rows = members;
            DVBlockFiller_NS::SortRows(rows, column, order);
            std::vector<std::wstring> names = namesOf(rows);
            // Where the third row lands depends on the column and the direction, so it is taken
            // out and just the order of the twins is compared.
            names.erase(std::remove(names.begin(), names.end(), L"other"), names.end());
            EXPECT_EQ(names, (std::vector<std::wstring>{L"first", L"second"}));
        }
    }
}

// The sort by change over many rows, few changes among them (long runs of
// ties), codes that are prefixes of each other, both markets, rows without
// a price and ids listed twice: the order the list's own stable sort with
// the row orders gives, in both directions.
TEST(DVBlockFiller_NS, ByChangeOverManyRowsIsTheRowOrdersStableSort)
{
    std::list<RankRow> members;
    const char* const codes[] = {"6", "60", "600", "600000", "600001", "000001", "00000", "9", "159901"};
    // The changes take the 13 whole percentages from -6 to +6, apart from rows without a price or
    // a previous close. Nine stems, five final digits and two markets give at most 90 different
    // ids for 3000 rows, so full ties are frequent. The name is the row number and thus unique,
    // which makes a swap of two tied rows visible.
    for (int i = 0; i < 3000; ++i) {
        const double prevClose = i % 97 == 0 ? 0 : 10 + i % 7;
        const double price = i % 89 == 0 ? 0 : prevClose * (1 + (i * 7919 % 13 - 6) / 100.0);
        members.push_back(row(i % 3 ? SH : SZ, codes[i * 31 % 9] + std::to_string(i % 40 == 0 ? 0 : i % 5),
                              std::to_wstring(i), price, prevClose));
    }
    for (const int order : {1, ShowItemSort::ORDER_REVERSE}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        std::list<RankRow> expected = members;
        // std::list::sort is stable, so with the row comparators it serves as the reference: rows
        // that tie in everything keep their member order.
        expected.sort(order == ShowItemSort::ORDER_REVERSE ? CompareRowChangeAsc : CompareRowChangeDesc);
        std::list<RankRow> rows = members;
        DVBlockFiller_NS::SortRows(rows, ShowItemSort::UP_RATE, order);
        EXPECT_EQ(namesOf(rows), namesOf(expected));
    }
}

// Works from the row's own previous close, which must not be 0 for the change to take effect. A
// previous close of 10 and 2 percent give a price of 10.2.
void setChange(RankRow& r, double percent)
{
    r.rt.lastPrice = r.rt.block.stock.prevClose * (1 + percent / 100);
}

// The sorter a filler keeps between re-ranks: after every change of the rows
// (new quotes, rows that move, enter, leave or are listed twice, ties of every
// kind, changes spread unevenly or too great to hold, rows the packed keys
// cannot hold) its order by change is the row
// orders' own stable list sort of the same rows, in both directions.
TEST(RankListSorter, ReRanksAreTheRowOrdersStableSortAsTheRowsChange)
{
    // Few changes among many rows (long runs of ties), codes that are
    // prefixes of each other, both markets, a row without a price.
    std::vector<RankRow> members;
    const char* const codes[] = {"600000", "60000", "6", "000001", "600001", "000002", "159901", "0"};
    // i * 7 % 4 runs through 0, 3, 2, 1, so the 48 rows share four changes, -1.5, 1.5, 0.5 and
    // -0.5, twelve rows to each before row 9 loses its price. Within a run the code and market
    // decide.
    for (int i = 0; i < 48; ++i) {
        members.push_back(row(i % 3 ? SH : SZ, codes[i % 8] + std::string(i % 5 == 0 ? "" : "1"),
                              L"r" + std::to_wstring(i), 10, 10));
        setChange(members.back(), i * 7 % 4 - 1.5);
    }
    members[9].rt.lastPrice = 0;

    // The steps build on each other: a change gets the rows as the previous steps left them, and
    // the indices count on the rows that are there by then. Some steps undo an earlier one, as
    // "numbers again" does for the row that was not a number. Moving or dropping a step alters
    // what the later ones test.
    struct Step
    {
        const char* what;
        std::function<void(std::vector<RankRow>&)> change;
    } steps[] = {
        {"the first sort", [](std::vector<RankRow>&) {}},
        {"new quotes",
         [](std::vector<RankRow>& m) {
             for (std::size_t i = 0; i < m.size(); i += 3)
                 setChange(m[i], static_cast<double>(i % 3));
         }},
        {"two rows of one change swap places", [](std::vector<RankRow>& m) { std::swap(m[4], m[12]); }},
        {"a row becomes another security, the count kept",
         [](std::vector<RankRow>& m) { m[20].id = SecurityID_t(SZ, "600000"); }},
        {"the same code on the other market", [](std::vector<RankRow>& m) { m[21].id.market = m[21].id.market == SH ? SZ : SH; }},
        {"a row enters", [](std::vector<RankRow>& m) { m.insert(m.begin() + 7, row(SH, "600000", L"new", 11, 10)); }},
        {"a row leaves", [](std::vector<RankRow>& m) { m.erase(m.begin()); }},
        {"the last row leaves and another comes at the end",
         [](std::vector<RankRow>& m) { m.back() = row(SZ, "300750", L"last", 10, 10); }},
        {"a security listed twice",
         [](std::vector<RankRow>& m) {
             RankRow twice = m[2];
             // The copy keeps its id and quote, so it ties with the original in every sort key and
             // the list position must decide. The changed name is what lets the comparison tell
             // the two apart.
             twice.name += L"-again";
             m.push_back(twice);
         }},
        {"every change equal",
         [](std::vector<RankRow>& m) {
             // With all changes at zero, the order rests on the tie-break alone.
             for (RankRow& r : m)
                 setChange(r, 0);
         }},
        {"minus zero beside zero", [](std::vector<RankRow>& m) { m[3].rt.lastPrice = -0.0; }},
        {"a change that is not a number",
         [](std::vector<RankRow>& m) { m[5].rt.lastPrice = std::numeric_limits<double>::quiet_NaN(); }},
        {"numbers again", [](std::vector<RankRow>& m) { setChange(m[5], 2); }},
        {"changes a few units in the last place apart, the tie ranking them the other way",
         [](std::vector<RankRow>& m) {
             // In each pair the smaller code (ranked later by the tie) gets
             // the greater change in one pair, the smaller change in the next.
             for (int pair = 0; pair < 6; ++pair) {
                 // Six pairs overwrite rows 10 to 21. The two codes of a pair differ by one, such
                 // as 700100 and 700101, and share a market, so the tie-break between them depends
                 // on the code.
                 RankRow& lesser = m[10 + 2 * pair];
                 RankRow& greater = m[11 + 2 * pair];
                 const int market = pair % 2 ? SZ : SH;
                 // Both prices start at 0 with the same previous close, so the two changes are
                 // equal and the loop below is entered.
                 lesser = row(market, std::to_string(700100 + 10 * pair), L"lesser" + std::to_wstring(pair), 0, 10);
                 greater = row(market, std::to_string(700101 + 10 * pair), L"greater" + std::to_wstring(pair), 0, 10);
                 const double low = 10.5 + pair * 0.25;
                 double high = low;
                 // Neighbouring prices can round to the same percentage, so the higher price is
                 // moved up one representable double at a time until the computed changes differ.
                 // This gives the smallest gap that the sort has to respect: a key that dropped
                 // the last bits would see a tie and rank the pair by code.
                 while (ChangePercent(greater.rt) == ChangePercent(lesser.rt)) {
                     high = std::nextafter(high, 20.0);
                     // In even pairs the lesser code gets the higher price, in odd pairs the
                     // greater one, so the tie-break disagrees with the change in some pairs
                     // whichever way the sort runs.
                     lesser.rt.lastPrice = pair % 2 ? low : high;
                     greater.rt.lastPrice = pair % 2 ? high : low;
                 }
             }
         }},
        {"one change far from the rest, which then crowd a few buckets",
         [](std::vector<RankRow>& m) { m[8].rt.lastPrice = m[8].rt.block.stock.prevClose * 1e4; }},
        {"changes too great for a double, both ways",
         [](std::vector<RankRow>& m) {
             m[8].rt.lastPrice = std::numeric_limits<double>::max();
             m[9].rt.lastPrice = -std::numeric_limits<double>::max();
         }},
        {"only one change too great",
         [](std::vector<RankRow>& m) { m[9].rt.lastPrice = m[9].rt.block.stock.prevClose; }},
        {"a code longer than the packed keys", [](std::vector<RankRow>& m) { m[6].id.code = "IO2403-C-3800"; }},
        {"short codes again, the rows reversed",
         [](std::vector<RankRow>& m) {
             // The long code is replaced before the reversal, while index 6 still means the row
             // that got it in the previous step.
             m[6].id.code = "600006";
             std::reverse(m.begin(), m.end());
         }},
        {"no rows", [](std::vector<RankRow>& m) { m.clear(); }},
        {"one row", [](std::vector<RankRow>& m) { m.push_back(row(SH, "600000", L"only", 10, 9)); }},
    };

    // One sorter serves all the steps, so whatever it keeps from one sort meets changed rows in
    // the next. A new sorter for each step would test first sorts only.
    RankListSorter sorter;
    for (const Step& step : steps) {
        step.change(members);
        // The second direction sorts the same rows again right after the first, so a re-rank
        // without any change of the rows is covered too.
        for (const int order : {1, ShowItemSort::ORDER_REVERSE}) {
            SCOPED_TRACE(testing::Message() << step.what << ", order " << order);
            // The reference is sorted afresh from the members, as is the list given to the sorter,
            // so no result feeds the next comparison.
            std::list<RankRow> expected(members.begin(), members.end());
            expected.sort(order == ShowItemSort::ORDER_REVERSE ? CompareRowChangeAsc : CompareRowChangeDesc);
            std::list<RankRow> rows(members.begin(), members.end());
            sorter.Sort(rows, ShowItemSort::UP_RATE, order);
            EXPECT_EQ(namesOf(rows), namesOf(expected));
        }
    }
}

TEST(DVBlockFiller_NS, PageCuts)
{
    std::list<RankRow> rows;
    // Row i has code 010000 + i, so the codes of a page tell which rows were cut.
    for (int i = 0; i < 25; ++i)
        rows.push_back(row(SH, BlockTest::Code("010", i), L"", 1, 1));
    struct Case
    {
        // The first row counts from 0, and a page that runs past the end is shortened: from row
        // 10, a count of 20 leaves 15 of the 25 rows. The last case would wrap to 0xFFFE if first
        // and count were added in 16 bits; it must still give an empty page.
        uint16_t first, count;
        int from, size;
    } cases[] = {
        {0, 0, 0, 25},  // both 0: the whole block
        {10, 20, 10, 15}, {0, 5, 0, 5}, {24, 1, 24, 1}, {24, 9, 24, 1},
        {10, 0, 0, 0},  // a first row without a count
        {25, 5, 0, 0}, {0xFFFF, 0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count);
        std::list<SecurityID_t> expected;
        for (int i = c.from; i < c.from + c.size; ++i)
            expected.emplace_back(SH, BlockTest::Code("010", i));
        EXPECT_EQ(DVBlockFiller_NS::CutPage(rows, c.first, c.count), expected);
    }
}

class LocalBlock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a transport
        // that did not connect.
        ASSERT_TRUE(rig.connected);
        // Connected before any Start, so the signal of the first list is counted as well.
        changed = filler.ConnectListChanged([this] { ++signals; });
    }
    void TearDown() override
    {
        // The filler stops while the monitor is still there to take its subscriptions back; then
        // the monitor stops, so no refresh arrives while the members are destroyed.
        filler.Stop();
        rig.monitor.Stop();
    }

    // The default column is one that is not sorted and the default page is the whole block, so a
    // plain par(kind) shows the members in the order they were collected.
    static BlockPar par(int kind, int column = ShowItemSort::YCLOSE_PRICE, uint16_t first = 0, uint16_t count = 0,
                        const std::wstring& name = L"")
    {
        BlockPar p;
        p.blockKind = kind;
        p.sortColumn = column;
        p.sortOrder = 1;
        p.firstRow = first;
        p.rowCount = count;
        p.blockName = name;
        return p;
    }
    std::list<SecurityID_t> page() const
    {
        std::list<SecurityID_t> out;
        filler.GetPageList(out);
        return out;
    }

    // Comes before the filler, which is built with pointers into it and must be destroyed first.
    Rig rig;
    DVBlockFiller_NS filler{&rig.pool, rig.parser.get(), &rig.holder, &rig.monitor, rig.selfDef.get()};
    // Atomic, because a re-sort driven by the monitor may raise the signal on another thread than
    // the test's.
    std::atomic<int> signals{0};
    // Declared last and so destroyed first: the scoped connection cuts the callback off before the
    // counter it raises and the filler go.
    boost::signals2::scoped_connection changed;
};

// 0xFF0B: categories 11, 9 and 10 of each exchange, Shanghai first.
const std::list<SecurityID_t> CONVERTIBLES_AND_CORPORATES = {
    {SH, "113001"}, {SH, "113002"}, {SH, "112001"}, {SH, "112002"}, {SH, "111001"},
    {SZ, "125001"}, {SZ, "125002"}, {SZ, "121001"}, {SZ, "120001"},
};

TEST_F(LocalBlock, MembersByCategoryAndExchangeAndTheUnknownLeftOut)
{
    LogCapture log;
    // The monitor has not been started here, so the page comes from the block definitions and code
    // lists without any quote.
    filler.Start(par(0xFF0B));
    EXPECT_TRUE(filler.IsRunning());
    EXPECT_EQ(page(), CONVERTIBLES_AND_CORPORATES);
    // One signal for the whole start, not one per category or exchange.
    EXPECT_EQ(signals.load(), 1);
    std::ostringstream unknown;
    // Written with the id's own stream operator, so the expected text follows its format.
    unknown << SecurityID_t(SH, "114001") << " not exist!";
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, unknown.str()));
    EXPECT_TRUE(log.Contains(Logger::LOG_DEBUG, "DVBlockFiller_NS start"));

    // 0xFF02 finds the 25 codes with prefix 010. 0xFF0C has two members, as 114001 matches a
    // prefix but is unknown to the pool and left out. The last three kinds yield an empty page.
    const struct
    {
        int kind;
        std::size_t size;
    } kinds[] = {{0xFF02, 25}, {0xFF0C, 2}, {0xFF0D, 2}, {0xFF0E, 4}, {0xFF09, 1}, {0xFF01, 0}, {0xFF21, 0}, {6, 0}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        // The filler is still running the previous block here, so each round also checks that a
        // new Start replaces the old members rather than adding to them.
        filler.Start(par(k.kind));
        EXPECT_EQ(page().size(), k.size);
    }
}

TEST_F(LocalBlock, SubscriptionsPairUpAcrossRestarts)
{
    ASSERT_TRUE(rig.monitor.Start());
    filler.Start(par(0xFF0B));
    // Were the first start's subscriptions not withdrawn, the counts below would be 2.
    filler.Start(par(0xFF0B));  // running: stopped first
    std::map<SecurityID_t, int> expected;
    for (const SecurityID_t& id : CONVERTIBLES_AND_CORPORATES)
        expected[id] = 1;
    // Additions and removals are merged on the monitor's side, so its counts are read after a
    // sentinel security has passed through; a direct read could come too early.
    EXPECT_EQ(rig.MonitoredAfterMerge(), expected);

    filler.Start(par(0xFF0C));  // Shanghai convertibles only
    // Seven of the nine securities must be gone, while the two that both blocks hold still count
    // 1.
    EXPECT_EQ(rig.MonitoredAfterMerge(), (std::map<SecurityID_t, int>{{{SH, "113001"}, 1}, {{SH, "113002"}, 1}}));
    filler.Stop();
    EXPECT_FALSE(filler.IsRunning());
    EXPECT_TRUE(rig.MonitoredAfterMerge().empty());
    EXPECT_TRUE(page().empty());
}

TEST_F(LocalBlock, SetPageSignalsOnceForAChangeAndNeverForTheSame)
{
    // The members are 010001 to 010025, so rows 20 to 24 are 010021 to 010025, and the count of 10
    // is cut to 5.
    filler.Start(par(0xFF02, ShowItemSort::CODE, 20, 10));  // 25 members: rows 20 to 24
    ASSERT_EQ(page().size(), 5u);
    const std::list<SecurityID_t> tail = page();
    // Start has already signalled; from here on the counter shows SetPage alone.
    signals = 0;

    filler.SetPage(ShowItemSort::CODE, 1, 20, 10);
    EXPECT_EQ(signals.load(), 0) << "unchanged";
    // The rule looks at the request, not at the result: a count of 20 instead of 10 signals
    // although the same five rows come out.
    filler.SetPage(ShowItemSort::CODE, 1, 20, 20);
    EXPECT_EQ(signals.load(), 1) << "another count, the same page";
    EXPECT_EQ(page(), tail);
    filler.SetPage(ShowItemSort::CODE, 2, 20, 20);
    EXPECT_EQ(signals.load(), 2) << "reversed: rows 4 to 0";
    ASSERT_EQ(page().size(), 5u);
    // Downward, row 0 is 010025, so row 20 is 010005.
    EXPECT_EQ(page().front(), SecurityID_t(SH, "010005"));
}

TEST_F(LocalBlock, UserBlocks)
{
    // Added against code order, so the sorted page below differs from the order of adding.
    ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"mine", {SZ, "125001"}), BlockResult::Ok);
    ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"mine", {SH, "113001"}), BlockResult::Ok);
    {
        SCOPED_TRACE("a block without members, started after a Stop");
        // Leaves a filler that has already shown a block, so the empty block is tested after a
        // real page and not just on a new object.
        filler.Start(par(0xFF0B));
        filler.Stop();
        signals = 0;
        filler.Start(par(0xFF20, ShowItemSort::CODE, 0, 0, L"empty"));
        EXPECT_TRUE(filler.IsRunning());
        EXPECT_TRUE(page().empty());
        // The page was emptied by Stop and stays empty, so there is no change to signal.
        EXPECT_EQ(signals.load(), 0);
    }
    ASSERT_TRUE(rig.monitor.Start());
    filler.Start(par(0xFF20, ShowItemSort::CODE, 0, 0, L"mine"));
    EXPECT_EQ(page(), Ids({{SH, "113001"}, {SZ, "125001"}}));  // by code
    {
        SCOPED_TRACE("the shown block gains and loses members");
        ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"mine", {SH, "111001"}),
                  BlockResult::Ok);
        // Read right after AddSecurity without waiting, so the filler has to take in the change
        // before that call returns.
        EXPECT_EQ(page(), Ids({{SH, "111001"}, {SH, "113001"}, {SZ, "125001"}}));
        ASSERT_EQ(rig.selfDef->RemoveSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"mine", {SZ, "125001"}),
                  BlockResult::Ok);
        EXPECT_EQ(page(), Ids({{SH, "111001"}, {SH, "113001"}}));
        // Counts of 1 show that the rebuilds subscribed the staying members once, and that the
        // removed 125001 was dropped.
        EXPECT_EQ(rig.MonitoredAfterMerge(),
                  (std::map<SecurityID_t, int>{{{SH, "111001"}, 1}, {{SH, "113001"}, 1}}));
    }
    {
        SCOPED_TRACE("other blocks change nothing here");
        signals = 0;
        ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"自定义", {SZ, "121001"}),
                  BlockResult::Ok);
        // 113001 is also shown here. A filler that did not look at the block's name would rebuild
        // or subscribe again for it.
        ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"other", {SH, "113001"}),
                  BlockResult::Ok);
        EXPECT_EQ(page(), Ids({{SH, "111001"}, {SH, "113001"}}));
        EXPECT_EQ(rig.MonitoredAfterMerge(),
                  (std::map<SecurityID_t, int>{{{SH, "111001"}, 1}, {{SH, "113001"}, 1}}));
    }
    // From here a category block is shown, so later changes of "mine" must not bring it back.
    filler.Start(par(0xFF0C));
    ASSERT_EQ(rig.selfDef->AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, L"mine", {SZ, "120001"}), BlockResult::Ok);
    EXPECT_EQ(page(), Ids({{SH, "113001"}, {SH, "113002"}})) << "not shown: not followed";
}

TEST_F(LocalBlock, RefreshedQuotesSortTheBlockAgain)
{
    int price = 1000;
    // The prices run from 10.10 for 113001 to 10.90 for 120001, so the order by price is the exact
    // reverse of member order.
    for (const SecurityID_t& id : CONVERTIBLES_AND_CORPORATES)
        rig.SetPrice(id.code, price += 10);  // rising in member order
    ASSERT_TRUE(rig.monitor.Start());
    // Order 1 puts the highest price first, and the page holds the top three rows.
    filler.Start(par(0xFF0B, ShowItemSort::CUR_PRICE, 0, 3));
    const auto top = [this] { return page(); };
    // Quotes arrive on the monitor's own schedule, so the page is polled until it is right or the
    // time limit is reached; a single read could see the order from before the first refresh.
    EXPECT_TRUE(WaitFor([&] { return top() == Ids({{SZ, "120001"}, {SZ, "121001"}, {SZ, "125002"}}); }));
    // 113002 goes from 10.20, outside the page, to 20.00. It must enter at the top and push 125002
    // out, which a re-sort of just the three visible rows could not do.
    rig.SetPrice("113002", 2000);
    EXPECT_TRUE(WaitFor([&] { return top() == Ids({{SH, "113002"}, {SZ, "120001"}, {SZ, "121001"}}); }));
}

} // namespace

} // namespace DVBlockFiller_NS_test
