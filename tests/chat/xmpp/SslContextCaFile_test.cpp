#include "SslContext.h"

#include <string>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "PureSocket.h"
#include "SslSocket.h"
#include "TlsTestServer.h"

// A program of its own: the context is built once per process, here from a
// CA file that cannot be read.
namespace SslContextCaFile_test {

// The unreadable file is said once, the context still verifies with the
// system store alone, so a server from the test CA is refused.
TEST(SslContextCaFile, AMissingCaFileIsLoggedOnceAndTheSystemStoreAloneIsTrusted)
{
    int argc = 1;
    char name[] = "SslContextCaFile_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto& peers = TestSupport::ChatPeers::Shared();
    g_GlobalConfig.SetTlsCaFile(peers.pki("no-such-ca.crt"));
    ChatTest::LogCapture log;
    ASSERT_NE(SslContext::instance().context(), nullptr);
    ASSERT_NE(SslContext::instance().context(), nullptr);
    TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"), [](SSL*, int) {});
    auto* plain = new PureSocket;
    bool plainUp = false;
    QObject::connect(plain, &PureSocket::connected, [&] { plainUp = true; });
    ASSERT_TRUE(plain->open(0));
    plain->connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(ChatTest::RunUntil([&] { return plainUp; }));
    SslSocket tls(plain);
    int connected = 0;
    int disconnected = 0;
    QObject::connect(&tls, &SslSocket::connected, [&] { ++connected; });
    QObject::connect(&tls, &SslSocket::disconnected, [&] { ++disconnected; });
    ASSERT_TRUE(tls.open(0));
    tls.connectToHost(QStringLiteral("example.test"), 0);
    ASSERT_TRUE(ChatTest::RunUntil([&] { return disconnected > 0; }));
    EXPECT_EQ(connected, 0);
    const std::string text = log.text();
    const std::string said = "cannot read the CA file " + peers.pki("no-such-ca.crt");
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find(said), text.rfind(said)) << text;
    EXPECT_NE(text.find("unable to get local issuer certificate"), std::string::npos) << text;
}

} // namespace SslContextCaFile_test
