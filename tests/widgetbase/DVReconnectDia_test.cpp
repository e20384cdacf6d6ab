#include "DVReconnectDia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DVReconnectDia_test {

namespace {

int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A joined thread may stay listed a moment after the join (the kernel
// releases it last): the count is given that moment to settle.
bool threadsSettleAt(int count)
{
    return TestSupport::PollUntil([count] { return threadCount() == count; }, 5000);
}

// The same for a count taken while an earlier test's joined thread may
// still have been listed: at most that many.
bool threadsSettleAtMost(int count)
{
    return TestSupport::PollUntil([count] { return threadCount() <= count; }, 5000);
}

QPushButton* button(DVReconnectDia& dialog, const char* text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text))
            return b;
    return nullptr;
}

QString countdown(int seconds)
{
    return QStringLiteral("Will reconnect after %1 second...").arg(seconds);
}

// The ticks are driven here; the timer's own run is not waited for.
TEST(DVReconnectDia, CountsDownAndConfirmsWithoutShowingZero)
{
    DVReconnectDia dialog(nullptr);
    EXPECT_TRUE(dialog.LabelText().isEmpty());
    dialog.show();
    EXPECT_EQ(dialog.LabelText(), countdown(59));
    for (int left = 58; left >= 1; --left) {
        dialog.TimeCount_SLOT();
        ASSERT_EQ(dialog.LabelText(), countdown(left));
    }
    EXPECT_TRUE(dialog.isVisible());
    dialog.TimeCount_SLOT();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_EQ(dialog.LabelText(), countdown(1));
}

TEST(DVReconnectDia, ButtonsAndEscStopTheTimerAndAShowStartsAgain)
{
    DVReconnectDia dialog(nullptr);
    int stopped = threadCount();  // no timer before the first show
    dialog.show();
    dialog.TimeCount_SLOT();
    QTest::mouseClick(button(dialog, "Cancel/Quit"), Qt::LeftButton);
    EXPECT_EQ(dialog.ExitCode(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(threadsSettleAtMost(stopped));
    stopped = threadCount();

    dialog.show();
    EXPECT_EQ(dialog.LabelText(), countdown(59));
    EXPECT_EQ(threadCount(), stopped + 1);
    QTest::mouseClick(button(dialog, "Reconnect"), Qt::LeftButton);
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_TRUE(threadsSettleAt(stopped));

    // Esc after a confirmed run: 1, and the timer is gone with the window.
    dialog.show();
    EXPECT_EQ(dialog.ExitCode(), 1);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ExitCode(), 1);
    EXPECT_TRUE(threadsSettleAt(stopped));
    dialog.show();
    EXPECT_EQ(threadCount(), stopped + 1);
    EXPECT_EQ(dialog.LabelText(), countdown(59));
    dialog.close();
    EXPECT_TRUE(threadsSettleAt(stopped));
}

// A real second: 59 at once, 58 from the timer's thread a second later,
// never sooner than half of it.
TEST(DVReconnectDia, TheTimerTicksOnceASecond)
{
    DVReconnectDia dialog(nullptr);
    const auto start = std::chrono::steady_clock::now();
    dialog.show();
    EXPECT_EQ(dialog.LabelText(), countdown(59));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return dialog.Count() <= 58; }, 10000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(dialog.LabelText(), countdown(58));
    EXPECT_GE(elapsed, std::chrono::milliseconds(500));
    dialog.close();
}

// A tick the timer queued just before Cancel arrives after the next show:
// it belongs to the old run and must not count in the new one.
TEST(DVReconnectDia, ATickOfAStoppedRunIsDropped)
{
    DVReconnectDia dialog(nullptr);
    std::atomic<int> emitted{0};
    QObject::connect(&dialog, &DVReconnectDia::TimeCount_SIGNAL, &dialog, [&] { ++emitted; }, Qt::DirectConnection);
    dialog.show();
    // No events run meanwhile: the tick waits in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (emitted.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(emitted.load(), 1);
    dialog.Cancel_SLOT();
    dialog.show();
    EXPECT_EQ(dialog.Count(), 59);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Count(), 59);
    EXPECT_EQ(dialog.LabelText(), countdown(59));
    EXPECT_EQ(dialog.ExitCode(), 1);
    dialog.close();
}

TEST(DVReconnectDia, ExecEndsWithReconnect)
{
    DVReconnectDia dialog(nullptr);
    QTimer::singleShot(0, &dialog, [&] { button(dialog, "Reconnect")->click(); });
    dialog.exec();
    EXPECT_EQ(dialog.ExitCode(), 0);
}

} // namespace

} // namespace DVReconnectDia_test
