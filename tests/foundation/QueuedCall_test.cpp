#include "QueuedCall.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

namespace QueuedCall_test {

namespace {

struct App
{
    int argc = 1;
    char name[16] = "QueuedCall_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

// A thread builds heap data and hands it over call by call while the
// receiving thread runs them: each call runs there, in posting order, and
// sees all the poster wrote. Under ThreadSanitizer this is also the check
// that the hand-over is seen as one.
TEST(QueuedCall, CallsFromAThreadRunOnTheObjectsThreadInOrderWithWhatThePosterBuilt)
{
    App app;
    QObject receiver;
    constexpr int CALLS = 300;
    const std::thread::id receiverThread = std::this_thread::get_id();
    std::vector<int> order;
    int wrongThread = 0;
    int wrongContent = 0;
    std::thread poster([&] {
        for (int call = 0; call < CALLS; ++call) {
            std::vector<std::string> lines;
            for (int line = 0; line <= call % 7; ++line)
                lines.push_back(std::to_string(call) + ':' + std::to_string(line));
            QueueCall(&receiver, [&, call, lines = std::move(lines)] {
                if (std::this_thread::get_id() != receiverThread)
                    ++wrongThread;
                bool whole = lines.size() == static_cast<std::size_t>(call % 7 + 1);
                for (std::size_t line = 0; whole && line < lines.size(); ++line)
                    whole = lines[line] == std::to_string(call) + ':' + std::to_string(line);
                if (!whole)
                    ++wrongContent;
                order.push_back(call);
            });
        }
    });
    while (order.size() < static_cast<std::size_t>(CALLS))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    poster.join();
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(wrongContent, 0);
    for (int call = 0; call < CALLS; ++call)
        ASSERT_EQ(order[static_cast<std::size_t>(call)], call);
}

// A call whose object dies before the loop reaches it never runs, and what
// it captured dies with it.
TEST(QueuedCall, ACallForAnObjectThatDiesFirstIsDroppedWithItsCaptures)
{
    App app;
    auto* receiver = new QObject;
    const auto token = std::make_shared<int>(0);
    bool ran = false;
    std::thread poster([&, held = token] { QueueCall(receiver, [&ran, held] { ran = true; }); });
    poster.join();
    EXPECT_EQ(token.use_count(), 2);  // the queued call's copy
    delete receiver;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

} // namespace QueuedCall_test
