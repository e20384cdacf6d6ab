#include "SslSocket.h"

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <poll.h>

#include <openssl/ssl.h>

#include <QCryptographicHash>
#include <QSignalSpy>

#include "ChatTestSupport.h"
#include "HttpsProxy.h"
#include "NginxServer.h"
#include "PureSocket.h"
#include "Socks5Proxy.h"
#include "TlsTestServer.h"

namespace SslSocket_test {

namespace {

using TestSupport::ChatPeers;

const char STREAM_HEADER[] = "<?xml version='1.0'?><stream:stream to='example.test' xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// A TLS client as the stream makes one: a connection first (plain, or
// through a proxy), then the session over it. Keeps what arrives and counts
// the signals.
struct TlsClient
{
    ISocket* inner = new PureSocket;
    std::unique_ptr<SslSocket> tls;
    int connected = 0;
    int disconnected = 0;
    int readyReads = 0;
    int readyWrites = 0;
    std::string received;
    int readMax = 4096;

    TlsClient() = default;
    explicit TlsClient(ISocket* transport) : inner(transport) {}
    ~TlsClient()
    {
        if (!handedOver)
            delete inner;
    }
    bool handedOver = false;  // the TLS socket owns the inner transport

    // False when the inner connection is not made.
    bool connect(int port, const QString& host = QStringLiteral("example.test"),
                 const QString& address = QStringLiteral("127.0.0.1"))
    {
        ChatTest::App();
        if (!inner->open(0))
            return false;
        QSignalSpy up(inner->object(), SIGNAL(connected()));
        QSignalSpy down(inner->object(), SIGNAL(disconnected()));
        inner->connectToHost(address, port);
        if (!ChatTest::RunUntil([&] { return up.count() > 0 || down.count() > 0; }) || up.count() == 0)
            return false;
        tls = std::make_unique<SslSocket>(inner);
        handedOver = true;
        QObject::connect(tls.get(), &SslSocket::connected, [this] { ++connected; });
        QObject::connect(tls.get(), &SslSocket::disconnected, [this] { ++disconnected; });
        QObject::connect(tls.get(), &SslSocket::readyWrite, [this] { ++readyWrites; });
        QObject::connect(tls.get(), &SslSocket::readyRead, [this] {
            ++readyReads;
            char buffer[16384];
            int n = 0;
            while ((n = tls->read(buffer, readMax)) > 0)
                received.append(buffer, n);
        });
        if (!tls->open(0))
            return false;
        tls->connectToHost(host, 0);
        return true;
    }
    bool waitConnected() { return ChatTest::RunUntil([&] { return connected > 0 || disconnected > 0; }) && connected; }
    bool waitFor(const std::string& needle, int timeoutMs = 10000)
    {
        return ChatTest::RunUntil([&] { return received.find(needle) != std::string::npos || disconnected > 0; },
                                  timeoutMs) &&
               received.find(needle) != std::string::npos;
    }
};

} // namespace

// The chat's own road: TLS from the first byte to prosody, the certificate
// checked for example.test, then a stream header out and prosody's header
// and features back.
TEST(SslSocketPeers, DirectTlsToProsodyVerifiesTheDomainAndCarriesTheStream)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    const int port = peers.prosody().directTlsPort;
    ASSERT_NE(port, 0) << peers.failures();
    ChatTest::LogCapture log;
    TlsClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.waitConnected()) << log.text();
    const std::string protocol = client.tls->protocol().toStdString();
    std::cout << "prosody direct TLS: " << protocol << " " << client.tls->cipher().toStdString() << "\n";
    EXPECT_TRUE(protocol == "TLSv1.2" || protocol == "TLSv1.3") << protocol;
    EXPECT_TRUE(log.contains("SslSocket: " + protocol)) << log.text();
    EXPECT_EQ(client.tls->localAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(client.tls->write(STREAM_HEADER, sizeof STREAM_HEADER - 1), int(sizeof STREAM_HEADER - 1));
    ASSERT_TRUE(client.waitFor("</stream:features>")) << client.received;
    EXPECT_GE(client.readyWrites, 1);
    EXPECT_NE(client.received.find("<stream:stream"), std::string::npos);
    EXPECT_NE(client.received.find("from='example.test'"), std::string::npos) << client.received;
    client.tls->close();
    EXPECT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; }));
    ChatTest::RunFor(50);
    EXPECT_EQ(client.disconnected, 1);
}

// TLS over each proxy transport, as the stream runs it when its account
// uses a proxy: through tinyproxy with Basic authentication, microsocks with
// user and password, and dante without, to prosody's direct-TLS port.
TEST(SslSocketPeers, RunsOverEveryProxyTransport)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    const int port = peers.prosody().directTlsPort;
    struct Case
    {
        const char* what;
        bool http;
        int proxyPort;
        const char* user;
        const char* pass;
    } cases[] = {
        {"HttpsProxy and tinyproxy", true, peers.tinyproxy(), ChatPeers::PROXY_USER, ChatPeers::PROXY_PASSWORD},
        {"Socks5Proxy and microsocks", false, peers.microsocks(true), ChatPeers::SOCKS_USER,
         ChatPeers::SOCKS_PASSWORD},
        {"Socks5Proxy and dante", false, peers.dante(), "", ""},
    };
    ASSERT_NE(port, 0) << peers.failures();
    ASSERT_TRUE(peers.failures().empty()) << peers.failures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyInfo info {QString::fromLatin1(c.http ? "HTTPS" : "SOCKS5"), QStringLiteral("127.0.0.1"),
                              c.proxyPort, QString::fromLatin1(c.user), QString::fromLatin1(c.pass)};
        ChatTest::LogCapture log;
        TlsClient client(c.http ? static_cast<ISocket*>(new HttpsProxy(info)) : new Socks5Proxy(info));
        ASSERT_TRUE(client.connect(port)) << log.text();
        ASSERT_TRUE(client.waitConnected()) << log.text();
        std::cout << c.what << ": " << client.tls->protocol().toStdString() << " "
                  << client.tls->cipher().toStdString() << "\n";
        client.tls->write(STREAM_HEADER, sizeof STREAM_HEADER - 1);
        ASSERT_TRUE(client.waitFor("</stream:features>")) << client.received;
        EXPECT_NE(client.received.find("from='example.test'"), std::string::npos);
        if (c.pass[0] != '\0') {
            EXPECT_FALSE(log.contains(c.pass)) << log.text();
        }
        std::unique_ptr<ISocket> fresh(client.tls->newSocket());
        // A retry starts at the proxy again.
        EXPECT_EQ(qobject_cast<HttpsProxy*>(fresh->object()) != nullptr, c.http);
        EXPECT_EQ(qobject_cast<Socks5Proxy*>(fresh->object()) != nullptr, !c.http);
    }
}

// Servers the client must refuse: the handshake fails, no application byte
// leaves, disconnected() comes once and the debug output says why.
TEST(SslSocketPeers, RefusesAServerItCannotVerifyOrThatSpeaksOnlyAnOldProtocol)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    struct Case
    {
        const char* what;
        const char* certificate;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"another name", "other", {}, "hostname mismatch"},
        {"expired", "expired", {}, "certificate has expired"},
        {"untrusted CA", "untrusted", {}, "unable to get local issuer certificate"},
        {"TLS 1.1 only", "server", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "protocol version"},
    };
    TestSupport::TempDir dir;
    std::vector<std::unique_ptr<TestSupport::PeerProcess>> servers;
    for (const Case& c : cases) {
        const int port = TestSupport::FreeLoopbackPort();
        std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                         "-cert", peers.pki(std::string(c.certificate) + ".crt"), "-key",
                                         peers.pki(std::string(c.certificate) + ".key"),
                                         // -rev never reads its input (at its end s_server stops);
                                         // -msg traces every record it receives.
                                         "-rev", "-msg"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // A connect that does not finish a handshake ends s_server: its own line says it is ready.
        servers.push_back(std::make_unique<TestSupport::PeerProcess>(
            c.what, argv, port, dir.file(std::to_string(port) + ".log"), 10000, "ACCEPT"));
        ASSERT_TRUE(servers.back()->ready()) << servers.back()->log();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ChatTest::LogCapture log;
        TlsClient client;
        ASSERT_TRUE(client.connect(servers[i]->port()));
        EXPECT_EQ(client.tls->write("APPDATA", 7), -1);
        ASSERT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; })) << log.text();
        ChatTest::RunFor(100);
        EXPECT_EQ(client.connected, 0);
        EXPECT_EQ(client.disconnected, 1);
        EXPECT_EQ(client.tls->write("APPDATA", 7), -1);
        const std::string text = log.text();
        const std::size_t error = text.find("SslSocket error: ");
        ASSERT_NE(error, std::string::npos) << text;
        std::cout << c.what << ":\n" << text.substr(error);
        EXPECT_NE(text.find(c.reason, text.find('\n', error)), std::string::npos) << text;
        // The server received the client's hello and nothing after it.
        for (const std::string& line : TestSupport::ReadLines(servers[i]->logFile())) {
            if (line.rfind("<<<", 0) == 0) {
                EXPECT_TRUE(line.find("RecordHeader") != std::string::npos ||
                            line.find("ClientHello") != std::string::npos) << line;
            }
        }
    }
}

// 10 MiB over HTTPS from nginx arrive byte for byte.
TEST(SslSocketPeers, TenMebibytesFromNginxArriveIntact)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    TestSupport::Nginx nginx(peers.pki("server.crt"), peers.pki("server.key"));
    ASSERT_TRUE(nginx.ready) << nginx.log();
    std::string body(10 << 20, '\0');
    uint32_t x = 12345;
    for (char& byte : body) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<char>(x >> 24);
    }
    TestSupport::WriteFile(nginx.www("big.bin"), body);
    TlsClient client;
    ASSERT_TRUE(client.connect(nginx.httpsPort, QStringLiteral("localhost")));
    ASSERT_TRUE(client.waitConnected());
    const std::string request = "GET /big.bin HTTP/1.0\r\nHost: localhost\r\n\r\n";
    client.tls->write(request.data(), int(request.size()));
    ASSERT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; }, 60000));
    const std::size_t headerEnd = client.received.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    EXPECT_EQ(client.received.compare(0, 15, "HTTP/1.1 200 OK"), 0);
    const std::string received = client.received.substr(headerEnd + 4);
    EXPECT_EQ(received.size(), body.size());
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(received), QCryptographicHash::Sha256).toHex(),
              QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex());
}

// One record of 10,000 bytes, with the server's close alert behind it: the
// held byte and what the session decrypted come first, later probes bring
// the rest, nothing is lost or doubled, and the close follows the data.
TEST(SslSocketOwnServer, ALargeRecordAndTheCloseAlertBehindItArriveWhole)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    std::string record(10000, '\0');
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<char>('a' + i % 26);
    TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"), [&](SSL* ssl, int) {
        SSL_write(ssl, record.data(), int(record.size()));
        SSL_shutdown(ssl);
    });
    TlsClient client;
    client.readMax = 4096;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; }));
    EXPECT_EQ(client.connected, 1);
    EXPECT_EQ(client.received, record);
    EXPECT_GE(client.readyReads, 3);  // 4096 at most per read: three probes at least
    ChatTest::RunFor(50);
    EXPECT_EQ(client.disconnected, 1);
}

// Writes during the handshake are refused and queue nothing; a write while
// another operation waits (the server renegotiating) is taken whole, and the
// bytes follow in order once that operation is done.
TEST(SslSocketOwnServer, WritesDuringTheHandshakeFailAndWritesBehindAPendingOperationFollow)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    std::atomic<bool> helloArrived {false};
    std::atomic<bool> release {false};
    std::string got;
    TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"), [&](SSL* ssl, int fd) {
        SSL_renegotiate(ssl);
        SSL_do_handshake(ssl);
        pollfd p {fd, POLLIN, 0};
        ::poll(&p, 1, 10000);
        helloArrived = true;
        while (!release && !server.stopping())
            ::poll(nullptr, 0, 2);
        char buffer[64];
        while (got.size() < 19) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
    }, TLS1_2_VERSION);
    TlsClient client;
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_EQ(client.tls->write("early", 5), -1);
    ASSERT_TRUE(client.waitConnected());
    ASSERT_TRUE(ChatTest::RunUntil([&] { return helloArrived.load(); }));
    ChatTest::RunFor(50);
    // The renegotiation holds the first write; it is taken whole all the same.
    EXPECT_EQ(client.tls->write("first", 5), 5);
    EXPECT_EQ(client.tls->write("second", 6), 6);
    EXPECT_EQ(client.tls->write("-third--", 8), 8);
    release = true;
    ASSERT_TRUE(ChatTest::RunUntil([&] { return server.finished(); }));
    EXPECT_EQ(got, "firstsecond-third--");
}

// Receivers that do not play along cannot hang the loop or crash it: one
// that stops reading gets the unread byte announced again from the event
// loop (and all of it once it reads), one that deletes the socket from its
// signals ends the calls there, and a connect that cannot start reports
// disconnected() once, also when the peer closes afterwards.
TEST(SslSocketOwnServer, ReceiversThatStopReadingOrDeleteTheSocketHoldNothing)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    {
        SCOPED_TRACE("a receiver that reads from the third announcement on");
        TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"),
                                          [](SSL* ssl, int) { SSL_write(ssl, "0123456789", 10); });
        TlsClient client;
        ASSERT_TRUE(client.connect(server.port()));
        int announcements = 0;
        QObject::disconnect(client.tls.get(), &SslSocket::readyRead, nullptr, nullptr);
        QObject::connect(client.tls.get(), &SslSocket::readyRead, [&] {
            if (++announcements < 3)
                return;
            char buffer[64];
            int n = 0;
            while ((n = client.tls->read(buffer, sizeof buffer)) > 0)
                client.received.append(buffer, n);
        });
        ASSERT_TRUE(ChatTest::RunUntil([&] { return client.received.size() == 10; })) << announcements;
        EXPECT_EQ(client.received, "0123456789");
    }
    {
        SCOPED_TRACE("a receiver that closes without reading");
        TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"),
                                          [](SSL* ssl, int) { SSL_write(ssl, "ab", 2); });
        TlsClient client;
        ASSERT_TRUE(client.connect(server.port()));
        int announcements = 0;
        QObject::disconnect(client.tls.get(), &SslSocket::readyRead, nullptr, nullptr);
        QObject::connect(client.tls.get(), &SslSocket::readyRead, [&] {
            ++announcements;
            client.tls->close();
        });
        ASSERT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; }));
        ChatTest::RunFor(50);
        EXPECT_EQ(announcements, 1);
        EXPECT_EQ(client.disconnected, 1);
    }
    {
        SCOPED_TRACE("deleted from connected() and from readyRead()");
        for (const bool onData : {false, true}) {
            TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"),
                                              [](SSL* ssl, int) { SSL_write(ssl, "x", 1); });
            TlsClient client;
            ASSERT_TRUE(client.connect(server.port()));
            SslSocket* raw = client.tls.get();
            bool deleted = false;
            QObject::connect(raw, onData ? &SslSocket::readyRead : &SslSocket::connected, [&] {
                if (!deleted) {
                    deleted = true;
                    client.tls.reset();
                }
            });
            ASSERT_TRUE(ChatTest::RunUntil([&] { return deleted; }));
            ChatTest::RunFor(50);
        }
    }
    {
        SCOPED_TRACE("no name to check");
        TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"), [](SSL*, int) {});
        auto* plain = new PureSocket;
        QSignalSpy up(plain, &PureSocket::connected);
        ASSERT_TRUE(plain->open(0));
        plain->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        ASSERT_TRUE(ChatTest::RunUntil([&] { return up.count() > 0; }));
        SslSocket tls(plain);
        QSignalSpy down(&tls, &SslSocket::disconnected);
        ASSERT_TRUE(tls.open(0));
        tls.connectToHost(QString(), 0);
        ChatTest::RunFor(200);
        EXPECT_EQ(down.count(), 1);
        EXPECT_EQ(tls.write("x", 1), -1);
    }
}

// close() in the middle of the handshake ends the connection once; a UDP
// open makes no session; newSocket gives a fresh plain transport.
TEST(SslSocketOwnServer, CloseDuringTheHandshakeAndTheOtherTransportOperations)
{
    ChatTest::App();
    auto& peers = ChatPeers::Shared();
    TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"), [](SSL*, int) {});
    TlsClient client;
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_EQ(client.connected, 0);
    client.tls->close();
    ASSERT_TRUE(ChatTest::RunUntil([&] { return client.disconnected > 0; }));
    ChatTest::RunFor(50);
    EXPECT_EQ(client.connected, 0);
    EXPECT_EQ(client.disconnected, 1);

    std::unique_ptr<ISocket> fresh(client.tls->newSocket());
    ASSERT_NE(qobject_cast<PureSocket*>(fresh->object()), nullptr);
    EXPECT_EQ(static_cast<PureSocket*>(fresh->object())->socket(), nullptr);

    SslSocket udp(new PureSocket);
    EXPECT_FALSE(udp.open(1));
    EXPECT_EQ(udp.write("x", 1), -1);
    EXPECT_TRUE(udp.protocol().isEmpty());
}

} // namespace SslSocket_test
