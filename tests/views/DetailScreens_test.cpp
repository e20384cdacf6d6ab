// Under Xvfb, with the catalogue loaded: the F10 page with items and a text,
// the K detail with 300 bars, the trade detail with 1,000 ticks at a table
// width of 790 pixels, the day panel for a stock and a futures bar and the
// quick search after "p", "f", saved to build/artifacts/detail_*.png to be
// looked at, with probes of the colours and positions the pages fix.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QTextEdit>

#include "DVF10Page.h"
#include "DVInfoPage.h"
#include "DVKBGhost.h"
#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVTDPPage.h"
#include "DetailFixtures.h"
#include "PlainF10Buttons.h"
#include "QuickSearchFixture.h"
#include "RecordingLoop.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DetailScreens_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;
using WidgetTestSupport::SaveArtifact;

// Compared exactly, so these must equal the colours the pages paint with; a slightly different
// shade counts as no match.
const QColor RED(255, 60, 60);
const QColor YELLOW(255, 255, 0);

// Pixels of the column x, rows y0 .. y1 - 1, that have the colour.
int countInColumn(const QImage& image, int x, int y0, int y1, const QColor& colour)
{
    // Each comparison adds 0 or 1, so an unbroken line returns the full y1 - y0.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        n += PixelAt(image, x, y) == colour;
    return n;
}

// Pixels of the row y, columns x0 .. x1 - 1, that have the colour.
int countInRow(const QImage& image, int y, int x0, int x1, const QColor& colour)
{
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += PixelAt(image, x, y) == colour;
    return n;
}

// A white label's glyph: some pixel grey and bright (anti-aliased edges are darker).
bool hasWhitish(const QImage& image, const QRect& rect)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = PixelAt(image, x, y);
            // Equal channels rule out red, green and yellow text, so only grey or white pixels
            // brighter than 180 count.
            if (c.red() > 180 && c.red() == c.green() && c.green() == c.blue())
                return true;
        }
    return false;
}

// Shared set-up for the screenshots. gtest builds a new object for each test, so each has its own
// loop and pool, and bars or ticks put into a security by one test don't carry over to the next.
class DetailScreens : public ::testing::Test
{
protected:
    // Runs once before the first test, so the pages are created with the translation already
    // installed.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }
    void SetUp() override
    {
        ASSERT_TRUE(loop.Start());
        stock = fixture.Pool().GetSecurity(fixture.StockIds().front());
        futures = fixture.Pool().GetSecurity(fixture.FuturesIds().front());
        // A fatal failure here makes gtest skip the test body, so the tests use both pointers
        // without checking them.
        ASSERT_TRUE(stock && futures);
    }
    // Runs after the test body has returned, when the pages local to it are already destroyed, so
    // none is left using the stopped loop.
    void TearDown() override { loop.Stop(); }

    // Uses EXPECT because a fatal ASSERT needs a function returning void; a failed shot is
    // reported and the null image is still returned.
    QImage shoot(QWidget& window, const std::string& name)
    {
        const QImage image = WidgetTestSupport::ShootWindow(window, name);
        EXPECT_FALSE(image.isNull()) << name << " shown";
        return image;
    }

    RecordingLoop loop;
    ViewFixturePool fixture;
    // Both point into the pool's securities; the fixture doesn't delete them.
    DVSecurity* stock = nullptr;
    DVSecurity* futures = nullptr;
};

TEST_F(DetailScreens, F10PageWithItemsAndText)
{
    std::list<F10Item> items;
    const std::wstring titles[] = {L"最新提示", L"公司概况", L"财务分析", L"股东研究", L"分红扩股"};
    for (int i = 0; i < 5; ++i) {
        F10Item item;
        item.title = titles[i];
        item.index = i;
        item.fileName = "600000.txt";
        items.push_back(item);
    }
    // List and text are stored before the page gets the security, so it finds them there and no
    // filler has to run.
    stock->SetF10List(items);
    stock->SetF10Text(items.front(),
                      L"【最新提示】\n公司名称：浦发银行股份有限公司\n所属行业：银行\n"
                      L"最新报告期：2023年三季报\n每股收益：1.23元  每股净资产：20.15元\n"
                      L"<b>markup stays text</b>");
    auto buttons = std::make_unique<PlainF10Buttons>();
    DVF10Page page(&loop, std::move(buttons), nullptr);
    page.resize(700, 420);
    page.SetSecurity(stock);
    const QImage image = shoot(page, "detail_f10");
    const QRect text = page.TextArea()->geometry();
    EXPECT_TRUE(HasPixel(image, text, YELLOW)) << "yellow text";
    // A point 20 pixels in from the lower right corner, clear of the short text, so it shows the
    // background.
    EXPECT_EQ(PixelAt(image, text.right() - 20, text.bottom() - 20), QColor(0, 0, 0)) << "on black";
    // Had the text been taken as HTML, the tags would be missing from the plain text.
    EXPECT_TRUE(page.TextArea()->toPlainText().contains(QStringLiteral("<b>markup stays text</b>")));
}

TEST_F(DetailScreens, KDetailWith300Bars)
{
    stock->AddKData(DetailFixtures::Bars(300), DVSecurity::PERIOD_DAY, true);
    DVKDetail page(&loop, nullptr);
    // The scroll bar's width depends on the style, so it is added to the window to leave exactly
    // 960 pixels for the table.
    const int bar = page.ScrollBar()->sizeHint().width();
    const int rows = 24;
    // 47 + 360 + 7 = 414 pixels high. The 7 left over are less than a 15-pixel row, so the page
    // must still count 24 rows and not 25.
    page.resize(960 + bar, 47 + 15 * rows + 7);
    page.SetSecurity(stock);
    const QImage image = shoot(page, "detail_kdetail");
    ASSERT_EQ(page.RowsPerPage(), rows);
    const int H = page.height();
    for (int y : {27, 47})
        EXPECT_EQ(countInRow(image, y, 0, 960, RED), 960) << "red line at y = " << y;
    const double u = 960.0 / 12;
    for (int k = 0; k < 12; ++k) {
        // Twelve columns of 80 pixels put the lines at x = 0, 80, 160 and so on to 880.
        const int x = static_cast<int>(k * u);
        // Covers the rows from 28, just under the upper red line, to H - 2, which is H - 29
        // pixels: 385 at a height of 414.
        const int red = countInColumn(image, x, 28, H - 1, RED);
        if (k == 1) {
            // Not zero, because red glyphs may touch this column; a line would give 385.
            EXPECT_LT(red, 20) << "no line at k = 1";
        } else {
            EXPECT_EQ(red, H - 29) << "line at x = " << x;
        }
    }
    EXPECT_TRUE(HasPixel(image, QRect(0, 0, 960, 27), YELLOW)) << "the title";
    for (int r = 0; r < rows; ++r) {
        // The Close cell of every row holds a glyph in one of its three colours.
        const QRect cell(static_cast<int>(5 * u) + 1, 47 + 15 * r + 1, static_cast<int>(u) - 2, 13);
        EXPECT_TRUE(HasPixel(image, cell, QColor(230, 230, 230)) || HasPixel(image, cell, RED)
                    || HasPixel(image, cell, QColor(0, 200, 0)))
            << "row " << r;
    }
}

TEST_F(DetailScreens, TradeDetailWith1000TicksAt790)
{
    fixture.FillQuotes();
    stock->SetTDPData(DetailFixtures::Ticks(1000));
    DVTDPPage page(&loop, nullptr);
    const int bar = page.ScrollBar()->sizeHint().width();
    page.resize(790 + bar, 420);
    page.SetSecurity(stock);
    const QImage image = shoot(page, "detail_tdp");
    ASSERT_EQ(page.ColumnGroups(), 3);
    const int H = page.height();
    for (int k = 0; k < 3; ++k) {
        // A third of 790 is 263.33, so truncation gives the lines at 0, 263 and 526; rounding
        // would move the last one to 527 and fail.
        const int x = static_cast<int>(k * 790.0 / 3);
        EXPECT_EQ(countInColumn(image, x, 28, H - 1, RED), H - 29) << "group line at x = " << x;
    }
    // The neighbouring column must be free of a line; a few red pixels from glyphs are allowed.
    EXPECT_LT(countInColumn(image, 264, 48, H - 1, RED), 20) << "only the truncated 263.3";
    EXPECT_TRUE(HasPixel(image, QRect(0, 0, 790, 27), YELLOW)) << "the title";
    // Pages start at multiples of the page size, and the last one is shown. With 24 rows in a
    // group, for example, a page holds 72 ticks, 1000 % 72 is 64 and the first tick shown is 936.
    EXPECT_EQ(page.FirstShown(), 1000 - 1000 % (3 * page.RowsPerGroup())) << "follows the newest";
}

TEST_F(DetailScreens, DayPanelForAStockAndAFuturesBar)
{
    for (bool isFutures : {false, true}) {
        SCOPED_TRACE(isFutures ? "futures" : "stock");
        DVInfoPage panel(nullptr);
        panel.SetSecurity(isFutures ? futures : stock);
        DayData_t older = DetailFixtures::BarAt(10);
        DayData_t bar = DetailFixtures::BarAt(11);
        // Futures prices in the thousands replace the stock-like ones. The older close is changed
        // too, so the bar rises by a plausible 21 points, from 3520 to 3541.
        if (isFutures) {
            bar.open = 3512;
            bar.high = 3560;
            bar.low = 3498;
            bar.close = 3541;
            bar.volume = 123456;
            bar.amount = 345678;  // open interest
            older.close = 3520;
        }
        EXPECT_TRUE(panel.SetDayData(bar, older, bar.close, isFutures ? 21 : 1));
        const QImage image = shoot(panel, isFutures ? "detail_info_futures" : "detail_info_stock");
        EXPECT_EQ(image.size(), QSize(156, 206));
        const double h = 206.0 / 12;
        // The panel height is divided by twelve for both kinds, but a futures bar fills only ten
        // of those rows.
        const int rows = isFutures ? 10 : 12;
        for (int i = 0; i < rows; ++i)
            EXPECT_TRUE(hasWhitish(image, QRect(0, int(i * h), 40, int(h)))) << "label " << i;
        if (isFutures) {
            // Row ten starts at int(171.67) = 171. The probe begins two pixels lower, clear of the
            // row above, and reaches the bottom edge at 205.
            EXPECT_FALSE(hasWhitish(image, QRect(0, int(10 * h) + 2, 156, 206 - int(10 * h) - 2))) << "ten rows";
        }
        // QFontInfo gives the face really used, not the one asked for, so a silent substitution by
        // another font shows up here.
        EXPECT_EQ(QFontInfo(QFont(QStringLiteral("宋体"))).family(), WidgetTestSupport::SimSunFace());
    }
}

TEST_F(DetailScreens, QuickSearchAfterPF)
{
    QuickSearchFixture search;
    std::vector<QuickSearchFixture::Entry> entries;
    for (const SecurityID_t& id : fixture.StockIds()) {
        DVSecurity* s = fixture.Pool().GetSecurity(id);
        entries.push_back({id.market, id.code, s->GetName()});
    }
    // The pinyin initials of this name are P, F, Z, Z, so it adds a certain match for the two keys
    // typed below.
    entries.push_back({SH, "600999", L"浦发转债"});
    search.Fill(entries);
    DVKBGhost ghost(QString::fromUtf8(DV_APP_DIR).toStdWString(), &search.Holder(), nullptr);
    ghost.Reset();
    ghost.move(100, 100);
    ghost.show();
    // The window must be on screen before the keys are sent and the picture is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ghost));
    // The keys go to the list, not to the edit field, so the window has to turn typing in the list
    // into a search.
    QTest::keyClick(ghost.ListView(), Qt::Key_P);
    QTest::keyClick(ghost.ListView(), Qt::Key_F);
    const QImage image = shoot(ghost, "detail_kbghost");
    EXPECT_EQ(image.size(), QSize(173, 228));
    EXPECT_EQ(ghost.LineEdit()->geometry(), QRect(5, 25, 163, 20));
    // Together with the edit field this fills the 173 by 228 window: 5 + 163 + 5 across, and 49 +
    // 174 + 5 down, with a gap of 4 pixels below the field.
    EXPECT_EQ(ghost.ListView()->geometry(), QRect(5, 49, 163, 174));
    EXPECT_TRUE(ghost.HasBackground());
    EXPECT_EQ(PixelAt(image, 160, 13), QColor(230, 230, 230)) << "the close mark of the picture";
    // The added entry alone isn't enough; at least one of the fixture's stocks must match as well.
    EXPECT_GE(ghost.Model()->rowCount(), 2);
    EXPECT_EQ(QFontInfo(ghost.ListView()->font()).family(), WidgetTestSupport::SimSunFace());
}

} // namespace

} // namespace DetailScreens_test
