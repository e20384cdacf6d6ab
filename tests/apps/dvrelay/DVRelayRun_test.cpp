// The relay program as a user starts it, offscreen, from an application
// folder of its own: a second relay on the same channel shows "Initial
// failed!", ends with 0 and leaves the first one's log folder alone; SIGTERM
// ends the first with 0, after telling each registered add-in that it quits
// and waiting for them (one that never answers is logged and waited out);
// the crash-test build crashes on a loop thread, its child shows the error
// box and the process ends with 5.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "DVRelay_Attendant.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"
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
    void TearDown() override
    {
        // A relay a failed assertion left running goes, and what a crashed one
        // left under this test's channel names.
        for (const pid_t pid : m_started)
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        const std::string scoped = ChannelNames::Scoped(RelayChannelNames::RelaySharedMemory);
        const std::string queues = ChannelNames::Scoped(RelayChannelNames::RelayQueuePrefix);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            const std::string name = entry.path().filename().string();
            if (name == scoped || name.rfind(queues, 0) == 0)
                fs::remove(entry.path(), error);
        }
    }

    pid_t start(const std::string& program)
    {
        // Never the service's own port, which another program may hold (the
        // listener's thread would end at once).
        const std::string port = std::to_string(TestSupport::FreeLoopbackPort());
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("DV_CDB_PORT", port.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("DV_TEST_BOX_LOG", m_boxLog.c_str(), 1);
            setenv("XDG_CONFIG_HOME", m_app.file("config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_app.file("runtime").c_str(), 1);
            const std::string path = m_app.file(program);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        m_started.push_back(pid);
        return pid;
    }
    // The exit code; -1 when ended by a signal.
    static int exitCode(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    std::string boxes() const { return fs::exists(m_boxLog) ? TestSupport::ReadFile(m_boxLog) : std::string(); }
    // A relay masters the channel while it holds the channel's name lock (a
    // crashed one's segment may stay behind; its lock does not, and TearDown
    // removes the rest); add-ins can register once the public queue is there.
    bool channelOpen() const
    {
        const std::string segment = ChannelNames::Scoped(RelayChannelNames::RelaySharedMemory);
        const std::string queue = ChannelNames::Queue(ChannelNames::Scoped(RelayChannelNames::RelayQueuePrefix), true, 0);
        return fs::exists(m_app.file("runtime/" + segment + ".lock")) && fs::exists("/dev/shm/" + segment)
            && fs::exists("/dev/shm/" + queue);
    }

    TestSupport::TempDir m_app;
    std::string m_boxLog;
    std::vector<pid_t> m_started;
};

TEST_F(DVRelayRunTest, ASecondRelayFailsToStartAndLeavesTheFirstAlone)
{
    ASSERT_FALSE(channelOpen());
    const pid_t first = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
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

// An add-in's end of the relay channel: counts the master's quit notices and
// unregisters at the first, unless told to stay silent.
struct AddInEnd
{
    explicit AddInEnd(bool answers) : answersQuit(answers)
    {
        attendant.ConnectMessageHandler([this](const DVAI_InterMessage_t& message) {
            if (message.type != MES_GEN_MASTER_QUIT)
                return;
            if (++quits == 1 && answersQuit)
                attendant.Unregister();
        });
    }
    ~AddInEnd() { attendant.Stop(); }

    const bool answersQuit;
    std::atomic<int> quits{0};
    DVRelay_Attendant attendant;
};

TEST_F(DVRelayRunTest, SigtermTellsEachAddInAndEndsOnceTheyHaveGone)
{
    const pid_t relay = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    std::vector<std::unique_ptr<AddInEnd>> addIns;
    for (int i = 0; i < 2; ++i) {
        addIns.push_back(std::make_unique<AddInEnd>(true));
        ASSERT_TRUE(addIns.back()->attendant.Register(RelayChannelNames::RelaySharedMemory,
                                                      RelayChannelNames::RelayQueuePrefix));
    }
    kill(relay, SIGTERM);
    EXPECT_EQ(exitCode(relay), 0);
    for (const auto& addIn : addIns)
        EXPECT_EQ(addIn->quits.load(), 1);
    EXPECT_EQ(TestSupport::ReadFile(m_app.file("DVRelay_log/error.log")).find("AI dose not respond"),
              std::string::npos);
    EXPECT_FALSE(channelOpen());
}

TEST_F(DVRelayRunTest, AnAddInThatNeverAnswersTheQuitIsLoggedAndWaitedOut)
{
    const pid_t relay = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    AddInEnd answering(true), silent(false);
    for (AddInEnd* addIn : {&answering, &silent})
        ASSERT_TRUE(addIn->attendant.Register(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix));
    kill(relay, SIGTERM);
    EXPECT_EQ(exitCode(relay), 0);
    EXPECT_EQ(answering.quits.load(), 1);
    EXPECT_EQ(silent.quits.load(), 1);
    // The logger puts its prefix on each line of the statement: the ids are the next line's text.
    const std::string errors = TestSupport::ReadFile(m_app.file("DVRelay_log/error.log"));
    const std::string marker = "AI dose not respond, ID:\n";
    const auto at = errors.find(marker);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string next = errors.substr(at + marker.size(), errors.find('\n', at + marker.size()) - at - marker.size());
    EXPECT_EQ(next.substr(next.rfind('\t') + 1), std::to_string(silent.attendant.ClientId()) + " ") << errors;
    EXPECT_EQ(errors.find(marker, at + 1), std::string::npos);  // logged once
}

} // namespace

} // namespace DVRelayRun_test
