// Real visits: pages with Chinese titles from the program's nginx, loaded in
// web tabs of the terminal's window, reach the shared history manager with
// their titles and its file; private browsing records nothing.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWebFrame>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "HistoryManager.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace HistoryVisits_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

namespace {

// Writes the page into the folder nginx serves and returns its address, so "history-news" gives an
// address ending in history-news.html. The charset tag has the title's bytes read as UTF-8, which
// the Chinese titles need.
QString visitPage(const char* name, const char* title)
{
    TestSupport::WriteFile(TestNginx().www(std::string(name) + ".html"),
                           std::string("<html><head><meta charset=\"utf-8\"><title>") + title +
                               "</title></head><body><p>" + title + "</p></body></html>");
    return QString::fromStdString(TestNginxAddress(std::string(name) + ".html"));
}

// The manager's visits of these addresses, newest first, as "address title".
QStringList visitsOf(const HistoryManager& history, const QStringList& addresses)
{
    QStringList lines;
    for (const HistoryEntry& entry : history.entries()) {
        // The manager is shared by the whole program, so visits of other pages are dropped before
        // any comparison.
        if (addresses.contains(entry.url))
            lines << entry.url + QLatin1Char(' ') + entry.title;
    }
    return lines;
}

} // namespace

TEST(HistoryVisits, PagesOfTheTerminalWindowAreRememberedWithTheirTitles)
{
    ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
    const QString quotes = visitPage("history-quotes", "行情首页");
    const QString news = visitPage("history-news", "新闻中心");
    const QString hidden = visitPage("history-private", "不留痕迹");
    const QStringList mine{quotes, news, hidden};
    HistoryManager* history = BrowserApplication::sharedHistoryManager();
    ASSERT_NE(history, nullptr);
    TerminalWindow t;
    WebView* first = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(first, QUrl(quotes)));
    ASSERT_TRUE(LoadAndWait(first, QUrl(news)));
    WebView* second = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(second, QUrl(quotes)));
    // The second tab's visit of quotes comes first, then news, then the first tab's visit. A
    // repeated address keeps one entry per visit, so quotes stands twice.
    const QStringList expected{quotes + QStringLiteral(" 行情首页"), news + QStringLiteral(" 新闻中心"),
                               quotes + QStringLiteral(" 行情首页")};
    // Polled because the comparison covers titles as well as addresses, and either may arrive
    // after the load is reported.
    EXPECT_TRUE(WaitUntil([&] { return visitsOf(*history, mine) == expected; }))
        << visitsOf(*history, mine).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(history->historyContains(quotes));
    EXPECT_TRUE(history->historyContains(news));

    BrowserApplication::instance()->setPrivateBrowsing(true);
    QSignalSpy added(history, &HistoryManager::entryAdded);
    // The outcome is kept and asserted only after the mode is switched back: a failing ASSERT
    // returns at once and would leave private browsing on for later tests.
    const bool loaded = LoadAndWait(first, QUrl(hidden));
    BrowserApplication::instance()->setPrivateBrowsing(false);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_FALSE(history->historyContains(hidden));
    EXPECT_EQ(visitsOf(*history, mine), expected);

    // Saved, then the page retitles itself: the new title reaches the file.
    ASSERT_TRUE(QMetaObject::invokeMethod(history, "save"));
    // The second tab still shows quotes, the newest visit, so the new title must land on the first
    // entry, which the save above has already written.
    second->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.title = '迟到的标题'"));
    ASSERT_TRUE(WaitUntil([&] { return history->entries().first().title == QStringLiteral("迟到的标题"); }));
    ASSERT_TRUE(QMetaObject::invokeMethod(history, "save"));
    // A second manager on the same file knows only what was saved, so equal entries show that the
    // later save carried the new title.
    HistoryManager fresh(nullptr, HistoryClock(), history->fileName());
    EXPECT_EQ(fresh.entries(), history->entries());
    EXPECT_EQ(visitsOf(fresh, mine).value(0), quotes + QStringLiteral(" 迟到的标题"));
}

} // namespace HistoryVisits_test
