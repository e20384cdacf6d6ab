/*
 * Sends a request and blocks until another thread reports a reply or the time runs out. Replies
 * are counted, not flagged: SendAndWait notes the count before it sends, then waits for
 * NotifyReply to change it.
 */
#include "DVCondiFiller_Fur.h"

#include "FillerResult.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVCondiFiller_Fur";
} // namespace

DVCondiFiller_Fur::DVCondiFiller_Fur(DVZoruTransport* connection) : DVAbstractFiller_Fur(connection) {}

DVCondiFiller_Fur::~DVCondiFiller_Fur() = default;

void DVCondiFiller_Fur::NotifyReply()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        ++m_replies;
    }
    m_replied.notify_all();
}

bool DVCondiFiller_Fur::waitReply(uint64_t mark)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    return m_replied.wait_until(lock, deadline, [&] { return m_replies != mark; });
}

int DVCondiFiller_Fur::SendAndWait(const uint8_t* frame, std::size_t length, const char* who)
{
    // Taken before the send: if the count is 7 and the reply comes before waitReply starts, the
    // wait finds 8 and ends at once.
    uint64_t mark = 0;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        mark = m_replies;
    }
    if (const int result = SendFrame(frame, length, who); result != FILLER_DONE)
        return result;
    if (waitReply(mark))
        return FILLER_DONE;
    ELLOG_WARN(who << " had no reply within " << m_timeoutMs << " ms");
    return FILLER_TIMED_OUT;
}
