#pragma once
// One probe child (epif_probe, relay_probe), spoken to line by line: a line
// to its standard input, its answer lines read with a time limit. Its output
// is drained on a thread of its own, so a child that prints between questions
// (the relay's decoder line for every add-in message) never blocks on a full
// pipe. A test of epif_probe defines EPIF_PROBE_PATH, the program's path;
// others name the program.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ChannelTest {

// One probe child.
class Probe
{
public:
#ifdef EPIF_PROBE_PATH
    explicit Probe(const std::string& timeouts = "")
        : Probe(EPIF_PROBE_PATH, timeouts.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"--timeouts", timeouts})
    {
    }
#endif
    Probe(const std::string& program, const std::vector<std::string>& arguments)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        std::vector<const char*> argv = {program.c_str()};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            execv(program.c_str(), const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        m_stop = eventfd(0, EFD_CLOEXEC);
        if (m_pid > 0 && m_stop >= 0)
            m_reader = std::thread([this] { drain(); });
    }
    ~Probe()
    {
        Kill();
        if (m_reader.joinable()) {
            // A grandchild may still hold the pipe: the reader is told to stop.
            const uint64_t one = 1;
            if (write(m_stop, &one, sizeof(one)) < 0) {
            }
            m_reader.join();
        }
        if (m_stop >= 0)
            close(m_stop);
        if (m_in >= 0)
            close(m_in);
        if (m_out >= 0)
            close(m_out);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t Pid() const { return m_pid; }

    void Tell(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_buffer.clear();
        }
    }
    // The next answer line; empty after timeoutMs or once the output ended.
    std::string Read(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_until(lock, deadline,
                             [this] { return m_ended || m_buffer.find('\n') != std::string::npos; });
        const auto end = m_buffer.find('\n');
        if (end == std::string::npos)
            return std::string();
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }
    std::string Ask(const std::string& line, int timeoutMs = 20000)
    {
        Tell(line);
        return Read(timeoutMs);
    }
    // SIGKILL and reap; nothing when already gone.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Kill without reaping: the child stays a zombie until Reap.
    void KillLeaveZombie() { kill(m_pid, SIGKILL); }
    // Ends input and waits for the exit, up to timeoutMs; a child still
    // running then is killed (its status says so), so a test fails instead
    // of hanging.
    int Finish(int timeoutMs = 60000)
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        if (m_pid <= 0)
            return -1;
        // The exit as an event: a pidfd is readable once the process ended.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            while (poll(&ended, 1, timeoutMs) < 0 && errno == EINTR) {
            }
            close(pidfd);
        }
        int status = 0;
        if (waitpid(m_pid, &status, pidfd >= 0 ? WNOHANG : 0) != m_pid) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return status;
    }

private:
    void drain()
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_stop, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents != 0)
                break;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            m_arrived.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_arrived.notify_all();
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_stop = -1;  // eventfd: the reader ends
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_buffer;  // guarded by m_mutex
    bool m_ended = false;  // guarded by m_mutex; the output ended
};

} // namespace ChannelTest
