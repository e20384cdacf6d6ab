// The tab widget in a window set up as the terminal's: web tabs beside the
// two terminal pages, closing and reopening, the tab bar's keys and action,
// where addresses open, and the saved tab state.

#include <QUrl>
#include <gtest/gtest.h>

#include <random>

#include <QAction>
#include <QDataStream>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWebFrame>
#include <QWebHistory>

#include "BrowserApplication.h"
#include "LocationBar.h"
#include "BrowserStateFormat.h"
#include "BrowserTestSupport.h"
#include "TabBar.h"
#include "TabWidget.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace TabWidget_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

namespace {

class TabWidgetTest : public ::testing::Test
{
protected:
    // A web tab with the page loaded, made current.
    WebView* openPage(const QUrl& url)
    {
        WebView* view = t.tabs->makeNewTab(true);
        EXPECT_TRUE(LoadAndWait(view, url));
        return view;
    }

    TerminalWindow t;
};

} // namespace

TEST_F(TabWidgetTest, RecentlyClosedKeepsNineNewestFirstAndReopensWithHistory)
{
    for (int i = 0; i < 10; ++i) {
        WebView* view = openPage(FixtureUrl(QStringLiteral("links.html"), QStringLiteral("n=%1").arg(i)));
        if (i == 9) {  // the last one gets a back history
            ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QStringLiteral("gbk.html"))));
        }
    }
    ASSERT_EQ(t.tabs->count(), 12);
    for (int i = 2; i < 12; ++i)
        t.tabs->closeTab(2);
    ASSERT_EQ(t.tabs->count(), 2);

    QMenu* menu = t.tabs->recentlyClosedTabsMenu();
    QMetaObject::invokeMethod(menu, "aboutToShow");
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 9);
    EXPECT_TRUE(entries.first()->text().endsWith(QStringLiteral("gbk.html")));
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(entries.at(i)->text().endsWith(QStringLiteral("n=%1").arg(9 - i))) << i;
    EXPECT_TRUE(t.tabs->recentlyClosedTabsAction()->isEnabled());

    QTest::keyClick(t.window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(t.tabs->count(), 3);
    WebView* reopened = t.tabs->webView(2);
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return reopened->url().fileName() == QStringLiteral("gbk.html"); }));
    EXPECT_TRUE(reopened->history()->canGoBack());
    EXPECT_EQ(reopened->history()->backItem().url().query(), QStringLiteral("n=9"));
}

TEST_F(TabWidgetTest, ModifiedFormAsksAndNoKeepsIt)
{
    WebView* form = openPage(FixtureUrl(QStringLiteral("form.html")));
    form->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('note').focus()"));
    form->setFocus();
    QTest::keyClicks(form, QStringLiteral("buy"));
    ASSERT_TRUE(WaitUntil([&] { return form->page()->isModified(); }));

    WidgetTestSupport::ModalAnswer no([](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No); });
    t.tabs->closeTab(2);
    EXPECT_TRUE(no.Answered());
    EXPECT_EQ(t.tabs->count(), 3);
    EXPECT_FALSE(t.tabs->recentlyClosedTabsAction()->isEnabled());

    // A web tab that never had an address asks nothing and is not kept.
    t.tabs->makeNewTab(true);
    WidgetTestSupport::ModalAnswer none([](QWidget* box) { box->close(); }, 500);
    t.tabs->closeTab(3);
    EXPECT_EQ(t.tabs->count(), 3);
    EXPECT_FALSE(t.tabs->recentlyClosedTabsAction()->isEnabled());
}

TEST_F(TabWidgetTest, CloseOtherTabsClosesFromTheEnd)
{
    openPage(FixtureUrl(QStringLiteral("utf8.html")));
    openPage(FixtureUrl(QStringLiteral("gbk.html")));
    openPage(FixtureUrl(QStringLiteral("links.html")));
    ASSERT_EQ(t.tabs->count(), 5);
    QWidget* kept = t.tabs->widget(2);
    QList<QWidget*> pages;
    for (int i = 0; i < 5; ++i)
        pages.append(t.tabs->widget(i));
    QList<QWidget*> closed;
    QObject::connect(t.tabs, &TabWidget::tabsChanged, [&] {
        for (QWidget* page : pages) {
            if (t.tabs->indexOf(page) == -1 && !closed.contains(page))
                closed.append(page);
        }
    });
    t.tabs->closeOtherTabs(2);
    EXPECT_EQ(closed, (QList<QWidget*>{pages[4], pages[3], pages[1], pages[0]}));
    EXPECT_EQ(t.tabs->count(), 1);
    EXPECT_EQ(t.tabs->widget(0), kept);
    EXPECT_EQ(t.tabs->lineEditStack()->count(), 1);

    // The terminal pages were only taken out of the row; they can come back.
    t.tabs->addTab(t.stock, QStringLiteral("Stock"));
    t.tabs->addPlaceholderLineEdit();
    EXPECT_EQ(t.tabs->indexOf(t.stock), 1);
}

TEST_F(TabWidgetTest, TabShortcutsSelectByPositionWhateverTheTabHolds)
{
    openPage(FixtureUrl(QStringLiteral("utf8.html")));
    ASSERT_EQ(t.tabs->currentIndex(), 2);
    QTest::keyClick(t.window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(t.tabs->currentIndex(), 0);
    QTest::keyClick(t.window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(t.tabs->currentIndex(), 2);
    QTest::keyClick(t.window, Qt::Key_4, Qt::ControlModifier);  // no fourth tab
    EXPECT_EQ(t.tabs->currentIndex(), 2);
    t.tabs->nextTab();
    EXPECT_EQ(t.tabs->currentIndex(), 0);
    t.tabs->previousTab();
    EXPECT_EQ(t.tabs->currentIndex(), 2);
}

TEST_F(TabWidgetTest, TitleWithAmpersandShowsOnceAndTravelsUnchanged)
{
    QSignalSpy titles(t.tabs, &TabWidget::setCurrentTitle);
    openPage(FixtureUrl(QStringLiteral("utf8.html")));
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->tabText(2) != QStringLiteral("Untitled"); }));
    EXPECT_EQ(t.tabs->tabText(2), QStringLiteral("上证指数 && 行情"));
    EXPECT_EQ(t.tabs->tabBar()->tabText(2), QStringLiteral("上证指数 && 行情"));
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last().value(0).toString(), QStringLiteral("上证指数 & 行情"));
    openPage(FixtureUrl(QStringLiteral("gbk.html")));
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->tabText(3) == QStringLiteral("深证成指"); }));
}

// An untitled page's tab shows its address without the password.
TEST_F(TabWidgetTest, AnUntitledTabShowsItsAddressWithoutThePassword)
{
    WebView* view = t.tabs->makeNewTab(true);
    view->loadUrl(QUrl(QStringLiteral("http://user:secret@127.0.0.1:9/quote.html")));
    emit view->titleChanged(QString());
    EXPECT_EQ(t.tabs->tabText(2), QStringLiteral("http://user@127.0.0.1:9/quote.html"));
    EXPECT_EQ(t.tabs->tabToolTip(2), t.tabs->tabText(2));
}

// Web → terminal page → web: the view is connected once, so its progress
// reaches the window once per step.
TEST_F(TabWidgetTest, SwitchingThroughATerminalPageConnectsOnce)
{
    WebView* view = openPage(FixtureUrl(QStringLiteral("utf8.html")));
    t.tabs->setCurrentIndex(0);
    EXPECT_EQ(t.tabs->currentWebView(), nullptr);
    EXPECT_EQ(t.tabs->lineEditStack()->currentIndex(), 2);  // still the web tab's bar
    t.tabs->setCurrentIndex(2);
    QSignalSpy progress(t.tabs, &TabWidget::loadProgress);
    emit view->loadProgress(42);
    EXPECT_EQ(progress.count(), 1);
}

TEST_F(TabWidgetTest, WhereAddressesOpen)
{
    // CurrentTab on a terminal page loads nothing.
    t.tabs->setCurrentIndex(0);
    t.tabs->loadUrl(FixtureUrl(QStringLiteral("utf8.html")), TabWidget::CurrentTab);
    EXPECT_EQ(t.tabs->count(), 2);

    t.tabs->loadUrl(FixtureUrl(QStringLiteral("utf8.html")), TabWidget::NewBackgroundTab);
    EXPECT_EQ(t.tabs->count(), 3);
    EXPECT_EQ(t.tabs->currentIndex(), 0);
    t.tabs->loadUrl(FixtureUrl(QStringLiteral("gbk.html")), TabWidget::NewSelectedTab);
    EXPECT_EQ(t.tabs->count(), 4);
    EXPECT_EQ(t.tabs->currentIndex(), 3);
    EXPECT_EQ(t.tabs->currentLineEdit()->text(), FixtureUrl(QStringLiteral("gbk.html")).toString());

    // Return with Alt in a location bar opens a new selected tab.
    LocationBar* bar = t.tabs->currentLineEdit();
    bar->setText(FixtureUrl(QStringLiteral("links.html")).toString());
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(t.tabs->count(), 5);
    EXPECT_EQ(t.tabs->currentIndex(), 4);
}

TEST_F(TabWidgetTest, StateRoundTripAndRefusals)
{
    openPage(FixtureUrl(QStringLiteral("utf8.html")));
    const QByteArray state = t.tabs->saveState();

    // Into a fresh window whose current tab is an empty web tab: the first
    // address goes there, the other two behind it.
    BrowserMainWindow fresh;
    fresh.setUpPlain();
    fresh.resize(1000, 700);
    ASSERT_EQ(fresh.tabs()->count(), 1);
    ASSERT_TRUE(fresh.tabs()->restoreState(state));
    ASSERT_EQ(fresh.tabs()->count(), 3);
    WebView* restored = fresh.tabs()->webView(2);
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return restored->url().fileName() == QStringLiteral("utf8.html"); }));
    EXPECT_TRUE(fresh.tabs()->webView(0)->url().isEmpty());
    {
        const auto a = BrowserState::DecodeTabState(fresh.tabs()->saveState());
        const auto b = BrowserState::DecodeTabState(state);
        EXPECT_EQ(a.value->addresses, b.value->addresses);
        EXPECT_EQ(a.value->currentIndex, b.value->currentIndex);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.value->histories[i].toHex().toStdString(), b.value->histories[i].toHex().toStdString()) << i;
    }
    EXPECT_EQ(fresh.tabs()->saveState(), state);

    const QByteArray before = fresh.tabs()->saveState();
    QByteArray wrongMarker = state;
    wrongMarker[3] = static_cast<char>(0xAB);
    for (const QByteArray& bad : {QByteArray(), wrongMarker, state.left(state.size() - 1)}) {
        EXPECT_FALSE(fresh.tabs()->restoreState(bad));
        EXPECT_EQ(fresh.tabs()->count(), 3);
        EXPECT_EQ(fresh.tabs()->saveState(), before);
    }
}

// Every truncation and random byte changes of a saved state: a refused one
// changes nothing, an accepted one adds at most one tab per address.
TEST_F(TabWidgetTest, DamagedStatesChangeNothing)
{
    openPage(FixtureUrl(QStringLiteral("utf8.html")));
    const QByteArray state = t.tabs->saveState();
    const int lastHistory = BrowserState::DecodeTabState(state).value->histories.last().size();
    ASSERT_GT(lastHistory, 0);
    TabWidget target;
    target.addTab(new QLabel(QStringLiteral("page")), QStringLiteral("page"));
    target.addPlaceholderLineEdit();
    for (int cut = 0; cut < state.size(); ++cut)
        ASSERT_FALSE(target.restoreState(state.left(cut))) << cut;
    EXPECT_EQ(target.count(), 1);

    std::mt19937 random(28);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = state;
        // Only the record's own fields, up to the last history's length word:
        // the history bytes are the web engine's own to read (the fuzz
        // target covers the record's reader whole).
        const int headerEnd = state.size() - lastHistory;
        bytes[static_cast<int>(random() % static_cast<unsigned>(headerEnd))] = static_cast<char>(random());
        const int before = target.count();
        const auto decoded = BrowserState::DecodeTabState(bytes);
        EXPECT_EQ(target.restoreState(bytes), static_cast<bool>(decoded));
        const int added = target.count() - before;
        EXPECT_EQ(added, decoded ? decoded.value->addresses.size() : 0);
        while (target.count() > 1)
            target.closeTab(1);
        // Closed tabs go later, as between a user's clicks: 2,000 rounds of
        // them left in the window made each new tab slower than the last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(TabWidgetTest, TabBarActionFollowsTheFlagAndTheCount)
{
    TabWidget tabs;
    tabs.show();
    TabBar* bar = tabs.tabBar();
    QAction* view = bar->viewTabBarAction();
    tabs.makeNewTab(true);
    const struct
    {
        bool flag;
        int tabs;
        const char* text;
        bool enabled;
        bool visible;
    } rows[] = {{true, 1, "Hide Tab Bar", true, true},    {false, 1, "Show Tab Bar", true, false},
                {false, 2, "Hide Tab Bar", false, true},  {true, 2, "Hide Tab Bar", false, true},
                {false, 2, "Hide Tab Bar", false, true},  {false, 1, "Show Tab Bar", true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The flag first: adding and closing tabs must re-apply the rule.
        bar->setShowTabBarWhenOneTab(row.flag);
        while (tabs.count() < row.tabs)
            tabs.makeNewTab(false);
        while (tabs.count() > row.tabs)
            tabs.closeTab(tabs.count() - 1);
        EXPECT_EQ(view->text(), QString::fromLatin1(row.text));
        EXPECT_EQ(view->isEnabled(), row.enabled);
        EXPECT_EQ(bar->isVisible(), row.visible);
    }
    while (tabs.count() > 1)
        tabs.closeTab(1);
    bar->setShowTabBarWhenOneTab(true);
    view->trigger();
    EXPECT_FALSE(bar->showTabBarWhenOneTab());
    EXPECT_EQ(view->text(), QStringLiteral("Show Tab Bar"));
    view->trigger();
    EXPECT_TRUE(bar->showTabBarWhenOneTab());
    EXPECT_EQ(view->text(), QStringLiteral("Hide Tab Bar"));
}

} // namespace TabWidget_test
