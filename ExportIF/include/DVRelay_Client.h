#pragma once
// The client end of a channel: registers with the master (telling it its
// process id and taking only the SETID meant for it), opens its own queue
// pair and the shared memory, takes and gives back the segment lock, and
// leaves. What DVLink and DVSheet build on; the test probe drives it. One
// thread at a time.
//
//   DVRelay_Client client;
//   if (!client.Register("DV_SharedMemory", "DV_MessageQue_", 0)) ...
//   if (client.TakeSegmentLock()) { write body; client.Send(request); }

#include <cstdint>
#include <memory>
#include <string>

#include "DVAI_InterMessage_t.h"
#include "RelaySharedBlock.h"

class RelayQueue;
class SharedObject;

class DVRelay_Client final
{
public:
    struct Timeouts
    {
        int sendMs = 2000;
        int registerMs = 2000;  // for the SETID
        int lockMs = 2000;
    };

    DVRelay_Client();
    ~DVRelay_Client();
    DVRelay_Client(const DVRelay_Client&) = delete;
    DVRelay_Client& operator=(const DVRelay_Client&) = delete;

    // Why a registration failed, for owners that report it in their own words.
    enum class RegisterFailure {
        NONE,
        BAD_NAMES,          // the scoped names could not be made
        NO_PUBLIC_QUEUE,    // no master has created the public pair
        SEND_TIMEOUT,       // REGIST found no room
        NO_ANSWER,          // no SETID for this process in time
        WRONG_SIZE,         // ... and what came instead was not 1296 bytes long
        NOT_SETID,          // ... and what came instead was not a SETID
        NO_PRIVATE_QUEUE,   // the own pair could not be opened
        NO_SEGMENT,         // the shared memory could not be opened or mapped
        REFUSED,            // the master answered with no id (it keeps no room for another client)
    };

    // The registration handshake; false (logged) leaves the client unregistered.
    bool Register(const std::string& sharedMemoryName, const std::string& queuePrefix, unsigned previousId,
                  RegisterFailure* failure = nullptr);
    unsigned Id() const { return m_id; }
    bool Registered() const { return m_block != nullptr; }
    RelaySharedBlock* Block() const { return m_block; }

    // For this process; false with "Lock shared memory timeout!" after lockMs.
    bool TakeSegmentLock();
    // Gives back a lock held for this process.
    bool ReleaseSegmentLock();

    bool Send(const DVAI_InterMessage_t& message);
    // Raw bytes on the own output queue, any size up to 1296 (tests).
    bool SendBytes(const void* data, std::size_t size);
    // The next message on the own input queue; one not 1296 bytes long is
    // dropped with a log line and the wait goes on.
    bool Receive(DVAI_InterMessage_t& message, int timeoutMs);
    // Without waiting: the waiting message's bytes and the size its sender
    // gave, which the caller checks. False when none waits.
    bool TryReceive(DVAI_InterMessage_t& message, std::size_t& size);
    // Waits up to timeoutMs for a message on the own input queue, taking
    // none; false at once when no queue is open.
    bool WaitForMessage(int timeoutMs);
    // Closes the queues and unmaps the segment in this process; the id stays.
    void Close();
    // UNREGIST with the id; the master answers UNREGIST_CONFIRM (Receive it).
    bool Unregister();

    void SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }

private:
    Timeouts m_timeouts;
    uint32_t m_pid;
    unsigned m_id = 0;
    std::unique_ptr<RelayQueue> m_in;
    std::unique_ptr<RelayQueue> m_out;
    std::unique_ptr<SharedObject> m_segment;
    RelaySharedBlock* m_block = nullptr;
};
