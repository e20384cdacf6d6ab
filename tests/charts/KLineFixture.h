#pragma once
// Day bars for the K-line holder's tests and benchmark as the terminal gets
// them from its repository: written to a day file, read back record by
// record, then added and committed, so every bar is readable before a chart
// takes the security.
// Threads: any; one call at a time per security.

#include <list>
#include <string>
#include <vector>

#include <QDate>

#include "DVSecurity.h"
#include "GeneralInfo.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"

namespace KLineFixture {

// Dates count down from this one (bar i has NEWEST_DATE - i); plain numbers,
// so a test computes a bar's date from its index.
constexpr int NEWEST_DATE = 30000;

// Closes step through whole cents in a short cycle, so candles rise and fall
// and the visible high and low fall on known bars.
inline double CloseOf(int index)
{
    return 10 + (index % 7) * 0.1;
}

// Volumes step through a cycle of eleven, so volume bars differ in height.
inline double VolumeOf(int index)
{
    return 1000.0 * (50 + (index % 11) * 5);
}

// Every third bar falls (open above close); the others rise.
inline bool FallsAt(int index)
{
    return index % 3 == 1;
}

// Bar dates: plain numbers (NEWEST_DATE - i), or the yyyymmdd of weekdays
// back from NEWEST_DAY, as the day panel reads real bars.
enum class Dates { Plain, Calendar };
constexpr int NEWEST_DAY = 20261218;

// The date of bar i (0 the newest).
inline int DateOf(int index, Dates dates)
{
    if (dates == Dates::Plain)
        return NEWEST_DATE - index;
    QDate day(NEWEST_DAY / 10000, NEWEST_DAY / 100 % 100, NEWEST_DAY % 100);
    // Whole weeks, then the days left, each weekend stepped over.
    day = day.addDays(-7 * (index / 5));
    for (int left = index % 5; left > 0;) {
        day = day.addDays(-1);
        if (day.dayOfWeek() < Qt::Saturday)
            --left;
    }
    return day.year() * 10000 + day.month() * 100 + day.day();
}

// `count` bars of the security, newest first, through a day file under `appDir`.
inline std::list<DayData_t> RepositoryBars(const std::string& appDir, const GeneralInfo& info, int count,
                                           Dates dates = Dates::Plain)
{
    QuoteTest::FixtureSecurity fixture;
    fixture.info = info;
    for (int i = count - 1; i >= 0; --i) {
        DayData_t bar = QuoteTest::MakeDay(DateOf(i, dates), CloseOf(i));
        bar.volume = VolumeOf(i);
        if (FallsAt(i))
            bar.open = bar.close + 0.05;
        fixture.days.push_back(bar);
    }
    const std::wstring root = QuoteTest::Wide(appDir);
    QuoteTest::WriteRepository(root, {fixture});
    std::vector<DayFileRecord> records;
    const std::wstring path =
        RepositoryFiles::FilePath(root + L"/vipdoc", SecurityIDFromInfo(info), RepositoryFiles::DAY);
    std::list<DayData_t> newestFirst;
    if (!RepositoryFiles::ReadDayFile(path, false, records))
        return newestFirst;
    for (const DayFileRecord& record : records) {
        DayData_t bar;
        RepositoryFiles::DayFileRecordToBar(record, bar);
        newestFirst.push_front(bar);
    }
    return newestFirst;
}

// The security's bars replaced by `bars`, committed, and not reported complete.
inline void Load(DVSecurity& security, const std::list<DayData_t>& bars)
{
    security.AddKData(bars, DVSecurity::PERIOD_DAY, false);
    security.CommitKData();
    security.SetKReady(false, DVSecurity::PERIOD_DAY);
}

} // namespace KLineFixture
