#pragma once
// Local date and time, log time stamps, date texts and short intervals.
// Stateless; any thread.
//
// Date texts come delimited ("2024-03-07", "2024/3/7", "2024 Mar 07") or
// undelimited ("20240307").

#include <cstdint>
#include <string>

namespace TimeUtil {

unsigned CurYear();
unsigned CurMonth();    // 1-12
unsigned CurDay();      // 1-31
unsigned CurWeekday();  // 0 Sunday - 6 Saturday
unsigned CurHour();
unsigned CurMinute();
unsigned CurSecond();
std::string WeekdayName();  // "Sunday" ... "Saturday"

// Fields of a date text; -1 when it is not a valid date.
int DelimDateYear(const std::string& date);
int DelimDateMonth(const std::string& date);
int DelimDateDay(const std::string& date);
int DelimDateWeekday(const std::string& date);
int DateYear(const std::string& date);
int DateMonth(const std::string& date);
int DateDay(const std::string& date);
int DateWeekday(const std::string& date);
// The three fields of a "YYYYMMDD" text read at once; false, leaving them
// alone, when it is not a valid date.
bool DateFields(const std::string& date, int& year, int& month, int& day);

// Day counts (second minus first). Throw an exception derived from
// std::exception when a text is not a valid date.
int DelimDaysBetween(const std::string& first, const std::string& second);
int DaysBetween(const std::string& first, const std::string& second);
int DaysFromToday(const std::string& delimDate);  // 0 for an empty text
int DaysFromTodayYMD(const std::string& date);

// Date arithmetic; empty text when the date is not valid.
std::string DelimDateAddDays(const std::string& delimDate, int days);  // YYYY-MM-DD
std::string DateAddDays(const std::string& date, int days);            // YYYYMMDD
std::string NormalizeDate(const std::string& date);                    // YYYYMMDD
std::string UnixDateText(int64_t secondsSince1970);                    // YYYYMMDD, UTC

// Monotonic milliseconds since the process started.
int64_t Clock();
int DiffMs(int64_t first, int64_t second);
int DiffSec(int64_t first, int64_t second);

} // namespace TimeUtil

// "[Monday,2026/12/14 09:05:03]" from one reading of the local clock.
std::string LogTimeStamp();
// The same with the Chinese weekday name, for the log pages.
std::wstring LogTimeStampW();
