// The pages' network proxies against the program's nginx and our own
// listener: what reaches the shared manager marked with its page, the
// cookies a page's scripts see after the shared jar is replaced, the
// proxies' lifetimes, authentication asked once, and a download handed to
// the download manager, which asks for its name first.
// Pages are bare WebPageProxy pages wired as the browser wires its pages.

#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QAuthenticator>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "CannedServer.h"
#include "CookieJar.h"
#include "DownloadManager.h"
#include "NetworkAccessManager.h"
#include "NetworkAccessManagerProxy.h"
#include "NetworkCookieJarProxy.h"
#include "TestSupport.h"
#include "WebPageProxy.h"
#include "WidgetTestSupport.h"

namespace NetworkProxies_test {

namespace {

using BrowserTestSupport::SharedReplies;
using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

const auto PAGE_ATTRIBUTE = static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId());

QUrl NginxUrl(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

// A page wired as the browser's pages are: its own manager, bound to the
// page, forwarding to the shared one.
struct ProxiedPage
{
    ProxiedPage() : page(new WebPageProxy), manager(new NetworkAccessManagerProxy(page))
    {
        manager->setWebPage(page);
        manager->setSharedManager(BrowserApplication::sharedNetworkAccessManager());
        page->setNetworkAccessManager(manager);
    }
    ~ProxiedPage() { delete page; }
    ProxiedPage(const ProxiedPage&) = delete;
    ProxiedPage& operator=(const ProxiedPage&) = delete;

    bool load(const QUrl& url)
    {
        QSignalSpy finished(page, &QWebPage::loadFinished);
        page->mainFrame()->load(url);
        return WaitUntil([&] { return !finished.isEmpty(); }) && finished.first().first().toBool();
    }
    QString script(const QString& source) { return page->mainFrame()->evaluateJavaScript(source).toString(); }

    QPointer<WebPageProxy> page;
    QPointer<NetworkAccessManagerProxy> manager;
};


void* PageOf(const QVariant& attribute)
{
    return attribute.value<void*>();
}

class NetworkProxiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        static const bool written = [] {
            // Each page with resources of its own, so no cache of the engine
            // answers the second page's.
            for (const std::string name : {"net-a", "net-b"}) {
                TestSupport::WriteFile(TestNginx().www(name + ".html"),
                                       "<html><head><meta charset=\"utf-8\"><title>网络 " + name +
                                           "</title><link rel=\"stylesheet\" href=\"" + name +
                                           ".css\"></head><body><img src=\"" + name +
                                           ".gif\"><p>页面</p></body></html>");
                TestSupport::WriteFile(TestNginx().www(name + ".css"), "p { color: red; }\n");
                TestSupport::WriteFile(TestNginx().www(name + ".gif"), "GIF89a");
            }
            TestSupport::WriteFile(TestNginx().www("net-cookie.html"),
                                   "<html><head><title>cookie</title></head><body>饼干</body></html>");
            TestSupport::WriteFile(TestNginx().www("net-direct.txt"), "direct\n");
            return true;
        }();
        (void)written;
    }
};

} // namespace

// Every request of a page, the page itself and what it loads, reaches the
// shared manager once, marked with that page and no other; a request made
// there directly carries no mark. All of them really went out (access log).
TEST_F(NetworkProxiesTest, APagesRequestsReachTheSharedManagerMarkedWithThatPage)
{
    SharedReplies replies;
    ProxiedPage a;
    ProxiedPage b;
    const std::size_t from = TestNginx().accessLines().size();
    ASSERT_TRUE(a.load(NginxUrl("net-a.html")));
    ASSERT_TRUE(b.load(NginxUrl("net-b.html")));
    QNetworkReply* direct = BrowserApplication::sharedNetworkAccessManager()->get(QNetworkRequest(NginxUrl("net-direct.txt")));
    ASSERT_TRUE(WaitUntil([&] { return replies.find(QStringLiteral("/net-direct.txt")) != nullptr; }));
    direct->deleteLater();

    const struct {
        const char* path;
        void* page;  // none: unmarked
    } cases[] = {
        {"/net-a.html", a.page.data()}, {"/net-a.css", a.page.data()}, {"/net-a.gif", a.page.data()},
        {"/net-b.html", b.page.data()}, {"/net-b.css", b.page.data()}, {"/net-b.gif", b.page.data()},
        {"/net-direct.txt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Resources may finish after the page's load did.
        ASSERT_TRUE(WaitUntil([&] { return replies.find(QLatin1String(c.path)) != nullptr; }));
        const SharedReplies::Seen* seen = replies.find(QLatin1String(c.path));
        if (c.page == nullptr) {
            EXPECT_FALSE(seen->page.isValid());
        } else {
            EXPECT_EQ(PageOf(seen->page), c.page);
        }
        // Asked once, reported once.
        const std::string line = std::string("\"GET ") + c.path + " ";
        const int at = TestNginx().findAccessLine(line, from);
        EXPECT_GE(at, 0);
        EXPECT_EQ(TestNginx().findAccessLine(line, static_cast<std::size_t>(at) + 1), -1);
        EXPECT_EQ(replies.count(QLatin1String(c.path)), 1);
    }
}

// The pages' jars store nothing: a script's document.cookie reads and writes
// the jar the shared manager holds now, also after that jar was replaced
// (private browsing switched), and the application hands out the new one.
TEST_F(NetworkProxiesTest, ScriptsSeeOnlyTheSharedManagersCurrentJar)
{
    NetworkAccessManager* shared = BrowserApplication::sharedNetworkAccessManager();
    const QUrl url = NginxUrl("net-cookie.html");
    auto cookie = [](const char* name, const char* value) {
        return QList<QNetworkCookie>{QNetworkCookie(name, value)};
    };
    ASSERT_TRUE(shared->cookieJar()->setCookiesFromUrl(cookie("old", "1"), url));

    ProxiedPage page;
    ASSERT_TRUE(page.load(url));
    EXPECT_EQ(page.script(QStringLiteral("document.cookie")), QStringLiteral("old=1"));
    ASSERT_NE(qobject_cast<NetworkCookieJarProxy*>(page.manager->cookieJar()), nullptr);
    EXPECT_FALSE(page.manager->cookieJar()->cookiesForUrl(url).isEmpty());

    auto* fresh = new CookieJar(nullptr);
    QPointer<QNetworkCookieJar> old = shared->cookieJar();
    shared->setCookieJar(fresh);
    EXPECT_TRUE(old.isNull()) << "the manager owned and deleted the jar it replaced";
    EXPECT_EQ(shared->cookieJar(), fresh);
    EXPECT_EQ(BrowserApplication::sharedCookieJar(), fresh);
    ASSERT_TRUE(fresh->setCookiesFromUrl(cookie("new", "2"), url));

    // The engine keeps a script's cookie text until its next turn of events.
    EXPECT_TRUE(WaitUntil([&] { return page.script(QStringLiteral("document.cookie")) == QStringLiteral("new=2"); }))
        << page.script(QStringLiteral("document.cookie")).toStdString();
    page.script(QStringLiteral("document.cookie = 'written=3'"));
    QStringList names;
    for (const QNetworkCookie& c : fresh->cookiesForUrl(url))
        names << QString::fromLatin1(c.name());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("new"), QStringLiteral("written")}));
    EXPECT_TRUE(WaitUntil(
        [&] { return page.script(QStringLiteral("document.cookie")) == QStringLiteral("new=2; written=3"); }))
        << page.script(QStringLiteral("document.cookie")).toStdString();
}

// A page manager dies with its page, its jar with it; one that outlives its
// page, or whose shared manager is gone, works on its own, unmarked, and
// never touches what is gone.
TEST_F(NetworkProxiesTest, APageManagersLifetimeFollowsItsPage)
{
    {
        ProxiedPage page;
        QPointer<QNetworkCookieJar> jar = page.manager->cookieJar();
        ASSERT_FALSE(jar.isNull());
        delete page.page.data();
        EXPECT_TRUE(page.manager.isNull());
        EXPECT_TRUE(jar.isNull());
    }

    SharedReplies replies;
    auto expectUnmarked = [&](NetworkAccessManagerProxy* manager, const char* path) {
        SCOPED_TRACE(path);
        QNetworkReply* reply = manager->get(QNetworkRequest(NginxUrl(path)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::ContentNotFoundError) << "it reached nginx";
        EXPECT_FALSE(reply->request().attribute(PAGE_ATTRIBUTE).isValid());
        delete reply;
    };

    // The page goes first.
    auto* page = new WebPageProxy;
    NetworkAccessManagerProxy outliving;
    outliving.setWebPage(page);
    outliving.setSharedManager(BrowserApplication::sharedNetworkAccessManager());
    delete page;
    expectUnmarked(&outliving, "net-after-page");
    ASSERT_NE(replies.find(QStringLiteral("/net-after-page")), nullptr) << "its signals still reach the shared one";

    // The shared manager goes first.
    ProxiedPage orphan;
    {
        NetworkAccessManagerProxy passing;
        orphan.manager->setSharedManager(&passing);
    }
    expectUnmarked(orphan.manager, "net-after-shared");
    EXPECT_TRUE(orphan.manager->cookieJar()->cookiesForUrl(NginxUrl("")).isEmpty());
    EXPECT_FALSE(orphan.manager->cookieJar()->setCookiesFromUrl({QNetworkCookie("x", "1")}, NginxUrl("")));
    // Back to the program's one for the tests after this.
    orphan.manager->setSharedManager(BrowserApplication::sharedNetworkAccessManager());
}

// Credentials asked for a page's request are asked once, of the shared
// manager, where the browser's one dialog answers (here: Cancel).
TEST_F(NetworkProxiesTest, AuthenticationForAPagesRequestIsAskedOfTheSharedManagerOnce)
{
    TestSupport::CannedServer server({{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"quotes\"\r\n"
                                       "Content-Type: text/html\r\nContent-Length: 6\r\n\r\ndenied",
                                       false},
                                      {"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", false}});
    // The shared manager's dialog answers, with the window as its parent.
    BrowserTestSupport::TerminalWindow window;
    WidgetTestSupport::ModalAnswer cancel([](QWidget* dialog) {
        if (auto* credentials = qobject_cast<QDialog*>(dialog))
            credentials->reject();
    });
    int asked = 0;
    QString realm;
    const QMetaObject::Connection counting = QObject::connect(
        BrowserApplication::sharedNetworkAccessManager(), &QNetworkAccessManager::authenticationRequired,
        [&](QNetworkReply*, QAuthenticator* auth) {
            ++asked;
            realm = auth->realm();
        });
    ProxiedPage page;
    page.load(QUrl(QStringLiteral("http://127.0.0.1:%1/locked").arg(server.port)));
    QObject::disconnect(counting);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(cancel.Answered());
    EXPECT_EQ(realm, QStringLiteral("quotes"));
}

// A download the page hands over asks for the file name first; Cancel
// saves nothing, stops the transfer and leaves the window hidden; the reply
// goes with its row.
TEST_F(NetworkProxiesTest, AHandedOverDownloadIsAskedForAndCancelled)
{
    DownloadManager* downloads = BrowserApplication::sharedDownloadManager();
    downloads->handleUnsupportedContent(nullptr);
    EXPECT_TRUE(downloads->downloads().isEmpty());
    QTemporaryDir folder;
    const QString folderBefore = downloads->downloadDirectory();
    downloads->setDownloadDirectory(folder.path());
    // The body stalls after its head, so the transfer is live when cancelled.
    TestSupport::CannedServer server(std::vector<TestSupport::CannedServer::Reply>{
        {"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"report.bin\"\r\nContent-Length: 100000\r\n\r\npart",
         true}});

    ProxiedPage page;
    page.page->setForwardUnsupportedContent(true);
    QPointer<QNetworkReply> handed;
    bool handedOver = false;
    QNetworkReply::NetworkError endedWith = QNetworkReply::NoError;
    QObject::connect(page.page, &QWebPage::unsupportedContent, [&](QNetworkReply* reply) {
        handed = reply;
        handedOver = true;
        QObject::connect(reply, &QNetworkReply::finished, [&endedWith, reply] { endedWith = reply->error(); });
    });
    QObject::connect(page.page, &QWebPage::unsupportedContent, downloads,
                     [downloads](QNetworkReply* reply) { downloads->handleUnsupportedContent(reply, true); });
    QString offered;
    WidgetTestSupport::ModalAnswer cancel([&offered](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            offered = dialog->selectedFiles().value(0);
            dialog->reject();
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/report.bin").arg(server.port);
    page.page->mainFrame()->load(QUrl(url));
    server.WaitUntilStalled(1);
    ASSERT_TRUE(WaitUntil([&] { return handedOver && cancel.Answered(); }));
    EXPECT_EQ(offered, folder.path() + QStringLiteral("/report.bin"));
    ASSERT_TRUE(WaitUntil([&] { return endedWith != QNetworkReply::NoError; }));
    EXPECT_EQ(endedWith, QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(downloads->isVisible());
    downloads->cleanup();
    EXPECT_TRUE(downloads->downloads().isEmpty());
    // Freed with its item, which the row's removal deletes later.
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return handed.isNull();
    })) << "the reply lives on";
    for (QNetworkReply* reply : BrowserApplication::sharedNetworkAccessManager()->findChildren<QNetworkReply*>())
        EXPECT_NE(reply->url().port(), server.port) << "a reply to the download lives on";
    downloads->setDownloadDirectory(folderBefore.left(folderBefore.size() - 1));
}

} // namespace NetworkProxies_test
