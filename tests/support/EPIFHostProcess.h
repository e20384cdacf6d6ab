#pragma once
// The epif_host program as a child, its first line read ("ready <tag>";
// the "broker <server>" and "futures <host>:<port>" lines before it are kept
// apart), its later lines read
// with a time limit; ended when the object goes (SIGTERM, SIGKILL after a
// bound, what a killed one left removed). The
// including test defines EPIF_HOST_PATH, the program's path. And a
// folder for the host's application data.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestChannelTag.h"

namespace EPIFTest {

// The host program, its first line read.
class HostProcess
{
public:
    explicit HostProcess(int stepMs, const std::string& appDir = std::string())
        : HostProcess(appDir.empty()
                          ? std::vector<std::string>{"--broker", "--step-ms", std::to_string(stepMs)}
                          : std::vector<std::string>{"--broker", "--step-ms", std::to_string(stepMs), "--app-dir",
                                                     appDir})
    {
    }
    // The program with these arguments.
    explicit HostProcess(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string tag = "epifhosttest-" + std::to_string(getpid());
        m_tag = tag;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(EPIF_HOST_PATH)};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(EPIF_HOST_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        m_line = readLine(60000);
        for (;;) {
            if (m_line.rfind("broker ", 0) == 0)
                m_broker = m_line.substr(7);
            else if (m_line.rfind("futures ", 0) == 0)
                m_futures = m_line.substr(8);
            else
                break;
            m_line = readLine(60000);
        }
    }
    ~HostProcess()
    {
        // As a user's program ends; a host that had to be killed leaves its
        // channel objects, which go with it.
        if (m_pid > 0 && !TestChannelTag::EndChild(m_pid))
            TestChannelTag::RemoveObjectsOf(m_tag);
        if (m_out >= 0)
            close(m_out);
    }
    const std::string& FirstLine() const { return m_line; }
    // The stock trading server text of the host's simulated broker; empty
    // without --broker.
    const std::string& BrokerServer() const { return m_broker; }
    // "host:port" of the host's simulated futures front; empty without --broker.
    const std::string& FuturesFront() const { return m_futures; }
    // The next line the host prints; empty when none comes within the time.
    std::string NextLine(int timeoutMs) { return readLine(timeoutMs); }
    void Term() { kill(m_pid, SIGTERM); }
    // The exit status.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    std::string readLine(int timeoutMs)
    {
        std::string line;
        char c = 0;
        pollfd p{m_out, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && read(m_out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_tag;
    std::string m_line;
    std::string m_broker;
    std::string m_futures;
};

// A folder of the test's own for the host to lay out, gone afterwards.
struct TempFolder
{
    TempFolder()
    {
        char name[] = "/tmp/epifhostXXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::wstring Wide() const { return std::wstring(path.begin(), path.end()); }
    std::string path;
};

} // namespace EPIFTest
