#pragma once
// Waiting on a 32-bit word shared between processes (not private futexes),
// with a monotonic deadline. Internal to the channel's sources.

#include <atomic>
#include <chrono>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace ChannelFutex {

using Clock = std::chrono::steady_clock;

// Sleeps while the word holds `expected`, at most until the deadline; spurious
// wake-ups are the caller's to loop on.
inline void WaitWhile(std::atomic<uint32_t>& word, uint32_t expected, Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // Never longer than 50 ms at a time, so a waker that died between its
    // change and its wake costs a waiter at most that.
    const long long slice = ns < 50000000LL ? ns : 50000000LL;
    timespec relative{static_cast<time_t>(slice / 1000000000LL), static_cast<long>(slice % 1000000000LL)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

inline void WakeAll(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

inline Clock::time_point DeadlineAfter(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

} // namespace ChannelFutex
