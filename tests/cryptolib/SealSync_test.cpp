// Locks and events of the os family across threads (run under TSan too).
// Waits on conditions with generous limits, never on fixed sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sealkit.h"

namespace SealSync_test {

namespace {

TEST(SealLock, OwnedRecursiveAndRefusedToOthers)
{
    SKLock* lock = nullptr;
    ASSERT_EQ(osCreateLock(&lock), 0);
    ASSERT_EQ(osLock(lock), 0);
    ASSERT_EQ(osLock(lock), 0);  // the holder takes it again
    ASSERT_EQ(osTryLock(lock), 0);
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(osTryLock(lock), -1006);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // at once
        EXPECT_EQ(osUnlock(lock), -1005);  // not the holder
    });
    other.join();
    // Released as often as taken, then free for others.
    ASSERT_EQ(osUnlock(lock), 0);
    ASSERT_EQ(osUnlock(lock), 0);
    std::thread stillHeld([&] { EXPECT_EQ(osTryLock(lock), -1006); });
    stillHeld.join();
    ASSERT_EQ(osUnlock(lock), 0);
    EXPECT_EQ(osUnlock(lock), -1005);  // no longer held
    std::thread taker([&] {
        EXPECT_EQ(osTryLock(lock), 0);
        EXPECT_EQ(osUnlock(lock), 0);
    });
    taker.join();
    osDestroyLock(lock);
    // A null handle does nothing and succeeds.
    EXPECT_EQ(osLock(nullptr), 0);
    EXPECT_EQ(osTryLock(nullptr), 0);
    EXPECT_EQ(osUnlock(nullptr), 0);
    osDestroyLock(nullptr);
}

TEST(SealLock, ExcludesAcrossThreads)
{
    SKLock* lock = nullptr;
    ASSERT_EQ(osCreateLock(&lock), 0);
    long counter = 0;  // guarded by the lock only: TSan sees any gap
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(osLock(lock), 0);
                ASSERT_EQ(osLock(lock), 0);
                ++counter;
                ASSERT_EQ(osUnlock(lock), 0);
                ASSERT_EQ(osUnlock(lock), 0);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    osDestroyLock(lock);
}

TEST(SealEvent, ManualAndAutomaticResetAndTimeOut)
{
    SKEvent* manual = nullptr;
    SKEvent* automatic = nullptr;
    ASSERT_EQ(osCreateEvent(&manual, 1, 0), 0);
    ASSERT_EQ(osCreateEvent(&automatic, 0, 1), 0);
    EXPECT_EQ(osWaitEvent(manual, 0), -1015);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(osWaitEvent(manual, 30), -1015);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // Initially set, automatic: one wait passes and resets it.
    EXPECT_EQ(osWaitEvent(automatic, 0), 0);
    EXPECT_EQ(osWaitEvent(automatic, 0), -1015);

    // A manual event lets every waiter through and stays set.
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(osWaitEvent(manual, SEALKIT_WAIT_FOREVER), 0);
            ++passed;
        });
    ASSERT_EQ(osSetEvent(manual), 0);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(osWaitEvent(manual, 0), 0);
    ASSERT_EQ(osResetEvent(manual), 0);
    EXPECT_EQ(osWaitEvent(manual, 0), -1015);

    // An automatic event passes one waiter per set.
    passed = 0;
    waiters.clear();
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (osWaitEvent(automatic, 60000) == 0)
                ++passed;
        });
    ASSERT_EQ(osSetEvent(automatic), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (passed < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(osWaitEvent(automatic, 0), -1015);  // the pass reset it
    ASSERT_EQ(osSetEvent(automatic), 0);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed, 2);

    osDestroyEvent(manual);
    osDestroyEvent(automatic);
    EXPECT_EQ(osWaitEvent(nullptr, 10), 0);
    EXPECT_EQ(osSetEvent(nullptr), 0);
    EXPECT_EQ(osResetEvent(nullptr), 0);
    osDestroyEvent(nullptr);
}

} // namespace

} // namespace SealSync_test
