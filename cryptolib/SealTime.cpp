// The calendar time record of the os family: validation, comparison and
// arithmetic on the proleptic Gregorian calendar, and local time through
// the C library.

#include <climits>
#include <cstdint>
#include <ctime>

#include "sealkit.h"

namespace {

// Both bounds are inclusive, and they limit results as well as inputs: osAddTime and osAddMonth
// refuse a sum whose year falls outside them.
constexpr int TIME_FIRST_YEAR = 1601;
constexpr int TIME_LAST_YEAR = 3000;

bool IsLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table. TimeIsValid therefore tests the month
// before its && chain reaches this call.
int MonthLength(long long year, int month)
{
    static const int LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : LENGTHS[month - 1];
}

// Days since 1970-01-01 of a civil date, and back.
long long DaysFromCivil(long long y, int m, int d)
{
    // January and February count as the end of the previous year, which puts the leap day last in
    // the shifted year.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Day of the year counted from 1 March. For 2000-02-29 the shifted year is 1999, the month
    // term is (153 * 11 + 2) / 5 = 337, and adding 28 gives 365.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // 2000-02-29 gives 4 * 146097 + 146096 - 719468 = 11016.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, long long& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999 gives year 399, where a plain division would give 400.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool TimeIsValid(const SKTime& t)
{
    return t.second >= 0 && t.second <= 61 && t.minute >= 0 && t.minute <= 59 && t.hour >= 0 && t.hour <= 23 &&
           t.month >= 1 && t.month <= 12 && t.year >= TIME_FIRST_YEAR && t.year <= TIME_LAST_YEAR && t.day >= 1 &&
           t.day <= MonthLength(t.year, t.month);
}

// The current offset of local time from UTC in seconds; false when unknown.
bool LocalOffsetSeconds(long& offset)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return false;
    // tm_gmtoff is positive east of UTC, so adding it turns UTC into local time.
    offset = local.tm_gmtoff;
    return true;
}

} // namespace

extern "C" {

int osNow(SKTime* time)
{
    if (!time)
        return SK_ERR_TIME;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (now == static_cast<std::time_t>(-1) || !gmtime_r(&now, &utc))
        return SK_ERR_LOCALTIME;
    *time = SKTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    return 0;
}

int osValidateTime(const SKTime* time) { return time && TimeIsValid(*time) ? 0 : SK_ERR_TIME; }

// A null argument gives 0, the same answer as equal times. The fields are not validated here.
int osCmpTime(const SKTime* a, const SKTime* b)
{
    if (!a || !b)
        return 0;
    // The weights only need to keep dates in order; the result is not a day count.
    const long long dayA = a->year * 10000LL + a->month * 100LL + a->day;
    const long long dayB = b->year * 10000LL + b->month * 100LL + b->day;
    if (dayA != dayB)
        return dayA > dayB ? 1 : -1;
    const long long secondA = a->hour * 3600LL + a->minute * 60LL + a->second;
    const long long secondB = b->hour * 3600LL + b->minute * 60LL + b->second;
    return secondA == secondB ? 0 : (secondA > secondB ? 1 : -1);
}

// Accepts negative seconds. On failure *time is left as it was.
int osAddTime(SKTime* time, int seconds)
{
    if (osValidateTime(time) != 0)
        return SK_ERR_TIME;
    // A leap second counts as the last second of its minute.
    const int second = time->second > 59 ? 59 : time->second;
    const long long t = static_cast<long long>(seconds) + second + 60LL * time->minute + 3600LL * time->hour;
    long long days = t / 86400;
    long long rest = t % 86400;
    // Division truncates toward zero, so a negative remainder borrows a day: 00:00:10 minus 20
    // seconds gives -10, which becomes 86390 on the day before, or 23:59:50.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    SKTime result{};
    long long year = 0;
    CivilFromDays(DaysFromCivil(time->year, time->month, time->day) + days, year, result.month, result.day);
    if (year < TIME_FIRST_YEAR || year > TIME_LAST_YEAR)
        return SK_ERR_TIME;
    result.year = static_cast<int>(year);
    result.hour = static_cast<int>(rest / 3600);
    result.minute = static_cast<int>(rest / 60 % 60);
    result.second = static_cast<int>(rest % 60);
    if (!TimeIsValid(result))
        return SK_ERR_TIME;
    *time = result;
    return 0;
}

int osAddMonth(SKTime* time, int months)
{
    if (osValidateTime(time) != 0)
        return SK_ERR_TIME;
    SKTime result = *time;
    // Quotient and remainder share the sign of months, so month lands between -10 and 23 and one
    // correction is enough. March minus 5 months gives -2, then October of the year before.
    long long year = result.year + months / 12;
    int month = result.month + months % 12;
    if (month > 12) {
        month -= 12;
        ++year;
    } else if (month < 1) {
        month += 12;
        --year;
    }
    if (year < TIME_FIRST_YEAR || year > TIME_LAST_YEAR)
        return SK_ERR_TIME;
    result.year = static_cast<int>(year);
    result.month = month;
    // Day 28 exists in every month: 31 March plus one month gives 28 April.
    if (result.day > MonthLength(result.year, month))
        result.day = 28;
    if (!TimeIsValid(result))
        return SK_ERR_TIME;
    *time = result;
    return 0;
}

// The shift goes through osAddTime, so its year limits and its leap second handling apply here
// too.
int osConvertTime(SKTime* time, int toLocal)
{
    if (osValidateTime(time) != 0)
        return SK_ERR_TIME;
    long offset = 0;
    if (!LocalOffsetSeconds(offset))
        return SK_ERR_LOCALTIME;
    return osAddTime(time, static_cast<int>(toLocal ? offset : -offset));
}

int osGetTime(const SKTime* time, int fromUTC)
{
    if (osValidateTime(time) != 0)
        return SK_ERR_TIME;
    // Conversion works on a copy because the caller's record is const.
    SKTime local = *time;
    if (fromUTC) {
        if (const int rc = osConvertTime(&local, 1))
            return rc;
    }
    std::tm broken{};
    broken.tm_year = local.year - 1900;
    broken.tm_mon = local.month - 1;
    broken.tm_mday = local.day;
    broken.tm_hour = local.hour;
    broken.tm_min = local.minute;
    broken.tm_sec = local.second;
    // A negative value lets mktime decide whether daylight saving time applies on that date.
    broken.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&broken);
    // Out of the int's range (and mktime's -1) reads as neither a time nor a code.
    if (seconds < 0 || seconds > INT_MAX)
        return SK_ERR_TIME;
    return static_cast<int>(seconds);
}

} // extern "C"
