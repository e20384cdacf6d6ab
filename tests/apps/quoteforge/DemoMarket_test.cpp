// The demo market the run script serves: two runs of the generator give the
// same bytes, every file loads through the program's own readers, and the
// market holds together: tick grids, price limits, bar order, the trade
// date's time-share against its bar, the minute-volume shape, capital
// changes against price gaps, the code lists' date and the initials.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVSelfDefBlockHolder.h"
#include "DrawerConfigFormat.h"
#include "GlobalConfigHolder.h"
#include "MetaXMLParser.h"
#include "PinyinTable.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"
#include "UserConfig.h"

namespace DemoMarket_test {

namespace {

constexpr int TRADE_DATE = 20240307;

std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

bool onGrid(double price, double tick) { return std::fabs(price / tick - std::round(price / tick)) < 1e-6; }

// Half up, as the exchanges round a limit (and the generator does).
double roundTo(double value, double tick) { return std::floor(value / tick + 0.5 + 1e-7) * tick; }

// The files hold what a quote server sends: funds, warrants, bonds and
// Shanghai B shares at ten times the price the terminal shows.
double fileUnits(const GeneralInfo& info)
{
    const bool tenths = info.kind == WARRANT || (info.kind >= 8 && info.kind <= 11) ||
                        (info.kind >= 14 && info.kind <= 17) || (info.kind == STOCKB && info.market == SH);
    return tenths ? 10 : 1;
}

void toShown(DayData_t& bar, double units)
{
    bar.open /= units;
    bar.high /= units;
    bar.low /= units;
    bar.close /= units;
}

class DemoMarket : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir();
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

    static TestSupport::TempDir* s_dir;
};

TestSupport::TempDir* DemoMarket::s_dir = nullptr;

TEST_F(DemoMarket, TwoRunsWriteTheSameBytes)
{
    const std::string other = s_dir->file("two");
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", other}).exitCode, 0);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(App())) {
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

TEST_F(DemoMarket, EveryFileLoadsAndTheMarketHoldsTogether)
{
    const XMLLibraryScope xml;
    const std::wstring app = wide(App());
    GlobalConfigHolder config;
    ASSERT_TRUE(config.LoadConfigFile(app + L"/drovane.cf"));
    UserConfig user;
    user.Load(app);
    config.SetAppDir(app);
    config.SetUserConfig(&user);
    config.InitLastUpdateDates();
    EXPECT_EQ(config.GetKLUDate_Stock(), TRADE_DATE);
    EXPECT_EQ(config.GetTSPLUDate_Stock(), TRADE_DATE);
    config.SetUserConfig(nullptr);

    DVGeneralInfoHolder holder(app);
    holder.SetTradeDate(TRADE_DATE);
    ASSERT_TRUE(holder.LoadCodeListsAlt(true));
    DVGeneralInfoHolder inData(app);
    inData.SetTradeDate(TRADE_DATE);
    ASSERT_TRUE(inData.LoadCodeLists(true));

    DVGBBQHolder gbbq(app);
    ASSERT_TRUE(gbbq.Load());
    DVBlockInfoParser blocks(app + L"/blocks/predefined.xml");
    EXPECT_EQ(blocks.GetKindByCode(SH, "999999"), blocks.GetKindByCode(SZ, "399001"));
    EXPECT_NE(blocks.GetKindByCode(SZ, "002001"), 0);
    DVSelfDefBlockHolder mine(app + L"/blocks/sdef.xml");
    std::list<SecurityID_t> members;
    mine.GetMembers(DVSelfDefBlockHolder::STOCK_LIST, L"自定义", members);
    EXPECT_FALSE(members.empty());
    EXPECT_TRUE(std::filesystem::file_size(App() + "/sounds/alarm.wav") > 1000);

    PinyinTable pinyin;
    pinyin.Start();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return pinyin.IsReady(); }, 30000));

    std::vector<GeneralInfo> securities;
    for (const auto* list : {&holder.LockSHList(__FILE__, __LINE__), &holder.LockSZList(__FILE__, __LINE__)})
        securities.insert(securities.end(), list->begin(), list->end());
    holder.UnlockSZList(__FILE__, __LINE__);
    holder.UnlockSHList(__FILE__, __LINE__);
    EXPECT_GE(securities.size(), 300u);
    EXPECT_LE(securities.size(), 400u);

    std::set<std::string> codes;
    std::set<std::string> prefixes;
    std::vector<double> minuteVolume(240, 0);
    int limitDays = 0;
    int exRightDays = 0;
    int suspendedSecurities = 0;
    for (const GeneralInfo& info : securities) {
        SCOPED_TRACE(info.code);
        const std::string side = info.market == SH ? "sh" : "sz";
        codes.insert(side + info.code);
        prefixes.insert(side + info.code.substr(0, 3));
        // Initials: the table's letter for each hanzi, letters and digits as they are.
        std::string spell;
        for (const wchar_t c : info.name) {
            if (c >= 0xFF10 && c <= 0xFF5A)
                spell += static_cast<char>(std::tolower(static_cast<int>(c - 0xFEE0)));
            else if (c < 0x80 && std::isalnum(static_cast<int>(c)))
                spell += static_cast<char>(std::tolower(static_cast<int>(c)));
            else
                spell += pinyin.GetInitial(c);
        }
        EXPECT_EQ(spell, info.spell);
        EXPECT_EQ(CodePage::GBKToWide(CodePage::WideToGBK(info.name)), info.name);

        std::vector<DayFileRecord> records;
        ASSERT_TRUE(RepositoryFiles::ReadDayFile(
            app + L"/vipdoc/" + wide(side) + L"/lday/" + wide(side + info.code) + L".day", false, records));
        ASSERT_GT(records.size(), 1100u);
        EXPECT_EQ(records.back().date, static_cast<uint32_t>(TRADE_DATE));
        std::vector<GBBQ_t> changes;
        gbbq.GetRecords(SecurityID_t(static_cast<int>(info.market), info.code), changes);
        std::map<uint32_t, const GBBQ_t*> changeOf;
        for (const GBBQ_t& change : changes)
            changeOf[change.date] = &change;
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
            std::tm tm {};
            tm.tm_year = date / 10000 - 1900;
            tm.tm_mon = date / 100 % 100 - 1;
            tm.tm_mday = date % 100;
            tm.tm_hour = 12;
            std::mktime(&tm);
            ASSERT_TRUE(tm.tm_wday >= 1 && tm.tm_wday <= 5) << date;
            ASSERT_FALSE(date % 10000 >= 1001 && date % 10000 <= 1007) << date;
            if (i == 0)
                continue;
            DayData_t previous;
            RepositoryFiles::DayFileRecordToBar(records[i - 1], previous);
            toShown(previous, units);
            if (records[i].date - records[i - 1].date > 14 && records[i].date / 100 % 100 != 2 &&
                records[i].date / 100 % 100 != 10)
                ++gaps;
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
            if (info.kind == INDEX)
                continue;
            const double up = roundTo(reference * (1 + limit), 0.01);
            const double down = roundTo(reference * (1 - limit), 0.01);
            ASSERT_LE(bar.close, up + 1e-6) << date;
            ASSERT_GE(bar.close, down - 1e-6) << date;
            if (std::fabs(bar.close - up) < 1e-6 || std::fabs(bar.close - down) < 1e-6)
                ++limitDays;
        }
        suspendedSecurities += gaps > 0 ? 1 : 0;
        for (const auto& entry : changeOf) {
            const uint32_t date = entry.first;
            EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const DayFileRecord& r) { return r.date == date; }))
                << date;
        }

        std::list<TSPData_t> points;
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(
            app + L"/vipdoc/" + wide(side) + L"/tday/" + wide(side + info.code) + L".tsp", false, points));
        ASSERT_EQ(points.size(), 240u);
        for (TSPData_t& point : points) {
            point.price /= units;
            point.average /= units;
        }
        DayData_t newest;
        RepositoryFiles::DayFileRecordToBar(records.back(), newest);
        toShown(newest, units);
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
            if (volume > 0) {
                EXPECT_NEAR(point.average, amount / volume, 1e-6 * amount / volume);
            }
            minuteVolume[static_cast<std::size_t>(minute++)] += point.volume / newest.volume;
        }
        EXPECT_NEAR(points.front().price, newest.open, 1e-6);
        EXPECT_NEAR(points.back().price, newest.close, 1e-6);
        EXPECT_NEAR(high, newest.high, 1e-6);
        EXPECT_NEAR(low, newest.low, 1e-6);
        EXPECT_NEAR(volume, newest.volume, 1e-6);
    }
    for (const char* code : {"sh999999", "sh999998", "sh999997", "sz399001", "sz399300", "sz399005", "sz000001"})
        EXPECT_TRUE(codes.count(code)) << code;
    for (const char* prefix : {"sh600", "sz000", "sz002", "sh900", "sz200", "sh510", "sz159", "sh580", "sh122"})
        EXPECT_TRUE(prefixes.count(prefix)) << prefix;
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
        expected.kDrawer = {QStringLiteral("均线"), QStringLiteral("价格均线")};
        expected.kShown = true;
        EXPECT_EQ(setting, expected);
    }
    EXPECT_EQ(read.records[0].first, 0);
    EXPECT_EQ(read.records[1].first, 1);
    // Its lines are the shipped defaults (MA5 to MA60), in the drawer's own file.
    TestSupport::TempDir shipped;
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/tests/fixtures/charts/make_ma.py", "defaults",
                                       shipped.path()})
                  .exitCode,
              0);
    EXPECT_EQ(TestSupport::ReadFile(App() + "/Plugin_config/均线/Priceavg.cfg"),
              TestSupport::ReadFile(shipped.file("Priceavg_default.cfg")));
}

} // namespace

} // namespace DemoMarket_test
