/*
 * Checks a TCP socket class in both of its roles, over the loopback interface. For the client role
 * a plain listening socket plays the peer, so a test decides when bytes, silence or a close
 * arrive. For the listening role an echo handler runs on the server's own thread and counts the
 * clients it accepted and finished, which the tests poll. Failures are judged by the exception or
 * return code, the connection state and the captured log lines.
 */
#include "SocketClient.h"

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ELException.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace SocketClient_test {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb the limits; the result is
// cut to whole milliseconds.
long msSince(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A plain listening socket on 127.0.0.1, for the peer side of client-mode tests.
class RawListener
{
public:
    explicit RawListener(int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the kernel picks a free one at bind and getsockname reads it
        // back. Once the socket listens, the kernel completes connections from the backlog, which
        // lets a test call Connect first and accept afterwards on the same thread.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(m_fd, backlog);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RawListener() { ::close(m_fd); }
    int port() const { return m_port; }
    // Blocks until a client is there; the returned descriptor belongs to the caller, who has to
    // close it.
    int accept() { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The condition is tested before the time, so it is tried at least once even with a limit of 0. It
// must be cheap to repeat, as it runs about every 2 ms.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    const auto t0 = Clock::now();
    while (!done()) {
        if (msSince(t0) > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SocketClient, UnconnectedCallsThrowWithoutALogLine)
{
    TestSupport::LogCapture log;
    SocketClient client;
    char buffer[8];
    EXPECT_THROW(client.Send("x", 1), ELException);
    EXPECT_THROW(client.Receive(buffer, sizeof(buffer), false), ELException);
    EXPECT_THROW(client.WaitReadable(), ELException);
    EXPECT_EQ(client.Close(), 0);
    EXPECT_EQ(client.Close(), 0);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(SocketClient, ReceiveAtThePeersClose)
{
    RawListener peer;
    SocketClient client;
    ASSERT_EQ(client.Connect("127.0.0.1", static_cast<unsigned>(peer.port())), 0);
    EXPECT_TRUE(client.IsConnected());
    const int fd = peer.accept();
    // The two bytes are queued ahead of the close, so the client has to get them before it sees
    // the end.
    ASSERT_EQ(::write(fd, "hi", 2), 2);
    ::close(fd);

    char buffer[16];
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer), false), 2);
    // An end of stream counts as readable too, although no byte is left.
    EXPECT_EQ(client.WaitReadable(), 1);  // the close is waiting
    // The last argument chooses how a close is told: true returns 0 and keeps the connected state;
    // false, used below, logs, disconnects and throws. The end of stream stays readable, so the
    // second call meets it again.
    EXPECT_EQ(client.Receive(buffer, sizeof(buffer), true), 0);
    EXPECT_TRUE(client.IsConnected());

    TestSupport::LogCapture log;
    EXPECT_THROW(client.Receive(buffer, sizeof(buffer), false), ELException);
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Connection has been gracefully closed!");
    EXPECT_EQ(log.Lines()[0].level, 3u);
    EXPECT_EQ(log.Lines()[0].tag, "SocketClient");
}

TEST(SocketClient, SendDeliversEveryByteAndReceiveTimesOut)
{
    RawListener peer;
    SocketClient client;
    ASSERT_EQ(client.Connect("localhost", static_cast<unsigned>(peer.port())), 0);
    const int fd = peer.accept();

    // 8 << 20 is 8388608 bytes, far more than one socket write can be relied on to take, so Send
    // has to carry on after partial writes. The reader thread must drain the other end meanwhile,
    // or Send would stall.
    std::string sent(8 << 20, '\0');
    // i * 31 alone repeats every 256 bytes; adding i / 4096 shifts the pattern by one per block.
    // Byte 0 is 0 and byte 4096 is 1, so swapped neighbouring blocks would show.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 31 + i / 4096);
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        while (got.size() < sent.size()) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    int sentCount = -1;
    try {
        sentCount = client.Send(sent.data(), static_cast<int>(sent.size()));
    } catch (ELException&) {
        ::shutdown(fd, SHUT_RDWR);  // let the reader go
    }
    // Only after the join may this thread read got, which has no lock. A failed Send shuts the
    // socket down first, so the reader's loop ends and the join returns.
    reader.join();
    EXPECT_EQ(sentCount, static_cast<int>(sent.size()));
    EXPECT_TRUE(got == sent);

    // Set on a connection that is already open. The peer stays connected but silent, so the wait
    // can only end by the timeout, and that also drops the connection.
    client.SetTimeout(150);
    TestSupport::LogCapture log;
    char buffer[8];
    const auto t0 = Clock::now();
    EXPECT_THROW(client.Receive(buffer, sizeof(buffer), false), ELException);
    EXPECT_GE(msSince(t0), 140);
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(log.Lines().size(), 1u);
    // 110 is ETIMEDOUT on Linux.
    EXPECT_EQ(log.Lines()[0].text, "Error when rec data, error code: 110");
    ::close(fd);
}

TEST(SocketClient, ConnectFailuresNameHostAndPort)
{
    const int port = TestSupport::FreeLoopbackPort();
    TestSupport::LogCapture log;
    SocketClient client;
    EXPECT_EQ(client.Connect("127.0.0.1", static_cast<unsigned>(port)), -1);
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(log.Lines().size(), 1u);
    // 111 is ECONNREFUSED on Linux: nothing listens on the port just picked.
    EXPECT_EQ(log.Lines()[0].text,
              "Error when connect to 127.0.0.1 port " + std::to_string(port) + " error code: 111");
    EXPECT_EQ(client.Close(), 0);
}

// Run in a child process with a network namespace of its own, so a lookup
// that falls through to the machine's resolver cannot leave the machine.
TEST(SocketClient, UnresolvableHostStaysOnTheMachine)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        TestSupport::LogCapture log;
        SocketClient client;
        const int rc = client.Connect("no-such-host.invalid", 7709);
        const auto lines = log.Lines();
        // Assertions made in the child would not reach the parent's results, so each check has an
        // exit code of its own, and 77 means that the namespace was refused. _exit skips the exit
        // handlers inherited from the test program.
        if (rc != -1)
            ::_exit(1);
        if (lines.size() != 1)
            ::_exit(2);
        // Tests for a prefix only; the resolver's error code after it is left open.
        if (lines[0].text.rfind("Error when gethostbyname no-such-host.invalid port 7709 error code: ", 0) != 0)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no permission for a private network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An echo service on a listening SocketClient, as the relay and simulator run theirs.
class EchoServer
{
public:
    EchoServer() : port(TestSupport::FreeLoopbackPort())
    {
        server.SetListenPort(port);
        // Runs on the listener's thread and keeps it until the client is done, so clients are
        // served one after another through the same server object. A close by the peer ends the
        // loop by the 0, an ELException by the catch; both count as served.
        server.ConnectReceived([this](const std::string& peer) {
            // Written before the atomic counters rise, so a thread that has seen the new count may
            // read this plain string.
            lastPeer = peer;
            ++accepted;
            char buffer[256];
            try {
                for (;;) {
                    const int n = server.Receive(buffer, sizeof(buffer), true);
                    if (n == 0)
                        break;
                    server.Send(buffer, n);
                }
            } catch (ELException&) {
            }
            ++served;
        });
    }

    SocketClient server;
    const int port;
    std::atomic<int> accepted{0};
    std::atomic<int> served{0};
    std::string lastPeer;
};

TEST(SocketClient, ListenerServesClientsInTurn)
{
    EchoServer echo;
    ASSERT_TRUE(echo.server.Start());
    ASSERT_TRUE(TestSupport::WaitForPort(echo.port, 2000));  // itself one client
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SocketClient client;
        ASSERT_EQ(client.Connect("127.0.0.1", static_cast<unsigned>(echo.port)), 0);
        const std::string text = "hello " + std::to_string(i);
        ASSERT_EQ(client.Send(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        std::string back;
        char buffer[64];
        // TCP may deliver the echo in pieces, so reading goes on until the whole text is back.
        while (back.size() < text.size())
            back.append(buffer, static_cast<std::size_t>(client.Receive(buffer, sizeof(buffer), false)));
        EXPECT_EQ(back, text);
        EXPECT_EQ(client.Close(), 0);
        // The port probe was the first client served, so client 0 brings the count to 2 and client
        // 2 to 4.
        ASSERT_TRUE(waitUntil([&] { return echo.served.load() == i + 2; }, 2000));
    }
    EXPECT_EQ(echo.lastPeer, "127.0.0.1");
    echo.server.Stop();
    EXPECT_TRUE(echo.server.IsStopped());
}

TEST(SocketClient, StopEndsTheListenerPromptly)
{
    for (bool withClient : {false, true}) {
        SCOPED_TRACE(withClient ? "a client connected" : "nobody connected");
        EchoServer echo;
        ASSERT_TRUE(echo.server.Start());
        SocketClient client;
        if (withClient) {
            // Connecting is retried because the thread may not be listening yet. A port probe
            // would not do here, as it would count as an accepted client itself.
            ASSERT_TRUE(waitUntil(
                [&] { return client.Connect("127.0.0.1", static_cast<unsigned>(echo.port)) == 0; }, 2000));
            ASSERT_TRUE(waitUntil([&] { return echo.accepted.load() == 1; }, 2000));
        } else {
            // Let the thread reach its accept.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Stop has to break a blocked accept in the first round and a Receive on an idle client in
        // the second, both within 200 ms.
        const auto t0 = Clock::now();
        echo.server.Stop();
        EXPECT_LT(msSince(t0), 200);
        EXPECT_TRUE(echo.server.IsStopped());
    }
}

TEST(SocketClient, ListenerWithoutAPortEndsAtOnce)
{
    TestSupport::LogCapture log;
    SocketClient server;
    // Start succeeds even without a port; the thread finds it missing, logs that and ends by
    // itself. Stop must still work afterwards.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(waitUntil([&] { return server.IsStopped(); }, 2000));
    server.Stop();
    ASSERT_FALSE(log.Starting("Listen port not set!").empty());
}

} // namespace

} // namespace SocketClient_test
