#pragma once
// A headless LibreOffice for a test program, started once: a private profile
// and temporary folder, a pipe of its own ("soffice --accept=pipe,..."), ended
// with its process group, whose sockets in /tmp (the office puts them there
// whatever TMPDIR says, and leaves them at a kill) go with it. The hosts
// connect with `sheethost --calc Pipe()`.

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace CalcOffice {

// Its cold start (about 1.5 s) is most of a Calc test's time.
class Office
{
public:
    // windows: on the test's X server (DISPLAY), as a user's office, its
    // documents shown; else headless.
    explicit Office(bool windows = false, const std::string& pipeSuffix = "")
    {
        m_pipe = "dvcalc-test-" + std::to_string(getpid()) + pipeSuffix;
        const std::string profile = "-env:UserInstallation=file://" + m_dir.file("profile");
        const std::string accept = "--accept=pipe,name=" + m_pipe + ";urp;";
        const std::string tmp = m_dir.file("tmp");
        ::mkdir(tmp.c_str(), 0700);
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            setenv("TMPDIR", tmp.c_str(), 1);
            if (windows)
                execlp("soffice", "soffice", "--nodefault", "--norestore", "--nologo", profile.c_str(), accept.c_str(),
                       static_cast<char*>(nullptr));
            else
                execlp("soffice", "soffice", "--headless", "--invisible", "--norestore", "--nologo",
                       profile.c_str(), accept.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Its sockets once its pipe is up (the cold start, about 1.5 s):
        // known before the office may end by itself.
        const std::string pipeSocket = "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + m_pipe;
        for (int i = 0; i < 1000 && m_sockets.size() < 2; ++i) {
            struct stat st {};
            if (::stat(pipeSocket.c_str(), &st) == 0)
                m_sockets = SocketsOfGroup(m_pid);
            if (m_sockets.size() < 2)
                usleep(20000);
        }
    }
    // Whether it ended by itself: its first process is gone, and every other
    // of its group.
    bool Ended()
    {
        int status = 0;
        if (!m_reaped && waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_reaped = true;
        return m_reaped && kill(-m_pid, 0) != 0;
    }
    ~Office()
    {
        if (m_pid > 0) {
            // oosplash and its soffice.bin: the group this test made.
            if (!Ended()) {
                kill(-m_pid, SIGTERM);
                int status = 0;
                if (!m_reaped)
                    waitpid(m_pid, &status, 0);
            }
            for (const std::string& path : m_sockets)
                ::unlink(path.c_str());
        }
    }

    // The paths of the named sockets in /tmp that the processes of the group
    // hold ("/tmp/OSL_PIPE_<uid>_<pipe>", "..._SingleOfficeIPC_<hash>").
    static std::vector<std::string> SocketsOfGroup(pid_t group)
    {
        std::set<std::string> inodes;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                const std::string pid = entry->d_name;
                if (pid.find_first_not_of("0123456789") != std::string::npos || getpgid(std::stoi(pid)) != group)
                    continue;
                const std::string fds = "/proc/" + pid + "/fd";
                if (DIR* dir = opendir(fds.c_str())) {
                    while (dirent* fd = readdir(dir)) {
                        char target[128] = {};
                        const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof(target) - 1);
                        const std::string link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
                        if (link.rfind("socket:[", 0) == 0)
                            inodes.insert(link.substr(8, link.size() - 9));
                    }
                    closedir(dir);
                }
            }
            closedir(proc);
        }
        std::vector<std::string> paths;
        std::ifstream table("/proc/net/unix");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string field, inode, path;
            for (int i = 0; i < 6 && fields >> field; ++i) {
            }
            fields >> inode >> path;
            if (inodes.count(inode) != 0 && path.rfind("/tmp/OSL_PIPE_", 0) == 0)
                paths.push_back(path);
        }
        return paths;
    }
    const std::string& Pipe() const { return m_pipe; }

private:
    TestSupport::TempDir m_dir;
    std::string m_pipe;
    pid_t m_pid = -1;
    std::vector<std::string> m_sockets;
    bool m_reaped = false;
};

} // namespace CalcOffice
