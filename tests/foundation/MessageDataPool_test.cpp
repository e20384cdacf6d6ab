/*
 * Checks a pool that hands out objects, takes them back for reuse and deletes them all when it
 * ends. Payload counts its live instances, so the tests can see when the pool creates and deletes.
 * The cases go from one object's round trip, through the choice among idle ones, foreign objects
 * and the lookup of the owning pool by bare address, to eight threads sharing one pool.
 */
#include "MessageDataPool.h"

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace MessageDataPool_test {

namespace {

// Counts live objects, so deletion by the pool is visible.
struct Payload
{
    static std::atomic<int> alive;
    int value = 0;
    // True while a thread of the last test has the object to itself.
    std::atomic<bool> held{false};
    Payload() { ++alive; }
    ~Payload() { --alive; }
};
std::atomic<int> Payload::alive{0};

TEST(MessageDataPool, ReusesTheReleasedObjectWithItsOldContent)
{
    MessageDataPool<Payload> pool;
    Payload* first = pool.Acquire();
    EXPECT_EQ(Payload::alive, 1);
    first->value = 42;
    pool.Release(first);
    pool.Release(first);  // again: no effect
    Payload* again = pool.Acquire();
    EXPECT_EQ(again, first);
    // Release does not reset an object, so a caller must expect the values of its last use.
    EXPECT_EQ(again->value, 42);
    EXPECT_EQ(Payload::alive, 1);
}

TEST(MessageDataPool, HandsOutTheIdleObjectOfTheLowestAddress)
{
    MessageDataPool<Payload> pool;
    Payload* a = pool.Acquire();
    Payload* b = pool.Acquire();
    Payload* c = pool.Acquire();
    EXPECT_EQ((std::set<Payload*>{a, b, c}).size(), 3u);
    pool.Release(c);
    pool.Release(a);
    pool.Release(b);
    // std::less orders pointers to unrelated objects, which plain < does not guarantee.
    EXPECT_EQ(pool.Acquire(), std::min({a, b, c}, std::less<Payload*>()));
}

TEST(MessageDataPool, AdoptsForeignObjectsAndDeletesAllAtItsEnd)
{
    {
        MessageDataPool<Payload> pool;
        Payload* foreign = new Payload;
        pool.Release(foreign);
        EXPECT_EQ(pool.Acquire(), foreign);
        pool.Acquire();           // a new one, still in use at the end
        pool.Release(nullptr);    // never entered: it would be handed out
        EXPECT_NE(pool.Acquire(), nullptr);
        // The adopted object plus two made by Acquire, since nothing was idle at either call.
        EXPECT_EQ(Payload::alive, 3);
    }
    EXPECT_EQ(Payload::alive, 0);
}

TEST(MessageDataPool, GiveBackFindsTheOwningPool)
{
    MessageDataPool<int> ints;
    MessageDataPool<Payload> payloads;
    int* i = ints.Acquire();
    Payload* p = payloads.Acquire();
    int stray = 0;
    MessageDataPools::GiveBack(p);
    MessageDataPools::GiveBack(&stray);  // in no pool: nothing happens
    MessageDataPools::GiveBack(reinterpret_cast<void*>(uintptr_t{7}));  // a number in the data word
    MessageDataPools::GiveBack(nullptr);
    EXPECT_EQ(payloads.Acquire(), p);
    EXPECT_NE(ints.Acquire(), i);  // still in use
}

TEST(MessageDataPool, ThreadsNeverShareAnObject)
{
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 5000;
    std::atomic<int> shared{0};
    {
        MessageDataPool<Payload> pool;
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int r = 0; r < ROUNDS; ++r) {
                    Payload* p = pool.Acquire();
                    if (p->held.exchange(true))
                        ++shared;
                    p->value = t;  // plain field: a data race if two threads held it
                    // Cleared before the object goes back, or the next holder would see true and
                    // count a false share.
                    p->held = false;
                    if (r % 2 == 0)
                        pool.Release(p);
                    else
                        MessageDataPools::GiveBack(p);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // Each thread holds at most one object at a time, so 40000 acquisitions need no more than
        // eight.
        EXPECT_LE(Payload::alive, THREADS);
    }
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(Payload::alive, 0);
}

} // namespace

} // namespace MessageDataPool_test
