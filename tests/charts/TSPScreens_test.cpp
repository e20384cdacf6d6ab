// Under Xvfb: SH 600000's day served by the simulator at 10:00:35, asked for
// through the terminal's connection (time-share and real-time record),
// decoded, stored in the fixture pool's security and painted by an 800 x 460
// chart into an image and probed; the window, the status bar and the title
// strip shot into build/artifacts/ with the catalogue loaded.

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include "DVSecurity.h"
#include "DVStatusBar.h"
#include "DVTSPAQuantity.h"
#include "DVTitle.h"
#include "DVTradeTimeHolder.h"
#include "GlobalConfigHolder.h"
#include "QuoteTestSupport.h"
#include "SimulatorHarness.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TSPProbes.h"
#include "TestSupport.h"
#include "TradingMinute.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace TSPScreens_test {

namespace {

using namespace QuoteTest;

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;  // 10:00
constexpr int TICKS = 7;           // 35 seconds into the minute

class TimeShareScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // installTranslator keeps only a pointer, so the translator is static: it must outlive
        // this function and serve the windows of both tests.
        static QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    void SetUp() override
    {
        // The holder is a member of the fixture object, so TearDown puts null in its place before
        // the member goes.
        g_GlobalConfig.SetTradeTimeHolder(&times);
        const std::wstring appDir = Wide(dir.path());
        const GeneralInfo pf = Info(SH, "600000", STOCKA);
        // A full day of 240 points is stored, while the simulator stands at 10:00, so a reply
        // holds just the first part of this list.
        fixturePoints = MakePoints(10.0, 240, 5);
        // The repository is written before the simulator is started on the same directory. The
        // middle day's 9.8 comes back in the first test as the previous close.
        WriteRepository(appDir, {{pf, {MakeDay(20240305, 9.7), MakeDay(20240306, 9.8), MakeDay(DAY, 10.0)},
                                  fixturePoints}});
        server = std::make_unique<SimulatorHarness>(appDir, std::vector<GeneralInfo>{pf}, DAY, START_MINUTE);
        ASSERT_TRUE(server->Started());
        server->Tick(TICKS);
    }
    void TearDown() override { g_GlobalConfig.SetTradeTimeHolder(nullptr); }

    // Asks, decodes and stores today's record and points in the pool's security.
    DVSecurity* fetch(std::list<TSPData_t>& points)
    {
        const SecurityID_t id(SH, "600000");
        const std::vector<uint8_t> tsp = server->Ask(TimeShareRequest(id));
        // The checks here are EXPECT, since gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns a pointer.
        EXPECT_TRUE(StockReplies::ParseTSPReply(tsp.data(), tsp.size(), false, points));
        const std::vector<uint8_t> rt = server->Ask(OneRecordRequest(id));
        RTRecordMap records;
        std::list<SecurityID_t> order;
        EXPECT_TRUE(StockReplies::ParseRTReply(rt.data(), rt.size(), records, order));
        DVSecurity* security = fixture.Pool().GetSecurity(id);
        security->SetRTData(records.at(id), DAY);
        security->SetTSPData(points);
        return security;
    }
    QImage shoot(QWidget& window, const std::string& name)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        // The picture is taken from the screen by window id, so it holds what the window system
        // shows; that is why the window must be exposed and given 200 ms to paint first.
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        WidgetTestSupport::SaveArtifact(image, name);
        return image;
    }

    // Members are destroyed in reverse order: the server, declared last, goes before the pool and
    // before the directory with its repository.
    TestSupport::TempDir dir;
    DVTradeTimeHolder times;
    ViewFixturePool fixture;
    std::list<TSPData_t> fixturePoints;
    std::unique_ptr<SimulatorHarness> server;
};

TEST_F(TimeShareScreens, ServedDayPaintedWhereTheLayoutPutsIt)
{
    std::list<TSPData_t> points;
    DVSecurity* security = fetch(points);
    // The fixture's minutes up to 10:00.
    const int count = StockMinuteToIndex(START_MINUTE) + 1;
    // ASSERT, because the loop below steps an iterator through expected once for each served point
    // and would run past its end if more came.
    ASSERT_EQ(static_cast<int>(points.size()), count);
    std::vector<TSPData_t> expected(fixturePoints.begin(), std::next(fixturePoints.begin(), count));
    auto e = expected.begin();
    for (const TSPData_t& p : points)
        EXPECT_EQ(p.price, (e++)->price);
    RTData_t record;
    security->GetRTData(record);
    EXPECT_NEAR(record.block.stock.prevClose, 9.8, 1e-9);

    DVTSPAQuantity chart(security, nullptr);
    chart.resize(800, 460);
    const QImage image = TSPProbes::Paint(chart);
    // Read after Paint, so the scale is the one the probed image was drawn with.
    const TSPChart::Scale& s = chart.LastScale();
    // The price axis is centred on the previous close, 9.8, and not on the fixture day's own 10.0.
    EXPECT_DOUBLE_EQ(s.centre, 9.8);
    TSPProbes::ExpectGrid(image);
    // The width is divided into the day's 240 minutes although expected ends at 10:00, so the line
    // stops partway across the chart.
    TSPProbes::ExpectPriceLine(image, expected, s, 240);
    TSPProbes::ExpectVolumeBars(image, expected, s, 240);
    TSPProbes::ExpectLabels(chart, image);

    chart.setWindowTitle(QStringLiteral("浦发银行"));
    const QImage shot = shoot(chart, "tsp");
    ASSERT_FALSE(shot.isNull());
    TSPProbes::ExpectGrid(shot);
}

TEST_F(TimeShareScreens, StatusBarAndTitleStrip)
{
    std::list<TSPData_t> points;
    DVSecurity* security = fetch(points);
    fixture.FillQuotes();
    QWidget window;
    window.setWindowTitle(QStringLiteral("状态栏"));
    auto* layout = new QVBoxLayout(&window);
    // Without margins the title's 24 pixels start at y = 0, and the 26 pixels left of the window's
    // 50 are the area searched for the status bar's frame.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new DVTitle(security, &window);
    title->setFixedHeight(24);
    auto* bar = new DVStatusBar(&fixture.Pool(), nullptr, &window);
    layout->addWidget(title);
    layout->addWidget(bar);
    window.resize(800, 50);
    const QImage image = shoot(window, "status_bar");
    EXPECT_TRUE(TSPProbes::HasTint(image, QRect(10, 0, 200, 24), ViewConstants::TitleStripColour()));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(image, QRect(0, 24, 800, 26), ViewConstants::StatusBarFrameColour()));
}

} // namespace

} // namespace TSPScreens_test
