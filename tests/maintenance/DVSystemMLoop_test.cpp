// The system loop on its own: what it posts to the main loop and on which
// thread, the pinyin fill and the time synchronisation it starts (a counting
// query, a silent server), the crash report thread it starts and ends, and
// the codes it does not handle.
#include "DVSystemMLoop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "ELNtp.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "RecordingUpdateChecker.h"
#include "TestSupport.h"

namespace DVSystemMLoop_test {

namespace {

constexpr int WAIT_MS = 20000;

struct Post
{
    int code = 0;
    int value = 0;
    std::thread::id thread;
};

// A main loop that sees every post on the posting thread, as it is made: its
// queue holds one placeholder and takes nothing more, so each post comes to
// OnQueueRefused at once. The observer runs there too.
class PostWatch final : public ELThread
{
public:
    PostWatch()
    {
        PostMessage(0, 0, nullptr);  // the placeholder; the loop never runs
        SetMaxQueueLength(0);
    }
    std::vector<Post> Posts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }
    // Values of the steps and finishes, in posting order ("s1", "f1").
    std::vector<std::string> Trace() const
    {
        std::vector<std::string> trace;
        for (const Post& post : Posts())
            trace.push_back((post.code == INIT_SYSTEM_STEP ? "s" : post.code == INIT_FINISH_SYSTEM ? "f" : "?") +
                            std::to_string(post.value));
        return trace;
    }
    bool WaitCount(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS),
                                  [&] { return m_posts.size() >= count; });
    }
    void SetObserver(std::function<void(const Post&)> observer) { m_observer = std::move(observer); }

protected:
    void OnQueueRefused(const ELThreadMessage& message) override
    {
        const Post post{message.code, message.value, std::this_thread::get_id()};
        if (m_observer)
            m_observer(post);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.push_back(post);
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Post> m_posts;                  // guarded by m_mutex
    std::function<void(const Post&)> m_observer;  // set before the posts
};

// A time query that counts its calls and answers as told, or waits until
// released (a server that does not answer yet).
struct CountingQuery
{
    std::atomic<int> calls{0};
    int result = 0;  // NtpQuery's: 0 synchronised
    bool hold = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;   // guarded by mutex
    bool released = false;  // guarded by mutex

    ELNtp::Query Query()
    {
        return [this](int, const char* const[], double* offset) {
            calls.fetch_add(1);
            *offset = 0;
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            if (hold)
                changed.wait(lock, [&] { return released; });
            return result;
        };
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// A mail client whose Send waits until aborted, and says so.
class WaitingMailer final : public CrashMailer
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        int made = 0;          // guarded by mutex
        bool sending = false;  // guarded by mutex
        bool aborted = false;  // guarded by mutex
        bool returned = false; // guarded by mutex
        bool WaitSending()
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return sending; });
        }
    };
    explicit WaitingMailer(Shared& shared) : m_shared(shared) {}
    std::string Send(const Mail&, const std::string&) override
    {
        std::unique_lock<std::mutex> lock(m_shared.mutex);
        m_shared.sending = true;
        m_shared.changed.notify_all();
        m_shared.changed.wait(lock, [&] { return m_shared.aborted; });
        m_shared.returned = true;
        return "554 Transaction failed: aborted";
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.aborted = true;
        m_shared.changed.notify_all();
    }

private:
    Shared& m_shared;
};

// The program-wide registrations the loop reads, restored afterwards; the
// application folder a temp folder.
class DVSystemMLoopTest : public ::testing::Test
{
protected:
    DVSystemMLoopTest() : m_appDirBefore(g_GlobalConfig.GetAppDir())
    {
        g_GlobalConfig.SetAppDir(CodePage::UTF8ToWide(m_dir.path()));
        g_GlobalConfig.SetLocalHost(false);
    }
    ~DVSystemMLoopTest() override
    {
        g_GlobalConfig.SetNtp(nullptr);
        g_GlobalConfig.SetLocalHost(false);
        g_GlobalConfig.SetAppDir(m_appDirBefore);
    }
    std::string dumpPath() const { return m_dir.path() + CodePage::WideToUTF8(AppPathConstants::CrashDumpFile); }
    void plantDump() const { TestSupport::WriteFile(dumpPath(), "crash report\nsignal: 11 (SIGSEGV)\n"); }
    CrashReport::MailerFactory waitingMailers(WaitingMailer::Shared& shared)
    {
        return [&shared]() -> std::unique_ptr<CrashMailer> {
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                ++shared.made;
            }
            return std::make_unique<WaitingMailer>(shared);
        };
    }

    TestSupport::TempDir m_dir;
    const std::wstring m_appDirBefore;
    PostWatch m_main;
    PinyinTable m_pinyin;
};

// Local-server mode: step 4 is posted in the handling, on the sending thread,
// before the fill reports; no time server is asked. The finish follows the
// fill's step 3 and carries its result.
TEST_F(DVSystemMLoopTest, LocalModePostsTheTimeStepAtOnceAndAsksNoServer)
{
    CountingQuery query;
    ELNtp ntp({"127.0.0.1"}, query.Query(), ELNtp::SystemClocks());
    g_GlobalConfig.SetNtp(&ntp);
    g_GlobalConfig.SetLocalHost(true);
    DVSystemMLoop loop(&m_pinyin, nullptr, &m_main);

    EXPECT_TRUE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
    const std::vector<Post> inHandling = m_main.Posts();
    ASSERT_GE(inHandling.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(inHandling[i].thread, std::this_thread::get_id()) << i;
    ASSERT_TRUE(m_main.WaitCount(5));
    EXPECT_EQ(m_main.Trace(), (std::vector<std::string>{"s1", "s2", "s4", "s3", "f1"}));
    EXPECT_NE(m_main.Posts()[3].thread, std::this_thread::get_id());  // the fill's
    EXPECT_EQ(query.calls.load(), 0);
    EXPECT_FALSE(loop.TEST_ReportStarted());
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
}

// Cancelled while the fill runs: the fill stops early and the finish is 0;
// the time step still comes. Without time servers the sync fails and step 4
// comes all the same.
TEST_F(DVSystemMLoopTest, CancelDuringTheFillFinishesWithZero)
{
    ELNtp ntp(std::vector<std::string>{}, 1);  // no server at all
    g_GlobalConfig.SetNtp(&ntp);
    DVSystemMLoop loop(&m_pinyin, nullptr, &m_main);
    m_pinyin.TEST_OnFirstEntry([&loop] { EXPECT_TRUE(loop.SendMessage(INIT_CANCEL, 0, nullptr)); });

    EXPECT_TRUE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
    ASSERT_TRUE(m_main.WaitCount(5));
    const std::vector<std::string> trace = m_main.Trace();
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0], "s1");
    EXPECT_EQ(trace[1], "s2");
    const auto at = [&](const std::string& what) { return std::find(trace.begin(), trace.end(), what) - trace.begin(); };
    EXPECT_LT(at("s3"), at("f0"));
    EXPECT_LT(at("s4"), 5);
    EXPECT_GT(m_pinyin.TEST_Size(), 0u);
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
}

// PROGRAM_EXIT while the time servers keep silent: once it returned, the end
// of the sync posts nothing. A real query against a socket that reads and
// never answers.
TEST_F(DVSystemMLoopTest, ProgramExitDuringASilentSyncPostsNothingAfter)
{
    uint16_t port = 0;
    const int silent = TestSupport::BindLoopbackUdp(&port);
    ASSERT_GE(silent, 0);
    std::vector<Post> atExit;
    {
        ELNtp ntp({"127.0.0.1"}, port);
        g_GlobalConfig.SetNtp(&ntp);
        DVSystemMLoop loop(&m_pinyin, nullptr, &m_main);
        EXPECT_TRUE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
        pollfd request{silent, POLLIN, 0};
        ASSERT_EQ(::poll(&request, 1, WAIT_MS), 1) << "the sync asked no server";
        ASSERT_TRUE(m_main.WaitCount(4));  // 1, 2, and the fill's 3 and finish
        EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
        atExit = m_main.Posts();
        EXPECT_FALSE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));  // abandoned
    }  // the sync ends in ELNtp's destructor, unanswered
    ::close(silent);
    EXPECT_EQ(m_main.Trace(), (std::vector<std::string>{"s1", "s2", "s3", "f1"}));
    EXPECT_EQ(m_main.Posts().size(), atExit.size());
}

// PROGRAM_EXIT before the run: nothing starts and nothing is posted, and a
// late INIT_RUN_SYSTEM is refused. A sync that ends after PROGRAM_EXIT (the
// query held until then) posts nothing either.
TEST_F(DVSystemMLoopTest, NothingPostedAfterProgramExit)
{
    CountingQuery query;
    query.hold = true;
    auto ntp = std::make_unique<ELNtp>(std::vector<std::string>{"127.0.0.1"}, query.Query(), ELNtp::SystemClocks());
    g_GlobalConfig.SetNtp(ntp.get());
    {
        PinyinTable unused;
        DVSystemMLoop early(&unused, nullptr, &m_main);
        EXPECT_TRUE(early.SendMessage(PROGRAM_EXIT, 0, nullptr));
        EXPECT_FALSE(early.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
        EXPECT_TRUE(m_main.Posts().empty());
        EXPECT_FALSE(unused.IsReady());
    }
    DVSystemMLoop loop(&m_pinyin, nullptr, &m_main);
    EXPECT_TRUE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
    ASSERT_TRUE(query.WaitEntered());
    ASSERT_TRUE(m_main.WaitCount(4));
    EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    query.Release();
    g_GlobalConfig.SetNtp(nullptr);
    ntp.reset();  // joins the sync thread: its signal has been emitted
    EXPECT_EQ(m_main.Trace(), (std::vector<std::string>{"s1", "s2", "s3", "f1"}));
    EXPECT_EQ(query.calls.load(), 1);
}

// A waiting dump: the report's thread runs before step 1 is posted; without
// one no thread and no mail client.
TEST_F(DVSystemMLoopTest, AWaitingDumpStartsTheReportBeforeStepOne)
{
    g_GlobalConfig.SetLocalHost(true);
    for (bool dump : {true, false}) {
        SCOPED_TRACE(dump);
        if (dump)
            plantDump();
        else
            ::unlink(dumpPath().c_str());
        PostWatch main;
        PinyinTable pinyin;
        WaitingMailer::Shared shared;
        DVSystemMLoop loop(&pinyin, nullptr, &main);
        CrashReportSettings settings;
        settings.host = "127.0.0.1";
        settings.sender = "crash@drovane.example";
        settings.recipient = "support@drovane.example";
        loop.SetCrashReport(settings, L"张三");
        loop.TEST_SetMailerFactory(waitingMailers(shared));
        std::atomic<int> startedAtStepOne{-1};
        main.SetObserver([&](const Post& post) {
            if (post.code == INIT_SYSTEM_STEP && post.value == 1)
                startedAtStepOne.store(loop.TEST_ReportStarted() ? 1 : 0);
        });
        EXPECT_TRUE(loop.SendMessage(INIT_RUN_SYSTEM, 0, nullptr));
        EXPECT_EQ(startedAtStepOne.load(), dump ? 1 : 0);
        if (dump) {
            ASSERT_TRUE(shared.WaitSending());
        }
        EXPECT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
        std::lock_guard<std::mutex> lock(shared.mutex);
        EXPECT_EQ(shared.made, dump ? 1 : 0);
        // PROGRAM_EXIT ended the running report and waited for it.
        EXPECT_EQ(shared.returned, dump);
        EXPECT_EQ(TestSupport::ReadFile(dumpPath()).empty(), !dump);  // not taken: kept
    }
}

// The destructor ends a report that is still sending and waits for its
// thread; the loop object is gone only after the report's Send returned.
TEST_F(DVSystemMLoopTest, TheDestructorWaitsForARunningReport)
{
    g_GlobalConfig.SetLocalHost(true);
    plantDump();
    WaitingMailer::Shared shared;
    {
        auto loop = std::make_unique<DVSystemMLoop>(&m_pinyin, nullptr, &m_main);
        CrashReportSettings settings;
        settings.host = "127.0.0.1";
        settings.sender = "crash@drovane.example";
        settings.recipient = "support@drovane.example";
        loop->SetCrashReport(settings, L"");
        loop->TEST_SetMailerFactory(waitingMailers(shared));
        ASSERT_TRUE(loop->Start());
        loop->PostMessage(INIT_RUN_SYSTEM, 0, nullptr);
        ASSERT_TRUE(shared.WaitSending());
        ASSERT_TRUE(m_main.WaitCount(5));
        loop->Stop();
        loop.reset();
        std::lock_guard<std::mutex> lock(shared.mutex);
        EXPECT_TRUE(shared.aborted);
        EXPECT_TRUE(shared.returned);
    }
    EXPECT_FALSE(TestSupport::ReadFile(dumpPath()).empty());
}

// Codes the loop does not handle: logged by name (or as undefined), true,
// and a payload goes back to its pool. SYSTEM_UPDATE starts the checker's
// download.
TEST_F(DVSystemMLoopTest, OtherCodesAreLoggedByNameAndAnsweredTrue)
{
    TestSupport::RecordingUpdateChecker checker(CodePage::UTF8ToWide(m_dir.path()));
    DVSystemMLoop loop(&m_pinyin, &checker, &m_main);
    TestSupport::LogCapture log;
    const struct
    {
        int code;
        std::string name;
    } rows[] = {{FILLER_RT_NOTIFY, MessageName(FILLER_RT_NOTIFY)}, {0x7FFF0001, "Message not defined"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(loop.SendMessage(row.code, 7, nullptr));
        EXPECT_EQ(log.Starting("Message not handled: " + row.name).size(), 1u);
        EXPECT_EQ(log.Starting("Deal message " + row.name).size(), 1u);
    }
    EXPECT_NE(MessageName(FILLER_RT_NOTIFY), "Message not defined");
    EXPECT_TRUE(loop.SendMessage(SYSTEM_UPDATE, 0, nullptr));
    EXPECT_EQ(checker.Calls(), std::vector<std::string>{"StartDownload"});
    EXPECT_TRUE(m_main.Posts().empty());
}

} // namespace

} // namespace DVSystemMLoop_test
