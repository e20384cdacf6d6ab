#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DnsSrv.h"
#include "HttpsProxy.h"
#include "Socks5Proxy.h"
#include "XmppLoginTestSupport.h"

// How the stream finds its server before it logs in: the domain's SRV
// records (dnsmasq through the test seam), the domain on 5222 (in a private
// network namespace, through the machine's resolver), and a proxy on the way.
namespace XmppServerFinding_test {

namespace {

using namespace XmppLoginTest;
using Journal = CountingSocket::Journal;

const Account& ALICE = PROSODY_ALICE;

std::string AliceAt(const char* domain, const char* resource)
{
    return std::string(ALICE.user) + "@" + domain + "/" + resource;
}

void UseTestDns()
{
    ASSERT_GT(Dns().dns, 0) << Peers().failures();
    DnsSrv::TEST_SetNameserver(QHostAddress(QStringLiteral("127.0.0.1")), static_cast<quint16>(Dns().dns));
}

bool Listening(int port)
{
    return TestSupport::WaitForPort(port, 0);
}

} // namespace

// example.test's first SRV target refuses, its second is prosody: the stream
// tries them in order, each with a fresh transport, and logs in on the
// second. localhost's targets and localhost:5222 all refuse:
// "connection-refused" after the last.
TEST(XmppServerFindingSrv, NextTargetOnAFreshTransport)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    UseTestDns();
    const std::string refused1 = "localhost:" + std::to_string(Dns().refused1);
    const std::string refused2 = "localhost:" + std::to_string(Dns().refused2);
    const std::string prosody = "localhost:" + std::to_string(ProsodyPort());
    struct Row
    {
        const char* label;
        std::string jid;
        std::vector<std::pair<int, std::string>> connects;  // (transport number, target)
        const char* closeReason;                            // null: logged in
    };
    const Row rows[] = {
        {"refused, then prosody", AliceAt(DOMAIN, "srv"), {{1, refused1}, {2, prosody}}, nullptr},
        {"every host refuses", AliceAt("localhost", "srv"), {{1, refused1}, {2, refused2}, {3, "localhost:5222"}},
         "connection-refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.closeReason && Listening(XmppStream::DEFAULT_PORT)) {
            ADD_FAILURE() << "something listens on 127.0.0.1:5222, so the domain's default port cannot refuse";
            continue;
        }
        auto journal = std::make_shared<Journal>();
        ChatTest::LogCapture log;
        Login login(0, row.jid, ALICE.password, 0, new CountingSocket(journal), true);
        EXPECT_EQ(journal->connects, row.connects) << log.text();
        EXPECT_EQ(journal->made, static_cast<int>(row.connects.size()));
        if (row.closeReason) {
            EXPECT_EQ(login.handler.authenticated, 0);
            EXPECT_EQ(login.handler.closed, 1);
            EXPECT_EQ(login.handler.reason, row.closeReason);
            EXPECT_TRUE(login.handler.steps.empty());
        } else {
            ASSERT_EQ(login.handler.authenticated, 1) << login.handler.reason << "\n" << log.text();
            EXPECT_TRUE(login.handler.encryptedAtLogin);
            EXPECT_EQ(login.handler.boundJid, row.jid);
            login.end();
        }
    }
}

// The same login through tinyproxy (HTTP CONNECT) and microsocks (SOCKS5),
// both with credentials, STARTTLS running over the tunnel.
TEST(XmppServerFindingProxy, LoginThroughTheProxies)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    struct Row
    {
        const char* label;
        ProxyInfo proxy;
        const char* opened;  // the debug line of an open tunnel
    };
    const Row rows[] = {
        {"tinyproxy",
         {QStringLiteral("HTTPS"), QStringLiteral("127.0.0.1"), Peers().tinyproxy(),
          QString::fromUtf8(ChatPeers::PROXY_USER), QString::fromUtf8(ChatPeers::PROXY_PASSWORD)},
         " 200 Connection established"},
        {"microsocks",
         {QStringLiteral("SOCKS5"), QStringLiteral("127.0.0.1"), Peers().microsocks(true),
          QString::fromUtf8(ChatPeers::SOCKS_USER), QString::fromUtf8(ChatPeers::SOCKS_PASSWORD)},
         "Socks5Proxy: tunnel open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_GT(row.proxy.port, 0) << Peers().failures();
        ISocket* transport = row.proxy.name == QLatin1String("HTTPS") ? static_cast<ISocket*>(new HttpsProxy(row.proxy))
                                                                       : new Socks5Proxy(row.proxy);
        ChatTest::LogCapture log;
        Login login(0, AliceAt(DOMAIN, row.label), ALICE.password, ProsodyPort(), transport);
        ASSERT_EQ(login.handler.authenticated, 1) << login.handler.reason << "\n" << log.text();
        EXPECT_EQ(login.handler.steps.front(), "starttls");
        EXPECT_TRUE(login.handler.encryptedAtLogin);
        EXPECT_EQ(login.handler.boundJid, AliceAt(DOMAIN, row.label));
        EXPECT_TRUE(log.contains(row.opened)) << log.text();
        for (const std::string& secret : Secrets(Str(row.proxy.user), Str(row.proxy.pass)))
            EXPECT_FALSE(log.contains(secret)) << secret;
        login.end();
    }
}

// No SRV record at all, through the machine's own resolver: the domain
// itself on 5222, where prosody listens inside a private network.
TEST(XmppServerFindingNamespace, EmptySrvAnswerLeadsToTheDomainOn5222)
{
    if (TestSupport::RunCommand({"unshare", "--net", "--mount", "--propagation", "private", "true"}).exitCode != 0)
        GTEST_SKIP() << "unshare of a network and mount namespace is not permitted here (needs root)";
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("password"), ALICE.password);
    std::string pki = Peers().pki("ca.crt");
    pki.erase(pki.rfind('/'));
    const TestSupport::CommandResult run =
        TestSupport::RunCommand({"unshare", "--net", "--mount", "--propagation", "private", "bash",
                                 DV_LOGIN_NETNS_SCRIPT, DV_CHAT_LOGIN_PROBE, dir.path(), pki, DV_CHAT_PEER_CONFIG});
    const std::string probeLog = TestSupport::ReadFile(dir.file("probe.log"));
    const std::string dnsLog = TestSupport::ReadFile(dir.file("dnsmasq.log"));
    const std::string logs = probeLog + dnsLog + TestSupport::ReadFile(dir.file("prosody-console.log"));
    EXPECT_EQ(run.exitCode, 0) << run.output << logs;
    EXPECT_EQ(run.output,
              "step starttls\nstep auth-sasl\nstep resource-binding\nstep create-session\n"
              "authenticated alice@example.test/netns\nclosed logout\n")
        << logs;
    EXPECT_NE(dnsLog.find("_xmpp-client._tcp.example.test"), std::string::npos) << dnsLog;
    EXPECT_NE(probeLog.find("XmppStream: connecting to example.test:5222"), std::string::npos) << probeLog;
}

} // namespace XmppServerFinding_test
