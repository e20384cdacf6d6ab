/*
 * Runs a TLS client against scripted servers on loopback and checks whom it trusts, how it moves
 * data and how it reports an end. The order is the same throughout: connect a SocketClient, build
 * the TlsClient on it, do the handshake for a host name, then read and write. Read tells three
 * outcomes apart: a positive byte count, 0 after the peer's close notice, and -1 for a failure.
 * Error then holds the text that the tests search. Certificate cases run from a table, and the
 * session tests each bring a server script of their own.
 */
#include "TlsClient.h"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "ChatPeers.h"
#include "GlobalConfigHolder.h"
#include "SocketClient.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

namespace TlsClient_test {

namespace {

using TestSupport::ChatPeers;
using TestSupport::TlsTestServer;

// Turns a file name in the shared test CA folder into its path.
std::string Pki(const std::string& name)
{
    return ChatPeers::Shared().pki(name);
}

// Reads what the client sends and writes it back until the client ends.
void EchoScript(SSL* ssl, int)
{
    char buffer[8192];
    for (;;) {
        const int n = SSL_read(ssl, buffer, sizeof(buffer));
        // Zero or less covers both the client's close notice and a broken connection; either one
        // ends the script.
        if (n <= 0)
            return;
        if (SSL_write(ssl, buffer, n) != n)
            return;
    }
}

// One server set-up with the outcome the client must reach.
struct CertificateRow
{
    const char* name;
    const char* certificate;  // the server's, from the test CA folder
    const char* host;         // what the client asks for
    bool withCa;              // the test CA beside the system store
    // Handed to the test server as its protocol ceiling; the rows that don't test versions leave
    // it 0.
    int serverMaxVersion;
    bool verified;
    // Searched for inside Error, and only when the handshake is meant to fail.
    const char* errorPart;
};

class TlsClientCertificates : public ::testing::TestWithParam<CertificateRow>
{
};

TEST_P(TlsClientCertificates, VerifiesTheServerForTheHostAsked)
{
    const CertificateRow& row = GetParam();
    const std::string certificate = Pki(row.certificate);
    std::string key = certificate;
    // The key lies beside its certificate under the same base name: server.crt becomes server.key.
    // This needs a certificate name that ends in a four-character extension.
    key.replace(key.size() - 4, 4, ".key");
    TlsTestServer server(certificate, key, EchoScript, row.serverMaxVersion);

    SocketClient socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(server.port())), 0);
    // Declared after the socket, so it is destroyed before the socket it works on.
    TlsClient tls(socket, row.withCa ? Pki("ca.crt") : std::string());
    const bool ok = tls.Handshake(row.host);
    EXPECT_EQ(ok, row.verified) << tls.Error();
    if (ok) {
        EXPECT_TRUE(tls.Established());
        EXPECT_TRUE(tls.Protocol() == "TLSv1.2" || tls.Protocol() == "TLSv1.3") << tls.Protocol();
        ASSERT_TRUE(tls.Write("ping", 4));
        char buffer[8] = {};
        ASSERT_EQ(tls.Read(buffer, sizeof(buffer)), 4);
        EXPECT_EQ(std::string(buffer, 4), "ping");
        tls.Shutdown();
    } else {
        EXPECT_FALSE(tls.Established());
        EXPECT_NE(tls.Error().find(row.errorPart), std::string::npos) << tls.Error();
        // Nothing goes out once the session failed.
        EXPECT_FALSE(tls.Write("secret", 6));
        char buffer[8];
        EXPECT_EQ(tls.Read(buffer, sizeof(buffer)), -1);
    }
}

// The first two rows show that server.crt covers both the name localhost and the address
// 127.0.0.1. The failing rows mostly change one thing from there: the certificate, the host, the
// CA or the protocol ceiling.
const CertificateRow CERTIFICATE_ROWS[] = {
    {"ByName", "server.crt", "localhost", true, 0, true, ""},
    {"ByAddress", "server.crt", "127.0.0.1", true, 0, true, ""},
    {"TlsOnePointTwo", "server.crt", "localhost", true, TLS1_2_VERSION, true, ""},
    {"AnotherName", "other.crt", "localhost", true, 0, false, "hostname mismatch"},
    {"AnotherAddress", "server.crt", "127.0.0.2", true, 0, false, "IP address mismatch"},
    {"NameNotInCertificate", "server.crt", "mail.example.test", true, 0, false, "hostname mismatch"},
    {"AnotherCa", "untrusted.crt", "localhost", true, 0, false, "certificate of localhost refused"},
    {"Expired", "expired.crt", "localhost", true, 0, false, "expired"},
    {"SystemStoreOnly", "server.crt", "localhost", false, 0, false, "certificate of localhost refused"},
    {"OlderProtocol", "server.crt", "localhost", true, TLS1_1_VERSION, false, "localhost"},
    {"NoHost", "server.crt", "", true, 0, false, "no server name"},
};

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits or underscores, as googletest demands.
INSTANTIATE_TEST_SUITE_P(Rows, TlsClientCertificates, ::testing::ValuesIn(CERTIFICATE_ROWS),
                         [](const ::testing::TestParamInfo<CertificateRow>& info) { return info.param.name; });

class TlsClientSession : public ::testing::Test
{
protected:
    static std::string ServerCrt() { return Pki("server.crt"); }
    static std::string ServerKey() { return Pki("server.key"); }
};

TEST_F(TlsClientSession, CarriesLargeDataBothWaysAndSeesTheCloseNotice)
{
    // Declared ahead of the server because the server's script counts in it by reference.
    std::atomic<int> echoed {0};
    TlsTestServer server(ServerCrt(), ServerKey(), [&](SSL* ssl, int) {
        char buffer[8192];
        while (echoed < 300000) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            if (n <= 0 || SSL_write(ssl, buffer, n) != n)
                return;
            // Counts bytes written back. After 300000 the loop ends and the script sends the close
            // notice, which the client's last Read has to see.
            echoed += n;
        }
        SSL_shutdown(ssl);
    });
    SocketClient socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(server.port())), 0);
    TlsClient tls(socket, Pki("ca.crt"));
    ASSERT_TRUE(tls.Handshake("localhost")) << tls.Error();

    std::string sent(300000, '\0');
    // i * 7 alone would repeat after 256 bytes. i / 251 shifts the pattern, so byte 0 is 0 and
    // byte 256 is 1, and a lost or doubled block shows up in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    // The echo comes back while the client writes: write in pieces and read
    // what has come, so neither side's buffers fill.
    char buffer[20000];
    for (std::size_t at = 0; at < sent.size(); at += 10000) {
        ASSERT_TRUE(tls.Write(sent.data() + at, 10000)) << tls.Error();
        // One Read may bring only part of a piece: the server reads at most 8192 bytes at a time,
        // so 10000 come back in at least two writes. Waiting for the whole piece keeps no more
        // than 10000 bytes under way.
        while (received.size() < at + 10000) {
            const int n = tls.Read(buffer, sizeof(buffer));
            ASSERT_GT(n, 0) << tls.Error();
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    EXPECT_EQ(received, sent);
    // An orderly end is 0 with no error text, unlike the cut connection in the next test.
    EXPECT_EQ(tls.Read(buffer, sizeof(buffer)), 0) << tls.Error();
    EXPECT_TRUE(tls.Error().empty()) << tls.Error();
}

TEST_F(TlsClientSession, ACutWithoutTheCloseNoticeIsAFailure)
{
    TlsTestServer server(ServerCrt(), ServerKey(), [](SSL* ssl, int fd) {
        // The script shuts the TCP connection down without SSL_shutdown, so the client sees the
        // stream end with no close notice. Without that distinction a truncated reply would pass
        // for a complete one.
        SSL_write(ssl, "half", 4);
        ::shutdown(fd, SHUT_RDWR);
    });
    SocketClient socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(server.port())), 0);
    TlsClient tls(socket, Pki("ca.crt"));
    ASSERT_TRUE(tls.Handshake("localhost")) << tls.Error();
    char buffer[16];
    std::string received;
    int n = 0;
    // n keeps the result that ended the loop, so the data received before the cut and the failure
    // itself are checked separately.
    while ((n = tls.Read(buffer, sizeof(buffer))) > 0)
        received.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(received, "half");
    EXPECT_EQ(n, -1);
    EXPECT_NE(tls.Error().find("closed the connection"), std::string::npos) << tls.Error();
}

// Servers that never complete a handshake: each ends the client's with a
// failure, by the socket's time-out where the server stays silent.
TEST_F(TlsClientSession, AServerThatIsNoTlsServerFailsTheHandshake)
{
    struct Row
    {
        const char* name;
        const char* greeting;  // written at once; null: silent
        bool closeAfter;
        const char* errorPart;
    };
    // The plain text row answers at once with bytes that are no TLS record, so it fails on content
    // rather than on waiting.
    const Row rows[] = {
        {"silent", nullptr, false, "no answer from localhost"},
        {"plain text", "220 mail ready\r\n", false, "TLS with localhost failed"},
        {"closes at once", nullptr, true, "closed the connection"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int port = 0;
        const int listener = TestSupport::ListenLoopback(1, &port);
        ASSERT_GE(listener, 0);
        std::atomic<bool> done {false};
        std::thread peer([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (row.greeting)
                [[maybe_unused]] ssize_t n = ::write(fd, row.greeting, std::string(row.greeting).size());
            if (row.closeAfter)
                ::shutdown(fd, SHUT_RDWR);
            // Holds the connection open until the client has its result; closing sooner would turn
            // the silent case into the closing one.
            TestSupport::PollUntil([&] { return done.load(); }, 30000);
            ::close(fd);
        });
        SocketClient socket;
        // Short, because the silent row has to wait it out.
        socket.SetTimeout(300);
        ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(port)), 0);
        TlsClient tls(socket, Pki("ca.crt"));
        EXPECT_FALSE(tls.Handshake("localhost"));
        EXPECT_NE(tls.Error().find(row.errorPart), std::string::npos) << tls.Error();
        // Must come before the join, or the peer would sit in its poll until the limit there runs
        // out.
        done = true;
        peer.join();
        ::close(listener);
    }
}

TEST_F(TlsClientSession, ClosingTheSocketFromAnotherThreadEndsABlockedRead)
{
    std::atomic<bool> release {false};
    TlsTestServer server(ServerCrt(), ServerKey(), [&](SSL*, int) {
        // The server neither sends nor closes while it waits, so the client's Read has nothing
        // from the peer to return on.
        TestSupport::PollUntil([&] { return release.load(); }, 60000);
    });
    SocketClient socket;
    // Far longer than the test should take, so that the -1 comes from Close and not from a
    // time-out.
    socket.SetTimeout(60000);
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(server.port())), 0);
    TlsClient tls(socket, Pki("ca.crt"));
    ASSERT_TRUE(tls.Handshake("localhost")) << tls.Error();
    std::atomic<bool> reading {false};
    // Starts at a value other than the expected -1, so a Read that never stored its result would
    // be noticed.
    std::atomic<int> result {1};
    std::thread reader([&] {
        char buffer[16];
        // Set just before the call, so Close may also arrive a moment before Read blocks; the
        // result must be -1 either way.
        reading = true;
        result = tls.Read(buffer, sizeof(buffer));
    });
    ASSERT_TRUE(TestSupport::PollUntil([&] { return reading.load(); }, 10000));
    socket.Close();
    reader.join();
    EXPECT_EQ(result.load(), -1);
    release = true;
}

TEST_F(TlsClientSession, TheCaFileSettingIsTheDefault)
{
    TlsTestServer server(ServerCrt(), ServerKey(), EchoScript);
    // The setting is global to the process, so the old value is put back at the end for the tests
    // that follow.
    const std::string before = g_GlobalConfig.GetTlsCaFile();
    g_GlobalConfig.SetTlsCaFile(Pki("ca.crt"));
    SocketClient socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned>(server.port())), 0);
    // No CA argument: the handshake can verify the test server only through the setting made
    // above.
    TlsClient tls(socket);
    EXPECT_TRUE(tls.Handshake("localhost")) << tls.Error();
    tls.Shutdown();
    g_GlobalConfig.SetTlsCaFile(before);
}

} // namespace

} // namespace TlsClient_test
