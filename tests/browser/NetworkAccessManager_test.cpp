// The shared network access manager against real peers: the program's
// nginx, tinyproxy and microsocks on loopback. What a request carries
// (Accept-Language), which proxy a request takes as the settings say, the
// credential dialogs for a server and a proxy, TLS against the test CA, a
// large POST and what the autofill store saw of it, the order of the request
// path (scheme handlers, the ad-block filter), and private browsing's jar and
// disk cache. Settings are put back after each test.

#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextDocument>
#include <QWebFrame>

#include "AcceptLanguageDialog.h"
#include "AdBlockManager.h"
#include "AdBlockSchemeAccessHandler.h"
#include "AdBlockSubscription.h"
#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "ChatPeers.h"
#include "LogCapture.h"
#include "NetworkAccessManager.h"
#include "NetworkDiskCache.h"
#include "ProxyPassword.h"
#include "TestSupport.h"
#include "WebPageProxy.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace NetworkAccessManager_test {

namespace {

using BrowserTestSupport::TestNginx;
using TestSupport::ChatPeers;
using WidgetTestSupport::WaitUntil;

QUrl NetUrl(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

NetworkAccessManager* Shared()
{
    return BrowserApplication::sharedNetworkAccessManager();
}

// Ends a test's watch on the autofill store's posts, also when it fails.
struct NetUnhookPosts
{
    AutoFillManager* manager;
    ~NetUnhookPosts() { manager->TEST_postSeen = nullptr; }
};

struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;
    QByteArray body;
    bool fromCache = false;
    bool finished = false;
};

// Sends the request and waits for its end (dialogs it opens included).
Fetched Fetch(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const QByteArray& body = {})
{
    NetworkAccessManager* manager = Shared();
    QNetworkReply* reply = nullptr;
    switch (op) {
    case QNetworkAccessManager::HeadOperation: reply = manager->head(request); break;
    case QNetworkAccessManager::PostOperation: reply = manager->post(request, body); break;
    case QNetworkAccessManager::PutOperation: reply = manager->put(request, body); break;
    default: reply = manager->get(request); break;
    }
    QSignalSpy done(reply, &QNetworkReply::finished);
    Fetched fetched;
    fetched.finished = done.count() > 0 || reply->isFinished() || WaitUntil([&] { return !done.isEmpty(); }, 15000);
    fetched.error = reply->error();
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    reply->deleteLater();
    return fetched;
}

Fetched Get(const QUrl& url)
{
    return Fetch(QNetworkAccessManager::GetOperation, QNetworkRequest(url));
}

// Writes the values (group/key) and lets the manager read them.
void Configure(const std::map<QString, QVariant>& values)
{
    QSettings settings;
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    Shared()->loadSettings();
}

// The dialog's child of that name.
template <typename T>
T* Child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Answers the next credential dialog: Cancel, or the user and password;
// with a shot name, after a screenshot of the filled dialog.
struct CredentialAnswer
{
    explicit CredentialAnswer(const QString& user = QString(), const QString& password = QString(),
                              const std::string& shotName = std::string())
        : answer([this, user, password, shotName](QWidget* modal) {
              title = modal->windowTitle();
              if (auto* intro = Child<QLabel>(modal, "introLabel"))
                  intro_ = intro->text();
              auto* dialog = qobject_cast<QDialog*>(modal);
              QLineEdit* passwordField = Child<QLineEdit>(modal, "passwordLineEdit");
              if (dialog == nullptr || passwordField == nullptr)
                  return;
              if (user.isEmpty()) {
                  dialog->reject();
                  return;
              }
              Child<QLineEdit>(modal, "userNameLineEdit")->setText(user);
              WidgetTestSupport::TypeInto(passwordField, password);
              passwordShown = passwordField->echoMode() != QLineEdit::Password ||
                              passwordField->displayText().contains(password);
              if (!shotName.empty())
                  shot = WidgetTestSupport::ShootWindow(*modal, shotName);
              dialog->accept();
          })
    {
    }
    WidgetTestSupport::ModalAnswer answer;
    QString title;
    QString intro_;
    bool passwordShown = true;
    QImage shot;
};

// What a rich-text label shows.
QString PlainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The lines of the peer's log that hold the needle.
int LogLinesWith(const std::string& log, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++count;
    return count;
}

class NetworkAccessManagerTest : public ::testing::Test
{
protected:
    // The credential dialogs' parent, so that none has to be made for them.
    static void SetUpTestSuite() { s_window = new BrowserTestSupport::TerminalWindow; }
    static void TearDownTestSuite()
    {
        delete s_window;
        s_window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        static const bool written = [] {
            TestSupport::WriteFile(TestNginx().www("net-plain.txt"), "plain\n");
            std::filesystem::create_directories(TestNginx().www("private"));
            TestSupport::WriteFile(TestNginx().www("private/secret.txt"), "secret\n");
            TestSupport::WriteFile(TestNginx().file("htpasswd"), "tester:{PLAIN}testpw\n");
            std::filesystem::create_directories(TestNginx().www("cached"));
            for (const char* name : {"before.txt", "private-1.txt", "private-2.txt", "after.txt"})
                TestSupport::WriteFile(TestNginx().www(std::string("cached/") + name), std::string("cached ") + name);
            TestSupport::WriteFile(TestNginx().www("net-upload.html"),
                                   "<html><head><title>upload</title></head><body>上传</body></html>");
            return true;
        }();
        (void)written;
    }
    void TearDown() override
    {
        QSettings settings;
        settings.remove(QStringLiteral("proxy"));
        settings.remove(QStringLiteral("network"));
        Shared()->loadSettings();
    }

    static BrowserTestSupport::TerminalWindow* s_window;
};

BrowserTestSupport::TerminalWindow* NetworkAccessManagerTest::s_window = nullptr;

} // namespace

// Each configuration of the "proxy" group against the three protocols: what
// the manager's factory answers, the setting's fall-backs included. Where
// no proxy of the browser applies, the application's proxy stands (here the
// tests' guard on port 9), as a proxy Qt can hand the name to.
TEST_F(NetworkAccessManagerTest, TheProxySettingsChooseTheProxyOfEachProtocol)
{
    using P = QNetworkProxy;
    struct Proxy
    {
        P::ProxyType type;
        int port;
    };
    const std::map<QString, QVariant> socks{{QStringLiteral("proxy/enabled"), true},
                                            {QStringLiteral("proxy/type"), 0},
                                            {QStringLiteral("proxy/hostName"), QStringLiteral("127.0.0.1")},
                                            {QStringLiteral("proxy/port"), 1081}};
    auto with = [&socks](QVariant type, QVariant port = QVariant()) {
        std::map<QString, QVariant> values = socks;
        values[QStringLiteral("proxy/type")] = type;
        if (port.isValid())
            values[QStringLiteral("proxy/port")] = port;
        else
            values.erase(QStringLiteral("proxy/port"));
        return values;
    };
    const Proxy application{P::HttpProxy, 9};
    const struct {
        const char* name;
        std::map<QString, QVariant> settings;
        std::vector<Proxy> http, https, ftp;
    } cases[] = {
        {"no proxy", {}, {application}, {application}, {application}},
        {"disabled", {{QStringLiteral("proxy/enabled"), false}, {QStringLiteral("proxy/type"), 1},
                      {QStringLiteral("proxy/hostName"), QStringLiteral("127.0.0.1")}},
         {application}, {application}, {application}},
        {"SOCKS 5", with(0, 1081), {{P::Socks5Proxy, 1081}}, {{P::Socks5Proxy, 1081}}, {{P::Socks5Proxy, 1081}}},
        {"HTTP, default port", with(1), {{P::HttpProxy, 1080}}, {{P::HttpProxy, 1080}}, {{P::HttpProxy, 1080}}},
        {"caching", with(2, 3128), {{P::HttpCachingProxy, 3128}, application}, {application}, {application}},
        {"any other type caches", with(7, 3128), {{P::HttpCachingProxy, 3128}, application}, {application},
         {application}},
        {"unreadable type and port", with(QStringLiteral("x"), QStringLiteral("y")), {{P::Socks5Proxy, 0}},
         {{P::Socks5Proxy, 0}}, {{P::Socks5Proxy, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(QStringLiteral("proxy"));
        Configure(c.settings);
        for (const auto& [scheme, expected] : {std::pair{"http", &c.http}, std::pair{"https", &c.https},
                                               std::pair{"ftp", &c.ftp}}) {
            SCOPED_TRACE(scheme);
            const QList<QNetworkProxy> got = Shared()->proxyFactory()->queryProxy(
                QNetworkProxyQuery(QUrl(QLatin1String(scheme) + QStringLiteral("://example.test/"))));
            ASSERT_EQ(got.size(), static_cast<int>(expected->size()));
            for (int i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].type(), (*expected)[i].type) << i;
                EXPECT_EQ(got[i].hostName(), QStringLiteral("127.0.0.1"));
                EXPECT_EQ(got[i].port(), (*expected)[i].port);
                if ((*expected)[i].type == P::HttpCachingProxy) {
                    EXPECT_EQ(got[i].capabilities(), P::CachingCapability | P::HostNameLookupCapability);
                }
            }
        }
    }
    // Loopback never goes to the application's proxy.
    QSettings().remove(QStringLiteral("proxy"));
    Shared()->loadSettings();
    const QList<QNetworkProxy> loopback =
        Shared()->proxyFactory()->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://127.0.0.1:8/"))));
    ASSERT_EQ(loopback.size(), 1);
    EXPECT_EQ(loopback[0].type(), P::NoProxy);
}

// nginx receives the stored list's header byte for byte, the request as sent
// says so too; an empty list sets none, so what arrives is Qt's own value.
TEST_F(NetworkAccessManagerTest, RequestsCarryTheStoredAcceptLanguages)
{
    if (TestSupport::Nginx::echoModule().empty())
        GTEST_SKIP() << "nginx has no echo module";
    QList<QNetworkRequest> sent;
    const QMetaObject::Connection recording = QObject::connect(
        Shared(), &NetworkAccessManager::requestCreated,
        [&sent](QNetworkAccessManager::Operation, const QNetworkRequest& request, QNetworkReply*) { sent << request; });

    const QStringList languages{QStringLiteral("Chinese/China [zh-CN]"), QStringLiteral("Chinese [zh]"),
                                QStringLiteral("English/United States [en-US]")};
    const QByteArray header = AcceptLanguageDialog::acceptLanguageHeader(languages);
    ASSERT_FALSE(header.isEmpty());
    Configure({{QStringLiteral("network/acceptLanguages"), languages}});
    Fetched stored = Get(NetUrl("echo-language?stored"));
    EXPECT_EQ(stored.error, QNetworkReply::NoError);
    EXPECT_EQ(stored.body, "[" + header + "]\n");
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().rawHeader("Accept-Language"), header);
    EXPECT_TRUE(sent.last().attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).toBool());

    Configure({{QStringLiteral("network/acceptLanguages"), QStringList()}});
    EXPECT_TRUE(Shared()->acceptLanguage().isEmpty());
    Fetched none = Get(NetUrl("echo-language?none"));
    EXPECT_EQ(none.error, QNetworkReply::NoError);
    EXPECT_FALSE(sent.last().hasRawHeader("Accept-Language"));
    EXPECT_NE(none.body, stored.body);

    // Without the setting: the interface language's list.
    QSettings().remove(QStringLiteral("network/acceptLanguages"));
    Shared()->loadSettings();
    EXPECT_EQ(Shared()->acceptLanguage(),
              AcceptLanguageDialog::acceptLanguageHeader(AcceptLanguageDialog::defaultAcceptLanguages()));
    QObject::disconnect(recording);
}

// Type 0 reaches nginx through microsocks with the stored user and the
// protected password, which no log line shows; another user gets nowhere;
// a password an older store kept in clear works as well.
TEST_F(NetworkAccessManagerTest, Socks5CarriesTheStoredProtectedPassword)
{
    const int socks = ChatPeers::Shared().microsocks(true);
    ASSERT_NE(socks, 0) << ChatPeers::Shared().failures();
    const QString stored = ProxyPassword::toStored(QLatin1String(ChatPeers::SOCKS_PASSWORD));
    ASSERT_TRUE(ProxyPassword::isProtected(stored));
    TestSupport::LogCapture log;
    Configure({{QStringLiteral("proxy/enabled"), true},
               {QStringLiteral("proxy/type"), 0},
               {QStringLiteral("proxy/hostName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("proxy/port"), socks},
               {QStringLiteral("proxy/userName"), QLatin1String(ChatPeers::SOCKS_USER)},
               {QStringLiteral("proxy/password"), stored}});
    // "localhost": the name goes to the proxy, which looks it up.
    const QUrl url(QStringLiteral("http://localhost:%1/net-plain.txt?socks").arg(TestNginx().port));
    const Fetched through = Get(url);
    EXPECT_EQ(through.error, QNetworkReply::NoError);
    EXPECT_EQ(through.body, "plain\n");
    EXPECT_GE(TestNginx().findAccessLine("\"GET /net-plain.txt?socks "), 0);
    for (const TestSupport::LogLine& line : log.Lines())
        EXPECT_EQ(line.text.find(ChatPeers::SOCKS_PASSWORD), std::string::npos) << line.text;

    {
        // Another user: neither a kept connection nor kept credentials fit.
        CredentialAnswer cancel;
        Configure({{QStringLiteral("proxy/userName"), QStringLiteral("nobody")}});
        const Fetched refused = Get(QUrl(QStringLiteral("http://localhost:%1/net-plain.txt?wrong").arg(TestNginx().port)));
        EXPECT_NE(refused.error, QNetworkReply::NoError);
    }
    EXPECT_EQ(TestNginx().findAccessLine("\"GET /net-plain.txt?wrong "), -1);

    // An older store's password in clear still reads as it is (on a new
    // connection, not one the protected password opened).
    Configure({{QStringLiteral("proxy/userName"), QLatin1String(ChatPeers::SOCKS_USER)},
               {QStringLiteral("proxy/password"), QLatin1String(ChatPeers::SOCKS_PASSWORD)}});
    Shared()->clearConnectionCache();
    EXPECT_EQ(Get(QUrl(QStringLiteral("http://localhost:%1/net-plain.txt?clear").arg(TestNginx().port))).error,
              QNetworkReply::NoError);
    EXPECT_GE(TestNginx().findAccessLine("\"GET /net-plain.txt?clear "), 0);
}

// Type 1: tinyproxy asks for Basic credentials through the proxy dialog;
// Cancel ends with ProxyAuthenticationRequiredError, the right ones pass.
// Type 2 makes it the caching proxy of the http request only. Off, a name
// that is not loopback meets the tests' dead proxy and goes nowhere.
TEST_F(NetworkAccessManagerTest, HttpProxiesAskThroughTheProxyDialogAndCacheOnlyHttp)
{
    const int proxy = ChatPeers::Shared().tinyproxy();
    ASSERT_NE(proxy, 0) << ChatPeers::Shared().failures();
    const std::map<QString, QVariant> http{{QStringLiteral("proxy/enabled"), true},
                                           {QStringLiteral("proxy/type"), 1},
                                           {QStringLiteral("proxy/hostName"), QStringLiteral("127.0.0.1")},
                                           {QStringLiteral("proxy/port"), proxy}};
    Configure(http);
    {
        CredentialAnswer cancel;
        const Fetched cancelled = Get(NetUrl("net-plain.txt?proxy-cancel"));
        EXPECT_TRUE(cancel.answer.Answered());
        EXPECT_EQ(cancel.title, QStringLiteral("Proxy Authentication"));
        EXPECT_EQ(PlainText(cancel.intro_), QStringLiteral("Connect to proxy \"127.0.0.1\" using:"));
        EXPECT_EQ(cancelled.error, QNetworkReply::ProxyAuthenticationRequiredError);
    }
    {
        CredentialAnswer credentials(QLatin1String(ChatPeers::PROXY_USER), QLatin1String(ChatPeers::PROXY_PASSWORD),
                                     "browser-proxy-dialog");
        const Fetched passed = Get(NetUrl("net-plain.txt?proxy-ok"));
        EXPECT_TRUE(credentials.answer.Answered());
        EXPECT_FALSE(credentials.passwordShown);
        ASSERT_FALSE(credentials.shot.isNull());
        EXPECT_GT(WidgetTestSupport::DarkPixels(credentials.shot), 100);
        EXPECT_EQ(passed.error, QNetworkReply::NoError);
        EXPECT_EQ(passed.body, "plain\n");
    }
    // Asked twice: without credentials (407), then with them.
    const std::string tinyproxyLog = ChatPeers::Shared().peerLog("tinyproxy");
    EXPECT_GE(LogLinesWith(tinyproxyLog, "/net-plain.txt?proxy-ok "), 1) << tinyproxyLog;
    EXPECT_EQ(TestNginx().findAccessLine("\"GET /net-plain.txt?proxy-cancel "), -1);

    std::map<QString, QVariant> caching = http;
    caching[QStringLiteral("proxy/type")] = 2;
    caching[QStringLiteral("proxy/userName")] = QLatin1String(ChatPeers::PROXY_USER);
    caching[QStringLiteral("proxy/password")] = ProxyPassword::toStored(QLatin1String(ChatPeers::PROXY_PASSWORD));
    Configure(caching);
    EXPECT_EQ(Get(NetUrl("net-plain.txt?caching-http")).error, QNetworkReply::NoError);
    // Its other name: no connection of this one is kept for the next test.
    QNetworkRequest https(QUrl(QStringLiteral("https://localhost:%1/net-plain.txt?caching-https").arg(TestNginx().httpsPort)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(BrowserTestSupport::TestNginxCaCertificate())));
    https.setSslConfiguration(tls);
    EXPECT_EQ(Fetch(QNetworkAccessManager::GetOperation, https).error, QNetworkReply::NoError);
    EXPECT_GE(TestNginx().findAccessLine("\"GET /net-plain.txt?caching-https "), 0);
    const std::string log = ChatPeers::Shared().peerLog("tinyproxy");
    EXPECT_GE(LogLinesWith(log, "/net-plain.txt?caching-http "), 1) << log;
    EXPECT_EQ(LogLinesWith(log, "caching-https"), 0) << log;
    EXPECT_EQ(LogLinesWith(log, "): CONNECT "), 0) << log;

    QSettings().remove(QStringLiteral("proxy"));
    Shared()->loadSettings();
    const std::size_t lines = TestNginx().accessLines().size();
    const Fetched guarded = Get(QUrl(QStringLiteral("http://quotes.example.test:%1/net-plain.txt").arg(TestNginx().port)));
    // Refused at the guard; a look-up of the name would have said HostNotFound.
    EXPECT_TRUE(guarded.error == QNetworkReply::ProxyConnectionRefusedError ||
                guarded.error == QNetworkReply::ConnectionRefusedError)
        << guarded.error;
    EXPECT_EQ(TestNginx().accessLines().size(), lines);
}

// nginx's realm "<b>x</b>" shows as those characters; Cancel leaves the
// authentication error, the user and password fetch the page. The dialog
// under Xvfb: its fields, the password's echo. https with the test CA fails
// on the default trust store and passes once the CA is added.
TEST_F(NetworkAccessManagerTest, ServerCredentialsAndTheTestCa)
{
    {
        CredentialAnswer cancel;
        const Fetched cancelled = Get(NetUrl("private/secret.txt?cancel"));
        ASSERT_TRUE(cancel.answer.Answered());
        EXPECT_EQ(cancel.title, QStringLiteral("Authentication Required"));
        EXPECT_EQ(PlainText(cancel.intro_),
                  QStringLiteral("Enter username and password for \"<b>x</b>\" at ") +
                      NetUrl("private/secret.txt?cancel").toString());
        EXPECT_EQ(cancelled.error, QNetworkReply::AuthenticationRequiredError);
        EXPECT_EQ(cancelled.status, 401);
    }
    {
        CredentialAnswer credentials(QStringLiteral("tester"), QStringLiteral("testpw"), "browser-password-dialog");
        const Fetched passed = Get(NetUrl("private/secret.txt?tester"));
        ASSERT_TRUE(credentials.answer.Answered());
        EXPECT_EQ(passed.error, QNetworkReply::NoError);
        EXPECT_EQ(passed.body, "secret\n");
        EXPECT_FALSE(credentials.passwordShown);
        EXPECT_TRUE(credentials.intro_.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;"))) << credentials.intro_.toStdString();
        ASSERT_FALSE(credentials.shot.isNull());
        EXPECT_GT(WidgetTestSupport::DarkPixels(credentials.shot), 100);
    }

    const QUrl tls(QStringLiteral("https://127.0.0.1:%1/net-plain.txt?tls").arg(TestNginx().httpsPort));
    // A connection an earlier test opened trusting the CA would carry this.
    Shared()->clearConnectionCache();
    EXPECT_EQ(Get(tls).error, QNetworkReply::SslHandshakeFailedError);
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificates(QString::fromStdString(BrowserTestSupport::TestNginxCaCertificate()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    // Qt keeps the connection to the host, with the configuration it began with.
    Shared()->clearConnectionCache();
    const Fetched trusted = Get(tls);
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_EQ(trusted.error, QNetworkReply::NoError);
    EXPECT_EQ(trusted.body, "plain\n");
}

// A page's 2,000,000-byte POST reaches nginx whole; the autofill store saw
// its first 1,048,576 bytes and the page that sent it.
TEST_F(NetworkAccessManagerTest, ALargePostFromAPageIsSentWholeAndPeekedAtOnce)
{
    if (TestSupport::Nginx::echoModule().empty())
        GTEST_SKIP() << "nginx has no echo module";
    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, NetUrl("net-upload.html")));
    AutoFillManager* autoFill = BrowserApplication::sharedAutoFillManager();
    struct Post
    {
        QNetworkRequest request;
        int bodyBytes;
    };
    QList<Post> posts;
    const NetUnhookPosts unhook{autoFill};
    autoFill->TEST_postSeen = [&posts](const QNetworkRequest& request, const QByteArray& body) {
        posts.append({request, body.size()});
    };
    QWebFrame* frame = view.page()->mainFrame();
    frame->evaluateJavaScript(QStringLiteral(
        "var body = 'abcdefghij'; while (body.length < 2000000) body += body; body = body.substr(0, 2000000);"
        "window.uploaded = '';"
        "var x = new XMLHttpRequest(); x.open('POST', '/upload');"
        "x.onload = function() { window.uploaded = x.responseText === body ? 'whole' : 'got ' + x.responseText.length; };"
        "x.onerror = function() { window.uploaded = 'error'; };"
        "x.setRequestHeader('Content-Type', 'text/plain'); x.send(body);"));
    ASSERT_TRUE(WaitUntil([&] { return !frame->evaluateJavaScript(QStringLiteral("window.uploaded")).toString().isEmpty(); }, 20000));
    EXPECT_EQ(frame->evaluateJavaScript(QStringLiteral("window.uploaded")).toString(), QStringLiteral("whole"));
    ASSERT_EQ(posts.size(), 1);
    const Post& post = posts.last();
    EXPECT_EQ(post.bodyBytes, 1048576);
    EXPECT_EQ(post.request.url().path(), QStringLiteral("/upload"));
    EXPECT_EQ(post.request.attribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId())).value<void*>(),
              static_cast<void*>(view.page()));
}

// The request path's order: only GETs are asked of the ad-block filter (a
// rule that matches them all stops the GET alone, before it reaches nginx);
// an "abp" link that no page's user clicked passes its handler, asks
// nothing and fails as an unknown protocol; a plain "file" is read by Qt; a
// POST to a folder is left to Qt by the listing, after the autofill store
// saw it.
TEST_F(NetworkAccessManagerTest, TheRequestPathAsksEachStepInTurn)
{
    TestSupport::TempDir lists;
    TestSupport::WriteFile(lists.file("rules.txt"), "[Adblock Plus 2.0]\npost/none\n");
    AdBlockManager* adBlock = AdBlockManager::instance();
    const bool wasEnabled = adBlock->isEnabled();
    adBlock->setEnabled(true);
    auto* rules = new AdBlockSubscription(
        QUrl(QStringLiteral("abp:subscribe?title=rules&location=") +
             QString::fromLatin1(QUrl::toPercentEncoding(
                 QUrl::fromLocalFile(QString::fromStdString(lists.file("rules.txt"))).toString()))),
        adBlock);
    adBlock->addSubscription(rules);
    const struct {
        QNetworkAccessManager::Operation op;
        const char* query;
        bool blocked;
    } cases[] = {
        {QNetworkAccessManager::HeadOperation, "head", false},
        {QNetworkAccessManager::PostOperation, "post", false},
        {QNetworkAccessManager::PutOperation, "put", false},
        {QNetworkAccessManager::GetOperation, "get", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const QUrl url = NetUrl(std::string("post/none?") + c.query);
        EXPECT_EQ(Fetch(c.op, QNetworkRequest(url), "a=1").error == QNetworkReply::ContentAccessDenied, c.blocked);
        // Once the log holds a later request, it holds this one's line too.
        ASSERT_GE(BrowserTestSupport::TestNginxRequestsOf(*Shared(), "sentinel"), 0);
        EXPECT_EQ(TestNginx().findAccessLine(std::string("/post/none?") + c.query + " ") >= 0, !c.blocked);
    }
    adBlock->removeSubscription(rules);
    adBlock->setEnabled(wasEnabled);

    const QUrl abp(QStringLiteral("abp:subscribe?location=http://127.0.0.1:9/list.txt&title=list"));
    // The handlers are QObjects without a meta-object of their own.
    AdBlockSchemeAccessHandler* abpHandler = nullptr;
    for (QObject* child : Shared()->children())
        if (auto* handler = dynamic_cast<AdBlockSchemeAccessHandler*>(child))
            abpHandler = handler;
    ASSERT_NE(abpHandler, nullptr);
    const int subscriptionsBefore = adBlock->subscriptions().size();
    {
        TestSupport::LogCapture log;
        EXPECT_EQ(Get(abp).error, QNetworkReply::ProtocolUnknownError);
        EXPECT_EQ(log.Starting("AdBlockSchemeAccessHandler: not asked, no main-frame link the user clicked: ").size(), 1u);
    }
    EXPECT_EQ(adBlock->subscriptions().size(), subscriptionsBefore);

    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("plain.txt"), "file body");
    AutoFillManager* autoFill = BrowserApplication::sharedAutoFillManager();
    QList<int> bodyBytes;
    const NetUnhookPosts unhook{autoFill};
    autoFill->TEST_postSeen = [&bodyBytes](const QNetworkRequest&, const QByteArray& body) { bodyBytes.append(body.size()); };
    const Fetched file = Get(QUrl::fromLocalFile(QString::fromStdString(dir.file("plain.txt"))));
    EXPECT_EQ(file.error, QNetworkReply::NoError);
    EXPECT_EQ(file.body, "file body");
    // A POST to a folder is not the listing's, and the form was seen first.
    const Fetched folderPost = Fetch(QNetworkAccessManager::PostOperation,
                                     QNetworkRequest(QUrl::fromLocalFile(QString::fromStdString(dir.path()) + QLatin1Char('/'))),
                                     "q=1");
    EXPECT_NE(folderPost.error, QNetworkReply::NoError);
    EXPECT_FALSE(folderPost.body.contains("<table>"));
    EXPECT_EQ(bodyBytes, QList<int>{3});
}

// Private browsing on and off twice leaves one jar, of the last kind. While
// private the cache writes nothing, also a cache made while private, and
// what it held before is served from it without a request.
TEST_F(NetworkAccessManagerTest, PrivateBrowsingSwapsTheJarAndStopsTheCacheWriting)
{
    BrowserApplication* app = BrowserApplication::instance();
    ASSERT_FALSE(app->privateBrowsing());
    auto* cache = qobject_cast<NetworkDiskCache*>(Shared()->cache());
    ASSERT_NE(cache, nullptr);
    const QString folder = cache->cacheDirectory();
    auto cacheFiles = [&folder] {
        int count = 0;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++count;
        return count;
    };
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(BrowserApplication::dataLocationFile(QStringLiteral("x"))).path()).permissions() & others,
              QFileDevice::Permissions());

    ASSERT_EQ(Get(NetUrl("cached/before.txt")).error, QNetworkReply::NoError);
    const int filesBefore = cacheFiles();
    EXPECT_GE(filesBefore, 1);

    QPointer<QNetworkCookieJar> first = Shared()->cookieJar();
    for (bool on : {true, false, true}) {
        app->setPrivateBrowsing(on);
        ASSERT_NE(Shared()->cookieJar(), nullptr);
        EXPECT_EQ(Shared()->cookieJar()->privateMode(), on);
        EXPECT_EQ(Shared()->findChildren<QNetworkCookieJar*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(cache->isPrivate());

    EXPECT_EQ(Get(NetUrl("cached/private-1.txt")).body, "cached private-1.txt");
    const Fetched again = Get(NetUrl("cached/before.txt"));
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.body, "cached before.txt");
    int lines = 0;
    for (const std::string& line : TestNginx().accessLines())
        lines += line.find("\"GET /cached/before.txt ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(cacheFiles(), filesBefore);

    // A cache made while private starts private.
    Configure({{QStringLiteral("network/cacheEnabled"), false}});
    EXPECT_EQ(Shared()->cache(), nullptr);
    Configure({{QStringLiteral("network/cacheEnabled"), true}});
    ASSERT_NE(qobject_cast<NetworkDiskCache*>(Shared()->cache()), nullptr);
    EXPECT_TRUE(qobject_cast<NetworkDiskCache*>(Shared()->cache())->isPrivate());
    EXPECT_EQ(Get(NetUrl("cached/private-2.txt")).body, "cached private-2.txt");
    EXPECT_EQ(cacheFiles(), filesBefore);

    app->setPrivateBrowsing(false);
    EXPECT_FALSE(Shared()->cookieJar()->privateMode());
    EXPECT_EQ(Get(NetUrl("cached/after.txt")).error, QNetworkReply::NoError);
    EXPECT_EQ(cacheFiles(), filesBefore + 1);

    Configure({{QStringLiteral("network/maximumCacheSize"), 4096}});
    EXPECT_EQ(qobject_cast<NetworkDiskCache*>(Shared()->cache())->maximumCacheSize(), Q_INT64_C(4294967296));
    QSettings().remove(QStringLiteral("network/maximumCacheSize"));
    Shared()->loadSettings();
    EXPECT_EQ(qobject_cast<NetworkDiskCache*>(Shared()->cache())->maximumCacheSize(), Q_INT64_C(50) * 1024 * 1024);
}

} // namespace NetworkAccessManager_test
