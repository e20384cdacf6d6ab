// The ad-block request filter, its blocked reply, element hiding and the
// subscribe links, over the shared manager: lists from local files (read,
// never written), live pages in QtWebKit through the shared network access
// manager, with the program's nginx as the proxy of the test hosts.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include "AdBlockDialog.h"
#include "AdBlockManager.h"
#include "AdBlockModel.h"
#include "AdBlockNetwork.h"
#include "AdBlockPage.h"
#include "AdBlockRule.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LogCapture.h"
#include "NetworkAccessManager.h"
#include "TestSupport.h"
#include "TreeSortFilterProxyModel.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace {

using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

using Lines = std::vector<std::string>;

const char* const NOT_ASKED = "AdBlockSchemeAccessHandler: not asked, no main-frame link the user clicked: ";
const char* const REFUSED = "AdBlockSchemeAccessHandler: refused, the list is not at an http or https address: ";

AdBlockManager* Manager()
{
    return AdBlockManager::instance();
}

// Lists of the shared manager for the life of the object, each a local file
// with these lines after its header, in order, behind the lists already
// there (none in this program); the switch as given, and back as it was
// afterwards.
class SharedLists
{
public:
    explicit SharedLists(const std::vector<Lines>& lists, bool enabled = true) : m_wasEnabled(Manager()->isEnabled())
    {
        Manager()->setEnabled(enabled);
        for (std::size_t i = 0; i < lists.size(); ++i) {
            std::string text = "[Adblock Plus 2.0]\n";
            for (const std::string& line : lists[i])
                text += line + "\n";
            const std::string file = m_dir.file("list" + std::to_string(i) + ".txt");
            TestSupport::WriteFile(file, text);
            AdBlockSubscriptionUrl url;
            url.valid = true;
            url.title = QStringLiteral("list %1").arg(i);
            url.location = QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded();
            auto* subscription = new AdBlockSubscription(url.toUrl(), Manager());
            Manager()->addSubscription(subscription);
            m_added.push_back(subscription);
        }
    }
    ~SharedLists()
    {
        for (AdBlockSubscription* subscription : m_added)
            Manager()->removeSubscription(subscription);
        Manager()->setEnabled(m_wasEnabled);
    }
    SharedLists(const SharedLists&) = delete;
    SharedLists& operator=(const SharedLists&) = delete;

    AdBlockSubscription* at(std::size_t i) const { return m_added.at(i); }

private:
    TestSupport::TempDir m_dir;
    bool m_wasEnabled;
    std::vector<AdBlockSubscription*> m_added;
};

QString Blocked(const char* filter)
{
    return QStringLiteral("Blocked by AdBlockRule: ") + QString::fromUtf8(filter);
}

// How many access-log lines hold the needle, once a request sent after them
// is in the log too (nginx writes a line when it has answered); -1 when that
// one does not come.
int AccessLinesWith(const std::string& needle)
{
    static int sentinels = 0;
    const std::string sentinel = "adblock-sentinel-" + std::to_string(++sentinels);
    std::unique_ptr<QNetworkReply> reply(BrowserApplication::sharedNetworkAccessManager()->get(
        QNetworkRequest(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(sentinel))))));
    // Through the proxy too, where the request line holds the whole address.
    if (TestNginx().waitForAccessLine("/" + sentinel + " ", 10000, 0,
                                      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }) < 0)
        return -1;
    int count = 0;
    for (const std::string& line : TestNginx().accessLines())
        count += line.find(needle) != std::string::npos ? 1 : 0;
    return count;
}

// A 4 x 4 PNG in nginx's folder.
void WriteImage(const std::string& path)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(TestNginx().www(path))).path());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(TestNginx().www(path)), "PNG"));
}

// Two ".ad" elements, one more in a frame, and one without the class.
const char* const AD_PAGE_BODY = "<div class=\"ad\" id=\"a1\">ad one</div><p class=\"ad\">ad two</p>"
                                 "<div id=\"keep\">kept</div>";

int AdsLeft(QWebPage* page)
{
    return page->mainFrame()->findAllElements(QStringLiteral(".ad")).count();
}

class AdBlockRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(TestNginx().ready) << TestNginx().log(); }
};

} // namespace

// Across lists the first one with a matching exception or blocking rule
// decides; within one list the exception wins; switched-off lists, the
// switch and "data" URLs.
TEST_F(AdBlockRequestsTest, TheFirstListWithAMatchingRuleDecides)
{
    struct Row
    {
        const char* name;
        std::vector<Lines> lists;
        const char* url;
        const char* blockedBy;  // "" when allowed
        bool enabled = true;
        bool firstListOff = false;
    };
    const char* const ad = "http://example.com/ads/b.png";
    const Row rows[] = {
        {"blocking list before exception list", {{"ads"}, {"@@ads"}}, ad, "ads"},
        {"exception list first", {{"@@ads"}, {"ads"}}, ad, ""},
        {"one list, blocking line first", {{"ads", "@@ads"}}, ad, ""},
        {"one list, exception line first", {{"@@ads", "ads"}}, ad, ""},
        {"a later list blocks what the earlier ones let pass", {{"@@other", "nothing"}, {"! note", "||example.com^"}},
         "http://example.com/x.png", "||example.com^"},
        {"a switched-off list is left out", {{"@@ads"}, {"ads"}}, ad, "ads", true, true},
        {"a data URL", {{"ads", "data"}}, "data:text/plain,ads", ""},
        {"no rule matches", {{"ads"}}, "http://example.com/plain.png", ""},
        {"the switch off", {{"ads"}}, ad, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SharedLists lists(row.lists, row.enabled);
        if (row.firstListOff)
            lists.at(0)->setEnabled(false);
        std::unique_ptr<QNetworkReply> reply(
            Manager()->network()->block(QNetworkRequest(QUrl(QString::fromLatin1(row.url)))));
        if (*row.blockedBy == '\0') {
            EXPECT_EQ(reply, nullptr);
            continue;
        }
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->errorString(), Blocked(row.blockedBy));
    }
}

// The reply carries the request, fails as access denied and delivers no
// data; its signals come from the event loop, error first, so a caller
// connects to them after the call.
TEST_F(AdBlockRequestsTest, TheBlockedReplyFailsFromTheEventLoopWithNoData)
{
    SharedLists lists({{"ads"}});
    QNetworkRequest request(QUrl(QStringLiteral("http://example.com/ads/b.png?size=1")));
    request.setRawHeader(QByteArrayLiteral("Referer"), QByteArrayLiteral("http://example.com/"));
    std::unique_ptr<QNetworkReply> reply(Manager()->network()->block(request));
    ASSERT_NE(reply, nullptr);
    QStringList order;
    QObject::connect(reply.get(), &QNetworkReply::errorOccurred, [&](QNetworkReply::NetworkError code) {
        order << QStringLiteral("error %1").arg(code);
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, [&] { order << QStringLiteral("finished"); });
    EXPECT_EQ(reply->parent(), Manager()->network());
    EXPECT_EQ(reply->operation(), QNetworkAccessManager::GetOperation);
    EXPECT_EQ(reply->url(), request.url());
    EXPECT_EQ(reply->request().rawHeader(QByteArrayLiteral("Referer")), QByteArrayLiteral("http://example.com/"));
    EXPECT_EQ(reply->error(), QNetworkReply::ContentAccessDenied);
    EXPECT_EQ(reply->errorString(), Blocked("ads"));
    EXPECT_FALSE(reply->isFinished());
    // Does nothing: the reply still ends as blocked.
    reply->abort();
    EXPECT_TRUE(order.isEmpty());
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(order, QStringList({QStringLiteral("error %1").arg(QNetworkReply::ContentAccessDenied),
                                  QStringLiteral("finished")}));
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->bytesAvailable(), 0);
    EXPECT_TRUE(reply->readAll().isEmpty());
}

// The domains before "##" are tested against the main frame's host with a
// plain "ends with"; a "~" domain the host ends with keeps the rule off the
// page. Only the main frame's document loses elements.
TEST_F(AdBlockRequestsTest, ElementHidingFollowsTheHostOfTheMainFrame)
{
    struct Row
    {
        const char* rule;
        const char* host;
        int adsLeft;
        bool enabled = true;
    };
    const Row rows[] = {
        {"example.com##.ad", "example.com", 0},
        {"example.com##.ad", "sub.example.com", 0},
        {"example.com##.ad", "badexample.com", 0},
        {"example.com##.ad", "example.com.test", 2},
        {"~example.com##.ad", "other.org", 0},
        {"~example.com##.ad", "sub.example.com", 2},
        {"example.org,~b.example.org##.ad", "example.org", 0},
        {"example.org,~b.example.org##.ad", "x.example.org", 0},
        {"example.org,~b.example.org##.ad", "b.example.org", 2},
        {"##.ad", "example.com.test", 0},
        {"##div.ad", "example.com", 1},
        {"##[[not a selector", "example.com", 2},
        {"!##.ad", "example.com", 2},
        {"##.ad", "example.com", 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rule) + " on " + row.host);
        SharedLists lists({{row.rule}}, row.enabled);
        QWebPage page;
        QSignalSpy loaded(&page, &QWebPage::loadFinished);
        page.mainFrame()->setHtml(
            QStringLiteral("<html><body>%1<iframe srcdoc=\"&lt;p class=ad&gt;framed&lt;/p&gt;\"></iframe></body></html>")
                .arg(QLatin1String(AD_PAGE_BODY)),
            QUrl(QStringLiteral("http://%1/page.html").arg(QLatin1String(row.host))));
        // The engine may finish within setHtml.
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        ASSERT_EQ(page.mainFrame()->url().host(), QLatin1String(row.host));
        ASSERT_EQ(page.mainFrame()->childFrames().size(), 1);
        Manager()->page()->applyRulesToPage(&page);
        EXPECT_EQ(AdsLeft(&page), row.adsLeft);
        EXPECT_EQ(page.mainFrame()->findAllElements(QStringLiteral("#keep")).count(), 1);
        EXPECT_EQ(page.mainFrame()->childFrames().front()->findAllElements(QStringLiteral(".ad")).count(), 1);
    }
    Manager()->page()->applyRulesToPage(nullptr);
}

// Real pages of test hosts through the shared manager: a blocked image never
// reaches nginx and fails in the page; element hiding after the load.
TEST_F(AdBlockRequestsTest, LivePagesLoseTheirAdsThroughTheSharedManager)
{
    struct Row
    {
        const char* host;
        std::vector<Lines> lists;
        bool enabled;
        bool imageBlocked;
        int adsLeft;
    };
    const Lines rules = {"/ads/", "example.com##.ad"};
    const Row rows[] = {
        {"example.com", {rules}, true, true, 0},
        {"sub.example.com", {rules}, true, true, 0},
        {"example.com.test", {rules}, true, true, 2},
        {"example.com.test", {{"##.ad"}}, true, false, 0},
        {"example.com", {rules}, false, false, 2},
    };
    BrowserTestSupport::NginxAsProxy proxy;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.host) + (row.enabled ? "" : ", switched off"));
        // A page and image of their own each time, so no cache answers.
        const std::string image = "ads/b" + std::to_string(++n) + ".png";
        WriteImage(image);
        const std::string page = "adblock-page" + std::to_string(n) + ".html";
        TestSupport::WriteFile(TestNginx().www(page), "<html><head><title>ads</title></head><body><img id=\"banner\" src=\"/" +
                                                          image + "\">" + AD_PAGE_BODY + "</body></html>");
        SharedLists lists(row.lists, row.enabled);
        WebView view;
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(
            &view, QUrl(QStringLiteral("http://%1/%2").arg(QLatin1String(row.host), QString::fromStdString(page)))));
        ASSERT_EQ(view.page()->mainFrame()->title(), QStringLiteral("ads"));
        EXPECT_EQ(AdsLeft(view.page()), row.adsLeft);
        const int width = view.page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("document.getElementById('banner').naturalWidth")).toInt();
        EXPECT_EQ(width, row.imageBlocked ? 0 : 4);
        EXPECT_EQ(AccessLinesWith("\"GET http://" + std::string(row.host) + "/" + image + " "), row.imageBlocked ? 0 : 1);
    }
}

// An image the engine already holds in its memory cache from a page seen
// with blocking off: once the switch goes on, or a rule for it is added while
// on, the next page that shows it (another page, no reload) asks for it
// again, and the request filter stops it.
TEST_F(AdBlockRequestsTest, AnImageTheEngineHoldsIsBlockedOnTheNextPageWithoutAReload)
{
    struct Row
    {
        const char* name;
        Lines list;
        bool enabled;
        std::function<void(SharedLists&)> block;
    };
    const Row rows[] = {
        {"the switch turned on", {"/cached-ads/"}, false, [](SharedLists&) { Manager()->setEnabled(true); }},
        {"a rule added while on", {"! none yet"}, true,
         [](SharedLists& lists) { lists.at(0)->addRule(AdBlockRule(QStringLiteral("/cached-ads/"))); }},
    };
    BrowserTestSupport::NginxAsProxy proxy;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string image = "cached-ads/c" + std::to_string(++n) + ".png";
        WriteImage(image);
        {
            // A day old, as a site's banner is: the engine then takes its copy
            // as fresh and asks nothing (a file just written is asked again).
            QFile file(QString::fromStdString(TestNginx().www(image)));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        const auto writePage = [&](const std::string& name) {
            TestSupport::WriteFile(TestNginx().www(name), "<html><head><title>" + name +
                                                              "</title></head><body><img id=\"banner\" src=\"/" +
                                                              image + "\"></body></html>");
            return QUrl(QStringLiteral("http://example.com/%1").arg(QString::fromStdString(name)));
        };
        const QUrl first = writePage("cached-first" + std::to_string(n) + ".html");
        const QUrl second = writePage("cached-second" + std::to_string(n) + ".html");
        const std::string imageLine = "\"GET http://example.com/" + image + " ";
        SharedLists lists({row.list}, row.enabled);
        WebView view;
        const auto banner = [&] {
            return view.page()->mainFrame()->evaluateJavaScript(
                QStringLiteral("document.getElementById('banner').naturalWidth")).toInt();
        };
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, first));
        ASSERT_EQ(banner(), 4) << "the image loads while nothing blocks it";
        ASSERT_EQ(AccessLinesWith(imageLine), 1);
        row.block(lists);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, second));
        ASSERT_EQ(view.page()->mainFrame()->title(), QString::fromStdString("cached-second" + std::to_string(n) + ".html"));
        EXPECT_EQ(banner(), 0) << "not taken from the engine's memory cache";
        EXPECT_EQ(AccessLinesWith(imageLine), 1);
    }
}

// The demo site's list and ad page as the terminal meets them after a
// restart: the user's saved switch on stays on over the terminal's start
// default, the banner's request never reaches nginx and neither the banner
// nor the ad boxes stay on the page (no empty image frame).
TEST_F(AdBlockRequestsTest, TheSavedSwitchStaysOnAndTheDemoPageLosesItsAds)
{
    BrowserTestSupport::NginxAsProxy proxy;
    WriteImage("ads/banner.png");
    TestSupport::WriteFile(TestNginx().www("demo-adblock.html"),
                           "<html><head><title>ads</title></head><body><div class=\"ad\">one</div>"
                           "<p><img id=\"banner\" src=\"ads/banner.png\" width=\"468\" height=\"60\"></p>"
                           "<div class=\"ad\">two</div><div id=\"keep\">kept</div></body></html>");
    // The lines of the demo's list (scripts/make_demo_data.py, AD_LIST_TEXT).
    SharedLists lists({{"! Title: 演示规则", "/ads/", "###banner", "##.ad"}}, true);
    // The user's switch saved, then the terminal's start.
    ASSERT_TRUE(QMetaObject::invokeMethod(Manager(), "save", Qt::DirectConnection));
    Manager()->setDefaultEnabled(false);
    ASSERT_TRUE(Manager()->isEnabled());
    WebView view;
    view.resize(800, 400);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(
        &view, QUrl(QStringLiteral("http://example.com/demo-adblock.html"))));
    ASSERT_EQ(view.page()->mainFrame()->title(), QStringLiteral("ads"));
    EXPECT_EQ(AdsLeft(view.page()), 0);
    EXPECT_TRUE(view.page()->mainFrame()->findFirstElement(QStringLiteral("#banner")).isNull());
    EXPECT_FALSE(view.page()->mainFrame()->findFirstElement(QStringLiteral("#keep")).isNull());
    EXPECT_EQ(AccessLinesWith("\"GET http://example.com/ads/banner.png "), 0);
}

// A subscribe link asks only when the user clicked it in the main frame,
// showing title and location; No changes and fetches nothing, Yes adds the
// list last and fetches it. Other locations than http and https, a
// script's click and the same link as an image or frame source ask nothing.
TEST_F(AdBlockRequestsTest, SubscribeLinksAskOnlyForAClickInTheMainFrame)
{
    QDir().mkpath(QString::fromStdString(TestNginx().www("adblock")));
    const std::string list = "adblock/linked.txt";
    TestSupport::WriteFile(TestNginx().www(list), "[Adblock Plus 2.0]\n! Title: linked\nlinked-ads\n##.linked\n");
    const std::string location = BrowserTestSupport::TestNginxAddress(list);
    const std::string link = "abp:subscribe?location=" +
                             QUrl::toPercentEncoding(QString::fromStdString(location)).toStdString() +
                             "&amp;title=%E6%BC%94%E7%A4%BA%20%3Cb%3Elist%3C%2Fb%3E";
    const std::string local = "abp:subscribe?location=file%3A%2F%2F%2Fetc%2Fhostname&amp;title=local";
    TestSupport::WriteFile(TestNginx().www("adblock/subscribe.html"),
                           "<html><head><title>subscribe</title></head><body><p><a id=\"list\" href=\"" + link +
                               "\">subscribe</a></p><p><a id=\"local\" href=\"" + local +
                               "\">local</a></p></body></html>");
    TestSupport::WriteFile(TestNginx().www("adblock/embedded.html"),
                           "<html><head><title>embedded</title></head><body><img src=\"" + link +
                               "\"><iframe src=\"" + link + "\"></iframe></body></html>");
    const QUrl page(QString::fromStdString(BrowserTestSupport::TestNginxAddress("adblock/subscribe.html")));
    const int before = Manager()->subscriptions().size();
    WebView view;
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, page));
    ASSERT_EQ(view.page()->mainFrame()->title(), QStringLiteral("subscribe"));
    const auto click = [&](const char* selector) {
        const QWebElement element = view.page()->mainFrame()->findFirstElement(QLatin1String(selector));
        EXPECT_FALSE(element.isNull()) << selector;
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, element.geometry().center());
    };
    const auto stillOnThePage = [&] {
        EXPECT_EQ(view.page()->mainFrame()->url(), page);
        EXPECT_EQ(view.url(), page);
        EXPECT_EQ(view.page()->mainFrame()->title(), QStringLiteral("subscribe"));
        if (view.page()->mainFrame()->url() != page) {
            EXPECT_TRUE(BrowserTestSupport::LoadAndWait(&view, page));
        }
    };
    {
        SCOPED_TRACE("a script's click");
        TestSupport::LogCapture log;
        view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('list').click()"));
        ASSERT_TRUE(WaitUntil([&] { return !log.Starting(NOT_ASKED).empty(); }));
        stillOnThePage();
    }
    {
        SCOPED_TRACE("No");
        // The request went on along the manager's path before the question.
        bool requestWentOn = false;
        bool wentOnBeforeAsking = false;
        const QMetaObject::Connection created =
            QObject::connect(BrowserApplication::sharedNetworkAccessManager(), &NetworkAccessManager::requestCreated,
                             [&](QNetworkAccessManager::Operation, const QNetworkRequest& request, QNetworkReply*) {
                                 requestWentOn = requestWentOn || request.url().scheme() == QLatin1String("abp");
                             });
        QString title;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* box) {
            wentOnBeforeAsking = requestWentOn;
            title = box->windowTitle();
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No);
        });
        click("#list");
        ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }));
        QObject::disconnect(created);
        EXPECT_TRUE(wentOnBeforeAsking);
        EXPECT_EQ(title, QStringLiteral("Subscribe?"));
        EXPECT_EQ(answer.Text(), QStringLiteral("Subscribe to this AdBlock subscription?\n演示 <b>list</b>\n") +
                                     QString::fromStdString(location));
        EXPECT_EQ(Manager()->subscriptions().size(), before);
        EXPECT_EQ(AccessLinesWith("\"GET /" + list + " "), 0);
        stillOnThePage();
    }
    {
        SCOPED_TRACE("a list that is no web address");
        TestSupport::LogCapture log;
        click("#local");
        ASSERT_TRUE(WaitUntil([&] { return !log.Starting(REFUSED).empty(); }));
        EXPECT_EQ(log.Starting(REFUSED).front().text, std::string(REFUSED) + "file:///etc/hostname");
        stillOnThePage();
    }
    {
        SCOPED_TRACE("as an image and a frame");
        TestSupport::LogCapture log;
        QSignalSpy loaded(&view, &QWebView::loadFinished);
        view.loadUrl(QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress("adblock/embedded.html"))));
        // Both the image's and the frame's requests pass the handler, which
        // asks nothing.
        ASSERT_TRUE(WaitUntil([&] {
            return view.page()->mainFrame()->title() == QStringLiteral("embedded") && loaded.count() > 0 &&
                   log.Starting(NOT_ASKED).size() == 2;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(Manager()->subscriptions().size(), before);
        EXPECT_EQ(AccessLinesWith("\"GET /" + list + " "), 0);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, page));
    }
    {
        SCOPED_TRACE("Yes");
        WidgetTestSupport::ModalAnswer answer(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
        const std::size_t logFrom = TestNginx().accessLines().size();
        click("#list");
        ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }));
        // Added last; the dialog then makes the custom rules when they are
        // missing, behind it.
        ASSERT_TRUE(WaitUntil([&] { return Manager()->subscriptions().size() > before; }));
        AdBlockSubscription* added = Manager()->subscriptions().at(before);
        EXPECT_EQ(added->title(), QStringLiteral("演示 <b>list</b>"));
        EXPECT_EQ(added->location(), QUrl(QString::fromStdString(location)));
        EXPECT_GE(TestNginx().waitForAccessLine("\"GET /" + list + " ", 10000, logFrom,
                                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return added->allRules().size() == 3; }));
        EXPECT_EQ(added->allRules().at(1).filter(), QStringLiteral("linked-ads"));
        AdBlockDialog* dialog = Manager()->showDialog();
        const QModelIndex current = dialog->proxyModel()->mapToSource(dialog->treeView->currentIndex());
        EXPECT_EQ(dialog->model()->subscription(current), added);
        EXPECT_EQ(current.row(), before);
        stillOnThePage();
        // Two more clicks on the same link: still one entry, shown as current
        // with no question (any question would be answered Yes here).
        const int listed = Manager()->subscriptions().size();
        ASSERT_GE(listed, 2);  // the custom rules too
        const QModelIndex other = dialog->proxyModel()->index(before == 0 ? 1 : 0, 0);
        WidgetTestSupport::ModalAnswer yesAgain(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
        for (int again = 0; again < 2; ++again) {
            dialog->treeView->setCurrentIndex(other);
            click("#list");
            ASSERT_TRUE(WaitUntil([&] {
                return dialog->model()->subscription(dialog->proxyModel()->mapToSource(
                           dialog->treeView->currentIndex())) == added;
            }));
            stillOnThePage();
        }
        EXPECT_FALSE(yesAgain.Answered());
        EXPECT_EQ(Manager()->subscriptions().size(), listed);
        dialog->close();
        Manager()->removeSubscription(added);
    }
}
