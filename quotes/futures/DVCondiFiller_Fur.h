#pragma once
// A futures filler whose reply the receive loop decodes: after sending, the
// fill waits until the loop reports a reply of the filler's kind, or for at
// most 10,000 ms. Replies are counted, so one that is decoded before the
// fill begins to wait still ends the wait; any reply of the kind does, for
// whichever security. NotifyReply from any thread; the rest from the fill's.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "DVAbstractFiller_Fur.h"

class DVCondiFiller_Fur : public DVAbstractFiller_Fur
{
public:
    static constexpr int WAIT_TIMEOUT_MS = 10000;

    explicit DVCondiFiller_Fur(DVZoruTransport* connection);
    ~DVCondiFiller_Fur() override;

    // A reply of this filler's kind has been stored; wakes every waiter.
    void NotifyReply();

    void TEST_SetWaitTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

protected:
    // Sends the frame and waits for the next reply: FILLER_DONE,
    // FILLER_CONNECTION_FAILED (nothing waited for) or FILLER_TIMED_OUT
    // (logged at level 2 after `who`). REQUIRES: the fill lock held.
    int SendAndWait(const uint8_t* frame, std::size_t length, const char* who);

private:
    // True when the count passed `mark` before the deadline.
    bool waitReply(uint64_t mark);

    std::mutex m_waitMutex;
    std::condition_variable m_replied;
    uint64_t m_replies = 0;  // guarded by m_waitMutex
    int m_timeoutMs = WAIT_TIMEOUT_MS;  // set before use
};
