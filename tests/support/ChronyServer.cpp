/*
 * Runs chronyd as a child process on a free loopback port, with its configuration, pid file and
 * log in the object's own folder. The constructor returns right after the fork, so a caller goes
 * through WaitAnswering before the first real query; a failed exec shows there, as a wait that
 * runs out. The destructor ends the child and reaps it.
 */
#include "ChronyServer.h"

#include <csignal>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NtpProtocol.h"

namespace TestSupport {

namespace {

// A UDP port on 127.0.0.1 that nothing holds right now.
uint16_t freeChronyPort()
{
    uint16_t port = 0;
    const int fd = BindLoopbackUdp(&port);
    if (fd < 0)
        throw std::runtime_error("no free UDP port");
    ::close(fd);
    return port;
}

// The name of the user this test runs as, for chronyd to stay that user.
std::string chronyUser()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr)
        throw std::runtime_error("no name for the current user");
    return entry->pw_name;
}

} // namespace

bool ChronyServer::Installed()
{
    return ::access(PROGRAM, X_OK) == 0;
}

// -U lets chronyd start without root, and -u keeps it the user running the
// test instead of switching to chrony's own.
ChronyServer::ChronyServer() : m_port(freeChronyPort())
{
    const std::string user = chronyUser();
    const std::string config = m_dir.file("chrony.conf");
    WriteFile(config, "port " + std::to_string(m_port) +
                          "\n"
                          "bindaddress 127.0.0.1\n"
                          "allow 127.0.0.1\n"
                          "local stratum 8\n"
                          "cmdport 0\n"
                          "bindcmdaddress " + m_dir.file("chronyd.sock") + "\n"
                          "pidfile " + m_dir.file("chronyd.pid") + "\n"
                          "driftfile " + m_dir.file("drift") + "\n");
    const std::string logFile = m_dir.file("chronyd.log");
    // The paths and the user name are built before the fork, so the child only redirects its
    // output and execs. With -d chronyd does not detach, and m_pid stays the server's own pid.
    m_pid = ::fork();
    if (m_pid == 0) {
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(PROGRAM, PROGRAM, "-d", "-x", "-U", "-u", user.c_str(), "-f", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

ChronyServer::~ChronyServer()
{
    // A failed fork leaves -1 here, and kill(-1) would signal every process this user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool ChronyServer::WaitAnswering(std::chrono::milliseconds patience) const
{
    // Left unconnected on purpose: on a connected socket a port still closed comes back as an
    // error, which also makes poll return above 0.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool ok = false;
    // A request sent before chronyd holds its port is lost, so each round sends a new one and
    // waits up to 100 ms: a patience of 1 s gives about ten tries, zero gives none and returns
    // false.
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

std::string ChronyServer::log() const
{
    return ReadFile(m_dir.file("chronyd.log"));
}

} // namespace TestSupport
