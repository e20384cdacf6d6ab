// Under Xvfb: both quote list pages at 700 x 420 over the fixture pool,
// saved to build/artifacts/ to be looked at, with probes: the rows' SimSun
// is served by the CJK alias, which holds every character of the shown
// names and keeps SimSun's half-width digits, the Name cells hold yellow glyph
// pixels, every code is whole inside its column, and the widest figures fit
// theirs at SimSun's 16 pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "CodePage.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "MetaXMLParser.h"
#include "PaintHost.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace QuoteListScreens_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Serial, Code and Name columns from the left edge of a row.
constexpr int SERIAL_WIDTH = 36;
constexpr int CODE_WIDTH = 55;

// A code glyph pixel: the yellow (200, 200, 0) of the Code column, also where
// it is blended into the black or the selection's blue; the grey serials
// have blue as strong as red.
bool IsCodeInk(const QColor& c)
{
    return c.red() > 60 && std::abs(c.red() - c.green()) < 30 && c.blue() * 2 < c.red();
}

int CodeInkIn(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += IsCodeInk(PixelAt(image, x, y)) ? 1 : 0;
    return count;
}

// The rows' font keeps SimSun's metrics: digits half the width of a Chinese
// character, so every code of six digits fits its column.
void ExpectWholeCodes(DVSecurityTreeView* view, const QImage& image)
{
    const QFont rowFont = view->Row(0)->Font();
    EXPECT_EQ(QFontInfo(rowFont).family(), WidgetTestSupport::SimSunFace());
    const QFontMetrics metrics(rowFont);
    EXPECT_LE(2 * metrics.horizontalAdvance(QLatin1Char('0')), metrics.horizontalAdvance(QChar(0x4E2D)) + 1);
    const double h = view->RowHeight();
    for (int i = 0; i < view->ShownRows(); ++i) {
        const QString code = QString::fromStdString(view->Row(i)->Security()->GetCode());
        EXPECT_LE(metrics.horizontalAdvance(code), CODE_WIDTH) << code.toStdString();
        // The band between the rows' lines, which a selected row draws in
        // the same yellow.
        const int top = static_cast<int>((i + 1) * h) + 2;
        const int band = static_cast<int>(h) - 4;
        const QRect serial(0, top, SERIAL_WIDTH, band);
        const QRect codeCell(SERIAL_WIDTH, top, CODE_WIDTH, band);
        EXPECT_EQ(CodeInkIn(image, serial), 0) << "code " << code.toStdString() << " in the serial column";
        // A code wider than its column is cut at the column's left edge.
        const QRect edge(SERIAL_WIDTH, top, 2, band);
        EXPECT_EQ(CodeInkIn(image, edge), 0) << "code " << code.toStdString() << " cut by its column";
        EXPECT_GT(CodeInkIn(image, codeCell), 0) << "code " << code.toStdString() << " drawn";
    }
}
using WidgetTestSupport::SaveArtifact;

class QuoteListScreens : public ::testing::Test
{
protected:
    // The terminal's catalogue, as the entry loads it, so the screenshots
    // show the Chinese titles and block names.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }
    void SetUp() override
    {
        fixture.FillQuotes();
        // Bar 6 shows the user's blocks.
        ASSERT_EQ(blocks.AddSecurity(0, L"银行股", fixture.StockIds().front()), BlockResult::Ok);
        ASSERT_EQ(blocks.AddSecurity(1, L"有色", fixture.FuturesIds().front()), BlockResult::Ok);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
    }
    void TearDown() override { g_GlobalConfig.SetSelfDefBlockHolder(nullptr); }

    QImage shoot(QWidget& window, const std::string& name)
    {
        const QImage image = WidgetTestSupport::ShootWindow(window, name);
        EXPECT_FALSE(image.isNull()) << name << " shown";
        return image;
    }

    void check(DVBlockQuoteBase& page, const std::list<SecurityID_t>& ids, const std::string& name)
    {
        page.resize(700, 420);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // A sort by UpRate empties the list until the block's next window.
        QTest::mouseClick(page.ListView(), Qt::LeftButton, {}, QPoint(36 + 55 + 77 + 10, 5));
        page.SetSecurityList(ids);
        page.ListView()->setFocus();
        QTest::keyClick(page.ListView(), Qt::Key_Down);
        const QImage image = shoot(page, name);
        ASSERT_FALSE(image.isNull());

        DVSecurityTreeView* view = page.ListView();
        const QFont rowFont = view->Row(0)->Font();
        EXPECT_EQ(rowFont.family(), QStringLiteral("宋体"));
        const QFontMetrics metrics(rowFont);
        const double h = view->RowHeight();
        for (int i = 0; i < view->ShownRows(); ++i) {
            DVSecurity* security = view->Row(i)->Security();
            ASSERT_NE(security, nullptr);
            for (wchar_t c : security->GetName())
                EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(c))) << "U+" << std::hex << static_cast<int>(c);
            // The Name column: x 91 .. 168, in the row's band.
            const QRect nameCell(91, static_cast<int>((i + 1) * h), 77, static_cast<int>(h));
            EXPECT_TRUE(HasPixel(image, nameCell, QColor(200, 200, 0))) << "row " << i + 1;
        }
        EXPECT_GE(view->ShownRows(), 10);
        ExpectWholeCodes(view, image);
        EXPECT_EQ(view->Header()->ColumnText(ShowItem::Name), QStringLiteral("名称"));
        EXPECT_EQ(page.Bar(0)->BlockNameAt(0), page.inherits("DVBlockQuoteStock") ? QStringLiteral("上证A股")
                                                                                    : QStringLiteral("上海期货"));
    }

    ViewFixturePool fixture;
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
};

// The columns are measured for SimSun at 12 points, 16 pixels: the widest
// figures a day brings fit their columns at those metrics, whatever dpi the
// X server reports, and a wider one is cut inside its own cell, leaving the
// column to its left as it was.
TEST_F(QuoteListScreens, FiguresFitTheirColumnsAndAWiderOneStaysInItsCell)
{
    using namespace ShowItem;
    PaintHost<DVLineBase> host;
    DVSecurityLine line{&host};
    host.resize(1300, 60);
    host.items = {&line};
    // Measured as the row paints: on its widget.
    EXPECT_EQ(host.logicalDpiX(), 96);
    EXPECT_EQ(QFontInfo(ViewConstants::LineFont()).pixelSize(), 16);
    EXPECT_EQ(QFontInfo(ViewConstants::TreeViewFont()).pixelSize(), 16);
    line.SetRect(QRectF(0, 20, 1300, 20));
    line.SetColumns({SerNum, Code, Name, UpRate, CurPrice, DayUp, ToQuantity, CurQuantity, LowPrice, TOCap,
                     AverPrice, SellOrder});
    std::map<int, double> widths;
    for (const DVLineBase::Cell& cell : line.Layout())
        widths[cell.kind] = cell.width;
    const QFontMetricsF metrics(line.Font(), &host);
    const struct
    {
        DVLineBase::ShowItem_e kind;
        const char* text;
    } widest[] = {
        {TOCap, "99999.9万"},  {ToQuantity, "9999.9万"}, {CurQuantity, "99999"}, {CurPrice, "1234.56"},
        {UpRate, "-10.00"},    {DayUp, "-12.34"},       {LowPrice, "123.45"},   {AverPrice, "123.45"},
        {SellOrder, "999999"}, {Code, "600000"},
    };
    for (const auto& w : widest) {
        ASSERT_TRUE(widths.count(w.kind)) << w.text;
        EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(w.text)), widths[w.kind]) << w.text;
    }

    // A turnover of ten hundred million and more, "194336.6万", is wider than
    // its 75 pixels: it sheds its decimal rather than its first digit to the
    // clip, and its grey digits stay out of the 最低 cell.
    fixture.FillQuotes();
    DVSecurity* s = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(s, nullptr);
    RTData_t rt = ViewFixturePool::QuoteFor(SecurityID_t(SH, "600000"), 1, 600);
    rt.block.stock.amount = 1943366000.0;
    s->UpdateRTData(rt, 20240307);
    host.resize(700, 60);
    line.SetRect(QRectF(0, 20, 700, 20));
    line.SetColumns({SerNum, Code, Name, LowPrice, TOCap});
    host.items = {&line};
    line.SetSecurity(s);
    ASSERT_EQ(line.ColumnText(TOCap), QString::fromUtf8("194336.6万"));
    ASSERT_EQ(QFontInfo(line.Font()).family(), WidgetTestSupport::SimSunFace());
    ASSERT_GT(metrics.horizontalAdvance(line.ColumnText(TOCap)), 75);
    const QImage image = host.grab().toImage();
    ASSERT_FALSE(line.PaintedTexts().empty());
    EXPECT_EQ(line.PaintedTexts().back(), QString::fromUtf8("194337万"));
    {
        // The fit is kept per cell while text, font and width stay: a
        // smaller font fits the whole figure again, the old font sheds again.
        const QFont original = line.Font();
        QFont small = original;
        small.setPixelSize(10);
        line.SetFont(small);
        host.grab();
        EXPECT_EQ(line.PaintedTexts().back(), QString::fromUtf8("194336.6万"));
        line.SetFont(original);
        host.grab();
        EXPECT_EQ(line.PaintedTexts().back(), QString::fromUtf8("194337万"));
    }
    const int lowRight = 36 + 55 + 77 + 60;
    auto greyInk = [&](int left, int right) {
        int count = 0;
        for (int x = left; x < right; ++x)
            for (int y = 21; y < 39; ++y) {
                const QColor c = PixelAt(image, x, y);
                // The grey of 总金额: blue as strong as red, unlike the
                // green of a falling 最低.
                count += c.blue() > 60 && std::abs(c.red() - c.blue()) < 30 && std::abs(c.green() - c.blue()) < 30;
            }
        return count;
    };
    EXPECT_GT(greyInk(lowRight, lowRight + 75), 0) << "the turnover drawn";
    EXPECT_EQ(greyInk(lowRight - 20, lowRight), 0) << "the turnover runs into 最低";
}

TEST_F(QuoteListScreens, StockPage)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DVBlockQuoteStock page(&fixture.Pool(), nullptr, nullptr);
    check(page, fixture.StockIds(), "quote_list_stock");
}

TEST_F(QuoteListScreens, StockPageScrolled)
{
    DVBlockQuoteStock page(&fixture.Pool(), nullptr, nullptr);
    page.ScrollBar()->setValue(5);
    std::list<SecurityID_t> ids = fixture.StockIds();
    ids.erase(ids.begin(), std::next(ids.begin(), 20));
    check(page, ids, "quote_list_stock_scrolled");
}

TEST_F(QuoteListScreens, FuturesPage)
{
    DVBlockQuoteFutures page(&fixture.Pool(), nullptr, nullptr);
    page.SetSide(1);
    page.resize(700, 420);
    page.SetSecurityList(fixture.FuturesIds());
    const QImage image = shoot(page, "quote_list_futures");
    ASSERT_FALSE(image.isNull());
    DVSecurityTreeView* view = page.ListView();
    EXPECT_EQ(view->ShownRows(), 8);
    const QFontMetrics metrics(view->Row(0)->Font());
    for (int i = 0; i < view->ShownRows(); ++i) {
        for (wchar_t c : view->Row(i)->Security()->GetName())
            EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(c)));
        const QRect nameCell(91, static_cast<int>((i + 1) * view->RowHeight()), 77,
                             static_cast<int>(view->RowHeight()));
        EXPECT_TRUE(HasPixel(image, nameCell, QColor(200, 200, 0))) << "row " << i + 1;
    }
    ExpectWholeCodes(view, image);
}

} // namespace

} // namespace QuoteListScreens_test
