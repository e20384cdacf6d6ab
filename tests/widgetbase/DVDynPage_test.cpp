// The page base: black before any child paints, the focus on a click and a Tab.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "DVDynPage.h"
#include "WidgetTestSupport.h"

namespace DVDynPage_test {

namespace {

using WidgetTestSupport::PixelAt;
using WidgetTestSupport::WaitUntil;

TEST(DVDynPage, PaintsBlackAndTakesStrongFocus)
{
    DVDynPage page(nullptr);
    page.resize(120, 80);
    EXPECT_EQ(page.focusPolicy(), Qt::StrongFocus);
    // With this flag Qt fills the widget from its palette before any paint event, so no child is
    // drawn over an unpainted ground.
    EXPECT_TRUE(page.autoFillBackground());
    const QImage image = page.grab().toImage();
    EXPECT_EQ(PixelAt(image, 0, 0), QColor(0, 0, 0));
    // 119 and 79 are the last column and row of a 120 by 80 page; with the corner above, the fill
    // is checked end to end.
    EXPECT_EQ(PixelAt(image, 119, 79), QColor(0, 0, 0));

    page.SetBackColor(QColor(10, 20, 30));
    EXPECT_EQ(PixelAt(page.grab().toImage(), 60, 40), QColor(10, 20, 30));
}

TEST(DVDynPage, FocusByClickAndByTab)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    // Created after the edit, the page follows it in the tab chain, so one Tab from the edit lands
    // here.
    auto* page = new DVDynPage(&window);
    page->setMinimumSize(50, 50);
    layout->addWidget(edit);
    layout->addWidget(page);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    // The edit must really hold the focus first, or the page's focus below would not show that the
    // key moved it.
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, 3000));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(WaitUntil([&] { return page->hasFocus(); }, 3000));
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, 3000));
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(WaitUntil([&] { return page->hasFocus(); }, 3000));
}

} // namespace

} // namespace DVDynPage_test
