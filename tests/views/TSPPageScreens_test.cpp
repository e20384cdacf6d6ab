// Under Xvfb: the time-share page at 1024 x 700 with its real charts for
// 浦发银行 (2, "600000"), the Shanghai index (2, "999999") and a futures
// contract, with the catalogue loaded; saved to build/artifacts/ to be
// looked at, with probes of the column's heights and widths, the dark red
// splitter lines and the title's face.

#include <gtest/gtest.h>

#include <cmath>

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include "DVFinanceInfo.h"
#include "DVIndexDetail.h"
#include "DVKDrawHolder.h"
#include "DVTSPAQuantity.h"
#include "DVIndexQuantum.h"
#include "DVQuote.h"
#include "DVSecurity.h"
#include "DVSubmitRate.h"
#include "DVSummaryInfo.h"
#include "DVTDP.h"
#include "DVTSPPage.h"
#include "DVTitle.h"
#include "DVTradeTimeHolder.h"
#include "DVUpLowNum.h"
#include "GlobalConfigHolder.h"
#include "QuoteViewStyles.h"
#include "RecordingLoop.h"
#include "TSPPageFixture.h"
#include "WidgetTestSupport.h"

namespace TSPPageScreens_test {

using namespace TSPPageFixture;
using WidgetTestSupport::PixelAt;

namespace {

// Pixels of the shot are compared with this colour for exact equality, so a blended or shaded
// handle fails the probes as surely as a missing one.
const QColor HANDLE(128, 0, 0);

// The securities get their data in SetUp, and the page is a local of the test body, so it is
// destroyed before the members it points to. A fatal failure in SetUp keeps the body from running,
// while TearDown still runs.
class TSPPageScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM))); }
    void SetUp() override
    {
        // The global holder keeps a plain pointer to the member, so the pointer has to be taken
        // back in TearDown before the member is destroyed.
        g_GlobalConfig.SetTradeTimeHolder(&times);
        AddShareIndices(fixture);
        fixture.FillQuotes(600);
        ASSERT_TRUE(loop.Start());
        // A morning of points and ticks for each shown security.
        for (const SecurityID_t& id : {STOCK, SH_INDEX, fixture.FuturesIds().front()}) {
            // The pool owns the security; the pointer is used here to fill it, and the page later
            // finds the same object through the same pool.
            DVSecurity* security = fixture.Pool().GetSecurity(id);
            ASSERT_TRUE(security);
            RTData_t rt;
            security->GetRTData(rt);
            // The quote keeps its reference price in a block that depends on the market. The stock
            // and the index read the stock block's previous close, the futures contract reads the
            // futures block, and reading the wrong one would scale the whole curve wrongly.
            const double ref = id.market <= SH ? rt.block.stock.prevClose : rt.block.futures.refPrice2;
            std::list<TSPData_t> points;
            std::list<TDPData_t> ticks;
            // Thirty-one points on a sine around the reference: near i = 8 the price is about 1%
            // above it and near i = 24 about 1% below, so the chart has to draw both sides of its
            // middle line.
            for (int i = 0; i <= 30; ++i) {
                TSPData_t p;
                p.price = ref * (1 + 0.01 * std::sin(i / 5.0));
                p.average = ref;
                p.volume = 1000 + 40 * i;
                // The total is worked out from this point alone and still rises from point to
                // point: 1000, 2080, 3240 for the first three.
                p.totalVolume = p.volume * (i + 1);
                p.openInterest = 150000 - 10 * i;
                points.push_back(p);
                TDPData_t t;
                t.price = p.price;
                t.volume = 20 + i;
                // The time counts minutes from midnight, from 570 (9:30) to 600 (10:00); the hour
                // and minute below are split from it, as 600 / 60 = 10 and 600 % 60 = 0.
                t.time = static_cast<uint16_t>(570 + i);
                t.hour = t.time / 60;
                t.minute = t.time % 60;
                // The direction runs through 0, 1, 2 and the open interest change through -2, -1,
                // 0, 1, so the tick list gets rows of different kinds, negative changes included.
                t.direction = i % 3;
                t.openInterestChange = i % 4 - 2;
                ticks.push_back(t);
            }
            security->SetTSPData(points);
            security->SetTDPData(ticks);
        }
    }
    // Without this the global would point to a destroyed holder once the test object is gone.
    void TearDown() override { g_GlobalConfig.SetTradeTimeHolder(nullptr); }

    // The y of a column panel's top edge in the page.
    int topOf(DVTSPPage& page, QWidget* panel) { return panel->mapTo(&page, QPoint(0, 0)).y(); }

    // Works for either chart: the hidden flag of the time-share chart decides which one's right
    // edge is probed. The widget positions are used directly as image positions, so the shot must
    // show the page in its present layout, and a new shot is needed after a change of security or
    // mode.
    void expectColumnLines(DVTSPPage& page, const QImage& image)
    {
        // The chart row's handle: one dark red column of pixels at the chart's right edge.
        const int x = page.TimeShareChart()->isHidden() ? page.KLineChart()->geometry().right() + 1
                                                        : page.TimeShareChart()->geometry().right() + 1;
        // QRect::right() is the last pixel inside the chart, so one more is the handle. The second
        // probe shows that the line does not go on to the right; y = 350 is half the page's height
        // of 700.
        EXPECT_EQ(PixelAt(image, x, 350), HANDLE);
        EXPECT_NE(PixelAt(image, x + 1, 350), HANDLE);
        // The column's handle under the title.
        const int left = page.RightColumn()->mapTo(&page, QPoint(0, 0)).x();
        // The title fills rows 0 to 26, the handle is row 27 and the first panel begins at row 28.
        // The probe lies 100 pixels into the column, away from the vertical handle.
        EXPECT_EQ(PixelAt(image, left + 100, 27), HANDLE);
        EXPECT_NE(PixelAt(image, left + 100, 28), HANDLE);
        EXPECT_EQ(page.TimeShareChart()->minimumWidth(), 360);
        EXPECT_EQ(page.RightColumn()->minimumWidth(), 230);
        EXPECT_EQ(page.Title()->height(), 27);
    }

    // Three independent checks: the font can show the characters, the layout really takes glyphs
    // from the CJK face, and the shot contains the title's colour. The first alone would not tell
    // which face is used.
    void expectTitleFace(DVTSPPage& page, DVSecurity* security, const QImage& image)
    {
        const QFont font = ViewConstants::TitleStripFont();
        const QFontMetrics metrics(font);
        // A character is passed as a whole code point, which holds where wchar_t has 32 bits, as
        // on Linux under X.
        for (wchar_t c : security->GetName())
            EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(c))) << "U+" << std::hex << static_cast<int>(c);
        // The glyphs of the name come from the CJK face the alias installs,
        // whatever face the strip's default family resolves to.
        QTextLayout layout(QString::fromStdWString(security->GetName()), font);
        // A QTextLayout has glyph runs only for lines created between beginLayout and endLayout;
        // without the line the list would be empty.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A fatal check in a helper leaves the helper alone, so the test goes on with the next
        // security.
        ASSERT_FALSE(runs.isEmpty());
        bool cjk = false;
        // Text is split into runs by face, so a name that mixes Chinese with digits can have
        // several. One run in the CJK face is enough.
        for (const QGlyphRun& run : runs)
            cjk = cjk || run.rawFont().familyName().startsWith(QStringLiteral("WenQuanYi"));
        EXPECT_TRUE(cjk) << "the name's Chinese glyphs in the CJK face";
        const int left = page.RightColumn()->mapTo(&page, QPoint(0, 0)).x();
        EXPECT_TRUE(WidgetTestSupport::HasPixel(image, QRect(left, 0, 230, 27), ViewConstants::TitleStripColour()))
            << "the title drawn";
    }

    // Members are destroyed in reverse order: the loop first, then the pool, then the trade times.
    DVTradeTimeHolder times;
    ViewFixturePool fixture;
    RecordingLoop loop;
};

// One page is taken through all the securities in turn, so each step also proves that the panels
// of the kind shown before are hidden again and the column is stacked anew.
TEST_F(TSPPageScreens, StockIndexAndFutures)
{
    DVTSPPage page(&loop, &fixture.Pool(), false, nullptr);
    page.resize(1024, 700);

    DVSecurity* stock = fixture.Pool().GetSecurity(STOCK);
    page.SetSecurity(stock);
    page.setWindowTitle(QStringLiteral("浦发银行"));
    QImage image = WidgetTestSupport::ShootWindow(page, "tsppage_stock");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(page.Title()->Text(), QStringLiteral("600000 浦发银行"));
    // isHidden tells whether the panel itself was hidden, regardless of the state of its parents,
    // so it separates a panel switched off from one that is merely not on screen yet.
    EXPECT_FALSE(page.SubmitRate()->isHidden());
    EXPECT_EQ(page.SubmitRate()->height(), 20);
    EXPECT_EQ(page.AskBook()->height(), 97);
    EXPECT_EQ(page.BidBook()->height(), 97);
    EXPECT_EQ(page.Summary()->height(), 97);
    EXPECT_EQ(page.Finance()->height(), 59);
    EXPECT_TRUE(page.IndexQuantum()->isHidden());
    // The ask book just above the bid book, under the imbalance panel.
    EXPECT_EQ(topOf(page, page.SubmitRate()), 28);
    // Each top is the one above plus that panel's height and a handle of one pixel: 28 + 20 + 1 =
    // 49, then 97 + 1 = 98 for each of the books and the summary, and 59 + 1 = 60 for the finance
    // panel. This gives 49, 147, 245, 343 and 403.
    EXPECT_EQ(topOf(page, page.AskBook()), 49);
    EXPECT_EQ(topOf(page, page.BidBook()), 49 + 98);
    EXPECT_EQ(topOf(page, page.Summary()), 49 + 2 * 98);
    EXPECT_EQ(topOf(page, page.Finance()), 49 + 2 * 98 + 98);
    EXPECT_EQ(topOf(page, page.Ticks()), 49 + 3 * 98 + 60);
    expectColumnLines(page, image);
    expectTitleFace(page, stock, image);

    DVSecurity* index = fixture.Pool().GetSecurity(SH_INDEX);
    page.SetSecurity(index);
    page.setWindowTitle(QStringLiteral("上证指数"));
    image = WidgetTestSupport::ShootWindow(page, "tsppage_index");
    // The element type is spelled out because the accessors return pointers to different classes,
    // from which a plain braced list could not deduce one type.
    for (QWidget* hidden : std::initializer_list<QWidget*>{page.SubmitRate(), page.AskBook(), page.BidBook(),
                                                           page.Summary(), page.Finance()})
        EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(page.IndexQuantum()->height(), 136);
    EXPECT_EQ(page.IndexDetail()->height(), 212);
    EXPECT_EQ(page.UpLowNum()->height(), 22);
    EXPECT_EQ(topOf(page, page.IndexQuantum()), 28);
    // The same sum for the index column: 136 + 1 and 212 + 1 put the tops at 28, 165 and 378.
    EXPECT_EQ(topOf(page, page.IndexDetail()), 28 + 137);
    EXPECT_EQ(topOf(page, page.UpLowNum()), 28 + 137 + 213);
    // The panel subscribes while an index is shown; the futures step below checks that leaving the
    // index ends the subscription.
    EXPECT_TRUE(page.IndexQuantum()->Subscribed());
    expectColumnLines(page, image);
    expectTitleFace(page, index, image);

    DVSecurity* futures = fixture.Pool().GetSecurity(fixture.FuturesIds().front());
    page.SetSecurity(futures);
    page.setWindowTitle(QStringLiteral("沪铜2405"));
    image = WidgetTestSupport::ShootWindow(page, "tsppage_futures");
    EXPECT_TRUE(page.SubmitRate()->isHidden());
    EXPECT_TRUE(page.Finance()->isHidden());
    EXPECT_TRUE(page.IndexQuantum()->isHidden());
    EXPECT_FALSE(page.IndexQuantum()->Subscribed());
    EXPECT_EQ(page.AskBook()->height(), 20);
    EXPECT_EQ(page.BidBook()->height(), 20);
    EXPECT_EQ(page.Summary()->height(), 116);
    // The books shrink to 20 pixels for the contract, and with no imbalance panel above them the
    // tops are 28, 28 + 21 = 49 and 49 + 21 = 70.
    EXPECT_EQ(topOf(page, page.AskBook()), 28);
    EXPECT_EQ(topOf(page, page.BidBook()), 49);
    EXPECT_EQ(topOf(page, page.Summary()), 70);
    expectColumnLines(page, image);
    expectTitleFace(page, futures, image);

    // The K-line chart in the chart's place.
    page.SetSecurity(stock);
    // Mode 0 hides the time-share chart, so the line check below takes its other branch and
    // measures from the K-line chart's edge.
    page.SetMode(0);
    image = WidgetTestSupport::ShootWindow(page, "tsppage_kline");
    expectColumnLines(page, image);

    // The real holder's day choice reaches the page's signal; no cursor, no day.
    auto* holder = qobject_cast<DVKDrawHolder*>(page.KLineChart());
    ASSERT_NE(holder, nullptr);
    // The spy has to be connected before the signal is emitted. The emission is delivered directly
    // in this thread, so the count can be read at once without running the event loop.
    QSignalSpy days(&page, &DVTSPPage::SelectDay_SIGNAL);
    emit holder->SelectDay_SIGNAL(20240105);
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.front().front().value<ulong>(), 20240105ul);
    EXPECT_EQ(page.CursorDay(), 0ul);
    EXPECT_NE(qobject_cast<DVTSPAQuantity*>(page.TimeShareChart()), nullptr);
}

} // namespace

} // namespace TSPPageScreens_test
