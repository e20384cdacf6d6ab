/*
 * Takes both proxy sockets through tinyproxy, microsocks and dante to prosody's client port.
 * Success is judged by the stream and not just by the connect: a stream header goes out, and the
 * server's header and features must come back. Refusals are judged by the signals, one
 * disconnected() and no connected(). The peers are shared through ChatPeers::Shared(), and the
 * tests check its failures() so that a peer that did not start is reported as such.
 */
#include "HttpsProxy.h"
#include "Socks5Proxy.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "ProxyTestSupport.h"

namespace ProxyPeers_test {

namespace {

using TestSupport::ChatPeers;

// An array and not a pointer, so that sizeof gives the length; the zero that ends it is left off
// when sending. The stream element stays open, as an XMPP stream does while it is in use.
const char STREAM_HEADER[] =
    "<?xml version='1.0'?><stream:stream to='example.test' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// The proxy is on the loopback address; "" for user and password means going without credentials.
ProxyInfo PeerProxy(const char* name, int port, const char* user, const char* pass)
{
    return ProxyInfo{QString::fromUtf8(name), QStringLiteral("127.0.0.1"), port, QString::fromUtf8(user),
                     QString::fromUtf8(pass)};
}

// Through the proxy to prosody's plain c2s port: the stream header out,
// prosody's header and features back. What came back, or why it did not.
template <typename Proxy>
std::string StreamThrough(Proxy& socket, std::shared_ptr<ChatTest::TransportWatch>& watch)
{
    // Set before anything can fail, so the caller may use the watch after an early return too.
    watch = ChatTest::Watch(socket, 4096);
    if (!socket.open(0))
        return "open failed";
    socket.connectToHost(QStringLiteral("127.0.0.1"), ChatPeers::Shared().prosody().c2sPort);
    // Waits for either signal, so a refusal ends the wait at once and is told apart from silence.
    if (!ChatTest::RunUntil([&] { return watch->connected > 0 || watch->disconnected > 0; }))
        return "neither connected nor disconnected";
    if (watch->connected == 0)
        return "disconnected";
    const int written = socket.write(STREAM_HEADER, static_cast<int>(sizeof STREAM_HEADER - 1));
    if (written != static_cast<int>(sizeof STREAM_HEADER - 1))
        return "write gave " + std::to_string(written);
    // The result is not checked here: after a time-out the part that did arrive is returned, and
    // the caller's checks print it.
    ChatTest::RunUntil([&] { return watch->received.find("<stream:features") != std::string::npos; });
    return watch->received;
}

// A refusal: disconnected() once and never connected().
template <typename Proxy>
void ExpectRefused(Proxy& socket)
{
    auto watch = ChatTest::Watch(socket);
    // ASSERT_* needs a function that returns void, and a failed one leaves just this helper; the
    // calling test goes on.
    ASSERT_TRUE(socket.open(0));
    socket.connectToHost(QStringLiteral("127.0.0.1"), ChatPeers::Shared().prosody().c2sPort);
    ASSERT_TRUE(ChatTest::RunUntil([&] { return watch->disconnected > 0; }));
    // Keeps the event loop running a little longer, so a second disconnected() or a late
    // connected() would still be counted.
    ChatTest::RunFor(100);
    EXPECT_EQ(watch->connected, 0);
    EXPECT_EQ(watch->disconnected, 1);
}

} // namespace

TEST(ProxyPeers, CarryAnXmppStreamToProsody)
{
    ChatTest::App();
    ChatPeers& peers = ChatPeers::Shared();
    ASSERT_GT(peers.prosody().c2sPort, 0) << peers.failures();
    struct Case
    {
        const char* what;
        bool http;
        int port;
        const char* user;
        const char* pass;
    } cases[] = {
        {"tinyproxy with Basic authentication", true, peers.tinyproxy(), ChatPeers::PROXY_USER,
         ChatPeers::PROXY_PASSWORD},
        {"microsocks with user and password", false, peers.microsocks(true), ChatPeers::SOCKS_USER,
         ChatPeers::SOCKS_PASSWORD},
        {"microsocks without authentication", false, peers.microsocks(false), "", ""},
        {"dante without authentication", false, peers.dante(), "", ""},
    };
    // Comes after the table because building the table is what asks for the proxies' ports.
    ASSERT_TRUE(peers.failures().empty()) << peers.failures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatTest::LogCapture log;
        const ProxyInfo info = PeerProxy(c.http ? "HTTPS" : "SOCKS5", c.port, c.user, c.pass);
        std::shared_ptr<ChatTest::TransportWatch> watch;
        std::string received;
        // Each socket lives just for its block. The watch is shared, so its counts can still be
        // read below.
        if (c.http) {
            HttpsProxy socket(info);
            received = StreamThrough(socket, watch);
        } else {
            Socks5Proxy socket(info);
            received = StreamThrough(socket, watch);
        }
        EXPECT_NE(received.find("<stream:stream"), std::string::npos) << received << "\n" << log.text();
        EXPECT_NE(received.find("<stream:features"), std::string::npos) << received;
        EXPECT_EQ(watch->connected, 1);
        // An empty password is part of any text, so looking for it in the log would tell nothing.
        if (c.pass[0] != '\0') {
            EXPECT_FALSE(log.contains(c.pass)) << log.text();
        }
    }
}

TEST(ProxyPeers, RefuseWithoutTheRightCredentials)
{
    ChatTest::App();
    ChatPeers& peers = ChatPeers::Shared();
    ASSERT_GT(peers.prosody().c2sPort, 0) << peers.failures();
    {
        SCOPED_TRACE("tinyproxy without credentials (407)");
        ChatTest::LogCapture log;
        HttpsProxy socket(PeerProxy("HTTPS", peers.tinyproxy(), "", ""));
        ExpectRefused(socket);
        // A proxy that isn't there would also end in disconnected(). The logged status line shows
        // that the proxy did answer and refused with 407.
        EXPECT_TRUE(log.contains("HTTP response:\nHTTP/1.")) << log.text();
        EXPECT_TRUE(log.contains(" 407")) << log.text();
    }
    {
        SCOPED_TRACE("microsocks with a wrong password");
        Socks5Proxy socket(PeerProxy("SOCKS5", peers.microsocks(true), ChatPeers::SOCKS_USER, "wrong"));
        ExpectRefused(socket);
    }
    EXPECT_TRUE(peers.failures().empty()) << peers.failures();
}

} // namespace ProxyPeers_test
