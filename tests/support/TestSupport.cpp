/*
 * Gives tests their files, child processes, loopback sockets and bounded waits. Failures mostly
 * come back as values (-1, 0, false or an empty string) for the test to check; only a temporary
 * folder that can't be made throws. Children are started with their output on a pipe, which is
 * either drained to the end at once or read piece by piece until some text appears. Waits measure
 * against the steady clock, so a change of the system time does not stretch or cut them.
 */
#include "TestSupport.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dvtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that can't be opened gives an empty string, the same as an empty file.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // getline drops the "\n" but keeps a "\r", and a last line without a newline still counts.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

StartedCommand StartCommand(const std::vector<std::string>& argv)
{
    int pipefd[2];
    if (argv.empty() || ::pipe(pipefd) != 0)
        return StartedCommand();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], STDOUT_FILENO);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null. If it returns, the child leaves with 127, so a program
        // not found shows up as an exit code and not as a failed start. _exit skips the exit
        // handlers copied from the parent.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    if (pid < 0) {
        ::close(pipefd[0]);
        return StartedCommand();
    }
    // This process has closed its write end by now; otherwise a reader would never see the end of
    // the output.
    return StartedCommand{pid, pipefd[0]};
}

CommandResult RunCommand(const std::vector<std::string>& argv)
{
    CommandResult result;
    const StartedCommand child = StartCommand(argv);
    if (child.pid < 0)
        return result;
    char buffer[65536];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe blocks in write and would never
    // exit.
    while ((n = ::read(child.output, buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child ended by a signal gives -1, the same as one that never started.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// The system's range for ports it picks itself (outgoing connections, binds
// of port 0); ours lie below it.
std::pair<int, int> TestPortRange()
{
    // These stay in force when the file can't be opened.
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // The upper bound is exclusive: a low of 32768 gives ports 20768 to 32767. When there is too
    // little room below, the ports above the range are used: a high of 60999 gives 61000 to 65534.
    if (low > 13000)
        return {low - 12000, low};
    return {high + 1, 65535};
}

bool Bindable(int port)
{
    // Nothing listens or connects on this socket, so closing it frees the port at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int FreeLoopbackPort()
{
    // A port of port 0's range could go to another test's outgoing connection
    // between this pick and the server's bind; a port below that range goes
    // only to an explicit bind, and a name held for this process's life keeps
    // the tests running beside it from picking it too: a local socket in the
    // abstract namespace, every user's, which goes with the process and
    // leaves no file behind.
    static const std::pair<int, int> range = TestPortRange();
    // Pid and clock make programs started together draw different sequences. The generator is
    // shared by all threads, hence the lock.
    static std::mt19937 pick(static_cast<std::mt19937::result_type>(
        ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    // This distribution includes its upper end, so the exclusive bound is lowered by one.
    std::uniform_int_distribution<int> ports(range.first, range.second - 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = ports(pick);
        // Close-on-exec, so a program started later does not keep the name held after this process
        // ends.
        const int held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (held < 0)
            continue;
        sockaddr_un name {};
        name.sun_family = AF_UNIX;
        // Writing starts at the second byte; the zero left in the first one is what makes the name
        // abstract.
        const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "dv-test-port-%d", port);
        // Each byte counted here is part of an abstract name, so the size must be exact: port
        // 20768 gives 18 characters plus the leading zero.
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
        // The name is claimed before the port is tried, so two tests can't both find the same port
        // free. Losing either step releases the name and draws again.
        if (::bind(held, reinterpret_cast<sockaddr*>(&name), size) != 0 || !Bindable(port)) {
            ::close(held);
            continue;
        }
        return port;  // the name stays held until this process ends
    }
    // No port was found in 1000 draws; callers must treat 0 as failure.
    return 0;
}

int ListenLoopback(int backlog, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The port in the address is still 0, which lets the system choose; getsockname then reads the
    // choice back. On failure *port is left untouched.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool PollUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ReadOutputUntil(int fd, std::string& output, const std::string& needle, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The whole output is searched each time, as the needle may be split between two reads. Text
    // already there from an earlier call ends the wait without reading.
    while (output.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Short slices let the loop look at the deadline again while the child is silent.
        if (::poll(&p, 1, 100) != 1)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    return output.find(needle) != std::string::npos;
}

bool WaitForPort(int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, since one whose connect failed can't be relied on for
        // another. The server sees the successful try as a connection that closes at once.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string FixturePath(const std::string& name)
{
    // Without the variable the path is relative, so the test must run from the folder that holds
    // "tests".
    const char* dir = std::getenv("DV_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/" + name;
}

int BindLoopbackUdp(uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 again means the system's choice. There is no listen step: datagrams queue from the
    // bind on, even before the first read.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace TestSupport
