// The futures quote loop end to end, headless: built by its own constructor
// over the real holder, security pool and pinyin table, against the scripted
// futures server with its fixtures, the main loop a recording one. Start-up,
// the shown block and its subscription, pushed quotes, a K fill, shut-down;
// outages by stopping and restarting the server; the monitor's requests
// beside a fill that waits.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "BlockPar.h"
#include "DVFurFillerLoop.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureQuoteMLoop.h"
#include "DVFutures.h"
#include "DVKeepActive_Fur.h"
#include "DVRTMonitor_Future.h"
#include "DVSecurityPool.h"
#include "DVZoruTransport.h"
#include "FixedClock.h"
#include "FuturesFixture.h"
#include "FuturesEngineRig.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"
#include "FuturesTestDoubles.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "ShowItemSort.h"
#include "StockPayloadPools.h"
#include "Watchdog.h"

namespace DVFutureQuoteMLoop_test {

namespace {

using namespace FuturesTest;
using Clock = std::chrono::steady_clock;
using Ids = std::list<SecurityID_t>;

constexpr int WAIT_MS = 15000;
const SecurityID_t CU(SH_FUTURES, "CU1105");
const SecurityID_t AL(SH_FUTURES, "AL1105");
const SecurityID_t RU(SH_FUTURES, "RU1105");

std::string zeros(std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i ? " 00" : "00";
    return out;
}

// The subscription of market 5 as the table of the frame gives it, written
// out: AL1105 (number 18), CU1105 (17), RU1105 (20) in set order, n = 3.
const std::string MARKET_5_SUBSCRIPTION = "40 64 01 00 00 00 06 03 00 00 "  // type 0x64, body 774
                                          "03 12 00 03 11 00 03 14 00 "     // body 0-8: the three ids
                                          + zeros(9) + " 01 "                // body 9-17, then 18 = 1
                                          + zeros(749) + " 05 00 03 00 01 00";  // 768 = n + 2, 770 = n, 772 = 1

TEST(DVFutureQuoteMLoop, EndToEndAgainstTheScriptedServer)
{
    EXPECT_EQ(DVFutureQuoteMLoop::GetInitStepCount(), 24);
    Engine e;
    ASSERT_TRUE(e.startUp());
    EXPECT_EQ(e.values(INIT_FUTURE_TRANSPORT_STEP), (std::vector<int>{1, 2, 3, 4, 5}));
    std::vector<int> steps(19);
    for (int i = 0; i < 19; ++i)
        steps[i] = i + 1;
    EXPECT_EQ(e.values(INIT_FUTURE_CODELIST_STEP), steps);
    EXPECT_EQ(e.values(INIT_FINISH_FURQUOTE), std::vector<int>{1});
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0xCA, 1));
    EXPECT_EQ(e.frames(FuturesPort::Monitor, 0xCA)[0], "40 CA 01 00 00 00 04 00 00 00 04 00 00 00");

    // The shown block: market 5 subscribed, its first page posted.
    e.setPar(0xFF23, ShowItemSort::CODE);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, 1));
    EXPECT_EQ(e.frames(FuturesPort::Monitor, 0x64)[0], MARKET_5_SUBSCRIPTION);
    ASSERT_TRUE(e.main.WaitCount(BLOCK_CUR_LIST_FUR, 1, WAIT_MS));
    EXPECT_EQ(PayloadOf<Ids>(e.main.Of(BLOCK_CUR_LIST_FUR)[0]), (Ids{AL, CU, RU}));

    // A stock block kind is not the futures loop's: kept by the main loop.
    e.setPar(0x0006);
    ASSERT_TRUE(e.main.WaitCount(BLOCK_SETPAR, 2, WAIT_MS));
    EXPECT_EQ(PayloadOf<BlockPar>(e.main.Of(BLOCK_SETPAR)[1]).blockKind, 6);

    // Pushes: a server-time notice and a compressed chunk of two records.
    ASSERT_TRUE(e.server->Push(FuturesPort::Monitor,
                               RTReply({ServerTimeChunk(90), ZlibChunk(RTRecord(RTValues("CU1105", 71250000, 1200))
                                                                       + RTRecord(RTValues("AL1105", 16050000, 800)))})));
    ASSERT_TRUE(e.main.WaitCount(FUR_FILLER_RT_NOTIFY, 1, WAIT_MS));
    EXPECT_EQ(PayloadOf<Ids>(e.main.Of(FUR_FILLER_RT_NOTIFY)[0]), (Ids{CU, AL}));
    EXPECT_DOUBLE_EQ(e.rt(CU).lastPrice, 71250.0);
    EXPECT_DOUBLE_EQ(e.rt(CU).openPrice, 71249.0);
    EXPECT_DOUBLE_EQ(e.rt(CU).volume, 1200.0);
    EXPECT_DOUBLE_EQ(e.rt(AL).lastPrice, 16050.0);
    EXPECT_EQ(e.rt(CU).time, 570);  // 90 + 480
    EXPECT_EQ(g_GlobalConfig.GetFurServerTime(), 90);

    // A price change re-sorts a CurPrice page and posts it.
    e.setPar(0xFF23, ShowItemSort::CUR_PRICE);
    ASSERT_TRUE(e.main.WaitCount(BLOCK_CUR_LIST_FUR, 2, WAIT_MS));
    EXPECT_EQ(PayloadOf<Ids>(e.main.Of(BLOCK_CUR_LIST_FUR)[1]), (Ids{CU, AL, RU}));  // RU has no price yet
    for (const std::string& frame : e.frames(FuturesPort::Monitor, 0x64))
        EXPECT_EQ(frame, MARKET_5_SUBSCRIPTION);  // the same kind: the same set
    ASSERT_TRUE(e.server->Push(FuturesPort::Monitor, RTReply({ZlibChunk(RTRecord(RTValues("RU1105", 99000000, 10)))})));
    ASSERT_TRUE(e.main.WaitCount(BLOCK_CUR_LIST_FUR, 3, WAIT_MS));
    EXPECT_EQ(PayloadOf<Ids>(e.main.Of(BLOCK_CUR_LIST_FUR)[2]), (Ids{RU, CU, AL}));

    // A K fill: answered with the bars stored.
    e.post(FUR_FILLER_K, 0, CU);
    ASSERT_TRUE(e.main.WaitCount(FUR_FILLER_K_NOTIFY, 1, WAIT_MS));
    EXPECT_EQ(PayloadOf<SecurityID_t>(e.main.Of(FUR_FILLER_K_NOTIFY)[0]), CU);
    EXPECT_GE(e.pool.GetSecurity(CU)->GetKCount(0), 5);

    // FUR_FILLER_TDP with value 5 asks for the whole day.
    e.post(FUR_FILLER_TDP, 5, CU);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Request, 0x14, 1));

    // Shut-down stops every thread; the payloads are back.
    EXPECT_TRUE(e.loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_FALSE(e.loop.TEST_Monitor().IsRunning());
    EXPECT_FALSE(e.loop.TEST_ReceiveLoop().IsRunning());
    EXPECT_FALSE(e.loop.TEST_KeepAlive().TEST_Watchdog().IsRunning());
    EXPECT_TRUE(e.loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    e.post(FUR_FILLER_K, 0, CU);  // after the exit: only given back
    e.expectPayloadsBack();
}

TEST(DVFutureQuoteMLoop, StartUpFailuresAnswerZero)
{
    {
        SCOPED_TRACE("an empty server list");
        Engine e;
        g_GlobalConfig.SetFurServers({});
        e.loop.PostMessage(INIT_RUN_FURQUOTE, 0, nullptr);
        ASSERT_TRUE(e.main.WaitCount(INIT_FINISH_FURQUOTE, 1, WAIT_MS));
        EXPECT_EQ(e.values(INIT_FINISH_FURQUOTE), std::vector<int>{0});
        EXPECT_TRUE(e.values(INIT_FUTURE_TRANSPORT_STEP).empty());
        EXPECT_EQ(e.server->Accepted(FuturesPort::Login), 0);
    }
    {
        SCOPED_TRACE("a contract list that fails: the monitor connection stays closed");
        Engine e;
        FuturesFixture bad;
        std::string error;
        ASSERT_TRUE(LoadFuturesFixture(FuturesFixturePath("bad-oversize-packet.hex"), bad, error)) << error;
        e.server->SetReply(0x06, std::string(1, '\x05'), bad.reply);
        // Synchronous: the answer is sent, and the handler's result is false.
        EXPECT_FALSE(e.loop.SendMessage(INIT_RUN_FURQUOTE, 0, nullptr));
        ASSERT_EQ(e.values(INIT_FINISH_FURQUOTE), std::vector<int>{0});
        EXPECT_TRUE(e.main.Of(INIT_FINISH_FURQUOTE)[0].sync);
        EXPECT_LT(e.values(INIT_FUTURE_CODELIST_STEP).size(), 19u);
        EXPECT_FALSE(e.loop.TEST_MonitorConnection().IsConnected());
        EXPECT_EQ(e.server->Accepted(FuturesPort::Monitor), 0);
    }
}

// A running engine with the market-5 block shown.
void runWithBlock(Engine& e)
{
    ASSERT_TRUE(e.startUp());
    e.setPar(0xFF23);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, 1));
    ASSERT_TRUE(e.waitUntil([&] { return e.loop.TEST_ReceiveLoop().IsRunning() && e.loop.TEST_Monitor().IsRunning(); }));
}

TEST(DVFutureQuoteMLoop, OutageMetEverywhereReconnectsOnceAndRecovers)
{
    Engine e;
    runWithBlock(e);
    e.stopServer();
    // The receive loop and the monitor meet the close; a keep-alive tick too.
    ASSERT_TRUE(e.waitUntil([&] {
        return !e.loop.TEST_RequestConnection().IsConnected() && !e.loop.TEST_MonitorConnection().IsConnected();
    }));
    e.loop.TEST_KeepAlive().OnTimer();
    ASSERT_TRUE(e.main.WaitCount(FUR_QUOTE_RECONNECT, 1, WAIT_MS));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a second one that must not come
    EXPECT_EQ(e.main.Count(FUR_QUOTE_RECONNECT), 1u);

    // Back in time: the reconnection (as the main loop routes it) recovers.
    e.startServer();
    e.main.Clear();
    e.loop.PostMessage(FUR_QUOTE_RECONNECT, 0, nullptr);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, 1));
    EXPECT_EQ(e.frames(FuturesPort::Monitor, 0x64)[0], MARKET_5_SUBSCRIPTION);
    ASSERT_TRUE(e.waitUntil([] { return !g_GlobalConfig.IsFurReconnecting(); }));
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 0u);
    EXPECT_TRUE(e.main.WaitCount(INIT_FUTURE_CODELIST_STEP, 19, WAIT_MS));
    ASSERT_TRUE(e.waitUntil([&] { return e.loop.TEST_Monitor().IsRunning(); }));
    ASSERT_TRUE(e.server->Push(FuturesPort::Monitor, RTReply({RTRecord(RTValues("CU1105", 70000000, 3))})));
    ASSERT_TRUE(e.main.WaitCount(FUR_FILLER_RT_NOTIFY, 1, WAIT_MS));
}

TEST(DVFutureQuoteMLoop, ServerGoneGivesOneConnectionErrorThenTheUserReconnects)
{
    Engine e;
    runWithBlock(e);
    e.stopServer();
    ASSERT_TRUE(e.main.WaitCount(FUR_QUOTE_RECONNECT, 1, WAIT_MS));
    e.loop.PostMessage(FUR_QUOTE_RECONNECT, 0, nullptr);
    ASSERT_TRUE(e.main.WaitCount(FUR_QUOTE_CONNECTION_ERROR, 1, WAIT_MS));
    EXPECT_TRUE(g_GlobalConfig.IsFurReconnecting());
    // Later failures post nothing.
    e.loop.OnConnectionError();
    e.loop.TEST_KeepAlive().OnTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(e.main.Count(FUR_QUOTE_RECONNECT), 1u);
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 1u);

    e.startServer();
    EXPECT_TRUE(e.loop.SendMessage(FUR_QUOTE_RECONNECT, 0, nullptr));
    EXPECT_FALSE(g_GlobalConfig.IsFurReconnecting());
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, 1));
    EXPECT_EQ(e.frames(FuturesPort::Monitor, 0x64)[0], MARKET_5_SUBSCRIPTION);
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 1u);
}

TEST(DVFutureQuoteMLoop, CorruptCompressedReplyEndsInOneReconnection)
{
    Engine e;
    runWithBlock(e);
    // The block of bad-compressed-body.hex (a code above the next free one),
    // padded so that its packet is long enough to be a reply's first.
    FuturesReply bad;
    bad.name = "bad-compressed-k";
    bad.packets.push_back(FuturesPacket(0x0C, 1, HexBytes(std::string("57 4D 43 31 35 20 CB 20 00")) + std::string(12, '\0')));
    std::string error;
    const std::string cuDay = HexBytes(std::string("08 03 43 55 31 31 30 35"));  // the K request's first body bytes
    e.server->SetReply(0x0C, cuDay, bad);
    e.loop.TEST_SetFillTimeout(500);
    e.post(FUR_FILLER_K, 0, CU);
    ASSERT_TRUE(e.main.WaitCount(FUR_QUOTE_RECONNECT, 1, WAIT_MS));
    e.main.Route(FUR_QUOTE_RECONNECT, &e.loop);
    ASSERT_TRUE(e.server->LoadFixture(FuturesFixturePath("k-day.hex"), error)) << error;
    e.loop.PostMessage(FUR_QUOTE_RECONNECT, 0, nullptr);
    ASSERT_TRUE(e.waitUntil([] { return !g_GlobalConfig.IsFurReconnecting(); }));
    ASSERT_TRUE(e.waitUntil([&] { return e.loop.TEST_Monitor().IsRunning(); }));
    EXPECT_EQ(e.main.Count(FUR_QUOTE_RECONNECT), 1u);
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 0u);
    EXPECT_TRUE(e.loop.TEST_RequestConnection().IsConnected());
}

TEST(DVFutureQuoteMLoop, MonitorRequestsDoNotWaitBehindAFill)
{
    Engine e;
    runWithBlock(e);
    e.loop.TEST_SetFillTimeout(8000);
    e.server->SetBehaviour(FuturesPort::Request, Behaviour::Silent);
    TestSupport::LogCapture log;
    e.post(FUR_FILLER_K, 0, CU);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Request, 0x0C, 1));  // the fill has sent and waits

    auto* ids = PayloadPool<Ids>().Acquire();
    ids->assign({SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF1105")});
    const std::size_t subscriptionsBefore = e.frames(FuturesPort::Monitor, 0x64).size();
    EXPECT_TRUE(e.loop.SendMessage(FUR_RTMONITOR_ADD_SECURITYMONITOR, 0, ids));
    EXPECT_TRUE(ids->empty());  // given back empty (the pool keeps the object)
    EXPECT_TRUE(e.loop.SendMessage(FUR_RTMONITOR_FLUSHCHANGE, 0, nullptr));
    // Returned while the fill still waits: its time-out comes only later.
    const auto timedOut = [&] {
        for (const auto& line : log.Lines())
            if (line.text.find("had no reply within") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_FALSE(timedOut());
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, subscriptionsBefore + 1));
    EXPECT_TRUE(e.waitUntil(timedOut));
    const std::string last = e.frames(FuturesPort::Monitor, 0x64).back();
    // IF1105 after market 5's three: server market 0x303, number 50.
    EXPECT_EQ(last.substr(0, 3 * 22 - 1), "40 64 01 00 00 00 06 03 00 00 03 12 00 03 11 00 03 14 00 03 32 00");
    e.expectPayloadsBack();
}

} // namespace

} // namespace DVFutureQuoteMLoop_test
