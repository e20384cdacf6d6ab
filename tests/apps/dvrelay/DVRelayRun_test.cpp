// The relay program as a user starts it, offscreen, from an application
// folder of its own: a second relay on the same channel shows "Initial
// failed!", ends with 0 and leaves the first one's log folder alone; SIGTERM
// ends the first with 0; the crash-test build crashes on a loop thread, its
// child shows the error box and the process ends with 5.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "TestSupport.h"

namespace DVRelayRun_test {

namespace {

namespace fs = std::filesystem;

// What the folder holds: each file's name and size.
std::map<std::string, std::uintmax_t> folderState(const std::string& folder)
{
    std::map<std::string, std::uintmax_t> state;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            state[entry.path().string()] = entry.file_size();
    return state;
}

// Waits for the condition, looking every 10 ms; false after 20 s.
template <typename Condition>
bool waitFor(Condition condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        usleep(10000);
    }
    return condition();
}

class DVRelayRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {DV_RELAY_PROGRAM, DV_RELAY_CRASHTEST_PROGRAM})
            fs::copy_file(program, m_app.file(fs::path(program).filename().string()));
        fs::create_directories(m_app.file("config"));
        fs::create_directories(m_app.file("runtime"));
        fs::permissions(m_app.file("runtime"), fs::perms::owner_all);
        m_boxLog = m_app.file("boxes.txt");
    }

    pid_t start(const std::string& program)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("DV_TEST_BOX_LOG", m_boxLog.c_str(), 1);
            setenv("XDG_CONFIG_HOME", m_app.file("config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_app.file("runtime").c_str(), 1);
            const std::string path = m_app.file(program);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    static int exitCode(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    std::string boxes() const { return fs::exists(m_boxLog) ? TestSupport::ReadFile(m_boxLog) : std::string(); }
    // The channel's segment exists once a relay masters it.
    static bool channelOpen()
    {
        return fs::exists("/dev/shm/" + ChannelNames::Scoped("DV_SharedMemory_Trans"));
    }

    TestSupport::TempDir m_app;
    std::string m_boxLog;
};

TEST_F(DVRelayRunTest, ASecondRelayFailsToStartAndLeavesTheFirstAlone)
{
    ASSERT_FALSE(channelOpen());
    const pid_t first = start("DVRelay");
    ASSERT_TRUE(waitFor(channelOpen));
    ASSERT_TRUE(waitFor([&] { return fs::exists(m_app.file("DVRelay_log")); }));
    const auto logsBefore = folderState(m_app.file("DVRelay_log"));

    const pid_t second = start("DVRelay");
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_EQ(boxes(), "error\tInitial failed!\n");
    EXPECT_EQ(folderState(m_app.file("DVRelay_log")), logsBefore);
    EXPECT_TRUE(channelOpen());  // still the first one's

    kill(first, SIGTERM);
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_FALSE(channelOpen());
    EXPECT_EQ(boxes(), "error\tInitial failed!\n");  // the first one showed none
}

TEST_F(DVRelayRunTest, ACrashOnALoopThreadShowsTheBoxFromAChildAndEndsWithFive)
{
    const pid_t crashing = start("DVRelay_crashtest");
    EXPECT_EQ(exitCode(crashing), 5);
    EXPECT_EQ(boxes(), "Program error!\tProgram error, please report this situation to Drovane, thanks!\n");
    EXPECT_TRUE(fs::exists(m_app.file("DVRelay_crash.dmp")));
}

} // namespace

} // namespace DVRelayRun_test
