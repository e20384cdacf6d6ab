// The terminal's browser frame on a real X server: a screenshot with web
// tabs of Chinese titles (UTF-8 and GBK pages) beside the two terminal
// pages, probes of the navigation bar and the tab corners, and the quit
// question over the terminal's window.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "TabBar.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace BrowserFrameScreens_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

TEST(BrowserFrameScreens, TerminalFrameWithChineseWebTabs)
{
    TerminalWindow t;
    for (const char* page : {"utf8.html", "gbk.html"}) {
        WebView* view = t.tabs->makeNewTab(true);
        ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QLatin1String(page))));
    }
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->tabText(3) == QStringLiteral("深证成指"); }));
    EXPECT_EQ(t.tabs->tabText(2), QStringLiteral("上证指数 && 行情"));
    // The tab texts are drawn with a font that has the characters.
    EXPECT_TRUE(QFontMetrics(t.tabs->tabBar()->font()).inFont(QChar(0x6DF1)));

    const QRect corner = t.tabs->cornerWidget(Qt::TopRightCorner)->geometry();
    EXPECT_GT(corner.left(), t.tabs->width() / 2);
    EXPECT_LT(corner.top(), t.tabs->tabBar()->height());
    for (int i = 0; i < t.tabs->count(); ++i)
        EXPECT_NE(t.tabs->tabBar()->tabButton(i, QTabBar::RightSide), nullptr) << "close button of tab " << i;
    EXPECT_GE(t.tabs->lineEditStack()->width(), 120);
    // The location bars take four fifths of the splitter, the search field
    // the rest (set at build time, kept as the bar grew).
    const QList<int> sizes = t.window->navigationSplitter()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    const int total = sizes[0] + sizes[1];
    EXPECT_NEAR(sizes[0], total * 0.8, 3) << sizes[0] << " of " << total;
    EXPECT_TRUE(t.window->navigationBar()->isVisible());

    QTest::qWait(200);  // let the pages paint before the grab
    const std::string path = WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "browser_frame");
    EXPECT_FALSE(path.empty());
}

TEST(BrowserFrameScreens, SplitterSharesAndOtherCorners)
{
    TerminalWindow t;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("tabs"));
        settings.setValue(QStringLiteral("newTabButtonInRightCorner"), false);
        settings.setValue(QStringLiteral("oneCloseButton"), true);
    }
    t.tabs->loadTabSettings();
    QTest::qWait(50);
    auto* left = qobject_cast<QToolButton*>(t.tabs->cornerWidget(Qt::TopLeftCorner));
    auto* right = qobject_cast<QToolButton*>(t.tabs->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->defaultAction(), t.tabs->newTabAction());
    EXPECT_EQ(right->defaultAction(), t.tabs->closeTabAction());
    EXPECT_LT(left->geometry().left(), t.tabs->width() / 2);
    for (int i = 0; i < t.tabs->count(); ++i)
        EXPECT_EQ(t.tabs->tabBar()->tabButton(i, QTabBar::RightSide), nullptr) << i;
    WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "browser_frame_corners");
    QSettings().clear();
}

// Quitting with only the terminal's window and its two pages: the question
// box over that window, grabbed from the screen; No keeps the program.
TEST(BrowserFrameScreens, QuitConfirmationOverTheTerminalWindow)
{
    TerminalWindow t;
    QTest::qWait(100);
    QRect boxGeometry;
    WidgetTestSupport::ModalAnswer no([&boxGeometry](QWidget* box) {
        QTest::qWait(200);  // mapped and painted
        boxGeometry = box->frameGeometry();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        WidgetTestSupport::SaveArtifact(screen, "quit_confirmation");
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No);
    });
    // A quit ends this loop too (with 0). Not QApplication::exec(): its
    // return emits aboutToQuit, on which the web engine drops its timer, and
    // later tests' page loads then waited seconds for the engine's next
    // timer. Nor QCoreApplication::exit(7), which would end at once every
    // later loop (a drag's) that no application loop starts over.
    QEventLoop loop;
    QTimer::singleShot(0, BrowserApplication::instance(), &BrowserApplication::quitBrowser);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(7); });
    deadline.start(3000);
    EXPECT_EQ(loop.exec(), 7);
    ASSERT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), QStringLiteral("There are 1 windows and 2 tabs open\nDo you want to quit anyway?"));
    // Over the window it asks about.
    EXPECT_TRUE(t.window->frameGeometry().intersects(boxGeometry));
    EXPECT_TRUE(t.window->isVisible());
}

} // namespace BrowserFrameScreens_test
