#pragma once
// A named queue of one message of at most 1296 bytes between processes of
// one user: timed send, non-blocking and timed receive. Its lock is a word
// holding the thread id of the end inside a copy, so a process killed inside
// a send or a receive leaves the queue usable (the next one to lock it takes
// it over), the message slot is marked full only once it is whole, and no
// bytes another process writes over the queue can make a lock abort. Created by the master, opened by
// clients (ChannelObjects.h for the checks). Any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SharedObject;

class RelayQueue final
{
public:
    static constexpr std::size_t MESSAGE_BYTES = 1296;

    ~RelayQueue();
    RelayQueue(const RelayQueue&) = delete;
    RelayQueue& operator=(const RelayQueue&) = delete;

    // Removes any object of the name and creates an empty queue. Null with
    // `error` set on failure.
    static std::unique_ptr<RelayQueue> Create(const std::string& name, std::string& error);
    static std::unique_ptr<RelayQueue> Open(const std::string& name, std::string& error);
    static bool Remove(const std::string& name);

    // False when the slot stayed full for timeoutMs (or size > 1296).
    bool TimedSend(const void* data, std::size_t size, int timeoutMs);
    // The waiting message, if any, without waiting: its bytes (at most 1296)
    // and the size its sender gave, which the caller checks.
    bool TryReceive(void* out, std::size_t& size);
    bool TimedReceive(void* out, std::size_t& size, int timeoutMs);
    // Whether a message waits now (a hint: it may go at once).
    bool Full() const;
    // Waits up to timeoutMs for a message to arrive, without taking it; true
    // when one waits (a hint, as Full).
    bool WaitForMessage(int timeoutMs);
    // Sleeps at most timeoutMs while a message waits; true when the slot is free.
    bool WaitForRoom(int timeoutMs);
    // A count that moves on every send and receive: unchanged while a
    // message waits, its reader has taken nothing since.
    uint32_t Changes() const;

    const std::string& Name() const;
    // Whether the name still leads to this queue (SharedObject::NameIntact).
    bool NameIntact() const;

    // For the queue's creator, looked at now and then: true when another
    // process wrote over the queue (its marks or size are not a queue's, its
    // lock is broken, or stays taken over three looks in a row; a holder
    // keeps it for one copy). Remake then gives it a fresh empty state in
    // place, so every end that opened it goes on with it.
    bool Damaged();
    void Remake();

    // Tests: the lock taken and kept, as by an end stopped inside a send
    // (false when it stayed busy for timeoutMs); given back by the release.
    bool TEST_HoldLock(int timeoutMs) { return lock(timeoutMs); }
    void TEST_ReleaseLock() { unlock(); }

private:
    struct Cell;
    explicit RelayQueue(std::unique_ptr<SharedObject> object);
    void initialise();
    bool lock(int timeoutMs);
    void unlock();

    std::unique_ptr<SharedObject> m_object;
    Cell* m_cell;
    int m_busyLooks = 0;  // Damaged's caller only
};
