/*
 * Exercises a thread class with a message queue through small loops derived from it. PostMessage
 * queues a message that ProcessMessages later passes to HandleMessage on the loop's thread, while
 * SendMessage runs the same handler at once on the caller's thread and returns its result. Several
 * tests post before Start, or never start the loop, so that queue lengths do not depend on timing.
 * Stop lets the queue drain and waits for the thread, so what the handlers recorded is read after
 * it.
 */
#include "ELThread.h"

#include <atomic>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonFunction.h"
#include "LogCapture.h"
#include "MessageDataPool.h"

namespace ELThread_test {

namespace {

using TestSupport::LogCapture;

// A message loop that records what its handler sees.
class RecordingLoop final : public ELThread
{
public:
    struct Seen
    {
        int32_t code;
        int32_t value;
        void* data;
        bool sync;
        uint32_t threadId;
    };

    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        // This loop does not ask the base to hold m_handlerMutex, so the handler takes it here.
        // Combining this with serializeHandler() would lock a std::mutex twice on one thread.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        m_seen.push_back({message.code, message.value, message.data, message.sync, GetCurrentThreadID()});
        // SendMessage hands this result to its caller, so a message with the value REFUSE makes
        // the send return false.
        return message.value != REFUSE;
    }
    void Abandon() { SetAbandon(); }

    // Returns a copy made under the lock, so a test can walk the records without holding the
    // mutex.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        return m_seen;
    }

    static constexpr int32_t REFUSE = -1;

private:
    std::vector<Seen> m_seen;  // guarded by m_handlerMutex
};

TEST(ELThreadQueue, DefaultLimitKeeps1001WaitingAndRefusesThe1002nd)
{
    LogCapture log;
    MessageDataPool<int> pool;
    RecordingLoop loop;  // no pump: everything posted waits
    for (int code = 1; code <= 1001; ++code)
        loop.PostMessage(code, 0, nullptr);
    EXPECT_EQ(loop.TEST_QueueLength(), 1001u);
    EXPECT_TRUE(log.Starting("Message queue over length").empty());

    // Until the payload is given back the pool counts it as in use, so the later Acquire can
    // return the same address only if the refusal released it.
    int* payload = pool.Acquire();
    loop.PostMessage(1002, 0, payload);
    EXPECT_EQ(loop.TEST_QueueLength(), 1001u);
    const auto refused = log.Starting("Message queue over length");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, "Message queue over length, drop message 1002");
    EXPECT_EQ(refused[0].level, 2u);
    EXPECT_EQ(refused[0].tag, "ELThread");
    // The refused payload is back in its pool, not lost to it.
    EXPECT_EQ(pool.Acquire(), payload);
}

TEST(ELThreadQueue, LimitCountsWaitingMessagesAsUnsigned)
{
    struct Row
    {
        int limit;
        std::size_t waiting;
    };
    // A message is refused once the number already waiting exceeds the limit. With limit 3 the
    // fourth message still finds three waiting and goes in, and the fifth finds four and is
    // dropped. With limit 0 one message gets in.
    const Row rows[] = {{0, 1}, {3, 4}, {-1, 5000}};  // -1 is the largest unsigned limit
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        RecordingLoop loop;
        loop.SetMaxQueueLength(row.limit);
        for (int i = 0; i < 5000; ++i)
            loop.PostMessage(i, 0, nullptr);
        EXPECT_EQ(loop.TEST_QueueLength(), row.waiting);
    }
}

TEST(ELThreadQueue, PumpHandlesInOrderOnItsThreadAndDrainsBeforeStopping)
{
    RecordingLoop loop;
    // The handler records just the address, so a local is enough; the loop has stopped before it
    // goes out of scope.
    int payload = 0;
    // All twenty messages wait before the thread exists, so Stop directly after Start shows that a
    // stop request does not discard the queue.
    for (int code = 1; code <= 20; ++code)
        loop.PostMessage(code, code * 10, &payload);
    ASSERT_TRUE(loop.Start());
    EXPECT_TRUE(loop.IsRunning());
    loop.Stop();  // the queued messages are handled before the thread ends
    EXPECT_TRUE(loop.IsStopped());

    const auto seen = loop.seen();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[i].code, i + 1);
        EXPECT_EQ(seen[i].value, (i + 1) * 10);
        EXPECT_EQ(seen[i].data, &payload);
        EXPECT_FALSE(seen[i].sync);
        EXPECT_NE(seen[i].threadId, GetCurrentThreadID());
    }
}

TEST(ELThreadQueue, SendRunsTheHandlerOnTheCallersThreadAndReturnsItsResult)
{
    // With no pump running, a result can come only from a direct call of the handler on this
    // thread.
    RecordingLoop loop;  // never started
    EXPECT_TRUE(loop.SendMessage(7, 1, nullptr));
    EXPECT_FALSE(loop.SendMessage(8, RecordingLoop::REFUSE, nullptr));
    const auto seen = loop.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].sync);
    EXPECT_EQ(seen[0].threadId, GetCurrentThreadID());
    EXPECT_EQ(loop.TEST_QueueLength(), 0u);
}

TEST(ELThreadQueue, AbandonedLoopDropsEverythingAndGivesPayloadsBack)
{
    LogCapture log;
    MessageDataPool<int> pool;
    RecordingLoop loop;
    int* queued1 = pool.Acquire();
    int* queued2 = pool.Acquire();
    int* posted = pool.Acquire();
    int* sent = pool.Acquire();
    loop.PostMessage(1031, 0, queued1);
    loop.PostMessage(1033, 0, queued2);
    // The order matters: 1031 and 1033 are already queued and stay there until the pump takes them
    // out with a log line each, while 1051 and 1053 arrive afterwards and are turned away without
    // one.
    loop.Abandon();

    loop.PostMessage(1051, 0, posted);  // dropped silently
    EXPECT_EQ(loop.TEST_QueueLength(), 2u);
    EXPECT_FALSE(loop.SendMessage(1053, 0, sent));

    ASSERT_TRUE(loop.Start());
    loop.Stop();
    EXPECT_TRUE(loop.seen().empty());  // the handler never ran

    std::vector<std::string> dropped;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.tag, "ELThread");
        EXPECT_EQ(line.level, 4u) << line.text;
        dropped.push_back(line.text);
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"Abandon message 1031", "Abandon message 1033"}));

    // All four payloads are idle again: four acquires return them and nothing new.
    std::set<int*> again;
    for (int i = 0; i < 4; ++i)
        again.insert(pool.Acquire());
    // Comparing sets catches two mistakes. A payload that was lost would be replaced by a new
    // address, and one given back twice would leave fewer than four distinct addresses.
    EXPECT_EQ(again, (std::set<int*>{queued1, queued2, posted, sent}));
}

TEST(ELThreadLifecycle, StatesStopOnNewObjectAndRestart)
{
    RecordingLoop loop;
    // Stopping a loop that was never started must return and leave it in state 0, not move it to
    // state 2.
    loop.Stop();
    EXPECT_TRUE(loop.IsNew());
    EXPECT_EQ(loop.GetState(), 0);

    // A stopped loop can be started again and goes from state 2 back to 1. The records are kept
    // between runs, so after the second run there are two of them, with codes 101 and 102.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(loop.Start());
        EXPECT_EQ(loop.GetState(), 1);
        loop.PostMessage(100 + run, 0, nullptr);
        loop.Stop();
        EXPECT_EQ(loop.GetState(), 2);
        ASSERT_EQ(loop.seen().size(), static_cast<std::size_t>(run));
        EXPECT_EQ(loop.seen().back().code, 100 + run);
    }
}

TEST(ELThreadLifecycle, BodyRunsOnASeededThreadAndEndsStopped)
{
    // An unseeded generator starts from 1; the thread's is seeded with the time.
    auto firstDraw = [](uint32_t seed) { return static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF); };
    // Both values are written on the worker's thread and read here after Join.
    std::atomic<int> draw{-1};
    std::atomic<uint32_t> bodyThread{0};
    ELThread worker([&] {
        draw = CommonFunction::Rand15();
        bodyThread = GetCurrentThreadID();
    });
    // The clock is read before Start and again after Join, so the second in which the thread was
    // seeded lies between the two readings.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_TRUE(worker.Start());
    worker.Join();
    const auto after = static_cast<uint32_t>(std::time(nullptr));

    EXPECT_TRUE(worker.IsStopped());
    EXPECT_NE(bodyThread.load(), GetCurrentThreadID());
    // The run may cross a second boundary, so the first draw for each second in the range is
    // accepted. As an example of the formula, seed 1 gives 214013 + 2531011 = 2745024, and
    // shifting that right by 16 bits gives 41.
    std::set<int> expected;
    for (uint32_t t = before; t <= after; ++t)
        expected.insert(firstDraw(t));
    EXPECT_EQ(expected.count(draw.load()), 1u) << draw.load();
}

// Whether the handler lock is held while the handler runs, posted or sent.
class LockProbeLoop final : public ELThread
{
public:
    explicit LockProbeLoop(bool serialized)
    {
        if (serialized)
            serializeHandler();
    }
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        const bool free = m_handlerMutex.try_lock();
        if (free)
            m_handlerMutex.unlock();
        (message.sync ? m_heldWhenSent : m_heldWhenPosted) = !free;
        return true;
    }

    std::atomic<bool> m_heldWhenSent{false};
    std::atomic<bool> m_heldWhenPosted{false};
};

// The base holds the lock only for a loop that asked it to; any other loop
// (the main loop's router, a loop that takes the lock in its handler) finds
// it free.
TEST(ELThreadHandlerLock, TheBaseHoldsItOnlyWhenAsked)
{
    for (bool serialized : {false, true}) {
        SCOPED_TRACE(serialized);
        LockProbeLoop loop(serialized);
        // Both flags start as the opposite of the expected answer, so the test also fails if a
        // handler call never happens.
        loop.m_heldWhenSent = !serialized;
        loop.m_heldWhenPosted = !serialized;
        ASSERT_TRUE(loop.SendMessage(1, 0, nullptr));
        loop.PostMessage(2, 0, nullptr);
        ASSERT_TRUE(loop.Start());
        loop.Stop();
        EXPECT_EQ(loop.m_heldWhenSent.load(), serialized);
        EXPECT_EQ(loop.m_heldWhenPosted.load(), serialized);
    }
}

// A loop that leaves the handler lock to the base: its handler takes no lock
// and counts every time another message, posted or sent, is inside it too.
class OverlapLoop final : public ELThread
{
public:
    static constexpr int32_t SENT = 1;
    static constexpr int32_t POSTED = 2;

    // The lock is requested in the constructor, before the loop can be started or sent a message.
    OverlapLoop() { serializeHandler(); }
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        std::atomic<int>& mine = message.sync ? m_insideSync : m_insideQueued;
        const std::atomic<int>& other = message.sync ? m_insideQueued : m_insideSync;
        // fetch_add returns the count before the addition, so a nonzero result means that another
        // message of the same kind is already inside. The second test looks for one of the other
        // kind.
        if (mine.fetch_add(1) != 0 || other.load() != 0)
            ++m_overlaps;
        if (message.sync != (message.value == SENT))
            ++m_wrongFlag;
        // These counters are plain ints changed from nine threads. They add up correctly because
        // the base holds the handler lock around this function.
        ++(message.sync ? m_sent : m_posted);
        // The volatile counter keeps the loop from being optimised away. It stretches the time
        // spent inside the handler, so a missing lock would show up as an overlap.
        for (volatile int spin = 0; spin < 200; spin = spin + 1) {
        }
        if (other.load() != 0)
            ++m_overlaps;
        mine.fetch_sub(1);
        return true;
    }

    // Read after the senders and the pump have ended.
    int m_overlaps = 0, m_wrongFlag = 0, m_sent = 0, m_posted = 0;

private:
    std::atomic<int> m_insideSync{0};
    std::atomic<int> m_insideQueued{0};
};

TEST(ELThreadHandlerLock, SentAndQueuedMessagesNeverOverlap)
{
    constexpr int SENDERS = 8;
    constexpr int PER_SENDER = 12500;  // 100,000 messages
    constexpr int POST_EVERY = 100;    // the pump takes one per millisecond
    OverlapLoop loop;
    ASSERT_TRUE(loop.Start());
    std::vector<std::thread> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([&loop] {
            for (int i = 0; i < PER_SENDER; ++i) {
                // Each sender posts 125 messages, 1000 in all. The default limit lets 1001 wait,
                // so none is dropped even if the pump falls behind.
                if (i % POST_EVERY == 0)
                    loop.PostMessage(i, OverlapLoop::POSTED, nullptr);
                else
                    loop.SendMessage(i, OverlapLoop::SENT, nullptr);
            }
        });
    }
    for (auto& t : senders)
        t.join();
    // Stop comes after the senders have been joined, so no message is posted once the queue has
    // drained.
    loop.Stop();

    // 8 * (12500 / 100) = 1000 posted messages, which leaves 100000 - 1000 = 99000 sent ones.
    const int posted = SENDERS * (PER_SENDER / POST_EVERY);
    EXPECT_EQ(loop.m_posted, posted);
    EXPECT_EQ(loop.m_sent, SENDERS * PER_SENDER - posted);
    EXPECT_EQ(loop.m_overlaps, 0);
    EXPECT_EQ(loop.m_wrongFlag, 0);
}

} // namespace

} // namespace ELThread_test
