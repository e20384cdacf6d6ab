/*
 * Checks date text parsing, day arithmetic, the current-time helpers and millisecond intervals.
 * Dates come in two shapes, eight digits in a row or fields with separators, and each shape has
 * its own family of functions. Bad input is reported in different ways: field readers give -1, the
 * functions that return text give an empty string, and some day counts throw. The tests hold that
 * split in place, so a change to one function's failure result shows up here.
 */
#include "TimeUtil.h"

#include <ctime>
#include <regex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace TimeUtil_test {

using namespace TimeUtil;

namespace {

TEST(TimeUtil, DateFields)
{
    // The function pointer lets one loop drive both families. A field is refused when the whole
    // date is impossible, even if that field alone looks fine: the day of 20230229 is -1. Weekdays
    // count from Sunday as 0, so 2024-03-10 gives 0 and the Thursday 20240307 gives 4.
    const struct {
        int (*fn)(const std::string&);
        const char* text;
        int expected;
    } cases[] = {
        {DateYear, "20240229", 2024},     {DateDay, "20230229", -1},       {DateMonth, "20241301", -1},
        {DateDay, "20240307", 7},         {DateWeekday, "20240307", 4},    {DateYear, "2024ab01", -1},
        {DateYear, "2024", -1},           {DateYear, "", -1},              {DelimDateMonth, "2024/3/7", 3},
        {DelimDateMonth, "2024-03-07", 3}, {DelimDateMonth, "2024 Mar 07", 3}, {DelimDateDay, "2024.03.07", 7},
        {DelimDateYear, "2024,3,7", 2024}, {DelimDateWeekday, "2024-03-10", 0}, {DelimDateDay, "2023-02-29", -1},
        {DelimDateMonth, "2024-13-01", -1}, {DelimDateYear, "hello", -1},  {DelimDateYear, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.fn(c.text), c.expected);
    }
    // All three at once agree with the fields one by one.
    for (const char* text : {"20240229", "20240307", "20230229", "20241301", "2024ab01", "2024", "", "14000101",
                             "13991231", "99991231", "19000229", "20000229", "20240431", "20241200", "00000000",
                             "202403071", "20240307 12:00"}) {
        SCOPED_TRACE(text);
        // -7 is a value no parse can return, so the check for bad dates proves that the outputs
        // were left untouched.
        int year = -7, month = -7, day = -7;
        const bool valid = DateFields(text, year, month, day);
        EXPECT_EQ(valid, DateYear(text) >= 0);
        if (valid)
            EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({DateYear(text), DateMonth(text), DateDay(text)}));
        else
            EXPECT_EQ(std::vector<int>({year, month, day}), std::vector<int>({-7, -7, -7}));
    }
}

TEST(TimeUtil, DayCountsAndArithmetic)
{
    // The result is the second date minus the first, so going back one day gives -1.
    EXPECT_EQ(DaysBetween("20240101", "20231231"), -1);
    EXPECT_EQ(DaysBetween("20240101", "20250101"), 366);
    EXPECT_EQ(DelimDaysBetween("2024-02-28", "2024-03-01"), 2);
    EXPECT_THROW(DaysBetween("20230229", "20240101"), std::exception);
    // Empty text counts as today here, while the YMD form on the next line throws for it.
    EXPECT_EQ(DaysFromToday(""), 0);
    EXPECT_THROW(DaysFromTodayYMD(""), std::exception);
    EXPECT_EQ(DateAddDays("20241231", 1), "20250101");
    EXPECT_EQ(DateAddDays("20240301", -1), "20240229");
    EXPECT_EQ(DateAddDays("bad", 1), "");
    EXPECT_EQ(DelimDateAddDays("2024-12-31", 1), "2025-01-01");
    EXPECT_EQ(DelimDateAddDays("2024/13/01", 1), "");
    // Nine characters are cut to the first eight; seven are too few and give nothing.
    EXPECT_EQ(NormalizeDate("202412319"), "20241231");
    EXPECT_EQ(NormalizeDate("2024123"), "");
    EXPECT_EQ(UnixDateText(0), "19700101");
    EXPECT_EQ(UnixDateText(86399), "19700101");
    EXPECT_EQ(UnixDateText(-1), "19691231");
    // This is midnight UTC exactly, 19789 whole days after 1970-01-01, so a reading in a zone west
    // of UTC would give 20240306.
    EXPECT_EQ(UnixDateText(1709769600), "20240307");
}

TEST(TimeUtil, TodayAgreesWithTheCalendar)
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char ymd[16];
    std::strftime(ymd, sizeof(ymd), "%Y%m%d", &tm);
    // May straddle midnight once in a blue moon; a second reading settles it.
    const int days = DaysFromTodayYMD(ymd);
    EXPECT_TRUE(days == 0 || days == -1);
    EXPECT_EQ(DaysFromTodayYMD(DateAddDays(ymd, 10)) - days, 10);
    EXPECT_GE(CurYear(), 2024u);
    EXPECT_LE(CurWeekday(), 6u);
}

TEST(TimeUtil, LogTimeStampFormats)
{
    EXPECT_TRUE(std::regex_match(LogTimeStamp(),
                                 std::regex(R"(\[(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\])")));
    const std::wstring w = LogTimeStampW();
    EXPECT_EQ(w.substr(0, 3), L"[星期");
    // 25 characters: two brackets, three for the weekday, a comma, ten for the date, a space and
    // eight for the time.
    EXPECT_EQ(w.size(), 25u);
}

TEST(TimeUtil, Intervals)
{
    EXPECT_EQ(DiffMs(1000, 1500), 500);
    EXPECT_EQ(DiffMs(1200, 1700), 500);  // the double form gave 499
    // 1999 ms is cut down to 1 s, not rounded to 2.
    EXPECT_EQ(DiffSec(1000, 2999), 1);
    const int64_t a = Clock();
    EXPECT_GE(Clock(), a);
}

} // namespace

} // namespace TimeUtil_test
