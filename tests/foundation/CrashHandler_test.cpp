// A child process crashes on a loop thread: it ends by the signal, the
// report names the signal, the address and the crashing function and holds
// nothing else, a second crash replaces it, and the crash box runs even
// when no report can be written.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace CrashHandler_test {

namespace {

struct Crash
{
    bool bySignal = false;
    int signal = 0;
};

Crash runChild(const std::string& report, const std::string& marker, const char* how)
{
    const pid_t child = fork();
    if (child == 0) {
        execl(DV_CRASH_CHILD, DV_CRASH_CHILD, report.c_str(), marker.c_str(), how, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Crash{WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status)};
}

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST(CrashHandler, AFaultOnALoopThreadIsReportedAndEndsTheProcess)
{
    TestSupport::TempDir dir;
    const std::string report = dir.file("crash.dmp");
    const std::string marker = dir.file("box");
    // An old, larger report must not leave a tail behind.
    TestSupport::WriteFile(report, std::string(100000, 'x'));

    const Crash crash = runChild(report, marker, "segv");
    EXPECT_TRUE(crash.bySignal);
    EXPECT_EQ(crash.signal, SIGSEGV);
    const std::string text = TestSupport::ReadFile(report);
    EXPECT_NE(text.find("signal: 11 (SIGSEGV)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("address: 0x10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CrashTest_RaiseOnLoop"), std::string::npos) << text;
    EXPECT_EQ(text.find("xxxx"), std::string::npos);
    EXPECT_LT(text.size(), 20000u);  // a backtrace, no memory
    struct stat info {};
    ASSERT_EQ(stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(TestSupport::ReadFile(marker), "box\n");

    // The next crash writes its own report over this one.
    const Crash second = runChild(report, marker, "abort");
    EXPECT_TRUE(second.bySignal);
    EXPECT_EQ(second.signal, SIGABRT);
    const std::string again = TestSupport::ReadFile(report);
    EXPECT_NE(again.find("signal: 6 (SIGABRT)\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(TestSupport::ReadFile(marker), "box\nbox\n");
}

TEST(CrashHandler, TheBoxShowsWhenNoReportCanBeWritten)
{
    TestSupport::TempDir dir;
    std::vector<std::string> reports = {dir.file("missing/crash.dmp")};
    if (geteuid() != 0) {  // root writes anywhere
        const std::string readOnly = dir.file("readonly");
        ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
        reports.push_back(readOnly + "/crash.dmp");
    }
    for (const std::string& report : reports) {
        SCOPED_TRACE(report);
        const std::string marker = dir.file("box");
        unlink(marker.c_str());
        const Crash crash = runChild(report, marker, "segv");
        EXPECT_TRUE(crash.bySignal);
        EXPECT_EQ(crash.signal, SIGSEGV);
        EXPECT_FALSE(exists(report));
        EXPECT_EQ(TestSupport::ReadFile(marker), "box\n");
    }
}

} // namespace

} // namespace CrashHandler_test
