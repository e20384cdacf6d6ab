/*
 * Reads the local clock, takes date texts apart, does day arithmetic on them and measures short
 * intervals. Date texts pass through one of two parsers that throw on a bad date; the field
 * getters turn that into -1, the functions that return a text into an empty one, and the day
 * counts let it through. Wall-clock values come from now(), while Clock runs on the steady clock
 * from a start point fixed once per process.
 */
#include "TimeUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>

namespace TimeUtil {
namespace {

namespace bg = boost::gregorian;

// Indexed by tm_wday, so Sunday must stay first, here and in the Chinese table.
constexpr const char* WEEKDAY_NAMES[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
constexpr const wchar_t* WEEKDAY_NAMES_ZH[7] = {L"星期日", L"星期一", L"星期二", L"星期三",
                                                 L"星期四", L"星期五", L"星期六"};

// localtime_r fills the caller's own tm, so threads do not share a result buffer.
std::tm now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

bg::date parseDelimited(const std::string& text)
{
    const bg::date d = bg::from_simple_string(text);
    // The library's special values (not a date, the infinities) become an exception too, so
    // callers have one kind of failure to handle.
    if (d.is_special())
        throw std::invalid_argument("not a date: " + text);
    return d;
}

// The first eight characters are the date; the rest is ignored.
bg::date parseUndelimited(const std::string& text)
{
    // "20240307 09:30" is cut to "20240307" and accepted; "202403" is refused here.
    if (text.size() < 8)
        throw std::invalid_argument("not a date: " + text);
    const bg::date d = bg::from_undelimited_string(text.substr(0, 8));
    if (d.is_special())
        throw std::invalid_argument("not a date: " + text);
    return d;
}

bg::date today()
{
    // One reading for all three parts, so midnight cannot fall between them. tm counts years from
    // 1900 and months from 0: 124, 2, 7 is 7 March 2024.
    const std::tm tm = now();
    return bg::date(static_cast<unsigned short>(tm.tm_year + 1900), static_cast<unsigned short>(tm.tm_mon + 1),
                    static_cast<unsigned short>(tm.tm_mday));
}

// Shared body of the field getters: parse picks the text form, get the field. No real field is
// negative (weekdays run from 0 for Sunday), so -1 is unambiguous.
template <typename Field>
int field(bg::date (*parse)(const std::string&), const std::string& text, Field get)
{
    try {
        return get(parse(text));
    } catch (const std::exception&) {
        return -1;
    }
}

int year(const bg::date& d) { return d.year(); }
int month(const bg::date& d) { return d.month(); }
int day(const bg::date& d) { return d.day(); }
int weekday(const bg::date& d) { return d.day_of_week(); }

// A function-local static is set on first use, so a static initializer in another source file can
// call Clock before this file's own globals are set up.
const std::chrono::steady_clock::time_point& processStart()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Takes the start point while the program is still single-threaded.
const bool g_clockStarted = (processStart(), true);

} // namespace

// Each of these functions reads the clock anew. CurHour at 09:59:59 followed by CurMinute at
// 10:00:00 would combine to 09:00; code that needs matching parts should take one reading, as
// LogTimeStamp does.
unsigned CurYear() { return static_cast<unsigned>(now().tm_year + 1900); }
unsigned CurMonth() { return static_cast<unsigned>(now().tm_mon + 1); }
unsigned CurDay() { return static_cast<unsigned>(now().tm_mday); }
unsigned CurWeekday() { return static_cast<unsigned>(now().tm_wday); }
unsigned CurHour() { return static_cast<unsigned>(now().tm_hour); }
unsigned CurMinute() { return static_cast<unsigned>(now().tm_min); }
unsigned CurSecond() { return static_cast<unsigned>(now().tm_sec); }
std::string WeekdayName() { return WEEKDAY_NAMES[now().tm_wday]; }

int DelimDateYear(const std::string& date) { return field(parseDelimited, date, year); }
int DelimDateMonth(const std::string& date) { return field(parseDelimited, date, month); }
int DelimDateDay(const std::string& date) { return field(parseDelimited, date, day); }
int DelimDateWeekday(const std::string& date) { return field(parseDelimited, date, weekday); }
int DateYear(const std::string& date) { return field(parseUndelimited, date, year); }
int DateMonth(const std::string& date) { return field(parseUndelimited, date, month); }
int DateDay(const std::string& date) { return field(parseUndelimited, date, day); }
int DateWeekday(const std::string& date) { return field(parseUndelimited, date, weekday); }

bool DateFields(const std::string& date, int& y, int& m, int& d)
{
    // Too short for a date: what the library's parse would throw for.
    if (date.size() < 8)
        return false;
    // Eight digits first, read by hand: the library's parse costs a stream.
    if (std::all_of(date.begin(), date.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
        // Reads count digits from position from: in "20240307", number(4, 2) goes 0, then 0 * 10 +
        // 3 = 3.
        const auto number = [&](int from, int count) {
            int v = 0;
            for (int i = from; i < from + count; ++i)
                v = v * 10 + (date[static_cast<size_t>(i)] - '0');
            return v;
        };
        const int year = number(0, 4);
        const int month = number(4, 2);
        const int day = number(6, 2);
        // The month is checked before end_of_month_day is asked about it. "20230229" fails because
        // that month ends on day 28; "20240229" passes.
        const bool valid = year >= bg::greg_year::min() && year <= bg::greg_year::max() && month >= 1 && month <= 12 && day >= 1
                           && day <= bg::gregorian_calendar::end_of_month_day(static_cast<unsigned short>(year),
                                                                              static_cast<unsigned short>(month));
        if (!valid)
            return false;
        y = year;
        m = month;
        d = day;
        return true;
    }
    // A text with some other character among the first eight is left to the library's parser. The
    // outputs are written only after the parse succeeded.
    try {
        const bg::date parsed = parseUndelimited(date);
        y = year(parsed);
        m = month(parsed);
        d = day(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int DelimDaysBetween(const std::string& first, const std::string& second)
{
    // From "2024-02-28" to "2024-03-01" is 2, as 2024 has a 29 February; swapped arguments give
    // -2.
    return static_cast<int>((parseDelimited(second) - parseDelimited(first)).days());
}

int DaysBetween(const std::string& first, const std::string& second)
{
    return static_cast<int>((parseUndelimited(second) - parseUndelimited(first)).days());
}

int DaysFromToday(const std::string& delimDate)
{
    // Answered before the parse, which would throw for an empty text; DaysFromTodayYMD has no such
    // case and throws.
    if (delimDate.empty())
        return 0;
    return static_cast<int>((parseDelimited(delimDate) - today()).days());
}

int DaysFromTodayYMD(const std::string& date)
{
    return static_cast<int>((parseUndelimited(date) - today()).days());
}

std::string DelimDateAddDays(const std::string& delimDate, int days)
{
    try {
        // The result has hyphens and two-digit fields whatever the input's form: "2024/2/28" plus
        // 2 days gives "2024-03-01". Negative days go back.
        return bg::to_iso_extended_string(parseDelimited(delimDate) + bg::days(days));
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string DateAddDays(const std::string& date, int days)
{
    try {
        return bg::to_iso_string(parseUndelimited(date) + bg::days(days));
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string NormalizeDate(const std::string& date)
{
    try {
        // Parsing and printing again both checks the date and drops what follows it: "20240307
        // 09:30" gives "20240307", "20240230" an empty text.
        return bg::to_iso_string(parseUndelimited(date));
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string UnixDateText(int64_t secondsSince1970)
{
    // Integer division rounds toward zero, so times before 1970 need a step down to the day they
    // fall in: -1 gives 0 with remainder -1, corrected to day -1, "19691231". Exactly -86400 has
    // no remainder and stays at -1.
    int64_t daysSinceEpoch = secondsSince1970 / 86400;
    if (secondsSince1970 % 86400 < 0)
        --daysSinceEpoch;
    try {
        return bg::to_iso_string(bg::date(1970, 1, 1) + bg::days(static_cast<long>(daysSinceEpoch)));
    } catch (const std::exception&) {
        return std::string();
    }
}

int64_t Clock()
{
    (void)g_clockStarted;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart())
        .count();
}

// Exact integer difference: the double form (second/1000 - first/1000)
// x 1000 could cut 500 ms to 499 through rounding.
int DiffMs(int64_t first, int64_t second) { return static_cast<int>(second - first); }
// Part seconds are cut off: 1999 ms give 1. Dividing before the cast lets this span far longer
// intervals than DiffMs, whose int holds about 24 days of milliseconds.
int DiffSec(int64_t first, int64_t second) { return static_cast<int>((second - first) / 1000); }

} // namespace TimeUtil

std::string LogTimeStamp()
{
    const std::tm tm = TimeUtil::now();
    char buffer[256] = {};
    std::snprintf(buffer, sizeof(buffer), "[%s,%04d/%02d/%02d %02d:%02d:%02d]", TimeUtil::WEEKDAY_NAMES[tm.tm_wday],
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::wstring LogTimeStampW()
{
    const std::tm tm = TimeUtil::now();
    wchar_t buffer[128] = {};
    // The size is counted in wide characters, not bytes, and %ls is needed for a wide string
    // argument.
    std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), L"[%ls,%04d/%02d/%02d %02d:%02d:%02d]",
                  TimeUtil::WEEKDAY_NAMES_ZH[tm.tm_wday], tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return buffer;
}
