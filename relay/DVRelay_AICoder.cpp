/*
 * Sends the three kinds of request to an add-in and keeps the one exchange that is open for the
 * answer. A request first takes the segment lock, then opens the exchange, then sends, so that an
 * answer read on another thread always finds its exchange. DVRelay_AIExchange guards its state
 * with its own mutex and tells exchanges apart by a rising serial. Only the content request waits
 * for its outcome; the list requests return after sending. An exchange that ends without an
 * answer, by failed send, departure or age, gives the segment lock back as well.
 */
#include "DVRelay_AICoder.h"

#include <chrono>

#include "DVRelay_Master.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "RelayChannelNames.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_AICoder";
} // namespace

const char* const DVRelay_AICoder::REQUESTER = "TRANSMIT_MASTER";

// Overwrites whatever the last exchange left. If the last serial was 4, this one is 5: from then
// on Close(4) does nothing and OutcomeOf(4) gives Failed.
uint64_t DVRelay_AIExchange::Open(unsigned id, uint32_t answerCode, const std::wstring& workbook,
                                  const std::wstring& worksheet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_serial;
    m_holding = true;
    m_accepting = true;
    m_id = id;
    m_answerCode = answerCode;
    m_workbook = workbook;
    m_worksheet = worksheet;
    // The lock wait is counted from here, not from the moment the next request begins to wait.
    m_openedAt = std::chrono::steady_clock::now();
    m_outcome = Outcome::None;
    return m_serial;
}

void DVRelay_AIExchange::StopAccepting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = false;
}

bool DVRelay_AIExchange::Take(unsigned id, uint32_t code, bool& late, uint64_t& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_holding || id != m_id || code != m_answerCode)
        return false;
    // Set for a late answer too, because the caller still has to close that exchange.
    serial = m_serial;
    late = !m_accepting;
    if (!m_accepting)
        return true;
    m_accepting = false;
    return true;
}

bool DVRelay_AIExchange::NamesAsked(const std::wstring& workbook, const std::wstring& worksheet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return workbook == m_workbook && worksheet == m_worksheet;
}

void DVRelay_AIExchange::Close(uint64_t serial, Outcome outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The lock of the one taken may have been taken back meanwhile, and
        // the next one opened: that one is not ended by this answer.
        if (serial != m_serial || !m_holding)
            return;
        m_holding = false;
        m_accepting = false;
        m_outcome = outcome;
    }
    // Notified after the mutex is let go, so a woken WaitFree does not run straight into it.
    m_closed.notify_all();
}

// If several threads try to end the same exchange, only one gets true, and ClientGone relies on
// that to release the segment lock no more than once.
bool DVRelay_AIExchange::CloseFor(unsigned id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_holding || m_id != id)
            return false;
        m_holding = false;
        m_accepting = false;
        m_outcome = Outcome::Failed;
    }
    m_closed.notify_all();
    return true;
}

unsigned DVRelay_AIExchange::WaitFree(int lockWaitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_holding)
        return 0;
    // With a wait of 20000 ms and an exchange opened 15 s ago, this blocks for at most 5 s more;
    // past the deadline it returns at once.
    const auto deadline = m_openedAt + std::chrono::milliseconds(lockWaitMs);
    m_closed.wait_until(lock, deadline, [this] { return !m_holding; });
    return m_holding ? m_id : 0;
}

DVRelay_AIExchange::Outcome DVRelay_AIExchange::OutcomeOf(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return serial == m_serial ? m_outcome : Outcome::Failed;
}

DVRelay_AICoder::DVRelay_AICoder(DVRelay_Master* master) : m_master(master) {}

bool DVRelay_AICoder::takeLock(unsigned id)
{
    // Our own exchange with a living add-in that never answered is not
    // broken by the master (its process lives): taken back here.
    if (const unsigned holder = m_exchange.WaitFree(m_lockWaitMs)) {
        ELLOG_ERROR("Lock shared memory timeout when ask work book ID " << holder);
        m_master->ReleaseSegmentLock(holder);
        m_exchange.CloseFor(holder);
    }
    // Reached only when no exchange of ours is in the way; every caller opens its exchange after
    // this succeeds.
    if (m_master->LockForClient(id))
        return true;
    ELLOG_ERROR("Lock inter sema failed for ID(" << id << ")!");
    return false;
}

bool DVRelay_AICoder::send(unsigned id, DVAI_InterMessage_t& message)
{
    if (m_master->SendToClient(id, message))
        return true;
    // Nobody will answer: the lock goes back at once.
    ELLOG_ERROR("Send " << InterMessageName(message.type) << " to ID(" << id << ") failed!");
    // Without these two steps the next request would sit out the whole lock wait for an answer
    // that cannot come.
    m_master->ReleaseSegmentLock(id);
    m_exchange.CloseFor(id);
    return false;
}

void DVRelay_AICoder::AskWorkbooks(unsigned id)
{
    DVAI_InterMessage_t message;
    message.type = MES_AI_GET_WORKBOOKS;
    if (!takeLock(id))
        return;
    m_exchange.Open(id, MES_AI_WORKBOOKS);
    send(id, message);
}

void DVRelay_AICoder::AskWorksheets(unsigned id, const std::wstring& workbook)
{
    // Checked before the lock is taken, so a refusal has nothing to give back. Exactly MAX_NAME
    // units still pass.
    if (workbook.size() > MAX_NAME) {
        ELLOG_ERROR("Input workbook name too long!");
        return;
    }
    if (!takeLock(id))
        return;
    DVAI_InterMessage_t message;
    message.type = MES_AI_GET_WORKSHEETS;
    message.SetWorkbookFull(workbook);
    m_exchange.Open(id, MES_AI_WORKSHEETS, workbook);
    send(id, message);
}

bool DVRelay_AICoder::AskContent(unsigned id, const std::wstring& workbook, const std::wstring& worksheet)
{
    if (workbook.size() > MAX_NAME || worksheet.size() > MAX_NAME) {
        ELLOG_ERROR("Input workbook name or worksheet name too long!");
        return false;
    }
    if (!takeLock(id))
        return false;
    DVAI_InterMessage_t message;
    message.type = MES_AI_GET_CONTENT;
    message.SetWorkbookFull(workbook);
    message.SetWorksheetFull(worksheet);
    message.SetDetail(REQUESTER);
    const uint64_t serial = m_exchange.Open(id, MES_AI_CONTENT, workbook, worksheet);
    // Armed before the send, since the answer may be read on the master's thread before send
    // returns.
    m_master->ArmReply();
    if (!send(id, message))
        return false;
    // The flag may also be raised by the end of an exchange before this one
    // (its add-in gone, its copy done after its wait): only this exchange's
    // own outcome ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_master->ReplyMs());
    // The deadline is fixed once, so wake-ups that belong to other exchanges do not lengthen the
    // wait.
    while (m_master->WaitReplyUntil(deadline)) {
        const DVRelay_AIExchange::Outcome outcome = m_exchange.OutcomeOf(serial);
        if (outcome != DVRelay_AIExchange::Outcome::None)
            return outcome == DVRelay_AIExchange::Outcome::Answered;
    }
    ELLOG_ERROR("No content answer from ID(" << id << ") in time");
    // The exchange stays open here; the late answer, the add-in's departure or the next takeLock
    // ends it.
    m_exchange.StopAccepting();
    return false;
}

void DVRelay_AICoder::ClientGone(unsigned id)
{
    if (!m_exchange.CloseFor(id))
        return;
    // Skipped when the exchange had already ended, as the lock may by then serve another add-in.
    // The notification comes last, so the waiter finds Failed already set.
    m_master->ReleaseSegmentLock(id);
    m_master->NotifyReply();
}
