// The futures engine under load, run under ThreadSanitizer too: the server
// pushes quotes while three threads add, remove and flush subscriptions, the
// loop fills K bars, the keep-alive ticks every second and the user's
// reconnection runs once. Only whole frames reach the server and every
// payload goes back to its pool. DV_STRESS_SECONDS sets the duration (2 s
// by default; the soak run uses 10).

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "DVKeepActive_Fur.h"
#include "DVRTMonitor_Future.h"
#include "FuturesEngineRig.h"

namespace FuturesEngineStress_test {

namespace {

using namespace FuturesTest;

int stressSeconds()
{
    const char* text = std::getenv("DV_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

// What the client may send, by type, and each frame's whole size.
bool wholeFrame(const LoggedFrame& f)
{
    if (f.bytes.size() < 10 || static_cast<uint8_t>(f.bytes[0]) != 0x40)
        return false;
    switch (f.Type()) {
    case 0x01: return f.bytes.size() == 10;   // keep-alive
    case 0x64: return f.bytes.size() == 784;  // subscription
    case 0xCA: return f.bytes.size() == 14;
    case 0x0C: return f.bytes.size() == 32;   // K request
    case 0x03: case 0xCF: case 0xCE: case 0x06: case 0x22: case 0xCB: return f.port != FuturesPort::Monitor;
    default: return false;
    }
}

TEST(FuturesEngineStress, PushesSubscriptionsFillsTicksAndAReconnection)
{
    Engine e(1);
    ASSERT_TRUE(e.startUp());
    e.setPar(0xFF23, ShowItemSort::CUR_PRICE);
    ASSERT_TRUE(e.waitFrames(FuturesPort::Monitor, 0x64, 1));
    SecurityIds market5;
    e.holder.GetProductContracts(SH_FUTURES, market5);
    const std::vector<SecurityID_t> ids(market5.begin(), market5.end());
    ASSERT_FALSE(ids.empty());

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            std::string chunk;
            for (const SecurityID_t& id : ids)
                chunk += RTRecord(RTValues(id.code, 10000000 + random() % 90000000, 1.0f + random() % 100));
            e.server->Push(FuturesPort::Monitor, RTReply({ZlibChunk(chunk), ServerTimeChunk(random() % 1440)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            while (!stop.load()) {
                const int code = random() % 3 == 0   ? FUR_RTMONITOR_FLUSHCHANGE
                                 : random() % 2 == 0 ? FUR_RTMONITOR_ADD_SECURITYMONITOR
                                                     : FUR_RTMONITOR_DEL_SECURITYMONITOR;
                SecurityIds* list = nullptr;
                if (code != FUR_RTMONITOR_FLUSHCHANGE) {
                    list = PayloadPool<SecurityIds>().Acquire();
                    list->assign(1, ids[random() % ids.size()]);
                }
                e.loop.SendMessage(code, 0, list);
                if (random() % 8 == 0) {
                    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
                    *id = ids[random() % ids.size()];
                    e.loop.SendMessage(FUR_FILLER_RT, 0, id);
                }
            }
        });
    threads.emplace_back([&] {
        while (!stop.load()) {
            e.post(FUR_FILLER_K, 0, ids[0]);
            e.main.WaitFor([](const std::vector<RecordedMessage>&) { return false; }, 50);
        }
    });

    const auto half = std::chrono::milliseconds(stressSeconds() * 500);
    std::this_thread::sleep_for(half);
    EXPECT_TRUE(e.loop.SendMessage(FUR_QUOTE_RECONNECT, 0, nullptr));
    std::this_thread::sleep_for(half);
    // On a loaded machine the window may end before a fill, a push or the
    // one-second keep-alive got through: keep the load on until each did.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           (e.main.Count(FUR_FILLER_RT_NOTIFY) == 0 || e.main.Count(FUR_FILLER_K_NOTIFY) == 0 ||
            e.frames(FuturesPort::Monitor, 0x01).empty()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    for (std::thread& t : threads)
        t.join();

    EXPECT_TRUE(e.loop.SendMessage(PROGRAM_EXIT, 0, nullptr));
    EXPECT_GT(e.main.Count(FUR_FILLER_RT_NOTIFY), 0u);
    EXPECT_GT(e.main.Count(FUR_FILLER_K_NOTIFY), 0u);
    EXPECT_EQ(e.main.Count(FUR_QUOTE_CONNECTION_ERROR), 0u);
    EXPECT_GT(e.frames(FuturesPort::Monitor, 0x01).size(), 0u);
    for (const LoggedFrame& f : e.server->Requests())
        EXPECT_TRUE(wholeFrame(f)) << PortName(f.port) << " " << f.HexText().substr(0, 60);
    e.expectPayloadsBack();
}

} // namespace

} // namespace FuturesEngineStress_test
