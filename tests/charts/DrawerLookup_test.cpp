// The glue between panes and drawers: the bars a K-line drawer is fed, the
// lookup by key through a real drawer library, the drawer choice, the time texts.
#include "DrawerLookup.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTreeView>
#include <QWidget>

#include "DVDrawerSelDia.h"
#include "DVSecurity.h"
#include "GeneralInfo.h"
#include "QuoteRecords.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DrawerLookup_test {

namespace {

namespace fs = std::filesystem;

// Gives each price and amount its own fraction, so a swapped field shows up in a comparison.
// Day(20240307, 10) has open 10.1, close 10.4, refPrice 10.7 and tradeDate 20240308; the trade
// date is plain integer addition, not calendar arithmetic.
DayData_t Day(int date, double base)
{
    DayData_t day;
    day.date = date;
    day.open = base + 0.1;
    day.high = base + 0.2;
    day.low = base + 0.3;
    day.close = base + 0.4;
    day.volume = base + 0.5;
    day.amount = base + 0.6;
    day.refPrice = base + 0.7;
    day.tradeDate = date + 1;
    day.year = 2024;
    day.hour = 9;
    return day;
}

// A security whose day bars, kind and decimals the test sets.
class FakeSecurity final : public DVSecurity
{
public:
    FakeSecurity() : DVSecurity(GeneralInfo()) {}
    // Counts each call, including those for other periods, which get null. The pointer leads to
    // the member itself, not to a copy.
    const std::vector<DayData_t>* LockKData(int period) override
    {
        ++locks;
        return period == PERIOD_DAY ? &days : nullptr;
    }
    void UnlockKData(int) override { ++unlocks; }
    int GetKind() const override { return kind; }
    int GetPriceDecimals() const override { return 3; }

    std::vector<DayData_t> days;
    int kind = 1;
    int locks = 0;
    int unlocks = 0;
};

TEST(DrawerLookup, TimeTexts)
{
    // Hours have at least two digits and don't wrap at 24: 6000 / 60 gives "100:00", and the
    // largest uint16_t, 65535, is 1092 * 60 + 15.
    const struct {
        uint16_t minutes;
        const char* text;
    } rows[] = {{570, "09:30"}, {0, "00:00"}, {59, "00:59"}, {1439, "23:59"}, {6000, "100:00"}, {65535, "1092:15"}};
    for (const auto& row : rows)
        EXPECT_EQ(MinuteToTimeText(row.minutes), row.text) << row.minutes;
    EXPECT_EQ(HourMinuteToText(9, 5), "09:05");
}

TEST(DrawerLookup, BarsCarryTheFuturesFieldsOnlyFromKind21AndZeroPaddingAlways)
{
    const std::vector<DayData_t> days = {Day(20240307, 10), Day(20240306, 20)};
    // 20 and 21 sit on either side of the threshold; 1 and 30 lie well away from it.
    for (const int kind : {1, 20, 21, 30}) {
        SCOPED_TRACE(kind);
        const std::vector<KDrawerBar> bars = MakeKDrawerBars(days, kind);
        ASSERT_EQ(bars.size(), days.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            // The record built field by field from zero, compared as bytes.
            KDrawerBar expected;
            // Clears the padding as well, which memcmp compares along with the fields. It also
            // leaves futuresValue and tradeDate at zero for kinds below 21.
            std::memset(&expected, 0, sizeof expected);
            expected.date = days[i].date;
            expected.open = days[i].open;
            expected.high = days[i].high;
            expected.low = days[i].low;
            expected.close = days[i].close;
            expected.volume = days[i].volume;
            expected.amount = days[i].amount;
            if (kind >= 21) {
                expected.futuresValue = days[i].refPrice;
                expected.tradeDate = days[i].tradeDate;
            }
            EXPECT_EQ(std::memcmp(&bars[i], &expected, sizeof expected), 0) << "bar " << i;
        }
    }
}

class DrawerFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The holder refuses plugin folders and files that group or others can write to, so the
        // mode is set explicitly and not left to how the folder was created.
        fs::permissions(m_dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QString::fromStdString(m_dir.path()).toStdWString());
        // The feeding functions take a key but no holder; they reach the loaded drawers through
        // the global configuration.
        g_GlobalConfig.SetPluginHolder(&m_holder);
        const std::string file = m_dir.path() + "/Plugin/k/libKPairDrawer.so";
        TestDrawers::InstallDrawer("KPairDrawer", file);
        ASSERT_TRUE(m_holder.LoadPlugin(L"k", QString::fromStdString(file).toStdWString()));
        m_state = TestDrawers::Probe(m_holder.GetDrawer(m_key));
        ASSERT_NE(m_state, nullptr);
        // Loading has already recorded GetInfo and Init; dropping them lets each test compare only
        // the calls it causes.
        m_state->calls.clear();
    }
    void TearDown() override
    {
        m_holder.UnloadAllPlugins();
        // The holder is a member of the fixture and dies with it, so the global pointer must not
        // outlast the test.
        g_GlobalConfig.SetPluginHolder(nullptr);
    }

    TestSupport::TempDir m_dir;
    // Declared after m_dir and so destroyed before it: the holder is gone by the time the
    // temporary folder is.
    DVWPluginHolder m_holder;
    const DrawerKey m_key{QStringLiteral("k"), QString::fromUtf8("均线")};
    DrawerProbeState* m_state = nullptr;
};

TEST_F(DrawerFeedTest, EachPaneReachesTheDrawerThroughItsOwnInterface)
{
    FakeSecurity security;
    security.kind = 21;
    security.days = {Day(20240307, 10), Day(20240306, 20), Day(20240305, 30)};

    // The arguments 2, 0 and 1 arrive as last index, first index and bar index. The list
    // comparison also fixes the order: Calculate comes before SetIndex.
    FeedKDrawer<IKDrawer>(&security, m_key, 2, 0, 1);
    EXPECT_EQ(m_state->calls, (QStringList{QStringLiteral("K.Calculate"), QStringLiteral("K.SetIndex")}));
    EXPECT_EQ(security.locks, 1);
    // One unlock for one lock: the feed must release the bars it borrowed.
    EXPECT_EQ(security.unlocks, 1);
    ASSERT_EQ(m_state->bars.size(), 3u);
    EXPECT_EQ(m_state->bars[2].date, 20240305);
    // Day's refPrice, 10 + 0.7, is passed on because the kind is 21; with kind 20 this would be 0.
    EXPECT_EQ(m_state->bars[0].futuresValue, 10.7);
    EXPECT_EQ(m_state->bars[0].tradeDate, 20240308);
    EXPECT_EQ(m_state->lastIndex, 2);
    EXPECT_EQ(m_state->firstIndex, 0);
    EXPECT_EQ(m_state->priceDecimals, 3);
    EXPECT_EQ(m_state->barIndex, 1);

    m_state->calls.clear();
    FeedKDrawer<IKVolDrawer>(&security, m_key, 1, 0, 0);
    // Moving the index alone adds a SetIndex without another Calculate.
    SetKDrawerIndex<IKVolDrawer>(m_key, 2);
    EXPECT_EQ(m_state->calls, (QStringList{QStringLiteral("KVol.Calculate"), QStringLiteral("KVol.SetIndex"),
                                           QStringLiteral("KVol.SetIndex")}));
    EXPECT_EQ(m_state->barIndex, 2);

    // A security without bars still gets its (empty) Calculate.
    security.days.clear();
    // The earlier feeds left three bars in the probe, so an empty list can only come from a new
    // Calculate.
    FeedKDrawer<IKDrawer>(&security, m_key, 0, 0, 0);
    EXPECT_TRUE(m_state->bars.empty());
}

TEST_F(DrawerFeedTest, AKeyWithoutDrawerFeedsNothing)
{
    FakeSecurity security;
    security.days = {Day(20240307, 10)};
    const DrawerKey unknown{QStringLiteral("k"), QStringLiteral("other")};
    FeedKDrawer<IKDrawer>(&security, unknown, 0, 0, 0);
    SetKDrawerIndex<IKDrawer>(unknown, 0);
    EXPECT_EQ(FindDrawer<ITSPDrawer>(m_key), nullptr) << "the drawer does not implement it";
    EXPECT_TRUE(m_state->calls.isEmpty());

    // The probe's calls are checked before this point, since the state was obtained from the
    // drawer that is now unloaded.
    ASSERT_TRUE(m_holder.UnloadPlugin(m_key));
    FeedKDrawer<IKDrawer>(&security, m_key, 0, 0, 0);
    EXPECT_EQ(FindDrawer<IKDrawer>(m_key), nullptr);
}

TEST_F(DrawerFeedTest, TheChoiceShowsABoxWhenNothingFitsElseTheDialog)
{
    QWidget chart;
    chart.resize(400, 300);
    DrawerKey chosen{QStringLiteral("untouched"), QStringLiteral("key")};
    {
        // Must exist before SelectDrawer is called, because that call blocks in the modal box
        // until something answers it.
        WidgetTestSupport::ModalAnswer answer(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok); });
        // The one loaded drawer serves the K and volume panes only, so the TSP tree is empty and
        // the box appears in place of the dialog.
        EXPECT_FALSE(SelectDrawer(&chart, &DVWPluginHolder::TSPDrawerTree, "DVTSPAQuantity", chosen));
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(answer.Text(), QStringLiteral("No drawer for this page!"));
    }
    EXPECT_EQ(chosen.first, QStringLiteral("untouched"));

    const struct {
        const char* name;
        bool confirm;
        bool result;
        DrawerKey chosen;
    } rows[] = {
        {"Cancel", false, false, {QStringLiteral("untouched"), QStringLiteral("key")}},
        {"Sure before a click: the empty key", true, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DrawerKey key{QStringLiteral("untouched"), QStringLiteral("key")};
        WidgetTestSupport::ModalAnswer answer([&row](QWidget* window) {
            auto* dialog = qobject_cast<DVDrawerSelDia*>(window);
            // A failed ASSERT here leaves only the lambda, not the test.
            ASSERT_NE(dialog, nullptr);
            // One top-level row: the single category "k".
            EXPECT_EQ(dialog->View()->model()->rowCount(), 1);
            (row.confirm ? dialog->SureButton() : dialog->CancelButton())->click();
        });
        // Confirming with nothing selected returns true and overwrites the key with an empty one,
        // so a true result alone doesn't mean that a drawer was picked.
        EXPECT_EQ(SelectDrawer(&chart, &DVWPluginHolder::KVolDrawerTree, "DVKDrawHolder", key), row.result);
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(key, row.chosen);
        // QString's == treats null and empty strings as equal, so whether the key is null needs
        // its own check.
        EXPECT_EQ(key.first.isNull(), row.chosen.first.isNull());
    }
}

} // namespace

} // namespace DrawerLookup_test
