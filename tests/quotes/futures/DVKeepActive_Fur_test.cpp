// The keep-alive against the scripted server's monitor and request ports:
// one frame per connection per tick, nothing on the request connection when
// the monitor connection is down, the period, and Stop and Start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "DVKeepActive_Fur.h"
#include "DVZoruTransport.h"
#include "FuturesFixture.h"
#include "FuturesQuoteServer.h"
#include "Watchdog.h"

namespace DVKeepActive_Fur_test {

namespace {

using namespace FuturesTest;
using Clock = std::chrono::steady_clock;

const std::string KEEP_ALIVE = "40 01 01 00 00 00 00 00 00 00";
const std::string MARKER = FuturesRequest(0x7E, "end");

struct Rig
{
    explicit Rig(int periodSeconds = 53) : keepAlive(&monitor, &request, periodSeconds)
    {
        EXPECT_TRUE(server.Ok()) << server.Error();
        EXPECT_TRUE(monitor.ConnectTo(server.Address(), server.Port(FuturesPort::Monitor)));
        EXPECT_TRUE(request.ConnectTo(server.Address(), server.Port(FuturesPort::Request)));
    }
    ~Rig()
    {
        keepAlive.Stop();
        monitor.Disconnect();
        request.Disconnect();
    }
    std::vector<LoggedFrame> on(FuturesPort port) const
    {
        std::vector<LoggedFrame> frames;
        for (const LoggedFrame& f : server.Requests())
            if (f.port == port)
                frames.push_back(f);
        return frames;
    }
    // Every frame of the port up to the marker, which the test sends last:
    // what came before it is all that will ever come before it.
    std::vector<std::string> beforeMarker(FuturesPort port, DVZoruTransport& connection)
    {
        const auto m = reinterpret_cast<const uint8_t*>(MARKER.data());
        connection.Send(m, MARKER.size());
        std::vector<std::string> out;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            out.clear();
            for (const LoggedFrame& f : on(port)) {
                if (f.bytes == MARKER)
                    return out;
                out.push_back(f.HexText());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "marker never arrived";
        return out;
    }
    // The time the first frame of the port arrived, waiting up to 10 s.
    Clock::time_point firstAt(FuturesPort port, std::size_t index = 0)
    {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            const auto frames = on(port);
            if (frames.size() > index)
                return frames[index].at;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no keep-alive";
        return Clock::now();
    }

    FuturesQuoteServer server;
    DVZoruTransport monitor{nullptr, nullptr};
    DVZoruTransport request{nullptr, nullptr};
    DVKeepActive_Fur keepAlive;
};

TEST(DVKeepActive_Fur, OneTickSendsOneFrameOnEachConnection)
{
    Rig rig;
    rig.keepAlive.OnTimer();
    EXPECT_EQ(rig.beforeMarker(FuturesPort::Monitor, rig.monitor), std::vector<std::string>{KEEP_ALIVE});
    EXPECT_EQ(rig.beforeMarker(FuturesPort::Request, rig.request), std::vector<std::string>{KEEP_ALIVE});
}

TEST(DVKeepActive_Fur, MonitorConnectionDownSkipsTheRequestConnectionThatTick)
{
    Rig rig;
    rig.monitor.Disconnect();
    rig.keepAlive.OnTimer();
    EXPECT_TRUE(rig.beforeMarker(FuturesPort::Request, rig.request).empty());
    EXPECT_TRUE(rig.on(FuturesPort::Monitor).empty());
}

TEST(DVKeepActive_Fur, ProductPeriodIs530Steps)
{
    DVZoruTransport a{nullptr, nullptr};
    DVZoruTransport b{nullptr, nullptr};
    DVKeepActive_Fur keepAlive(&a, &b);
    EXPECT_EQ(keepAlive.PeriodSteps(), 530);
    EXPECT_EQ(DVKeepActive_Fur(&a, &b, 1).PeriodSteps(), 10);
}

// Lower bounds only: a loaded machine makes ticks late, never early. The
// timer counts its first step at its start, so a period of 1 s ticks after
// nine sleeps of 100 ms.
TEST(DVKeepActive_Fur, NothingGoesOutBeforeThePeriodAndStartRestartsTheCount)
{
    Rig rig(1);
    const Clock::time_point started = Clock::now();
    rig.keepAlive.Start();
    const Clock::time_point first = rig.firstAt(FuturesPort::Monitor);
    EXPECT_GE(first - started, std::chrono::milliseconds(850));
    rig.firstAt(FuturesPort::Request);
    rig.keepAlive.Stop();

    const std::size_t before = rig.on(FuturesPort::Monitor).size();
    const Clock::time_point restarted = Clock::now();
    rig.keepAlive.Start();
    const Clock::time_point next = rig.firstAt(FuturesPort::Monitor, before);
    EXPECT_GE(next - restarted, std::chrono::milliseconds(850));
    rig.keepAlive.Stop();
    for (const LoggedFrame& f : rig.on(FuturesPort::Request))
        EXPECT_EQ(f.HexText(), KEEP_ALIVE);
}

TEST(DVKeepActive_Fur, StopWaitsForATickUnderWay)
{
    Rig rig(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool inSlot = false;
    bool release = false;
    // A slot after the keep-alive's on the same timer holds the tick open.
    auto hold = rig.keepAlive.TEST_Watchdog().Connect([&] {
        std::unique_lock<std::mutex> lock(mutex);
        inSlot = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    rig.keepAlive.Start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inSlot; }));
    }
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        rig.keepAlive.Stop();
        stopped.store(true);
    });
    // Gives a Stop that does not wait the chance to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load());
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    hold.disconnect();
}

} // namespace

} // namespace DVKeepActive_Fur_test
