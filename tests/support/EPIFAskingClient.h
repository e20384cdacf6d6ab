#pragma once
// A client of the interface channel that asks as the interface library does:
// waits for the segment lock (reading the pushes that hold it meanwhile),
// writes one request body, sends, and reads the next reply that is not a
// push before it gives the lock back. The interface tests and epif_probe
// both ask through it. One thread at a time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "DVRelay_Client.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"

namespace EPIFTest {

using BodyFn = std::function<void(EPIFOArchive&)>;

struct Reply
{
    uint64_t type = 0;
    uint64_t value = 0;
    std::string body;  // the first bytes of the area
};

class AskingClient
{
public:
    static constexpr std::size_t BODY_BYTES = 4096;

    enum class Outcome { REPLIED, SENT, NO_LOCK, NOT_SENT, TIMEOUT };
    // Reads a reply while the lock is still held for this client.
    using ReadFn = std::function<void(const DVAI_InterMessage_t&, const RelaySharedBlock&)>;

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
    // One request; `read` (when given) sees the reply before the lock goes
    // back. Without `read` a request that has no reply ends once sent: the
    // server gives the lock back after reading the body.
    Outcome Exchange(uint64_t type, uint64_t value, const BodyFn& body, const ReadFn& read, bool replied = true)
    {
        if (!TakeLock())
            return Outcome::NO_LOCK;
        if (body) {
            EPIFOArchive out(relay.Block()->Area(), relay.Block()->AreaSize());
            body(out);
        }
        DVAI_InterMessage_t request;
        request.type = type;
        request.value = value;
        if (!relay.Send(request)) {
            relay.ReleaseSegmentLock();
            return Outcome::NOT_SENT;
        }
        if (!replied)
            return Outcome::SENT;
        DVAI_InterMessage_t message;
        while (relay.Receive(message, replyMs)) {
            if (message.type == MES_EPIF_RTNOTIFY_STOCK || message.type == MES_EPIF_RTNOTIFY_FUR) {
                relay.ReleaseSegmentLock();
                continue;
            }
            if (read)
                read(message, *relay.Block());
            relay.ReleaseSegmentLock();
            return Outcome::REPLIED;
        }
        return Outcome::TIMEOUT;
    }
    Reply Ask(uint64_t type, uint64_t value, const BodyFn& body)
    {
        Reply reply;
        Exchange(type, value, body, [&](const DVAI_InterMessage_t& message, const RelaySharedBlock& block) {
            reply.type = message.type;
            reply.value = message.value;
            reply.body.assign(reinterpret_cast<const char*>(block.Area()), bodyBytes);
        });
        return reply;
    }

    DVRelay_Client relay;
    std::size_t bodyBytes = BODY_BYTES;  // how much of the area a reply keeps
    int replyMs = 20000;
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
