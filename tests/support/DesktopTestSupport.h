#pragma once
// What the tests that run whole programs on an X server (Xvfb) share: a
// child program that cannot outlive its test, a window waited for by title,
// and a window's pixels as an image.

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QImage>

#include "XWindowClient.h"

namespace DesktopTest {

struct Ended
{
    bool ended = false;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Reaps the child once it ended; polls until then, not ended after timeoutMs.
Ended WaitEnded(pid_t pid, int timeoutMs);

// A program in a process group of its own (what it starts goes with it),
// killed with its group if the test ends first.
class Child final
{
public:
    // Runs argv (found on PATH) in workDir (empty: the test's own) with its
    // output appended to outputPath. With obeyModes, a root test drops the
    // capability that lets it write past the mode bits, so a read-only
    // folder is read-only to the child too.
    Child(const std::vector<std::string>& argv, const std::string& outputPath, bool obeyModes = false,
          const std::string& workDir = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    Ended Wait(int timeoutMs);

private:
    pid_t m_pid = -1;
    Ended m_ended;
};

QImage ToImage(const XWindowClient::Pixels& pixels);

// Text drawn on a light window: some dark pixels, but few of all (a window
// not painted yet is all black or all light).
bool ShowsText(const QImage& image, int minimumDark);

// The one mapped window of this title and type, once there is exactly one
// and the condition holds; 0 after timeoutMs.
XWindowClient::WindowId WaitMapped(XWindowClient::Connection& x, const std::string& title, const std::string& type,
                                   int timeoutMs, const std::function<bool()>& also = [] { return true; });

} // namespace DesktopTest
