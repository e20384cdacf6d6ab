// A web tab's find bar on a real X server: "/" slides it in above the page,
// which moves down by the bar's height; a Chinese word typed is selected on
// the page; a missing one says so, in Chinese and drawn on the terminal's
// black window. Screenshots: build/artifacts/find_bar*.png.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QTranslator>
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
    // The terminal's main window: black, its tabs inheriting it.
    QPalette black = t.window->palette();
    black.setColor(QPalette::Window, Qt::black);
    t.window->setPalette(black);
    t.tabs->setPalette(QPalette());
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
    {
        // The terminal's catalogue, for this search only.
        QTranslator catalogue;
        ASSERT_TRUE(catalogue.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&catalogue);
        bar->ui.searchLineEdit->selectAll();
        Commit(bar->ui.searchLineEdit, QString::fromUtf8("上海深圳"));
        const QString info = bar->ui.searchInfo->text();
        QCoreApplication::removeTranslator(&catalogue);
        EXPECT_EQ(info, QString::fromUtf8("未找到"));
    }
    QCoreApplication::processEvents();
    const QImage shot = t.window->grab().toImage();
    WidgetTestSupport::SaveArtifact(shot, "find_bar_not_found");
    // Drawn: inside the label, pixels far from its background.
    QLabel* label = bar->ui.searchInfo;
    ASSERT_TRUE(label->isVisible());
    const QRect box(label->mapTo(t.window, QPoint(0, 0)), label->size());
    ASSERT_GT(box.width(), 10);
    const QImage inLabel = shot.copy(box);
    const QRgb background = inLabel.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < inLabel.height(); ++y)
        for (int x = 0; x < inLabel.width(); ++x)
            ink += std::abs(qGray(inLabel.pixel(x, y)) - qGray(background)) > 80 ? 1 : 0;
    EXPECT_GE(ink, 20) << "the label's text is not seen on its background";
    EXPECT_NE(QColor(background), QColor(Qt::black)) << "the bar shows the window's black";

    QTest::keyClick(bar->ui.searchLineEdit, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return bar->isHidden(); }));
    ASSERT_TRUE(WaitUntil([&] { return view->y() == viewTop; }));
}

} // namespace FindBarScreens_test
