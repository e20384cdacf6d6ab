#pragma once
// A headless LibreOffice for a test program, started once: a private profile
// and temporary folder, a pipe of its own ("soffice --accept=pipe,..."), ended
// with its process group. The hosts connect with `sheethost --calc Pipe()`.

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace CalcOffice {

// Its cold start (about 1.5 s) is most of a Calc test's time.
class Office
{
public:
    Office()
    {
        m_pipe = "dvcalc-test-" + std::to_string(getpid());
        const std::string profile = "-env:UserInstallation=file://" + m_dir.file("profile");
        const std::string accept = "--accept=pipe,name=" + m_pipe + ";urp;";
        const std::string tmp = m_dir.file("tmp");
        ::mkdir(tmp.c_str(), 0700);
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            setenv("TMPDIR", tmp.c_str(), 1);
            execlp("soffice", "soffice", "--headless", "--invisible", "--norestore", "--nologo",
                   profile.c_str(), accept.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Office()
    {
        if (m_pid > 0) {
            // oosplash and its soffice.bin: the group this test made.
            kill(-m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    const std::string& Pipe() const { return m_pipe; }

private:
    TestSupport::TempDir m_dir;
    std::string m_pipe;
    pid_t m_pid = -1;
};

} // namespace CalcOffice
