// The refresh clock: ticks reach the master synchronously on the thread of
// the event loop that owns the timer, and stop with the timer.

#include <gtest/gtest.h>

#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

#include "DVSheet_TimerDiag.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"

namespace DVSheet_TimerDiag_test {

TEST(DVSheet_TimerDiagTicks, SendFreshOnTheApplicationThread)
{
    int argc = 1;
    char name[] = "DVSheet_TimerDiag_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    RecordingLoop master;
    QEventLoop loop;
    master.SetObserver([&loop](const RecordedMessage& m) {
        if (m.code == SYNDBMLOOP_FRESH)
            loop.quit();
    });
    auto timer = std::make_unique<DVSheet_TimerDiag>(&master);
    EXPECT_TRUE(timer->IsActive());
    timer->TEST_SetPeriod(1);
    for (int tick = 0; tick < 3; ++tick)
        loop.exec();
    timer.reset();
    QCoreApplication::processEvents();

    const auto ticks = master.Of(SYNDBMLOOP_FRESH);
    ASSERT_EQ(ticks.size(), 3u);
    for (const RecordedMessage& m : ticks) {
        EXPECT_TRUE(m.sync);
        EXPECT_EQ(m.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(master.Messages().size(), 3u);
}

} // namespace DVSheet_TimerDiag_test
