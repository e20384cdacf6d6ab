// The reply column maps: every field of every record from its column, cells
// in any order, unknown ids ignored, the later of two equal ids, the
// int-or-text and text-of-int columns with the numbers that fail, rows in
// order with a failing row leaving the list alone, and the funds' field 5.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "THSColumnMaps.h"

namespace THSColumnMaps_test {

namespace {

using namespace THSColumnMaps;

// Text cells carry their column's zero bytes after the text, as received.
THSReplyCell text(int id, const std::string& value, int type = THS_CELL_TEXT)
{
    THSReplyCell c;
    c.type = type;
    c.fieldId = static_cast<int16_t>(id);
    c.text = value + std::string(4, '\0');
    return c;
}
THSReplyCell integer(int id, int32_t value)
{
    THSReplyCell c;
    c.type = THS_CELL_INT;
    c.fieldId = static_cast<int16_t>(id);
    c.intValue = value;
    return c;
}
THSReplyCell real(int id, double value)
{
    THSReplyCell c;
    c.type = THS_CELL_DOUBLE;
    c.fieldId = static_cast<int16_t>(id);
    c.doubleValue = value;
    return c;
}

// A row of every column of the map: texts "t<id>", ints id + 1, doubles
// id + 0.5; plus columns of no meaning.
std::vector<THSReplyCell> fullRow(const std::vector<int>& texts, const std::vector<int>& ints,
                                  const std::vector<int>& doubles)
{
    std::vector<THSReplyCell> row{text(2999, "ignored"), integer(2100, 99)};
    for (int id : texts)
        row.push_back(text(id, "t" + std::to_string(id)));
    for (int id : ints)
        row.push_back(integer(id, id + 1));
    for (int id : doubles)
        row.push_back(real(id, id + 0.5));
    return row;
}

template <typename Record>
Record fill(const std::vector<THSReplyCell>& row)
{
    Record r;
    std::string error;
    EXPECT_TRUE(FillRecord(row.data(), static_cast<int>(row.size()), r, error)) << error;
    return r;
}

// Every map read forwards and backwards: the column's place never matters.
template <typename Record, typename Check>
void bothOrders(std::vector<THSReplyCell> row, Check check)
{
    check(fill<Record>(row));
    std::reverse(row.begin(), row.end());
    check(fill<Record>(row));
}

TEST(THSColumnMaps_Records, FundsAndPositionsTakeTheirColumns)
{
    bothOrders<THSZJ_t>(fullRow({}, {}, {2112, 2114, 2113, 2116, 2191}), [](const THSZJ_t& f) {
        EXPECT_EQ(f.value1, 2112.5);
        EXPECT_EQ(f.value2, 2114.5);
        EXPECT_EQ(f.value3, 2113.5);
        EXPECT_EQ(f.value4, 2116.5);
        EXPECT_EQ(f.value5, 2191.5);
    });
    bothOrders<THSGP_t>(fullRow({2102, 2103, 2108, 2106}, {2117, 2121, 2118}, {2122, 2125}), [](const THSGP_t& p) {
        EXPECT_EQ(p.text1, "t2102");
        EXPECT_EQ(p.text2, "t2103");
        EXPECT_EQ(p.int1, 2118);
        EXPECT_EQ(p.int2, 2122);
        EXPECT_EQ(p.int3, 2119);
        EXPECT_EQ(p.value1, 2122.5);
        EXPECT_EQ(p.value2, 2125.5);
        EXPECT_EQ(p.text3, "t2108");
        EXPECT_EQ(p.text4, "t2106");
    });
}

TEST(THSColumnMaps_Records, TodaysOrdersTakeTheirColumns)
{
    bothOrders<THSDRWT_t>(
        fullRow({2140, 2135, 2102, 2103, 2109, 2108, 2106, 2105, 2262, 2201}, {2126, 2128, 2120}, {2127, 2129}),
        [](const THSDRWT_t& o) {
            EXPECT_EQ(o.text1, "t2140");
            EXPECT_EQ(o.text2, "t2135");
            EXPECT_EQ(o.text3, "t2102");
            EXPECT_EQ(o.text4, "t2103");
            EXPECT_EQ(o.text5, "t2109");
            EXPECT_EQ(o.value1, 2127.5);
            EXPECT_EQ(o.int1, 2127);
            EXPECT_EQ(o.int2, 2129);
            EXPECT_EQ(o.value2, 2129.5);
            EXPECT_EQ(o.text6, "t2108");
            EXPECT_EQ(o.text7, "t2106");
            EXPECT_EQ(o.text8, "t2105");
            EXPECT_EQ(o.text9, "t2262");
            EXPECT_EQ(o.int3, 2121);
            EXPECT_EQ(o.text10, "t2201");
        });
}

TEST(THSColumnMaps_Records, DealsTakeTheirColumns)
{
    bothOrders<THSCJ_t>(fullRow({2135, 2102, 2103, 2109, 2108, 2106, 2201, 2105}, {2141, 2128, 2130, 2200, 2161},
                                {2129, 2131, 2132, 2133, 2134, 2160}),
                        [](const THSCJ_t& d) {
                            EXPECT_EQ(d.int1, 2142);
                            EXPECT_EQ(d.text1, "t2135");
                            EXPECT_EQ(d.text2, "t2102");
                            EXPECT_EQ(d.text3, "t2103");
                            EXPECT_EQ(d.text4, "t2109");
                            EXPECT_EQ(d.int2, 2129);
                            EXPECT_EQ(d.value1, 2129.5);
                            EXPECT_EQ(d.value2, 2131.5);
                            EXPECT_EQ(d.text5, "t2108");
                            EXPECT_EQ(d.text6, "t2106");
                            EXPECT_EQ(d.int3, 2131);
                            EXPECT_EQ(d.int4, 2201);
                            EXPECT_EQ(d.text7, "t2201");
                            EXPECT_EQ(d.value3, 2132.5);
                            EXPECT_EQ(d.value4, 2133.5);
                            EXPECT_EQ(d.value5, 2134.5);
                            EXPECT_EQ(d.int5, 2162);
                            EXPECT_EQ(d.value6, 2160.5);
                            EXPECT_EQ(d.text8, "t2105");
                        });
}

TEST(THSColumnMaps_Records, SettlementsTakeTheirColumns)
{
    bothOrders<THSJGD_t>(fullRow({2135, 2102, 2103, 2109, 2106, 2105}, {2141, 2128},
                                 {2129, 2131, 2132, 2133, 2134, 2160, 2110}),
                         [](const THSJGD_t& j) {
                             EXPECT_EQ(j.int1, 2142);
                             EXPECT_EQ(j.text1, "t2135");
                             EXPECT_EQ(j.text2, "t2102");
                             EXPECT_EQ(j.text3, "t2103");
                             EXPECT_EQ(j.text4, "t2109");
                             EXPECT_EQ(j.int2, 2129);
                             EXPECT_EQ(j.value1, 2129.5);
                             EXPECT_EQ(j.value2, 2131.5);
                             EXPECT_EQ(j.text5, "t2106");
                             EXPECT_EQ(j.value3, 2132.5);
                             EXPECT_EQ(j.value4, 2133.5);
                             EXPECT_EQ(j.value5, 2134.5);
                             EXPECT_EQ(j.value6, 2160.5);
                             EXPECT_EQ(j.text6, "t2105");
                             EXPECT_EQ(j.value7, 2110.5);
                         });
}

TEST(THSColumnMaps_Cells, MissingColumnsStayClearedAndTheLaterOfTwoEqualIdsWins)
{
    const THSGP_t empty = fill<THSGP_t>({integer(2999, 5)});
    EXPECT_TRUE(empty.text1.empty());
    EXPECT_EQ(empty.int1, 0);
    const THSGP_t twice = fill<THSGP_t>({text(2102, "first"), integer(2117, 1), text(2102, "second"), integer(2117, 2)});
    EXPECT_EQ(twice.text1, "second");
    EXPECT_EQ(twice.int1, 2);
    // Funds field 5 has two columns: whichever stands later counts.
    EXPECT_EQ(fill<THSZJ_t>({real(2191, 1), real(2973, 2)}).value5, 2);
    EXPECT_EQ(fill<THSZJ_t>({real(2973, 2), real(2191, 1)}).value5, 1);
}

TEST(THSColumnMaps_Cells, IntOrTextColumnsReadTextCellsAsNumbers)
{
    const struct
    {
        THSReplyCell cell;
        bool ok;
        int32_t expected;
    } cases[] = {
        {integer(2141, 34), true, 34},
        {text(2141, "12"), true, 12},
        {text(2141, "12", THS_CELL_TEXT2), true, 12},
        {text(2141, "-7"), true, -7},
        {text(2141, "12.9"), true, 12},
        {text(2141, ""), false, 0},
        {text(2141, "1x"), false, 0},
        {text(2141, "abc"), false, 0},
        {text(2141, " 5"), false, 0},
    };
    for (const auto& c : cases) {
        for (int id : {2141, 2130, 2200, 2161}) {
            THSReplyCell cell = c.cell;
            cell.fieldId = static_cast<int16_t>(id);
            THSCJ_t deal;
            std::string error;
            const bool ok = FillRecord(&cell, 1, deal, error);
            EXPECT_EQ(ok, c.ok) << cell.text.c_str() << " in " << id;
            if (!ok) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            const int32_t got = id == 2141 ? deal.int1 : id == 2130 ? deal.int3 : id == 2200 ? deal.int4 : deal.int5;
            EXPECT_EQ(got, c.expected) << cell.text.c_str() << " in " << id;
        }
        THSReplyCell cell = c.cell;
        THSJGD_t line;
        std::string error;
        EXPECT_EQ(FillRecord(&cell, 1, line, error), c.ok) << cell.text.c_str();
    }
}

TEST(THSColumnMaps_Cells, TextOfIntColumnWritesAnIntCellInDecimal)
{
    EXPECT_EQ(fill<THSJGD_t>({integer(2105, 7)}).text6, "7");
    EXPECT_EQ(fill<THSJGD_t>({integer(2105, -120)}).text6, "-120");
    EXPECT_EQ(fill<THSJGD_t>({text(2105, "A7")}).text6, "A7");
    // The same column of a deal is plain text: an int cell gives no text.
    EXPECT_EQ(fill<THSCJ_t>({integer(2105, 7)}).text8, "");
}

TEST(THSColumnMaps_Rows, RowsKeepTheirOrderAndAFailingRowLeavesTheListAlone)
{
    const int columns = 2;
    THSReplyTable table{text(2102, "600000"), text(2141, "1"),  //
                        text(2102, "000001"), text(2141, "2"),  //
                        text(2102, "600036"), text(2141, "3")};
    std::vector<THSCJ_t> deals;
    std::string error;
    ASSERT_TRUE(ReadRows(table, 3, columns, deals, error));
    ASSERT_EQ(deals.size(), 3u);
    EXPECT_EQ(deals[0].text2, "600000");
    EXPECT_EQ(deals[2].int1, 3);

    table[3] = text(2141, "two");
    EXPECT_FALSE(ReadRows(table, 3, columns, deals, error));
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(deals.size(), 3u);
    EXPECT_EQ(deals[1].int1, 2);

    ASSERT_TRUE(ReadRows(THSReplyTable(), 0, columns, deals, error));
    EXPECT_TRUE(deals.empty());
}

TEST(THSColumnMaps_Funds, OnlyTheFirstRowCountsAndFieldFiveFallsBackOnPositions)
{
    THSReplyTable table{real(2112, 100), real(2191, 0), real(2112, 200), real(2191, 9)};
    THSZJ_t funds;
    std::string error;
    ASSERT_TRUE(ReadFunds(table, 2, 2, funds, error));
    EXPECT_EQ(funds.value1, 100);
    funds.value1 = 5;
    ASSERT_TRUE(ReadFunds(THSReplyTable(), 0, 2, funds, error));
    EXPECT_EQ(funds.value1, 0);  // no rows: a cleared record

    THSGP_t a, b;
    a.value2 = 1.5;
    b.value2 = 2.5;
    const struct
    {
        double field5;
        std::vector<THSGP_t> positions;
        bool completed;
        double expected;
    } cases[] = {
        {0, {a, b}, true, 4.0},
        {0, {}, true, 0},
        {3.25, {a, b}, false, 3.25},
        {-1, {a}, false, -1},
    };
    for (const auto& c : cases) {
        THSZJ_t f;
        f.value5 = c.field5;
        EXPECT_EQ(CompleteFunds(f, c.positions), c.completed) << c.field5;
        EXPECT_EQ(f.value5, c.expected) << c.field5;
    }
}

} // namespace

} // namespace THSColumnMaps_test
