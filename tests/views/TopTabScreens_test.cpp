// Under Xvfb: the top tab row as the main window shows it, two terminal tabs
// (股票, 期货, plain stand-in pages with anchors) and a web tab with a long
// title and no anchor, shot before and after a press on the futures anchor
// and saved to build/artifacts/ to be looked at, with probes of the fills,
// frames, labels and anchor images on the screen's pixels; then a tab whose
// title fits, drawn whole.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "DVTopTab.h"
#include "DVTopTabBarStyle.h"
#include "TabAnchorButton.h"
#include "TabBar.h"
#include "TopTabProbes.h"
#include "WidgetTestSupport.h"

namespace TopTabScreens_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

const QColor SELECTED_FILL(230, 230, 230);
const QColor SELECTED_PEN(255, 60, 60);
const QColor NORMAL_FILL(0, 0, 0);
const QColor NORMAL_PEN(0, 255, 255);
const QColor ANCHOR_SELECTED(20, 70, 180);
const QColor ANCHOR_NOT_SELECTED(128, 128, 128);

class TopTabScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs = new DVTopTab(&window);
        // The location bars above the row, as in the navigation bar.
        layout->addWidget(tabs->lineEditStack());
        layout->addWidget(tabs, 1);
        stock = addTerminalTab(QStringLiteral("股票"));
        futures = addTerminalTab(QStringLiteral("期货"));
        web = tabs->addTab(standIn(QStringLiteral("web page")), QStringLiteral("一个标题很长很长很长很长很长很长很长的网页"));
        tabs->addPlaceholderLineEdit();
        tabs->setCurrentIndex(stock);
        window.resize(640, 200);
    }

    static QLabel* standIn(const QString& text)
    {
        auto* page = new QLabel(text);
        page->setAlignment(Qt::AlignCenter);
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
        page->setPalette(palette);
        return page;
    }

    int addTerminalTab(const QString& title)
    {
        const int index = tabs->addTab(standIn(title + QStringLiteral(" page")), title);
        tabs->addPlaceholderLineEdit();
        auto* anchor = new TabAnchorButton(tabs);
        tabs->SetTabButton(index, QTabBar::RightSide, anchor);
        anchors.push_back(anchor);
        return index;
    }

    // The tab's rectangle in the window's pixels.
    QRect tabRect(int index) const
    {
        const QRect local = tabs->tabBar()->tabRect(index);
        return QRect(tabs->tabBar()->mapTo(&window, local.topLeft()), local.size());
    }

    QImage shoot(const std::string& name)
    {
        const QImage image = WidgetTestSupport::ShootWindow(window, name);
        EXPECT_FALSE(image.isNull()) << name;
        return image;
    }

    // The shape of a tab: fill inside, frame on three or four edges.
    void expectTab(const QImage& image, int index, bool selected)
    {
        const QRect r = tabRect(index);
        const QColor fill = selected ? SELECTED_FILL : NORMAL_FILL;
        const QColor pen = selected ? SELECTED_PEN : NORMAL_PEN;
        const int bottom = r.bottom() - 1;
        SCOPED_TRACE("tab " + std::to_string(index));
        EXPECT_EQ(PixelAt(image, r.left() + 3, r.top() + 3), fill);
        EXPECT_EQ(PixelAt(image, r.left() + r.width() / 2, r.top()), pen) << "top";
        EXPECT_EQ(PixelAt(image, r.left(), r.top() + r.height() / 2), pen) << "left";
        EXPECT_EQ(PixelAt(image, r.right(), r.top() + r.height() / 2), pen) << "right";
        EXPECT_EQ(PixelAt(image, r.left() + 3, bottom), selected ? fill : pen) << "bottom";
        // The text, in the pen's colour or blended into the fill.
        EXPECT_GT(TopTabProbes::InkIn(image, QRect(r.left() + 1, r.top() + 1, r.width() - 18, r.height() - 3), selected), 0);
    }

    // A title wider than a tab: the tab at its widest, 18 "M" of the tab
    // font for the title and its icon and buttons on top, the elided title
    // in its first half and no text in the last 16 pixels inside its frame.
    void expectLongTitle(const QImage& image, int index, bool selected)
    {
        const QRect r = tabRect(index);
        const int room = 18 * QFontMetrics(TopTabFont()).horizontalAdvance(QLatin1Char('M'));
        EXPECT_GT(r.width(), room) << "tab " << index;
        EXPECT_LT(r.width(), room + room / 2) << "tab " << index;
        const QRect end(r.right() - 16, r.top() + 1, 16, r.height() - 3);
        EXPECT_EQ(TopTabProbes::InkIn(image, end, selected), 0) << "tab " << index;
        const QRect firstHalf(r.left() + 1, r.top() + 1, r.width() / 2, r.height() - 3);
        EXPECT_GT(TopTabProbes::InkIn(image, firstHalf, selected), 0) << "tab " << index;
    }

    // The columns of the tab between its first and its last text pixel.
    int inkWidth(const QImage& image, int index, bool selected) const
    {
        const QRect r = tabRect(index);
        int first = -1;
        int last = -1;
        for (int x = r.left() + 1; x < r.right(); ++x) {
            if (TopTabProbes::InkIn(image, QRect(x, r.top() + 1, 1, r.height() - 3), selected) > 0) {
                first = first == -1 ? x : first;
                last = x;
            }
        }
        return first == -1 ? 0 : last - first + 1;
    }

    void expectAnchors(const QImage& image, int current)
    {
        for (TabAnchorButton* anchor : anchors) {
            const bool selected = tabs->tabBar()->tabAt(anchor->geometry().center()) == current;
            const QRect r(anchor->mapTo(&window, QPoint(0, 0)), anchor->size());
            EXPECT_EQ(anchor->ShowsSelected(), selected);
            EXPECT_EQ(HasPixel(image, r, ANCHOR_SELECTED), selected);
            EXPECT_EQ(HasPixel(image, r, ANCHOR_NOT_SELECTED), !selected);
            // Inside its tab, 2 free pixels before the right edge's frame.
            const QRect tab = tabRect(tabs->tabBar()->tabAt(anchor->geometry().center()));
            EXPECT_EQ(r.right(), tab.right() - 3);
        }
    }

    QWidget window;
    DVTopTab* tabs = nullptr;
    std::vector<TabAnchorButton*> anchors;
    int stock = -1;
    int futures = -1;
    int web = -1;
};

TEST_F(TopTabScreens, StockCurrent)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QImage image = shoot("top_tab_stock");
    ASSERT_FALSE(image.isNull());
    expectTab(image, stock, true);
    expectTab(image, futures, false);
    expectTab(image, web, false);
    expectLongTitle(image, web, false);
    expectAnchors(image, stock);
    EXPECT_EQ(tabs->tabBar()->tabButton(web, QTabBar::RightSide) == nullptr ||
                  qobject_cast<TabAnchorButton*>(tabs->tabBar()->tabButton(web, QTabBar::RightSide)) == nullptr,
              true);
    EXPECT_EQ(QFontInfo(TopTabFont()).family(), WidgetTestSupport::SimSunFace());
    EXPECT_EQ(anchors.front()->toolTip(), QStringLiteral("锚定标签页"));
}

TEST_F(TopTabScreens, PressOnTheFuturesAnchor)
{
    ASSERT_FALSE(shoot("top_tab_before_press").isNull());
    QTest::mouseClick(anchors.back(), Qt::LeftButton, {}, anchors.back()->rect().center());
    EXPECT_EQ(tabs->currentIndex(), futures);
    const QImage image = shoot("top_tab_futures");
    ASSERT_FALSE(image.isNull());
    expectTab(image, stock, false);
    expectTab(image, futures, true);
    expectAnchors(image, futures);
}

TEST_F(TopTabScreens, WebTabCurrent)
{
    tabs->setCurrentIndex(web);
    const QImage image = shoot("top_tab_web");
    ASSERT_FALSE(image.isNull());
    expectTab(image, web, true);
    expectLongTitle(image, web, true);
    // No terminal tab is current: both anchors show the not-selected image.
    expectAnchors(image, web);
}

// The bar measures and elides titles in the font the style draws them in:
// a title that fits its tab is drawn whole.
TEST_F(TopTabScreens, ATitleThatFitsIsDrawnWhole)
{
    const QString title = QStringLiteral("深证成指");
    const int fits = tabs->addTab(standIn(QStringLiteral("fits")), title);
    tabs->addPlaceholderLineEdit();
    const QImage image = shoot("top_tab_fitting_title");
    ASSERT_FALSE(image.isNull());
    const int advance = QFontMetrics(TopTabFont()).horizontalAdvance(title);
    EXPECT_LT(tabRect(fits).width(), 18 * QFontMetrics(TopTabFont()).horizontalAdvance(QLatin1Char('M')));
    EXPECT_GE(inkWidth(image, fits, false), advance - 4) << "of " << advance;
    EXPECT_LE(inkWidth(image, fits, false), advance);
}

} // namespace

} // namespace TopTabScreens_test
