// The start-up chain on running threads: the main loop over the program's
// own loops and the real GUI loop, with quote loops that
// answer at once and a window that builds itself in seven steps. Start-up
// ends ready, every step reached the dialog, and PROGRAM_EXIT ends it all.
// And the system loop's start-up against chronyd as the time servers, the
// other loops recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ChronyServer.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "ELNtp.h"
#include "GlobalConfigHolder.h"
#include "MMLoop.h"
#include "MMLoopFactoryImpl.h"
#include "MMLoopTestSupport.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "RecordingWindow.h"
#include "AnsweringLoop.h"
#include "TestSupport.h"

namespace StartupChain_test {

using namespace MMLoopTest;

namespace {

constexpr int WAIT_MS = 20000;

bool pollUntil(const std::function<bool()>& done)
{
    return TestSupport::PollUntil(done, WAIT_MS);
}

// Answers the stock side's INIT_RUN_QUOTE with two steps and success, or
// failure; the futures side's INIT_RUN_FURQUOTE with success and no step.
class AnsweringQuoteLoop final : public AnsweringLoop
{
public:
    AnsweringQuoteLoop(ELThread* mainLoop, bool futures, bool ok)
        : AnsweringLoop(mainLoop), m_futures(futures), m_ok(ok)
    {
    }

protected:
    bool handleOwn(const ELThreadMessage& message, bool&) override
    {
        if (message.code != (m_futures ? INIT_RUN_FURQUOTE : INIT_RUN_QUOTE))
            return false;
        if (!m_futures) {
            post(INIT_TRANSPORT_STEP, 0);
            post(INIT_CODELIST_STEP, 0);
        }
        post(m_futures ? INIT_FINISH_FURQUOTE : INIT_FINISH_QUOTE, m_ok ? 1 : 0);
        return true;
    }

private:
    const bool m_futures;
    const bool m_ok;
};

// A window that, asked to build itself, reports seven steps and the result
// from a thread of its own, as the GUI thread would.
class BuildingWindow final : public GUILoopTest::RecordingWindow
{
public:
    BuildingWindow(ELThread** mainLoop, GUILoopTest::WindowFate* fate) : RecordingWindow(fate), m_mainLoop(mainLoop) {}
    ~BuildingWindow() override
    {
        if (m_builder.joinable())
            m_builder.join();
    }
    void EmitInitial() override
    {
        RecordingWindow::EmitInitial();
        m_builder = std::thread([this] {
            for (int step = 0; step < 7; ++step)
                (*m_mainLoop)->PostMessage(INIT_GUI_STEP, 0, nullptr);
            FireInitFinished(true);
        });
    }

private:
    ELThread** const m_mainLoop;
    std::thread m_builder;
};

class ChainFactory final : public MMLoopFactory
{
public:
    explicit ChainFactory(bool quoteOk) : m_quoteOk(quoteOk) {}
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& objects) override
    {
        if (which == QUOTE_LOOP)
            return std::make_unique<AnsweringQuoteLoop>(mainLoop, false, m_quoteOk);
        if (which == FUTURE_QUOTE_LOOP)
            return std::make_unique<AnsweringQuoteLoop>(mainLoop, true, true);
        return m_program.CreateLoop(which, mainLoop, objects);
    }
    unsigned InitStepCount(Loop which) const override
    {
        if (which == FUTURE_QUOTE_LOOP)
            return 0;
        return which == QUOTE_LOOP ? 2 : m_program.InitStepCount(which);
    }
    void SetQuoteMode(bool localHost) override { m_localHost = localHost; }

    std::atomic<bool> m_localHost{false};

private:
    const bool m_quoteOk;
    MMLoopFactoryImpl m_program;
};

TEST(StartupChain, RunsThroughTheLoopsToAReadyWindow)
{
    for (bool quoteOk : {true, false}) {
        SCOPED_TRACE(quoteOk);
        const std::size_t poolsAtStart = PoolsInUse();
        RecordingDialog dialog;
        GUILoopTest::WindowFate fate;
        ELThread* mainLoop = nullptr;
        auto* window = new BuildingWindow(&mainLoop, &fate);
        ChainFactory factory(quoteOk);
        PinyinTable pinyin;
        MMLoopObjects objects;
        objects.pinyin = &pinyin;
        objects.startupDialog = &dialog;
        objects.mainWindow = window;
        MMLoop mmloop(objects, factory);
        mainLoop = &mmloop;
        // system 4, quote 2, futures 0, interface 1, window 7
        EXPECT_EQ(mmloop.GetTotalSteps(), 14u);
        ASSERT_TRUE(mmloop.Start());
        mmloop.PostMessage(INIT_RUN, 1, nullptr);
        ASSERT_TRUE(pollUntil([&] { return dialog.hideCalls.load() == 1; }));
        EXPECT_EQ(dialog.totalSteps.load(), 14u);
        EXPECT_TRUE(factory.m_localHost.load());
        if (quoteOk) {
            EXPECT_EQ(mmloop.GetState(), MMLoop::STATE_READY);
            EXPECT_EQ(dialog.stepCalls.load(), 14);
            EXPECT_EQ(window->Calls(), std::vector<std::string>{"EmitInitial 0"});
        } else {
            EXPECT_EQ(mmloop.GetState(), MMLoop::STATE_NETWORK_ERROR);
            EXPECT_TRUE(window->Calls().empty());
        }
        // The entry's shut-down: PROGRAM_EXIT sent, then the loop stopped.
        EXPECT_TRUE(mmloop.SendMessage(PROGRAM_EXIT, 0, nullptr));
        EXPECT_TRUE(fate.deleted.load());
        mmloop.Stop();
        EXPECT_EQ(PoolsInUse(), poolsAtStart);
    }
}

// Requests a loop cannot serve are failed as its subsystem fails them, and
// their payloads come back.
TEST(StartupChain, LoopsGiveEveryPayloadBack)
{
    const std::size_t poolsAtStart = PoolsInUse();
    MMLoopFactoryImpl program;
    MMLoopObjects objects;
    ClientDBTree tree(1);
    auto sheet = std::make_unique<ClientDBSheet>();
    objects.clientDBTree = &tree;
    objects.clientDBSheet = sheet.get();
    RecordingLoop main;
    // The client-database loop: an empty host (never looked up) fails both
    // requests, and their payloads come back too.
    auto clientDB = program.CreateLoop(MMLoopFactory::CLIENTDB_LOOP, &main, objects);
    for (int code : {CDB_ASK_TREE, CDB_ASK_CONTENT}) {
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = ClientDBRequest{L"db", L"sheet", ""};
        EXPECT_FALSE(clientDB->SendMessage(code, 0, request));
    }
    EXPECT_FALSE(clientDB->SendMessage(CDB_ASK_CONTENT, 0, nullptr));
    // (The interface, futures quote and both trading loops are the real ones
    // now: tests/interface, tests/quotes/futures and tests/trading.)
    auto system = program.CreateLoop(MMLoopFactory::SYSTEM_LOOP, &main, objects);
    EXPECT_TRUE(system->SendMessage(FILLER_RT_NOTIFY, 0, PayloadPool<std::list<SecurityID_t>>().Acquire()));
    EXPECT_TRUE(system->SendMessage(THSTRADER_LOGIN, 0, PayloadPool<SecurityID_t>().Acquire()));
    EXPECT_TRUE(system->SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_FALSE(system->SendMessage(THSTRADER_LOGIN, 0, PayloadPool<SecurityID_t>().Acquire()));
    // The trading loops refuse an account without a session.
    auto stock = program.CreateLoop(MMLoopFactory::STRADER_LOOP, &main, objects);
    EXPECT_FALSE(stock->SendMessage(THSTRADER_REQUIRE_DRWT, 12345, nullptr));
    EXPECT_TRUE(stock->SendMessage(PROGRAM_EXIT, 0, nullptr));
    auto futures = program.CreateLoop(MMLoopFactory::FTRADER_LOOP, &main, objects);
    EXPECT_FALSE(futures->SendMessage(THOSTTRADER_QRY_ORDER, 12345, nullptr));
    EXPECT_TRUE(futures->SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_EQ(PoolsInUse(), poolsAtStart);
}

// The real system loop under the main loop, the others recording, chronyd
// on loopback as the time server: steps 1 and 2, then 3 and 4 in either
// order, the finish 1, ELNtp synchronised; the interface loop is told to run.
TEST(StartupChain, SystemLoopSynchronisesAgainstChronyd)
{
    ASSERT_TRUE(TestSupport::ChronyServer::Installed()) << "chronyd missing: run scripts/install.sh";
    TestSupport::ChronyServer chronyd;
    ASSERT_TRUE(chronyd.WaitAnswering(std::chrono::seconds(5))) << chronyd.log();
    TestSupport::TempDir dir;
    const std::string messageLog = dir.file("messages.log");
    ::setenv("DV_TEST_MESSAGE_LOG", messageLog.c_str(), 1);

    ELNtp ntp({"127.0.0.1"}, chronyd.port());
    std::atomic<int> synced{-1};
    ntp.ConnectSynced([&synced](bool ok) { synced.store(ok ? 1 : 0); });
    g_GlobalConfig.SetNtp(&ntp);
    {
        // The program's system loop; recording loops for the rest.
        class SystemAndRecording final : public MMLoopFactory
        {
        public:
            std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& objects) override
            {
                if (which == SYSTEM_LOOP)
                    return m_program.CreateLoop(which, mainLoop, objects);
                return m_recording.CreateLoop(which, mainLoop, objects);
            }
            unsigned InitStepCount(Loop which) const override { return m_recording.InitStepCount(which); }
            void SetQuoteMode(bool) override {}
            RecordingLoop* recording(Loop which) const { return m_recording.loops[which]; }

        private:
            MMLoopFactoryImpl m_program;
            RecordingFactory m_recording;
        } factory;
        PinyinTable pinyin;
        RecordingDialog dialog;
        MMLoopObjects objects;
        objects.pinyin = &pinyin;
        objects.startupDialog = &dialog;
        MMLoop mmloop(objects, factory);
        ASSERT_TRUE(mmloop.Start());
        mmloop.PostMessage(INIT_RUN, 0, nullptr);  // not local: the time servers are asked
        RecordingLoop* epif = factory.recording(MMLoopFactory::EPIF_LOOP);
        ASSERT_TRUE(epif->WaitCount(INIT_RUN_EPIF, 1, WAIT_MS));
        ASSERT_TRUE(pollUntil([&] {
            const auto lines = TestSupport::ReadLines(messageLog);
            return std::count(lines.begin(), lines.end(), "INIT_SYSTEM_STEP\t4\tposted") == 1;
        }));
        EXPECT_TRUE(mmloop.SendMessage(PROGRAM_EXIT, 0, nullptr));
        mmloop.Stop();
    }
    g_GlobalConfig.SetNtp(nullptr);
    ::unsetenv("DV_TEST_MESSAGE_LOG");
    EXPECT_EQ(synced.load(), 1) << chronyd.log();

    std::vector<std::string> system;
    for (const std::string& line : TestSupport::ReadLines(messageLog))
        if (line.rfind("INIT_SYSTEM_STEP\t", 0) == 0 || line.rfind("INIT_FINISH_SYSTEM\t", 0) == 0)
            system.push_back(line);
    ASSERT_EQ(system.size(), 5u);
    EXPECT_EQ(system[0], "INIT_SYSTEM_STEP\t1\tposted");
    EXPECT_EQ(system[1], "INIT_SYSTEM_STEP\t2\tposted");
    const std::vector<std::string> rest(system.begin() + 2, system.end());
    const auto at = [&](const std::string& line) { return std::find(rest.begin(), rest.end(), line) - rest.begin(); };
    EXPECT_LT(at("INIT_SYSTEM_STEP\t3\tposted"), at("INIT_FINISH_SYSTEM\t1\tposted"));
    EXPECT_LT(at("INIT_SYSTEM_STEP\t4\tposted"), 3);
    EXPECT_LT(at("INIT_FINISH_SYSTEM\t1\tposted"), 3);
}

} // namespace

} // namespace StartupChain_test
