// The stock general-information holder in memory: records, the prefix
// indexes of tables 1, 2, A and B, lookups by position and identity, the
// related-instrument entry and the regular-expression search.

#include "DVGeneralInfoHolder.h"

#include <gtest/gtest.h>

#include "RefDataTestSupport.h"
#include "SwitchRelatedInfo.h"

namespace DVGeneralInfoHolder_test {

namespace {

using RefDataTest::Record;

// Gives a braced list a type, so it can be handed to EXPECT_EQ as one argument.
std::list<SecurityID_t> IDs(std::initializer_list<SecurityID_t> ids) { return ids; }

class StockHolder : public ::testing::Test
{
protected:
    // Five Shanghai and seven Shenzhen records, appended out of code order so that list order and
    // table order differ. With the related-instrument entry 30 they make 13 rows in table 1. The
    // index builds must follow the appends for the new records to be found.
    void SetUp() override
    {
        holder.AppendSHCodeList({Record(SH, STOCKA, "600036", "zsyh", L"招商银行"),
                                 Record(SH, STOCKA, "600000", "pfyh", L"浦发银行"),
                                 Record(SH, INDEX, "000001", "szzs", L"上证指数"),
                                 Record(SH, GOVBOND, "010107", "21gz", L"21国债"),
                                 Record(SH, OPENFUND, "519001", "yhyy", L"银华优选")});
        holder.AppendSZCodeList({Record(SZ, INDEX, "399300", "hs300", L"沪深300"),
                                 Record(SZ, STOCKA, "000399", "slwj", L"示例万家"),
                                 Record(SZ, INDEX, "399001", "szcz", L"深证成指"),
                                 Record(SZ, INDEX, "399101", "zxbz", L"中小板综"),
                                 Record(SZ, WARRANT, "031001", "qcjc", L"侨城HQC1"),
                                 Record(SZ, GC, "131810", "r001", L"R-001"),
                                 Record(SZ, STOCKA, "000001", "payh", L"平安银行")});
        holder.BuildIndex1();
        holder.BuildIndex2();
    }

    DVGeneralInfoHolder holder{L"/nonexistent"};
};

TEST(GeneralInfo, DefaultsClearEqualityAndOrder)
{
    GeneralInfo info;
    EXPECT_EQ(info.market, 2u);
    EXPECT_EQ(info.kind, 1u);
    info = Record(SZ, INDEX, "399001", "szcz", L"深证成指", 7);
    info.listReal = 1.5f;
    info.contractNo = 42;
    info.Clear();
    // Comparing equal while contractNo is still 42 shows that equality leaves that field out.
    EXPECT_EQ(info, GeneralInfo());
    EXPECT_EQ(info.contractNo, 42);  // only the futures parser sets it

    GeneralInfo a = Record(SH, STOCKA, "600000", "pfyh", L"浦发银行");
    GeneralInfo b = a;
    // listReal is compared with a tolerance: a difference of 0.00005 counts as equal, 0.0002 does
    // not.
    b.listReal = a.listReal + 0.00005f;
    b.contractNo = 9;
    EXPECT_EQ(a, b);
    b.listReal = a.listReal + 0.0002f;
    EXPECT_NE(a, b);
    // Drops the earlier differences, so that serverMarket alone decides the next comparison.
    b = a;
    b.serverMarket = 1;
    EXPECT_NE(a, b);

    // The code decides first, although the names are in the opposite order; for equal codes the
    // name decides.
    EXPECT_LT(Record(SH, STOCKA, "600000", "", L"b"), Record(SH, STOCKA, "600001", "", L"a"));
    EXPECT_LT(Record(SH, STOCKA, "600000", "", L"a"), Record(SH, STOCKA, "600000", "", L"b"));
}

TEST_F(StockHolder, CodeIndexGivesTheInclusiveRangeOfEachPrefix)
{
    // Table 1 by code: 000001 (SH), 000001 (SZ), 000399, 010107, 031001, 131810, 30,
    // 399001, 399101, 399300, 519001, 600000, 600036.
    struct Row
    {
        const char* prefix;
        int first;
        int last;
    };
    // Positions count from 0 and both ends belong to the range. Prefix 3 starts at 6 because the
    // entry 30 sorts ahead of 399001, while 39 starts at 7. Code 000001 exists in both markets and
    // takes positions 0 and 1. No match gives -1 for both ends.
    const Row rows[] = {{"3", 6, 9},     {"39", 7, 9},   {"399", 7, 9},  {"3990", 7, 7}, {"399001", 7, 7},
                        {"3991", 8, 8},  {"3993", 9, 9}, {"30", 6, 6},   {"0000", 0, 1}, {"000001", 0, 1},
                        {"6", 11, 12},   {"7", -1, -1},  {"3994", -1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        PositionRange code;
        PositionRange spell;
        holder.FindIndex(row.prefix, code, spell);
        // listKind tells which table the positions belong to, and is set even when nothing
        // matched.
        EXPECT_EQ(code.listKind, 0);
        EXPECT_EQ(code.first, row.first);
        EXPECT_EQ(code.last, row.last);
        EXPECT_EQ(spell.listKind, 1);
    }
    const std::vector<GeneralInfo>& table = holder.LockTable1(__FILE__, __LINE__);
    ASSERT_EQ(table.size(), 13u);
    EXPECT_EQ(table[6].code, "30");
    EXPECT_EQ(table[7].code, "399001");
    holder.UnlockTable1(__FILE__, __LINE__);

    PositionRange code;
    PositionRange spell;
    // An empty prefix matches nothing rather than every row.
    holder.FindIndex("", code, spell);
    EXPECT_TRUE(code.Empty());
    EXPECT_TRUE(spell.Empty());
}

TEST_F(StockHolder, ExchangeTablesAndSpellingTable)
{
    PositionRange range;
    // Positions count within the chosen table: 600000 is at 3 in table A but at 11 in table 1.
    holder.FindPosition("600", DVGeneralInfoHolder::LIST_SH, range);
    EXPECT_EQ(range.listKind, 2);
    EXPECT_EQ(range.first, 3);  // table A: 000001, 010107, 519001, 600000, 600036
    EXPECT_EQ(range.last, 4);
    const std::vector<GeneralInfo>& tableA = holder.LockTableA(__FILE__, __LINE__);
    ASSERT_EQ(tableA.size(), 5u);
    EXPECT_EQ(tableA[3].code, "600000");
    holder.UnlockTableA(__FILE__, __LINE__);

    holder.FindPosition("600", DVGeneralInfoHolder::LIST_SZ, range);
    EXPECT_EQ(range.listKind, 3);
    EXPECT_TRUE(range.Empty());
    holder.FindPosition("399", DVGeneralInfoHolder::LIST_SZ, range);
    EXPECT_EQ(range.first, 4);  // table B: 000001, 000399, 031001, 131810, 399001, 399101, 399300
    EXPECT_EQ(range.last, 6);
    const std::vector<GeneralInfo>& tableB = holder.LockTableB(__FILE__, __LINE__);
    EXPECT_EQ(tableB.size(), 7u);  // the related-instrument entry is in neither exchange table
    holder.UnlockTableB(__FILE__, __LINE__);

    holder.FindPosition("sz", DVGeneralInfoHolder::LIST_SPELL, range);
    EXPECT_EQ(range.listKind, 1);
    ASSERT_FALSE(range.Empty());
    EXPECT_EQ(range.last - range.first, 1);  // szcz, szzs
    // Table 2 is ordered by spelling, so szcz precedes szzs although its code 399001 is the larger
    // one.
    EXPECT_EQ(holder.GetShortTextAt2(range.first), "szcz");
    EXPECT_EQ(holder.GetCodeAt2(range.first), "399001");
    // The entry "30" has no spelling and sorts first by it.
    EXPECT_EQ(holder.GetCodeAt2(0), "30");
}

TEST_F(StockHolder, PrefixLookupsByDigitOrLetter)
{
    // Gives the first match in table order; 399101 and 399300 have the prefix too.
    EXPECT_EQ(holder.FindCodeByPrefix1("399"), "399001");
    EXPECT_EQ(holder.FindCodeByPrefix1("ab"), "");
    EXPECT_EQ(holder.FindCodeByPrefix1("7"), "");
    EXPECT_EQ(holder.FindCodeByPrefix2("12"), "");
    // Returns the spelling itself, not the code 600036 that belongs to it.
    EXPECT_EQ(holder.FindCodeByPrefix2("zs"), "zsyh");
    EXPECT_EQ(holder.FindCodeByPrefix2(""), "");
}

TEST_F(StockHolder, PositionsOutsideTheTablesReadNothing)
{
    GeneralInfo out = Record(SH, STOCKA, "keep");
    // With 13 rows the last valid position is 12, so 13 is the first one past the end. A failed
    // read must leave out as it was.
    for (const int position : {-1, 13, 1 << 30}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(holder.GetInfoAt1(position, out));
        EXPECT_FALSE(holder.GetInfoAt2(position, out));
        EXPECT_EQ(out.code, "keep");
        EXPECT_EQ(holder.GetCodeAt1(position), "");
        EXPECT_EQ(holder.GetShortTextAt1(position), "");
        EXPECT_EQ(holder.GetCodeAt2(position), "");
        EXPECT_EQ(holder.GetShortTextAt2(position), "");
    }
    ASSERT_TRUE(holder.GetInfoAt1(12, out));
    EXPECT_EQ(out.code, "600036");
}

TEST_F(StockHolder, IdentityMapHoldsTheRelatedInstrumentEntryButTheListsDoNot)
{
    const SecurityID_t entry(SH, "30");
    EXPECT_TRUE(holder.Contains(entry));
    EXPECT_FALSE(holder.Contains(SecurityID_t(SZ, "30")));
    GeneralInfo info;
    ASSERT_TRUE(holder.GetGeneralInfo(entry, info));
    EXPECT_EQ(info, SwitchRelatedInfo);
    EXPECT_EQ(holder.GetKind(entry), PREDEFINE_SC);

    std::list<SecurityID_t> all;
    holder.GetAllSecurityIDs(all);
    // 5 + 7 records: the entry 30 is not counted, though table 1 holds it.
    EXPECT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front(), SecurityID_t(SZ, "399300"));  // Shenzhen first, list order
    EXPECT_EQ(all.back(), SecurityID_t(SH, "519001"));
    EXPECT_EQ(std::count(all.begin(), all.end(), entry), 0);

    std::list<SecurityID_t> stocks;
    holder.GetStockAndFundIDs(stocks);
    // STOCKA and OPENFUND records pass; the indexes, the bond, the warrant and the GC record are
    // left out. The order is still that of the lists.
    EXPECT_EQ(stocks, IDs({SecurityID_t(SZ, "000399"), SecurityID_t(SZ, "000001"), SecurityID_t(SH, "600036"),
                           SecurityID_t(SH, "600000"), SecurityID_t(SH, "519001")}));
}

TEST_F(StockHolder, UnknownSecuritiesAndDuplicateIdentifiers)
{
    GeneralInfo out = Record(SZ, WARRANT, "untouched");
    EXPECT_FALSE(holder.GetGeneralInfo(SecurityID_t(SH, "999999"), out));
    EXPECT_EQ(out.code, "untouched");
    // An unknown identifier reads as STOCKA, the same as a real stock, so GetKind cannot tell
    // whether a security exists; Contains can.
    EXPECT_EQ(holder.GetKind(SecurityID_t(SH, "999999")), STOCKA);
    EXPECT_EQ(holder.GetKind(SecurityID_t(SZ, "000001")), STOCKA);
    // Code 000001 is a stock in Shenzhen and an index in Shanghai, so the market has to be part of
    // the key.
    EXPECT_EQ(holder.GetKind(SecurityID_t(SH, "000001")), INDEX);

    // A second record of an identifier does not replace the first.
    holder.AppendSHCodeList({Record(SH, WARRANT, "600000", "dup", L"重复")});
    holder.BuildIndex1();
    ASSERT_TRUE(holder.GetGeneralInfo(SecurityID_t(SH, "600000"), out));
    EXPECT_EQ(out.spell, "pfyh");

    holder.ClearCodeLists();
    holder.BuildIndex1();
    holder.BuildIndex2();
    EXPECT_FALSE(holder.Contains(SecurityID_t(SH, "600000")));
    // The entry is not part of the code lists, so after clearing and rebuilding it is the one code
    // left that starts with 3.
    EXPECT_TRUE(holder.Contains(SecurityID_t(SH, "30")));
    EXPECT_EQ(holder.FindCodeByPrefix1("3"), "30");
}

TEST_F(StockHolder, RegexSearchMatchesWholeCodesOrNamesOfOneMarket)
{
    struct Row
    {
        int market;
        int mode;
        const wchar_t* pattern;
        std::list<SecurityID_t> found;
    };
    // Mode 0 matches codes, mode 1 names, and the pattern must cover the whole text: 399 finds
    // nothing, 399.* the three indexes, .*399 the stock 000399. In Shanghai two digits match just
    // the entry 30, as the other codes have six. Results come in code order.
    const Row rows[] = {
        {SZ, 0, L"399.*", {SecurityID_t(SZ, "399001"), SecurityID_t(SZ, "399101"), SecurityID_t(SZ, "399300")}},
        {SZ, 0, L"399", {}},
        {SZ, 0, L".*399", {SecurityID_t(SZ, "000399")}},
        {SH, 0, L"399.*", {}},
        {SH, 0, L"\\d{2}", {SecurityID_t(SH, "30")}},
        {SH, 1, L".*银行", {SecurityID_t(SH, "600000"), SecurityID_t(SH, "600036")}},
        {SZ, 1, L"沪深\\d+", {SecurityID_t(SZ, "399300")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CodePage::WideToUTF8(row.pattern));
        // The leftover entry shows that the output is replaced, not appended to. A search without
        // matches still returns true.
        std::list<SecurityID_t> out = IDs({SecurityID_t(SH, "stale")});
        EXPECT_TRUE(holder.FindByRegex(row.market, row.mode, row.pattern, out));
        EXPECT_EQ(out, row.found);
    }
}

TEST_F(StockHolder, BadPatternsGiveAnEmptyListAndFalse)
{
    // This name feeds the last pattern below: it has no c, so the nested stars can split its 24
    // letters in a vast number of ways before the match fails. The rebuild lets the search see it.
    holder.AppendSZCodeList({Record(SZ, STOCKA, "000777", "", std::wstring(24, L'a'))});
    holder.BuildIndex2();
    const std::wstring rows[] = {
        L"(399",                                                       // does not compile
        std::wstring(DVIGenInfoHolder::MAX_REGEX_PATTERN_LENGTH + 1, L'3'),  // too long
        L"(a*)*(a*)*(a*)*(a*)*c",                                      // too complex to match
    };
    for (const std::wstring& pattern : rows) {
        SCOPED_TRACE(CodePage::WideToUTF8(pattern.substr(0, 30)));
        std::list<SecurityID_t> out = IDs({SecurityID_t(SH, "stale")});
        // A failed search must also empty the output, so old results cannot pass for new ones.
        EXPECT_FALSE(holder.FindByRegex(SZ, 1, pattern, out));
        EXPECT_TRUE(out.empty());
    }
    std::list<SecurityID_t> out;
    // A pattern of exactly the maximum length is accepted; the limit is inclusive.
    EXPECT_TRUE(holder.FindByRegex(SZ, 0, std::wstring(DVIGenInfoHolder::MAX_REGEX_PATTERN_LENGTH, L'.'), out));
    // Mode 2 is neither codes nor names, so even a pattern that matches everything is refused.
    EXPECT_FALSE(holder.FindByRegex(SZ, 2, L".*", out));
    EXPECT_TRUE(out.empty());
}

} // namespace

} // namespace DVGeneralInfoHolder_test
