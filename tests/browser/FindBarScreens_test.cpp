// A web tab's find bar on a real X server: "/" slides it in above the page,
// which moves down by the bar's height; a Chinese word typed is selected on
// the page; a missing one says so. Screenshot: build/artifacts/find_bar.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QTimeLine>
#include <QWebView>

#include "BrowserTestSupport.h"
#include "LineEdit.h"
#include "SearchBar.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace FindBarScreens_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

void Commit(QWidget* field, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

TEST(FindBarScreens, SlashSlidesTheBarInAndFindsChinese)
{
    TerminalWindow t;
    WebView* view = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QStringLiteral("utf8.html"))));
    SearchBar* bar = t.tabs->webViewSearch(t.tabs->currentIndex());
    ASSERT_NE(bar, nullptr);
    const int viewTop = view->y();

    t.window->setFocus();
    QTest::keyClick(t.window, Qt::Key_Slash);
    ASSERT_TRUE(bar->isVisible());
    auto* line = bar->findChild<QTimeLine*>();
    ASSERT_TRUE(WaitUntil([&] { return line->state() == QTimeLine::NotRunning; }));
    const int h = bar->ui.searchLineEdit->parentWidget()->height();
    ASSERT_TRUE(WaitUntil([&] { return bar->height() == h && view->y() == viewTop + h; }));
    EXPECT_EQ(bar->y(), viewTop);
    EXPECT_TRUE(bar->ui.searchLineEdit->hasFocus());

    Commit(bar->ui.searchLineEdit, QString::fromUtf8("指数"));
    EXPECT_EQ(view->selectedText(), QString::fromUtf8("指数"));
    EXPECT_TRUE(bar->ui.searchInfo->text().isEmpty());
    QCoreApplication::processEvents();
    const std::string path = WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "find_bar");
    EXPECT_FALSE(path.empty());

    bar->ui.searchLineEdit->selectAll();
    Commit(bar->ui.searchLineEdit, QString::fromUtf8("深圳"));
    EXPECT_EQ(bar->ui.searchLineEdit->text(), QString::fromUtf8("深圳"));
    EXPECT_EQ(bar->ui.searchInfo->text(), QStringLiteral("Not Found"));
    QCoreApplication::processEvents();
    WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "find_bar_not_found");

    QTest::keyClick(bar->ui.searchLineEdit, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return bar->isHidden(); }));
    ASSERT_TRUE(WaitUntil([&] { return view->y() == viewTop; }));
}

} // namespace FindBarScreens_test
