#include "RelayQueue.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "Futex.h"

#if defined(__SANITIZE_THREAD__)
#define DV_RELAY_QUEUE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DV_RELAY_QUEUE_TSAN 1
#endif
#endif

#ifdef DV_RELAY_QUEUE_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {
constexpr uint32_t QUEUE_MAGIC = 0x32515644;  // "DVQ2": the lock is a thread id, no pthread mutex
// Thread ids above this are none the kernel gives (its PID_MAX_LIMIT).
constexpr uint32_t MAX_THREAD_ID = 4194304;

// Asked each time, never cached: a forked child's thread must not go on
// with its parent's id.
uint32_t ownThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Whether a lock word names no live thread: garbage written over the queue,
// or a holder killed inside its copy. A live thread of another user counts
// as alive (the master's look at the queue remakes one that stays taken).
bool holderGone(uint32_t holder)
{
    if (holder == 0 || holder > MAX_THREAD_ID || holder == ownThreadId())
        return true;  // we never lock twice: our own id there is garbage
    return kill(static_cast<pid_t>(holder), 0) != 0 && errno == ESRCH;
}

// The tests run both ends of a queue in one process, each mapping the cell
// at its own address, so ThreadSanitizer takes the cell's one lock for two
// and misses that a receive follows its send. A sanitizer sync address per
// queue name stands in for the cell.
void relayQueueHandOver(const std::string& name, bool sending)
{
#ifdef DV_RELAY_QUEUE_TSAN
    static char slots[4096];
    char* slot = &slots[std::hash<std::string>{}(name) % sizeof(slots)];
    if (sending)
        __tsan_release(slot);
    else
        __tsan_acquire(slot);
#else
    (void)name;
    (void)sending;
#endif
}
} // namespace

// Aligned as with the mutex it replaced: the object keeps its 1,360 bytes.
struct alignas(8) RelayQueue::Cell
{
    uint32_t magic;
    uint32_t capacity;
    // The thread id of the end inside a copy, 0 when free. A plain word any
    // byte pattern is a value of: a glibc mutex here aborts the process that
    // locks it once another process wrote garbage over it.
    std::atomic<uint32_t> holder;
    uint8_t reserved[36];        // the queue's layout of before kept
    std::atomic<uint32_t> seq;   // bumped on every change; futex word
    uint32_t full;               // set only once the message is whole
    uint32_t size;
    uint8_t data[MESSAGE_BYTES];
};

RelayQueue::RelayQueue(std::unique_ptr<SharedObject> object)
    : m_object(std::move(object)), m_cell(static_cast<Cell*>(m_object->Address()))
{
    static_assert(offsetof(Cell, seq) == 48 && offsetof(Cell, data) == 60 && sizeof(Cell) == 1360, "the queue's layout");
}

RelayQueue::~RelayQueue() = default;

std::unique_ptr<RelayQueue> RelayQueue::Create(const std::string& name, std::string& error)
{
    auto object = SharedObject::Create(name, sizeof(Cell), error);
    if (!object)
        return nullptr;
    new (object->Address()) Cell;
    std::unique_ptr<RelayQueue> queue(new RelayQueue(std::move(object)));
    queue->m_cell->seq.store(0);
    queue->initialise();
    return queue;
}

void RelayQueue::initialise()
{
    Cell* cell = m_cell;
    __atomic_store_n(&cell->magic, 0u, __ATOMIC_RELEASE);
    cell->capacity = MESSAGE_BYTES;
    cell->full = 0;
    cell->size = 0;
    std::memset(cell->reserved, 0, sizeof(cell->reserved));
    cell->holder.store(0, std::memory_order_release);
    // Last, so a client never sees a queue whose lock is not ready.
    __atomic_store_n(&cell->magic, QUEUE_MAGIC, __ATOMIC_RELEASE);
    cell->seq.fetch_add(1, std::memory_order_acq_rel);
    ChannelFutex::WakeAll(cell->seq);
    m_busyLooks = 0;
}

bool RelayQueue::Damaged()
{
    if (!m_object->SizeIntact())
        return true;
    if (__atomic_load_n(&m_cell->magic, __ATOMIC_ACQUIRE) != QUEUE_MAGIC || m_cell->capacity != MESSAGE_BYTES)
        return true;
    if (!lock(0))
        return ++m_busyLooks >= 3;
    m_busyLooks = 0;
    const bool bad = m_cell->full > 1 || (m_cell->full != 0 && m_cell->size > MESSAGE_BYTES);
    unlock();
    return bad;
}

void RelayQueue::Remake()
{
    if (!m_object->SizeIntact())
        m_object->RestoreSize();
    initialise();
}

std::unique_ptr<RelayQueue> RelayQueue::Open(const std::string& name, std::string& error)
{
    auto object = SharedObject::Open(name, sizeof(Cell), error);
    if (!object)
        return nullptr;
    const Cell* cell = static_cast<const Cell*>(object->Address());
    if (__atomic_load_n(&cell->magic, __ATOMIC_ACQUIRE) != QUEUE_MAGIC || cell->capacity != MESSAGE_BYTES) {
        error = "not a channel queue: " + name;
        return nullptr;
    }
    return std::unique_ptr<RelayQueue>(new RelayQueue(std::move(object)));
}

bool RelayQueue::Remove(const std::string& name)
{
    return SharedObject::Remove(name);
}

const std::string& RelayQueue::Name() const
{
    return m_object->Name();
}

bool RelayQueue::NameIntact() const
{
    return m_object->NameIntact();
}

bool RelayQueue::lock(int timeoutMs)
{
    // Holders keep the lock for a copy of 1296 bytes, so trying again after
    // a short pause costs nothing, and works on any libc and sanitizer.
    const auto deadline = ChannelFutex::DeadlineAfter(timeoutMs);
    const uint32_t self = ownThreadId();
    for (int tries = 0;; ++tries) {
        uint32_t seen = 0;
        if (m_cell->holder.compare_exchange_strong(seen, self, std::memory_order_acquire))
            return true;
        // Its holder died inside a send or receive, or the word is garbage:
        // the slot is whole either way (full is set last), so the queue goes
        // on as it is. Looked at on the first try and then every 2 ms.
        if ((tries % 40) == 0 && holderGone(seen)
            && m_cell->holder.compare_exchange_strong(seen, self, std::memory_order_acquire))
            return true;
        if (timeoutMs <= 0 || ChannelFutex::Clock::now() >= deadline)
            return false;
        usleep(50);
    }
}

void RelayQueue::unlock()
{
    // Nothing when the queue was made again (or taken over) meanwhile.
    uint32_t self = ownThreadId();
    m_cell->holder.compare_exchange_strong(self, 0, std::memory_order_release);
}

bool RelayQueue::TimedSend(const void* data, std::size_t size, int timeoutMs)
{
    if (size > MESSAGE_BYTES)
        return false;
    const auto deadline = ChannelFutex::DeadlineAfter(timeoutMs);
    for (;;) {
        const uint32_t seen = m_cell->seq.load(std::memory_order_acquire);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChannelFutex::Clock::now());
        if (lock(static_cast<int>(left.count() > 0 ? left.count() : 0) + 1)) {
            if (m_cell->full == 0) {
                relayQueueHandOver(Name(), true);
                std::memcpy(m_cell->data, data, size);
                m_cell->size = static_cast<uint32_t>(size);
                __atomic_store_n(&m_cell->full, 1u, __ATOMIC_RELEASE);
                m_cell->seq.fetch_add(1, std::memory_order_acq_rel);
                unlock();
                ChannelFutex::WakeAll(m_cell->seq);
                return true;
            }
            unlock();
        }
        if (ChannelFutex::Clock::now() >= deadline)
            return false;
        ChannelFutex::WaitWhile(m_cell->seq, seen, deadline);
    }
}

bool RelayQueue::TryReceive(void* out, std::size_t& size)
{
    if (__atomic_load_n(&m_cell->full, __ATOMIC_ACQUIRE) == 0 || !lock(0))
        return false;
    if (m_cell->full == 0) {
        unlock();
        return false;
    }
    relayQueueHandOver(Name(), false);
    size = m_cell->size;
    std::memcpy(out, m_cell->data, size < MESSAGE_BYTES ? size : MESSAGE_BYTES);
    m_cell->full = 0;
    m_cell->seq.fetch_add(1, std::memory_order_acq_rel);
    unlock();
    ChannelFutex::WakeAll(m_cell->seq);
    return true;
}

bool RelayQueue::TimedReceive(void* out, std::size_t& size, int timeoutMs)
{
    const auto deadline = ChannelFutex::DeadlineAfter(timeoutMs);
    for (;;) {
        const uint32_t seen = m_cell->seq.load(std::memory_order_acquire);
        if (TryReceive(out, size))
            return true;
        if (ChannelFutex::Clock::now() >= deadline)
            return false;
        // A busy lock (no change of seq) is retried after a short slice.
        ChannelFutex::WaitWhile(m_cell->seq, seen, std::min(deadline, ChannelFutex::Clock::now() + std::chrono::milliseconds(1)));
    }
}

bool RelayQueue::Full() const
{
    return __atomic_load_n(&m_cell->full, __ATOMIC_ACQUIRE) != 0;
}

bool RelayQueue::WaitForMessage(int timeoutMs)
{
    const uint32_t seen = m_cell->seq.load(std::memory_order_acquire);
    if (Full())
        return true;
    ChannelFutex::WaitWhile(m_cell->seq, seen, ChannelFutex::DeadlineAfter(timeoutMs));
    return Full();
}

uint32_t RelayQueue::Changes() const
{
    return m_cell->seq.load(std::memory_order_acquire);
}

bool RelayQueue::WaitForRoom(int timeoutMs)
{
    const uint32_t seen = m_cell->seq.load(std::memory_order_acquire);
    if (!Full())
        return true;
    ChannelFutex::WaitWhile(m_cell->seq, seen, ChannelFutex::DeadlineAfter(timeoutMs));
    return !Full();
}
