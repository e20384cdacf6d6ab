#pragma once
// A mutex with a time limit on taking it, built on std::mutex and a
// condition variable. std::timed_mutex waits in pthread_mutex_clocklock,
// which ThreadSanitizer does not see, so every lock taken that way is
// reported as a bad unlock. Not recursive; any thread. Meets the standard's
// TimedLockable requirements for the durations used here.
//
//   TimedMutex lock;
//   if (!lock.try_lock_for(std::chrono::milliseconds(30000)))
//       return fail("DeadLock!");
//   ... lock.unlock();

#include <chrono>
#include <condition_variable>
#include <mutex>

class TimedMutex final
{
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_free.wait(guard, [this] { return !m_locked; });
        m_locked = true;
    }
    bool try_lock()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_locked)
            return false;
        m_locked = true;
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& limit)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_free.wait_for(guard, limit, [this] { return !m_locked; }))
            return false;
        m_locked = true;
        return true;
    }
    // REQUIRES: the lock is held (by any thread: ownership is not tracked).
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_locked = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_locked = false;  // guarded by m_mutex
};
