// The relay program as a user starts it, offscreen, from an application
// folder of its own: a second relay on the same channel shows "Initial
// failed!", never listens, ends with 0 and leaves the first one's log folder
// alone; SIGTERM
// ends the first with 0, after telling each registered add-in that it quits
// and waiting for them: a spreadsheet host with the add-in shows that the
// relay left, and the relay ends once it confirmed, not after the wait; one
// that never answers (an add-in end that stays, a stopped host) is logged
// and waited out (the wait shortened), and at the program's own waits one
// whose queue's lock is never given back holds the quit up only within a
// bound; the crash-test build crashes on a loop thread, its child shows the
// error box and the process ends with 5.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "DVRelay_Attendant.h"
#include "DVRelay_Master.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"
#include "RelayHostsRig.h"
#include "RelayQueue.h"
#include "RelaySheetHost.h"
#include "TestSupport.h"

namespace DVRelayRun_test {

namespace {

namespace fs = std::filesystem;
using RelayHostsRig::Child;
using RelayHostsRig::WAIT_MS;
using RelaySheetHost::Host;

// send,lock,live,quitPasses,quitSleep,reply,lockWait: the quit waited out
// after 400 passes of 10 ms, time enough for the answering add-in to leave on
// a loaded machine; only the silent ones are waited out. A host stopped while
// it held its queue's lock keeps the quit notice waiting for the whole send
// time-out, so that is shorter too.
const char* const SHORT_QUIT_WAIT = "5000,20000,1000,400,10,5000,20000";

// What the folder holds: each file's name and inode. The first relay may
// still log meanwhile (its form service's first line comes when it comes):
// what would show another relay's hand is a file made afresh or gone.
std::map<std::string, ino_t> folderState(const std::string& folder)
{
    std::map<std::string, ino_t> state;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        struct stat info {};
        if (entry.is_regular_file() && stat(entry.path().c_str(), &info) == 0)
            state[entry.path().string()] = info.st_ino;
    }
    return state;
}

// Whether a thread of the process waits in the kernel for the other end of
// a pipe it opens.
bool waitsToOpenAPipe(pid_t pid)
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (TestSupport::ReadFile((task.path() / "wchan").string()) == "wait_for_partner")
            return true;
    return false;
}

// Whether something accepts connections on the loopback port.
bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Waits for the condition (files, a port, a thread's state: nothing to wait
// on but a look); false after WAIT_MS, a bound for a failure only.
template <typename Condition>
bool waitFor(Condition condition)
{
    return TestSupport::PollUntil(condition, WAIT_MS);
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
        // The form service's port of this test's relays: other tests' relays run beside it.
        m_servicePort = std::to_string(TestSupport::FreeLoopbackPort());
    }
    void TearDown() override
    {
        // A relay a failed assertion left running goes (the children kill what
        // still runs), and what a crashed one left under this test's channel names.
        m_children.clear();
        const std::string scoped = ChannelNames::Scoped(RelayChannelNames::RelaySharedMemory);
        const std::string queues = ChannelNames::Scoped(RelayChannelNames::RelayQueuePrefix);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
            const std::string name = entry.path().filename().string();
            if (name == scoped || name.rfind(queues, 0) == 0)
                fs::remove(entry.path(), error);
        }
    }

    // others: variables set last, over the test's own. Its output is read
    // as it comes, so a relay never stalls on a full pipe.
    Child& start(const std::string& program, const std::map<std::string, std::string>& others = {})
    {
        RelayHostsRig::Environment environment = {
            {"QT_QPA_PLATFORM", "offscreen"},
            // Never the service's own port, which another program may hold.
            {"DV_CDB_PORT", m_servicePort},
            // The offscreen platform's own leaks; the relay's are reported.
            {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" DV_QT_LSAN_SUPPRESSIONS},
            {"DV_TEST_BOX_LOG", m_boxLog},
            {"XDG_CONFIG_HOME", m_app.file("config")},
            {"XDG_RUNTIME_DIR", m_app.file("runtime")},
        };
        for (const auto& [name, value] : others)
            environment.emplace_back(name, value);
        m_children.push_back(std::make_unique<Child>(m_app.file(program), std::vector<std::string>{}, environment));
        return *m_children.back();
    }
    // The exit code after the signal (none: the child's own end); -1 when a
    // signal ended it. One still running after WAIT_MS is killed and the case
    // fails with its last lines.
    static int exitCode(Child& child, int signal = 0)
    {
        const int status = signal != 0 ? child.Signal(signal) : child.Finish();
        if (status == -1) {
            child.Signal(SIGKILL);
            const std::vector<std::string> lines = child.Lines();
            std::string last;
            for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
                last += lines[i] + "\n";
            ADD_FAILURE() << "still running after " << WAIT_MS << " ms, killed; its last lines:\n" << last;
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The ids of the line that names the add-ins waited out at the quit, as
    // "1 3 "; the line's failure when it is not there once.
    std::string idsWaitedOut() const
    {
        // The logger puts its prefix on each line of the statement: the ids are the next line's text.
        const std::string errors = TestSupport::ReadFile(m_app.file("DVRelay_log/error.log"));
        const std::string marker = "AI dose not respond, ID:\n";
        const auto at = errors.find(marker);
        if (at == std::string::npos || errors.find(marker, at + 1) != std::string::npos)
            return "not logged once: " + errors;
        const std::string next = errors.substr(at + marker.size(), errors.find('\n', at + marker.size()) - at - marker.size());
        return next.substr(next.rfind('\t') + 1);
    }
    std::string boxes() const { return fs::exists(m_boxLog) ? TestSupport::ReadFile(m_boxLog) : std::string(); }
    // A relay masters the channel while it holds the channel's name lock, a
    // socket of the abstract namespace (a crashed one's segment may stay
    // behind; its lock does not, and TearDown removes the rest); add-ins can
    // register once the public queue is there.
    bool channelOpen() const
    {
        const std::string segment = ChannelNames::Scoped(RelayChannelNames::RelaySharedMemory);
        const std::string queue = ChannelNames::Queue(ChannelNames::Scoped(RelayChannelNames::RelayQueuePrefix), true, 0);
        return TestSupport::ReadFile("/proc/net/unix").find(" @" + segment + ".lock\n") != std::string::npos
            && fs::exists("/dev/shm/" + segment)
            && fs::exists("/dev/shm/" + queue);
    }

    TestSupport::TempDir m_app;
    std::string m_boxLog;
    std::string m_servicePort;
    std::vector<std::unique_ptr<Child>> m_children;
};

TEST_F(DVRelayRunTest, ASecondRelayFailsToStartAndLeavesTheFirstAlone)
{
    ASSERT_FALSE(channelOpen());
    Child& first = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    // All four files: the logger opens them one after another, and a loaded
    // machine can see the first before the last.
    ASSERT_TRUE(waitFor([&] {
        for (const char* log : {"detail.log", "info.log", "warnning.log", "error.log"})
            if (!fs::exists(m_app.file(std::string("DVRelay_log/") + log)))
                return false;
        return true;
    }));
    // A file of the user's beside the logs: a relay that set this folder up again would take it.
    TestSupport::WriteFile(m_app.file("DVRelay_log/note.txt"), "kept\n");
    const auto logsBefore = folderState(m_app.file("DVRelay_log"));

    // The second one's box log is a pipe: it shows the box once its start
    // failed and waits there for a reader, its form service's port tried
    // meanwhile.
    const std::string secondBoxes = m_app.file("second-boxes");
    ASSERT_EQ(mkfifo(secondBoxes.c_str(), 0600), 0);
    const int secondPort = TestSupport::FreeLoopbackPort();
    Child& second = start("DVRelay", {{"DV_TEST_BOX_LOG", secondBoxes}, {"DV_CDB_PORT", std::to_string(secondPort)}});
    ASSERT_TRUE(waitFor([&] { return waitsToOpenAPipe(second.Pid()); }));
    EXPECT_FALSE(accepts(secondPort));
    EXPECT_EQ(TestSupport::ReadFile(secondBoxes), "error\tInitial failed!\n");
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_EQ(folderState(m_app.file("DVRelay_log")), logsBefore);
    EXPECT_EQ(TestSupport::ReadFile(m_app.file("DVRelay_log/note.txt")), "kept\n");
    EXPECT_TRUE(channelOpen());  // still the first one's
    // The port check sees a listener: the first one's.
    EXPECT_TRUE(accepts(std::stoi(m_servicePort)));

    EXPECT_EQ(exitCode(first, SIGTERM), 0);
    EXPECT_FALSE(channelOpen());
    EXPECT_EQ(boxes(), "");  // the first one showed none
}

TEST_F(DVRelayRunTest, ACrashOnALoopThreadShowsTheBoxFromAChildAndEndsWithFive)
{
    Child& crashing = start("DVRelay_crashtest");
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

// At the default quit wait (10 s): a relay that ended without its time-out
// line ended on the confirmations.
TEST_F(DVRelayRunTest, SigtermTellsEachAddInAndEndsOnceTheyHaveGone)
{
    Child& relay = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    std::vector<std::unique_ptr<Host>> sheets;
    for (const char* name : {"hostA", "hostB"}) {
        sheets.push_back(std::make_unique<Host>(m_app.file(name)));
        ASSERT_TRUE(sheets.back()->Ready());
        ASSERT_EQ(sheets.back()->ClickRelayButton(), Host::LinkedBox());
    }
    std::vector<std::unique_ptr<AddInEnd>> addIns;
    for (int i = 0; i < 2; ++i) {
        addIns.push_back(std::make_unique<AddInEnd>(true));
        ASSERT_TRUE(addIns.back()->attendant.Register(RelayChannelNames::RelaySharedMemory,
                                                      RelayChannelNames::RelayQueuePrefix));
    }
    kill(relay.Pid(), SIGTERM);
    // Each host's box comes from the quit notice, before the relay has gone.
    for (const auto& sheet : sheets)
        EXPECT_EQ(sheet->NextLine(), Host::LeftBox());
    EXPECT_EQ(exitCode(relay), 0);
    for (const auto& addIn : addIns)
        EXPECT_EQ(addIn->quits.load(), 1);
    EXPECT_EQ(TestSupport::ReadFile(m_app.file("DVRelay_log/error.log")).find("AI dose not respond"),
              std::string::npos);
    EXPECT_FALSE(channelOpen());
    for (const auto& sheet : sheets) {
        EXPECT_EQ(sheet->Quit(), 0);
        EXPECT_EQ(sheet->Rest(), "unload: yes\n");  // no other box
    }
}

TEST_F(DVRelayRunTest, AnAddInThatNeverAnswersTheQuitIsLoggedAndWaitedOut)
{
    Child& relay = start("DVRelay", {{"DV_TEST_RELAY_TIMEOUTS", SHORT_QUIT_WAIT}});
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    Host stopped(m_app.file("host"));
    ASSERT_TRUE(stopped.Ready());
    ASSERT_EQ(stopped.ClickRelayButton(), Host::LinkedBox());
    AddInEnd answering(true), silent(false);
    for (AddInEnd* addIn : {&answering, &silent})
        ASSERT_TRUE(addIn->attendant.Register(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix));
    // A host that cannot answer while its process lives.
    ASSERT_EQ(kill(stopped.Pid(), SIGSTOP), 0);
    EXPECT_EQ(exitCode(relay, SIGTERM), 0);
    kill(stopped.Pid(), SIGCONT);
    EXPECT_EQ(answering.quits.load(), 1);
    EXPECT_EQ(silent.quits.load(), 1);
    // The silent end's id and the host's, the first one given (it registered first), in order.
    ASSERT_EQ(answering.attendant.ClientId(), 2U);
    EXPECT_EQ(idsWaitedOut(), "1 " + std::to_string(silent.attendant.ClientId()) + " ");
    // Woken after the relay has gone, the host still ends well.
    EXPECT_EQ(stopped.Quit(), 0);
    EXPECT_NE(stopped.Rest().find("unload: yes\n"), std::string::npos) << stopped.Rest();
}

// At the program's own waits: an add-in end whose input queue's lock is
// taken and never given back (a host stopped inside a send, its process
// alive) gets no quit notice, and the relay still ends within its bound:
// the notices' one deadline and the passes that wait for the ends, three
// times over for a loaded machine, well under the send wait it once sat out.
// The quit comes at once, before the relay's third look at the busy lock
// (one a second) would make the queue again and let the notice through.
TEST_F(DVRelayRunTest, AQueueLockNeverGivenBackBoundsTheQuit)
{
    Child& relay = start("DVRelay");
    ASSERT_TRUE(waitFor([this] { return channelOpen(); }));
    AddInEnd held(true);
    ASSERT_TRUE(held.attendant.Register(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix));
    std::string error;
    auto queue = RelayQueue::Open(ChannelNames::Queue(ChannelNames::Scoped(RelayChannelNames::RelayQueuePrefix), true,
                                                      held.attendant.ClientId()),
                                  error);
    ASSERT_TRUE(queue) << error;
    ASSERT_TRUE(queue->TEST_HoldLock(WAIT_MS));

    const DVRelay_Master::Timeouts waits;
    const auto bound = 3 * std::chrono::milliseconds(std::min(waits.quitNoticesMs, waits.sendMs)
                                                     + waits.quitPasses * waits.quitSleepMs);
    ASSERT_LT(bound, std::chrono::milliseconds(waits.sendMs));
    const auto quitting = std::chrono::steady_clock::now();
    EXPECT_EQ(exitCode(relay, SIGTERM), 0);
    const auto took = std::chrono::steady_clock::now() - quitting;
    EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    queue->TEST_ReleaseLock();
    EXPECT_EQ(held.quits.load(), 0);
    EXPECT_EQ(idsWaitedOut(), std::to_string(held.attendant.ClientId()) + " ");
}

} // namespace

} // namespace DVRelayRun_test
