#include "SocketSpeedTester.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestSupport.h"

namespace SocketSpeedTester_test {

namespace {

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

// Connects to a without waiting; true when the connect completed at once or soon.
bool connectsSoon(const sockaddr_in& a, std::vector<int>& keep)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    keep.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0)
        return true;
    pollfd p {fd, POLLOUT, 0};
    return ::poll(&p, 1, 100) == 1;
}

bool connectsSoon(int port, std::vector<int>& keep)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connectsSoon(a, keep);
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

    TestSupport::LogCapture log;
    SocketSpeedTester open("open", "127.0.0.1", openPort, 7);
    SocketSpeedTester closed("closed", "127.0.0.1", closedPort, 8);
    // The connect is timed on a clock of the test's own: 42 ms between its
    // two readings, however long the connect really takes.
    int64_t reading = 5000;
    open.TEST_SetClock([&reading] {
        const int64_t now = reading;
        reading += 42;
        return now;
    });
    Reports openReports, closedReports;
    watch(open, openReports);
    watch(closed, closedReports);
    ASSERT_TRUE(open.Start());
    ASSERT_TRUE(closed.Start());
    open.Join();  // each thread ends once its connect is done
    closed.Join();

    EXPECT_EQ(openReports.count.load(), 1);
    EXPECT_EQ(openReports.tag.load(), 7);
    EXPECT_EQ(openReports.duration.load(), 42);
    EXPECT_EQ(open.GetDuration(), 42);
    EXPECT_EQ(log.Starting("Connect to open successfully, duration is 42 ms").size(), 1u);
    // The connection stays open until Stop.
    EXPECT_GE(::accept(openFd, nullptr, nullptr), 0);

    EXPECT_EQ(closedReports.count.load(), 0);
    EXPECT_EQ(closed.GetDuration(), -1);
    open.Stop();
    closed.Stop();
    ::close(openFd);
}

// Stop closes the pending connect's socket, so the connect ends cancelled
// rather than running into its 10 s time-out, and nothing is reported.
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

    TestSupport::LogCapture log;
    SocketSpeedTester tester("hanging", "127.0.0.1", port, 1);
    Reports reports;
    watch(tester, reports);
    ASSERT_TRUE(tester.Start());
    while (log.Starting("Begin connect to hanging").empty())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most often inside the connect by now
    EXPECT_TRUE(tester.IsRunning());
    tester.Stop();

    EXPECT_EQ(reports.count.load(), 0);
    EXPECT_EQ(tester.GetDuration(), -1);
    const std::string connectFailed = "Error when connect to 127.0.0.1 port " + std::to_string(port) + " error code: ";
    EXPECT_TRUE(log.Starting(connectFailed + std::to_string(ETIMEDOUT)).empty());
    // Cancelled by the stop; on a loaded machine the kernel may reset the
    // hanging connect first, which ends it as early.
    for (const auto& line : log.Starting(connectFailed))
        EXPECT_TRUE(line.text == connectFailed + std::to_string(ECANCELED)
                    || line.text == connectFailed + std::to_string(ECONNRESET))
            << line.text;
    for (int k : keep)
        ::close(k);
    ::close(fd);
}

// The race ends once every tester's connect has ended, however long the
// wait it was given; a connect that hangs holds it only until the wait.
// The hosts share the race's port: the open server on 127.0.0.1, nothing on
// 127.0.0.2 (refused), a listener that never accepts on 127.0.0.3.
TEST(RaceConnects, EndsWhenEveryTesterSettledOrTheWaitPassed)
{
    int port = 0;
    const int openFd = listeningSocket(4, port);
    const int hangingFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = inet_addr("127.0.0.3");
    ASSERT_EQ(::bind(hangingFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(hangingFd, 0), 0);
    std::vector<int> keep;
    int filled = 0;
    while (filled < 16 && connectsSoon(a, keep))
        ++filled;
    ASSERT_LT(filled, 16) << "the backlog never filled";

    struct Case
    {
        const char* name;
        std::list<std::string> hosts;
        unsigned waitMs;
    };
    // Ten minutes: only a race that ends early lets the test pass.
    const Case cases[] = {{"open and refused", {"127.0.0.2", "127.0.0.1"}, 600000},
                          {"open and hanging", {"127.0.0.3", "127.0.0.1"}, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<int> tags;
        auto race = std::async(std::launch::async, [&] {
            RaceConnects(c.hosts, port, "race", c.waitMs, [&](SocketSpeedTester* t) {
                std::lock_guard<std::mutex> lock(mutex);
                tags.push_back(t->GetTag());
            });
        });
        ASSERT_EQ(race.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(tags, std::vector<int>{1});
        // The connection the winner made, closed before the next case.
        for (pollfd p{openFd, POLLIN, 0}; ::poll(&p, 1, 0) == 1;)
            ::close(::accept(openFd, nullptr, nullptr));
    }
    for (int k : keep)
        ::close(k);
    ::close(hangingFd);
    ::close(openFd);
}

} // namespace

} // namespace SocketSpeedTester_test
