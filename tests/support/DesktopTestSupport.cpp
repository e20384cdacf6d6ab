/*
 * Runs a program as a child process and judges what it shows on the X display. Child forks and
 * execs, its Wait polls through WaitEnded and keeps the result for the destructor, which kills a
 * child not known to have ended. WaitMapped finds the window, and ToImage turns captured pixels
 * into the image that ShowsText examines.
 */
#include "DesktopTestSupport.h"

#include <csignal>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace DesktopTest {

Ended WaitEnded(pid_t pid, int timeoutMs)
{
    Ended result;
    TestSupport::PollUntil(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            // An exit with code 3 gives {true, true, 3, 0}, a death by SIGKILL {true, false, -1,
            // 9}.
            result = Ended{true, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                           WIFSIGNALED(status) ? WTERMSIG(status) : 0};
            return true;
        },
        timeoutMs);
    return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& outputPath, bool obeyModes,
             const std::string& workDir)
{
    // Nothing is allocated between fork and exec.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid != 0)
        return;
    setpgid(0, 0);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0)
        _exit(126);
    // Opened after the chdir, so a relative outputPath is taken from workDir.
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (output >= 0) {
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
    }
    // Root writes past file modes through CAP_DAC_OVERRIDE; once out of the bounding set, it is
    // not regained at exec.
    if (obeyModes && geteuid() == 0 && prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        _exit(126);
    execvp(args[0], args.data());
    _exit(127);
}

Child::~Child()
{
    if (m_pid > 0 && !m_ended.ended) {
        // The negative pid addresses the group made by setpgid, so the child's own children in it
        // die too.
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

Ended Child::Wait(int timeoutMs)
{
    m_ended = WaitEnded(m_pid, timeoutMs);
    return m_ended;
}

QImage ToImage(const XWindowClient::Pixels& pixels)
{
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixel(x, y, pixels.argb[static_cast<std::size_t>(y * pixels.width + x)]);
    return image;
}

bool ShowsText(const QImage& image, int minimumDark)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    // The upper bound rejects a window that is simply dark: at 100x40, 1000 dark pixels are
    // already too many. An empty image is false.
    return dark >= minimumDark && dark < image.width() * image.height() / 4;
}

XWindowClient::WindowId WaitMapped(XWindowClient::Connection& x, const std::string& title, const std::string& type,
                                   int timeoutMs, const std::function<bool()>& also)
{
    XWindowClient::WindowId window = 0;
    TestSupport::PollUntil(
        [&] {
            const auto windows = x.MappedWindows(title, type);
            // Several matches count as none yet, and also() is asked only once exactly one window
            // matches.
            window = windows.size() == 1 && also() ? windows.front() : 0;
            return window != 0;
        },
        timeoutMs);
    return window;
}

} // namespace DesktopTest
