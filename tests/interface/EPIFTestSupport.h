#pragma once
// Helpers of the interface server's tests: a channel master of this test
// process's own names, requests written into its data area as a client
// writes them, and a check that neither of the master's locks stays taken.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "DVRelay_Client.h"
#include "DVRelay_Master.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"

namespace EPIFTest {

// Opens a master on names of this process; the test's own tag keeps
// parallel tests apart.
inline bool OpenOwnMaster(DVRelay_Master& master, const std::string& test)
{
    const std::string tag = test + "-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    return master.Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
}

using BodyFn = std::function<void(EPIFOArchive&)>;

// Writes a request body (header first) at the start of the data area, as a
// client does before sending; an empty function leaves the area as it is.
inline void WriteBody(DVRelay_Master& master, const BodyFn& body)
{
    RelaySharedBlock* block = master.Lock();
    block->SetEnd();
    if (body) {
        std::memset(block->Area(), 0, 4096);
        EPIFOArchive out(block->Area(), block->AreaSize());
        body(out);
    }
    master.Unlock();
}

// Raw bytes at the start of the data area (no header added).
inline void WriteRaw(DVRelay_Master& master, const void* bytes, std::size_t size)
{
    RelaySharedBlock* block = master.Lock();
    std::memcpy(block->Area(), bytes, size);
    master.Unlock();
}

// True when another thread can take the master mutex within the time.
inline bool MasterMutexFree(DVRelay_Master& master, int timeoutMs = 5000)
{
    auto taken = std::async(std::launch::async, [&master] {
        master.Lock();
        master.Unlock();
        return true;
    });
    return taken.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

struct Reply
{
    uint64_t type = 0;
    uint64_t value = 0;
    std::string body;  // the first bytes of the area
};

// A client that asks as the interface library does: one request, then the
// next reply that is not a push.
class AskingClient
{
public:
    static constexpr std::size_t BODY_BYTES = 4096;

    bool Register(unsigned previousId = 0)
    {
        return relay.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix,
                              previousId);
    }
    // A push holds the lock for this client until it is read: read pushes
    // while waiting for the lock, as the interface library's reader does.
    bool TakeLock()
    {
        DVRelay_Client::Timeouts t;
        t.lockMs = 50;
        relay.SetTimeouts(t);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (relay.TakeSegmentLock())
                return true;
            DVAI_InterMessage_t push;
            while (relay.Receive(push, 0))
                relay.ReleaseSegmentLock();
        }
        return false;
    }
    Reply Ask(uint64_t type, uint64_t value, const std::function<void(EPIFOArchive&)>& body)
    {
        Reply reply;
        if (!TakeLock())
            return reply;
        if (body) {
            EPIFOArchive out(relay.Block()->Area(), relay.Block()->AreaSize());
            body(out);
        }
        DVAI_InterMessage_t request;
        request.type = type;
        request.value = value;
        if (!relay.Send(request)) {
            relay.ReleaseSegmentLock();
            return reply;
        }
        DVAI_InterMessage_t message;
        while (relay.Receive(message, 20000)) {
            if (message.type == MES_EPIF_RTNOTIFY_STOCK || message.type == MES_EPIF_RTNOTIFY_FUR) {
                relay.ReleaseSegmentLock();
                continue;
            }
            reply.type = message.type;
            reply.value = message.value;
            reply.body.assign(reinterpret_cast<const char*>(relay.Block()->Area()), bodyBytes);
            relay.ReleaseSegmentLock();
            break;
        }
        return reply;
    }

    DVRelay_Client relay;
    std::size_t bodyBytes = BODY_BYTES;  // how much of the area a reply keeps
};

// The first bytes of an area holding just this archive, as a reply carries it.
inline std::string ArchiveBytes(const BodyFn& body, std::size_t size = AskingClient::BODY_BYTES)
{
    std::string bytes(size, '\0');
    EPIFOArchive out(bytes.data(), bytes.size());
    if (body)
        body(out);
    return bytes;
}

} // namespace EPIFTest
