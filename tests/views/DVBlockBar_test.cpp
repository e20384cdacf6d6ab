// The block bars and their group: which choice emits what, the menu, and the
// bar's look in both states, probed on an offscreen paint.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include "DVBlockBar.h"
#include "QuoteViewStyles.h"
#include "PaintHost.h"
#include "WidgetTestSupport.h"

namespace DVBlockBar_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

std::list<BlockEntry> threeBlocks()
{
    return {{0, QStringLiteral("SHA")}, {2, QStringLiteral("SZA")}, {6, QStringLiteral("SHSZA")}};
}


// Anti-aliased small text rarely hits its colour exactly: a grey pixel of
// at least this level stands for grey text on black.
bool hasLightGrey(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = PixelAt(image, x, y);
            if (c.red() >= 150 && c.red() == c.green() && c.green() == c.blue() && c.red() <= 230)
                return true;
        }
    return false;
}

// The black text on the selected bar's light grey, by the same reasoning.
bool hasDarkGrey(const QImage& image, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = PixelAt(image, x, y);
            if (c.red() <= 100 && c.red() == c.green() && c.green() == c.blue())
                return true;
        }
    return false;
}

bool press(DVBlockBar& bar, QPointF p)
{
    QMouseEvent event(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    return bar.MousePress(&event);
}

TEST(DVBlockBar, LookupsOutsideTheList)
{
    DVBlockBar bar(nullptr);
    bar.SetBlocks(threeBlocks(), 0);
    EXPECT_EQ(bar.BlockIdAt(2), 6);
    EXPECT_EQ(bar.BlockIdAt(3), 255);
    EXPECT_EQ(bar.BlockIdAt(-1), 255);
    EXPECT_EQ(bar.BlockNameAt(1), QStringLiteral("SZA"));
    EXPECT_TRUE(bar.BlockNameAt(3).isNull());
    EXPECT_EQ(bar.IndexOfBlock(6), 2);
    EXPECT_EQ(bar.IndexOfBlock(7), -1);
    EXPECT_EQ(bar.Height(), 17);
    ASSERT_EQ(bar.Menu()->actions().size(), 3);
    EXPECT_EQ(bar.Menu()->actions().at(2)->text(), QStringLiteral("SHSZA"));
    bar.SetBlocks({{1, QStringLiteral("SHB")}}, 0);
    EXPECT_EQ(bar.Menu()->actions().size(), 1) << "the menu is rebuilt, not added to";
}

TEST(DVBlockBar, ChoicesAndTheirEmissions)
{
    DVBlockBar a(nullptr), b(nullptr), c(nullptr);
    for (DVBlockBar* bar : {&a, &b, &c})
        bar->SetBlocks(threeBlocks(), 0);
    DVBlockBarGroup group;
    for (DVBlockBar* bar : {&a, &b, &c})
        group.AddBar(bar);
    group.AddBar(nullptr);
    QSignalSpy spy(&group, &DVBlockBarGroup::BlockChanged_SIGNAL);

    // SetCurrent(true, 7) on three blocks: index kept, selected, emitted.
    a.SetCurrent(true, 7);
    EXPECT_EQ(a.CurrentIndex(), 0u);
    EXPECT_TRUE(a.Selected());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(group.CurrentBar(), &a);
    // The same block again: nothing.
    a.SetCurrent(true, 0);
    EXPECT_EQ(spy.count(), 1);
    // Another bar takes the selection from the first.
    b.SetCurrent(true, 2);
    EXPECT_FALSE(a.Selected());
    EXPECT_EQ(group.CurrentBar(), &b);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(1).toUInt(), 2u);

    // A body click: twice on a bar that was not selected, once on the selected one.
    a.SetRect(QRectF(0, 0, 100, 17));
    spy.clear();
    EXPECT_TRUE(press(a, QPointF(10, 8)));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(press(a, QPointF(10, 8)));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(press(a, QPointF(150, 8)));
    EXPECT_FALSE(press(a, QPointF(10, 30)));

    // The menu: the current block emits nothing, another one is chosen.
    spy.clear();
    a.ActionTrigged_SLOT(a.Menu()->actions().at(0));
    EXPECT_EQ(spy.count(), 0);
    a.Menu()->actions().at(1)->trigger();
    EXPECT_EQ(a.CurrentIndex(), 1u);
    EXPECT_EQ(spy.count(), 1);

    group.RemoveBar(&c);
    c.SetCurrent(true, 1);
    EXPECT_EQ(spy.count(), 1) << "a removed bar no longer reaches the group";
}

TEST(DVBlockBar, TwoEntriesOfOneNameChooseTheFirst)
{
    DVBlockBar bar(nullptr);
    bar.SetBlocks({{0xFF20, QStringLiteral("Mine")}, {0xFF20, QStringLiteral("Mine")}, {7, QStringLiteral("X")}}, 2);
    bar.Menu()->actions().at(1)->trigger();
    EXPECT_EQ(bar.CurrentIndex(), 0u);
}

TEST(DVBlockBar, ArrowOpensTheMenu)
{
    PaintHost<DVBlockBar> host;
    host.resize(200, 40);
    host.show();
    DVBlockBar bar(&host);
    bar.SetBlocks(threeBlocks(), 0);
    bar.SetRect(QRectF(0, 20, 100, 17));
    const double fh = QFontMetrics(ViewConstants::BlockBarFont()).height();
    EXPECT_DOUBLE_EQ(bar.ArrowRect().left(), 100 - 1.2 * fh);
    QSignalSpy spy(&bar, &DVBlockBar::BlockChanged_SIGNAL);
    EXPECT_TRUE(press(bar, QPointF(99, 25)));
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return bar.Menu()->isVisible(); }, 5000));
    EXPECT_EQ(spy.count(), 0);
    bar.Menu()->hide();
}

TEST(DVBlockBar, PaintsBothStatesAndNothingForATooWideName)
{
    PaintHost<DVBlockBar> host;
    host.resize(300, 40);
    DVBlockBar plain(&host), chosen(&host), wide(&host);
    plain.SetBlocks(threeBlocks(), 0);
    chosen.SetBlocks(threeBlocks(), 1);
    wide.SetBlocks({{0, QStringLiteral("AVERYLONGBLOCKNAMEINDEED")}}, 0);
    plain.SetRect(QRectF(0, 10, 100, 17));
    chosen.SetRect(QRectF(100, 10, 100, 17));
    wide.SetRect(QRectF(200, 10, 100, 17));
    chosen.SetSelected(true);
    host.items = {&plain, &chosen, &wide};
    const QImage image = host.grab().toImage();
    const double fh = QFontMetrics(ViewConstants::BlockBarFont()).height();
    const int arrowX = static_cast<int>(100 - 0.6 * fh);
    const int arrowY = static_cast<int>(10 + fh - 2);

    // Not selected: black body, red border, grey text and arrow.
    EXPECT_EQ(PixelAt(image, 5, 15), QColor(0, 0, 0));
    EXPECT_EQ(PixelAt(image, 50, 10), QColor(255, 60, 60));
    EXPECT_EQ(PixelAt(image, 0, 20), QColor(255, 60, 60));
    EXPECT_TRUE(hasLightGrey(image, QRect(1, 11, 70, 15)));
    EXPECT_EQ(PixelAt(image, arrowX, arrowY), QColor(230, 230, 230));
    EXPECT_EQ(PixelAt(image, static_cast<int>(100 - 1.2 * fh), 18), QColor(255, 60, 60)) << "separator";
    // Selected: grey body, black text and arrow, red border.
    EXPECT_EQ(PixelAt(image, 105, 15), QColor(230, 230, 230));
    EXPECT_EQ(PixelAt(image, 150, 10), QColor(255, 60, 60));
    EXPECT_TRUE(hasDarkGrey(image, QRect(101, 11, 70, 15)));
    EXPECT_EQ(PixelAt(image, 100 + arrowX, arrowY), QColor(0, 0, 0));
    // Too wide a name: the whole bar unpainted.
    EXPECT_FALSE(HasPixel(image, QRect(201, 10, 99, 18), QColor(255, 60, 60)));
    EXPECT_FALSE(HasPixel(image, QRect(201, 10, 99, 18), QColor(230, 230, 230)));
}

} // namespace

} // namespace DVBlockBar_test
