/*
 * Checks the trading-session tables, which lay the open minutes of a market's day end to end on
 * one axis, so that breaks take no room and a session may run past midnight. Expected values come
 * from two hand-written lists: one holds totals and chosen edge minutes, the other the start,
 * length, label and line style of each record. The tests build a holder, fetch tables by number,
 * by market or through a stock, and compare them with these lists. A minute outside the sessions
 * maps to the table's total, one past the last position, and several checks rest on that
 * convention.
 */
#include "DVTradeTimeHolder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVStockKinds.h"
#include "SecurityTestSupport.h"

namespace DVTradeTimeHolder_test {

namespace {

// Turns a clock time into the minute of the day: hm(9, 30) is 570 and hm(23, 59) is 1439. There is
// no range check, so the caller must keep to 0:00 through 23:59. Being constexpr, it can also be
// used in constant expressions.
constexpr uint16_t hm(int hour, int minute) { return static_cast<uint16_t>(hour * 60 + minute); }

// One expected pair for the lookup: a minute of the day and its position on the axis. Edges are
// picked at the first and last minute of a session and just outside it, where an error of one
// would show.
struct Edge
{
    uint16_t minute;
    int index;
};

// The expectations for one table. The record count includes the closing record, which has no
// length and so adds nothing to the total.
struct TableCase
{
    int table;
    int total;
    std::size_t records;
    std::vector<Edge> edges;  // a minute outside the sessions maps to the total
};

// The list is built once, on the first call, and handed out by reference, so the loops can call
// this freely without copying it.
const std::vector<TableCase>& tableCases()
{
    // Positions count open minutes only. In table 0 the morning from 9:30 to 11:30 fills 0 to 119,
    // so 13:00 is 120 and the total is 240. Table 5 has two breaks: 150 minutes to 10:15, 190 from
    // 11:15 to 14:25 and 240 from 15:00 give 580. When a session crosses midnight the count goes
    // on: table 4 starts at 6:00, reaches 1079 at 23:59 and has 1080 at 0:00.
    static const std::vector<TableCase> cases = {
        {0, 240, 9,
         {{hm(9, 30), 0}, {hm(11, 29), 119}, {hm(13, 0), 120}, {hm(14, 59), 239}, {hm(9, 25), 240},
          {hm(11, 30), 240}, {hm(12, 0), 240}, {hm(15, 0), 240}, {hm(15, 5), 240}}},
        {1, 225, 9,
         {{hm(9, 0), 0}, {hm(10, 14), 74}, {hm(10, 15), 225}, {hm(10, 30), 75}, {hm(11, 29), 134},
          {hm(13, 30), 135}, {hm(14, 59), 224}, {hm(15, 0), 225}}},
        {2, 225, 9,
         {{hm(9, 0), 0}, {hm(10, 14), 74}, {hm(10, 15), 225}, {hm(10, 30), 75}, {hm(11, 29), 134},
          {hm(13, 30), 135}, {hm(14, 59), 224}, {hm(15, 0), 225}}},
        {3, 270, 11, {{hm(9, 15), 0}, {hm(11, 29), 134}, {hm(13, 0), 135}, {hm(15, 14), 269}, {hm(15, 15), 270}}},
        {4, 1440, 13, {{hm(6, 0), 0}, {hm(23, 59), 1079}, {hm(0, 0), 1080}, {hm(5, 59), 1439}}},
        {5, 580, 21,
         {{hm(7, 45), 0}, {hm(10, 14), 149}, {hm(10, 15), 580}, {hm(11, 15), 150}, {hm(14, 24), 339},
          {hm(14, 25), 580}, {hm(15, 0), 340}, {hm(18, 59), 579}, {hm(19, 0), 580}}},
        {6, 465, 17, {{hm(9, 45), 0}, {hm(11, 59), 134}, {hm(12, 0), 465}, {hm(13, 30), 135}, {hm(18, 59), 464}}},
        {7, 510, 18, {{hm(8, 0), 0}, {hm(14, 29), 389}, {hm(15, 0), 510}, {hm(16, 0), 390}, {hm(17, 59), 509}}},
        {8, 810, 15, {{hm(8, 0), 0}, {hm(15, 59), 479}, {hm(16, 0), 810}, {hm(16, 30), 480}, {hm(21, 59), 809}}},
        {9, 270, 10, {{hm(10, 30), 0}, {hm(12, 29), 119}, {hm(12, 30), 270}, {hm(15, 30), 120}, {hm(17, 59), 269}}},
        {10, 1080, 19,
         {{hm(9, 0), 0}, {hm(23, 59), 899}, {hm(0, 0), 900}, {hm(0, 30), 930}, {hm(2, 59), 1079},
          {hm(3, 0), 1080}, {hm(8, 59), 1080}}},
        {11, 1200, 21, {{hm(10, 0), 0}, {hm(23, 59), 839}, {hm(0, 0), 840}, {hm(5, 59), 1199}, {hm(6, 0), 1200}}},
        {12, 1395, 24, {{hm(7, 0), 0}, {hm(23, 59), 1019}, {hm(0, 0), 1020}, {hm(6, 14), 1394}, {hm(6, 15), 1395}}},
        // The 23:30 record runs 60 minutes: 0:00-0:29 follow 23:59 on the axis.
        {13, 945, 17,
         {{hm(8, 0), 0}, {hm(19, 59), 719}, {hm(20, 0), 945}, {hm(23, 29), 945}, {hm(23, 30), 720},
          {hm(23, 59), 749}, {hm(0, 0), 750}, {hm(0, 29), 779}, {hm(0, 30), 780}, {hm(3, 14), 944},
          {hm(3, 15), 945}}},
        {14, 765, 14,
         {{hm(15, 30), 0}, {hm(23, 29), 479}, {hm(23, 30), 480}, {hm(23, 59), 509}, {hm(0, 0), 510},
          {hm(0, 29), 539}, {hm(0, 30), 540}, {hm(4, 14), 764}, {hm(4, 15), 765}}},
        {15, 1110, 20, {{hm(9, 0), 0}, {hm(23, 59), 899}, {hm(0, 0), 900}, {hm(3, 29), 1109}, {hm(3, 30), 1110}}},
        {16, 480, 17, {{hm(8, 0), 0}, {hm(15, 59), 479}, {hm(16, 0), 480}, {hm(7, 59), 480}}},
        {17, 480, 17,
         {{hm(21, 0), 0}, {hm(23, 59), 179}, {hm(0, 0), 180}, {hm(4, 59), 479}, {hm(5, 0), 480},
          {hm(20, 59), 480}}},
        {18, 1380, 24, {{hm(8, 0), 0}, {hm(23, 59), 959}, {hm(0, 0), 960}, {hm(6, 59), 1379}, {hm(7, 0), 1380}}},
    };
    return cases;
}

// Looks up each edge in both directions, then walks the whole axis. The edges fix the absolute
// positions, and the walk shows that no two positions share a minute.
TEST(DVTradeTimeHolder, EveryTable)
{
    DVTradeTimeHolder holder;
    // Ties the list to the holder: a table added without a row here, or a row without a table,
    // stops the test.
    ASSERT_EQ(tableCases().size(), static_cast<std::size_t>(DVTradeTimeHolder::TABLE_COUNT));
    for (const TableCase& c : tableCases()) {
        SCOPED_TRACE("table " + std::to_string(c.table));
        const TradeTimeTable* table = holder.GetTable(c.table);
        // Has to be fatal, because the pointer is dereferenced right below.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->TotalMinutes(), c.total);
        EXPECT_EQ(table->Records().size(), c.records);
        EXPECT_EQ(table->Records().back().minutes, 0u);  // the closing mark
        for (const Edge& e : c.edges) {
            SCOPED_TRACE("minute " + std::to_string(e.minute));
            EXPECT_EQ(table->MinuteToIndex(e.minute), e.index);
            // The total doubles as the mark for a closed minute, so a minute is open exactly when
            // its expected index is below the total. For table 1, 10:14 has 74 and is open, while
            // 10:15 has 225 and is closed.
            EXPECT_EQ(table->IsTradingMinute(e.minute), e.index < c.total);
            // Closed minutes all share the total as their index, so only open ones can be turned
            // back into the same minute.
            if (e.index < c.total) {
                EXPECT_EQ(table->IndexToMinute(e.index), e.minute);
            }
        }
        // The axis round-trips at every position, and positions follow each
        // other minute by minute inside every record.
        for (int i = 0; i < c.total; ++i)
            ASSERT_EQ(table->MinuteToIndex(table->IndexToMinute(i)), i) << i;
        // The position one past the end gives the start of the closing record, for table 0
        // position 240 and minute 900, which is 15:00. This is not always reversible: table 4
        // closes at 6:00, the minute it also opens, and that minute maps to 0.
        EXPECT_EQ(table->IndexToMinute(c.total), table->Records().back().startMinute);
        // 1440 is the first value beyond a day's minutes. It must count as closed and not wrap
        // round to 0:00, which is an open minute in table 4.
        EXPECT_EQ(table->MinuteToIndex(1440), c.total);
        // The largest value the 16-bit type can hold must likewise be rejected.
        EXPECT_FALSE(table->IsTradingMinute(0xFFFF));
    }
}

// Named values for the line style, equal to the numbers the records store in their dotted field: 0
// for solid and 1 for dotted. The enum is unscoped so that its names convert to int32_t without a
// cast in the list below.
enum Line : int32_t { SOLID = 0, DOTTED = 1 };

// The expected content of one record. A length of 0 belongs to the closing record, whose start is
// the minute at which trading ends.
struct Mark
{
    uint16_t start;
    uint32_t minutes;
    const char* label;
    int32_t dotted;
};

// Every record of the 19 tables, in order: start, length, label, grid line.
const std::vector<std::vector<Mark>>& everyRecord()
{
    // The outer position is the table number, so the order of the blocks matters. Lengths add up
    // to the table's total: table 1 has seven records of 30 and one of 15, giving 225. A gap
    // between one record's end and the next start is a break. A label with a slash names both
    // sides of it: in table 1 the record from 10:00 lasts 15 minutes, and the next, starting at
    // 10:30, is marked "10:15/10:30". A start lower than the one before means that midnight has
    // passed.
    static const std::vector<std::vector<Mark>> tables = {
        // table 0
        {
            {hm(9, 30), 30, "9:30", SOLID}, {hm(10, 0), 30, "", DOTTED}, {hm(10, 30), 30, "10:30", DOTTED},
            {hm(11, 0), 30, "", DOTTED}, {hm(13, 0), 30, "11:30/13:00", SOLID}, {hm(13, 30), 30, "", DOTTED},
            {hm(14, 0), 30, "14:00", DOTTED}, {hm(14, 30), 30, "", DOTTED}, {hm(15, 0), 0, "15:00", SOLID},
        },
        // table 1
        {
            {hm(9, 0), 30, "9:00", SOLID}, {hm(9, 30), 30, "9:30", DOTTED}, {hm(10, 0), 15, "", DOTTED},
            {hm(10, 30), 30, "10:15/10:30", SOLID}, {hm(11, 0), 30, "", DOTTED}, {hm(13, 30), 30, "11:30/13:30", SOLID},
            {hm(14, 0), 30, "", DOTTED}, {hm(14, 30), 30, "14:30", DOTTED}, {hm(15, 0), 0, "15:00", SOLID},
        },
        // table 2
        {
            {hm(9, 0), 30, "9:00", SOLID}, {hm(9, 30), 30, "9:30", DOTTED}, {hm(10, 0), 15, "", DOTTED},
            {hm(10, 30), 30, "10:15/10:30", DOTTED}, {hm(11, 0), 30, "", DOTTED}, {hm(13, 30), 30, "11:30/13:30", SOLID},
            {hm(14, 0), 30, "", DOTTED}, {hm(14, 30), 30, "14:30", DOTTED}, {hm(15, 0), 0, "15:00", SOLID},
        },
        // table 3
        {
            {hm(9, 15), 15, "9:15", SOLID}, {hm(9, 30), 30, "", DOTTED}, {hm(10, 0), 30, "", SOLID},
            {hm(10, 30), 30, "10:30", DOTTED}, {hm(11, 0), 30, "", DOTTED}, {hm(13, 0), 30, "11:30/13:00", SOLID},
            {hm(13, 30), 30, "", DOTTED}, {hm(14, 0), 30, "14:00", SOLID}, {hm(14, 30), 30, "", DOTTED},
            {hm(15, 0), 15, "", DOTTED}, {hm(15, 15), 0, "15:15", SOLID},
        },
        // table 4
        {
            {hm(6, 0), 120, "6:00", SOLID}, {hm(8, 0), 120, "", DOTTED}, {hm(10, 0), 120, "10:00", SOLID},
            {hm(12, 0), 120, "", DOTTED}, {hm(14, 0), 120, "14:00", SOLID}, {hm(16, 0), 120, "", SOLID},
            {hm(18, 0), 120, "18:00", SOLID}, {hm(20, 0), 120, "", DOTTED}, {hm(22, 0), 120, "22:00", SOLID},
            {hm(0, 0), 120, "", DOTTED}, {hm(2, 0), 120, "2:00", SOLID}, {hm(4, 0), 120, "", DOTTED},
            {hm(6, 0), 0, "6:00", SOLID},
        },
        // table 5
        {
            {hm(7, 45), 15, "7:45", SOLID}, {hm(8, 0), 30, "", DOTTED}, {hm(8, 30), 30, "", DOTTED},
            {hm(9, 0), 30, "", SOLID}, {hm(9, 30), 45, "", DOTTED}, {hm(11, 15), 15, "10:15/11:15", SOLID},
            {hm(11, 30), 30, "", DOTTED}, {hm(12, 0), 30, "", SOLID}, {hm(12, 30), 30, "", DOTTED},
            {hm(13, 0), 30, "", SOLID}, {hm(13, 30), 30, "", DOTTED}, {hm(14, 0), 25, "", DOTTED},
            {hm(15, 0), 30, "14:25/15:00", SOLID}, {hm(15, 30), 30, "", DOTTED}, {hm(16, 0), 30, "", SOLID},
            {hm(16, 30), 30, "", DOTTED}, {hm(17, 0), 30, "17:00", SOLID}, {hm(17, 30), 30, "", DOTTED},
            {hm(18, 0), 30, "", SOLID}, {hm(18, 30), 30, "", DOTTED}, {hm(19, 0), 0, "19:00", SOLID},
        },
        // table 6
        {
            {hm(9, 45), 15, "9:45", SOLID}, {hm(10, 0), 30, "", DOTTED}, {hm(10, 30), 30, "10:30", SOLID},
            {hm(11, 0), 30, "", DOTTED}, {hm(11, 30), 30, "", DOTTED}, {hm(13, 30), 30, "13:30", SOLID},
            {hm(14, 0), 30, "", DOTTED}, {hm(14, 30), 30, "", DOTTED}, {hm(15, 0), 30, "15:00", SOLID},
            {hm(15, 30), 30, "", DOTTED}, {hm(16, 0), 30, "", DOTTED}, {hm(16, 30), 30, "", DOTTED},
            {hm(17, 0), 30, "17:00", SOLID}, {hm(17, 30), 30, "", DOTTED}, {hm(18, 0), 30, "", DOTTED},
            {hm(18, 30), 30, "18:30", SOLID}, {hm(19, 0), 0, "", SOLID},
        },
        // table 7
        {
            {hm(8, 0), 30, "8:00", SOLID}, {hm(8, 30), 30, "", DOTTED}, {hm(9, 0), 30, "9:00", DOTTED},
            {hm(9, 30), 30, "", DOTTED}, {hm(10, 0), 30, "10:00", SOLID}, {hm(10, 30), 30, "", DOTTED},
            {hm(11, 0), 30, "11:00", DOTTED}, {hm(11, 30), 30, "", DOTTED}, {hm(12, 0), 30, "12:00", SOLID},
            {hm(12, 30), 30, "", DOTTED}, {hm(13, 0), 30, "", DOTTED}, {hm(13, 30), 30, "", SOLID},
            {hm(14, 0), 30, "", SOLID}, {hm(16, 0), 30, "14:30/16:00", SOLID}, {hm(16, 30), 30, "", DOTTED},
            {hm(17, 0), 30, "", DOTTED}, {hm(17, 30), 30, "", DOTTED}, {hm(18, 0), 0, "18:00", SOLID},
        },
        // table 8
        {
            {hm(8, 0), 60, "8:00", SOLID}, {hm(9, 0), 60, "", DOTTED}, {hm(10, 0), 60, "10:00", SOLID},
            {hm(11, 0), 60, "", DOTTED}, {hm(12, 0), 60, "12:00", SOLID}, {hm(13, 0), 60, "", SOLID},
            {hm(14, 0), 60, "14:00", SOLID}, {hm(15, 0), 60, "", DOTTED}, {hm(16, 30), 60, "16:30", SOLID},
            {hm(17, 30), 60, "", DOTTED}, {hm(18, 30), 60, "18:30", SOLID}, {hm(19, 30), 60, "", DOTTED},
            {hm(20, 30), 60, "20:30", SOLID}, {hm(21, 30), 30, "", DOTTED}, {hm(22, 0), 0, "22:00", SOLID},
        },
        // table 9
        {
            {hm(10, 30), 30, "10:30", SOLID}, {hm(11, 0), 30, "", DOTTED}, {hm(11, 30), 30, "11:30", SOLID},
            {hm(12, 0), 30, "", DOTTED}, {hm(15, 30), 30, "12:30/15:30", SOLID}, {hm(16, 0), 30, "", DOTTED},
            {hm(16, 30), 30, "16:30", SOLID}, {hm(17, 0), 30, "", DOTTED}, {hm(17, 30), 30, "17:30", SOLID},
            {hm(18, 0), 0, "18:00", SOLID},
        },
        // table 10
        {
            {hm(9, 0), 60, "09:00", SOLID}, {hm(10, 0), 60, "", DOTTED}, {hm(11, 0), 60, "11:00", SOLID},
            {hm(12, 0), 60, "", DOTTED}, {hm(13, 0), 60, "13:00", SOLID}, {hm(14, 0), 60, "", SOLID},
            {hm(15, 0), 60, "15:00", SOLID}, {hm(16, 0), 60, "", DOTTED}, {hm(17, 0), 60, "17:00", SOLID},
            {hm(18, 0), 60, "", DOTTED}, {hm(19, 0), 60, "19:00", SOLID}, {hm(20, 0), 60, "", DOTTED},
            {hm(21, 0), 60, "21:00", SOLID}, {hm(22, 0), 60, "", DOTTED}, {hm(23, 0), 60, "23:00", SOLID},
            {hm(0, 0), 60, "", DOTTED}, {hm(1, 0), 60, "01:00", SOLID}, {hm(2, 0), 60, "", DOTTED},
            {hm(3, 0), 0, "03:00", SOLID},
        },
        // table 11
        {
            {hm(10, 0), 60, "10:00", SOLID}, {hm(11, 0), 60, "", DOTTED}, {hm(12, 0), 60, "12:00", SOLID},
            {hm(13, 0), 60, "", DOTTED}, {hm(14, 0), 60, "14:00", SOLID}, {hm(15, 0), 60, "", SOLID},
            {hm(16, 0), 60, "16:00", SOLID}, {hm(17, 0), 60, "", DOTTED}, {hm(18, 0), 60, "18:00", SOLID},
            {hm(19, 0), 60, "", DOTTED}, {hm(20, 0), 60, "20:00", SOLID}, {hm(21, 0), 60, "", DOTTED},
            {hm(22, 0), 60, "22:00", SOLID}, {hm(23, 0), 60, "", DOTTED}, {hm(0, 0), 60, "00:00", SOLID},
            {hm(1, 0), 60, "", DOTTED}, {hm(2, 0), 60, "02:00", SOLID}, {hm(3, 0), 60, "", DOTTED},
            {hm(4, 0), 60, "04:00", SOLID}, {hm(5, 0), 60, "", DOTTED}, {hm(6, 0), 0, "06:00", SOLID},
        },
        // table 12
        {
            {hm(7, 0), 60, "07:00", SOLID}, {hm(8, 0), 60, "", DOTTED}, {hm(9, 0), 60, "09:00", SOLID},
            {hm(10, 0), 60, "", DOTTED}, {hm(11, 0), 60, "11:00", SOLID}, {hm(12, 0), 60, "", SOLID},
            {hm(13, 0), 60, "13:00", SOLID}, {hm(14, 0), 60, "", DOTTED}, {hm(15, 0), 60, "15:00", SOLID},
            {hm(16, 0), 60, "", DOTTED}, {hm(17, 0), 60, "17:00", SOLID}, {hm(18, 0), 60, "", DOTTED},
            {hm(19, 0), 60, "19:00", SOLID}, {hm(20, 0), 60, "", DOTTED}, {hm(21, 0), 60, "21:00", SOLID},
            {hm(22, 0), 60, "", DOTTED}, {hm(23, 0), 60, "23:00", SOLID}, {hm(0, 0), 60, "", DOTTED},
            {hm(1, 0), 60, "01:00", SOLID}, {hm(2, 0), 60, "", DOTTED}, {hm(3, 0), 60, "03:00", SOLID},
            {hm(4, 0), 60, "", DOTTED}, {hm(5, 0), 75, "", SOLID}, {hm(6, 15), 0, "06:15", SOLID},
        },
        // table 13
        {
            {hm(8, 0), 60, "08:00", SOLID}, {hm(9, 0), 60, "", DOTTED}, {hm(10, 0), 60, "10:00", SOLID},
            {hm(11, 0), 60, "", DOTTED}, {hm(12, 0), 60, "12:00", SOLID}, {hm(13, 0), 60, "", SOLID},
            {hm(14, 0), 60, "14:00", SOLID}, {hm(15, 0), 60, "", DOTTED}, {hm(16, 0), 60, "16:00", SOLID},
            {hm(17, 0), 60, "", DOTTED}, {hm(18, 0), 60, "18:00", SOLID}, {hm(19, 0), 60, "", DOTTED},
            {hm(23, 30), 60, "20:00/23:30", SOLID}, {hm(0, 30), 60, "", SOLID}, {hm(1, 30), 60, "01:30", DOTTED},
            {hm(2, 30), 45, "", SOLID}, {hm(3, 15), 0, "03:15", SOLID},
        },
        // table 14
        {
            {hm(15, 30), 60, "15:30", SOLID}, {hm(16, 30), 60, "", DOTTED}, {hm(17, 30), 60, "17:30", SOLID},
            {hm(18, 30), 60, "", DOTTED}, {hm(19, 30), 60, "19:30", SOLID}, {hm(20, 30), 60, "", DOTTED},
            {hm(21, 30), 60, "21:30", SOLID}, {hm(22, 30), 60, "", DOTTED}, {hm(23, 30), 60, "23:30", SOLID},
            {hm(0, 30), 60, "", DOTTED}, {hm(1, 30), 60, "01:30", SOLID}, {hm(2, 30), 60, "", DOTTED},
            {hm(3, 30), 45, "", SOLID}, {hm(4, 15), 0, "04:15", SOLID},
        },
        // table 15
        {
            {hm(9, 0), 60, "09:00", SOLID}, {hm(10, 0), 60, "", DOTTED}, {hm(11, 0), 60, "11:00", SOLID},
            {hm(12, 0), 60, "", SOLID}, {hm(13, 0), 60, "13:00", SOLID}, {hm(14, 0), 60, "", DOTTED},
            {hm(15, 0), 60, "15:00", SOLID}, {hm(16, 0), 60, "", DOTTED}, {hm(17, 0), 60, "17:00", SOLID},
            {hm(18, 0), 60, "", DOTTED}, {hm(19, 0), 60, "19:00", SOLID}, {hm(20, 0), 60, "", DOTTED},
            {hm(21, 0), 60, "21:00", SOLID}, {hm(22, 0), 60, "", DOTTED}, {hm(23, 0), 60, "23:00", SOLID},
            {hm(0, 0), 60, "", DOTTED}, {hm(1, 0), 60, "01:00", SOLID}, {hm(2, 0), 60, "", DOTTED},
            {hm(3, 0), 30, "", SOLID}, {hm(3, 30), 0, "03:30", SOLID},
        },
        // table 16
        {
            {hm(8, 0), 30, "08:00", SOLID}, {hm(8, 30), 30, "", DOTTED}, {hm(9, 0), 30, "09:00", SOLID},
            {hm(9, 30), 30, "", DOTTED}, {hm(10, 0), 30, "10:00", SOLID}, {hm(10, 30), 30, "", DOTTED},
            {hm(11, 0), 30, "11:00", SOLID}, {hm(11, 30), 30, "", DOTTED}, {hm(12, 0), 30, "12:00", SOLID},
            {hm(12, 30), 30, "", DOTTED}, {hm(13, 0), 30, "13:00", SOLID}, {hm(13, 30), 30, "", SOLID},
            {hm(14, 0), 30, "14:00", SOLID}, {hm(14, 30), 30, "", DOTTED}, {hm(15, 0), 30, "15:00", SOLID},
            {hm(15, 30), 30, "", DOTTED}, {hm(16, 0), 0, "16:00", SOLID},
        },
        // table 17
        {
            {hm(21, 0), 30, "21:00", SOLID}, {hm(21, 30), 30, "", DOTTED}, {hm(22, 0), 30, "22:00", SOLID},
            {hm(22, 30), 30, "", DOTTED}, {hm(23, 0), 30, "23:00", SOLID}, {hm(23, 30), 30, "", DOTTED},
            {hm(0, 0), 30, "00:00", SOLID}, {hm(0, 30), 30, "", DOTTED}, {hm(1, 0), 30, "01:00", SOLID},
            {hm(1, 30), 30, "", DOTTED}, {hm(2, 0), 30, "02:00", SOLID}, {hm(2, 30), 30, "", SOLID},
            {hm(3, 0), 30, "03:00", SOLID}, {hm(3, 30), 30, "", DOTTED}, {hm(4, 0), 30, "04:00", SOLID},
            {hm(4, 30), 30, "", DOTTED}, {hm(5, 0), 0, "05:00", SOLID},
        },
        // table 18
        {
            {hm(8, 0), 60, "08:00", SOLID}, {hm(9, 0), 60, "", DOTTED}, {hm(10, 0), 60, "10:00", SOLID},
            {hm(11, 0), 60, "", DOTTED}, {hm(12, 0), 60, "12:00", SOLID}, {hm(13, 0), 60, "", DOTTED},
            {hm(14, 0), 60, "14:00", SOLID}, {hm(15, 0), 60, "", SOLID}, {hm(16, 0), 60, "16:00", SOLID},
            {hm(17, 0), 60, "", DOTTED}, {hm(18, 0), 60, "18:00", SOLID}, {hm(19, 0), 60, "", DOTTED},
            {hm(20, 0), 60, "20:00", SOLID}, {hm(21, 0), 60, "", DOTTED}, {hm(22, 0), 60, "22:00", SOLID},
            {hm(23, 0), 60, "", DOTTED}, {hm(0, 0), 60, "00:00", SOLID}, {hm(1, 0), 60, "", DOTTED},
            {hm(2, 0), 60, "02:00", SOLID}, {hm(3, 0), 60, "", DOTTED}, {hm(4, 0), 60, "04:00", SOLID},
            {hm(5, 0), 60, "", DOTTED}, {hm(6, 0), 60, "", SOLID}, {hm(7, 0), 0, "07:00", SOLID},
        },
    };
    return tables;
}

// Compares the tables field by field. This catches errors that leave the minute mapping intact,
// such as a wrong label, a wrong line style or a session cut into different pieces.
TEST(DVTradeTimeHolder, EveryRecordOfEveryTable)
{
    DVTradeTimeHolder holder;
    // The loop below indexes the list by table number, so a size mismatch has to end the test
    // first.
    ASSERT_EQ(everyRecord().size(), static_cast<std::size_t>(DVTradeTimeHolder::TABLE_COUNT));
    for (int n = 0; n < DVTradeTimeHolder::TABLE_COUNT; ++n) {
        SCOPED_TRACE("table " + std::to_string(n));
        const std::vector<Mark>& expected = everyRecord()[static_cast<std::size_t>(n)];
        const auto& records = holder.GetTable(n)->Records();
        // Fatal for the same reason: both lists are read with one index, and a shorter table would
        // be read past its end.
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            EXPECT_EQ(records[i].startMinute, expected[i].start);
            EXPECT_EQ(records[i].minutes, expected[i].minutes);
            EXPECT_EQ(records[i].label, expected[i].label);
            EXPECT_EQ(records[i].dotted, expected[i].dotted);
        }
    }
}

// States rules that hold across records and tables, which the plain listing above does not make
// obvious.
TEST(DVTradeTimeHolder, MarksAndLines)
{
    DVTradeTimeHolder holder;
    const TradeTimeTable& t0 = *holder.GetTable(0);
    // Records count from 0, so number 4 is the first one after the midday break: four records of
    // 30 minutes fill 9:30 to 11:30 before it.
    EXPECT_EQ(t0.Records()[4].label, "11:30/13:00");
    EXPECT_EQ(t0.Records()[4].dotted, 0);
    EXPECT_EQ(t0.Records()[1].label, "");
    EXPECT_EQ(t0.Records()[1].dotted, 1);
    // Tables 1 and 2 differ only in the line of the "10:15/10:30" mark.
    const TradeTimeTable& t1 = *holder.GetTable(1);
    const TradeTimeTable& t2 = *holder.GetTable(2);
    for (std::size_t i = 0; i < t1.Records().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t1.Records()[i].label, t2.Records()[i].label);
        EXPECT_EQ(t1.Records()[i].startMinute, t2.Records()[i].startMinute);
        // The two sides must agree for every record. At index 3, the "10:15/10:30" mark, the lines
        // differ and the label matches, so both are true. At the other indexes both are false. A
        // further difference would fail, and so would the loss of this one.
        EXPECT_EQ(t1.Records()[i].dotted != t2.Records()[i].dotted, t1.Records()[i].label == "10:15/10:30");
    }
    EXPECT_EQ(holder.GetTable(6)->Records().back().label, "");
    // Labels are compared as text, so the leading zero counts: table 10 writes "09:00" where table
    // 1 writes "9:00".
    EXPECT_EQ(holder.GetTable(10)->Records().front().label, "09:00");
    // Outside tables 13 and 14 the last record before midnight ends at 24:00.
    for (int n = 0; n < DVTradeTimeHolder::TABLE_COUNT; ++n) {
        const auto& records = holder.GetTable(n)->Records();
        // Starts at 1 because each record is compared with the one before it.
        for (std::size_t i = 1; i < records.size(); ++i) {
            // A start that falls back marks the step over midnight; tables that stay within one
            // day never get past this test. Tables 13 and 14 are left out because their 23:30
            // record lasts 60 minutes, and 1410 + 60 is 1470, beyond the day's end.
            if (records[i].startMinute < records[i - 1].startMinute && n != 13 && n != 14) {
                // In table 10, for instance, the record from 23:00 gives 1380 + 60 = 1440. Records
                // split at midnight like this need no wrap inside a single record.
                EXPECT_EQ(records[i - 1].startMinute + records[i - 1].minutes, 1440u) << n;
            }
        }
    }
}

// The first argument is the earlier minute and the second the present one. An opening is a step
// between the two, not a property of one minute.
TEST(DVTradeTimeHolder, SessionOpening)
{
    DVTradeTimeHolder holder;
    const TradeTimeTable& t0 = *holder.GetTable(0);
    EXPECT_TRUE(t0.IsSessionOpening(hm(9, 29), hm(9, 30)));
    // Staying on the opening minute is no step, so repeated calls within 9:30 do not report the
    // opening again.
    EXPECT_FALSE(t0.IsSessionOpening(hm(9, 30), hm(9, 30)));
    // A step that jumps over 9:30 does not count either: the second minute must be the opening
    // itself.
    EXPECT_FALSE(t0.IsSessionOpening(hm(9, 29), hm(9, 31)));
    const TradeTimeTable& t17 = *holder.GetTable(17);
    EXPECT_TRUE(t17.IsSessionOpening(hm(20, 59), hm(21, 0)));
    // Minute 0 is lower than 1439, but table 17 trades straight through midnight, with position
    // 180 following 179, so the wrap must not pass for a new session.
    EXPECT_FALSE(t17.IsSessionOpening(hm(23, 59), hm(0, 0)));
}

// Checks the way from a market number to its table, first directly and then through a stock.
TEST(DVTradeTimeHolder, MarketsToTables)
{
    DVTradeTimeHolder holder;
    // Indexed by market number, with -1 where there is no table. Markets can share one: 1 to 4 use
    // table 0, and 18 to 20 use table 12.
    const int tableOf[] = {-1, 0, 0, 0, 0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8,
                           9, 10, 11, 12, 12, 12, 13, 14, 15, 16, 17, 18, -1};
    // Runs from 0 to 27, one step beyond the markets 1 to 26 at either end, so both limits are
    // covered.
    for (int market = 0; market <= 27; ++market) {
        SCOPED_TRACE(market);
        const int expected = tableOf[market];
        // The addresses are compared, not the contents: markets that share a table must get the
        // very object GetTable() returns. The choice keeps -1 from being passed to GetTable().
        EXPECT_EQ(holder.GetSessionsOfMarket(market), expected < 0 ? nullptr : holder.GetTable(expected));
    }
    // The first argument is the market. The stocks stand just below, just above and inside the
    // range that has tables.
    DVStock none(SecurityTest::Info(0, 1, "x"));
    DVStock beyond(SecurityTest::Info(27, 1, "x"));
    DVStock shanghai(SecurityTest::Info(2, 1, "600000"));
    EXPECT_EQ(holder.GetSessions(&none), nullptr);
    EXPECT_EQ(holder.GetSessions(&beyond), nullptr);
    EXPECT_EQ(holder.GetSessions(&shanghai), holder.GetTable(0));
    // A stock whose market has no sessions is simply never open; the call must cope with the null
    // table. The minute is the same as in the next check, so only the market makes the difference.
    EXPECT_FALSE(holder.IsTradingMinute(&none, hm(10, 0)));
    // 10:00 lies in the morning session of table 0, at position 30.
    EXPECT_TRUE(holder.IsTradingMinute(&shanghai, hm(10, 0)));
}

} // namespace

} // namespace DVTradeTimeHolder_test
