/*
 * A timed lock built on a word that names its holder, where 0 means free. Take claims it by
 * compare-and-swap, and Release and TakeOver succeed only while the expected holder is still in
 * place. Both then bump the changes counter, the futex word on which waiting takers sleep.
 */
#include "SegmentLock.h"

#include "Futex.h"

#if defined(__SANITIZE_THREAD__)
#define DV_SEGMENT_LOCK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DV_SEGMENT_LOCK_TSAN 1
#endif
#endif

#ifdef DV_SEGMENT_LOCK_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {

void segmentLockAcquired(SegmentLockWord& lock)
{
#ifdef DV_SEGMENT_LOCK_TSAN
    __tsan_acquire(&lock);
#else
    (void)lock;
#endif
}

void segmentLockReleased(SegmentLockWord& lock)
{
#ifdef DV_SEGMENT_LOCK_TSAN
    __tsan_release(&lock);
#else
    (void)lock;
#endif
}

} // namespace

namespace SegmentLock {

// Touches no lock state: it only tells ThreadSanitizer of an ordering, and NoteReceived is its
// counterpart.
void NoteSent(SegmentLockWord& lock)
{
    segmentLockReleased(lock);
}

void NoteReceived(SegmentLockWord& lock)
{
    segmentLockAcquired(lock);
}

bool Take(SegmentLockWord& lock, uint32_t holder, uint32_t forId, int timeoutMs)
{
    if (holder == 0)
        return false;
    const auto deadline = ChannelFutex::DeadlineAfter(timeoutMs);
    for (;;) {
        // Read before the attempt: a release between the failed swap and the wait alters the
        // counter, so the wait returns at once instead of missing it.
        const uint32_t seen = lock.changes.load(std::memory_order_acquire);
        uint32_t expected = 0;
        if (lock.holder.compare_exchange_strong(expected, holder, std::memory_order_acquire)) {
            segmentLockAcquired(lock);
            lock.heldForId = forId;
            return true;
        }
        // Tested after the attempt, so a timeout of 0 still tries once.
        if (ChannelFutex::Clock::now() >= deadline)
            return false;
        ChannelFutex::WaitWhile(lock.changes, seen, deadline);
    }
}

bool Release(SegmentLockWord& lock, uint32_t holder)
{
    if (holder == 0)
        return false;
    uint32_t expected = holder;
    // Comes before the swap, since another taker may own the lock right after it.
    segmentLockReleased(lock);
    if (!lock.holder.compare_exchange_strong(expected, 0, std::memory_order_release))
        return false;
    lock.changes.fetch_add(1, std::memory_order_acq_rel);
    ChannelFutex::WakeAll(lock.changes);
    return true;
}

bool TakeOver(SegmentLockWord& lock, uint32_t from, uint32_t to, uint32_t forId)
{
    if (from == 0 || to == 0)
        return false;
    uint32_t expected = from;
    if (!lock.holder.compare_exchange_strong(expected, to, std::memory_order_acq_rel))
        return false;
    segmentLockAcquired(lock);
    lock.heldForId = forId;
    lock.changes.fetch_add(1, std::memory_order_acq_rel);
    ChannelFutex::WakeAll(lock.changes);
    return true;
}

uint32_t Holder(const SegmentLockWord& lock)
{
    return lock.holder.load(std::memory_order_acquire);
}

} // namespace SegmentLock

#undef DV_SEGMENT_LOCK_TSAN
