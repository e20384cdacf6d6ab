#pragma once
// A stand-in for the main message loop in tests and probes: an ELThread that
// keeps every message it receives (code, value, sync flag, a copy of the
// payload when its type is known for the code), answers a sent message with
// true, and releases the payload to its pool as a receiver would; or, for a
// code given a route, passes the message on to that loop in the mode it came
// in (the payload then travels on).
//
// Threads: any thread may post or send to it and read what it kept; Start and
// Stop from the owner's thread.
//
//   RecordingLoop main;
//   main.Start();
//   quoteLoop.PostMessage(QUOTE_GET_K_MODE, 0, nullptr);
//   ASSERT_TRUE(main.WaitCount(QUOTE_K_MODE, 1, 5000));

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ELThread.h"

struct RecordedMessage
{
    int code = 0;
    int value = 0;
    bool sync = false;
    bool hadData = false;
    const void* address = nullptr;  // the payload pointer as it arrived
    std::any payload;  // a copy of the payload when its type is known for the code
    std::chrono::steady_clock::time_point when;
    std::thread::id thread;  // the thread that handled it
};

class RecordingLoop final : public ELThread
{
public:
    // Knows the payload types of both quote engines' requests, answers and notifications.
    RecordingLoop();
    // Stops the thread.
    ~RecordingLoop() override;

    // Pumps until stopped.
    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // Messages of this code carry a T: keep a copy of it.
    template <typename T>
    void KeepPayload(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_copiers[code] = [](const void* data) { return std::any(*static_cast<const T*>(data)); };
    }
    // Messages of this code go on to the target, sent or posted as they came.
    void Route(int code, ELThread* target);
    // A sent message of this code is answered with this (true unless set);
    // a routed code answers what its target answered.
    void SetAnswer(int code, bool answer);
    // The same for the messages of the code that `when` accepts (it sees the
    // payload first, on the delivering thread, under this loop's lock); the
    // others are kept and given back here.
    void RouteIf(int code, ELThread* target, std::function<bool(const ELThreadMessage&)> when);
    // Called for every kept message, on the thread that delivered it.
    void SetObserver(std::function<void(const RecordedMessage&)> observer);

    std::vector<RecordedMessage> Messages() const;
    std::vector<RecordedMessage> Of(int code) const;
    std::size_t Count(int code) const;
    void Clear();
    // True once the predicate holds over the kept messages, within the time.
    bool WaitFor(const std::function<bool(const std::vector<RecordedMessage>&)>& done, int timeoutMs) const;
    bool WaitCount(int code, std::size_t count, int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedMessage> m_messages;
    std::map<int, std::function<std::any(const void*)>> m_copiers;
    struct RouteTo
    {
        ELThread* target = nullptr;
        std::function<bool(const ELThreadMessage&)> when;  // empty: every message
    };
    std::map<int, RouteTo> m_routes;
    std::map<int, bool> m_answers;
    std::function<void(const RecordedMessage&)> m_observer;
};

// The payload copy of a kept message; T() when it holds none of that type.
template <typename T>
T PayloadOf(const RecordedMessage& message)
{
    const T* value = std::any_cast<T>(&message.payload);
    return value ? *value : T();
}
