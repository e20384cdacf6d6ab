// The demo market the run script serves: two runs of the generator give the
// same bytes, every file loads through the program's own readers, and the
// market holds together: tick grids, price limits, bar order, the trade
// date's time-share against its bar, the minute-volume shape, capital
// changes against price gaps, the code lists' date and the initials. The
// futures side is read as a server would send it, through the terminal's own
// contract-list, K and time-share decoders; the futures front's file
// through the front's own reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <QSettings>

#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVFurFillerLoop.h"
#include "DVGBBQHolder.h"
#include "DVGInfoFiller_Fur.h"
#include "DVGeneralInfoHolder.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTradeTimeHolder.h"
#include "FuturesFront.h"
#include "FuturesFrontFile.h"
#include "FuturesProtocol.h"
#include "DrawerConfigFormat.h"
#include "GlobalConfigHolder.h"
#include "MetaXMLParser.h"
#include "PinyinTable.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"
#include "UserConfig.h"

namespace DemoMarket_test {

namespace {

// The last trading day of the generated market. Day files must end on it, both last-update dates
// must equal it, and the futures front's trading day is compared with it as text, so it has to
// change together with the date the generator writes.
constexpr int TRADE_DATE = 20240307;

// Widens byte by byte, which is correct for ASCII only; here it is given the temporary folder's
// path, "sh" or "sz", and security codes.
std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// The 1e-6 is a fraction of a tick, not of a price. With a tick of 0.01, 12.34 divides to about
// 1234 and passes despite binary rounding, while 12.345 gives 1234.5, half a tick from the nearest
// whole number, and fails.
bool onGrid(double price, double tick) { return std::fabs(price / tick - std::round(price / tick)) < 1e-6; }

// Half up, as the exchanges round a limit (and the generator does).
double roundTo(double value, double tick) { return std::floor(value / tick + 0.5 + 1e-7) * tick; }

// The files hold what a quote server sends: funds, warrants, bonds and
// Shanghai B shares at ten times the price the terminal shows.
double fileUnits(const GeneralInfo& info)
{
    // The result is a divisor for prices read from the files. Only Shanghai's B shares are stored
    // at ten times the price; Shenzhen's fall through to 1, which is why the market is tested
    // along with the kind.
    const bool tenths = info.kind == WARRANT || (info.kind >= 8 && info.kind <= 11) ||
                        (info.kind >= 14 && info.kind <= 17) || (info.kind == STOCKB && info.market == SH);
    return tenths ? 10 : 1;
}

// Lets mktime work out the day of the week from a yyyymmdd number: 20240307 becomes year 124,
// month 2, day 7, and tm_wday comes back as 4, a Thursday. Sunday is 0 and Saturday 6, so 1 to 5
// are the weekdays.
bool isWeekday(int date)
{
    std::tm tm {};
    tm.tm_year = date / 10000 - 1900;
    tm.tm_mon = date / 100 % 100 - 1;
    tm.tm_mday = date % 100;
    // Noon keeps the date from slipping to a neighbouring day if a daylight-saving change moves
    // the hour.
    tm.tm_hour = 12;
    std::mktime(&tm);
    return tm.tm_wday >= 1 && tm.tm_wday <= 5;
}

// Scales the four prices in place and leaves volume and amount alone. It must run exactly once on
// each freshly converted bar, since a second call would divide again.
void toShown(DayData_t& bar, double units)
{
    bar.open /= units;
    bar.high /= units;
    bar.low /= units;
    bar.close /= units;
}

// Generates the market once for the whole suite, and each test reads that same folder. A test that
// changed a file under App() would change what later tests see, so tests that need to write use
// another folder.
class DemoMarket : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir();
        // The source folder is a string literal joined to the script's path at compile time. The
        // generator must exit with 0 before there is anything for the tests to read.
        const auto made = TestSupport::RunCommand(
            {"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", s_dir->file("one")});
        ASSERT_EQ(made.exitCode, 0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string App() { return s_dir->file("one"); }

    // A pointer rather than an object, so that the folder is made in the suite's set-up and not
    // during static initialisation.
    static TestSupport::TempDir* s_dir;
};

TestSupport::TempDir* DemoMarket::s_dir = nullptr;

// Compares the suite's own market with a second run into a sibling folder. The first walk shows
// that each entry of the first run is in the second with equal contents; the file counts then rule
// out extra files in the second.
TEST_F(DemoMarket, TwoRunsWriteTheSameBytes)
{
    const std::string other = s_dir->file("two");
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", other}).exitCode, 0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(App())) {
        // The path below the market's root is what the two runs have in common, so it serves to
        // find the twin in the other folder.
        const std::string relative = std::filesystem::relative(entry.path(), App()).string();
        ASSERT_TRUE(std::filesystem::exists(other + "/" + relative)) << relative;
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(TestSupport::ReadFile(entry.path().string()), TestSupport::ReadFile(other + "/" + relative))
                << relative;
        }
    }
    std::size_t otherFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(other))
        otherFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, otherFiles);
}

// Loads the configuration, code lists, capital changes, financial data and blocks, then goes
// through the securities one by one, checking day bars, limits and minutes against each other.
// Totals gathered on the way are tested after the loop, because they hold for the market as a
// whole and not for a single security.
TEST_F(DemoMarket, EveryFileLoadsAndTheMarketHoldsTogether)
{
    // Declared before the objects that read XML, so it is destroyed after them and covers their
    // whole lifetime.
    const XMLLibraryScope xml;
    const std::wstring app = wide(App());
    GlobalConfigHolder config;
    ASSERT_TRUE(config.LoadConfigFile(app + L"/drovane.cf"));
    UserConfig user;
    user.Load(app);
    // The folder and the user's settings are handed over before InitLastUpdateDates, whose results
    // the next two checks read.
    config.SetAppDir(app);
    config.SetUserConfig(&user);
    config.InitLastUpdateDates();
    EXPECT_EQ(config.GetKLUDate_Stock(), TRADE_DATE);
    EXPECT_EQ(config.GetTSPLUDate_Stock(), TRADE_DATE);
    // The user settings were declared after config and are destroyed before it, so the pointer is
    // taken back while both still exist.
    config.SetUserConfig(nullptr);

    DVGeneralInfoHolder holder(app);
    holder.SetTradeDate(TRADE_DATE);
    ASSERT_TRUE(holder.LoadCodeListsAlt(true));
    // A second holder, so that LoadCodeLists starts from an empty object and cannot pass on what
    // LoadCodeListsAlt has already filled in. Only the first holder's lists are used further down.
    DVGeneralInfoHolder inData(app);
    inData.SetTradeDate(TRADE_DATE);
    ASSERT_TRUE(inData.LoadCodeLists(true));

    DVGBBQHolder gbbq(app);
    ASSERT_TRUE(gbbq.Load());
    DVBaseFinaHolder fina(app);
    ASSERT_TRUE(fina.Load());
    DVBlockInfoParser blocks(app + L"/blocks/predefined.xml");
    // Each market's main index must fall into the same kind, and a code starting with 002 must be
    // given a kind other than 0.
    EXPECT_EQ(blocks.GetKindByCode(SH, "999999"), blocks.GetKindByCode(SZ, "399001"));
    EXPECT_NE(blocks.GetKindByCode(SZ, "002001"), 0);
    DVSelfDefBlockHolder mine(app + L"/blocks/sdef.xml");
    std::list<SecurityID_t> members;
    mine.GetMembers(DVSelfDefBlockHolder::STOCK_LIST, L"自定义", members);
    EXPECT_FALSE(members.empty());
    EXPECT_TRUE(std::filesystem::file_size(App() + "/sounds/alarm.wav") > 1000);
    // The sounds the terminal and its chat window play: PCM WAVE files, the
    // form Qt's sound effects decode, their data as long as the header says.
    for (const char* sound : {"/sounds/alarm.wav", "/messager/sounds/chat.wav", "/messager/sounds/event.wav",
                              "/messager/sounds/online.wav"}) {
        SCOPED_TRACE(sound);
        const std::string bytes = TestSupport::ReadFile(App() + sound);
        // 44 bytes is the plain WAVE header: RIFF and format chunks, then the data chunk's name
        // and length. The fixed offsets read below rely on this length check.
        ASSERT_GE(bytes.size(), 44u);
        // Little-endian reads. The cast to uint8_t keeps a byte of 0x80 or more from being
        // sign-extended and spoiling the upper bits; bytes 10 00 in hex give 16.
        auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
        auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1u);  // PCM
        EXPECT_EQ(u16(22), 1u);  // mono
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_GT(u32(40), 1000u);
        // Equality, not just a lower bound: the samples must run to the very end of the file, with
        // no further chunk after them and nothing cut off.
        EXPECT_EQ(u32(40), bytes.size() - 44);
    }

    PinyinTable pinyin;
    pinyin.Start();
    // The table becomes ready some time after Start, and the initials below are looked up in it,
    // so the test waits here and gives up if it never gets ready.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return pinyin.IsReady(); }, 30000));

    std::vector<GeneralInfo> securities;
    // Both lists are locked while the braces are evaluated, before the first copy is made. The
    // securities are copied out so the long loop below runs without the locks, which are released
    // in the reverse order.
    for (const auto* list : {&holder.LockSHList(__FILE__, __LINE__), &holder.LockSZList(__FILE__, __LINE__)})
        securities.insert(securities.end(), list->begin(), list->end());
    holder.UnlockSZList(__FILE__, __LINE__);
    holder.UnlockSHList(__FILE__, __LINE__);
    EXPECT_GE(securities.size(), 300u);
    EXPECT_LE(securities.size(), 400u);

    std::set<std::string> codes;
    std::set<std::string> prefixes;
    // One slot per trading minute. Each security adds its minute's share of its own day volume, so
    // a heavily traded one counts no more than a quiet one.
    std::vector<double> minuteVolume(240, 0);
    int limitDays = 0;
    int exRightDays = 0;
    int suspendedSecurities = 0;
    for (const GeneralInfo& info : securities) {
        SCOPED_TRACE(info.code);
        const std::string side = info.market == SH ? "sh" : "sz";
        codes.insert(side + info.code);
        // The market is part of the key, because the same digits can stand for different
        // securities in Shanghai and Shenzhen.
        prefixes.insert(side + info.code.substr(0, 3));
        // Initials: the table's letter for each hanzi, letters and digits as they are.
        std::string spell;
        for (const wchar_t c : info.name) {
            // Full-width characters sit 0xFEE0 above their ASCII twins: the full-width A, 0xFF21,
            // becomes 0x41 and then a lower-case a. They must be caught before the last branch,
            // which asks the hanzi table.
            if (c >= 0xFF10 && c <= 0xFF5A)
                spell += static_cast<char>(std::tolower(static_cast<int>(c - 0xFEE0)));
            else if (c < 0x80 && std::isalnum(static_cast<int>(c)))
                spell += static_cast<char>(std::tolower(static_cast<int>(c)));
            else
                spell += pinyin.GetInitial(c);
        }
        EXPECT_EQ(spell, info.spell);
        // A name that changes on the way to GBK and back holds a character the files' encoding
        // cannot carry.
        EXPECT_EQ(CodePage::GBKToWide(CodePage::WideToGBK(info.name)), info.name);

        std::vector<DayFileRecord> records;
        ASSERT_TRUE(RepositoryFiles::ReadDayFile(
            app + L"/vipdoc/" + wide(side) + L"/lday/" + wide(side + info.code) + L".day", false, records));
        ASSERT_GT(records.size(), 1100u);
        EXPECT_EQ(records.back().date, static_cast<uint32_t>(TRADE_DATE));
        std::vector<GBBQ_t> changes;
        gbbq.GetRecords(SecurityID_t(static_cast<int>(info.market), info.code), changes);
        // Indexes the changes by date for the bar loop. The pointers lead into the vector above,
        // which must not grow or be reordered while the map is in use.
        std::map<uint32_t, const GBBQ_t*> changeOf;
        for (const GBBQ_t& change : changes)
            changeOf[change.date] = &change;
        // rfind with position 0 is a test for a prefix. Names starting with ST have a daily limit
        // of 5 percent, the others 10.
        const bool st = info.name.rfind(L"ST", 0) == 0;
        const double limit = st ? 0.05 : 0.10;
        int gaps = 0;
        const double units = fileUnits(info);
        for (std::size_t i = 0; i < records.size(); ++i) {
            DayData_t bar;
            RepositoryFiles::DayFileRecordToBar(records[i], bar);
            toShown(bar, units);
            // Bonds and A shares quote in hundredths, so a price off by ten leaves their grid.
            ASSERT_TRUE(onGrid(bar.close, 0.01)) << bar.date << " " << bar.close;
            ASSERT_GT(bar.low, 0) << bar.date;
            ASSERT_LE(bar.low, std::min(bar.open, bar.close)) << bar.date;
            ASSERT_GE(bar.high, std::max(bar.open, bar.close)) << bar.date;
            const int date = bar.date;
            ASSERT_TRUE(isWeekday(date)) << date;
            // The week from 1 to 7 October is a public holiday, so no bar may fall in it. The
            // remainder drops the year: 20231003 gives 1003.
            ASSERT_FALSE(date % 10000 >= 1001 && date % 10000 <= 1007) << date;
            // The first bar has no earlier close to measure a limit from, so only the checks on
            // the bar itself apply to it.
            if (i == 0)
                continue;
            DayData_t previous;
            RepositoryFiles::DayFileRecordToBar(records[i - 1], previous);
            toShown(previous, units);
            if (records[i].date - records[i - 1].date > 14 && records[i].date / 100 % 100 != 2 &&
                records[i].date / 100 % 100 != 10)
                ++gaps;
            // The limit is normally measured from the last close. On a day with a capital change
            // it is measured from the ex-right price, with dividend and bonus given per ten
            // shares: a close of 10.00, a dividend of 5 and a bonus of 2 give (10.00 - 0.50) / 1.2
            // = 7.9167, rounded to 7.92. The outer max keeps the reference at one cent or more.
            double reference = previous.close;
            const auto change = changeOf.find(records[i].date);
            if (change != changeOf.end()) {
                ++exRightDays;
                const double dividend = change->second->values[0];
                const double bonus = change->second->values[2];
                reference = std::max(roundTo((previous.close - dividend / 10) / (1 + bonus / 10), 0.01), 0.01);
                // The ex-right drop: the day opens near its reference, below the last close.
                EXPECT_LT(bar.open, previous.close) << date;
            }
            // An index has no daily limit, so the band is tested for the other kinds only.
            if (info.kind == INDEX)
                continue;
            // From a reference of 7.92 the 10 percent band is 8.712 and 7.128, rounded to 8.71 and
            // 7.13. The tiny addition in roundTo matters for exact halves: 10.05 times 1.1 is
            // 11.055, which may be held slightly lower in binary and still has to give 11.06.
            const double up = roundTo(reference * (1 + limit), 0.01);
            const double down = roundTo(reference * (1 - limit), 0.01);
            ASSERT_LE(bar.close, up + 1e-6) << date;
            ASSERT_GE(bar.close, down - 1e-6) << date;
            if (std::fabs(bar.close - up) < 1e-6 || std::fabs(bar.close - down) < 1e-6)
                ++limitDays;
        }
        suspendedSecurities += gaps > 0 ? 1 : 0;
        // A capital change must take effect on a day that has a bar, otherwise the loop above
        // would never have met it and its price drop would go untested.
        for (const auto& entry : changeOf) {
            const uint32_t date = entry.first;
            EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const DayFileRecord& r) { return r.date == date; }))
                << date;
        }

        std::list<TSPData_t> points;
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(
            app + L"/vipdoc/" + wide(side) + L"/tday/" + wide(side + info.code) + L".tsp", false, points));
        // Four trading hours of one-minute points. The index into minuteVolume below relies on
        // this being exactly 240.
        ASSERT_EQ(points.size(), 240u);
        for (TSPData_t& point : points) {
            point.price /= units;
            point.average /= units;
        }
        DayData_t newest;
        RepositoryFiles::DayFileRecordToBar(records.back(), newest);
        toShown(newest, units);
        // Not the same set as in fileUnits: kinds 8 to 11 are also stored tenfold, yet their
        // minutes are held to the 0.01 grid here.
        const bool fine = info.kind == WARRANT || (info.kind >= 14 && info.kind <= 17) ||
                          (info.kind == STOCKB && info.market == SH);
        double high = 0;
        double low = 1e18;
        double volume = 0;
        double amount = 0;
        int minute = 0;
        for (const TSPData_t& point : points) {
            EXPECT_TRUE(onGrid(point.price, fine ? 0.001 : 0.01)) << point.price;
            high = std::max(high, point.price);
            low = std::min(low, point.price);
            volume += point.volume;
            amount += point.volume * point.price;
            // The average is the volume-weighted price since the open, not the mean of the prices:
            // 100 at 10.00 and then 300 at 10.20 make 4060 / 400 = 10.15. Until something has
            // traded there is nothing to divide by. The tolerance grows with the price.
            if (volume > 0) {
                EXPECT_NEAR(point.average, amount / volume, 1e-6 * amount / volume);
            }
            minuteVolume[static_cast<std::size_t>(minute++)] += point.volume / newest.volume;
        }
        // The minutes must add up to the day bar: first price its open, last its close, the
        // extremes its high and low. Minute volumes here are separate amounts, so their sum is the
        // day's volume.
        EXPECT_NEAR(points.front().price, newest.open, 1e-6);
        EXPECT_NEAR(points.back().price, newest.close, 1e-6);
        EXPECT_NEAR(high, newest.high, 1e-6);
        EXPECT_NEAR(low, newest.low, 1e-6);
        EXPECT_NEAR(volume, newest.volume, 1e-6);

        // Every share has its financial data, sized so that the day's
        // turnover (hands over 万 shares, in percent) is an ordinary one.
        DBFField_t base{};
        const bool share = info.kind == STOCKA || info.kind == STOCKB;
        // Works in both directions: a share without a record fails, and so does an index, fund or
        // bond that has one.
        EXPECT_EQ(fina.GetRecord(SecurityID_t(static_cast<int>(info.market), info.code), base), share);
        if (share) {
            const double total = base.values[0];
            const double circulating = base.values[6];
            EXPECT_GT(circulating, 0);
            EXPECT_LE(circulating, total);
            EXPECT_GT(base.values[16], 0) << "net assets";
            EXPECT_EQ(base.reportMonth, 9u);
            // A hand is 100 shares and the capital is in units of 10,000, so the plain quotient is
            // already a percentage: 50,000 hands over 20,000 units is 2.5, that is 5 million of
            // 200 million shares.
            EXPECT_GT(newest.volume / circulating, 0.05);
            EXPECT_LT(newest.volume / circulating, 20.0);
        }
    }
    for (const char* code : {"sh999999", "sh999998", "sh999997", "sz399001", "sz399300", "sz399005", "sz000001"})
        EXPECT_TRUE(codes.count(code)) << code;
    for (const char* prefix : {"sh600", "sz000", "sz002", "sh900", "sz200", "sh510", "sz159", "sh580", "sh122"})
        EXPECT_TRUE(prefixes.count(prefix)) << prefix;
    // These totals show that the rarer cases really occur in the data; without them the limit and
    // ex-right checks could pass with hardly anything to test.
    EXPECT_GT(limitDays, 20);
    EXPECT_GT(exRightDays, 10);
    EXPECT_GE(suspendedSecurities, 1);
    // Heavier after the open and before the close than at midday.
    auto mean = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += minuteVolume[static_cast<std::size_t>(i)];
        return sum / (to - from);
    };
    // Minutes 90 to 150 are the last half hour of the morning and the first of the afternoon; 0 to
    // 30 and 210 to 240 are the day's two ends. With an even spread the means would be equal, so
    // the factors 1.5 and 1.2 demand a real U shape.
    EXPECT_GT(mean(0, 30), 1.5 * mean(90, 150));
    EXPECT_GT(mean(210, 240), 1.2 * mean(90, 150));
}

// A first start shows the price averages on each side's K-line price pane,
// as the shipped drawers' defaults draw them, and chooses nothing else.
TEST_F(DemoMarket, TheKLineShowsThePriceAveragesAtFirstStart)
{
    const std::string bytes = TestSupport::ReadFile(App() + "/Plugin_config/global.cfg");
    const DrawerConfigFormat::DecodeResult read =
        DrawerConfigFormat::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(read.complete) << read.error;
    ASSERT_EQ(read.records.size(), 2u);
    for (const auto& [kind, setting] : read.records) {
        SCOPED_TRACE(kind);
        DrawerSetting expected;
        // The whole setting is compared, so apart from the drawer and its shown flag everything
        // must still have its default value; any further choice in the file makes the records
        // differ.
        expected.kDrawer = {QStringLiteral("均线"), QStringLiteral("价格均线")};
        expected.kShown = true;
        EXPECT_EQ(setting, expected);
    }
    EXPECT_EQ(read.records[0].first, 0);
    EXPECT_EQ(read.records[1].first, 1);
    // Its lines are the shipped defaults (MA5 to MA60), in the drawer's own
    // file; the volume averages' (MA5, MA10) are there too, so the volume
    // pane's drawer never starts with no line.
    TestSupport::TempDir shipped;
    // Has the fixture script write the default files into a folder of its own, to be compared byte
    // for byte with those in the demo market.
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/tests/fixtures/charts/make_ma.py", "defaults",
                                       shipped.path()})
                  .exitCode,
              0);
    EXPECT_EQ(TestSupport::ReadFile(App() + "/Plugin_config/均线/Priceavg.cfg"),
              TestSupport::ReadFile(shipped.file("Priceavg_default.cfg")));
    EXPECT_EQ(TestSupport::ReadFile(App() + "/Plugin_config/均线/Volumeavg.cfg"),
              TestSupport::ReadFile(shipped.file("Volumeavg_default.cfg")));
}


// What a user of the Chinese futures markets expects to find, and the tick
// each exchange sets for it.
struct FuturesProduct
{
    // The letters before a contract's digits. They are compared whole, so M matches M0 but not
    // another product whose code merely begins with M.
    const char* prefix;
    int market;
    const wchar_t* name;
    double tick;
};
// The futures test notes the address of each entry it meets and at the end requires as many as the
// table holds, so a product added here must also be in the generated contract list.
const FuturesProduct FUTURES_PRODUCTS[] = {
    {"CU", SH_FUTURES, L"沪铜", 10},
    {"AL", SH_FUTURES, L"沪铝", 5},
    {"RU", SH_FUTURES, L"橡胶", 5},
    {"RB", SH_FUTURES, L"螺纹", 1},
    {"AU", SH_FUTURES, L"沪金", 0.02},
    {"M", DL_COMMODITY, L"豆粕", 1},
    {"SR", ZZ_COMMODITY, L"白糖", 1},
    {"IF", CHINA_FINANCIAL_FUTURES, L"沪深300", 0.2},
};

// Each exchange's daily limit, percent of the previous settlement.
double futuresLimit(int market)
{
    switch (market) {
    case SH_FUTURES: return 5;
    case DL_COMMODITY:
    case ZZ_COMMODITY: return 4;
    case CHINA_FINANCIAL_FUTURES: return 10;
    // A market without a case gives 0, which then disagrees with the limit stated in the contract
    // table.
    default: return 0;
    }
}

// What contracts.txt states about one contract: the expected values against which the decoded
// contract list, day bars and minutes are checked.
struct FuturesSide
{
    int market = 0;
    double tick = 0;
    double limit = 0;
    std::vector<std::pair<int, int>> sessions;  // start minute, minutes
};

// The rows of a tab-separated table, '#' lines left out.
std::vector<std::vector<std::string>> readTable(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(TestSupport::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        // Empty cells between tabs are kept, so columns do not shift, but an empty last cell is
        // not returned. Callers check the number of fields before they index a row.
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::pair<int, int>> parseSessions(const std::string& text)
{
    std::vector<std::pair<int, int>> sessions;
    std::istringstream in(text);
    std::string span;
    while (in >> span) {
        int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
        // Turns each span into its start in minutes after midnight and its length: 09:15-11:30
        // becomes 555 and 135. Text that does not fit the pattern is left out, and the comparison
        // with the terminal's total minutes then shows the loss.
        if (std::sscanf(span.c_str(), "%d:%d-%d:%d", &h1, &m1, &h2, &m2) == 4)
            sessions.emplace_back(h1 * 60 + m1, h2 * 60 + m2 - h1 * 60 - m1);
    }
    return sessions;
}

std::string codeField(const std::string& code, std::size_t width)
{
    // Pads with NUL bytes up to the width: IF0 in six bytes is three letters and digits plus three
    // NULs. The code must not be longer than the width, because replace would then lengthen the
    // field and shift all that follows it.
    std::string field(width, '\0');
    field.replace(0, code.size(), code);
    return field;
}

std::string u32(uint32_t value)
{
    // Lowest byte first whatever the host's own order: 1234, or 0x04D2, is written as D2 04 00 00.
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Only a view of the string's own memory, so the string has to outlive the call that uses the
// pointer.
const uint8_t* bytes(const std::string& data) { return reinterpret_cast<const uint8_t*>(data.data()); }

// The futures side, read as a server would send it: the contract list through
// the terminal's own decoder, every day file as a K reply and every
// time-share file as a time-share reply.
TEST_F(DemoMarket, FuturesFilesDecodeAndHoldTogether)
{
    const std::string folder = App() + "/futures";
    PinyinTable pinyin;
    pinyin.Start();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return pinyin.IsReady(); }, 30000));

    const std::string list = TestSupport::ReadFile(folder + "/contracts.dat");
    ASSERT_EQ(list.size() % sizeof(FuturesProtocol::FuturesContractRecord), 0u);
    DVGInfoFiller_Fur::ContractLists markets;
    const std::size_t records = list.size() / sizeof(FuturesProtocol::FuturesContractRecord);
    // The decoder must accept as many contracts as the file has records; one it silently passed
    // over would show up here.
    EXPECT_EQ(DVGInfoFiller_Fur::ParseContracts(bytes(list), list.size(), pinyin, markets), records);
    EXPECT_GE(records, 12u);
    EXPECT_GE(markets.size(), 3u);

    std::map<std::string, FuturesSide> sides;
    for (const auto& row : readTable(folder + "/contracts.txt")) {
        ASSERT_EQ(row.size(), 5u);
        FuturesSide& side = sides[row[0]];
        side.market = std::stoi(row[1]);
        side.tick = std::stod(row[2]);
        side.limit = std::stod(row[3]);
        side.sessions = parseSessions(row[4]);
    }
    std::map<std::string, std::set<int>> rolls;
    for (const auto& row : readTable(folder + "/rolls.txt")) {
        ASSERT_EQ(row.size(), 4u);
        rolls[row[0]].insert(std::stoi(row[1]));
    }

    const DVTradeTimeHolder times;
    std::set<const FuturesProduct*> found;
    std::map<std::string, DayData_t> newest;
    int limitDays = 0;
    for (const auto& [market, contracts] : markets) {
        for (const GeneralInfo& info : contracts) {
            SCOPED_TRACE(info.code);
            EXPECT_FALSE(info.spell.empty());
            EXPECT_EQ(CodePage::GBKToWide(CodePage::WideToGBK(info.name)), info.name);
            // Tested before the lookup, since operator[] would quietly add an empty entry for an
            // unknown code.
            ASSERT_TRUE(sides.count(info.code));
            const FuturesSide& side = sides[info.code];
            EXPECT_EQ(side.market, market);
            EXPECT_EQ(side.limit, futuresLimit(market));
            const std::string prefix = info.code.substr(0, info.code.find_first_of("0123456789"));
            for (const FuturesProduct& product : FUTURES_PRODUCTS) {
                if (prefix != product.prefix)
                    continue;
                found.insert(&product);
                EXPECT_EQ(market, product.market);
                EXPECT_EQ(info.name.rfind(product.name, 0), 0u);
                EXPECT_DOUBLE_EQ(side.tick, product.tick);
            }
            // The sessions are the terminal's own for the exchange.
            const TradeTimeTable* table = times.GetSessionsOfMarket(market);
            ASSERT_NE(table, nullptr);
            // Walks the sessions with a running minute count. For 09:15-11:30 and 13:00-15:15 the
            // starts must map to 0 and 135 and the total must be 270. The last minute of a session
            // is start + minutes - 1; the one after it must already be closed.
            int index = 0;
            for (const auto& [start, minutes] : side.sessions) {
                EXPECT_EQ(table->MinuteToIndex(static_cast<uint16_t>(start)), index) << start;
                index += minutes;
                EXPECT_TRUE(table->IsTradingMinute(static_cast<uint16_t>(start + minutes - 1))) << start;
                EXPECT_FALSE(table->IsTradingMinute(static_cast<uint16_t>(start + minutes))) << start;
            }
            EXPECT_EQ(index, table->TotalMinutes());

            // Day bars: the K reply's head, then the file.
            const std::string days = TestSupport::ReadFile(folder + "/day/" + info.code + ".day");
            ASSERT_EQ(days.size() % DVFurFillerLoop::K_RECORD_SIZE, 0u);
            // Builds the reply's 14-byte head: two fixed bytes, the code in six, two zeros and the
            // record count in four, followed by the file as it is. The explicit length 2 is needed
            // because the literal contains a NUL, at which an ordinary construction would stop.
            const std::string k = std::string("\x08\x00", 2) + codeField(info.code, 6) + std::string(2, '\0')
                                  + u32(static_cast<uint32_t>(days.size() / DVFurFillerLoop::K_RECORD_SIZE)) + days;
            std::list<DayData_t> bars;
            std::string code;
            // Starts at a value other than the expected 0, so a decoder that never sets the period
            // is noticed.
            int period = -1;
            ASSERT_TRUE(DVFurFillerLoop::ParseKChunk(bytes(k), k.size(), bars, code, period));
            EXPECT_EQ(code, info.code);
            EXPECT_EQ(period, 0);
            ASSERT_EQ(bars.size(), days.size() / DVFurFillerLoop::K_RECORD_SIZE);
            ASSERT_GT(bars.size(), 50u);
            EXPECT_EQ(bars.back().tradeDate, TRADE_DATE);
            const std::set<int>& rolled = rolls[info.code];
            const DayData_t* previous = nullptr;
            std::set<int> dates;
            for (const DayData_t& bar : bars) {
                const int date = bar.tradeDate;
                dates.insert(date);
                for (const double p : {bar.open, bar.high, bar.low, bar.close, bar.refPrice})
                    ASSERT_TRUE(onGrid(p, side.tick)) << date << " " << p;
                ASSERT_TRUE(isWeekday(date)) << date;
                ASSERT_GT(bar.low, 0) << date;
                ASSERT_LE(bar.low, std::min(bar.open, bar.close)) << date;
                ASSERT_GE(bar.high, std::max(bar.open, bar.close)) << date;
                // The settlement price, kept in refPrice, has to lie within the day's range. The
                // next day's limits are measured from it.
                ASSERT_TRUE(bar.refPrice >= bar.low && bar.refPrice <= bar.high) << date;
                ASSERT_GT(bar.volume, 0) << date;
                ASSERT_GT(bar.amount, 0) << date;
                if (previous) {
                    ASSERT_GT(date, previous->tradeDate);
                    // Limits hold against the contract's own settlement; the
                    // day a series takes the next contract its previous bar is
                    // another contract's.
                    if (!rolled.count(date)) {
                        // Unlike the stock side, high and low are tested too, against the
                        // unrounded band. After a settlement of 3500 a 10 percent limit allows
                        // 3150 to 3850.
                        const double up = previous->refPrice * (1 + side.limit / 100);
                        const double down = previous->refPrice * (1 - side.limit / 100);
                        ASSERT_LE(bar.high, up + 1e-6) << date;
                        ASSERT_GE(bar.low, down - 1e-6) << date;
                        // Counts a close less than one tick from the band's edge, because the edge
                        // itself need not be on the grid: 3512.6 times 1.1 is 3863.86, and the
                        // last price on a 0.2 grid is 3863.8.
                        limitDays += bar.close > up - side.tick || bar.close < down + side.tick;
                    }
                }
                previous = &bar;
            }
            for (const int date : rolled)
                EXPECT_TRUE(dates.count(date)) << date;
            // A code ending in a bare 0 is a series joined from successive contracts, so it must
            // have rolls and reach back at least four years: 20240307 less 40000 is 20200307. A
            // single contract has none.
            if (info.code == prefix + "0") {
                EXPECT_GE(rolled.size(), 10u);
                EXPECT_LE(bars.front().tradeDate, TRADE_DATE - 40000);  // several years
            } else {
                EXPECT_TRUE(rolled.empty());
            }
            newest[info.code] = bars.back();

            // The trade date's points: the time-share reply's head, then the file.
            const std::string tsp = std::string(2, '\0') + codeField(info.code, 12) + std::string(16, '\0')
                                    + TestSupport::ReadFile(folder + "/tsp/" + info.code + ".tsp");
            std::list<TSPData_t> points;
            DVFurFillerLoop::TSPSummary summary;
            DVFurFillerLoop::SeriesState state;
            ASSERT_TRUE(DVFurFillerLoop::ParseTSPChunk(bytes(tsp), tsp.size(), points, summary, code, state));
            EXPECT_EQ(code, info.code);
            ASSERT_EQ(points.size(), static_cast<std::size_t>(table->TotalMinutes()));
            const DayData_t& day = bars.back();
            double high = 0;
            double low = 1e18;
            for (const TSPData_t& point : points) {
                EXPECT_TRUE(onGrid(point.price, side.tick)) << point.price;
                EXPECT_TRUE(point.askPrice >= point.price && point.price >= point.bidPrice) << point.price;
                EXPECT_TRUE(point.average >= day.low - 1e-6 && point.average <= day.high + 1e-6) << point.average;
                high = std::max(high, point.price);
                low = std::min(low, point.price);
            }
            EXPECT_NEAR(points.front().price, day.open, 1e-6);
            EXPECT_NEAR(points.back().price, day.close, 1e-6);
            EXPECT_NEAR(high, day.high, 1e-6);
            EXPECT_NEAR(low, day.low, 1e-6);
            // Volume in these points is a running total, so the last one alone must equal the
            // day's. In futures bars the amount field carries the open interest.
            EXPECT_EQ(points.back().totalVolume, static_cast<int32_t>(day.volume));
            EXPECT_EQ(points.back().openInterest, static_cast<int32_t>(day.amount));
        }
    }
    EXPECT_EQ(found.size(), std::size(FUTURES_PRODUCTS));
    EXPECT_GT(limitDays, 5);
    // A series ends in the contract that is the main one on the trade date;
    // the futures trader's deferred months are quoted beside it.
    const std::set<std::string> deferred{"IF2412", "IF2503"};
    for (const auto& [code, bar] : newest) {
        // A code with no digit from 1 to 9, such as IF0, is a series and not a contract. It is the
        // thing compared against, so it is skipped.
        if (code.find_first_of("123456789") == std::string::npos)
            continue;
        if (deferred.count(code)) {
            EXPECT_LT(bar.volume, newest["IF0"].volume / 10) << code << " trades thinly";
            continue;
        }
        // IF2403, for example, leads to IF0. On the trade date the contract and its series must
        // agree in close and in open interest, which shows that the series ends in that contract.
        const std::string series = code.substr(0, code.find_first_of("0123456789")) + "0";
        ASSERT_TRUE(newest.count(series)) << code;
        EXPECT_EQ(newest[series].close, bar.close) << code;
        EXPECT_EQ(newest[series].amount, bar.amount) << code;
    }
    // The loop above only judges the deferred months it comes across, so their presence has to be
    // tested separately.
    for (const std::string& code : deferred)
        EXPECT_TRUE(newest.count(code)) << code << " is not quoted";
}

// The futures front inside the terminal: its file loads through the front's
// own reader, the demo investor's password is held only as a hash that the
// demo's password (and no other) matches, the traded contracts are priced on
// their tick within their limits near the demo market's main IF contract,
// and the trader's settings and "/user.xml" name that front and the trader.
TEST_F(DemoMarket, TheFuturesFrontFileLoadsAndNamesWhatTheTraderUses)
{
    const std::string file = TestSupport::ReadFile(App() + "/futures_front.cf");
    // The plain password may not appear anywhere in the file's text, in whatever field; only its
    // hash is kept there.
    EXPECT_EQ(file.find("qh8642"), std::string::npos);
    // Every file that holds a password's hash is the user's alone.
    for (const char* held : {"/futures_front.cf", "/broker_accounts.txt", "/futures/account.txt"})
        EXPECT_EQ(std::filesystem::status(App() + held).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << held;
    FuturesSim::FuturesFrontConfig config;
    std::string error;
    ASSERT_TRUE(FuturesSim::LoadFuturesFrontFile(App() + "/futures_front.cf", config, error)) << error;
    EXPECT_EQ(config.tradingDay, std::to_string(TRADE_DATE));
    ASSERT_EQ(config.fronts.size(), 1u);
    EXPECT_EQ(config.fronts[0].host, "127.0.0.1");
    EXPECT_EQ(config.fronts[0].port, 41205);
    EXPECT_FALSE(config.fronts[0].silent);
    ASSERT_EQ(config.investors.size(), 1u);
    const FuturesSim::FrontInvestor& investor = config.investors[0];
    EXPECT_EQ(investor.brokerId, "9999");
    EXPECT_EQ(investor.investorId, "80012345");  // eight digits, as the account dialog takes
    EXPECT_TRUE(FuturesSim::CheckFrontPassword("qh8642", investor.password));
    EXPECT_FALSE(FuturesSim::CheckFrontPassword("qh8643", investor.password));
    EXPECT_EQ(config.accounts.size(), 1u);
    EXPECT_FALSE(config.settlements.empty());
    EXPECT_FALSE(config.notices.empty());
    EXPECT_FALSE(config.details.empty());

    // A contract's last close, from its day bars: the main IF one's, and
    // each traded one's, which the front prices as the quotes close it.
    auto lastClose = [](const std::string& code) {
        const std::string bytes = TestSupport::ReadFile(App() + "/futures/day/" + code + ".day");
        uint32_t close = 0;
        if (bytes.size() >= 32)
            std::memcpy(&close, bytes.data() + bytes.size() - 32 + 4, sizeof(close));
        return close / 1000.0;
    };
    const double mainClose = lastClose("IF0");
    // Stops the test if the main contract's day file gave no price, and keeps the division further
    // down from having a zero divisor.
    ASSERT_GT(mainClose, 0);
    std::set<std::string> traded;
    for (const FuturesSim::FrontInstrument& i : config.instruments) {
        SCOPED_TRACE(i.instrumentId);
        traded.insert(i.instrumentId);
        EXPECT_NEAR(i.price, lastClose(i.instrumentId), 1e-6);
        EXPECT_TRUE(onGrid(i.price, i.priceTick));
        EXPECT_TRUE(onGrid(i.lowerLimit, i.priceTick));
        EXPECT_TRUE(onGrid(i.upperLimit, i.priceTick));
        EXPECT_LT(i.lowerLimit, i.price);
        EXPECT_LT(i.price, i.upperLimit);
        // The traded months must stay within 2 percent of the main contract: around a close of
        // 3500 that is 3430 to 3570.
        EXPECT_NEAR(i.price / mainClose, 1.0, 0.02);
    }
    EXPECT_EQ(traded, (std::set<std::string>{"IF2412", "IF2503"}));

    const QSettings trader(QString::fromStdString(App() + "/dvlink_trader.ini"), QSettings::IniFormat);
    // The part before the slash is the section of the INI file. Host and port must match those the
    // front's own file gave above, otherwise the trader would call at the wrong address.
    EXPECT_EQ(trader.value(QStringLiteral("futures/front")).toString(), QStringLiteral("127.0.0.1:41205"));
    EXPECT_EQ(trader.value(QStringLiteral("futures/broker")).toString(), QStringLiteral("9999"));
    const XMLLibraryScope xml;
    UserConfig user;
    user.Load(wide(App()));
    EXPECT_EQ(user.GetValue(L"FurTradeP"), L"dvlink_futures_trader");
    EXPECT_EQ(user.GetValue(L"StockTradeP"), L"dvlink_trader");
}

} // namespace

} // namespace DemoMarket_test
