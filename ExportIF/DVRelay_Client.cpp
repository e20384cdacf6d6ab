/*
 * Implements one process's link to the master over shared-memory queues and a shared data segment.
 * Register sends a request on the public queue "O_0", reads an id from "I_0", and then opens the
 * private queue pair of that id and the segment. Messages afterwards go through the private pair,
 * while the segment lock guards the shared block. Close drops the link locally without telling the
 * master, so Unregister has to be sent before it.
 */
#include "DVRelay_Client.h"

#include <chrono>
#include <deque>

#include <unistd.h>

#include "ChannelObjects.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "RelayQueue.h"
#include "SegmentLock.h"

namespace {

constexpr std::string_view LogTag = "DVRelay_Client";

// Sends without waiting and removes a message only after the queue took it, so none is lost when
// the queue is full. True means nothing is left to return.
bool returnForeign(RelayQueue& queue, std::deque<DVAI_InterMessage_t>& foreign)
{
    while (!foreign.empty() && queue.TimedSend(&foreign.front(), sizeof(DVAI_InterMessage_t), 0))
        foreign.pop_front();
    return foreign.empty();
}

} // namespace

DVRelay_Client::DVRelay_Client() : m_pid(static_cast<uint32_t>(getpid())) {}

DVRelay_Client::~DVRelay_Client() = default;

// A nonzero previousId asks the master for the same id again. The members change only after
// everything is open, so a failed call leaves them as they were. The reason goes to failure when
// it is given.
bool DVRelay_Client::Register(const std::string& sharedMemoryName, const std::string& queuePrefix,
                              unsigned previousId, RegisterFailure* failure)
{
    RegisterFailure ignored;
    RegisterFailure& why = failure ? *failure : ignored;
    why = RegisterFailure::NONE;
    const std::string shmName = ChannelNames::Scoped(sharedMemoryName);
    const std::string prefix = ChannelNames::Scoped(queuePrefix);
    if (shmName.empty() || prefix.empty()) {
        why = RegisterFailure::BAD_NAMES;
        return false;
    }
    std::string error;
    auto publicIn = RelayQueue::Open(ChannelNames::Queue(prefix, true, 0), error);
    auto publicOut = publicIn ? RelayQueue::Open(ChannelNames::Queue(prefix, false, 0), error) : nullptr;
    if (!publicOut) {
        ELLOG_ERROR("Open public queues failed: " << error);
        why = RegisterFailure::NO_PUBLIC_QUEUE;
        return false;
    }
    DVAI_InterMessage_t regist;
    regist.type = MES_GEN_REGIST;
    regist.value = previousId;
    const std::string pidText = std::to_string(m_pid);
    // The master echoes this pid in its answer, which is how the right client recognises it.
    regist.SetDetail(pidText);
    if (!publicOut->TimedSend(&regist, sizeof(regist), m_timeouts.sendMs)) {
        ELLOG_ERROR("Send REGIST timeout!");
        why = RegisterFailure::SEND_TIMEOUT;
        return false;
    }
    // Clients registering at once share "I_0": a SETID echoing another
    // process id is put back for its owner.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeouts.registerMs);
    std::deque<DVAI_InterMessage_t> foreign;
    unsigned id = 0;
    bool answered = false;
    RegisterFailure seen = RegisterFailure::NO_ANSWER;
    while (std::chrono::steady_clock::now() < deadline) {
        // What the last pass took for another process goes back before the next read, so its owner
        // can find it.
        returnForeign(*publicIn, foreign);
        DVAI_InterMessage_t answer;
        std::size_t size = 0;
        if (!publicIn->TimedReceive(&answer, size, 1)) {
            continue;
        }
        // Not an answer at all: dropped, and named if no answer follows.
        if (size != sizeof(answer)) {
            seen = RegisterFailure::WRONG_SIZE;
            continue;
        }
        if (answer.type != MES_GEN_SETID) {
            seen = RegisterFailure::NOT_SETID;
            continue;
        }
        if (answer.Detail() != pidText) {
            foreign.push_back(answer);
            continue;
        }
        id = static_cast<unsigned>(answer.value);
        answered = true;
        break;
    }
    // Owners of what we took wait at most as long as we did.
    const auto giveBack = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeouts.registerMs);
    while (!returnForeign(*publicIn, foreign) && std::chrono::steady_clock::now() < giveBack)
        usleep(500);
    // 0 is never a valid id: the master sends it as a refusal, and it also remains when no answer
    // came.
    if (id == 0) {
        // An answer with no id: the master refused (and logged why).
        ELLOG_ERROR((answered ? "The master refused this process a link" : "No SETID for this process"));
        why = answered ? RegisterFailure::REFUSED : seen;
        return false;
    }
    // Each object is opened only if the one before it was, so error keeps the first failure, and a
    // non-null out below means that only the segment failed.
    auto in = RelayQueue::Open(ChannelNames::Queue(prefix, true, id), error);
    auto out = in ? RelayQueue::Open(ChannelNames::Queue(prefix, false, id), error) : nullptr;
    auto segment = out ? SharedObject::Open(shmName, RELAY_SEGMENT_BYTES, error) : nullptr;
    if (!segment) {
        ELLOG_ERROR("Open channel of ID(" << id << ") failed: " << error);
        why = out ? RegisterFailure::NO_SEGMENT : RegisterFailure::NO_PRIVATE_QUEUE;
        // The master gives the id's queues back at once, not when this
        // process ends: a caller that tries again keeps nothing of it.
        if (out) {
            DVAI_InterMessage_t leave;
            leave.type = MES_GEN_UNREGIST;
            leave.value = id;
            out->TimedSend(&leave, sizeof(leave), m_timeouts.sendMs);
        }
        return false;
    }
    m_id = id;
    m_in = std::move(in);
    m_out = std::move(out);
    m_segment = std::move(segment);
    m_block = static_cast<RelaySharedBlock*>(m_segment->Address());
    m_block->SetEnd();
    return true;
}

// Waits at most lockMs. The lock records this process's pid, by which the master can tell that a
// holder has ended.
bool DVRelay_Client::TakeSegmentLock()
{
    if (!m_block)
        return false;
    if (SegmentLock::Take(m_block->lock, m_pid, m_id, m_timeouts.lockMs)) {
        m_block->SetEnd();
        return true;
    }
    ELLOG_ERROR("Lock shared memory timeout!");
    return false;
}

// Also frees a lock the master took on this client's behalf: LockForClient enters the client's
// pid, or UNKNOWN_HOLDER if it knows none, which the second try covers. False when someone else
// holds the lock.
bool DVRelay_Client::ReleaseSegmentLock()
{
    if (!m_block)
        return false;
    return SegmentLock::Release(m_block->lock, m_pid)
           || SegmentLock::Release(m_block->lock, SegmentLock::UNKNOWN_HOLDER);
}

bool DVRelay_Client::Send(const DVAI_InterMessage_t& message)
{
    return SendBytes(&message, sizeof(message));
}

bool DVRelay_Client::SendBytes(const void* data, std::size_t size)
{
    // Noted before the send, as the master does it, so the note stands even if the send then
    // fails.
    if (m_block)
        SegmentLock::NoteSent(m_block->lock);
    return m_out && m_out->TimedSend(data, size, m_timeouts.sendMs);
}

// Drops messages of the wrong size and reads on. One deadline covers the whole call, so dropped
// messages do not extend it.
bool DVRelay_Client::Receive(DVAI_InterMessage_t& message, int timeoutMs)
{
    if (!m_in)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::size_t size = 0;
        // Never below 0, so a message already waiting is still taken when the time is up or
        // timeoutMs is 0.
        if (!m_in->TimedReceive(&message, size, static_cast<int>(left.count() > 0 ? left.count() : 0)))
            return false;
        if (m_block)
            SegmentLock::NoteReceived(m_block->lock);
        if (size == sizeof(message))
            return true;
        ELLOG_ERROR("Message of " << size << " bytes dropped");
    }
}

// Unlike Receive, it returns true for a message of any size; the caller must compare size before
// using the content.
bool DVRelay_Client::TryReceive(DVAI_InterMessage_t& message, std::size_t& size)
{
    size = 0;
    if (!m_in || !m_in->TryReceive(&message, size))
        return false;
    if (m_block)
        SegmentLock::NoteReceived(m_block->lock);
    return true;
}

// Only reports that a message waits; it takes nothing out, and TryReceive may still fail
// afterwards.
bool DVRelay_Client::WaitForMessage(int timeoutMs)
{
    return m_in && m_in->WaitForMessage(timeoutMs);
}

void DVRelay_Client::Close()
{
    // Cleared first because it points into the segment unmapped on the next line. m_id is kept.
    m_block = nullptr;
    m_segment.reset();
    m_in.reset();
    m_out.reset();
}

// Sends the request and leaves the queues open, so the confirmation can still be read before
// Close.
bool DVRelay_Client::Unregister()
{
    DVAI_InterMessage_t message;
    message.type = MES_GEN_UNREGIST;
    message.value = m_id;
    return Send(message);
}
