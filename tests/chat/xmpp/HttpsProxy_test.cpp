/*
 * Checks HttpsProxy, a socket that reaches its target through an HTTP proxy's CONNECT tunnel,
 * against a scripted proxy on the loopback address. Each test opens the socket, asks for a target
 * and runs events until the watch on the socket's signals has seen a connect or a disconnect. The
 * scripted proxy works on its own thread: it records the request, sends its reply in pieces and
 * then records what comes through the tunnel. The tests compare those records with the signals,
 * the bytes the reader got and the captured debug output.
 */
#include "HttpsProxy.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "ProxyTestSupport.h"

namespace HttpsProxy_test {

namespace {

using ChatTest::TransportWatch;

// A scripted HTTP proxy: takes the request up to its empty line, answers in
// the given segments, then keeps what the client sends through the tunnel.
struct ScriptedHttpProxy
{
    // Read by the server's thread, and so declared before server, which is destroyed first.
    std::vector<std::string> reply;
    // How often the client had reported connected() just before the last piece went out. It stays
    // -1 while that moment has not come, or when no watch was set.
    std::atomic<int> connectedBeforeLastPiece{-1};
    // The client should open before the last piece: wait for it (an event),
    // else look after a moment (a check that it did not).
    std::atomic<bool> expectEarly{false};
    // Read by the server thread; `keep` holds it alive.
    std::atomic<TransportWatch*> watch{nullptr};
    // Outlives the server thread (members die in reverse order).
    std::shared_ptr<TransportWatch> keep;
    std::unique_ptr<QuoteTest::ScriptedServer> server;

    explicit ScriptedHttpProxy(std::vector<std::string> pieces) : reply(std::move(pieces))
    {
        // Created last, when the members its thread uses are ready. The session holds on to this,
        // so the proxy must stay where it was built.
        server = std::make_unique<QuoteTest::ScriptedServer>([this](int fd, QuoteTest::SessionLog& log) {
            std::string request;
            // Without the request's empty line, nothing is recorded and no reply is sent.
            if (!ChatTest::ReadUntil(fd, "\r\n\r\n", request))
                return;
            log.push_back(request);
            ChatTest::WritePieces(fd, reply, [this] {
                // Holds the last piece back on the server's thread while the test's thread runs
                // the client's events. When an early connect is due it waits up to 10 seconds for
                // it; otherwise 60 ms is enough to catch one that should not happen.
                TestSupport::PollUntil([this] { return watch.load() && watch.load()->connected > 0; }, expectEarly ? 10000 : 60);
                connectedBeforeLastPiece = watch.load() ? watch.load()->connected.load() : -1;
            });
            // The session's second entry, after the request. It is added only when something came,
            // so a refused client leaves a single entry.
            const std::string tunnel = ChatTest::ReadUntilClosed(fd, 1500);
            if (!tunnel.empty())
                log.push_back(tunnel);
        });
    }
};

// An empty user means a proxy without a login, for which the request has no authorization line.
ProxyInfo HttpProxyAt(int port, const char* user = "", const char* pass = "")
{
    return ProxyInfo{QStringLiteral("HTTPS"), QStringLiteral("127.0.0.1"), port, QString::fromUtf8(user),
                     QString::fromUtf8(pass)};
}

// Adds whole lines only, so the result may be longer than asked by less than one line.
std::string Repeat(const std::string& line, std::size_t totalAtLeast)
{
    std::string out;
    while (out.size() < totalAtLeast)
        out += line;
    return out;
}

// Headers of exactly `size` bytes, empty line included.
std::string HeadersOfSize(std::size_t size)
{
    std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string end = "\r\n";
    std::string filler = "X-Filler: ";
    // What is left for the filler line without its own line end. For 16384 that is 16384 - 17 - 2
    // - 2 = 16363 bytes, of which 10 are "X-Filler: " and 16353 are padding. Sizes below 31 would
    // make the unsigned subtraction wrap.
    const std::size_t fillerSize = size - head.size() - end.size() - 2;
    filler += std::string(fillerSize - filler.size(), 'a');
    return head + filler + "\r\n" + end;
}

} // namespace

// Each reply decides alone: connected() only after a 2xx status line with
// its headers' end, the tunnel's first bytes (sent with the headers) to the
// reader in order, and anything else a close.
TEST(HttpsProxyReplies, OpenTheTunnelOnlyOnACompleteSuccess)
{
    ChatTest::App();
    struct Case
    {
        const char* what;
        std::vector<std::string> reply;
        bool opens;
        std::string tunnelBytes;  // what the reader gets
    } cases[] = {
        {"HTTP/1.0 200 in two segments", {"HTTP/1.0 200 Conn", "ection established\r\n\r\n"}, true, ""},
        {"headers and the first XMPP bytes in one segment",
         {"HTTP/1.1 200 OK\r\nProxy-agent: scripted\r\n\r\n<?xml version='1.0'?><stream:stream", " id='1'>"},
         true,
         "<?xml version='1.0'?><stream:stream id='1'>"},
        {"the empty line cut in two", {"HTTP/1.1 200 OK\r\n\r", "\n<a/>"}, true, "<a/>"},
        {"headers of exactly 16 KiB", {HeadersOfSize(16384).substr(0, 9000), HeadersOfSize(16384).substr(9000)}, true,
         ""},
        {"407", {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n"}, false,
         ""},
        {"no status code", {"HTTP/1.1\r\n\r\n"}, false, ""},
        {"headers one byte over 16 KiB", {HeadersOfSize(16385)}, false, ""},
        {"over 16 KiB without an empty line", {Repeat("X-Filler: aaaaaaaaaaaaaaaa\r\n", 17000)}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Open before the last segment only when the headers ended in an earlier one.
        const bool openedEarly = c.reply.size() > 1 && c.reply.front().find("\r\n\r\n") != std::string::npos;
        ScriptedHttpProxy proxy(c.reply);
        // Set before the connection starts, since the server's thread reads it while replying.
        proxy.expectEarly = c.opens && openedEarly;
        HttpsProxy socket(HttpProxyAt(proxy.server->Port()));
        auto watch = ChatTest::Watch(socket);
        // keep comes first, so that the raw pointer the server's thread reads has an owner living
        // as long as that thread. Both are set before connectToHost(), so the watch is there when
        // the last piece is due.
        proxy.keep = watch;
        proxy.watch = watch.get();
        ASSERT_TRUE(socket.open(0));
        socket.connectToHost(QStringLiteral("127.0.0.1"), 5222);
        if (c.opens) {
            ASSERT_TRUE(ChatTest::RunUntil([&] { return watch->connected > 0; }));
            // Waits for the server's note as well as the bytes, because connected() can arrive
            // just before the server's thread has stored its count.
            EXPECT_TRUE(ChatTest::RunUntil([&] {
                return watch->received.size() >= c.tunnelBytes.size() && proxy.connectedBeforeLastPiece >= 0;
            }));
            EXPECT_EQ(proxy.connectedBeforeLastPiece, openedEarly ? 1 : 0);
            // More events, so that surplus bytes, such as a piece of the headers passed on to the
            // reader, would show in the comparison.
            ChatTest::RunFor(100);
            EXPECT_EQ(watch->received, c.tunnelBytes);
            EXPECT_FALSE(watch->readyReadBeforeConnected);
            EXPECT_EQ(socket.write("ping", 4), 4);
            EXPECT_TRUE(ChatTest::RunUntil([&] { return proxy.server->Requests().size() >= 1; }));
            // Closing ends the server's read of the tunnel, and only then does it record "ping"
            // and finish the session.
            socket.close();
            EXPECT_TRUE(ChatTest::RunUntil([&] { return !proxy.server->Sessions().empty() && watch->disconnected > 0; }));
            const auto sessions = proxy.server->Sessions();
            ASSERT_EQ(sessions.size(), 1u);
            ASSERT_EQ(sessions[0].size(), 2u);
            EXPECT_EQ(sessions[0][1], "ping");
            // Closing from our side also reports exactly one disconnect.
            EXPECT_EQ(watch->disconnected, 1);
        } else {
            // A refusal shows as a disconnect without a connect. The proxy's reply must not reach
            // the reader, and reading or writing afterwards returns -1 rather than 0.
            ASSERT_TRUE(ChatTest::RunUntil([&] { return watch->disconnected > 0; }));
            ChatTest::RunFor(100);
            EXPECT_EQ(watch->connected, 0);
            EXPECT_EQ(watch->disconnected, 1);
            EXPECT_EQ(watch->received, "");
            EXPECT_EQ(socket.read(nullptr, 0), -1);
            EXPECT_EQ(socket.write("x", 1), -1);
        }
    }
}

// The request is byte-exact, in one piece; the credentials go on the wire
// and never into the debug output, neither the password nor its Base64.
TEST(HttpsProxyRequests, AreExactAndKeepTheCredentialsOutOfTheLog)
{
    ChatTest::App();
    // The form basic authentication sends: user and password joined by a colon, then encoded. The
    // log is searched for this as well, as it is decoded just as easily as it is made.
    const std::string base64 = QByteArray("proxyuser:s3cret pw").toBase64().toStdString();
    struct Case
    {
        const char* what;
        const char* user;
        const char* pass;
        QString host;
        int port;
        std::string request;  // empty: none sent, the connection fails
    } cases[] = {
        {"no user", "", "", QStringLiteral("127.0.0.1"), 5222,
         "CONNECT 127.0.0.1:5222 HTTP/1.1\r\nUser-agent: Parlo\r\n\r\n"},
        {"a user", "proxyuser", "s3cret pw", QStringLiteral("localhost"), 443,
         "CONNECT localhost:443 HTTP/1.1\r\nUser-agent: Parlo\r\nProxy-authorization: Basic " + base64 + "\r\n\r\n"},
        {"an IPv6 target", "", "", QStringLiteral("::1"), 5222,
         "CONNECT [::1]:5222 HTTP/1.1\r\nUser-agent: Parlo\r\n\r\n"},
        {"a target that would add a header", "", "", QStringLiteral("a\r\nX-Injected: 1"), 5222, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so the text found below comes from this connection and not from an
        // earlier one.
        ChatTest::LogCapture log;
        // Refuses every request, so each case ends in a disconnect whether the request was sent or
        // not.
        ScriptedHttpProxy proxy({"HTTP/1.1 407 No\r\n\r\n"});
        HttpsProxy socket(HttpProxyAt(proxy.server->Port(), c.user, c.pass));
        auto watch = ChatTest::Watch(socket);
        ASSERT_TRUE(socket.open(0));
        socket.connectToHost(c.host, c.port);
        ASSERT_TRUE(ChatTest::RunUntil([&] { return watch->disconnected > 0; }));
        if (!c.request.empty()) {
            EXPECT_TRUE(ChatTest::RunUntil([&] { return !proxy.server->Sessions().empty(); }));
        }
        const auto sessions = proxy.server->Sessions();
        if (c.request.empty()) {
            // A host with a line break would end the CONNECT line early and add a header of its
            // own. It has to fail before anything is sent, so the proxy has no session and the log
            // gives the reason.
            EXPECT_TRUE(sessions.empty());
            EXPECT_TRUE(log.contains("cannot go on a CONNECT line"));
            continue;
        }
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0][0], c.request);
        // These two show that the exchange was logged at all; without them the checks for missing
        // credentials would also pass on an empty log.
        EXPECT_TRUE(log.contains("HTTP request:\nCONNECT "));
        EXPECT_TRUE(log.contains("HTTP response:\nHTTP/1.1 407 No"));
        EXPECT_FALSE(log.contains("s3cret")) << log.text();
        EXPECT_FALSE(log.contains(base64)) << log.text();
        // The header's name is logged exactly when a user is set, so a reader can see that a login
        // was sent, though not its value.
        EXPECT_EQ(log.contains("Proxy-authorization"), std::string(c.user).size() > 0);
    }
}

TEST(HttpsProxyKind, NewSocketIsAnUnopenedProxyOfTheSameSettings)
{
    ChatTest::App();
    HttpsProxy socket(HttpProxyAt(3128, "u", "p"));
    // The caller owns the new socket. It takes over the proxy settings but no connection; nothing
    // is contacted here, so port 3128 needs no server.
    std::unique_ptr<ISocket> fresh(socket.newSocket());
    auto* proxy = qobject_cast<HttpsProxy*>(fresh->object());
    ASSERT_NE(proxy, nullptr);
    // The cast to the interface must work from the bare QObject too, for code that has only
    // object() to go by.
    EXPECT_NE(qobject_cast<ISocket*>(fresh->object()), nullptr);
    EXPECT_EQ(proxy->proxyInfo().host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(proxy->proxyInfo().port, 3128);
    EXPECT_EQ(proxy->proxyInfo().user, QStringLiteral("u"));
    EXPECT_EQ(proxy->proxyInfo().pass, QStringLiteral("p"));
    EXPECT_FALSE(proxy->tunnelOpen());
    EXPECT_FALSE(fresh->open(1));
    EXPECT_EQ(fresh->read(nullptr, 0), -1);
}

} // namespace HttpsProxy_test
