#include "DVSheet_TransmitMLoop.h"

#include "ChannelObjects.h"
#include "ClientDBRequest.h"
#include "DVSheet_Coder.h"
#include "DVSheet_Decoder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "RelayChannelNames.h"

namespace {

constexpr std::string_view LogTag = "DVSheet_TransmitMLoop";

// The worksheet side marks an answer it could not give with value 1.
uint64_t answerValue(const ELThreadMessage& message)
{
    return message.value != 0 ? 1 : 0;
}

// The process that masters the channel: it holds the names' lock for its
// life (ChannelLock). 0 when none is found, or it is another user's.
int relayProcess()
{
    const std::string scoped = ChannelNames::Scoped(RelayChannelNames::RelaySharedMemory);
    if (scoped.empty())
        return 0;
    const int pid = ChannelLock::HolderOf(scoped);
    return pid > 0 ? pid : 0;
}

} // namespace

DVSheet_TransmitMLoop::DVSheet_TransmitMLoop(ELThread* master)
    : m_master(master), m_attendant(std::make_unique<DVRelay_Attendant>())
{
    serializeHandler();
    m_disconnectConnection = m_attendant->ConnectDisconnectHandler([this] { OnLinkBroken(); });
    m_coder = std::make_unique<DVSheet_Coder>(m_attendant.get());
    m_decoder = std::make_unique<DVSheet_Decoder>(m_master, m_attendant.get());
}

DVSheet_TransmitMLoop::~DVSheet_TransmitMLoop()
{
    if (m_disconnectConnection.connected())
        m_disconnectConnection.disconnect();
    if (m_flushConnection.connected())
        m_flushConnection.disconnect();
    // A relay that never confirmed, or a link that broke without Unregister,
    // leaves both threads running: they end before their objects do.
    m_flushTimer.Stop();
    m_relayWatch.Stop();
    m_attendant->Stop();
    m_decoder.reset();
    m_coder.reset();
    m_attendant.reset();
}

void DVSheet_TransmitMLoop::Run()
{
    ProcessMessages();
}

bool DVSheet_TransmitMLoop::Register()
{
    if (m_attendant->IsRegistered())
        return true;  // a second click while registered
    if (!m_attendant->Register(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix))
        return false;
    m_lossReported.store(false);
    watchRelay();
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.clear();
        m_collecting = true;
    }
    // After a broken link the timer of the earlier registration still runs
    // with its connection: one timer and one connection stay.
    if (!m_flushConnection.connected())
        m_flushConnection = m_flushTimer.Connect([this] {
            if (!m_holdFlush.load())
                FlushContentChanges();
        });
    if (!m_flushTimer.IsRunning()) {
        m_flushTimer.SetInterval(FLUSH_INTERVAL_MS);
        m_flushTimer.Start();
    }
    return true;
}

void DVSheet_TransmitMLoop::stopGathering()
{
    if (m_flushConnection.connected())
        m_flushConnection.disconnect();
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_collecting = false;
        m_pending.clear();
    }
    // A flush already running holds the pending-set mutex while it sends; it
    // found the set empty or finishes before this wait ends.
    m_flushTimer.Stop();
}

void DVSheet_TransmitMLoop::Unregister()
{
    stopGathering();
    m_attendant->Unregister();
}

void DVSheet_TransmitMLoop::OnUnregisterConfirmed()
{
    m_relayWatch.Stop();
    m_attendant->Stop();
}

void DVSheet_TransmitMLoop::OnLinkLost()
{
    stopGathering();
    m_relayWatch.Stop();
    m_attendant->Stop();
}

// A relay killed, or one that quit while we could not hear it, sends nothing
// more and leaves its queues in place: only its process tells. Watched from
// the registration until the channel closes, the unregistration's wait for a
// confirmation included.
void DVSheet_TransmitMLoop::watchRelay()
{
    m_relayWatch.Stop();
    const int pid = relayProcess();
    if (pid == 0) {
        ELLOG_WARN("The relay's process is not known: its end is heard only through the channel");
        return;
    }
    m_watchedRelay = std::make_shared<ProcessWatch>(pid);
    if (!m_relayWatchConnection.connected())
        m_relayWatchConnection = m_relayWatch.Connect([this] { checkRelay(); });
    m_relayWatch.SetInterval(RELAY_WATCH_MS);
    m_relayWatch.Start();
}

// On the watch's thread.
void DVSheet_TransmitMLoop::checkRelay()
{
    const std::shared_ptr<ProcessWatch> watch = m_watchedRelay;
    if (!watch || !watch->Ended() || m_lossReported.exchange(true))
        return;
    ELLOG_WARN("The relay (process " << watch->Pid() << ") has ended");
    m_master->PostMessage(TRANSMITMLOOP_CONNECTION_FAILED, 0, nullptr);
}

void DVSheet_TransmitMLoop::FlushContentChanges()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (const auto& [workbook, worksheet] : m_pending)
        m_coder->SendContentChange(workbook, worksheet);
    m_pending.clear();
}

void DVSheet_TransmitMLoop::OnLinkBroken()
{
    ELLOG_WARN("Link to the relay broken");
    if (!m_lossReported.exchange(true))
        m_master->PostMessage(TRANSMITMLOOP_CONNECTION_FAILED, 0, nullptr);
}

bool DVSheet_TransmitMLoop::collecting() const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_collecting;
}

std::size_t DVSheet_TransmitMLoop::TEST_PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}

bool DVSheet_TransmitMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    const bool registered = IsRegistered();
    switch (message.code) {
    case AIMLOOP_WORKBOOKS:
        if (registered)
            m_coder->SendWorkbooks(answerValue(message));
        break;
    case AIMLOOP_WORKSHEETS: {
        auto* name = static_cast<std::wstring*>(message.data);
        if (registered && name != nullptr)
            m_coder->SendWorksheets(*name, answerValue(message));
        PayloadPool<std::wstring>().Release(name);
        break;
    }
    case AIMLOOP_CONTENT: {
        auto* request = static_cast<ClientDBRequest*>(message.data);
        if (registered && request != nullptr)
            m_coder->SendContent(*request, answerValue(message));
        PayloadPool<ClientDBRequest>().Release(request);
        break;
    }
    case AIMLOOP_WORKBOOK_CHANGE:
        if (registered && collecting())
            m_coder->SendWorkbookChange();
        break;
    case AIMLOOP_WORKSHEET_CHANGE: {
        auto* name = static_cast<std::wstring*>(message.data);
        if (registered && name != nullptr && collecting())
            m_coder->SendWorksheetChange(*name);
        PayloadPool<std::wstring>().Release(name);
        break;
    }
    case AIMLOOP_CONTENT_CHANGE: {
        auto* request = static_cast<ClientDBRequest*>(message.data);
        if (registered && request != nullptr) {
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            if (m_collecting)
                m_pending.emplace(request->database, request->sheet);
        }
        PayloadPool<ClientDBRequest>().Release(request);
        break;
    }
    default:
        break;
    }
    return true;
}
