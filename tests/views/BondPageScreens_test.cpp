// Under Xvfb: the bond chart page at 800 x 420 over twenty bonds with
// Chinese names, the cross-hair on and one bond's window open, saved to
// build/artifacts/ to be looked at, with probes on the axes, the ticks and
// grid values, every point, the cross-hair, the window's place and the quote
// panel's lines and font.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include "BondPageFixture.h"
#include "DVBondChartPage.h"
#include "DVBondFilterMeta.h"
#include "DVBondInfoPage.h"
#include "DVBondQuote.h"
#include "WidgetTestSupport.h"

namespace BondPageScreens_test {

namespace {

using namespace BondPageTest;
using WidgetTestSupport::PixelAt;
using WidgetTestSupport::SaveArtifact;

constexpr int W = 800;
constexpr int H = 420;
const QColor AXIS(160, 15, 15);
const QColor POINT(200, 200, 0);
const QColor WHITE(255, 255, 255);
const QColor RED(255, 60, 60);

class BondPageScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override { BondFilterByIndex(3)->SetSecurity(nullptr); }
};

TEST_F(BondPageScreens, ChartWithCrossHairAndWindow)
{
    BondBlock block;
    ScriptedDialogs dialogs;
    DVBondChartPage page(&block.Pool(), nullptr, nullptr);
    page.SetDialogs(&dialogs);
    page.SetBlockList(block.Ids());
    page.setGeometry(0, 0, W, H);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.repaint();
    page.repaint();

    // The test's own scale from the largest yield the points found.
    double largest = 0;
    for (const SecurityID_t& id : block.Ids())
        largest = std::max(largest, std::min(block.Bond(id)->GetSellIR(), 15.0));
    ASSERT_DOUBLE_EQ(page.LargestYield(), largest);
    BondYieldScale scale;
    scale.Compute(largest, H);

    const QPoint cross(620, 60);
    QTest::mouseDClick(&page, Qt::LeftButton, {}, cross);
    ASSERT_TRUE(page.CrossHair().shown);
    const SecurityID_t opened = *std::next(block.Ids().begin(), 7);
    const QPoint at = page.HitRects().at(opened).center().toPoint();
    QTest::mouseDClick(&page, Qt::LeftButton, {}, at);
    ASSERT_TRUE(page.InfoPage()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.InfoPage()));
    QTest::qWait(300);

    const QImage chart = page.grab().toImage();
    SaveArtifact(chart, "bond_chart_page");
    const QImage screen = page.screen()->grabWindow(0, 0, 0, W, H).toImage();
    SaveArtifact(screen, "bond_chart_page_with_window");
    const QImage panel = page.InfoPage()->QuotePanel()->grab().toImage();
    SaveArtifact(page.InfoPage()->grab().toImage(), "bond_info_window");

    // The yield axis down to the term axis, and the term axis along it.
    for (int y : {2, 100, 250, 398})
        EXPECT_EQ(PixelAt(chart, 40, y), AXIS) << "yield axis at " << y;
    for (int x : {50, 300, 500, 790})
        EXPECT_EQ(PixelAt(chart, x, H - 20), AXIS) << "term axis at " << x;
    // The nine term ticks.
    for (int p = 10; p <= 90; p += 10) {
        const int x = static_cast<int>(40 + (W - 40) * p / 100.0);
        EXPECT_EQ(PixelAt(chart, x, H - 23), AXIS) << "tick at " << p << "%";
    }
    // A tick and a value text at each grid row.
    EXPECT_GE(scale.gridCount, 4);
    for (int r = 1; r < scale.gridCount; ++r) {
        const int y = static_cast<int>(std::lround((H - 20) - r * scale.step * scale.pixelsPerUnit));
        SCOPED_TRACE(r);
        EXPECT_TRUE(WidgetTestSupport::HasPixel(chart, QRect(42, y - 1, 3, 3), AXIS)) << "tick";
        EXPECT_TRUE(WidgetTestSupport::HasPixel(chart, QRect(2, y - 8, 37, 16), AXIS)) << "value";
    }
    // Every point filled where the test's scales put it.
    for (const SecurityID_t& id : block.Ids()) {
        DVBond* bond = block.Bond(id);
        const double x = 40 + (W - 40) * TermFraction(bond->GetDaysToMaturity());
        const double y = (H - 20) - std::min(bond->GetSellIR(), 15.0) * scale.pixelsPerUnit;
        SCOPED_TRACE(id.code);
        EXPECT_EQ(PixelAt(chart, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))), POINT);
    }
    // White cross-hair lines through where the first double click was.
    EXPECT_EQ(PixelAt(chart, cross.x(), 200), WHITE);
    EXPECT_EQ(PixelAt(chart, 100, cross.y()), WHITE);

    // The window, centred over the page; the panel's lines and font.
    EXPECT_EQ(page.InfoPage()->size(), QSize(224, 367));
    EXPECT_EQ(page.InfoPage()->frameGeometry().topLeft(), QPoint((W - 224) / 2, (H - 367) / 2));
    EXPECT_EQ(panel.size(), QSize(195, 290));
    const double h = 265.0 / 13;
    for (double y : {25.0, 25 + 5 * h, 25 + 10 * h})
        EXPECT_EQ(PixelAt(panel, 150, static_cast<int>(y)), RED) << "line at " << y;
    const DVBondQuote* quote = page.InfoPage()->QuotePanel();
    EXPECT_EQ(QFontInfo(quote->font()).family().isEmpty(), false);
    const QFont panelFont(QStringLiteral("宋体"), 11);
    EXPECT_EQ(QFontInfo(panelFont).family(), WidgetTestSupport::SimSunFace());
    EXPECT_EQ(page.InfoPage()->Bond(), block.Bond(opened));
}

} // namespace

} // namespace BondPageScreens_test
