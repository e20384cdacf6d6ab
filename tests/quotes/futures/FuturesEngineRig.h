/*
 * Brings the futures engine up in the test process beside a scripted server, and lets a test drive
 * it and look at the result. The constructor wires the parts and starts both loops; startUp then
 * runs the engine's start sequence. Requests from setPar and post go to the recording main loop,
 * whose routes pass them on to the engine loop. The outcome is read from the frames the server
 * logged, the messages main recorded and the data in the security pool. The configuration and the
 * clock are global, so one Engine may live at a time.
 */
#pragma once
// The futures engine as the program builds it, for the tests that run it
// whole: the loop over the real holder, security pool and pinyin table, a
// recording main loop, the scripted futures server with its fixtures (which
// the rig can stop and start again on the same ports), a fixed server clock
// and the login in the environment. One thread drives it; the helpers poll
// with generous deadlines.

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BlockPar.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureQuoteMLoop.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "FixedClock.h"
#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "FuturesRTPush.h"
#include "FuturesTestDoubles.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "ShowItemSort.h"
#include "StockPayloadPools.h"

namespace FuturesTest {

inline constexpr int ENGINE_WAIT_MS = 15000;
using EngineClock = std::chrono::steady_clock;
using SecurityIds = std::list<SecurityID_t>;

// Filled once, on the first caller's thread.
inline PinyinTable& FilledPinyin()
{
    static PinyinTable table;
    // Calls that arrive during the filling wait for it, as the language makes the start of a local
    // static exclusive, so no caller gets a half-filled table.
    static const bool filled = [] {
        table.Fill();
        return true;
    }();
    (void)filled;
    return table;
}

// A record of the contract with the day around its last price (thousandths).
inline RTRecordValues RTValues(const std::string& code, uint32_t last, float volume)
{
    // A last of 70000 gives open 69000, high 72000, low 67000 and reference 69500. The arithmetic
    // is unsigned, so last must be at least 3000 or the low wraps round.
    RTRecordValues v;
    v.code = code;
    v.last = last;
    v.open = last - 1000;
    v.high = last + 2000;
    v.low = last - 3000;
    v.volume = volume;
    v.curVolume = 2;
    v.openInterest = 5000;
    v.refPrice = last - 500;
    return v;
}

struct Engine
{
    explicit Engine(int keepAliveSeconds = 53) : loop(&main, &FilledPinyin(), &pool, &holder, keepAliveSeconds)
    {
        clock.Set(20110427, 10, 15, 30);
        SecurityContext::SetClock(&clock);
        // These globals may hold values from an earlier test in the same process, so they are
        // reset before the loop starts.
        g_GlobalConfig.SetFurReconnecting(false);
        g_GlobalConfig.SetFurServerTime(0);
        startServer();
        g_GlobalConfig.SetFurServers({server->Address()});
        loop.SetServerPorts(server->Port(FuturesPort::Login), server->Port(FuturesPort::Request),
                           server->Port(FuturesPort::Monitor));
        // As the main loop routes them: the futures requests, and the
        // block parameters of the futures kinds.
        for (int code : {FUR_FILLER_RT, FUR_FILLER_F10, FUR_FILLER_K, FUR_FILLER_TSP, FUR_FILLER_HISTSP, FUR_FILLER_TDP,
                         FUR_RTMONITOR_ADD_SECURITYMONITOR, FUR_RTMONITOR_DEL_SECURITYMONITOR, FUR_RTMONITOR_FLUSHCHANGE})
            main.Route(code, &loop);
        main.RouteIf(BLOCK_SETPAR, &loop, [](const ELThreadMessage& m) {
            return m.data && static_cast<const BlockPar*>(m.data)->blockKind >= 0xFF21;
        });
        // The pools serve the whole process and may not be empty here, so the counts before the
        // loops start are the base for expectPayloadsBack.
        listsInUse = PayloadPool<SecurityIds>().InUse();
        idsInUse = PayloadPool<SecurityID_t>().InUse();
        parsInUse = BlockParPool().InUse();
        main.Start();
        loop.Start();
    }
    ~Engine()
    {
        // The engine loop ends before main, which it posts to, and the global clock pointer is
        // cleared before the clock member it points to is destroyed.
        loop.SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop.Stop();
        main.Stop();
        g_GlobalConfig.SetFurReconnecting(false);
        SecurityContext::SetClock(nullptr);
    }
    // A server on the ports of the last one (free ones the first time).
    void startServer()
    {
        FuturesQuoteServer::Options options;
        // The ports are 0 the first time, which asks for free ones; those given are kept below, so
        // a restarted server listens where the engine already looks.
        for (int i = 0; i < FUTURES_PORT_COUNT; ++i)
            options.ports[i] = ports[i];
        server = std::make_unique<FuturesQuoteServer>(options);
        ASSERT_TRUE(server->Ok()) << server->Error();
        for (int i = 0; i < FUTURES_PORT_COUNT; ++i)
            ports[i] = server->Port(static_cast<FuturesPort>(i));
        std::string error;
        ASSERT_TRUE(server->LoadFixtures(FuturesFixturePath(), error)) << error;
    }
    // The log of requests goes with the server, so frames is empty until the next start.
    void stopServer() { server.reset(); }

    // Only a finish with value 1 lets the engine's loops be started; another value, or 15 s
    // without one, returns false and leaves them unstarted.
    bool startUp()
    {
        loop.PostMessage(INIT_RUN_FURQUOTE, 0, nullptr);
        if (!main.WaitCount(INIT_FINISH_FURQUOTE, 1, ENGINE_WAIT_MS))
            return false;
        if (main.Of(INIT_FINISH_FURQUOTE).back().value != 1)
            return false;
        loop.PostMessage(INIT_START_FURQUOTELOOPS, 0, nullptr);
        return true;
    }
    void setPar(int kind, int column = ShowItemSort::UP_RATE)
    {
        // A pooled block may carry its last user's values, so it is reset before use. The
        // receiving side has to give it back, which expectPayloadsBack checks.
        BlockPar* par = BlockParPool().Acquire();
        *par = BlockPar();
        par->blockKind = kind;
        par->sortColumn = column;
        main.PostMessage(BLOCK_SETPAR, 0, par);
    }
    void post(int code, int value, const SecurityID_t& id)
    {
        SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
        *payload = id;
        main.PostMessage(code, value, payload);
    }
    std::vector<std::string> frames(FuturesPort port, uint8_t type)
    {
        std::vector<std::string> out;
        if (server)
            for (const LoggedFrame& f : server->Requests())
                if (f.port == port && f.Type() == type)
                    out.push_back(f.HexText());
        return out;
    }
    bool waitFrames(FuturesPort port, uint8_t type, std::size_t n)
    {
        const auto until = EngineClock::now() + std::chrono::milliseconds(ENGINE_WAIT_MS);
        while (frames(port, type).size() < n && EngineClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return frames(port, type).size() >= n;
    }
    std::vector<int> values(int code)
    {
        std::vector<int> out;
        for (const RecordedMessage& m : main.Of(code))
            out.push_back(m.value);
        return out;
    }
    RTData_t rt(const SecurityID_t& id)
    {
        RTData_t r;
        pool.GetSecurity(id)->GetRTData(r);
        return r;
    }
    // The condition is asked once more after the polling ends, so it must bear repeated calls
    // without side effects.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = ENGINE_WAIT_MS)
    {
        const auto until = EngineClock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && EngineClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }
    void expectPayloadsBack()
    {
        EXPECT_TRUE(waitUntil([&] {
            return PayloadPool<SecurityIds>().InUse() == listsInUse && PayloadPool<SecurityID_t>().InUse() == idsInUse
                   && BlockParPool().InUse() == parsInUse;
        }));
    }

    // The login values stand before the loop in declaration order, so they are in the environment
    // when the loop is constructed.
    ScopedEnv login{"DV_FUR_LOGIN", "futuser"};
    ScopedEnv password{"DV_FUR_PASSWORD", "s3cret"};
    ScopedEnv words{"DV_FUR_LOGIN_WORDS", "1,2,3"};
    ScopedEnv loginValues{"DV_FUR_LOGIN_VALUES", "7,8"};
    TestSupport::FixedClock clock;
    int ports[FUTURES_PORT_COUNT] = {0, 0, 0};
    std::unique_ptr<FuturesQuoteServer> server;
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool{nullptr, &holder, nullptr};
    RecordingLoop main;
    std::size_t listsInUse = 0;
    std::size_t idsInUse = 0;
    std::size_t parsInUse = 0;
    // Declared last: it is built from pointers to the members above and is destroyed before them.
    DVFutureQuoteMLoop loop;
};

} // namespace FuturesTest
