/*
 * Checks the direct socket against loopback listeners: what open() makes for each type, how a
 * failed connect is reported, and how bytes and the peer's close come through. open() takes 0 for
 * TCP and 1 for UDP and has to come before connectToHost(). Outcomes are read from counted
 * signals, which need a running event loop, so each wait goes through ChatTest::RunUntil() or
 * RunFor().
 */
#include "PureSocket.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "ChatTestSupport.h"

namespace PureSocket_test {

namespace {

struct Counts
{
    int connected = 0;
    int disconnected = 0;
};

// The counts live on the heap and are freed by the socket's destroyed() signal, so the lambdas can
// still count while the socket is being torn down. The pointer must not be used once the socket is
// gone.
Counts* Watch(PureSocket& socket)
{
    auto* counts = new Counts;
    QObject::connect(&socket, &PureSocket::connected, [counts] { ++counts->connected; });
    QObject::connect(&socket, &PureSocket::disconnected, [counts] { ++counts->disconnected; });
    QObject::connect(&socket, &QObject::destroyed, [counts] { delete counts; });
    return counts;
}

// A listener whose accept queue is full: a further connect neither completes
// nor is refused.
struct FullListener
{
    int fd = -1;
    int filler = -1;
    int port = 0;
    FullListener()
    {
        fd = TestSupport::ListenLoopback(0, &port);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Nothing ever calls accept(), so this connection keeps its place in the queue for as long
        // as the listener lives.
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~FullListener()
    {
        ::close(filler);
        ::close(fd);
    }
};

} // namespace

TEST(PureSocket, AnUnknownTypeOpensNothing)
{
    ChatTest::App();
    PureSocket socket;
    EXPECT_FALSE(socket.open(2));
    EXPECT_EQ(socket.socket(), nullptr);
    EXPECT_TRUE(socket.localAddress().isNull());
    // With no socket the answer is -1 and not 0, even for zero bytes, which keeps "no socket"
    // apart from "no data".
    EXPECT_EQ(socket.read(nullptr, 0), -1);
    EXPECT_EQ(socket.write("x", 1), -1);
    // A failed open() doesn't spoil the object, and opening it again as TCP drops the UDP socket.
    ASSERT_TRUE(socket.open(1));
    EXPECT_NE(socket.udpSocket(), nullptr);
    ASSERT_TRUE(socket.open(0));
    EXPECT_EQ(socket.udpSocket(), nullptr);
}

// Every way a connect can fail before it is made reports disconnected()
// once, so the stream goes on to its next host; none reports connected().
TEST(PureSocket, AConnectThatFailsReportsDisconnectedOnce)
{
    ChatTest::App();
    const int refusedPort = TestSupport::FreeLoopbackPort();
    FullListener full;
    struct Case
    {
        const char* what;
        // 70000 is above 65535, the largest port. Cut to 16 bits it would become 4464, and the
        // connect would go to a port nobody asked for.
        int port;
        int timeoutMs;
    } cases[] = {
        {"refused", refusedPort, PureSocket::CONNECT_TIMEOUT_MS},
        {"never answered", full.port, 300},
        {"port out of range", 70000, PureSocket::CONNECT_TIMEOUT_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PureSocket socket;
        socket.setConnectTimeout(c.timeoutMs);
        // Watched before the connect, so a disconnected() sent from within connectToHost() is
        // counted too.
        Counts* counts = Watch(socket);
        ASSERT_TRUE(socket.open(0));
        socket.connectToHost(QStringLiteral("127.0.0.1"), c.port);
        EXPECT_TRUE(ChatTest::RunUntil([&] { return counts->disconnected > 0; }, 5000));
        // For the 300 ms row this runs 400 ms more, so a connect timer left running would fire and
        // be counted as a second disconnected(). The rows with a time-out of 1,000 ms or more get
        // just 100 ms.
        ChatTest::RunFor(c.timeoutMs < 1000 ? c.timeoutMs + 100 : 100);
        EXPECT_EQ(counts->disconnected, 1);
        EXPECT_EQ(counts->connected, 0);
    }
}

// Bytes both ways, readyWrite() once the written bytes are out, and the
// peer's close as one disconnected().
TEST(PureSocket, CarriesBytesAndReportsThePeersCloseOnce)
{
    ChatTest::App();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    PureSocket socket;
    Counts* counts = Watch(socket);
    int readyWrite = 0;
    QObject::connect(&socket, &PureSocket::readyWrite, [&] { ++readyWrite; });
    std::string received;
    QObject::connect(&socket, &PureSocket::readyRead, [&] {
        // Seven bytes at a time: the 28-byte reply needs at least four reads, so the loop must go
        // on until read() has nothing more.
        char buffer[7];
        int n = 0;
        while ((n = socket.read(buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
    });
    ASSERT_TRUE(socket.open(0));
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    // The client can be connected before the server's side has seen it, and
    // nextPendingConnection() would then give null, so both are waited for.
    ASSERT_TRUE(ChatTest::RunUntil([&] { return counts->connected == 1 && server.hasPendingConnections(); }));
    EXPECT_EQ(socket.localAddress(), QHostAddress(QHostAddress::LocalHost));
    // Qt makes this socket a child of the server. Declared after the server, it is deleted first
    // and so isn't deleted twice.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    EXPECT_EQ(socket.write("hello", 5), 5);
    ASSERT_TRUE(ChatTest::RunUntil([&] { return peer->bytesAvailable() >= 5; }));
    EXPECT_EQ(peer->readAll().toStdString(), "hello");
    EXPECT_GE(readyWrite, 1);
    peer->write("a reply longer than one read");
    ASSERT_TRUE(ChatTest::RunUntil([&] { return received.size() == 28; }));
    EXPECT_EQ(received, "a reply longer than one read");
    peer->close();
    ASSERT_TRUE(ChatTest::RunUntil([&] { return counts->disconnected > 0; }));
    ChatTest::RunFor(100);
    EXPECT_EQ(counts->disconnected, 1);
}

} // namespace PureSocket_test
