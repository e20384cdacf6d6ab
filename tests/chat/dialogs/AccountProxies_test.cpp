#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>

#include "AccountInfo.h"
#include "ChatPeers.h"
#include "ChatTestSupport.h"
#include "DVXmppChargeHolder.h"
#include "GlobalConfigHolder.h"
#include "LoginPane.h"
#include "Protect.h"
#include "SslSocket.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

// Accounts whose active proxy is a real one: the login pane logs in to
// prosody (STARTTLS required) through microsocks (SOCKS5 with a user and a
// password) and tinyproxy (CONNECT with Basic authentication), the proxy
// passwords stored protected in the account file, TLS on top of the tunnel;
// a wrong proxy password ends the login.
namespace AccountProxies_test {

namespace {

using TestSupport::ChatPeers;
using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

constexpr char PROXY_NODE[] = "proxied_example";
constexpr char PROXY_USER_PASSWORD[] = "Proxied-pw-5Tq";

DVXmppChargeHolder& ProxyHolder()
{
    static auto* holder = new DVXmppChargeHolder;
    return *holder;
}

bool ProxyPeersReady()
{
    static const bool ready = [] {
        g_GlobalConfig.SetTlsCaFile(ChatPeers::Shared().pki("ca.crt"));
        g_GlobalConfig.SelectDomain("example.test");
        g_GlobalConfig.SetXmppChargeHolder(&ProxyHolder());
        static TestSupport::TempDir keys;
        Protect::SetKeyFolder(keys.path());
        ChatPeers& peers = ChatPeers::Shared();
        return peers.prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort != 0 &&
               peers.prosodyRegister(PROXY_NODE, "example.test", PROXY_USER_PASSWORD,
                                     ChatPeers::ProsodyMode::TlsRequired) &&
               peers.microsocks(true) != 0 && peers.tinyproxy() != 0;
    }();
    return ready;
}

class ProxyTaker final : public XmppStreamHandler
{
public:
    void streamClosed(const QString&) override { closed = true; }
    void stanzaReceived(const XmlStanza&) override {}
    bool closed = false;
};

// The default account: prosody's STARTTLS port on 127.0.0.1 through the
// named proxy, written as the record writes it (proxy password protected).
std::string ProxiedAccount(const char* active, bool enabled, const QString& proxyPassword)
{
    AccountInfo account;
    account.useTls = true;
    account.useSrv = false;
    account.useHost = true;
    account.manualHost = QStringLiteral("127.0.0.1");
    account.manualPort = ChatPeers::Shared().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort;
    account.proxies.enabled = enabled;
    account.proxies.active = QLatin1String(active);
    ProxyInfo& socks = account.proxies.entries[0];
    socks.host = QStringLiteral("127.0.0.1");
    socks.port = ChatPeers::Shared().microsocks(true);
    socks.user = QLatin1String(ChatPeers::SOCKS_USER);
    socks.pass = proxyPassword.isNull() ? QLatin1String(ChatPeers::SOCKS_PASSWORD) : proxyPassword;
    ProxyInfo& https = account.proxies.entries[1];
    https.host = QStringLiteral("127.0.0.1");
    https.port = ChatPeers::Shared().tinyproxy();
    https.user = QLatin1String(ChatPeers::PROXY_USER);
    https.pass = proxyPassword.isNull() ? QLatin1String(ChatPeers::PROXY_PASSWORD) : proxyPassword;
    QDomDocument document;
    document.appendChild(account.toElement(document, QStringLiteral("account")));
    return document.toString(1).toStdString();
}

struct ProxyLogin
{
    bool connected = false;
    bool tls = false;
    std::string log;
    std::string file;
};

// One login through a pane whose default account is that file.
ProxyLogin LoginWith(const std::string& accountFile)
{
    ProxyLogin result;
    result.file = accountFile;
    TestSupport::TempDir dir;
    QDir(QString::fromStdString(dir.path())).mkpath(QStringLiteral("data/defaults"));
    QFile file(QString::fromStdString(dir.file("data/defaults/account.xml")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(accountFile.data(), static_cast<qint64>(accountFile.size()));
    file.close();

    ChatTest::LogCapture log;
    LoginPane pane(QDir(QString::fromStdString(dir.file("cfg"))), QDir(QString::fromStdString(dir.file("data"))));
    QSignalSpy closed(&pane, &DVLoginPaneIF::StreamClosed_SIGNAL);
    ProxyTaker taker;
    std::unique_ptr<XmppStream> stream;
    QObject::connect(&pane, &DVLoginPaneIF::connected, &pane, [&](QDomElement) {
        stream.reset(pane.stream());
        if (stream) {
            stream->setHandler(&taker);
            result.tls = dynamic_cast<SslSocket*>(stream->socket()) != nullptr;
        }
    });
    const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); }, 20000);
    pane.setLoginFields(QStringLiteral("proxied"), QLatin1String(PROXY_USER_PASSWORD));
    EXPECT_TRUE(pane.slotLogin());
    WaitUntil([&] { return stream != nullptr || closed.count() > 0; }, 20000);
    result.connected = stream != nullptr;
    if (stream) {
        stream->logout();
        WaitUntil([&] { return taker.closed; });
    }
    result.log = log.text();
    return result;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Each proxy carries the login, TLS on top; the protected proxy passwords
// of the file reach the proxy, and neither they nor the user's password
// reach the debug output.
TEST(AccountProxiesLogin, Socks5AndHttpsCarryTheLogin)
{
    ASSERT_TRUE(ProxyPeersReady()) << ChatPeers::Shared().failures();
    struct Row
    {
        const char* active;
        const char* logged;  // the proxy's own line
    } const rows[] = {
        {"SOCKS5", "Socks5Proxy: tunnel open"},
        {"HTTPS", "HTTP response:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.active);
        const ProxyLogin login = LoginWith(ProxiedAccount(row.active, true, QString()));
        EXPECT_FALSE(Has(login.file, ChatPeers::SOCKS_PASSWORD)) << login.file;
        EXPECT_FALSE(Has(login.file, ChatPeers::PROXY_PASSWORD)) << login.file;
        EXPECT_TRUE(Has(login.file, "<pass>dvp1:")) << login.file;
        EXPECT_TRUE(login.connected) << login.log;
        EXPECT_TRUE(login.tls);
        EXPECT_TRUE(Has(login.log, row.logged)) << login.log;
        EXPECT_FALSE(Has(login.log, ChatPeers::SOCKS_PASSWORD));
        EXPECT_FALSE(Has(login.log, ChatPeers::PROXY_PASSWORD));
        EXPECT_FALSE(Has(login.log, PROXY_USER_PASSWORD));
    }
}

// A wrong proxy password ends the login at the proxy; proxies off, or an
// active name of neither entry, go straight to the server.
TEST(AccountProxiesLogin, WrongPasswordAndDirectPaths)
{
    ASSERT_TRUE(ProxyPeersReady()) << ChatPeers::Shared().failures();
    for (const char* active : {"SOCKS5", "HTTPS"}) {
        SCOPED_TRACE(active);
        const ProxyLogin login = LoginWith(ProxiedAccount(active, true, QStringLiteral("not-the-proxy-pw")));
        EXPECT_FALSE(login.connected) << login.log;
    }
    struct Row
    {
        const char* label;
        const char* active;
        bool enabled;
    } const rows[] = {{"proxies off", "SOCKS5", false}, {"an unknown active name", "Tor", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProxyLogin login = LoginWith(ProxiedAccount(row.active, row.enabled, QStringLiteral("not-the-proxy-pw")));
        EXPECT_TRUE(login.connected) << login.log;
        EXPECT_FALSE(Has(login.log, "Socks5Proxy")) << login.log;
        EXPECT_FALSE(Has(login.log, "HTTP request")) << login.log;
    }
}

} // namespace AccountProxies_test
