/*
 * Describes each market's trading day as an ordered row of time records and converts between clock
 * minutes and positions on an intraday axis. A market number picks a table number through a fixed
 * array, and the holder's constructor builds the tables in that same numeric order. Each table
 * keeps its records in trading order and sums their lengths, so a break between sessions takes no
 * room on the axis. Clock arithmetic is modulo 1440, which lets one record cross midnight. A
 * zero-length record closes each table: it gives a grid line and the closing minute but no trading
 * time.
 */
#include "DVTradeTimeHolder.h"

#include <array>

#include "DVSecurity.h"

namespace {

constexpr uint32_t MINUTES_PER_DAY = 1440;
constexpr int SOLID = 0;
constexpr int DOTTED = 1;

// Table number of markets 1-26.
constexpr std::array<int, 27> TABLE_OF_MARKET = {
    -1, 0, 0, 0, 0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12, 13, 14, 15, 16, 17, 18,
};

// Wraps at midnight, so a record that runs past 24:00 holds 0:00 onwards.
bool holds(const TradeTimeSegment& record, uint16_t minute)
{
    // A stamp of 1440 or more is refused here because the modulo below would fold it onto a real
    // minute: 2010 would pass for 570, that is 9:30. A closing mark has no length and so holds no
    // minute.
    if (minute >= MINUTES_PER_DAY || record.minutes == 0)
        return false;
    // Adding a full day before subtracting keeps the unsigned difference from going below zero.
    // For 23:30 + 60 the start is 1410, so 0:10 gives (10 + 1440 - 1410) % 1440 = 40, which is
    // inside; 0:30 gives 60, which is not, as the end minute is excluded.
    const uint32_t offset = (minute + MINUTES_PER_DAY - record.startMinute) % MINUTES_PER_DAY;
    return offset < record.minutes;
}

// Uses the same wrap as holds() but tests nothing itself, so the result is a position inside the
// record only for a minute that holds() has accepted.
uint32_t offsetIn(const TradeTimeSegment& record, uint16_t minute)
{
    return (minute + MINUTES_PER_DAY - record.startMinute) % MINUTES_PER_DAY;
}

// The start is written as clock time and stored as minute of the day: 13:30 becomes 810. The
// length may run past midnight, but the hour must stay within 0-23.
TradeTimeSegment rec(int hour, int minute, uint32_t length, const char* label, int dotted)
{
    return TradeTimeSegment{label, static_cast<uint16_t>(hour * 60 + minute), length, dotted};
}

// The builders, one per table, in table order.
std::vector<TradeTimeSegment> table0()
{
    // Sessions 9:30-11:30 and 13:00-15:00, 240 minutes. The 13:00 record follows the 11:00 one
    // directly on the axis, so the single grid line at position 120 carries both times in its
    // label.
    return {rec(9, 30, 30, "9:30", SOLID),   rec(10, 0, 30, "", DOTTED),
            rec(10, 30, 30, "10:30", DOTTED), rec(11, 0, 30, "", DOTTED),
            rec(13, 0, 30, "11:30/13:00", SOLID), rec(13, 30, 30, "", DOTTED),
            rec(14, 0, 30, "14:00", DOTTED), rec(14, 30, 30, "", DOTTED),
            rec(15, 0, 0, "15:00", SOLID)};
}

// Sessions 9:00-10:15, 10:30-11:30 and 13:30-15:00, 225 minutes. The line at position 75 marks the
// morning pause; its style is the only thing in which tables 1 and 2 differ.
std::vector<TradeTimeSegment> table1(int pauseStyle)
{
    return {rec(9, 0, 30, "9:00", SOLID),          rec(9, 30, 30, "9:30", DOTTED),
            rec(10, 0, 15, "", DOTTED),            rec(10, 30, 30, "10:15/10:30", pauseStyle),
            rec(11, 0, 30, "", DOTTED),            rec(13, 30, 30, "11:30/13:30", SOLID),
            rec(14, 0, 30, "", DOTTED),            rec(14, 30, 30, "14:30", DOTTED),
            rec(15, 0, 0, "15:00", SOLID)};
}

// Sessions 9:15-11:30 and 13:00-15:15, 135 minutes each. The quarter-hour records at both ends
// keep the inner grid lines on full and half hours.
std::vector<TradeTimeSegment> table3()
{
    return {rec(9, 15, 15, "9:15", SOLID),   rec(9, 30, 30, "", DOTTED),
            rec(10, 0, 30, "", SOLID),       rec(10, 30, 30, "10:30", DOTTED),
            rec(11, 0, 30, "", DOTTED),      rec(13, 0, 30, "11:30/13:00", SOLID),
            rec(13, 30, 30, "", DOTTED),     rec(14, 0, 30, "14:00", SOLID),
            rec(14, 30, 30, "", DOTTED),     rec(15, 0, 15, "", DOTTED),
            rec(15, 15, 0, "15:15", SOLID)};
}

// Twelve records of 120 minutes cover all 1440, so no minute is outside. Opening and closing mark
// share 6:00; the mark holds nothing, so 6:00 maps to position 0 and 5:59 to 1439.
std::vector<TradeTimeSegment> table4()
{
    return {rec(6, 0, 120, "6:00", SOLID),   rec(8, 0, 120, "", DOTTED),
            rec(10, 0, 120, "10:00", SOLID), rec(12, 0, 120, "", DOTTED),
            rec(14, 0, 120, "14:00", SOLID), rec(16, 0, 120, "", SOLID),
            rec(18, 0, 120, "18:00", SOLID), rec(20, 0, 120, "", DOTTED),
            rec(22, 0, 120, "22:00", SOLID), rec(0, 0, 120, "", DOTTED),
            rec(2, 0, 120, "2:00", SOLID),   rec(4, 0, 120, "", DOTTED),
            rec(6, 0, 0, "6:00", SOLID)};
}

// Sessions 7:45-10:15, 11:15-14:25 and 15:00-19:00, 150 + 190 + 240 = 580 minutes. The lengths of
// 45 and 25 stop the records exactly at the two pauses.
std::vector<TradeTimeSegment> table5()
{
    return {rec(7, 45, 15, "7:45", SOLID),          rec(8, 0, 30, "", DOTTED),
            rec(8, 30, 30, "", DOTTED),             rec(9, 0, 30, "", SOLID),
            rec(9, 30, 45, "", DOTTED),             rec(11, 15, 15, "10:15/11:15", SOLID),
            rec(11, 30, 30, "", DOTTED),            rec(12, 0, 30, "", SOLID),
            rec(12, 30, 30, "", DOTTED),            rec(13, 0, 30, "", SOLID),
            rec(13, 30, 30, "", DOTTED),            rec(14, 0, 25, "", DOTTED),
            rec(15, 0, 30, "14:25/15:00", SOLID),   rec(15, 30, 30, "", DOTTED),
            rec(16, 0, 30, "", SOLID),              rec(16, 30, 30, "", DOTTED),
            rec(17, 0, 30, "17:00", SOLID),         rec(17, 30, 30, "", DOTTED),
            rec(18, 0, 30, "", SOLID),              rec(18, 30, 30, "", DOTTED),
            rec(19, 0, 0, "19:00", SOLID)};
}

// Sessions 9:45-12:00 and 13:30-19:00, 135 + 330 = 465 minutes. The closing mark has no label, but
// its start still supplies the closing minute.
std::vector<TradeTimeSegment> table6()
{
    return {rec(9, 45, 15, "9:45", SOLID),   rec(10, 0, 30, "", DOTTED),
            rec(10, 30, 30, "10:30", SOLID), rec(11, 0, 30, "", DOTTED),
            rec(11, 30, 30, "", DOTTED),     rec(13, 30, 30, "13:30", SOLID),
            rec(14, 0, 30, "", DOTTED),      rec(14, 30, 30, "", DOTTED),
            rec(15, 0, 30, "15:00", SOLID),  rec(15, 30, 30, "", DOTTED),
            rec(16, 0, 30, "", DOTTED),      rec(16, 30, 30, "", DOTTED),
            rec(17, 0, 30, "17:00", SOLID),  rec(17, 30, 30, "", DOTTED),
            rec(18, 0, 30, "", DOTTED),      rec(18, 30, 30, "18:30", SOLID),
            rec(19, 0, 0, "", SOLID)};
}

// Sessions 8:00-14:30 and 16:00-18:00, 390 + 120 = 510 minutes, so 16:00 stands at position 390.
std::vector<TradeTimeSegment> table7()
{
    return {rec(8, 0, 30, "8:00", SOLID),          rec(8, 30, 30, "", DOTTED),
            rec(9, 0, 30, "9:00", DOTTED),         rec(9, 30, 30, "", DOTTED),
            rec(10, 0, 30, "10:00", SOLID),        rec(10, 30, 30, "", DOTTED),
            rec(11, 0, 30, "11:00", DOTTED),       rec(11, 30, 30, "", DOTTED),
            rec(12, 0, 30, "12:00", SOLID),        rec(12, 30, 30, "", DOTTED),
            rec(13, 0, 30, "", DOTTED),            rec(13, 30, 30, "", SOLID),
            rec(14, 0, 30, "", SOLID),             rec(16, 0, 30, "14:30/16:00", SOLID),
            rec(16, 30, 30, "", DOTTED),           rec(17, 0, 30, "", DOTTED),
            rec(17, 30, 30, "", DOTTED),           rec(18, 0, 0, "18:00", SOLID)};
}

// Sessions 8:00-16:00 and 16:30-22:00, 480 + 330 = 810 minutes. Hourly records start on the half
// hour after the pause, hence the last one of only 30 minutes.
std::vector<TradeTimeSegment> table8()
{
    return {rec(8, 0, 60, "8:00", SOLID),    rec(9, 0, 60, "", DOTTED),
            rec(10, 0, 60, "10:00", SOLID),  rec(11, 0, 60, "", DOTTED),
            rec(12, 0, 60, "12:00", SOLID),  rec(13, 0, 60, "", SOLID),
            rec(14, 0, 60, "14:00", SOLID),  rec(15, 0, 60, "", DOTTED),
            rec(16, 30, 60, "16:30", SOLID), rec(17, 30, 60, "", DOTTED),
            rec(18, 30, 60, "18:30", SOLID), rec(19, 30, 60, "", DOTTED),
            rec(20, 30, 60, "20:30", SOLID), rec(21, 30, 30, "", DOTTED),
            rec(22, 0, 0, "22:00", SOLID)};
}

// Sessions 10:30-12:30 and 15:30-18:00, 120 + 150 = 270 minutes.
std::vector<TradeTimeSegment> table9()
{
    return {rec(10, 30, 30, "10:30", SOLID),       rec(11, 0, 30, "", DOTTED),
            rec(11, 30, 30, "11:30", SOLID),       rec(12, 0, 30, "", DOTTED),
            rec(15, 30, 30, "12:30/15:30", SOLID), rec(16, 0, 30, "", DOTTED),
            rec(16, 30, 30, "16:30", SOLID),       rec(17, 0, 30, "", DOTTED),
            rec(17, 30, 30, "17:30", SOLID),       rec(18, 0, 0, "18:00", SOLID)};
}

// One session from 9:00 to 3:00 the next day, 1080 minutes. The records after midnight must stay
// behind the 23:00 one: their order alone puts 0:00 at position 900.
std::vector<TradeTimeSegment> table10()
{
    return {rec(9, 0, 60, "09:00", SOLID),  rec(10, 0, 60, "", DOTTED),
            rec(11, 0, 60, "11:00", SOLID), rec(12, 0, 60, "", DOTTED),
            rec(13, 0, 60, "13:00", SOLID), rec(14, 0, 60, "", SOLID),
            rec(15, 0, 60, "15:00", SOLID), rec(16, 0, 60, "", DOTTED),
            rec(17, 0, 60, "17:00", SOLID), rec(18, 0, 60, "", DOTTED),
            rec(19, 0, 60, "19:00", SOLID), rec(20, 0, 60, "", DOTTED),
            rec(21, 0, 60, "21:00", SOLID), rec(22, 0, 60, "", DOTTED),
            rec(23, 0, 60, "23:00", SOLID), rec(0, 0, 60, "", DOTTED),
            rec(1, 0, 60, "01:00", SOLID),  rec(2, 0, 60, "", DOTTED),
            rec(3, 0, 0, "03:00", SOLID)};
}

// One session from 10:00 to 6:00 the next day, 1200 minutes, with 0:00 at position 840.
std::vector<TradeTimeSegment> table11()
{
    return {rec(10, 0, 60, "10:00", SOLID), rec(11, 0, 60, "", DOTTED),
            rec(12, 0, 60, "12:00", SOLID), rec(13, 0, 60, "", DOTTED),
            rec(14, 0, 60, "14:00", SOLID), rec(15, 0, 60, "", SOLID),
            rec(16, 0, 60, "16:00", SOLID), rec(17, 0, 60, "", DOTTED),
            rec(18, 0, 60, "18:00", SOLID), rec(19, 0, 60, "", DOTTED),
            rec(20, 0, 60, "20:00", SOLID), rec(21, 0, 60, "", DOTTED),
            rec(22, 0, 60, "22:00", SOLID), rec(23, 0, 60, "", DOTTED),
            rec(0, 0, 60, "00:00", SOLID),  rec(1, 0, 60, "", DOTTED),
            rec(2, 0, 60, "02:00", SOLID),  rec(3, 0, 60, "", DOTTED),
            rec(4, 0, 60, "04:00", SOLID),  rec(5, 0, 60, "", DOTTED),
            rec(6, 0, 0, "06:00", SOLID)};
}

// One session from 7:00 to 6:15 the next day, 22 * 60 + 75 = 1395 minutes. The last record is
// lengthened to 75 to reach 6:15 without another grid line.
std::vector<TradeTimeSegment> table12()
{
    return {rec(7, 0, 60, "07:00", SOLID),  rec(8, 0, 60, "", DOTTED),
            rec(9, 0, 60, "09:00", SOLID),  rec(10, 0, 60, "", DOTTED),
            rec(11, 0, 60, "11:00", SOLID), rec(12, 0, 60, "", SOLID),
            rec(13, 0, 60, "13:00", SOLID), rec(14, 0, 60, "", DOTTED),
            rec(15, 0, 60, "15:00", SOLID), rec(16, 0, 60, "", DOTTED),
            rec(17, 0, 60, "17:00", SOLID), rec(18, 0, 60, "", DOTTED),
            rec(19, 0, 60, "19:00", SOLID), rec(20, 0, 60, "", DOTTED),
            rec(21, 0, 60, "21:00", SOLID), rec(22, 0, 60, "", DOTTED),
            rec(23, 0, 60, "23:00", SOLID), rec(0, 0, 60, "", DOTTED),
            rec(1, 0, 60, "01:00", SOLID),  rec(2, 0, 60, "", DOTTED),
            rec(3, 0, 60, "03:00", SOLID),  rec(4, 0, 60, "", DOTTED),
            rec(5, 0, 75, "", SOLID),       rec(6, 15, 0, "06:15", SOLID)};
}

// Sessions 8:00-20:00 and 23:30-3:15, 720 + 225 = 945 minutes. The 23:30 record itself crosses
// midnight, so 0:10 lies 40 minutes into it, at position 760.
std::vector<TradeTimeSegment> table13()
{
    return {rec(8, 0, 60, "08:00", SOLID),          rec(9, 0, 60, "", DOTTED),
            rec(10, 0, 60, "10:00", SOLID),         rec(11, 0, 60, "", DOTTED),
            rec(12, 0, 60, "12:00", SOLID),         rec(13, 0, 60, "", SOLID),
            rec(14, 0, 60, "14:00", SOLID),         rec(15, 0, 60, "", DOTTED),
            rec(16, 0, 60, "16:00", SOLID),         rec(17, 0, 60, "", DOTTED),
            rec(18, 0, 60, "18:00", SOLID),         rec(19, 0, 60, "", DOTTED),
            rec(23, 30, 60, "20:00/23:30", SOLID),  rec(0, 30, 60, "", SOLID),
            rec(1, 30, 60, "01:30", DOTTED),        rec(2, 30, 45, "", SOLID),
            rec(3, 15, 0, "03:15", SOLID)};
}

// One session from 15:30 to 4:15 the next day, 12 * 60 + 45 = 765 minutes. Here too the 23:30
// record crosses midnight; it starts at position 480.
std::vector<TradeTimeSegment> table14()
{
    return {rec(15, 30, 60, "15:30", SOLID), rec(16, 30, 60, "", DOTTED),
            rec(17, 30, 60, "17:30", SOLID), rec(18, 30, 60, "", DOTTED),
            rec(19, 30, 60, "19:30", SOLID), rec(20, 30, 60, "", DOTTED),
            rec(21, 30, 60, "21:30", SOLID), rec(22, 30, 60, "", DOTTED),
            rec(23, 30, 60, "23:30", SOLID), rec(0, 30, 60, "", DOTTED),
            rec(1, 30, 60, "01:30", SOLID),  rec(2, 30, 60, "", DOTTED),
            rec(3, 30, 45, "", SOLID),       rec(4, 15, 0, "04:15", SOLID)};
}

// One session from 9:00 to 3:30 the next day, 18 * 60 + 30 = 1110 minutes.
std::vector<TradeTimeSegment> table15()
{
    return {rec(9, 0, 60, "09:00", SOLID),  rec(10, 0, 60, "", DOTTED),
            rec(11, 0, 60, "11:00", SOLID), rec(12, 0, 60, "", SOLID),
            rec(13, 0, 60, "13:00", SOLID), rec(14, 0, 60, "", DOTTED),
            rec(15, 0, 60, "15:00", SOLID), rec(16, 0, 60, "", DOTTED),
            rec(17, 0, 60, "17:00", SOLID), rec(18, 0, 60, "", DOTTED),
            rec(19, 0, 60, "19:00", SOLID), rec(20, 0, 60, "", DOTTED),
            rec(21, 0, 60, "21:00", SOLID), rec(22, 0, 60, "", DOTTED),
            rec(23, 0, 60, "23:00", SOLID), rec(0, 0, 60, "", DOTTED),
            rec(1, 0, 60, "01:00", SOLID),  rec(2, 0, 60, "", DOTTED),
            rec(3, 0, 30, "", SOLID),       rec(3, 30, 0, "03:30", SOLID)};
}

// One unbroken session 8:00-16:00, sixteen half hours or 480 minutes.
std::vector<TradeTimeSegment> table16()
{
    return {rec(8, 0, 30, "08:00", SOLID),  rec(8, 30, 30, "", DOTTED),
            rec(9, 0, 30, "09:00", SOLID),  rec(9, 30, 30, "", DOTTED),
            rec(10, 0, 30, "10:00", SOLID), rec(10, 30, 30, "", DOTTED),
            rec(11, 0, 30, "11:00", SOLID), rec(11, 30, 30, "", DOTTED),
            rec(12, 0, 30, "12:00", SOLID), rec(12, 30, 30, "", DOTTED),
            rec(13, 0, 30, "13:00", SOLID), rec(13, 30, 30, "", SOLID),
            rec(14, 0, 30, "14:00", SOLID), rec(14, 30, 30, "", DOTTED),
            rec(15, 0, 30, "15:00", SOLID), rec(15, 30, 30, "", DOTTED),
            rec(16, 0, 0, "16:00", SOLID)};
}

// One session from 21:00 to 5:00 the next day, 480 minutes, with 0:00 at position 180.
std::vector<TradeTimeSegment> table17()
{
    return {rec(21, 0, 30, "21:00", SOLID), rec(21, 30, 30, "", DOTTED),
            rec(22, 0, 30, "22:00", SOLID), rec(22, 30, 30, "", DOTTED),
            rec(23, 0, 30, "23:00", SOLID), rec(23, 30, 30, "", DOTTED),
            rec(0, 0, 30, "00:00", SOLID),  rec(0, 30, 30, "", DOTTED),
            rec(1, 0, 30, "01:00", SOLID),  rec(1, 30, 30, "", DOTTED),
            rec(2, 0, 30, "02:00", SOLID),  rec(2, 30, 30, "", SOLID),
            rec(3, 0, 30, "03:00", SOLID),  rec(3, 30, 30, "", DOTTED),
            rec(4, 0, 30, "04:00", SOLID),  rec(4, 30, 30, "", DOTTED),
            rec(5, 0, 0, "05:00", SOLID)};
}

// One session from 8:00 to 7:00 the next day, 1380 minutes; only the hour from 7:00 is outside.
std::vector<TradeTimeSegment> table18()
{
    return {rec(8, 0, 60, "08:00", SOLID),  rec(9, 0, 60, "", DOTTED),
            rec(10, 0, 60, "10:00", SOLID), rec(11, 0, 60, "", DOTTED),
            rec(12, 0, 60, "12:00", SOLID), rec(13, 0, 60, "", DOTTED),
            rec(14, 0, 60, "14:00", SOLID), rec(15, 0, 60, "", SOLID),
            rec(16, 0, 60, "16:00", SOLID), rec(17, 0, 60, "", DOTTED),
            rec(18, 0, 60, "18:00", SOLID), rec(19, 0, 60, "", DOTTED),
            rec(20, 0, 60, "20:00", SOLID), rec(21, 0, 60, "", DOTTED),
            rec(22, 0, 60, "22:00", SOLID), rec(23, 0, 60, "", DOTTED),
            rec(0, 0, 60, "00:00", SOLID),  rec(1, 0, 60, "", DOTTED),
            rec(2, 0, 60, "02:00", SOLID),  rec(3, 0, 60, "", DOTTED),
            rec(4, 0, 60, "04:00", SOLID),  rec(5, 0, 60, "", DOTTED),
            rec(6, 0, 60, "", SOLID),       rec(7, 0, 0, "07:00", SOLID)};
}

} // namespace

TradeTimeTable::TradeTimeTable(std::vector<TradeTimeSegment> records) : m_records(std::move(records))
{
    // Reads the member, since the argument has been moved from by now.
    for (const TradeTimeSegment& r : m_records)
        m_total += static_cast<int>(r.minutes);
}

int TradeTimeTable::TotalMinutes() const { return m_total; }

// Adds up the lengths of the records passed until one holds the minute. In table 0, 13:00 comes
// after four records of 30, so the answer is 120 + 0.
int TradeTimeTable::MinuteToIndex(uint16_t minute) const
{
    int sum = 0;
    for (const TradeTimeSegment& r : m_records) {
        if (holds(r, minute))
            return sum + static_cast<int>(offsetIn(r, minute));
        sum += static_cast<int>(r.minutes);
    }
    // Reached in a break, outside the day and at the closing minute itself: in table 0 both 12:00
    // and 15:00 give 240.
    return sum;
}

// Reverses MinuteToIndex for positions from 0 to the total less one. Position 120 in table 0 is
// not below 120 but is below 150, so the 13:00 record answers with 780.
uint16_t TradeTimeTable::IndexToMinute(int index) const
{
    if (m_records.empty())
        return 0;
    if (index < 0)
        return m_records.front().startMinute;
    int sum = 0;
    for (const TradeTimeSegment& r : m_records) {
        // The index is never below `sum` here, so a zero-length mark cannot match. The modulo
        // handles a record across midnight: position 760 in table 13 gives 1410 + 40 = 1450, which
        // becomes 10.
        if (index < sum + static_cast<int>(r.minutes))
            return static_cast<uint16_t>((r.startMinute + static_cast<uint32_t>(index - sum)) % MINUTES_PER_DAY);
        sum += static_cast<int>(r.minutes);
    }
    // Relies on each builder putting the closing mark last; position 240 in table 0 gives 900,
    // that is 15:00.
    return m_records.back().startMinute;
}

bool TradeTimeTable::IsSessionOpening(uint16_t previous, uint16_t current) const
{
    if (m_records.empty())
        return false;
    const uint16_t open = m_records.front().startMinute;
    // Only the first record's start counts, so a restart after a break, such as 13:00 in table 0,
    // does not open the day.
    return previous < open && current == open;
}

// Each record includes its start and excludes its end, so the closing minute is not a trading
// minute: 14:59 is one in table 0, 15:00 is not.
bool TradeTimeTable::IsTradingMinute(uint16_t minute) const
{
    for (const TradeTimeSegment& r : m_records) {
        if (holds(r, minute))
            return true;
    }
    return false;
}

DVTradeTimeHolder::DVTradeTimeHolder()
{
    // The position in this vector is the table number that TABLE_OF_MARKET refers to, so a new
    // table goes at the end, with TABLE_COUNT raised. The vector does not change after
    // construction, which keeps the pointers from GetTable valid for the holder's lifetime.
    m_tables.reserve(TABLE_COUNT);
    m_tables.emplace_back(table0());
    m_tables.emplace_back(table1(SOLID));
    m_tables.emplace_back(table1(DOTTED));
    m_tables.emplace_back(table3());
    m_tables.emplace_back(table4());
    m_tables.emplace_back(table5());
    m_tables.emplace_back(table6());
    m_tables.emplace_back(table7());
    m_tables.emplace_back(table8());
    m_tables.emplace_back(table9());
    m_tables.emplace_back(table10());
    m_tables.emplace_back(table11());
    m_tables.emplace_back(table12());
    m_tables.emplace_back(table13());
    m_tables.emplace_back(table14());
    m_tables.emplace_back(table15());
    m_tables.emplace_back(table16());
    m_tables.emplace_back(table17());
    m_tables.emplace_back(table18());
}

const TradeTimeTable* DVTradeTimeHolder::GetTable(int number) const
{
    if (number < 0 || number >= static_cast<int>(m_tables.size()))
        return nullptr;
    return &m_tables[static_cast<std::size_t>(number)];
}

const TradeTimeTable* DVTradeTimeHolder::GetSessionsOfMarket(int market) const
{
    if (market < 0 || market >= static_cast<int>(TABLE_OF_MARKET.size()))
        return nullptr;
    // Market 0 passes the range test above and becomes null here, because its entry -1 is refused
    // by GetTable.
    return GetTable(TABLE_OF_MARKET[static_cast<std::size_t>(market)]);
}

const TradeTimeTable* DVTradeTimeHolder::GetSessions(const DVSecurity* security) const
{
    // A null security gives a null table, so IsTradingMinute below needs just one check for both
    // cases.
    return security ? GetSessionsOfMarket(security->GetMarket()) : nullptr;
}

bool DVTradeTimeHolder::IsTradingMinute(const DVSecurity* security, uint16_t minute) const
{
    const TradeTimeTable* table = GetSessions(security);
    return table && table->IsTradingMinute(minute);
}
