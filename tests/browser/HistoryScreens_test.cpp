// The history's menu, dialog and address completion on a real X server,
// with Chinese titles in the CJK font: screenshots (build/artifacts/
// history_menu.png, history_dialog.png, history_completion_popup.png) and
// probes of their geometry and fonts; in a web tab's location bar the
// popup's keys and a chosen row, against the program's nginx.

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebHistoryInterface>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "EditTreeView.h"
#include "HistoryCompleter.h"
#include "HistoryCompletionModel.h"
#include "HistoryDialog.h"
#include "HistoryManager.h"
#include "HistoryMenu.h"
#include "HistoryModel.h"
#include "LocationBar.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace {

// Chinese titles of the pages, newest first.
const char* const HISTORY_SCREEN_TITLES[] = {"上证指数行情", "深证成指走势", "创业板资讯", "沪深三百", "国债收益率"};

// The visits of the screens: three pages today, two a day and two days ago.
void fillScreensHistory(HistoryManager* history, const QString& base)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<HistoryEntry> list;
    for (int i = 0; i < 5; ++i) {
        const QDateTime when = i < 3 ? now.addSecs(-i) : QDateTime(now.date().addDays(2 - i), QTime(10, 30));
        list << HistoryEntry(base + QStringLiteral("history/page%1.html").arg(i), when,
                             QString::fromUtf8(HISTORY_SCREEN_TITLES[i]));
    }
    history->replaceEntries(list, false);
}

// The program's nginx, serving the screens' pages under "history/".
QString nginxBase()
{
    const std::string folder = BrowserTestSupport::TestNginx().www("history");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 5; ++i)
        TestSupport::WriteFile(folder + "/page" + std::to_string(i) + ".html",
                               std::string("<html><head><meta charset=\"utf-8\"><title>") + HISTORY_SCREEN_TITLES[i]
                                   + "</title></head><body>" + HISTORY_SCREEN_TITLES[i] + "</body></html>");
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(""));
}

QImage grabShown(QWidget& widget, const std::string& name)
{
    QTest::qWait(200);
    const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
    WidgetTestSupport::SaveArtifact(image, name);
    return image;
}

class HistoryScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        history = BrowserApplication::sharedHistoryManager();
        history->clear();
    }
    void TearDown() override { history->clear(); }
    HistoryManager* history = nullptr;
};

} // namespace

// The menu with fixed actions, today's pages, a folder per earlier day, the
// two commands; the Chinese titles drawn in a font that has them.
TEST_F(HistoryScreensTest, TheMenuShowsFixedActionsPagesAndDayFolders)
{
    fillScreensHistory(history, nginxBase());
    QAction back(QStringLiteral("后退"), nullptr);
    QAction forward(QStringLiteral("前进"), nullptr);
    HistoryMenu menu;
    menu.setInitialActions({&back, &forward});
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shot = grabShown(menu, "history_menu");
    ASSERT_FALSE(shot.isNull());
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(texts.size(), 2 + 1 + 3 + 1 + 2 + 1 + 2) << texts.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(texts.at(3), QString::fromUtf8(HISTORY_SCREEN_TITLES[0]));
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{QStringLiteral("Show All History"), QStringLiteral("Clear History...")}));
    EXPECT_TRUE(QFontMetrics(menu.font()).inFont(QChar(0x884c)));  // 行
    QAction* page = menu.actions().at(3);
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(menu.actionGeometry(page))), 40) << "the title is drawn";
    menu.hide();
}

// The dialog at 758 x 450, its title column forty "m" wide, today's pages
// open under "Earlier Today".
TEST_F(HistoryScreensTest, TheDialogShowsTheDaysAndTheirPages)
{
    fillScreensHistory(history, nginxBase());
    HistoryDialog dialog(nullptr, history);
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "history_dialog");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog.size(), QSize(758, 450));
    EXPECT_EQ(dialog.tree->header()->sectionSize(0), 40 * dialog.fontMetrics().horizontalAdvance(QLatin1Char('m')));
    const QModelIndex today = dialog.tree->model()->index(0, 0);
    ASSERT_TRUE(dialog.tree->isExpanded(today));
    const QModelIndex first = dialog.tree->model()->index(0, 0, today);
    const QRect cell = dialog.tree->visualRect(first);
    const QPoint origin = dialog.tree->viewport()->mapTo(&dialog, cell.topLeft());
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(QRect(origin, cell.size()))), 40);
    EXPECT_EQ(first.data().toString(), QString::fromUtf8(HISTORY_SCREEN_TITLES[0]));
}

// In a web tab's location bar, the first letters of the visited addresses
// open the popup: address column 65 % of its width, titles in the light
// font; Tab and Shift+Tab move the selection, Escape closes it, and a row
// chosen puts its whole address into the bar and loads it.
TEST_F(HistoryScreensTest, TheLocationBarCompletesFromTheHistory)
{
    ASSERT_TRUE(BrowserTestSupport::TestNginx().ready) << BrowserTestSupport::TestNginx().log();
    const QString base = nginxBase();
    fillScreensHistory(history, base);
    BrowserTestSupport::TerminalWindow terminal;
    WebView* view = terminal.tabs->makeNewTab(true);
    ASSERT_NE(view, nullptr);
    LocationBar* bar = terminal.tabs->currentLineEdit();
    ASSERT_NE(bar, nullptr);
    auto* completer = qobject_cast<HistoryCompleter*>(bar->completer());
    ASSERT_NE(completer, nullptr);
    bar->setFocus();
    QTRY_VERIFY(bar->hasFocus());
    QTest::keyClicks(bar, QStringLiteral("127.0"));
    QAbstractItemView* popup = completer->popup();
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible() && popup->model()->rowCount() == 5, 5000);
    const QImage shot = grabShown(*popup, "history_completion_popup");
    ASSERT_FALSE(shot.isNull());
    auto* table = qobject_cast<QTableView*>(popup);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnWidth(0), static_cast<int>(0.65 * popup->width()));
    // A line of the font per row, so the popup's height holds every row shown.
    EXPECT_EQ(table->rowHeight(0), popup->fontMetrics().height());
    EXPECT_EQ(qvariant_cast<QFont>(popup->model()->index(0, 1).data(Qt::FontRole)).weight(), 25);
    const QRect title = popup->visualRect(popup->model()->index(0, 1));
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(title.translated(popup->viewport()->mapTo(popup, QPoint())))),
              20);

    QTest::keyClick(popup, Qt::Key_Tab);
    EXPECT_EQ(popup->currentIndex().row(), 0);
    QTest::keyClick(popup, Qt::Key_Tab);
    EXPECT_EQ(popup->currentIndex().row(), 1);
    QTest::keyClick(popup, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(popup->currentIndex().row(), 0);
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(!popup->isVisible());

    QTest::keyClick(bar, Qt::Key_Backspace);
    QTest::keyClicks(bar, QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 5000);
    QSignalSpy chosen(completer, qOverload<const QString&>(&QCompleter::activated));
    QTest::keyClick(popup, Qt::Key_Tab);
    QTest::keyClick(popup, Qt::Key_Tab);
    const QString address = popup->currentIndex().data(HistoryModel::UrlStringRole).toString();
    ASSERT_TRUE(address.startsWith(base)) << address.toStdString();
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), address);
    EXPECT_EQ(bar->text(), address);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(address), 5000);
}

// The main window's history menu hands a chosen page to the tab widget: a
// web tab current loads it there; a terminal page current loads nothing and
// opens no tab.
TEST_F(HistoryScreensTest, AChosenPageLoadsInTheCurrentWebTabOnly)
{
    ASSERT_TRUE(BrowserTestSupport::TestNginx().ready) << BrowserTestSupport::TestNginx().log();
    const QString base = nginxBase();
    fillScreensHistory(history, base);
    BrowserTestSupport::TerminalWindow terminal;
    auto* menu = terminal.window->findChild<HistoryMenu*>(QStringLiteral("historyMenu"));
    ASSERT_NE(menu, nullptr);
    const auto choose = [&](int page) {
        emit static_cast<QMenu*>(menu)->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(HISTORY_SCREEN_TITLES[page]))
                return action->trigger(), true;
        return false;
    };
    terminal.tabs->setCurrentWidget(terminal.stock);
    const int tabs = terminal.tabs->count();
    ASSERT_TRUE(choose(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminal.tabs->count(), tabs);
    EXPECT_EQ(terminal.tabs->currentWidget(), terminal.stock.data());

    WebView* view = terminal.tabs->makeNewTab(true);
    ASSERT_TRUE(choose(1));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl(base + QStringLiteral("history/page1.html")), 5000);
    EXPECT_EQ(terminal.tabs->count(), tabs + 1);
}
