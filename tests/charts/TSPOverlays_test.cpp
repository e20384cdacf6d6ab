// The time-share chart with the test drawer loaded as both overlays: the
// calls of a paint in order, the data they get, the ranges they widen, the
// legend after the title and cut at the right edge, the menu's overlay
// entries, and a key that is not loaded.

#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "DVDrawerConfig.h"
#include "DVDrawerSelDia.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "QuoteTestSupport.h"
#include "TSPChartMath.h"
#include "TSPProbes.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace TSPOverlays_test {

namespace {

namespace fs = std::filesystem;

// HasTint scales a colour by its brightness, so the two legend colours must differ in more than
// that: their red parts, 0 and 255, keep an item of one from passing for the other.
const QColor LEGEND_A(0, 0, 255);
const QColor LEGEND_B(255, 0, 255);

// Gives each test a chart of 800 x 460 with one security and a single drawer plugin in both
// overlay slots. The drawer's probe state works both ways: tests set the range and legend it
// reports, and read back the calls and data it received.
class TimeShareOverlays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::permissions(dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        // The library must be in the folder before the plugins are loaded, and its subfolder test
        // matches the first half of the key looked up afterwards.
        TestDrawers::InstallDrawer("TSPPairDrawer", dir.path() + "/Plugin/test/libTSPPairDrawer.so");
        host.LoadAllPlugins();
        root = host.GetDrawer(key);
        ASSERT_NE(root, nullptr);
        state = TestDrawers::Probe(root);
        ASSERT_NE(state, nullptr);
        // The global config receives plain pointers to members of this fixture, which is why
        // TearDown sets them back to null.
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetPluginHolder(&host);
        g_GlobalConfig.SetDrawerConfig(&config);
        // Both slots get the same key, so one probe state records the calls of both overlays in a
        // single list and their relative order can be checked.
        config.SetTSPDrawer(key, 0);
        config.SetTSPVolDrawer(key, 0);
        config.SetTSPDrawerShown(true, 0);
        config.SetTSPVolDrawerShown(true, 0);

        security = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
        RTData_t record;
        record.market = SH;
        record.code = "600000";
        // The previous close is the centre of the price scale, so the ranges the tests expect are
        // measured from 10.
        record.block.stock.prevClose = 10;
        security->SetRTData(record, 20240307);
        points = QuoteTest::MakePoints(10.0, 100, 4);
        security->SetTSPData(points);
        chart.resize(800, 460);
        chart.SetSecurity(security);
        // The chart takes the overlay keys and shown flags from the config here. A test that
        // changes them in the config calls this again before it paints.
        chart.LoadDrawerSel(0);
    }
    // Also runs when an assertion in SetUp fails. The global pointers are cleared before the
    // members they point to are destroyed, and the probe state must not be used once the plugins
    // are unloaded.
    void TearDown() override
    {
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetDrawerConfig(nullptr);
        host.UnloadAllPlugins();
    }

    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVDrawerConfig config;
    DVTradeTimeHolder times;
    ViewFixturePool fixture;
    const DrawerKey key{QStringLiteral("test"), QStringLiteral("分时均价")};
    QObject* root = nullptr;
    DrawerProbeState* state = nullptr;
    DVSecurity* security = nullptr;
    std::list<TSPData_t> points;
    // Declared last and therefore destroyed first, before the pool its security came from.
    DVTSPAQuantity chart{nullptr};
};

TEST_F(TimeShareOverlays, CallsInOrderWithTheDayAndTheirRanges)
{
    // Drops whatever was recorded during SetUp, so the list holds the calls of one paint only.
    state->calls.clear();
    state->minValue = 9.0;   // wider than the day
    state->maxValue = 10.5;
    TSPProbes::Paint(chart);
    // Both overlays calculate and report their range before anything is painted, because the
    // ranges feed the scale that both then paint with. Only the price overlay is asked for a
    // legend.
    const QStringList expected = {
        QStringLiteral("SetWidget"),   QStringLiteral("TSP.Calculate"),    QStringLiteral("TSP.GetRange"),
        QStringLiteral("SetWidget"),   QStringLiteral("TSPVol.Calculate"), QStringLiteral("TSPVol.GetRange"),
        QStringLiteral("TSP.Legend"),  QStringLiteral("TSP.Paint"),        QStringLiteral("TSPVol.Paint"),
    };
    EXPECT_EQ(state->calls, expected);
    EXPECT_EQ(state->servedWidget, &chart);
    EXPECT_EQ(state->priceDecimals, 2);
    // Stops the test on a mismatch, since front and back below need a list that is not empty.
    ASSERT_EQ(state->points.size(), points.size());
    EXPECT_EQ(state->points.front().price, points.front().price);
    EXPECT_EQ(state->points.back().volume, points.back().volume);
    // The day's 240 minutes and its reference to compute for; at paint time
    // each overlay's own area and the chart's scale.
    const TSPChart::Layout layout(800, 460, 240);
    EXPECT_EQ(state->priceSlots, 240);
    EXPECT_EQ(state->volumeSlots, 240);
    EXPECT_GT(state->previousClose, 0.0);
    EXPECT_DOUBLE_EQ(state->previousClose, chart.LastScale().centre);
    EXPECT_EQ(state->pricePlot, layout.PriceArea());
    EXPECT_EQ(state->volumePlot, layout.VolumeArea());
    EXPECT_DOUBLE_EQ(state->priceScale, chart.LastScale().priceScale);
    EXPECT_DOUBLE_EQ(state->volumeScale, chart.LastScale().volumeScale);
    // The range reaches 9.0: R = 2 x 1.0; the volume maximum the drawer's 10.5
    // is below the day's, which stays.
    EXPECT_NEAR(chart.LastScale().range, 2.0, 1e-9);
    uint32_t dayMax = 0;
    for (const TSPData_t& p : points)
        dayMax = std::max(dayMax, static_cast<uint32_t>(p.volume));
    EXPECT_EQ(chart.LastScale().volumeMax, dayMax);

    // The same maximum serves as price and as volume. As a volume it now exceeds the day's, and
    // the fraction is cut off: 5000.7 becomes 5000.
    state->maxValue = 5000.7;
    TSPProbes::Paint(chart);
    EXPECT_EQ(chart.LastScale().volumeMax, 5000u);
}

TEST_F(TimeShareOverlays, LegendAfterTheTitleCutAtTheRightEdge)
{
    // A range that is just the previous close widens nothing, so the overlay leaves the price
    // scale as the day makes it.
    state->minValue = state->maxValue = 10;
    state->legend = {{QStringLiteral(" MA5"), LEGEND_A}, {QStringLiteral(" MA10 很长的一项说明文字很长的一项说明文字"), LEGEND_B}};
    QImage image = TSPProbes::Paint(chart);
    // The title strip: from the left margin of 60 to the right edge, above the first grid line at
    // y = 20.
    const QRect strip(60, 0, 740, 20);
    EXPECT_TRUE(TSPProbes::HasTint(image, strip, LEGEND_A));
    EXPECT_TRUE(TSPProbes::HasTint(image, strip, LEGEND_B));
    // The first item starts after the title's 60 + width.
    EXPECT_FALSE(TSPProbes::HasTint(image, QRect(60, 0, 40, 20), LEGEND_A));

    // Too narrow for the second item: it is left out whole.
    chart.resize(370, 460);
    image = TSPProbes::Paint(chart);
    EXPECT_TRUE(TSPProbes::HasTint(image, QRect(60, 0, 310, 20), LEGEND_A));
    EXPECT_FALSE(TSPProbes::HasTint(image, QRect(0, 0, 370, 20), LEGEND_B));

    // Hidden in the settings: no legend, no overlay calls.
    config.SetTSPDrawerShown(false, 0);
    config.SetTSPVolDrawerShown(false, 0);
    chart.LoadDrawerSel(0);
    state->calls.clear();
    image = TSPProbes::Paint(chart);
    EXPECT_FALSE(TSPProbes::HasTint(image, QRect(0, 0, 370, 20), LEGEND_A));
    EXPECT_TRUE(state->calls.isEmpty()) << state->calls.join(QLatin1Char(' ')).toStdString();
}

TEST_F(TimeShareOverlays, MenuOffersTheOverlayOfTheAreaPressed)
{
    chart.show();
    // Must come before the first click, because the press is matched against the areas of the last
    // paint.
    TSPProbes::Paint(chart);  // the areas
    struct Case
    {
        const char* name;
        QPoint at;
        int overlayEntries;  // SelDrawer, DrawerShow
    };
    // At 800 x 460 the price area covers y from 20 to 300 and the volume area from 300 to 440,
    // both starting at x = 60. The third point, at x = 20, lies left of both.
    const std::vector<Case> cases = {
        {"price area", QPoint(300, 100), 2},
        {"volume area", QPoint(300, 400), 2},
        {"margin", QPoint(20, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(&chart, Qt::RightButton, {}, c.at);
        int entries = 0;
        bool checked = false;
        for (QAction* a : chart.ContextMenu()->actions()) {
            if (a->text() == QStringLiteral("SelDrawer"))
                ++entries;
            if (a->text() == QStringLiteral("DrawerShow")) {
                ++entries;
                checked = a->isChecked();
            }
        }
        EXPECT_EQ(entries, c.overlayEntries);
        // The margin's menu has no overlay entry whose check mark could be tested.
        if (entries) {
            EXPECT_TRUE(checked);
        }
        chart.ContextMenu()->hide();
    }
    // Unchecking the price overlay is written through.
    QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(300, 100));
    // Triggering a checkable action flips it, and it starts checked here, so this hides the price
    // overlay. The volume overlay has its own flag, which must stay set.
    for (QAction* a : chart.ContextMenu()->actions())
        if (a->text() == QStringLiteral("DrawerShow"))
            a->trigger();
    chart.ContextMenu()->hide();
    EXPECT_FALSE(chart.IsPriceDrawerShown());
    EXPECT_FALSE(config.IsTSPDrawerShown(0));
    EXPECT_TRUE(config.IsTSPVolDrawerShown(0));
}

// The menu's choice goes through the selection dialog: Cancel keeps the
// overlay, Sure before any click chooses none, and the choice is written.
TEST_F(TimeShareOverlays, ChoosingAnOverlayGoesThroughTheDialog)
{
    chart.show();
    TSPProbes::Paint(chart);  // the areas
    // Opens the menu over the price area, triggers the selection entry and answers the dialog with
    // Sure or Cancel.
    const auto choose = [&](bool confirm) {
        // Has to exist before the entry is triggered: the modal dialog holds up the trigger call
        // until something answers it.
        WidgetTestSupport::ModalAnswer answer([confirm](QWidget* window) {
            auto* dialog = qobject_cast<DVDrawerSelDia*>(window);
            ASSERT_NE(dialog, nullptr);
            (confirm ? dialog->SureButton() : dialog->CancelButton())->click();
        });
        QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(300, 100));
        for (QAction* a : chart.ContextMenu()->actions())
            if (a->text() == QStringLiteral("SelDrawer"))
                a->trigger();
        chart.ContextMenu()->hide();
        // Without this the Cancel half would also pass if no dialog had appeared, as the key would
        // be unchanged either way.
        EXPECT_TRUE(answer.Answered());
    };
    // Cancel goes first, while a key is still set that it could lose; after Sure the key is empty.
    choose(false);
    EXPECT_EQ(chart.PriceDrawerKey(), key);
    EXPECT_EQ(config.GetTSPDrawer(0), key);
    choose(true);
    EXPECT_EQ(chart.PriceDrawerKey(), DrawerKey());
    EXPECT_EQ(config.GetTSPDrawer(0), DrawerKey());
}

TEST_F(TimeShareOverlays, KeyNotLoadedIsNeitherCalculatedNorPainted)
{
    // Covers both ways of having no drawer: a key whose name matches nothing loaded, and an empty
    // key.
    config.SetTSPDrawer({QStringLiteral("test"), QStringLiteral("missing")}, 0);
    config.SetTSPVolDrawer(DrawerKey(), 0);
    chart.LoadDrawerSel(0);
    state->calls.clear();
    // If the drawer were still asked for its range, a minimum of 1 would widen the price range to
    // 2 x 9 = 18, far above the limit checked below.
    state->minValue = 1;
    TSPProbes::Paint(chart);
    EXPECT_TRUE(state->calls.isEmpty());
    EXPECT_LT(chart.LastScale().range, 2.0);
}

} // namespace

} // namespace TSPOverlays_test
