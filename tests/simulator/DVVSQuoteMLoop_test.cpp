// The simulator's quote server loop: the start-up check, the answers it posts
// to the master loop, the edit messages and a server started again after a stop.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "DVRepository_ZS.h"
#include "DVVSDataBase.h"
#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "FileSystem.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "QuoteTestSupport.h"
#include "TestSupport.h"
#include "VSPayloadPools.h"

namespace DVVSQuoteMLoop_test {

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;

// Keeps what is posted to it.
class Master final : public ELThread
{
public:
    // Nothing here starts Master as a thread, so posted messages wait in its queue until Take runs
    // ProcessMessages on the test's own thread. Moving the vector out leaves it empty, so each
    // call returns just what arrived since the one before.
    std::vector<ELThreadMessage> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RequestStop(true);
        ProcessMessages();
        return std::move(m_messages);
    }

private:
    // Runs inside ProcessMessages while Take holds m_mutex; locking that non-recursive mutex again
    // here would deadlock.
    bool HandleMessage(ELThreadMessage& m) override
    {
        m_messages.push_back(m);
        return true;
    }
    std::mutex m_mutex;
    std::vector<ELThreadMessage> m_messages;
};

class LoopTest : public ::testing::Test
{
protected:
    LoopTest()
        : appDir(Wide(dir.path())),
          codes({Info(SH, "600000", STOCKA), Info(SZ, "000001", STOCKA)}),
          loop(appDir, &master, &pool, nullptr, &codes, &config)
    {
        for (const GeneralInfo& info : codes.Entries())
            pool.Know(info);
        // Paused before the loop starts, so the minute moves on only through the tests' own Tick
        // calls and not with real time.
        loop.GetServer().GetDataBase().TEST_PauseClock();
        loop.Start();
    }
    // The loop holds pointers to the master, pool, codes and config, so it is stopped before any
    // member is destroyed.
    ~LoopTest() override { loop.Stop(); }

    TestSupport::TempDir dir;
    std::wstring appDir;
    Master master;
    TestSecurityPool pool;
    TestCodeTable codes;
    TestQuoteConfig config;
    // Declared last because its constructor takes the addresses of the members above, which must
    // be built before it and outlive it.
    DVVSQuoteMLoop loop;
};

TEST_F(LoopTest, StartsOnlyOnACompleteDay)
{
    const struct
    {
        int kDate, tspDate;
        bool listsLoad, expected;
    } cases[] = {
        {DAY, DAY, true, true},
        {DAY, DAY, false, false},  // code lists of another date
        {DAY, 0, true, false},
        {0, DAY, true, false},
        {DAY, DAY - 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kDate << " " << c.tspDate << " " << c.listsLoad);
        config.SetDates(c.kDate, c.tspDate);
        codes.SetListsLoad(c.listsLoad);
        // Clears the DAY left by an earlier passing case, so the check below proves that this
        // start set the date.
        codes.SetTradeDate(0);
        EXPECT_EQ(loop.SendMessage(INIT_RUN_VSQUOTE, 0, nullptr), c.expected);
        if (c.expected) {
            EXPECT_EQ(codes.GetTradeDate(), DAY);
        }
    }
}

TEST_F(LoopTest, FillAllAnswersWithItsPayloadEvenWithoutADayFile)
{
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = SecurityID_t(SZ, "000001");
    loop.PostMessage(FILLER_ALL_QUOTEFORGE, 0, id);
    std::vector<ELThreadMessage> got;
    // The answer comes from the loop's thread, so the master is polled up to 300 times, 10 ms
    // apart: about three seconds before the test fails.
    for (int i = 0; i < 300 && got.empty(); ++i) {
        got = master.Take();
        if (got.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, FILLER_ALL_NOTIFY);
    // The answer carries the very pointer that was posted, so ownership comes back with it and the
    // test releases it to the pool.
    EXPECT_EQ(got[0].data, id);
    PayloadPool<SecurityID_t>().Release(id);
}

TEST_F(LoopTest, EditMessagesSaveAndRecoverTheEditedTimeShare)
{
    // The stored day has 20 points and the edit 30, so a count alone tells which of the two is in
    // use.
    WriteRepository(appDir, {{Info(SH, "600000", STOCKA), {}, MakePoints(10, 20, 2)}});
    TSPEditMap* edits = TSPEditMapPool().Acquire();
    edits->clear();
    (*edits)[SecurityID_t(SH, "600000")] = MakePoints(20, 30, 5);
    ASSERT_TRUE(loop.SendMessage(FILLER_APPLY_EDTSP, 0, edits));
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = SecurityID_t(SH, "600000");
    ASSERT_TRUE(loop.SendMessage(FILLER_SAVE_TSP, 0, id));
    const std::wstring etsp = appDir + L"/vipdoc/sh/tday_ED/sh600000.etsp";
    EXPECT_TRUE(FileSystem::IsFile(etsp));
    EXPECT_EQ(loop.GetRepository().GetEditedTSP().size(), 1u);

    // The stored edit loads at start-up; recover drops file and edit.
    DVRepository_ZS fresh(appDir, nullptr, &pool, &codes, &config);
    fresh.InitEditedTSP();
    EXPECT_EQ(fresh.GetEditedTSP().at(SecurityID_t(SH, "600000")).size(), 30u);
    id = PayloadPool<SecurityID_t>().Acquire();
    *id = SecurityID_t(SH, "600000");
    ASSERT_TRUE(loop.SendMessage(FILLER_RECOVER_EDTSP, 0, id));
    EXPECT_FALSE(FileSystem::IsFile(etsp));
    std::list<TSPData_t> points;
    pool.GetSecurity(SecurityID_t(SH, "600000"))->GetTSPData(points);
    EXPECT_EQ(points.size(), 20u);  // the stored day again
}

TEST_F(LoopTest, ReportsMinutesAndServesAgainAfterAStop)
{
    const int port = TestSupport::FreeLoopbackPort();
    loop.GetServer().SetListenAddress("127.0.0.1", port);
    loop.PostMessage(VS_SET_STARTTIME, 600, nullptr);
    loop.PostMessage(VS_SERVER_START, 0, nullptr);
    ASSERT_TRUE(TestSupport::WaitForPort(port, 3000));
    // Twelve steps of five seconds make one minute: 600 is reported by the start and 601 by the
    // last tick. Ticking has to wait for the port, since starting resets the clock.
    for (int i = 0; i < 12; ++i)
        loop.GetServer().GetDataBase().Tick();
    std::vector<int> minutes;
    for (const ELThreadMessage& m : master.Take())
        if (m.code == VS_FRESH_TIME)
            minutes.push_back(m.value);
    EXPECT_EQ(minutes, (std::vector<int>{600, 601}));

    ASSERT_TRUE(loop.SendMessage(VS_SERVER_STOP, 0, nullptr));
    LoopbackClient refused;
    EXPECT_FALSE(refused.Connect(port));
    loop.PostMessage(VS_SERVER_START, 0, nullptr);
    ASSERT_TRUE(TestSupport::WaitForPort(port, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The ticks had left the clock at 601, so reading 600 shows that the start time, set just
    // once, also applies to the second start.
    EXPECT_EQ(loop.GetServer().GetDataBase().Now().minute, 600);  // each start resets the clock
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    // The length is given because the command contains zero bytes; without it the string would end
    // after the first two.
    const std::string command4 = std::string("\x0C\x01\x00\x00\x00\x01\x02\x00\x02\x00\x04\x00", 12);
    ASSERT_TRUE(client.Send(command4));
    EXPECT_EQ(client.ReadReply(3000).size(), 26u);
    loop.SendMessage(VS_SERVER_STOP, 0, nullptr);
}

TEST_F(LoopTest, ProgramExitAbandonsLaterMessages)
{
    ASSERT_TRUE(loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    // Both dates are made complete, so they cannot be the reason the next message returns false.
    config.SetDates(DAY, DAY);
    EXPECT_FALSE(loop.SendMessage(INIT_RUN_VSQUOTE, 0, nullptr));
}

} // namespace

} // namespace DVVSQuoteMLoop_test
