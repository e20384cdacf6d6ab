// Under Xvfb: both quote list pages at 700 x 420 over the fixture pool,
// saved to build/artifacts/ to be looked at, with probes: the rows' SimSun
// is served by the CJK alias, which holds every character of the shown
// names, and the Name cells hold yellow glyph pixels.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTranslator>

#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "CodePage.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "MetaXMLParser.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::SaveArtifact;

class QuoteListScreens : public ::testing::Test
{
protected:
    // The terminal's catalogue, as the entry loads it, so the screenshots
    // show the Chinese titles and block names.
    static void SetUpTestSuite()
    {
        static QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&translator);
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
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        SaveArtifact(image, name);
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
        EXPECT_EQ(QFontInfo(rowFont).family(), QStringLiteral("WenQuanYi Zen Hei"));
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
        EXPECT_EQ(view->Header()->ColumnText(ShowItem::Name), QStringLiteral("名称"));
        EXPECT_EQ(page.Bar(0)->BlockNameAt(0), page.inherits("DVBlockQuoteStock") ? QStringLiteral("上证A股")
                                                                                    : QStringLiteral("上海期货"));
    }

    ViewFixturePool fixture;
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
};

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
}

} // namespace
