// The time-share chart painted into an image over the fixture pool: grid,
// axis, lines and labels where the layout puts them; past days, bad points,
// a market without sessions and small sizes; the right-click menu, the
// editing modes and Escape.

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "CodePage.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTradeTimeHolder.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PayloadPools.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "TSPProbes.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"

namespace DVTSPAQuantity_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Paints the chart into an image and compares pixels with positions worked out from the layout and
// from the scale of the last paint. The tests give a security its reference price and points, hand
// it to the chart and paint; LastScale is read after that paint, and the editing modes turn mouse
// positions into prices and volumes through the same scale. The trade times and the block list are
// reached through g_GlobalConfig, where the fixture sets and clears them. The constant is the
// session length in minutes that the probes spread the stock's points over.
constexpr int MINUTES = 240;

class TimeShareChart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
        // At this size the price area is 690 by 280 from (60, 20) and the volume area is the 140
        // rows below it, figures the tests use directly.
        chart.resize(800, 460);
    }
    void TearDown() override
    {
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
    }
    DVSecurity* security(int market, const char* code) { return fixture.Pool().GetSecurity(SecurityID_t(market, code)); }
    // Today's record with the reference and the points.
    DVSecurity* withDay(int market, const char* code, double reference, const std::list<TSPData_t>& points)
    {
        DVSecurity* s = security(market, code);
        RTData_t record;
        record.market = market;
        record.code = code;
        // Markets from 3 up keep the reference price in the futures block's refPrice2, the others
        // in the stock block's prevClose.
        if (market >= 3)
            record.block.futures.refPrice2 = reference;
        else
            record.block.stock.prevClose = reference;
        record.lastPrice = reference;
        s->SetRTData(record, 20240307);
        s->SetTSPData(points);
        return s;
    }
    bool plotIsBlack(const QImage& image)
    {
        // Rows 0 to 20 are skipped because the title may be painted there even when the plot is
        // not.
        for (int y = 21; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (PixelAt(image, x, y) != QColor(0, 0, 0))
                    return false;
        return true;
    }

    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
    DVTradeTimeHolder times;
    ViewFixturePool fixture;
    DVTSPAQuantity chart{nullptr};
};

TEST_F(TimeShareChart, FixturePointsWhereTheLayoutPutsThem)
{
    const std::list<TSPData_t> points = QuoteTest::MakePoints(10.0, 150, 3);
    chart.SetSecurity(withDay(SH, "600000", 10.0, points));
    const QImage image = TSPProbes::Paint(chart);
    const std::vector<TSPData_t> v(points.begin(), points.end());
    TSPProbes::ExpectGrid(image);
    TSPProbes::ExpectPriceLine(image, v, chart.LastScale(), MINUTES);
    TSPProbes::ExpectVolumeBars(image, v, chart.LastScale(), MINUTES);
    TSPProbes::ExpectLabels(chart, image);
    EXPECT_EQ(chart.PriceArea(), QRect(60, 20, 690, 280));
    EXPECT_EQ(chart.VolumeArea(), QRect(60, 300, 690, 140));
    ASSERT_EQ(chart.Titles().size(), 1u);
    EXPECT_EQ(chart.Titles().front().text, QStringLiteral("浦发银行"));
    EXPECT_TRUE(TSPProbes::HasTint(image, QRect(60, 0, 80, 20), ViewConstants::NeutralColour()));
}

TEST_F(TimeShareChart, PastDaysAndBadInputGiveDefinedPictures)
{
    struct Case
    {
        const char* name;
        std::list<TSPData_t> points;
        double reference;
        int historyDate;
        double centre;
        bool percentLabels;
    };
    // A volume of -1 is read as the unsigned 4294967295, the largest 32-bit value, so these points
    // push the volume scale to its limit.
    TSPData_t bad;
    bad.price = 10.1;
    bad.average = 10.0;
    bad.volume = -1;
    // centre is the reference the scale is built on. The stored day expects 9.5 although today's
    // reference is 10.0, which shows that the day's own value is used; without a reference the
    // centre is 0 and no percent labels are expected.
    const std::vector<Case> cases = {
        {"stored past day", {}, 10.0, 20240306, 9.5, true},
        {"missing past day: reference 0", {}, 10.0, 20240301, 0, false},
        {"volume -1 read unsigned", {bad, bad, bad}, 10.0, 0, 10.0, true},
        {"reference 0", QuoteTest::MakePoints(10.0, 30, 1), 0, 0, 0, false},
    };
    DVSecurity* s = security(SH, "600000");
    s->AddHistoryTSP(20240306, QuoteTest::MakePoints(9.5, 240, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withDay(SH, "600000", c.reference, c.points);
        chart.SetSecurity(s);
        chart.SetHistoryDate(c.historyDate);
        const QImage image = TSPProbes::Paint(chart);
        const TSPChart::Scale& scale = chart.LastScale();
        EXPECT_DOUBLE_EQ(scale.centre, c.centre);
        EXPECT_GT(scale.priceScale, 0);
        EXPECT_TRUE(std::isfinite(scale.priceScale) && std::isfinite(scale.volumeScale));
        TSPProbes::ExpectGrid(image);
        TSPProbes::ExpectLabels(chart, image, c.percentLabels);
    }
    // The bad point's bars reach the top of the volume area.
    withDay(SH, "600000", 10.0, {bad, bad, bad});
    chart.SetHistoryDate(0);
    const QImage image = TSPProbes::Paint(chart);
    EXPECT_EQ(chart.LastScale().volumeMax, 4294967295u);
    // All three points have the maximum volume, so the first bar fills the area's full height and
    // shows at its top left corner, (60, 300).
    EXPECT_TRUE(HasPixel(image, QRect(59, 300, 3, 3), ViewConstants::VolumeColour()));
}

TEST_F(TimeShareChart, SizesAndMarketsThatDrawOnlyTheTitle)
{
    chart.SetSecurity(withDay(SH, "600000", 10.0, QuoteTest::MakePoints(10.0, 60, 1)));
    // One pixel decides: at 362 wide the plot is left out, at 363 the grid is drawn, even with a
    // height of only 41.
    chart.resize(362, 460);
    EXPECT_TRUE(plotIsBlack(TSPProbes::Paint(chart)));
    chart.resize(363, 41);
    EXPECT_TRUE(HasPixel(TSPProbes::Paint(chart), QRect(60, 20, 200, 2), ViewConstants::TSPGridColour()));

    // A market without a session table has no axis.
    std::shared_ptr<DVSecurity> loose = QuoteTest::MakeSecurity(QuoteTest::Info(27, "X1", 1, L"无时段"));
    chart.resize(800, 460);
    chart.SetSecurity(loose.get());
    const QImage image = TSPProbes::Paint(chart);
    EXPECT_TRUE(plotIsBlack(image));
    EXPECT_TRUE(TSPProbes::HasTint(image, QRect(60, 0, 80, 20), ViewConstants::NeutralColour()));

    // No security: nothing at all.
    DVTSPAQuantity empty(nullptr);
    empty.resize(800, 460);
    const QImage none = TSPProbes::Paint(empty);
    EXPECT_FALSE(HasPixel(none, none.rect(), ViewConstants::TSPGridColour()));
}

TEST_F(TimeShareChart, FuturesGapsAreBridgedWithTheLastPrice)
{
    std::list<TSPData_t> points;
    // Minutes 2 and 3 have price 0; the line must carry 3004 over them until 3008 at minute 4.
    for (double price : {3000.0, 3004.0, 0.0, 0.0, 3008.0, 3002.0}) {
        TSPData_t p;
        p.price = price;
        p.average = price;
        p.volume = 5;
        p.openInterest = 100;
        points.push_back(p);
    }
    DVSecurity* futures = security(fixture.FuturesIds().front().market, fixture.FuturesIds().front().code.c_str());
    chart.SetSecurity(withDay(futures->GetMarket(), futures->GetCode().c_str(), 3000, points));
    const QImage image = TSPProbes::Paint(chart);
    const TSPChart::Scale& s = chart.LastScale();
    // The largest distance from the reference 3000 is 8, at 3008, and the range is twice that.
    // Counting a zero would make the distance 3000 and the range 6000.
    EXPECT_NEAR(s.range, 16, 1e-9);  // the zeros are skipped
    const int minutes = times.GetSessions(futures)->TotalMinutes();
    const TSPChart::Layout layout(800, 460, minutes);
    // Minutes 1 to 3 stay on 3004: a flat bridge, never a drop to 0.
    const int y = static_cast<int>(s.PriceY(3004));
    for (int i = 1; i <= 3; ++i) {
        const int x = static_cast<int>(layout.X(i));
        EXPECT_TRUE(HasPixel(image, QRect(x, y - 1, 2, 3), ViewConstants::NeutralColour())) << i;
    }
    // The range spans 2992 to 3008, so no real price comes near the bottom rows; the line's colour
    // there would mean a fall to 0.
    EXPECT_FALSE(HasPixel(image, QRect(60, 298, 690, 1), ViewConstants::NeutralColour()));
}

TEST_F(TimeShareChart, MenuFollowsKindAndUserBlock)
{
    RecordingLoop loop;
    loop.KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_SHOWPAGE);
    ASSERT_TRUE(loop.Start());
    // This loop is local to the test, so the global pointer has to be cleared before it goes, as
    // done at the end.
    g_GlobalConfig.SetMMLoop(&loop);
    struct Case
    {
        const char* name;
        SecurityID_t id;
        bool inBlock;
        bool google;
    };
    const SecurityID_t futuresId = fixture.FuturesIds().front();
    const std::vector<Case> cases = {
        {"stock, not in the block", SecurityID_t(SH, "600000"), false, true},
        {"stock in the block", SecurityID_t(SZ, "000001"), true, true},
        {"futures in the block", futuresId, true, false},
    };
    ASSERT_EQ(blocks.AddSecurity(0, L"自定义", SecurityID_t(SZ, "000001")), BlockResult::Ok);
    ASSERT_EQ(blocks.AddSecurity(1, L"自定义", futuresId), BlockResult::Ok);
    chart.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chart.SetSecurity(security(c.id.market, c.id.code.c_str()));
        // In the left margin: no overlay entries.
        QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(20, 100));
        QStringList texts;
        for (QAction* a : chart.ContextMenu()->actions())
            if (!a->isSeparator())
                texts << a->text();
        QStringList expected = {QStringLiteral("TSP"), QStringLiteral("K"), QStringLiteral("TDP"),
                                QStringLiteral("F10")};
        if (c.google)
            expected << QStringLiteral("Google");
        expected << QStringLiteral("AddSD") << QStringLiteral("DelSD");
        EXPECT_EQ(texts, expected);
        const QList<QAction*> actions = chart.ContextMenu()->actions();
        auto action = [&](const char* text) {
            for (QAction* a : actions)
                if (a->text() == QLatin1String(text))
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        EXPECT_FALSE(action("TSP")->isEnabled());
        // The two entries exclude each other: a security already in the block can only be removed,
        // another only added.
        EXPECT_EQ(action("AddSD")->isEnabled(), !c.inBlock);
        EXPECT_EQ(action("DelSD")->isEnabled(), c.inBlock);
        chart.ContextMenu()->hide();
        // Triggered after the menu is hidden, so the action must still work then; the posts are
        // compared with the ids in case order below.
        action("K")->trigger();
    }
    ASSERT_TRUE(loop.WaitCount(DVGUIMLOOP_SET_SHOWPAGE, cases.size(), 10000));
    const std::vector<RecordedMessage> posts = loop.Of(DVGUIMLOOP_SET_SHOWPAGE);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(posts[i].value, 2);
        EXPECT_EQ(PayloadOf<SecurityID_t>(posts[i]), cases[i].id);
    }
    // A left press and a press without a security open nothing.
    chart.ContextMenu()->clear();
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(300, 100));
    chart.SetSecurity(nullptr);
    DVTSPAQuantity none(nullptr);
    none.show();
    QTest::mouseClick(&none, Qt::RightButton, {}, QPoint(300, 100));
    EXPECT_TRUE(chart.ContextMenu()->actions().isEmpty());
    EXPECT_TRUE(none.ContextMenu()->actions().isEmpty());
    g_GlobalConfig.SetMMLoop(nullptr);
    loop.Stop();
    EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u);
}

TEST_F(TimeShareChart, EditingModesFollowTheMouse)
{
    // No points: the price range then comes from the reference alone, C = 10.0 and R = 0.2, so the
    // area runs from 9.9 to 10.1.
    chart.SetSecurity(withDay(SH, "600000", 10.0, {}));
    chart.SetMode(DVTSPAQuantity::MODE_PRICES);
    TSPProbes::Paint(chart);  // the scale the mouse maps through: R = 0.2
    struct Move
    {
        int x;
        int y;
    };
    auto move = [&](Move m) {
        QMouseEvent event(QEvent::MouseMove, QPointF(m.x, m.y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &event);
        return event.isAccepted();
    };
    // Minute j = (x - 60) x 240 / 690; y 160 is the centre price.
    EXPECT_TRUE(move({60 + 23, 160}));  // minute 8
    // 23 x 240 / 690 is 8, and the list holds one value for each minute from 0, hence 9.
    ASSERT_EQ(chart.PointList1().size(), 9u);
    EXPECT_NEAR(chart.PointList1().back(), 10.0, 1e-9);
    move({60 + 46, 0});  // minute 16, above the area: C + R / 2
    // 46 x 240 / 690 is 16, so minutes 9 to 16 are added; the y above the area is clamped to its
    // top.
    ASSERT_EQ(chart.PointList1().size(), 17u);
    EXPECT_NEAR(chart.PointList1().back(), 10.1, 1e-9);
    // Index 9 is the first minute the mouse jumped over: it takes the new price and is not
    // interpolated from 10.0.
    EXPECT_NEAR(*std::next(chart.PointList1().begin(), 9), 10.1, 1e-9);  // the gap filled
    move({60 + 12, 300});  // minute 4, left of the drawn points: truncates
    // 12 x 240 / 690 is 4.17, cut to minute 4: going back drops the later values. y 300 is the
    // bottom edge, C - R / 2.
    ASSERT_EQ(chart.PointList1().size(), 5u);
    EXPECT_NEAR(chart.PointList1().back(), 9.9, 1e-9);
    EXPECT_FALSE(move({30, 100}));  // left of the axis
    EXPECT_FALSE(move({790, 100}));
    EXPECT_EQ(chart.PointList1().size(), 5u);

    chart.SetMode(DVTSPAQuantity::MODE_VOLUMES);
    TSPProbes::Paint(chart);
    const uint32_t v = chart.LastScale().volumeMax;
    move({60 + 23, 300});  // the top of the volume area
    ASSERT_EQ(chart.PointList2().size(), 9u);
    EXPECT_EQ(chart.PointList2().back(), v);
    move({60 + 23, 450});  // below it: 0, nothing happens
    EXPECT_EQ(chart.PointList2().size(), 9u);

    chart.SetMode(DVTSPAQuantity::MODE_LIVE);
    EXPECT_FALSE(move({200, 200}));
    // The prices drawn earlier survive both mode changes, and a move in live mode leaves them
    // alone.
    EXPECT_EQ(chart.PointList1().size(), 5u);
}

TEST_F(TimeShareChart, EscapeHidesOnlyTheTopLevelWindow)
{
    QWidget page;
    // Owned by page, which deletes it, and created before show(), so it becomes visible together
    // with it.
    auto* embedded = new DVTSPAQuantity(&page);
    page.show();
    DVTSPAQuantity window(nullptr);
    window.show();
    QTest::keyClick(embedded, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    // isVisible() is also false when a parent is hidden, so this covers the page as well.
    EXPECT_TRUE(embedded->isVisible());
    EXPECT_FALSE(window.isVisible());
}

} // namespace

} // namespace DVTSPAQuantity_test
