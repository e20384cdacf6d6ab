// The tab bar of the terminal's window on a real X server, against the
// program's nginx: double and middle clicks, the selection's address opened
// in a background tab (or refused with one log line), a tab's address
// dragged straight up out of the bar, links dropped on it, the tab width
// limit, and the context menu's slots (the bar's visibility and view action
// are TabWidget_test's).

#include <QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebElement>

#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LogCapture.h"
#include "TabBar.h"
#include "TabWidget.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace TabBar_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

namespace {

const QString LONG_TITLE = QStringLiteral("上海证券交易所与深圳证券交易所今日全部股票债券基金行情一览表及说明");

void WritePages()
{
    static bool written = false;
    if (written)
        return;
    written = true;
    TestSupport::Nginx& nginx = TestNginx();
    for (const char* name : {"a", "b", "c"}) {
        TestSupport::WriteFile(nginx.www(std::string(name) + ".html"),
                               "<html><head><title>" + std::string(name) + "</title></head><body>" + name +
                                   "</body></html>");
    }
    TestSupport::WriteFile(nginx.www("links.html"),
                           "<html><head><title>links</title></head><body style='margin:0'>"
                           // Queries of their own here and in the selection test: a page
                           // loaded a moment before may come from the engine's memory cache,
                           // and nginx would see no request.
                           "<a id='c' href='/c.html?dragged'"
                           " style='display:block;width:300px;height:80px;font-size:40px'>"
                           "to c</a></body></html>");
    TestSupport::WriteFile(nginx.www("amp.html"),
                           "<html><head><title>R&amp;D</title></head><body>amp</body></html>");
    TestSupport::WriteFile(nginx.www("long.html"), "<html><head><meta charset='utf-8'><title>" +
                                                        LONG_TITLE.toStdString() + "</title></head><body></body></html>");
}

QUrl PageUrl(const char* path)
{
    return QUrl(QString::fromStdString(TestNginxAddress(path)));
}

// A mouse event with the buttons held, as the server reports a move.
void SendMove(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// What a drag that started carried; the drag is cancelled once seen.
struct SeenDrag
{
    bool started = false;
    QList<QUrl> urls;
    QString text;
    QByteArray action;
};

// Watches for the drag the next event starts: runs inside the drag's own
// loop (the drag blocks the event that started it), takes its data, then
// lets `during` end it (a cancel by default).
void WatchForDrag(QObject* source, SeenDrag* seen, std::function<void()> during = {})
{
    QTimer::singleShot(0, source, [source, seen, during] {
        auto* drag = source->findChild<QDrag*>();
        if (drag == nullptr || drag->mimeData() == nullptr)
            return;
        seen->started = true;
        seen->urls = drag->mimeData()->urls();
        seen->text = drag->mimeData()->text();
        seen->action = drag->mimeData()->data(QStringLiteral("action"));
        if (during)
            during();
        else
            QDrag::cancel();
    });
}

// Inside a drag: the pointer goes to the point of the widget and the left
// button comes up there.
void MoveAndRelease(QWidget* widget, const QPoint& pos)
{
    QWidget* window = widget->window();
    const QPoint global = widget->mapToGlobal(pos);
    for (const QPoint& step : {global + QPoint(0, 5), global}) {
        QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(step), step, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window->windowHandle(), &move);
        QCoreApplication::processEvents();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(global), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &release);
}

// The text a tab is drawn with: QTabBar elides it in its style option.
struct TabOption : QTabBar
{
    static QStyleOptionTab Of(const QTabBar* bar, int index)
    {
        QStyleOptionTab option;
        (bar->*(&TabOption::initStyleOption))(&option, index);
        return option;
    }
};

class TabBarEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<TabWidget::OpenUrlIn>();
        WritePages();
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        bar = t.tabs->tabBar();
    }

    // A web tab with the page of nginx loaded; its index.
    int openPage(const char* path, bool makeCurrent = false)
    {
        WebView* view = t.tabs->makeNewTab(makeCurrent);
        EXPECT_TRUE(LoadAndWait(view, PageUrl(path))) << path;
        return t.tabs->webViewIndex(view);
    }

    // A point of the bar right of the last tab.
    QPoint emptyPoint() const
    {
        const QPoint p(bar->tabRect(bar->count() - 1).right() + 30, bar->height() / 2);
        EXPECT_EQ(bar->tabAt(p), -1);
        EXPECT_TRUE(bar->rect().contains(p));
        return p;
    }

    QPoint tabCentre(int index) const { return bar->tabRect(index).center(); }

    TerminalWindow t;
    TabBar* bar = nullptr;
};

} // namespace

TEST_F(TabBarEvents, DoubleAndMiddleClicks)
{
    openPage("a.html");
    openPage("b.html");
    enum Click { Double, Middle };
    const struct
    {
        const char* name;
        Click click;
        int tab;  // -1: where there is no tab
        int newTabs;
        QList<int> closed;
    } rows[] = {
        {"double-click on no tab", Double, -1, 1, {}},
        {"double-click on a tab", Double, 1, 0, {}},
        {"middle-click on tab 2", Middle, 2, 0, {2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy newTab(bar, &TabBar::newTab);
        QSignalSpy closeTab(bar, qOverload<int>(&TabBar::closeTab));
        QSignalSpy loadUrl(bar, &TabBar::loadUrl);
        const int before = t.tabs->count();
        const QPoint at = row.tab == -1 ? emptyPoint() : tabCentre(row.tab);
        if (row.click == Double) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, at);
            QTest::mouseDClick(bar, Qt::LeftButton, {}, at);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(bar, Qt::MiddleButton, {}, at);
        }
        EXPECT_EQ(newTab.count(), row.newTabs);
        QList<int> closed;
        for (const QList<QVariant>& args : closeTab)
            closed.append(args.at(0).toInt());
        EXPECT_EQ(closed, row.closed);
        EXPECT_EQ(loadUrl.count(), 0);
        EXPECT_EQ(t.tabs->count(), before + row.newTabs - row.closed.size());
    }
}

TEST_F(TabBarEvents, MiddleClickOpensOnlyWebAddressesFromTheSelection)
{
    ASSERT_TRUE(QApplication::clipboard()->supportsSelection());
    const QString file = QString::fromStdString(TestNginx().www("b.html"));
    const struct
    {
        QString selected;
        bool opens;
        std::size_t logLines;  // of a refusal
    } rows[] = {
        {QString::fromStdString(TestNginxAddress("b.html?selected")), true, 0},
        {QStringLiteral("javascript:alert(1)"), false, 1},
        {QStringLiteral("data:text/html,x"), false, 1},
        {QStringLiteral("ftp://127.0.0.1/"), false, 1},
        {file, false, 1},
        {QStringLiteral("127.0.0.1"), false, 1},
        {QStringLiteral("ftp://user:secret@127.0.0.1/"), false, 1},
        {QStringLiteral("javascript:x\nhttp://127.0.0.1/\r"), false, 1},
        {QStringLiteral("x\nhttp://u:secret@127.0.0.1/"), false, 1},
        {QStringLiteral("see http://u:sec@secret@127.0.0.1/a and ftp://v:secret@h/"), false, 1},
        // Nothing selected is no offer: nothing to refuse either.
        {QString(), false, 0},
        {QStringLiteral(" \n"), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected.toStdString());
        QApplication::clipboard()->setText(row.selected, QClipboard::Selection);
        ASSERT_EQ(QApplication::clipboard()->text(QClipboard::Selection), row.selected);
        TestSupport::LogCapture log;
        const std::size_t from = TestNginx().accessLines().size();
        const int before = t.tabs->count();
        const int current = t.tabs->currentIndex();
        QTest::mouseClick(bar, Qt::MiddleButton, {}, emptyPoint());
        if (row.opens) {
            ASSERT_EQ(t.tabs->count(), before + 1);
            EXPECT_EQ(t.tabs->currentIndex(), current) << "a background tab";
            EXPECT_GE(TestNginx().waitForAccessLine("\"GET /b.html?selected ", 10000, from,
                                                    [] { QCoreApplication::processEvents(); }),
                      0);
            WebView* view = t.tabs->webView(before);
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return view->url() == QUrl(row.selected); }));
            EXPECT_TRUE(log.Starting("Tab bar:").empty());
        } else {
            EXPECT_EQ(t.tabs->count(), before);
            EXPECT_EQ(log.Lines().size(), row.logLines);
            EXPECT_EQ(log.Starting("Tab bar: selection not opened (").size(), row.logLines);
            for (const TestSupport::LogLine& line : log.Lines())
                EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        }
    }
}

TEST_F(TabBarEvents, ADragStartsOnlyStraightUp)
{
    const int plain = openPage("a.html");
    // A page opened with a password in its address, titled with an "&".
    QUrl secretUrl = PageUrl("amp.html");
    secretUrl.setUserInfo(QStringLiteral("user:secret"));
    WebView* secretView = t.tabs->makeNewTab();
    ASSERT_TRUE(LoadAndWait(secretView, secretUrl));
    const int secret = t.tabs->webViewIndex(secretView);
    ASSERT_TRUE(WaitUntil([&] { return bar->tabText(secret) == QStringLiteral("R&&D"); }));
    ASSERT_EQ(bar->tabData(secret).toUrl().password(), QStringLiteral("secret"));
    const struct
    {
        int tab;
        QPoint moved;
        bool starts;
        QUrl carried;
        QString text;
    } rows[] = {
        {plain, {2, -11}, true, PageUrl("a.html"), QStringLiteral("a")},
        {plain, {-2, -11}, true, PageUrl("a.html"), QStringLiteral("a")},
        {plain, {2, -10}, false, {}, {}},
        {plain, {0, -10}, false, {}, {}},
        {plain, {3, -11}, false, {}, {}},
        {plain, {-3, -12}, false, {}, {}},
        // Out of the program go neither the password nor the bar's "&&".
        {secret, {0, -11}, true, secretUrl.adjusted(QUrl::RemovePassword), QStringLiteral("R&D")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.tab) + ": " + std::to_string(row.moved.x()) + ", " +
                     std::to_string(row.moved.y()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QUrl before = bar->tabData(row.tab).toUrl();
        const QPoint start = tabCentre(row.tab) + QPoint(0, bar->height() / 4);
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        SeenDrag seen;
        WatchForDrag(bar, &seen);
        SendMove(bar, start + row.moved, Qt::LeftButton);
        QCoreApplication::processEvents();
        if (!row.starts)
            QTest::mouseRelease(bar, Qt::LeftButton, {}, start + row.moved);
        EXPECT_EQ(seen.started, row.starts);
        if (row.starts) {
            EXPECT_EQ(seen.urls, QList<QUrl>{row.carried});
            EXPECT_EQ(seen.text, row.text);
            EXPECT_EQ(seen.action, QByteArrayLiteral("tab-reordering"));
        }
        EXPECT_EQ(bar->tabData(row.tab).toUrl(), before) << "the tab stays where it was";
    }
}

TEST_F(TabBarEvents, ATabDraggedOutAndBackMoves)
{
    const int tab = openPage("a.html");
    const QPoint start = tabCentre(tab) + QPoint(0, bar->height() / 4);
    QSignalSpy loadUrl(bar, &TabBar::loadUrl);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    SeenDrag seen;
    WatchForDrag(bar, &seen, [this] { MoveAndRelease(bar, tabCentre(0)); });
    SendMove(bar, start + QPoint(1, -11), Qt::LeftButton);
    ASSERT_TRUE(seen.started);
    EXPECT_TRUE(WaitUntil([&] { return bar->tabData(0).toUrl() == PageUrl("a.html"); }));
    EXPECT_EQ(t.tabs->tabText(1), QStringLiteral("Stock"));
    EXPECT_EQ(loadUrl.count(), 0);
    EXPECT_EQ(t.tabs->count(), 3);
}

// A tab may close while the drag runs (a page closing itself): the drop
// moves the dragged tab wherever it now is, or nothing once it is gone.
TEST_F(TabBarEvents, ATabClosedDuringTheDragLeavesTheOthersInPlace)
{
    const struct
    {
        const char* name;
        int closed;  // of the web tabs a, b, c, d; c is dragged onto b
        std::vector<std::string> after;
    } rows[] = {
        {"a tab before the dragged one", 0, {"c.html", "b.html", "d.html"}},
        {"the dragged tab", 2, {"a.html", "b.html", "d.html"}},
    };
    TestSupport::WriteFile(TestNginx().www("d.html"), "<html><head><title>d</title></head><body>d</body></html>");
    const int firstWeb = t.tabs->count();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<WebView*> views;
        for (const char* path : {"a.html", "b.html", "c.html", "d.html"})
            views.push_back(t.tabs->webView(openPage(path)));
        const QPoint start = tabCentre(t.tabs->webViewIndex(views[2])) + QPoint(0, bar->height() / 4);
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        SeenDrag seen;
        WatchForDrag(bar, &seen, [&] {
            t.tabs->closeTab(t.tabs->webViewIndex(views[row.closed]));
            MoveAndRelease(bar, tabCentre(t.tabs->webViewIndex(views[1])));
        });
        SendMove(bar, start + QPoint(0, -11), Qt::LeftButton);
        ASSERT_TRUE(seen.started);
        QCoreApplication::processEvents();
        std::vector<std::string> pages;
        for (int i = firstWeb; i < t.tabs->count(); ++i)
            pages.push_back(t.tabs->webView(i) != nullptr ? t.tabs->webView(i)->url().fileName().toStdString() : "?");
        EXPECT_EQ(pages, row.after);
        while (t.tabs->count() > firstWeb)
            t.tabs->closeTab(firstWeb);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(TabBarEvents, ALinkDraggedFromAPageOntoTheSecondTabLoadsThere)
{
    const int links = openPage("links.html", true);
    const int second = openPage("a.html");
    WebView* source = t.tabs->webView(links);
    WebView* target = t.tabs->webView(second);
    ASSERT_EQ(t.tabs->currentIndex(), links);
    const QRect link = source->page()->mainFrame()->findFirstElement(QStringLiteral("#c")).geometry();
    ASSERT_FALSE(link.isEmpty());
    const QPoint press = link.center();
    const std::size_t from = TestNginx().accessLines().size();
    QTest::mousePress(source, Qt::LeftButton, {}, press);
    SeenDrag seen;
    QTimer::singleShot(0, [&] {
        // The page's drag is the web engine's own QDrag, made on the view.
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* drag = widget->findChild<QDrag*>(QString(), Qt::FindDirectChildrenOnly);
            if (drag != nullptr && drag->mimeData() != nullptr) {
                seen.started = true;
                seen.urls = drag->mimeData()->urls();
                break;
            }
        }
        // Ends whatever drag runs, even one this did not see.
        MoveAndRelease(bar, tabCentre(second));
    });
    // Past the engine's hysteresis for links.
    for (int dy = 10; dy <= 60; dy += 10)
        SendMove(source, press + QPoint(0, dy), Qt::LeftButton);
    ASSERT_TRUE(seen.started);
    EXPECT_EQ(seen.urls, QList<QUrl>{PageUrl("c.html?dragged")});
    EXPECT_TRUE(WaitUntil([&] { return t.tabs->currentIndex() == second; }));
    EXPECT_GE(TestNginx().waitForAccessLine("\"GET /c.html?dragged ", 10000, from,
                                            [] { QCoreApplication::processEvents(); }),
              0);
    EXPECT_TRUE(WaitUntil([&] { return target->url() == PageUrl("c.html?dragged"); }));
    EXPECT_EQ(source->url(), PageUrl("links.html"));
}

TEST_F(TabBarEvents, DropsOpenOnlyWhatTheChoiceLets)
{
    const int second = openPage("a.html");
    openPage("b.html");
    const QString file = QString::fromStdString(TestNginx().www("b.html"));
    const struct
    {
        const char* name;
        QList<QUrl> urls;
        QString text;
        int on;  // tab, or -1 for no tab
        QUrl loads;
        TabWidget::OpenUrlIn in;
        int logLines;
    } rows[] = {
        {"link on the second tab", {PageUrl("c.html")}, QString(), second, PageUrl("c.html"), TabWidget::CurrentTab, 0},
        {"link on no tab", {PageUrl("b.html")}, QString(), -1, PageUrl("b.html"), TabWidget::NewSelectedTab, 0},
        {"text address on no tab", {}, QString::fromStdString(TestNginxAddress("a.html")), -1, PageUrl("a.html"),
         TabWidget::NewSelectedTab, 0},
        {"existing file", {QUrl::fromLocalFile(file)}, QString(), -1, QUrl::fromLocalFile(file),
         TabWidget::NewSelectedTab, 0},
        {"javascript link", {QUrl(QStringLiteral("javascript:alert(1)"))}, QString(), second, QUrl(), {}, 1},
        {"text that is no address", {}, QStringLiteral("just words"), -1, QUrl(), {}, 1},
        {"nothing at all", {}, QString(), second, QUrl(), {}, 0},
    };
    // A loading tab shows its address; the tabs earlier rows opened go, so
    // there is room right of the last tab for a drop on no tab.
    const int tabs = t.tabs->count();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        while (t.tabs->count() > tabs)
            t.tabs->closeTab(t.tabs->count() - 1);
        t.tabs->setCurrentIndex(0);
        QMimeData data;
        if (!row.urls.isEmpty())
            data.setUrls(row.urls);
        if (!row.text.isEmpty())
            data.setText(row.text);
        if (row.urls.isEmpty() && row.text.isEmpty())
            data.setData(QStringLiteral("application/x-other"), "x");
        const QPoint at = row.on == -1 ? emptyPoint() : tabCentre(row.on);
        QSignalSpy loadUrl(bar, &TabBar::loadUrl);
        TestSupport::LogCapture log;
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &drop);
        EXPECT_EQ(log.Starting("Tab bar: drop not opened (").size(), static_cast<std::size_t>(row.logLines));
        if (!row.loads.isValid()) {
            EXPECT_EQ(loadUrl.count(), 0);
            EXPECT_EQ(t.tabs->currentIndex(), 0);
            continue;
        }
        ASSERT_EQ(loadUrl.count(), 1);
        EXPECT_EQ(loadUrl.first().at(0).toUrl(), row.loads);
        EXPECT_EQ(loadUrl.first().at(1).value<TabWidget::OpenUrlIn>(), row.in);
        if (row.on != -1)
            EXPECT_EQ(t.tabs->currentIndex(), row.on);
        else
            EXPECT_EQ(t.tabs->currentIndex(), t.tabs->count() - 1);
    }
}

TEST_F(TabBarEvents, ALongChineseTitleIsAtMost18MWide)
{
    const int tab = openPage("long.html", true);
    ASSERT_TRUE(WaitUntil([&] { return bar->tabText(tab) == LONG_TITLE; }));
    // The limit is the title's room; the site icon, the close button and
    // the padding come on top of it, never a title's worth more.
    const int limit = 18 * bar->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    EXPECT_GT(bar->tabRect(tab).width(), limit) << "a title this long takes the whole limit";
    EXPECT_LT(bar->tabRect(tab).width(), limit + limit / 2);
    // The site icon lies wholly inside its tab.
    QWidget* icon = bar->tabButton(tab, bar->freeSide());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(16, 16));
    EXPECT_TRUE(bar->tabRect(tab).contains(icon->geometry())) << icon->geometry().x() << "," << icon->geometry().y();
    EXPECT_FALSE(WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "tab_bar_long_title").empty());
    EXPECT_NE(TabOption::Of(bar, tab).text, LONG_TITLE) << "drawn elided";
}

// A Chinese title shorter than the limit is drawn whole beside its site icon,
// with room for all of it: one just under the limit, which a cap on the
// whole tab (icon, close button and padding too) would cut ("GBK 编…").
TEST_F(TabBarEvents, AShortChineseTitleWithItsIconIsDrawnWhole)
{
    const QFontMetrics metrics = bar->fontMetrics();
    const auto width = [&](const QString& text) { return metrics.size(Qt::TextShowMnemonic, text).width(); };
    const int limit = 18 * metrics.horizontalAdvance(QLatin1Char('M'));
    QString title = QStringLiteral("GBK 编码页面");
    const QString more = QStringLiteral("的行情数据一览表与说明");
    for (int i = 0; width(title + more.at(i % more.size())) <= limit; ++i)
        title += more.at(i % more.size());
    ASSERT_LE(width(title), limit);
    ASSERT_GT(width(title) + 16, limit) << "the title alone fits, with the icon it would not";
    TestSupport::WriteFile(TestNginx().www("short.html"), "<html><head><meta charset='utf-8'><title>" +
                                                              title.toStdString() + "</title></head><body></body></html>");
    openPage("a.html");
    const int tab = openPage("short.html", true);
    ASSERT_TRUE(WaitUntil([&] { return bar->tabText(tab) == title; }));
    QWidget* icon = bar->tabButton(tab, bar->freeSide());
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(bar->tabRect(tab).contains(icon->geometry()));
    const QStyleOptionTab option = TabOption::Of(bar, tab);
    EXPECT_EQ(option.text, title) << "drawn elided";
    EXPECT_GE(bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar).width(), width(title));
    EXPECT_FALSE(WidgetTestSupport::SaveArtifact(bar->grab().toImage(), "tab_bar_short_title").empty());
}

TEST(TabBarSlots, CloseOthersAndReloadOnlyFromAnAction)
{
    TabWidget tabs;
    TabBar* bar = tabs.tabBar();
    QSignalSpy closeOthers(bar, qOverload<int>(&TabBar::closeOtherTabs));
    QSignalSpy reload(bar, qOverload<int>(&TabBar::reloadTab));
    // No sender, and a sender that is no action.
    QMetaObject::invokeMethod(bar, "closeOtherTabs");
    QMetaObject::invokeMethod(bar, "reloadTab");
    QPushButton button;
    QObject::connect(&button, SIGNAL(clicked()), bar, SLOT(closeOtherTabs()));
    QObject::connect(&button, SIGNAL(clicked()), bar, SLOT(reloadTab()));
    button.click();
    EXPECT_EQ(closeOthers.count(), 0);
    EXPECT_EQ(reload.count(), 0);

    QAction action;
    action.setData(3);
    QObject::connect(&action, SIGNAL(triggered()), bar, SLOT(closeOtherTabs()));
    QObject::connect(&action, SIGNAL(triggered()), bar, SLOT(reloadTab()));
    action.trigger();
    ASSERT_EQ(closeOthers.count(), 1);
    EXPECT_EQ(closeOthers.first().at(0).toInt(), 3);
    ASSERT_EQ(reload.count(), 1);
    EXPECT_EQ(reload.first().at(0).toInt(), 3);
}

} // namespace TabBar_test
