// The NTP query client against a real server: chronyd in the foreground on
// 127.0.0.1, serving this machine's own clock, so the offset must be ~0.
#include "NtpQuery.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NtpProtocol.h"
#include "TestSupport.h"

namespace NtpChrony_test {

namespace {

constexpr const char* CHRONYD = "/usr/sbin/chronyd";

// A UDP port on 127.0.0.1 that nothing holds right now.
uint16_t freeUdpPort()
{
    uint16_t port = 0;
    const int fd = TestSupport::BindLoopbackUdp(&port);
    if (fd < 0)
        throw std::runtime_error("no free UDP port");
    ::close(fd);
    return port;
}

// True once a client request to the port gets any reply.
bool answers(uint16_t port, std::chrono::milliseconds patience)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        Ntp::Header request;
        request.version = 4;
        request.mode = Ntp::MODE_CLIENT;
        request.transmitTime = uint64_t{1} << 32;
        uint8_t bytes[Ntp::HEADER_SIZE];
        Ntp::EncodeHeader(request, bytes);
        ::sendto(fd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
        pollfd p{fd, POLLIN, 0};
        ok = ::poll(&p, 1, 100) > 0;
    }
    ::close(fd);
    return ok;
}

// The name of the user this test runs as, for chronyd to stay that user.
std::string currentUser()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr)
        throw std::runtime_error("no name for the current user");
    return entry->pw_name;
}

// chronyd with a private configuration: local clock at stratum 8, NTP on
// 127.0.0.1 only, no command port, every file in a temp folder; it never
// touches the system clock (-x). It runs as the user running the test: -U
// lets it start without root, and -u keeps it that user instead of
// switching to chrony's own.
class Chronyd
{
public:
    Chronyd() : m_port(freeUdpPort())
    {
        const std::string user = currentUser();
        const std::string config = m_dir.file("chrony.conf");
        TestSupport::WriteFile(config, "port " + std::to_string(m_port) +
                                           "\n"
                                           "bindaddress 127.0.0.1\n"
                                           "allow 127.0.0.1\n"
                                           "local stratum 8\n"
                                           "cmdport 0\n"
                                           "bindcmdaddress " + m_dir.file("chronyd.sock") + "\n"
                                           "pidfile " + m_dir.file("chronyd.pid") + "\n"
                                           "driftfile " + m_dir.file("drift") + "\n");
        const std::string log = m_dir.file("chronyd.log");
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execl(CHRONYD, CHRONYD, "-d", "-x", "-U", "-u", user.c_str(), "-f", config.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Chronyd()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Chronyd(const Chronyd&) = delete;
    Chronyd& operator=(const Chronyd&) = delete;

    uint16_t port() const { return m_port; }
    std::string log() const { return TestSupport::ReadFile(m_dir.file("chronyd.log")); }

private:
    TestSupport::TempDir m_dir;
    uint16_t m_port;
    pid_t m_pid = -1;
};

TEST(NtpQueryChrony, MeasuresNoOffsetAgainstTheLocalClock)
{
    ASSERT_EQ(::access(CHRONYD, X_OK), 0) << "chronyd missing: run scripts/install.sh";
    Chronyd chronyd;
    ASSERT_TRUE(answers(chronyd.port(), std::chrono::seconds(5))) << chronyd.log();

    const char* args[] = {"ntpdate", "-d", "-t", "0.2", "127.0.0.1"};
    double offset = 99;
    NtpQuery query(chronyd.port());
    ASSERT_EQ(query.Run(5, args, &offset), NtpQuery::RESULT_OK) << chronyd.log();
    EXPECT_LT(std::fabs(offset), 0.005);
}

} // namespace

} // namespace NtpChrony_test
