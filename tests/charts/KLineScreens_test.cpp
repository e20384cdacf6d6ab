// Under Xvfb with the catalogue loaded: SH 600000's 300 day bars written to a
// repository day file, read back into the security and shown by a K-line
// holder of 1,000 x 700 with the test overlay (a Chinese legend) on the price
// and volume panes, two indicator panes filled by two copies of the blank
// drawer, and the key cursor with its day panel; shot into
// build/artifacts/kline.png.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <list>
#include <vector>

#include <QDate>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include "DVDrawerConfig.h"
#include "DVInfoPage.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineHolderSetup.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "RepositoryFiles.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace KLineScreens_test {

namespace fs = std::filesystem;

namespace {

constexpr int BAR_COUNT = 300;

// Oldest first, on weekdays from 2023-01-02: two slow waves and a quick one,
// so the chart has trends, both colours and a visible high and low.
std::vector<DayData_t> walk()
{
    std::vector<DayData_t> days;
    QDate date(2023, 1, 2);
    double close = 10;
    for (int i = 0; i < BAR_COUNT; ++i) {
        while (date.dayOfWeek() > 5)
            date = date.addDays(1);
        DayData_t d;
        d.date = date.year() * 10000 + date.month() * 100 + date.day();
        d.open = close + 0.15 * std::sin(i * 1.7);
        close = 10 + 1.8 * std::sin(i / 23.0) + 0.6 * std::sin(i / 5.0);
        d.close = close;
        d.high = std::max(d.open, d.close) + 0.08 + 0.05 * std::fabs(std::sin(i * 0.9));
        d.low = std::min(d.open, d.close) - 0.08 - 0.05 * std::fabs(std::cos(i * 1.3));
        d.volume = 200000 * (1.2 + std::sin(i / 7.0)) + 30000;
        d.amount = d.volume * d.close;
        days.push_back(d);
        date = date.addDays(1);
    }
    return days;
}

class KLineScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    void SetUp() override
    {
        fs::permissions(dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        // A second copy of the blank drawer is a library of its own, with its own widget.
        KLineHolderSetup::InstallDrawers(dir.path(), "k", "k2");
        host.LoadAllPlugins();
        g_GlobalConfig.SetPluginHolder(&host);
        g_GlobalConfig.SetDrawerConfig(&config);
        ASSERT_TRUE(main.Start());
    }
    void TearDown() override
    {
        main.Stop();
        host.UnloadAllPlugins();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetDrawerConfig(nullptr);
    }

    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVDrawerConfig config;
    ViewFixturePool fixture;
    RecordingLoop main;
};

TEST_F(KLineScreens, HolderWithOverlayIndicatorsAndKeyCursor)
{
    const SecurityID_t id(SH, "600000");
    const std::wstring appDir = QuoteTest::Wide(dir.path());
    const std::vector<DayData_t> days = walk();
    QuoteTest::WriteRepository(appDir, {{QuoteTest::Info(SH, "600000", STOCKA), days, {}}});
    std::vector<DayFileRecord> records;
    ASSERT_TRUE(RepositoryFiles::ReadDayFile(
        RepositoryFiles::FilePath(appDir + L"/vipdoc", id, RepositoryFiles::DAY), false, records));
    ASSERT_EQ(records.size(), static_cast<size_t>(BAR_COUNT));
    std::list<DayData_t> bars;
    for (const DayFileRecord& record : records) {
        DayData_t bar;
        RepositoryFiles::DayFileRecordToBar(record, bar);
        bars.push_front(bar);  // the file runs oldest first, the security newest first
    }
    DVSecurity* security = fixture.Pool().GetSecurity(id);
    ASSERT_NE(security, nullptr);
    security->ClearKData(DVSecurity::PERIOD_DAY);
    security->AddKData(bars, DVSecurity::PERIOD_DAY, true);
    security->SetKReady(true, DVSecurity::PERIOD_DAY);
    ASSERT_EQ(security->GetKCount(DVSecurity::PERIOD_DAY), BAR_COUNT);

    const DrawerKey pairKey{QStringLiteral("k"), QString::fromUtf8("均线")};
    const DrawerKey firstBlank{QStringLiteral("k"), QString::fromUtf8("指标窗")};
    const DrawerKey secondBlank{QStringLiteral("k2"), QString::fromUtf8("指标窗")};
    DrawerProbeState* pair = TestDrawers::Probe(host.GetDrawer(pairKey));
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(host.GetDrawer(secondBlank), nullptr);
    const QColor fiveDay(255, 255, 0);
    const QColor tenDay(255, 0, 255);
    pair->legend = {{QString::fromUtf8(" 五日均线 10.52"), fiveDay}, {QString::fromUtf8(" 十日均线 10.31"), tenDay}};
    pair->minValue = 7;
    pair->maxValue = 12.5;
    config.SetKDrawer(pairKey, 0);
    config.SetKDrawerShown(true, 0);
    config.SetKVolDrawer(pairKey, 0);
    config.SetKVolDrawerShown(true, 0);
    config.SetKIndiDrawers({firstBlank, secondBlank}, 0);

    DVKDrawHolder holder(&main, nullptr);
    holder.setWindowTitle(QStringLiteral("K-line"));
    holder.setGeometry(0, 0, 1000, 700);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    holder.SetSecurity(security);
    holder.LoadDrawerSel(0);
    EXPECT_EQ(holder.IndicatorCount(), 2);
    // The test drawers' widgets are plain labels: given a text and a colour
    // here, so the shot shows what each pane embeds.
    const QColor firstColour(200, 200, 0);
    const QColor secondColour(0, 200, 255);
    const std::vector<std::pair<QString, QColor>> looks = {
        {QString::fromUtf8("指标窗一（测试插件 k）"), firstColour},
        {QString::fromUtf8("指标窗二（测试插件 k2）"), secondColour},
    };
    for (int i = 0; i < 2; ++i) {
        auto* label = qobject_cast<QLabel*>(holder.IndicatorPane(i)->PluginWidget());
        ASSERT_NE(label, nullptr) << i;
        label->setText(looks[static_cast<size_t>(i)].first);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(looks[static_cast<size_t>(i)].second.name()));
    }
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&holder, Qt::Key_Left);
    ASSERT_TRUE(holder.Navigation().cursor.shown);
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 24);
    ASSERT_TRUE(holder.InfoPage()->isVisible());
    EXPECT_EQ(holder.InfoPage()->windowTitle(), QString::fromUtf8("600000 浦发银行"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(holder.InfoPage()));
    QTest::qWait(300);

    // The root window holds the holder and the panel over it.
    const QImage shot = holder.screen()->grabWindow(0, 0, 0, 1000, 700).toImage();
    WidgetTestSupport::SaveArtifact(shot, "kline");
    ASSERT_EQ(shot.size(), QSize(1000, 700));
    // The legend follows the title in the price pane's first row; the
    // second pair of items sits in the volume pane's.
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 0, 960, 15), fiveDay));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 0, 960, 15), tenDay));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 281, 960, 15), fiveDay));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 421, 1000, 139), firstColour));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 561, 1000, 139), secondColour));
    holder.hide();
}

// The volume pane's axis: a label drawn from 35 pixels short of the right
// edge reads its whole value there ("180000" was the visible part of
// 1800000.00), in 万 or 亿 with a decimal only where the value has one; a
// longer one in a smaller font, never under 6 points.
TEST_F(KLineScreens, AxisLabelsFitTheirStrip)
{
    DVKDrawHolder holder(&main, nullptr);
    const QFontMetrics metrics(holder.VolumePane()->font());
    const struct
    {
        double volume;
        const char* label;
    } cases[] = {{1800000, "180万"}, {2.5e8, "2.5亿"}, {9000, "9000"}, {25000, "2.5万"}, {9e7, "0.9亿"},
                 {1.25e9, "12.5亿"}, {0, "0"}, {12500000, "1250万"}};
    for (const auto& c : cases)
        EXPECT_EQ(DVSWidget_KRelated::VolumeAxisText(c.volume), QString::fromUtf8(c.label)) << c.volume;
    // Every label, a future's price among them, fits the strip.
    for (const char* text : {"180万", "2.5亿", "12.5亿", "1250万", "6400.00", "10.80"}) {
        SCOPED_TRACE(text);
        const QString label = QString::fromUtf8(text);
        const QFont fitted = DVSWidget_KRelated::FittedLabelFont(holder.VolumePane()->font(), label, 35);
        EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(label), 35);
        EXPECT_GE(fitted.pointSizeF(), 6);
        if (metrics.horizontalAdvance(label) <= 35) {
            EXPECT_EQ(fitted, holder.VolumePane()->font());
        }
    }
}

} // namespace

} // namespace KLineScreens_test
