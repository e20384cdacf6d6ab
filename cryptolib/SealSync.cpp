// Locks and events of the os family, shared between threads. A lock is
// recursive and owned: only its holder releases it. Event waits run on the
// monotonic clock.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "sealkit.h"

// Both kinds of object pair a mutex with a condition variable, and the mutex is held just long
// enough to read or change the fields beside it. Holding a lock is therefore recorded in owner and
// depth, not by keeping the mutex, and a blocked thread sleeps on the condition variable until a
// release or a set wakes it. Lock and event operations turn exceptions into error codes and treat
// a null handle as success with nothing done. An object must not be destroyed while a thread still
// uses it.
struct SKLock
{
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    // Zero means free. Above zero it counts the holder's nested locks, and owner has a meaning
    // just then.
    int depth = 0;
};

struct SKEvent
{
    std::mutex mutex;
    std::condition_variable signalled;
    bool manualReset = false;
    // Stays true until an automatic wait consumes it or a reset clears it, so a set with nobody
    // waiting is kept, and two sets in a row count as one.
    bool set = false;
};

extern "C" {

int osCreateLock(SKLock** lock)
{
    if (!lock)
        return SK_ERR_NOMEM_UTIL;
    try {
        *lock = new SKLock;
        return 0;
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM_UTIL;
    } catch (...) {
        return SK_ERR_LOCK;
    }
}

void osDestroyLock(SKLock* lock) { delete lock; }

int osLock(SKLock* lock)
{
    if (!lock)
        return 0;
    try {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(lock->mutex);
        // Waiting gives up the mutex, which lets the holder in to unlock. The owner test passes a
        // holder straight through: its second osLock takes depth from 1 to 2 instead of blocking
        // on itself.
        lock->released.wait(guard, [&] { return lock->depth == 0 || lock->owner == self; });
        lock->owner = self;
        ++lock->depth;
        return 0;
    } catch (...) {
        return SK_ERR_LOCK;
    }
}

int osTryLock(SKLock* lock)
{
    if (!lock)
        return 0;
    try {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(lock->mutex);
        if (lock->depth > 0 && lock->owner != self)
            return SK_ERR_LOCK_BUSY;
        lock->owner = self;
        ++lock->depth;
        return 0;
    } catch (...) {
        return SK_ERR_LOCK;
    }
}

int osUnlock(SKLock* lock)
{
    if (!lock)
        return 0;
    try {
        std::lock_guard<std::mutex> guard(lock->mutex);
        if (lock->depth == 0 || lock->owner != std::this_thread::get_id())
            return SK_ERR_LOCK;
        // After two osLock calls the first unlock leaves depth at 1 and wakes nobody. At zero one
        // wake is enough, since a single waiter can take the lock.
        if (--lock->depth == 0) {
            lock->owner = std::thread::id();
            lock->released.notify_one();
        }
        return 0;
    } catch (...) {
        return SK_ERR_LOCK;
    }
}

int osCreateEvent(SKEvent** event, int manualReset, int initiallySet)
{
    if (!event)
        return SK_ERR_NOMEM_UTIL;
    try {
        *event = new SKEvent;
        (*event)->manualReset = manualReset != 0;
        (*event)->set = initiallySet != 0;
        return 0;
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM_UTIL;
    } catch (...) {
        return SK_ERR_EVENT;
    }
}

void osDestroyEvent(SKEvent* event) { delete event; }

int osWaitEvent(SKEvent* event, unsigned int milliseconds)
{
    if (!event)
        return 0;
    try {
        std::unique_lock<std::mutex> guard(event->mutex);
        auto isSet = [&] { return event->set; };
        if (milliseconds == SEALKIT_WAIT_FOREVER) {
            event->signalled.wait(guard, isSet);
        } else {
            // The deadline is fixed once, so early wakeups do not stretch the wait. With 0
            // milliseconds this is a poll that still succeeds on a set event.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            if (!event->signalled.wait_until(guard, deadline, isSet))
                return SK_ERR_EVENT_TIMEOUT;
        }
        // Cleared under the same mutex hold that saw it set, so two waiters cannot both consume
        // one set.
        if (!event->manualReset)
            event->set = false;
        return 0;
    } catch (...) {
        return SK_ERR_EVENT;
    }
}

int osSetEvent(SKEvent* event)
{
    if (!event)
        return 0;
    try {
        std::lock_guard<std::mutex> guard(event->mutex);
        event->set = true;
        // An automatic event lets one waiter through, a manual one all of them.
        if (event->manualReset)
            event->signalled.notify_all();
        else
            event->signalled.notify_one();
        return 0;
    } catch (...) {
        return SK_ERR_EVENT;
    }
}

int osResetEvent(SKEvent* event)
{
    if (!event)
        return 0;
    try {
        std::lock_guard<std::mutex> guard(event->mutex);
        event->set = false;
        return 0;
    } catch (...) {
        return SK_ERR_EVENT;
    }
}

} // extern "C"
