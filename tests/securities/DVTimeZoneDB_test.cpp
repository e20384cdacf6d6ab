// The time-zone file of the foreign markets, checked against Debian's tzdata,
// and the hour offsets of the markets around London's daylight saving.
#include "DVTimeZoneDB.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "ScopedTimeZone.h"
#include "SecurityID_t.h"
#include "TestSupport.h"

namespace DVTimeZoneDB_test {

namespace {

namespace pt = boost::posix_time;
namespace bg = boost::gregorian;

// Load() takes a wide string, so the UTF-8 fixture path is converted first.
std::wstring fixtureDir() { return CodePage::UTF8ToWide(TestSupport::FixturePath("timezones")); }

pt::ptime fromUnix(std::time_t t) { return pt::from_time_t(t); }

// Gives an expectation independent of the database: with TZ set to the zone, the C library breaks
// the instant down and tm_gmtoff holds the seconds east of UTC, e.g. -18000 for New York in
// winter.
long libcOffset(const std::string& zone, std::time_t t)
{
    // Must be in force before localtime_r() runs, since that call reads the zone of the whole
    // process.
    TestSupport::ScopedTimeZone tz(zone);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// One parsed zdump line: an instant with the offset, in seconds east of UTC, and the daylight flag
// that hold at that very second.
struct Transition
{
    std::time_t utc;
    long gmtoff;
    bool dst;
};

// zdump -v lists, for each switch, the last second before it and the first
// second after it, as "... <UT time> UT = <local time> isdst=N gmtoff=S".
std::vector<Transition> tzdataTransitions(const std::string& zone, int fromYear, int toYear)
{
    // The -c limits are the starts of the two years, so 2025 and 2028 cover 2025, 2026 and 2027.
    const TestSupport::CommandResult zdump = TestSupport::RunCommand(
        {"zdump", "-v", "-c", std::to_string(fromYear) + "," + std::to_string(toYear), zone});
    std::vector<Transition> found;
    std::istringstream lines(zdump.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t ut = line.find(" UT = ");
        const std::size_t gmtoff = line.find("gmtoff=");
        const std::size_t isdst = line.find("isdst=");
        // Lines without all three marks carry no usable offset. They must be skipped before the
        // positions are used in the arithmetic below.
        if (ut == std::string::npos || gmtoff == std::string::npos || isdst == std::string::npos)
            continue;
        std::tm tm {};
        // The line begins with the zone name, so the UT time is the text between that name and "
        // UT = ". The leading space in the strptime() format takes up the gap after the name.
        const std::string utcText = line.substr(zone.size(), ut - zone.size());
        if (::strptime(utcText.c_str(), " %a %b %d %H:%M:%S %Y", &tm) == nullptr)
            continue;
        // timegm() reads the fields as UTC whatever TZ is. The skips of 7 and 6 are the lengths of
        // "gmtoff=" and "isdst="; stol() accepts the minus sign of offsets west of Greenwich.
        found.push_back({::timegm(&tm), std::stol(line.substr(gmtoff + 7)), line[isdst + 6] == '1'});
    }
    return found;
}

TEST(DVTimeZoneDB, AgreesWithTzdataAroundEverySwitchOfThreeYears)
{
    DVTimeZoneDB db;
    ASSERT_TRUE(db.Load(fixtureDir()));
    for (const char* zone : {"Europe/London", "America/New_York", "America/Chicago"}) {
        SCOPED_TRACE(zone);
        const std::vector<Transition> transitions = tzdataTransitions(zone, 2025, 2028);
        // Three years with two switches each and two lines per switch make 12. The check also
        // stops the test from passing on an empty list when zdump gives nothing usable.
        ASSERT_EQ(transitions.size(), 12u) << "two lines for each of two switches a year";
        for (const Transition& t : transitions) {
            SCOPED_TRACE(pt::to_simple_string(fromUnix(t.utc)));
            // The result may be empty, and an empty result does not equal any duration, so an
            // unknown zone would fail here too.
            EXPECT_EQ(db.UtcOffset(zone, fromUnix(t.utc)), pt::seconds(t.gmtoff));
            // A day before and after, by the C library with TZ set.
            for (std::time_t day : {t.utc - 86400, t.utc + 86400})
                EXPECT_EQ(db.UtcOffset(zone, fromUnix(day)), pt::seconds(libcOffset(zone, day)));
            if (std::string(zone) == "Europe/London") {
                // The shift is 8 hours while London is on GMT and 7 on summer time; the two lines
                // of a switch pin the change to the second.
                EXPECT_EQ(db.LondonDSTAt(LONDON_FUTURES, fromUnix(t.utc)), t.dst ? 7 : 8);
            }
            if (std::string(zone) == "America/New_York") {
                EXPECT_EQ(db.NewYorkDSTAt(fromUnix(t.utc)), t.dst);
            }
        }
    }
    // An unknown zone yields no value, which callers can tell from a true offset of zero.
    EXPECT_FALSE(db.UtcOffset("Asia/Nowhere", fromUnix(0)).has_value());
}

TEST(DVTimeZoneDB, MarketOffsetsInSummerAndWinter)
{
    DVTimeZoneDB db;
    ASSERT_TRUE(db.Load(fixtureDir()));
    // Both instants lie well away from the switches: London and New York are both on daylight time
    // on 1 July and both on standard time on 15 January.
    const pt::ptime summer(bg::date(2026, 7, 1), pt::hours(12));
    const pt::ptime winter(bg::date(2026, 1, 15), pt::hours(12));
    struct Case
    {
        int market;
        int summer;
        int winter;
    };
    // Markets 9 and 16 to 23 lose one hour in summer, while 13 and 14 stay at -1 and 24 to 26 at
    // 8. The remaining numbers, among them -1 and 27, must give 0 in both seasons.
    const Case cases[] = {
        {9, 5, 6},   {13, -1, -1}, {14, -1, -1}, {16, 7, 8}, {17, 7, 8}, {18, 6, 7}, {19, 6, 7},
        {20, 6, 7},  {21, 3, 4},   {22, 4, 5},   {23, 4, 5}, {24, 8, 8}, {25, 8, 8}, {26, 8, 8},
        {0, 0, 0},   {1, 0, 0},    {2, 0, 0},    {8, 0, 0},  {10, 0, 0}, {12, 0, 0}, {15, 0, 0},
        {27, 0, 0},  {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.market);
        EXPECT_EQ(db.LondonDSTAt(c.market, summer), c.summer);
        EXPECT_EQ(db.LondonDSTAt(c.market, winter), c.winter);
    }
}

TEST(DVTimeZoneDB, UnusableFilesLeaveTheOffsetsUncorrected)
{
    TestSupport::TempDir dir;
    // Taking the header from the good fixture leaves the data lines as the only cause of failure.
    const std::string header = TestSupport::ReadLines(TestSupport::FixturePath("timezones/date_time_zonespec.csv"))[0];
    const std::string london = "\"Europe/London\",\"GMT\",\"GMT\",\"BST\",\"BST\",\"+00:00:00\",\"+01:00:00\","
                               "\"-1;0;3\",\"+01:00:00\",\"-1;0;10\",\"+02:00:00\"";
    // This row stops after the rule for the end of daylight time; the eleventh field, the time of
    // that switch, is left out.
    const std::string shortLine = "\"America/New_York\",\"EST\",\"EST\",\"EDT\",\"EDT\",\"-05:00:00\",\"+01:00:00\","
                                  "\"2;0;3\",\"+02:00:00\",\"1;0;11\"";
    struct Case
    {
        const char* name;
        std::string content;  // empty: no file
        std::string logText;
    };
    const Case cases[] = {
        {"no file", "", "Unable to locate or access the required datafile. Filespec: " + dir.path()},
        {"ten fields", header + "\n" + london + "\n" + shortLine + "\n",
         "Expecting 11 fields, got 10 fields in line: " + shortLine},
        {"no New York", header + "\n" + london + "\n", "no region America/New_York in " + dir.path()},
        {"bad rule", header + "\n" + london.substr(0, london.find("-1;0;3")) + "-1;0;13\",\"+01:00:00\",\"-1;0;10\","
                         "\"+02:00:00\"\n",
         ""},
    };
    const pt::ptime summer(bg::date(2026, 7, 1), pt::hours(12));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("date_time_zonespec.csv");
        // Clears what the previous case wrote. The result is ignored because the first pass has
        // nothing to remove.
        std::remove(file.c_str());
        if (!c.content.empty())
            TestSupport::WriteFile(file, c.content);
        // The capture has to exist before Load() so that the error line is caught.
        TestSupport::LogCapture log;
        // The clock stands in July, when a loaded database would answer 7 for London. Getting 8
        // below therefore shows that no daylight correction was made.
        DVTimeZoneDB db([summer] { return summer; });
        EXPECT_FALSE(db.Load(CodePage::UTF8ToWide(dir.path())));
        EXPECT_FALSE(db.IsLoaded());
        const std::vector<TestSupport::LogLine> lines = log.Starting("Error with time zone data file: ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3u);
        EXPECT_NE(lines[0].text.find(c.logText), std::string::npos) << lines[0].text;
        EXPECT_EQ(db.LondonDST(LONDON_FUTURES), 8);
        EXPECT_EQ(db.LondonDST(JAPAN_FUTURES), -1);
        EXPECT_EQ(db.LondonDST(SH_FUTURES), 0);
        EXPECT_FALSE(db.NewYorkDST());
    }
}

TEST(DVTimeZoneDB, TheCachedMinuteFollowsTheClock)
{
    // London's spring switch of 2026: 01:00 UTC on 29 March.
    std::atomic<int64_t> utcSeconds{(pt::ptime(bg::date(2026, 3, 29), pt::time_duration(0, 59, 30)) -
                                     pt::ptime(bg::date(1970, 1, 1)))
                                        .total_seconds()};
    // The lambda holds a reference, so utcSeconds is declared before the database and outlives it.
    DVTimeZoneDB db([&utcSeconds] { return pt::ptime(bg::date(1970, 1, 1)) + pt::seconds(utcSeconds.load()); });
    ASSERT_TRUE(db.Load(fixtureDir()));
    EXPECT_EQ(db.LondonDST(LONDON_FUTURES), 8);
    utcSeconds += 29;
    // The clock is now at 00:59:59, the last second before the switch, so the winter shift must
    // still hold.
    EXPECT_EQ(db.LondonDST(CHICAGO_FUTURES), 4);
    utcSeconds += 1;
    // One second later it is 01:00:00 and both shifts drop by one, so a value kept from the minute
    // before must not be reused.
    EXPECT_EQ(db.LondonDST(LONDON_FUTURES), 7);
    EXPECT_EQ(db.LondonDST(CHICAGO_FUTURES), 3);
}

TEST(DVTimeZoneDB, TheMachinesTimeZoneDoesNotMatter)
{
    DVTimeZoneDB db;
    ASSERT_TRUE(db.Load(fixtureDir()));
    // The reference comes from the C library under London's zone; the inner block ends that
    // setting before the loop sets others.
    std::tm london {};
    {
        TestSupport::ScopedTimeZone tz("Europe/London");
        const std::time_t now = std::time(nullptr);
        ::localtime_r(&now, &london);
    }
    // The zones include one with a half-hour daylight shift (Lord Howe) and one with southern
    // seasons (Santiago), where use of local time would show.
    for (const char* zone : {"Asia/Shanghai", "Australia/Lord_Howe", "America/Santiago", "UTC"}) {
        SCOPED_TRACE(zone);
        TestSupport::ScopedTimeZone tz(zone);
        EXPECT_EQ(db.LondonDST(LONDON_FUTURES), london.tm_isdst > 0 ? 7 : 8);
    }
}

} // namespace

namespace {

// The configuration holder owns the database and loads it from its
// application directory; until then every shift is 0.
TEST(DVTimeZoneDB, TheConfigurationHolderLoadsItFromTheApplicationDirectory)
{
    // Set before LoadTimeZones(), which looks for the file in this directory.
    g_GlobalConfig.SetAppDir(fixtureDir());
    // A winter instant: London is on GMT, so market 9 has its base shift 6.
    auto db = std::make_unique<DVTimeZoneDB>([] { return pt::ptime(bg::date(2026, 1, 15), pt::hours(12)); });
    g_GlobalConfig.SetTimeZoneDB(std::move(db));
    ASSERT_TRUE(g_GlobalConfig.LoadTimeZones());
    EXPECT_EQ(g_GlobalConfig.IsLondonDST(9), 6);
    EXPECT_EQ(g_GlobalConfig.IsLondonDST(24), 8);
    EXPECT_EQ(g_GlobalConfig.IsLondonDST(2), 0);
}

// The forwarder answers for the clock's instant, a second before and at each
// of New York's switches of 2026 (02:00 local: 07:00 UTC in March, 06:00 UTC
// in November).
TEST(DVTimeZoneDB, TheConfigurationHolderSaysWhetherNewYorkIsOnDaylightTime)
{
    g_GlobalConfig.SetAppDir(fixtureDir());
    std::atomic<int64_t> utcSeconds{0};
    const pt::ptime epoch(bg::date(1970, 1, 1));
    g_GlobalConfig.SetTimeZoneDB(
        std::make_unique<DVTimeZoneDB>([&utcSeconds, epoch] { return epoch + pt::seconds(utcSeconds.load()); }));
    ASSERT_TRUE(g_GlobalConfig.LoadTimeZones());
    const struct
    {
        pt::ptime utc;
        bool dst;
    } rows[] = {
        {pt::ptime(bg::date(2026, 3, 8), pt::time_duration(6, 59, 59)), false},
        {pt::ptime(bg::date(2026, 3, 8), pt::hours(7)), true},
        {pt::ptime(bg::date(2026, 7, 1), pt::hours(12)), true},
        {pt::ptime(bg::date(2026, 11, 1), pt::time_duration(5, 59, 59)), true},
        {pt::ptime(bg::date(2026, 11, 1), pt::hours(6)), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(pt::to_simple_string(row.utc));
        // Moves the injected clock to the row's instant; the holder is then asked without passing
        // a time.
        utcSeconds = (row.utc - epoch).total_seconds();
        EXPECT_EQ(g_GlobalConfig.IsNewYorkDST(), row.dst);
    }
    // The database's clock refers to the local utcSeconds, so the global holder must let go of it
    // before the test returns. With no database the answer is false.
    g_GlobalConfig.SetTimeZoneDB(nullptr);
    EXPECT_FALSE(g_GlobalConfig.IsNewYorkDST());
}

} // namespace

} // namespace DVTimeZoneDB_test
