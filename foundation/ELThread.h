#pragma once
// Base of every long-lived worker: at most one thread of its own and a bounded
// first-in first-out queue of messages that this thread handles.
//
// Threads: PostMessage, SendMessage, RequestStop and the state queries from
// any thread; Start, Stop, Join and SetMaxQueueLength from the owner's thread.
// The pump hands queued messages to HandleMessage on the object's thread;
// SendMessage runs HandleMessage on the caller's thread. A loop whose handler
// must not overlap itself holds m_handlerMutex for its whole handler: either
// its handler takes it, or its constructor calls serializeHandler and the
// base holds it around every call, queued or sent. The main loop's router
// takes it in neither way.
//
// Payloads: a delivered payload belongs to the receiver. A payload that this
// class refuses (queue full, abandoned loop) goes back to its MessageDataPool
// here; the sender must not release it again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct ELThreadMessage
{
    int32_t code = 0;
    int32_t value = 0;
    void* data = nullptr;  // payload or null; the receiver's once delivered
    bool sync = false;     // true when delivered by SendMessage
};

class ELThread
{
public:
    enum State : int32_t { STATE_NEW = 0, STATE_RUNNING = 1, STATE_STOPPED = 2 };
    static constexpr int32_t DEFAULT_QUEUE_LIMIT = 1000;

    ELThread();
    explicit ELThread(std::function<void()> body);
    // REQUIRES: the owner stopped the thread first.
    virtual ~ELThread();
    ELThread(const ELThread&) = delete;
    ELThread& operator=(const ELThread&) = delete;

    // Creates the thread on ELThreadEntry. False, with a level-3 log line, when
    // no thread can be created or one is still running.
    virtual bool Start();
    // Requests the stop and waits without time limit for the thread; the pump
    // first handles what is queued. Nothing when there is no thread.
    virtual void Stop();
    // The thread body: the stored body, if any, then state stopped.
    virtual void Run();
    // The base handles nothing and returns true.
    virtual bool HandleMessage(ELThreadMessage& message);
    // The pump: one queued message per pass, 1 ms sleep after every pass;
    // returns once a stop is requested and the queue is empty.
    virtual void ProcessMessages();

    // Waits for the thread to end by itself, then as Stop.
    void Join();

    void PostMessage(int code, int value, void* data);
    // Runs HandleMessage at once on the caller's thread; false without calling
    // it when the object is abandoned.
    bool SendMessage(int code, int value, void* data);

    int32_t GetState() const { return m_state.load(); }
    bool IsNew() const { return GetState() == STATE_NEW; }
    bool IsRunning() const { return GetState() == STATE_RUNNING; }
    bool IsStopped() const { return GetState() == STATE_STOPPED; }

    // Compared as unsigned: more than this many waiting refuses a message.
    void SetMaxQueueLength(int length) { m_maxQueueLength.store(length); }
    void RequestStop(bool stop) { m_stopRequested.store(stop); }

    // Messages waiting now.
    std::size_t TEST_QueueLength() const;

protected:
    // A posted message the full queue refuses, on the poster's thread, before
    // its payload goes back to its pool. The base does nothing.
    virtual void OnQueueRefused(const ELThreadMessage& message);
    // Once per pass of the pump, on the loop's thread. The base does nothing.
    virtual void OnPumpPass();

    // From now on nothing is accepted or handled; never cleared.
    void SetAbandon() { m_abandon.store(true); }
    bool IsAbandoned() const { return m_abandon.load(); }
    bool StopRequested() const { return m_stopRequested.load(); }

    // From now on the pump and SendMessage hold m_handlerMutex around every
    // HandleMessage call. Constructor only; the handler then must not take it.
    void serializeHandler() { m_serializeHandler = true; }

    // Taken by the base only after serializeHandler; see the class comment.
    std::mutex m_handlerMutex;

private:
    friend int ELThreadEntry(ELThread* thread);
    void joinThread();
    bool handle(ELThreadMessage& message);

    std::atomic<int32_t> m_state{STATE_NEW};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_abandon{false};
    std::atomic<int32_t> m_maxQueueLength{DEFAULT_QUEUE_LIMIT};
    bool m_serializeHandler = false;  // set during construction only

    mutable std::mutex m_queueMutex;
    std::deque<ELThreadMessage> m_queue;  // guarded by m_queueMutex

    // Owner's thread only.
    std::thread m_thread;
    std::function<void()> m_body;
};

// Entry of every ELThread's thread: seeds the thread's random generator, then
// runs the object. Returns 0.
int ELThreadEntry(ELThread* thread);

// Id of the calling thread, as the logger prints it.
uint32_t GetCurrentThreadID();
void ThreadSleep(unsigned milliseconds);
