/*
 * Runs the client end of a relay channel: it registers with the master, receives messages on its
 * own thread and passes them to connected handlers. Register opens the channel and starts the
 * thread; Run then polls the channel until a stop is requested, and closes it. m_channelMutex
 * guards the channel: users hold it shared and check m_open, while opening and closing hold it
 * exclusively. A failed send or a message of the wrong size requests the stop and fires the
 * disconnect signal.
 */
#include "DVRelay_Attendant.h"

#include <chrono>
#include <mutex>

#include "InterMessageCodes.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVRelay_Attendant";

// The attendant whose receive thread this is, if any.
thread_local const DVRelay_Attendant* t_receivingAttendant = nullptr;

const char* attendantFailureText(DVRelay_Client::RegisterFailure failure)
{
    using F = DVRelay_Client::RegisterFailure;
    switch (failure) {
    case F::SEND_TIMEOUT: return "Send regist message timeout!";
    case F::NO_ANSWER: return "Receive ID timeout!";
    case F::WRONG_SIZE: return "Size of received message is wrong!";
    case F::NOT_SETID: return "The input message is not MES_GEN_SETID!";
    case F::NO_PRIVATE_QUEUE: return "Open unique message queue failed!";
    case F::NO_SEGMENT: return "Region shared memory failed!";
    case F::BAD_NAMES: return "Open public message queue failed!";
    case F::REFUSED: return "Regist refused by the master!";
    // No master: the queues do not exist, which the queue layer reports.
    case F::NO_PUBLIC_QUEUE:
    case F::NONE: break;
    }
    return "Exception in register!";
}

} // namespace

DVRelay_Attendant::DVRelay_Attendant() = default;

DVRelay_Attendant::~DVRelay_Attendant()
{
    release();
}

// Can be called again after a lost link: the old channel is closed first, and the last id is
// offered so the master may give it back.
bool DVRelay_Attendant::Register(const std::string& sharedMemoryName, const std::string& queuePrefix)
{
    m_sharedMemoryName = sharedMemoryName;
    m_queuePrefix = queuePrefix;
    ELThread::Stop();  // a previous thread that ended by itself
    release();
    DVRelay_Client::RegisterFailure failure = DVRelay_Client::RegisterFailure::NONE;
    bool ok = false;
    try {
        std::unique_lock<std::shared_mutex> lock(m_channelMutex);
        ok = m_client.Register(sharedMemoryName, queuePrefix, m_clientId.load(), &failure);
        if (ok) {
            m_clientId.store(m_client.Id());
            m_block.store(m_client.Block());
            m_open.store(true);
        }
    } catch (...) {
        ok = false;
        failure = DVRelay_Client::RegisterFailure::NONE;
    }
    // Outside the locked scope above, because release takes the same mutex, which is not
    // recursive.
    if (!ok) {
        ELLOG_ERROR(attendantFailureText(failure));
        release();
        return false;
    }
    // Clears the stop request that an earlier disconnect or Stop left; Run would otherwise return
    // at once.
    RequestStop(false);
    if (!Start()) {
        release();
        return false;
    }
    return true;
}

// Only asks to leave; the channel stays open so the confirmation can arrive.
void DVRelay_Attendant::Unregister()
{
    if (StopRequested())
        return;
    // Reset before sending, so a quick confirmation is not wiped out.
    m_leaveConfirmed.store(false);
    DVAI_InterMessage_t message;
    message.type = MES_GEN_UNREGIST;
    message.value = m_clientId.load();
    Send(message);
}

// Call it from another thread than the receiving one: that thread is the one that sets the flag,
// so waiting on it would only run out the time.
bool DVRelay_Attendant::WaitUnregisterConfirm(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_leaveConfirmed.load() && IsRunning() && !StopRequested() && std::chrono::steady_clock::now() < deadline)
        ThreadSleep(1);
    return m_leaveConfirmed.load();
}

void DVRelay_Attendant::Stop()
{
    // A handler on the receive thread lands here. The loop then ends and closes the channel
    // itself.
    if (t_receivingAttendant == this) {
        RequestStop(true);  // the loop ends after this message
        return;
    }
    ELThread::Stop();
    release();
}

// False when the channel is closed or the message was not taken; only the second case disconnects.
// With holdsSegmentLock, a failed send also gives back the segment lock, while a successful one
// leaves it held.
bool DVRelay_Attendant::Send(const DVAI_InterMessage_t& message, bool holdsSegmentLock)
{
    bool sent = false;
    {
        std::shared_lock<std::shared_mutex> lock(m_channelMutex);
        if (!m_open.load())
            return false;
        ELLOG_DEBUG("Send out message " << InterMessageName(message.type));
        sent = m_client.Send(message);
        if (!sent && holdsSegmentLock)
            m_client.ReleaseSegmentLock();
    }
    // Called after the mutex is let go, since a disconnect handler may end up in release, which
    // needs it exclusively.
    if (!sent)
        disconnect();
    return sent;
}

// Null when the channel is closed or the lock is not obtained in time. A non-null result must be
// paired with ReleaseSharedMemory, or with a message whose handling frees the lock.
RelaySharedBlock* DVRelay_Attendant::LockSharedMemory()
{
    std::shared_lock<std::shared_mutex> lock(m_channelMutex);
    if (!m_open.load())
        return nullptr;
    return m_client.TakeSegmentLock() ? m_client.Block() : nullptr;
}

RelayBlockLease DVRelay_Attendant::LeaseBlock() const
{
    std::shared_lock<std::shared_mutex> lock(m_channelMutex);
    if (!m_open.load())
        return {};
    // The shared lock goes to the lease, so release cannot unmap the block while the lease holds
    // it. A thread holding a lease must not close the channel, as it would wait for itself.
    return RelayBlockLease(m_client.Block(), std::move(lock));
}

void DVRelay_Attendant::ReleaseSharedMemory()
{
    std::shared_lock<std::shared_mutex> lock(m_channelMutex);
    if (m_open.load())
        m_client.ReleaseSegmentLock();
}

boost::signals2::connection DVRelay_Attendant::ConnectMessageHandler(const MessageSignal::slot_type& handler)
{
    return m_messageSignal.connect(handler);
}

boost::signals2::connection DVRelay_Attendant::ConnectDisconnectHandler(const DisconnectSignal::slot_type& handler)
{
    return m_disconnectSignal.connect(handler);
}

void DVRelay_Attendant::Run()
{
    t_receivingAttendant = this;
    bool oneWaits = false;  // the last pause ended on a waiting message
    while (!StopRequested()) {
        DVAI_InterMessage_t message;
        std::size_t size = 0;
        bool got = false;
        {
            std::shared_lock<std::shared_mutex> lock(m_channelMutex);
            got = m_open.load() && m_client.TryReceive(message, size);
        }
        if (got && size == sizeof(message)) {
            if (message.type != MES_EPIF_RTNOTIFY_FUR)
                ELLOG_DEBUG("Input message " << InterMessageName(message.type));
            // Set before the handlers run, so a slow handler does not delay WaitUnregisterConfirm.
            if (message.type == MES_GEN_UNREGIST_CONFIRM)
                m_leaveConfirmed.store(true);
            // An exception from a handler is logged here and costs one message, not the thread.
            try {
                m_messageSignal(message);
            } catch (...) {
                ELLOG_ERROR("Decoder failed on " << InterMessageName(message.type));
            }
        } else if (got) {
            ELLOG_ERROR("Size of received message is wrong!");
            disconnect();
        }
        // The pass's pause of 1 ms, which an arriving message ends. One that
        // waits but could not be taken (its queue's lock busy) is tried again
        // once at once, then after a plain pause: never spun on.
        bool waited = false;
        if (got) {
            // If the wait reports a message, the next pass tries to take it at once. If that
            // fails, this branch is skipped because oneWaits is still true, and the sleep below
            // resets it.
            oneWaits = false;
        } else if (!StopRequested() && !oneWaits) {
            std::shared_lock<std::shared_mutex> lock(m_channelMutex);
            waited = m_open.load();
            if (waited)
                oneWaits = m_client.WaitForMessage(1);
        }
        if (!got && !waited) {
            oneWaits = false;
            ThreadSleep(1);
        }
    }
    // Closed before the thread is marked stopped, so whoever sees it stopped finds the channel
    // closed.
    release();
    t_receivingAttendant = nullptr;
    ELThread::Run();  // marks the thread stopped
}

// Runs on the receive thread or on that of a failed sender. The stop is requested first, so it
// stands even if a handler throws, and Unregister called from a handler returns at once.
void DVRelay_Attendant::disconnect()
{
    RequestStop(true);
    try {
        m_disconnectSignal();
    } catch (...) {
    }
}

// Waits for every shared user of the channel to finish, then closes it. Calling it again does no
// harm.
void DVRelay_Attendant::release()
{
    std::unique_lock<std::shared_mutex> lock(m_channelMutex);
    m_open.store(false);
    m_block.store(nullptr);
    m_client.Close();
}

DVRelay_AtDecoder::DVRelay_AtDecoder(DVRelay_Attendant* attendant) : m_attendant(attendant)
{
    // Decode runs on the thread that raises the signal, which is the attendant's receive thread.
    // The connection captures this, so the destructor has to cut it.
    m_connection = attendant->ConnectMessageHandler([this](const DVAI_InterMessage_t& message) { Decode(message); });
}

DVRelay_AtDecoder::~DVRelay_AtDecoder()
{
    if (m_connection.connected())
        m_connection.disconnect();
}
