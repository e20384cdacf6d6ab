// The web page of a web tab, in the terminal's window on a real X server,
// against the program's nginx (fixture pages titled in Chinese, UTF-8 and
// GBK) and our own listener: which navigations go to the desktop, to other
// tabs or nowhere, a form sent again, window.open, the error page and the
// history entry it removes, replies the page cannot show, the head links,
// the marks on the page's requests, cookies after the jar is replaced, and
// the user agent every request carries.

#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "CannedServer.h"
#include "CookieJar.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "NetworkAccessManager.h"
#include "NetworkAccessManagerProxy.h"
#include "TestSupport.h"
#include "WebPage.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace WebPage_test {

using BrowserTestSupport::SharedReplies;
using BrowserTestSupport::TestNginx;
using BrowserTestSupport::TerminalWindow;
using WidgetTestSupport::WaitUntil;

const char* const REFUSED_TO_DESKTOP = "WebPage: not handed to the desktop, no link the user clicked: ";

QUrl NginxUrl(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

void ProcessEvents()
{
    QCoreApplication::processEvents();
}

// The desktop's programs of the schemes the page hands over.
struct DesktopRecorder : WidgetTestSupport::DesktopUrlRecorder
{
    DesktopRecorder()
        : DesktopUrlRecorder({QStringLiteral("mailto"), QStringLiteral("ftp"), QStringLiteral("drovane-quote")})
    {
    }
};

// A "WebView"/"externalSchemes" list for the life of the object.
struct ExternalSchemes
{
    explicit ExternalSchemes(const QStringList& schemes)
    {
        QSettings().setValue(QStringLiteral("WebView/externalSchemes"), schemes);
    }
    ~ExternalSchemes() { QSettings().remove(QStringLiteral("WebView/externalSchemes")); }
};


// Clicks the middle of the element the selector finds, with the modifiers,
// as the user's own mouse would.
void ClickElement(WebView* view, const QString& selector, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
{
    const QWebElement element = view->page()->mainFrame()->findFirstElement(selector);
    ASSERT_FALSE(element.isNull()) << selector.toStdString();
    QTest::mouseClick(view, button, modifiers, element.geometry().center());
}

QString Script(WebView* view, const QString& source)
{
    return view->page()->mainFrame()->evaluateJavaScript(source).toString();
}

bool WaitForTitle(WebView* view, const QString& title)
{
    return WaitUntil([&] { return view->page()->mainFrame()->title() == title; });
}

class WebPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        static const bool copied = [] {
            const QString fixtures = QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/webpage/");
            QDir().mkpath(QString::fromStdString(TestNginx().www("post")));
            for (const auto& [from, to] : std::vector<std::pair<const char*, std::string>>{
                     {"links.html", "links.html"}, {"target.gbk.html", "target.gbk.html"},
                     {"posted.html", "post/posted.html"}})
                if (!QFile::copy(fixtures + QLatin1String(from), QString::fromStdString(TestNginx().www(to))))
                    return false;
            return true;
        }();
        ASSERT_TRUE(copied) << "fixture pages copied into nginx's folder";
    }

    // A new current web tab showing links.html, forwarding what it cannot
    // show as the tab's view does. Each time another query, so the engine's
    // cache answers none of its requests.
    WebView* openLinks(TerminalWindow& t)
    {
        static int loads = 0;
        WebView* view = t.tabs->makeNewTab(true);
        view->page()->setForwardUnsupportedContent(true);
        if (!BrowserTestSupport::LoadAndWait(view, NginxUrl("links.html?" + std::to_string(++loads))) ||
            view->page()->mainFrame()->title() != QStringLiteral("网页导航"))
            ADD_FAILURE() << "links.html did not load";
        return view;
    }
};

// mailto and ftp links go to the desktop when the user clicks them; a
// script's or a frame's navigation to them is refused with a log line. The
// page stays where it is in every case.
TEST_F(WebPageTest, OnlyALinkTheUserClickedGoesToTheDesktop)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    const QUrl page = view->url();
    const struct {
        const char* name;
        const char* click;   // a selector the mouse clicks, or
        const char* script;  // a script that navigates
        const char* address;
        bool handed;
    } cases[] = {
        {"mailto clicked", "#mail", nullptr, "mailto:desk@drovane.example", true},
        {"ftp clicked", "#ftp", nullptr, "ftp://127.0.0.1:9/file.txt", true},
        {"script sets the location", nullptr, "location.href = 'mailto:script@drovane.example'",
         "mailto:script@drovane.example", false},
        {"script clicks the link", nullptr, "document.getElementById('mail').click()", "mailto:desk@drovane.example",
         false},
        {"frame loads it", nullptr,
         "var f = document.createElement('iframe'); f.src = 'ftp://127.0.0.1:9/frame.txt';"
         " document.body.appendChild(f)",
         "ftp://127.0.0.1:9/frame.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopRecorder desktop;
        TestSupport::LogCapture log;
        if (c.click != nullptr)
            ClickElement(view, QLatin1String(c.click));
        else
            Script(view, QLatin1String(c.script));
        const QUrl address(QLatin1String(c.address));
        if (c.handed) {
            ASSERT_TRUE(WaitUntil([&] { return !desktop.urls.isEmpty(); }));
            EXPECT_EQ(desktop.urls, QList<QUrl>{address});
            EXPECT_TRUE(log.Starting(REFUSED_TO_DESKTOP).empty());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !log.Starting(REFUSED_TO_DESKTOP).empty(); }));
            EXPECT_EQ(log.Starting(REFUSED_TO_DESKTOP).front().text,
                      REFUSED_TO_DESKTOP + address.toString().toStdString());
            EXPECT_TRUE(desktop.urls.isEmpty());
        }
        EXPECT_EQ(view->page()->mainFrame()->url(), page);
        EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));
    }
}

// A scheme of "WebView"/"externalSchemes" that the engine cannot load goes
// to the desktop for a clicked link; the list matches case-sensitively, and
// a scheme it does not hold gets the error page.
TEST_F(WebPageTest, ExternalSchemesGoToTheDesktopWhenTheirNameMatchesExactly)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    const QUrl address(QStringLiteral("drovane-quote:600000"));
    {
        ExternalSchemes schemes({QStringLiteral("drovane-quote")});
        DesktopRecorder desktop;
        ClickElement(view, QStringLiteral("#external"));
        ASSERT_TRUE(WaitUntil([&] { return !desktop.urls.isEmpty(); }));
        EXPECT_EQ(desktop.urls, QList<QUrl>{address});
        EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));

        TestSupport::LogCapture log;
        Script(view, QStringLiteral("location.href = 'drovane-quote:600001'"));
        ASSERT_TRUE(WaitUntil([&] { return !log.Starting(REFUSED_TO_DESKTOP).empty(); }));
        EXPECT_EQ(desktop.urls.size(), 1);
    }
    {
        ExternalSchemes schemes({QStringLiteral("Drovane-quote")});
        DesktopRecorder desktop;
        ClickElement(view, QStringLiteral("#external"));
        EXPECT_TRUE(WaitForTitle(view, QStringLiteral("Error loading page: drovane-quote:600000")))
            << view->page()->mainFrame()->title().toStdString();
        EXPECT_TRUE(desktop.urls.isEmpty());
    }
}

// A link or a form sent with Ctrl held, or a link clicked with the middle
// button, opens in a background tab (the "tabs" defaults) and the page
// stays; the form arrives there as a GET without its body. A stored event that led nowhere moves no later load.
// A view outside a tab widget drops such navigations.
TEST_F(WebPageTest, CtrlClicksOpenATabAndThePageStays)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    const int current = t.tabs->currentIndex();
    const int tabs = t.tabs->count();

    ClickElement(view, QStringLiteral("#target"), Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->count() == tabs + 1; }));
    WebView* opened = t.tabs->webView(tabs);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(WaitForTitle(opened, QStringLiteral("深证目标")));
    EXPECT_EQ(t.tabs->currentIndex(), current) << "a background tab";
    EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));

    const std::size_t from = TestNginx().accessLines().size();
    ClickElement(view, QStringLiteral("#send"), Qt::ControlModifier);
    EXPECT_GE(TestNginx().waitForAccessLine("\"GET /post/posted.html ", 10000, from, ProcessEvents), 0);
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->count() == tabs + 2; }));
    EXPECT_TRUE(WaitForTitle(t.tabs->webView(tabs + 1), QStringLiteral("委托结果")));
    EXPECT_EQ(TestNginx().findAccessLine("\"POST /post/posted.html ", from), -1);
    EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));

    // The middle button does as Ctrl does.
    const int beforeMiddle = t.tabs->count();
    ClickElement(view, QStringLiteral("#target"), Qt::NoModifier, Qt::MiddleButton);
    ASSERT_TRUE(WaitUntil([&] { return t.tabs->count() == beforeMiddle + 1; }));
    EXPECT_TRUE(WaitForTitle(t.tabs->webView(beforeMiddle), QStringLiteral("深证目标")));
    EXPECT_EQ(t.tabs->currentIndex(), current);
    EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));

    // A stored event that led nowhere sends neither the program's own load
    // nor a script's elsewhere.
    const struct {
        const char* name;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        bool byScript;
    } stale[] = {
        {"Ctrl, own load", Qt::LeftButton, Qt::ControlModifier, false},
        {"middle button, script", Qt::MiddleButton, Qt::NoModifier, true},
    };
    struct ClearStoredEvent
    {
        ~ClearStoredEvent()
        {
            BrowserApplication::instance()->setEventMouseButtons(Qt::NoButton);
            BrowserApplication::instance()->setEventKeyboardModifiers(Qt::NoModifier);
        }
    } clearStoredEvent;
    for (const auto& c : stale) {
        SCOPED_TRACE(c.name);
        BrowserApplication::instance()->setEventMouseButtons(c.buttons);
        BrowserApplication::instance()->setEventKeyboardModifiers(c.modifiers);
        const int before = t.tabs->count();
        if (c.byScript) {
            Script(view, QStringLiteral("location.href = 'target.gbk.html?stale'"));
            EXPECT_TRUE(WaitForTitle(view, QStringLiteral("深证目标")));
        } else {
            EXPECT_TRUE(BrowserTestSupport::LoadAndWait(view, NginxUrl("links.html?stale")));
        }
        EXPECT_EQ(t.tabs->count(), before);
    }

    // Alone, without a tab widget: the click goes nowhere.
    WebView alone;
    alone.resize(600, 400);
    alone.show();
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&alone, NginxUrl("links.html")));
    const std::size_t before = TestNginx().accessLines().size();
    ClickElement(&alone, QStringLiteral("#target"), Qt::ControlModifier);
    QTest::qWait(300);  // nothing to wait for: whatever would load has started by now
    EXPECT_EQ(TestNginx().findAccessLine("\"GET /target.gbk.html ", before), -1);
    EXPECT_EQ(alone.page()->mainFrame()->title(), QStringLiteral("网页导航"));
    EXPECT_EQ(t.tabs->count(), tabs + 3);
}

// window.open goes where "tabs"/"openTargetBlankLinksIn" says: 3 the page
// itself, 1 a new current tab, 0 a new window (through createWindow, the
// navigation having no frame); a page outside a tab widget opens nothing.
TEST_F(WebPageTest, WindowOpenGoesWhereTheSettingSays)
{
    const struct {
        int openIn;
        int newTabs;
        int newWindows;
    } cases[] = {{3, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openIn);
        QSettings().setValue(QStringLiteral("tabs/openTargetBlankLinksIn"), c.openIn);
        TerminalWindow t;
        WebView* view = openLinks(t);
        view->page()->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
        const int tabs = t.tabs->count();
        const std::size_t from = TestNginx().accessLines().size();
        // A query of its own, so the engine's cache answers nothing.
        Script(view, QStringLiteral("window.open('target.gbk.html?open%1')").arg(c.openIn));
        ASSERT_GE(TestNginx().waitForAccessLine("\"GET /target.gbk.html?open" + std::to_string(c.openIn) + " ", 10000,
                                                from, ProcessEvents),
                  0);
        if (c.openIn == 3) {
            EXPECT_TRUE(WaitForTitle(view, QStringLiteral("深证目标")));
        } else if (c.openIn == 1) {
            ASSERT_TRUE(WaitUntil([&] { return t.tabs->count() == tabs + 1; }));
            EXPECT_EQ(t.tabs->currentIndex(), tabs);
            EXPECT_TRUE(WaitForTitle(t.tabs->webView(tabs), QStringLiteral("深证目标")));
            EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));
        } else {
            BrowserMainWindow* opened = nullptr;
            ASSERT_TRUE(WaitUntil([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* window = qobject_cast<BrowserMainWindow*>(widget))
                        if (window != t.window && window->currentWebView() != nullptr &&
                            window->currentWebView()->page()->mainFrame()->title() == QStringLiteral("深证目标"))
                            opened = window;
                return opened != nullptr;
            }));
            EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));
            EXPECT_EQ(t.tabs->count(), tabs);
            delete opened;
        }
    }
    QSettings().remove(QStringLiteral("tabs/openTargetBlankLinksIn"));

    WebView alone;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&alone, NginxUrl("links.html")));
    alone.page()->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    const std::size_t from = TestNginx().accessLines().size();
    const int windows = QApplication::topLevelWidgets().size();
    Script(&alone, QStringLiteral("window.open('target.gbk.html?alone')"));
    QTest::qWait(300);  // nothing to wait for: whatever would load has started by now
    EXPECT_EQ(TestNginx().findAccessLine("\"GET /target.gbk.html?alone ", from), -1);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
    EXPECT_EQ(alone.page()->mainFrame()->title(), QStringLiteral("网页导航"));
}

// Reloading the result of a POST asks "Resending POST request" first; No
// keeps the page shown and sends nothing again, Yes sends the form once
// more. (Going back to it, the engine shows it from its caches unasked.)
TEST_F(WebPageTest, APostIsSentAgainOnlyAfterAsking)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    const std::size_t from = TestNginx().accessLines().size();
    auto posts = [&] {
        const std::vector<std::string> lines = TestNginx().accessLines();
        return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), [](const std::string& line) {
            return line.find("\"POST /post/posted.html ") != std::string::npos;
        });
    };
    ClickElement(view, QStringLiteral("#send"));
    ASSERT_TRUE(WaitForTitle(view, QStringLiteral("委托结果")));
    ASSERT_GE(TestNginx().waitForAccessLine("\"POST /post/posted.html ", 10000, from, ProcessEvents), 0);

    const struct {
        const char* name;
        QWebPage::WebAction action;
        int answer;
        const char* titleAfter;
        int postsAfter;
    } cases[] = {
        {"reload, No", QWebPage::Reload, QMessageBox::No, "委托结果", 1},
        {"reload, Yes", QWebPage::Reload, QMessageBox::Yes, "委托结果", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = posts();
        QString title;
        WidgetTestSupport::ModalAnswer answer([&title, &c](QWidget* box) {
            title = box->windowTitle();
            WidgetTestSupport::ClickMessageBoxButton(box, c.answer);
        });
        view->page()->triggerAction(c.action);
        ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }));
        EXPECT_EQ(title, QStringLiteral("Resending POST request"));
        EXPECT_TRUE(answer.Text().startsWith(QStringLiteral("In order to display the site, the request along with all "
                                                            "the data must be sent once again")))
            << answer.Text().toStdString();
        if (c.postsAfter > before)
            EXPECT_TRUE(WaitUntil([&] { return posts() == c.postsAfter; }));
        else
            QTest::qWait(200);  // a refused load would have started by now
        EXPECT_TRUE(WaitForTitle(view, QString::fromUtf8(c.titleAfter)));
        EXPECT_EQ(posts(), c.postsAfter);
    }
}

// A main-frame load that ends with nothing to show gets the error page,
// titled "Error loading page: " and the address, with the warning icon;
// the visit is taken out of the history. Markup in the address and in the
// error string shows as text.
TEST_F(WebPageTest, AFailedLoadShowsTheErrorPageAndLeavesNoHistory)
{
    TestSupport::CannedServer markup(
        "HTTP/1.0 500 <b>bold</b> & <i>more</i>\r\nContent-Length: 0\r\n\r\n");
    const int freePort = TestSupport::FreeLoopbackPort();
    const struct {
        const char* name;
        QString address;
        QString errorPart;  // in the error string (h1)
    } cases[] = {
        {"refused port", QStringLiteral("http://127.0.0.1:%1/quotes?a=&lt;i&gt;").arg(freePort),
         QStringLiteral("Connection refused")},
        {"unknown scheme", QStringLiteral("nosuch-scheme:quote"), QString()},
        {"markup in the reply", QStringLiteral("http://127.0.0.1:%1/markup").arg(markup.port),
         QStringLiteral("<b>bold</b> & <i>more</i>")},
    };
    TerminalWindow t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebView* view = openLinks(t);
        HistoryManager* history = BrowserApplication::sharedHistoryManager();
        QSignalSpy removed(history, &HistoryManager::entryRemoved);
        const QUrl url(c.address);
        QSignalSpy progress(view, &QWebView::loadProgress);
        view->loadUrl(url);
        const QString title = QStringLiteral("Error loading page: ") + QString::fromUtf8(url.toEncoded());
        ASSERT_TRUE(WaitForTitle(view, title)) << view->page()->mainFrame()->title().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return removed.size() == 1; }));
        // Loaded in full, the error page leaves no progress band in the address bar.
        ASSERT_TRUE(WaitUntil([&] { return !progress.isEmpty() && progress.last().value(0).toInt() == 100; }));
        EXPECT_EQ(view->currentProgress(), 0);
        const auto gone = removed.first().value(0).value<HistoryEntry>();
        EXPECT_EQ(QUrl(gone.url), url);
        EXPECT_EQ(gone.title, title);
        for (const HistoryEntry& entry : history->entries())
            EXPECT_NE(QUrl(entry.url), url) << "no visit of the failed address stays";

        QWebFrame* frame = view->page()->mainFrame();
        const QWebElement h1 = frame->findFirstElement(QStringLiteral("h1"));
        const QWebElement h2 = frame->findFirstElement(QStringLiteral("h2"));
        EXPECT_TRUE(h1.findFirst(QStringLiteral("*")).isNull()) << "no markup from the error string";
        EXPECT_TRUE(h1.toPlainText().contains(c.errorPart)) << h1.toPlainText().toStdString();
        EXPECT_EQ(h2.toPlainText(), QStringLiteral("When connecting to: ") + QString::fromUtf8(url.toEncoded()) +
                                        QLatin1Char('.'));
        EXPECT_EQ(frame->findAllElements(QStringLiteral("li")).count(), 3);
        EXPECT_EQ(frame->findAllElements(QStringLiteral("li b")).count(), 2) << "the address hint's own markup";
        const QString icon = frame->findFirstElement(QStringLiteral("img")).attribute(QStringLiteral("src"));
        EXPECT_TRUE(icon.startsWith(QStringLiteral("data:image/png;base64,iVBOR"))) << icon.left(40).toStdString();
        if (QLatin1String(c.name) == QLatin1String("refused port")) {
            QTest::qWait(200);  // painted
            WidgetTestSupport::SaveArtifact(t.window->grab().toImage(), "web_error_page");
        }
    }
}

// What fails for an image or a frame of the page is ignored: the page
// keeps what it shows and no history entry goes.
TEST_F(WebPageTest, FailingImagesAndFramesLeaveThePageAlone)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    HistoryManager* history = BrowserApplication::sharedHistoryManager();
    QSignalSpy removed(history, &HistoryManager::entryRemoved);
    const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(TestSupport::FreeLoopbackPort());
    QSignalSpy finished(view->page(), &QWebPage::loadFinished);
    Script(view, QStringLiteral("var f = document.createElement('iframe'); f.src = '%1frame.html';"
                                " document.body.appendChild(f); var i = new Image(); i.src = '%1quote.png';"
                                " document.body.appendChild(i);")
                     .arg(dead));
    ASSERT_TRUE(WaitUntil([&] { return view->page()->mainFrame()->childFrames().size() == 1; }));
    QWebFrame* frame = view->page()->mainFrame()->childFrames().first();
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_NE(frame->title(), QStringLiteral("Error loading page: ") + dead + QStringLiteral("frame.html"));
    EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));
    EXPECT_TRUE(removed.isEmpty());
}

// A tab closed while its page still loads takes its page and the page's
// manager with it; the load stops and no reply lives on.
TEST_F(WebPageTest, ClosingATabWhileItLoads)
{
    TestSupport::CannedServer server(std::vector<TestSupport::CannedServer::Reply>{
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<html><title>slow</title>",
         true}});
    TerminalWindow t;
    WebView* view = openLinks(t);
    QPointer<QNetworkAccessManager> manager = view->page()->networkAccessManager();
    view->loadUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(server.port)));
    server.WaitUntilStalled(1);
    t.tabs->closeTab(t.tabs->webViewIndex(view));
    // Outside a running loop only an explicit call frees what waits for it.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return manager.isNull();
    }));
    EXPECT_TRUE(WaitUntil([&] {
        for (QNetworkReply* reply : BrowserApplication::sharedNetworkAccessManager()->findChildren<QNetworkReply*>())
            if (reply->url().port() == server.port)
                return false;
        return true;
    })) << "a reply of the closed tab lives on";
}

// Replies of our own listener: an error body without a type shows as the
// page; a download the page cannot show goes to the download manager, which
// asks for the name when the user said so (cancelled here): nothing
// opened, the page as it was, no reply left once its row is cleaned up.
TEST_F(WebPageTest, RepliesThePageCannotShowAsItIs)
{
    TerminalWindow t;
    {
        TestSupport::CannedServer server("HTTP/1.0 404 Not Found\r\n\r\n<html><title>missing</title><p>no such quote</p>");
        WebView* view = openLinks(t);
        view->loadUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/untyped").arg(server.port)));
        ASSERT_TRUE(WaitForTitle(view, QStringLiteral("missing")));
        EXPECT_EQ(view->page()->mainFrame()->findFirstElement(QStringLiteral("p")).toPlainText(),
                  QStringLiteral("no such quote"));
    }
    {
        TestSupport::CannedServer server(std::vector<TestSupport::CannedServer::Reply>{
            {"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
             "Content-Disposition: attachment; filename=\"report.bin\"\r\nContent-Length: 100000\r\n\r\npart",
             true}});
        WebView* view = openLinks(t);
        DesktopRecorder desktop;
        DownloadManager* downloads = BrowserApplication::sharedDownloadManager();
        // The preferences' "always ask" (a page's download is saved unasked
        // otherwise), for this download only.
        QSettings().setValue(QStringLiteral("downloadmanager/alwaysPromptForFileName"), true);
        struct Unset
        {
            ~Unset() { QSettings().remove(QStringLiteral("downloadmanager/alwaysPromptForFileName")); }
        } unset;
        bool asked = false;
        WidgetTestSupport::ModalAnswer cancel([&asked](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                asked = true;
                dialog->reject();
            }
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/report.bin").arg(server.port);
        view->loadUrl(QUrl(url));
        server.WaitUntilStalled(1);
        ASSERT_TRUE(WaitUntil([&] { return asked; })) << "the name is asked before anything is saved";
        ASSERT_FALSE(downloads->downloads().isEmpty());
        EXPECT_TRUE(downloads->downloads().last()->canceledFileSelect());
        downloads->cleanup();
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QNetworkReply* reply : BrowserApplication::sharedNetworkAccessManager()->findChildren<QNetworkReply*>())
                if (reply->url().port() == server.port)
                    return false;
            for (QNetworkReply* reply : view->page()->networkAccessManager()->findChildren<QNetworkReply*>())
                if (reply->url().port() == server.port)
                    return false;
            for (QNetworkReply* reply : downloads->findChildren<QNetworkReply*>())
                if (reply->url().port() == server.port)
                    return false;
            return true;
        })) << "a reply to the download lives on";
        EXPECT_TRUE(desktop.urls.isEmpty());
        EXPECT_FALSE(downloads->isVisible());
        EXPECT_EQ(view->page()->mainFrame()->title(), QStringLiteral("网页导航"));
    }
}

// Only links of exactly the relation asked, with a type and an address,
// their addresses absolute, in document order; all typed ones without one.
TEST_F(WebPageTest, LinkedResourcesOfARelation)
{
    TerminalWindow t;
    WebView* view = openLinks(t);
    auto* page = qobject_cast<WebPage*>(view->page());
    ASSERT_NE(page, nullptr);
    auto rows = [](const QList<WebPageLinkedResource>& resources) {
        QStringList out;
        for (const WebPageLinkedResource& r : resources)
            out << r.rel + QLatin1Char('|') + r.type + QLatin1Char('|') + r.href.toString() + QLatin1Char('|') + r.title;
        return out;
    };
    const QString base = NginxUrl("").toString();
    const QString opensearch = QStringLiteral("application/opensearchdescription+xml");
    EXPECT_EQ(rows(page->linkedResources(QStringLiteral("search"))),
              (QStringList{QStringLiteral("search|") + opensearch + QLatin1Char('|') + base +
                               QStringLiteral("engines/行情.xml|行情搜索"),
                           QStringLiteral("search|") + opensearch + QLatin1Char('|') + base +
                               QStringLiteral("engines/news.xml|新闻")}));
    EXPECT_EQ(page->linkedResources().size(), 4);
    EXPECT_TRUE(page->linkedResources(QStringLiteral("icon")).isEmpty());
}

// A page's requests reach the shared manager marked with the page, the
// navigation's own with its type too; one made there directly carries
// neither. After the shared jar is replaced the page's scripts see only
// the new one.
TEST_F(WebPageTest, RequestsCarryThePageAndCookiesComeFromTheCurrentJar)
{
    TerminalWindow t;
    SharedReplies replies;
    WebView* view = openLinks(t);
    Script(view, QStringLiteral("document.getElementById('target').href = 'target.gbk.html?marks'"));
    ClickElement(view, QStringLiteral("#target"));
    ASSERT_TRUE(WaitForTitle(view, QStringLiteral("深证目标")));
    QNetworkReply* direct =
        BrowserApplication::sharedNetworkAccessManager()->get(QNetworkRequest(NginxUrl("direct.html")));
    direct->deleteLater();

    ASSERT_TRUE(WaitUntil([&] { return replies.find(QStringLiteral("/direct.html")) != nullptr; }));
    const SharedReplies::Seen* typed = replies.find(QStringLiteral("/links.html"));
    const SharedReplies::Seen* clicked = replies.find(QStringLiteral("/target.gbk.html"));
    ASSERT_NE(typed, nullptr);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(typed->page.value<void*>(), static_cast<void*>(view->page()));
    EXPECT_EQ(typed->navigation.toInt(), int(QWebPage::NavigationTypeOther));
    EXPECT_EQ(clicked->page.value<void*>(), static_cast<void*>(view->page()));
    EXPECT_EQ(clicked->navigation.toInt(), int(QWebPage::NavigationTypeLinkClicked));
    const SharedReplies::Seen* own = replies.find(QStringLiteral("/direct.html"));
    EXPECT_FALSE(own->page.isValid());
    EXPECT_FALSE(own->navigation.isValid());
    // The page's other requests carry the page only.
    const SharedReplies::Seen* style = replies.find(QStringLiteral("/page.css"));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->page.value<void*>(), static_cast<void*>(view->page()));
    EXPECT_FALSE(style->navigation.isValid());

    NetworkAccessManager* shared = BrowserApplication::sharedNetworkAccessManager();
    const QUrl url = view->url();
    // A jar of this test's own: others set cookies for 127.0.0.1 too.
    shared->setCookieJar(new CookieJar(nullptr));
    ASSERT_TRUE(shared->cookieJar()->setCookiesFromUrl({QNetworkCookie("old", "1")}, url));
    EXPECT_TRUE(WaitUntil([&] { return Script(view, QStringLiteral("document.cookie")) == QStringLiteral("old=1"); }));
    auto* fresh = new CookieJar(nullptr);
    shared->setCookieJar(fresh);
    ASSERT_TRUE(fresh->setCookiesFromUrl({QNetworkCookie("new", "2")}, url));
    EXPECT_TRUE(WaitUntil([&] { return Script(view, QStringLiteral("document.cookie")) == QStringLiteral("new=2"); }))
        << Script(view, QStringLiteral("document.cookie")).toStdString();
}

// The user agent set is in nginx's log for every later request of every
// page; an empty one brings the engine's default back and removes the
// setting; one with a control character or over 512 characters is refused,
// stored or set.
TEST_F(WebPageTest, TheUserAgentEveryRequestCarries)
{
    auto agentsSince = [](std::size_t from) {
        std::vector<std::string> agents;
        const std::vector<std::string> lines = TestNginx().accessLines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            const std::size_t open = lines[i].rfind("\" \"");
            agents.push_back(open == std::string::npos ? std::string() : lines[i].substr(open + 3, lines[i].size() - open - 4));
        }
        return agents;
    };
    TerminalWindow t;
    const QString agent = QStringLiteral("DrovaneTest/1.0 (terminal)");
    ASSERT_TRUE(WebPage::setUserAgent(agent));
    EXPECT_EQ(QSettings().value(QStringLiteral("userAgent")).toString(), agent);
    std::size_t from = TestNginx().accessLines().size();
    WebView* view = openLinks(t);
    Script(view, QStringLiteral("document.getElementById('target').href = 'target.gbk.html?agent'"));
    ClickElement(view, QStringLiteral("#target"));
    ASSERT_TRUE(WaitForTitle(view, QStringLiteral("深证目标")));
    WebView* other = t.tabs->makeNewTab(false);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(other, NginxUrl("post/posted.html?agent")));
    std::vector<std::string> agents = agentsSince(from);
    ASSERT_GE(agents.size(), 3u);
    for (const std::string& seen : agents)
        EXPECT_EQ(seen, agent.toStdString());

    // The same text again writes nothing.
    QSettings().remove(QStringLiteral("userAgent"));
    EXPECT_TRUE(WebPage::setUserAgent(agent));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("userAgent")));

    const struct {
        const char* name;
        QString text;
    } refused[] = {
        {"line break", QStringLiteral("Drovane\r\nX-Injected: 1")},
        {"tab", QStringLiteral("Drovane\t1")},
        {"delete", QStringLiteral("Drovane") + QChar(0x7f)},
        {"C1 control", QStringLiteral("Drovane") + QChar(0x85)},
        {"513 characters", QString(513, QLatin1Char('a'))},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        TestSupport::LogCapture log;
        EXPECT_FALSE(WebPage::setUserAgent(r.text));
        EXPECT_EQ(WebPage::userAgent(), agent);
        EXPECT_FALSE(QSettings().contains(QStringLiteral("userAgent")));
        EXPECT_EQ(log.Starting("WebPage: user agent refused").size(), 1u);

        QSettings().setValue(QStringLiteral("userAgent"), r.text);
        qobject_cast<WebPage*>(view->page())->loadSettings();
        EXPECT_EQ(WebPage::userAgent(), agent);
        EXPECT_EQ(log.Starting("WebPage: stored user agent ignored").size(), 1u);
        QSettings().remove(QStringLiteral("userAgent"));
    }
    EXPECT_TRUE(WebPage::setUserAgent(QString(512, QLatin1Char('a'))));

    // A stored one is in effect once read, before any request.
    QSettings().setValue(QStringLiteral("userAgent"), QStringLiteral("Stored/2"));
    { WebPage page; }
    EXPECT_EQ(WebPage::userAgent(), QStringLiteral("Stored/2"));

    ASSERT_TRUE(WebPage::setUserAgent(QString()));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("userAgent")));
    from = TestNginx().accessLines().size();
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, NginxUrl("links.html?default-agent")));
    agents = agentsSince(from);
    ASSERT_FALSE(agents.empty());
    for (const std::string& seen : agents)
        EXPECT_NE(seen.find("AppleWebKit/"), std::string::npos) << seen;
    EXPECT_NE(WebPage::userAgent().indexOf(QStringLiteral("AppleWebKit/")), -1);
}

} // namespace WebPage_test

