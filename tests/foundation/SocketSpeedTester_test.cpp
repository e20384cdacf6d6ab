#include "SocketSpeedTester.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

int listeningSocket(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Connects without waiting; true when the connect completed at once or soon.
bool connectsSoon(int port, std::vector<int>& keep)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    keep.push_back(fd);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        return true;
    pollfd p {fd, POLLOUT, 0};
    return ::poll(&p, 1, 100) == 1;
}

struct Reports
{
    std::atomic<int> count{0};
    std::atomic<int> tag{-1};
    std::atomic<int> duration{-2};
};

void watch(SocketSpeedTester& tester, Reports& reports)
{
    tester.ConnectFinished([&reports](SocketSpeedTester* t) {
        reports.tag = t->GetTag();
        reports.duration = t->GetDuration();
        ++reports.count;
    });
}

TEST(SocketSpeedTester, OnlyAnOpenServerReports)
{
    int openPort = 0;
    const int openFd = listeningSocket(4, openPort);
    const int closedPort = TestSupport::FreeLoopbackPort();

    SocketSpeedTester open("open", "127.0.0.1", openPort, 7);
    SocketSpeedTester closed("closed", "127.0.0.1", closedPort, 8);
    Reports openReports, closedReports;
    watch(open, openReports);
    watch(closed, closedReports);
    ASSERT_TRUE(open.Start());
    ASSERT_TRUE(closed.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    EXPECT_EQ(openReports.count.load(), 1);
    EXPECT_EQ(openReports.tag.load(), 7);
    // A loopback connect takes well under a millisecond, so 0 ms is plausible.
    EXPECT_GE(openReports.duration.load(), 0);
    EXPECT_LT(openReports.duration.load(), 300);
    EXPECT_EQ(open.GetDuration(), openReports.duration.load());
    // The connection stays open until Stop.
    EXPECT_GE(::accept(openFd, nullptr, nullptr), 0);

    EXPECT_EQ(closedReports.count.load(), 0);
    EXPECT_EQ(closed.GetDuration(), -1);
    open.Stop();
    closed.Stop();
    ::close(openFd);
}

TEST(SocketSpeedTester, StopAbortsAConnectThatHangs)
{
    // A listener that never accepts, its backlog filled: further connects hang.
    int port = 0;
    const int fd = listeningSocket(0, port);
    std::vector<int> keep;
    int filled = 0;
    while (filled < 16 && connectsSoon(port, keep))
        ++filled;
    ASSERT_LT(filled, 16) << "the backlog never filled";

    SocketSpeedTester tester("hanging", "127.0.0.1", port, 1);
    Reports reports;
    watch(tester, reports);
    ASSERT_TRUE(tester.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(tester.IsRunning());

    const auto t0 = Clock::now();
    tester.Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 200);
    EXPECT_EQ(reports.count.load(), 0);
    EXPECT_EQ(tester.GetDuration(), -1);
    for (int k : keep)
        ::close(k);
    ::close(fd);
}

} // namespace
