#pragma once
// One probe child (epif_probe, relay_probe), spoken to line by line: a line
// to its standard input, its answer lines read with a time limit. A test of
// epif_probe defines EPIF_PROBE_PATH, the program's path; others name the
// program.

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
    }
    ~Probe()
    {
        Kill();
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
        if (write(m_in, text.data(), text.size()) < 0)
            m_buffer.clear();
    }
    // The next answer line; empty after timeoutMs.
    std::string Read(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return std::string();
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof(chunk));
            if (n <= 0)
                return std::string();
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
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
    // Ends input and waits for the exit.
    int Finish()
    {
        close(m_in);
        m_in = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

} // namespace ChannelTest
