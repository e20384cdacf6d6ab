/*
 * Checks the SOCKS5 client against a scripted proxy that runs on its own thread and logs each
 * request it has read whole. RunSession() drives one TCP session: it ties the watch to the script,
 * connects, sends, closes, and gives back the counted signals and the logged requests. The tables
 * vary the cut of the replies, the credentials, the target and the refusals. Datagram mode has a
 * test of its own, with a UDP socket of the test's as the relay. The last tests call the address
 * reader and writer directly and look at what newSocket() gives.
 */
#include "Socks5Proxy.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUdpSocket>

#include "ChatTestSupport.h"
#include "ProxyTestSupport.h"

namespace Socks5Proxy_test {

namespace {

using ChatTest::Bytes;
using ChatTest::TransportWatch;

// A scripted SOCKS5 proxy: the greeting, the method reply in its pieces, the
// sub-negotiation when the client starts one, the CONNECT or UDP ASSOCIATE
// request and its reply in pieces, then whatever the client sends through
// the tunnel. Each request the client sends goes to the session's log.
struct ScriptedSocks5
{
    // Each reply is a list of pieces that go out with a pause between them; an empty list sends
    // nothing.
    std::vector<std::string> methodReply;
    std::vector<std::string> authReply;
    std::vector<std::string> commandReply;
    // The script then returns before it has read or logged anything.
    bool closeAtOnce = false;
    // Set by the server's thread and read by the test's: the number of connected() signals just
    // before the last piece of the command reply, or -1 if the script never got that far.
    std::atomic<int> connectedBeforeLastPiece{-1};
    // The client should open before the command reply's last piece: wait for
    // it (an event), else look after a moment (a check that it did not).
    std::atomic<bool> expectEarly{false};
    // Read by the server thread; `keep` holds it alive.
    std::atomic<TransportWatch*> watch{nullptr};
    // Outlives the server thread (members die in reverse order).
    std::shared_ptr<TransportWatch> keep;
    // Has to stay the last member: it is then destroyed first, while the members its handler uses
    // are still there.
    std::unique_ptr<QuoteTest::ScriptedServer> server;

    // The replies and flags must be filled in before this call, as the handler reads the reply
    // lists on its own thread without a lock.
    void start()
    {
        server = std::make_unique<QuoteTest::ScriptedServer>([this](int fd, QuoteTest::SessionLog& log) {
            if (closeAtOnce)
                return;
            std::string greeting;
            // Three bytes are the version, a method count of 1 and that one method, so the script
            // relies on the client offering a single method.
            if (!QuoteTest::ReadExactly(fd, 3, greeting, 3000))
                return;
            log.push_back(greeting);
            const auto nothing = [] {};
            // Runs just before the last piece is written. With expectEarly it waits up to 10
            // seconds for connected(), so a slow machine doesn't fail the test; without it, it
            // gives a wrongly early connected() 60 ms to show.
            const auto snapshot = [this] {
                TestSupport::PollUntil([this] { return watch.load() && watch.load()->connected > 0; }, expectEarly ? 10000 : 60);
                connectedBeforeLastPiece = watch.load() ? watch.load()->connected.load() : -1;
            };
            ChatTest::WritePieces(fd, methodReply, nothing);
            std::string request;
            // One byte tells which message follows: 1 starts the sub-negotiation, while CONNECT
            // and UDP ASSOCIATE start with 5.
            if (!QuoteTest::ReadExactly(fd, 1, request, 3000))
                return;
            if (request[0] == 0x01) {
                // Version, user length, user, password length, password.
                if (!QuoteTest::ReadExactly(fd, 2, request, 3000))
                    return;
                // ReadExactly() takes the total size the text should reach, not the number of
                // bytes still missing. For "socksuser" userEnd is 2 + 9 = 11, the index of the
                // password's length; with 8 there the message is 11 + 1 + 8 = 20 bytes. The casts
                // keep lengths above 127 from turning negative where char is signed.
                const std::size_t userEnd = 2 + static_cast<uint8_t>(request[1]);
                if (!QuoteTest::ReadExactly(fd, userEnd + 1, request, 3000))
                    return;
                if (!QuoteTest::ReadExactly(fd, userEnd + 1 + static_cast<uint8_t>(request[userEnd]), request, 3000))
                    return;
                log.push_back(request);
                ChatTest::WritePieces(fd, authReply, nothing);
                // Emptied so that the next message is counted from index 0 again.
                request.clear();
                if (!QuoteTest::ReadExactly(fd, 1, request, 3000))
                    return;
            }
            if (!QuoteTest::ReadExactly(fd, 4, request, 3000))
                return;
            // The fourth byte is the address type. After four bytes of head come the address and a
            // two-byte port: 4 + 4 + 2 = 10 for IPv4 and 4 + 16 + 2 = 22 for IPv6.
            std::size_t size = request[3] == 0x01 ? 10 : request[3] == 0x04 ? 22 : 0;
            // A name has its length in front, so the size is 4 + 1 + length + 2; "chat.example"
            // makes 19. With an unknown type the size stays 0 and the session ends unlogged.
            if (request[3] == 0x03 && QuoteTest::ReadExactly(fd, 5, request, 3000))
                size = 7 + static_cast<uint8_t>(request[4]);
            if (size == 0 || !QuoteTest::ReadExactly(fd, size, request, 3000))
                return;
            log.push_back(request);
            ChatTest::WritePieces(fd, commandReply, snapshot);
            // Ends when the client closes or has been silent for 1.5 seconds. Tunnel bytes are
            // logged just when there are some, so a session that sends none has no entry for them.
            const std::string tunnel = ChatTest::ReadUntilClosed(fd, 1500);
            if (!tunnel.empty())
                log.push_back(tunnel);
        });
    }
};

ProxyInfo SocksProxyAt(int port, const std::string& user = std::string(), const std::string& pass = std::string())
{
    return ProxyInfo{QStringLiteral("SOCKS5"), QStringLiteral("127.0.0.1"), port, QString::fromStdString(user),
                     QString::fromStdString(pass)};
}

// A method reply is the version, 5, and the method chosen: 0 for no authentication, 2 for user and
// password.
const std::string NO_AUTH = Bytes({5, 0});
const std::string PASSWORD_AUTH = Bytes({5, 2});
const std::string IPV4_OK = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

// Runs a proxy session up to connected() (or its failure) and returns the
// session's requests once the client closed.
struct SessionRun
{
    std::shared_ptr<TransportWatch> watch;
    std::vector<std::string> requests;
};

// `opens` is the outcome the caller expects. If true, connected() is waited for, `sendThrough` is
// written and the client closes; if false, the client has to give up by itself. The socket ends
// with this function, while the watch lives on in the result.
SessionRun RunSession(ScriptedSocks5& proxy, const ProxyInfo& info, const QString& host, int port, bool opens,
               const std::string& sendThrough = std::string())
{
    SessionRun run;
    Socks5Proxy socket(info);
    run.watch = ChatTest::Watch(socket);
    // Set before the plain pointer and before the connect: the server's thread reads the watch
    // through that pointer and may do so after this function has returned.
    proxy.keep = run.watch;
    proxy.watch = run.watch.get();
    EXPECT_TRUE(socket.open(0));
    socket.connectToHost(host, port);
    if (opens) {
        EXPECT_TRUE(ChatTest::RunUntil([&] { return run.watch->connected > 0; }));
        EXPECT_EQ(socket.state(), Socks5Proxy::Established);
        if (!sendThrough.empty()) {
            EXPECT_EQ(socket.write(sendThrough.data(), static_cast<int>(sendThrough.size())),
                      static_cast<int>(sendThrough.size()));
        }
        // Gives the written bytes and the byte behind the reply time to pass through before the
        // close.
        ChatTest::RunFor(150);
        socket.close();
    }
    // The client's own close() reports disconnected() as well, so both outcomes come through here.
    EXPECT_TRUE(ChatTest::RunUntil([&] { return run.watch->disconnected > 0; }));
    // The handler may still be reading when the client is done, so its log is waited for. With
    // closeAtOnce there is no request to wait for.
    if (!proxy.closeAtOnce)
        ChatTest::RunUntil([&] { return !proxy.server->Sessions().empty(); }, 3000);
    const auto sessions = proxy.server->Sessions();
    if (!sessions.empty())
        run.requests = sessions[0];
    // Late signals are still counted here, before the caller looks for exact numbers.
    ChatTest::RunFor(50);
    return run;
}

} // namespace

// Each reply is read to its full length, however it is cut, before the
// client acts: connected() comes after the last byte of the bound address,
// and the byte the proxy sends behind the reply is the tunnel's first.
TEST(Socks5ProxyReplies, AreReadWholeAcrossReads)
{
    ChatTest::App();
    struct Case
    {
        const char* what;
        std::vector<std::string> methodReply;
        std::vector<std::string> connectReply;
    } cases[] = {
        {"method reply split 1 + 1", {Bytes({5}), Bytes({0})}, {IPV4_OK + "X"}},
        {"IPv4 bound address split", {NO_AUTH}, {Bytes({5, 0}), Bytes({0, 1, 127, 0}), Bytes({0, 1, 0x1F}), Bytes({0x90}) + "X"}},
        {"IPv6 bound address split",
         {NO_AUTH},
         {Bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0x1F}), Bytes({0x90}) + "X"}},
        {"domain bound address split", {NO_AUTH}, {Bytes({5, 0, 0, 3}), Bytes({9}) + "proxy.loc", Bytes({0x1F}), Bytes({0x90}) + "X"}},
        {"domain bound address with the tunnel byte apart", {NO_AUTH}, {Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}), "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSocks5 proxy;
        proxy.methodReply = c.methodReply;
        proxy.commandReply = c.connectReply;
        // True when the tunnel byte comes alone in the last piece: the reply is whole before it,
        // so the client must connect without waiting for it. In the other split rows the last
        // piece still holds the end of the bound address, and connecting before it would be too
        // early.
        proxy.expectEarly = c.connectReply.size() > 1 && c.connectReply.back() == "X";
        proxy.start();
        const SessionRun run = RunSession(proxy, SocksProxyAt(proxy.server->Port()), QStringLiteral("127.0.0.2"), 5222, true,
                                   "ping");
        EXPECT_EQ(run.watch->connected, 1);
        // The last piece carries the tunnel byte, or (last row) is it.
        if (c.connectReply.size() > 1) {
            EXPECT_EQ(proxy.connectedBeforeLastPiece, c.connectReply.back() == "X" ? 1 : 0);
        }
        // If the client had taken the reply for shorter than it is, the rest of the address would
        // stand in front of the "X".
        EXPECT_EQ(run.watch->received, "X");
        EXPECT_FALSE(run.watch->readyReadBeforeConnected);
        ASSERT_EQ(run.requests.size(), 3u);
        EXPECT_EQ(run.requests[0], Bytes({5, 1, 0}));
        // Version 5, command 1 for CONNECT, a zero, type 1 for IPv4, the address, and port 5222 as
        // 0x14 0x66, high byte first.
        EXPECT_EQ(run.requests[1], Bytes({5, 1, 0, 1, 127, 0, 0, 2, 0x14, 0x66}));
        EXPECT_EQ(run.requests[2], "ping");
    }
}

// The requests on the wire: the greeting by whether there is a user, the
// sub-negotiation (two zero lengths for an empty user asked for one), the
// CONNECT address by the target's form.
TEST(Socks5ProxyRequests, CarryTheCredentialsAndTheTargetAsTheProxyExpects)
{
    ChatTest::App();
    const std::string name12 = "chat.example";
    struct Case
    {
        const char* what;
        std::string user, pass;
        QString host;
        std::vector<std::string> expected;
    } cases[] = {
        {"user and password", "socksuser", "s0cks-pw", QStringLiteral("127.0.0.2"),
         {Bytes({5, 1, 2}), Bytes({1, 9}) + "socksuser" + Bytes({8}) + "s0cks-pw", Bytes({5, 1, 0, 1, 127, 0, 0, 2, 0x14, 0x66})}},
        {"empty user answered with method 0x02", "", "", QString::fromStdString(name12),
         {Bytes({5, 1, 0}), Bytes({1, 0, 0}), Bytes({5, 1, 0, 3, 12}) + name12 + Bytes({0x14, 0x66})}},
        {"IPv6 target", "", "", QStringLiteral("::1"),
         {Bytes({5, 1, 0}), Bytes({1, 0, 0}), Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x14, 0x66})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatTest::LogCapture log;
        ScriptedSocks5 proxy;
        // Asks for a password in each row, even where the greeting offered method 0 alone, so the
        // rows with an empty user get to the sub-negotiation too.
        proxy.methodReply = {PASSWORD_AUTH};
        proxy.authReply = {Bytes({1, 0})};
        proxy.commandReply = {IPV4_OK};
        proxy.start();
        const SessionRun run = RunSession(proxy, SocksProxyAt(proxy.server->Port(), c.user, c.pass), c.host, 5222, true);
        // The whole list is compared, so a request too many fails as well as a wrong one.
        EXPECT_EQ(run.requests, c.expected);
        if (!c.pass.empty()) {
            EXPECT_FALSE(log.contains(c.pass)) << log.text();
        }
    }
}

// Every refusal, malformed reply or unencodable request closes the control
// connection: disconnected() once, connected() never, and nothing more sent.
TEST(Socks5ProxyRefusals, CloseAndNeverConnect)
{
    ChatTest::App();
    // The length goes into one byte, so 255 is the longest name possible; 256 would be written as
    // 0.
    const std::string longName(256, 'a');
    const std::string name255(255, 'b');
    struct Case
    {
        const char* what;
        std::string user;
        QString host;
        std::vector<std::string> methodReply, authReply, commandReply;
        bool closeAtOnce;
        // Counts the requests the script read whole. The greeting is the first, and the
        // credentials or the CONNECT make the second. The user and the target name of 256 bytes
        // stop at 1, because the request that should carry them is not made.
        std::size_t requestsSent;
    } cases[] = {
        {"method 0xFF", "", QStringLiteral("127.0.0.1"), {Bytes({5, 0xFF})}, {}, {}, false, 1},
        {"bad credentials (01 01)", "socksuser", QStringLiteral("127.0.0.1"), {PASSWORD_AUTH}, {Bytes({1, 1})}, {}, false, 2},
        {"a user of 256 bytes", std::string(256, 'u'), QStringLiteral("127.0.0.1"), {PASSWORD_AUTH}, {}, {}, false, 1},
        {"a target name of 256 bytes", "", QString::fromStdString(longName), {NO_AUTH}, {}, {}, false, 1},
        {"CONNECT refused (05 05)", "", QString::fromStdString(name255), {NO_AUTH}, {}, {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, false, 2},
        {"unknown bound address type", "", QStringLiteral("127.0.0.1"), {NO_AUTH}, {}, {Bytes({5, 0, 0, 7, 0, 0})}, false, 2},
        {"method reply of another version", "", QStringLiteral("127.0.0.1"), {Bytes({4, 0})}, {}, {}, false, 1},
        {"closes right after accepting", "", QStringLiteral("127.0.0.1"), {}, {}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSocks5 proxy;
        proxy.methodReply = c.methodReply;
        proxy.authReply = c.authReply;
        proxy.commandReply = c.commandReply;
        proxy.closeAtOnce = c.closeAtOnce;
        proxy.start();
        // The password is given in each row, but it's the user that decides about the greeting, so
        // rows with an empty user still offer method 0.
        const SessionRun run = RunSession(proxy, SocksProxyAt(proxy.server->Port(), c.user, "pw"), c.host, 5222, false);
        EXPECT_EQ(run.watch->connected, 0);
        EXPECT_EQ(run.watch->disconnected, 1);
        EXPECT_EQ(run.requests.size(), c.requestsSent);
        // This row also shows that the longest name allowed goes out whole, with 255 as its length
        // byte.
        if (c.host.size() == 255) {
            ASSERT_EQ(run.requests.size(), 2u);
            EXPECT_EQ(run.requests[1], Bytes({5, 1, 0, 3, 255}) + name255 + Bytes({0x14, 0x66}));
        }
    }
}

// Datagram mode with authentication: UDP ASSOCIATE after the sub-negotiation
// from the port the client then sends from; datagrams framed both ways; a
// fragment or an address type the relay may not use is dropped.
TEST(Socks5ProxyDatagrams, GoThroughTheRelayFramedAndFragmentsAreDropped)
{
    ChatTest::App();
    uint16_t relayPort = 0;
    // The relay is bound before the proxy starts because its port is part of the scripted command
    // reply. Nothing is forwarded: the test reads the client's datagrams here and sends the
    // answers itself.
    const int relay = TestSupport::BindLoopbackUdp(&relayPort);
    ASSERT_GE(relay, 0);
    ScriptedSocks5 proxy;
    proxy.methodReply = {PASSWORD_AUTH};
    proxy.authReply = {Bytes({1, 0})};
    // The relay given as 0.0.0.0: the proxy's own address.
    proxy.commandReply = {Bytes({5, 0, 0, 1, 0, 0, 0, 0, relayPort >> 8, relayPort & 0xFF})};
    proxy.start();

    Socks5Proxy socket(SocksProxyAt(proxy.server->Port(), "socksuser", "sockspw"));
    auto watch = ChatTest::Watch(socket, 4096);
    ASSERT_TRUE(socket.open(1));
    socket.connectToHost(QStringLiteral("127.0.0.1"), 5000);
    ASSERT_TRUE(ChatTest::RunUntil([&] { return watch->connected > 0; }));
    EXPECT_EQ(socket.state(), Socks5Proxy::Established);
    // Read while the session is still running, as the control connection stays open for as long as
    // the relay is in use.
    const auto requests = proxy.server->WaitRequests(3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].bytes, Bytes({1, 9}) + "socksuser" + Bytes({7}) + "sockspw");
    const std::string associate = requests[2].bytes;
    ASSERT_EQ(associate.size(), 10u);
    // Command 3 is UDP ASSOCIATE, and the address is the one the client is going to send from.
    EXPECT_EQ(associate.substr(0, 8), Bytes({5, 3, 0, 1, 127, 0, 0, 1}));
    // Both bytes are cast to unsigned first, since a byte above 0x7F could otherwise be negative
    // and spoil the sum.
    const int announcedPort = (static_cast<uint8_t>(associate[8]) << 8) | static_cast<uint8_t>(associate[9]);

    // Tried again for up to 2 seconds until all five bytes are taken.
    ChatTest::RunUntil([&] { return socket.write("hello", 5) == 5; }, 2000);
    char datagram[2048];
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    pollfd p {relay, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    const ssize_t got = ::recvfrom(relay, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ASSERT_GT(got, 0);
    // The frame is two zero bytes, fragment number 0, type 1, the target's address and port 5000
    // as 0x13 0x88, and then the payload.
    EXPECT_EQ(std::string(datagram, static_cast<std::size_t>(got)), Bytes({0, 0, 0, 1, 127, 0, 0, 1, 0x13, 0x88}) + "hello");
    // The port announced must be the one really sent from, as a relay may turn away datagrams from
    // any other.
    EXPECT_EQ(ntohs(from.sin_port), announcedPort);

    const std::string header = Bytes({0, 0, 0, 1, 127, 0, 0, 1, 0x13, 0x88});
    // The first has fragment number 1, the second a name as its address, and the third ends within
    // the address; these three are dropped. The two that count come last, so by the time they have
    // arrived the others have had their turn.
    const std::string sent[] = {
        Bytes({0, 0, 1, 1, 127, 0, 0, 1, 0x13, 0x88}) + "fragment",
        Bytes({0, 0, 0, 3, 4}) + "host" + Bytes({0, 1}) + "domain",
        Bytes({0, 0, 0, 1, 127, 0}),
        header + "good",
        header + std::string(3000, 'L'),
    };
    for (const std::string& d : sent)
        ::sendto(relay, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    // The long one is cut at the 2048-byte datagram limit.
    const std::string expected = "good" + std::string(2048 - header.size(), 'L');
    // The header takes 10 bytes, so 2,048 - 10 = 2,038 of the 3,000 "L" are left; with "good" in
    // front that makes 2,042 bytes.
    EXPECT_TRUE(ChatTest::RunUntil([&] { return watch->received.size() >= expected.size(); }, 3000));
    EXPECT_EQ(watch->received, expected);
    EXPECT_GE(watch->readErrors, 1);

    // A datagram that does not fit the 4096-byte buffer with its header.
    const std::string big(4096 - header.size() + 1, 'B');
    // 4,096 - 10 leaves 4,086 bytes of payload. One more gives -1 instead of a shortened datagram,
    // and the next line sends exactly 4,086.
    EXPECT_EQ(socket.write(big.data(), static_cast<int>(big.size())), -1);
    EXPECT_EQ(socket.write(big.data(), static_cast<int>(big.size()) - 1), static_cast<int>(big.size()) - 1);
    socket.close();
    ::close(relay);
}

// The result is the number of bytes from the type to the end of the port, 1 + 4 + 2 = 7 for IPv4
// and 1 + 16 + 2 = 19 for IPv6, or -1 if the text is too short or of another type. Bytes behind
// the address are left alone, so a caller finds the payload at that index. A name is refused here,
// although a CONNECT reply may carry one.
TEST(Socks5ProxyAddresses, ReadOnlyTheTypesARelayUses)
{
    const std::string ipv4 = Bytes({1, 10, 0, 0, 1, 0x14, 0x66});
    const std::string ipv6 = Bytes({4, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80});
    struct Case
    {
        const char* what;
        std::string bytes;
        int end;
        QHostAddress address;
        quint16 port;
    } cases[] = {
        {"empty", "", -1, {}, 0},
        {"domain type", Bytes({3, 4}) + "host" + Bytes({0, 80}), -1, {}, 0},
        {"IPv4, 6 bytes", ipv4.substr(0, 6), -1, {}, 0},
        {"IPv4, 7 bytes", ipv4, 7, QHostAddress(QStringLiteral("10.0.0.1")), 5222},
        {"IPv4 with more behind", ipv4 + "data", 7, QHostAddress(QStringLiteral("10.0.0.1")), 5222},
        {"IPv6, 18 bytes", ipv6.substr(0, 18), -1, {}, 0},
        {"IPv6, 19 bytes", ipv6, 19, QHostAddress(QStringLiteral("2001:db8::1")), 80},
        {"unknown type", Bytes({2, 0, 0, 0, 0, 0, 0}), -1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QHostAddress address;
        quint16 port = 0;
        EXPECT_EQ(socks5ReadAddress(c.bytes.data(), static_cast<int>(c.bytes.size()), &address, &port), c.end);
        // Both outputs may be null when just the size is wanted.
        EXPECT_EQ(socks5ReadAddress(c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, nullptr), c.end);
        // After a failed read the address is still null and the port still 0, as they were set
        // above.
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
    }
}

// The host's text decides the type: an IPv4 or IPv6 address is written in binary form, and other
// text goes out as a name with its length in front.
TEST(Socks5ProxyAddresses, WriteTheFormTheHostTextHas)
{
    struct Case
    {
        const char* what;
        QString host;
        std::string bytes;  // empty: cannot be written
    } cases[] = {
        {"IPv4 text", QStringLiteral("10.0.0.1"), Bytes({1, 10, 0, 0, 1, 0x14, 0x66})},
        {"IPv6 text", QStringLiteral("::1"), Bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x14, 0x66})},
        {"a 12-byte name", QStringLiteral("chat.example"), Bytes({3, 12}) + "chat.example" + Bytes({0x14, 0x66})},
        {"a 255-byte name", QString(255, QLatin1Char('n')), Bytes({3, 255}) + std::string(255, 'n') + Bytes({0x14, 0x66})},
        {"a 256-byte name", QString(256, QLatin1Char('n')), ""},
        {"empty", QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to hold the longest form, a name of 255 bytes: 1 + 1 + 255 + 2 = 259.
        char out[SOCKS5_MAX_ADDRESS];
        // Gives the number of bytes written, or 0 for a host that can't be written, which then
        // compares equal to the row's empty bytes.
        const int n = socks5WriteAddress(out, c.host, 5222);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.bytes);
        // What was written must read back as the same address and port. Names, type 3, are left
        // out because socks5ReadAddress() refuses them.
        if (n > 0 && c.bytes[0] != 3) {
            QHostAddress address;
            quint16 port = 0;
            EXPECT_EQ(socks5ReadAddress(out, n, &address, &port), n);
            EXPECT_EQ(address, QHostAddress(c.host));
            EXPECT_EQ(port, 5222);
        }
    }
}

TEST(Socks5ProxyKind, NewSocketIsAnUnopenedProxyOfTheSameSettings)
{
    ChatTest::App();
    // No connect is made in this test, so no proxy has to run on this port.
    Socks5Proxy socket(SocksProxyAt(1080, "u", "p"));
    // The caller owns the new socket. It takes over the proxy settings but not the state, so it
    // starts out Idle.
    std::unique_ptr<ISocket> fresh(socket.newSocket());
    auto* proxy = qobject_cast<Socks5Proxy*>(fresh->object());
    ASSERT_NE(proxy, nullptr);
    // Qt can cast to ISocket from a QObject just when the class declares that interface to it.
    EXPECT_NE(qobject_cast<ISocket*>(fresh->object()), nullptr);
    EXPECT_EQ(proxy->proxyInfo().name, QStringLiteral("SOCKS5"));
    EXPECT_EQ(proxy->proxyInfo().port, 1080);
    EXPECT_EQ(proxy->proxyInfo().user, QStringLiteral("u"));
    EXPECT_EQ(proxy->proxyInfo().pass, QStringLiteral("p"));
    EXPECT_EQ(proxy->state(), Socks5Proxy::Idle);
    // A type other than 0 and 1 is refused, and without an open socket read() and write() give -1,
    // the same as with PureSocket.
    EXPECT_FALSE(fresh->open(2));
    EXPECT_EQ(fresh->read(nullptr, 0), -1);
    EXPECT_EQ(fresh->write("x", 1), -1);
}

} // namespace Socks5Proxy_test
