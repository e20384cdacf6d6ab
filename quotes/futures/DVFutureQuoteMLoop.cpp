/*
 * Runs the futures quote engine behind one message handler: requests arrive as messages, the
 * fillers and the monitor do the work, and results and events go to the main loop as messages.
 * HandleMessage gives the monitor's requests straight to the monitor and passes the others to
 * handleSerialized under m_handlerMutex. Start-up takes two messages: initRun connects, logs in
 * and fills the contract list, then startWorkers starts the threads; reconnect repeats both steps
 * on closed and reopened connections. Run attaches the monitor's signals and the front's watch;
 * disconnectSignals undoes this before stopWorkers at the end.
 */
#include "DVFutureQuoteMLoop.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "DVF10Filler_Fur.h"
#include "DVFurFillerLoop.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureBM.h"
#include "DVGInfoFiller_Fur.h"
#include "DVKDataFiller_Fur.h"
#include "DVKeepActive_Fur.h"
#include "DVRTMonitor_Future.h"
#include "DVTDPDataFiller_Fur.h"
#include "DVTSPDataFiller_Fur.h"
#include "DVZoruTransport.h"
#include "FillerResult.h"
#include "FuturesFront.h"
#include "FuturesQuoteConfigImpl.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteLoopRequests.h"
#include "SecurityPoolAccessImpl.h"
#include "StockPayloadPools.h"

namespace {

constexpr std::string_view LogTag = "DVFutureQuoteMLoop";

// The cast is unchecked: T must be the type that belongs to the message's code, as paired in
// releasePayload. A null payload stays null, so callers can test the result.
template <typename T>
T* payload(const ELThreadMessage& message)
{
    return static_cast<T*>(message.data);
}

} // namespace

// What the front's watch reaches; the loop may go while the front lives.
struct DVFutureQuoteMLoop::FrontWatch
{
    // Held through the whole of Keep. disconnectSignals takes it to clear monitor, so it waits for
    // a call under way, and no later call reaches the monitor.
    std::mutex mutex;
    DVRTMonitor_Future* monitor = nullptr;  // guarded by mutex; null once the loop stops
    // Not cleared together with monitor: Keep tests monitor first, so this pointer is not read
    // once the loop has stopped.
    DVFutuGenInfoHolder* holder = nullptr;

    // Looks each code up in the holder and subscribes the ids found. An id with market 0 is
    // dropped, and when none is left the monitor is not touched.
    void Keep(const std::vector<std::string>& instruments)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (monitor == nullptr)
            return;
        std::list<SecurityID_t> ids;
        for (const std::string& code : instruments) {
            const SecurityID_t id = holder->FindSecurityID(code);
            if (id.market != 0)
                ids.push_back(id);
        }
        if (ids.empty())
            return;
        monitor->AddSecurities(ids);
        monitor->FlushChanges();
    }
};

// The order follows the raw pointers handed on: both connections come first, the monitor before
// the keep-alive and the block manager, the fillers before the receive loop. The fillers share the
// request connection; the monitor has the other one to itself apart from the keep-alive.
DVFutureQuoteMLoop::DVFutureQuoteMLoop(ELThread* mainLoop, PinyinTable* pinyin, DVSecurityPool* pool,
                                       DVFutuGenInfoHolder* holder, int keepAliveSeconds)
    : m_mainLoop(mainLoop), m_holder(holder)
{
    assert(mainLoop && pinyin && pool && holder);
    m_poolAccess = std::make_unique<SecurityPoolAccessImpl>(pool);
    m_config = std::make_unique<FuturesQuoteConfigImpl>(&g_GlobalConfig);
    SecurityPoolAccess* access = m_poolAccess.get();

    m_request = std::make_unique<DVZoruTransport>(mainLoop, m_config.get());
    m_monitorConnection = std::make_unique<DVZoruTransport>(mainLoop, m_config.get());
    DVZoruTransport* request = m_request.get();
    m_codeListFiller = std::make_unique<DVGInfoFiller_Fur>(request, mainLoop, pinyin, holder);
    m_f10Filler = std::make_unique<DVF10Filler_Fur>(request, access);
    m_kFiller = std::make_unique<DVKDataFiller_Fur>(request, access);
    m_tspFiller = std::make_unique<DVTSPDataFiller_Fur>(request, access);
    m_tdpFiller = std::make_unique<DVTDPDataFiller_Fur>(request, access);
    m_monitor = std::make_unique<DVRTMonitor_Future>(m_monitorConnection.get(), access, holder, m_config.get());
    m_keepAlive = std::make_unique<DVKeepActive_Fur>(m_monitorConnection.get(), request, keepAliveSeconds);
    m_blockManager = std::make_unique<DVFutureBM>(m_monitor.get(), mainLoop, access, holder,
                                                  g_GlobalConfig.GetSelfDefBlockHolder());
    m_receiveLoop = std::make_unique<DVFurFillerLoop>(request, mainLoop, access, holder, m_config.get());
    // The receive loop keeps working with these three fillers from its own thread, so it must be
    // stopped before they are deleted.
    m_receiveLoop->SetFillers(m_kFiller.get(), m_tspFiller.get(), m_tdpFiller.get());
}

DVFutureQuoteMLoop::~DVFutureQuoteMLoop()
{
    // PROGRAM_EXIT normally did this; a loop torn down without it must not
    // leave a thread calling into what is deleted next.
    disconnectSignals();
    stopWorkers();

    // First to go, because its destructor still disconnects from the monitor. The connections go
    // last, since the objects above them were built with raw pointers to them.
    m_blockManager.reset();
    m_keepAlive.reset();
    m_monitor.reset();
    m_tdpFiller.reset();
    m_tspFiller.reset();
    m_kFiller.reset();
    m_f10Filler.reset();
    m_codeListFiller.reset();
    m_receiveLoop.reset();
    m_monitorConnection->Disconnect();
    m_request->Disconnect();
    m_monitorConnection.reset();
    m_request.reset();
}

int DVFutureQuoteMLoop::GetInitStepCount()
{
    // Of the 24 steps, 19 belong to the contract list, which leaves 5 for the connection.
    return DVZoruTransport::GetInitStepCount() + DVGInfoFiller_Fur::GetInitStepCount();
}

void DVFutureQuoteMLoop::SetServerPorts(int choicePort, int requestPort, int monitorPort)
{
    m_request->SetPorts(choicePort, requestPort);
    // Goes through the monitor and not through its connection, because the monitor opens that
    // connection itself in its Connect.
    m_monitor->SetPort(monitorPort);
}

void DVFutureQuoteMLoop::TEST_SetFillTimeout(int milliseconds)
{
    m_kFiller->TEST_SetWaitTimeout(milliseconds);
    m_tspFiller->TEST_SetWaitTimeout(milliseconds);
    m_tdpFiller->TEST_SetWaitTimeout(milliseconds);
}

void DVFutureQuoteMLoop::Run()
{
    {
        // A message sent from another thread must not meet the connection half made.
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        m_monitorChanged = m_monitor->ConnectChanged([this](const std::list<SecurityID_t>& ids) { OnRTChanged(ids); });
        m_monitorRecords = m_monitor->ConnectRecords([this](const std::list<RTData_t>& records) { onRecords(records); });
        m_frontWatch = std::make_shared<FrontWatch>();
        m_frontWatch->monitor = m_monitor.get();
        m_frontWatch->holder = m_holder;
        FuturesSim::FuturesFront::SetApplicationWatch(
            [watch = m_frontWatch](const std::vector<std::string>& instruments) { watch->Keep(instruments); });
    }
    // Must stay outside the block above: most messages lock m_handlerMutex in HandleMessage, and a
    // std::mutex locked twice by one thread would hang the loop.
    ProcessMessages();
    ELThread::Run();
}

// Replies the way the request came: a sent request gets a sent answer, whose result is returned; a
// posted one gets a posted answer and true.
bool DVFutureQuoteMLoop::answer(const ELThreadMessage& request, int code, int value)
{
    if (request.sync)
        return m_mainLoop->SendMessage(code, value, nullptr);
    m_mainLoop->PostMessage(code, value, nullptr);
    return true;
}

// The code alone tells which pool the payload came from. A new message with a pooled payload needs
// a case here, or its payload is not given back once the loop has exited.
void DVFutureQuoteMLoop::releasePayload(const ELThreadMessage& message)
{
    if (message.data == nullptr)
        return;
    switch (message.code) {
    case BLOCK_SETPAR:
        BlockParPool().Release(payload<BlockPar>(message));
        break;
    case FUR_RTMONITOR_ADD_SECURITYMONITOR:
    case FUR_RTMONITOR_DEL_SECURITYMONITOR: {
        QuoteLoopRequests::ReleaseIds(payload<std::list<SecurityID_t>>(message));
        break;
    }
    case FUR_FILLER_RT:
    case FUR_FILLER_F10:
    case FUR_FILLER_K:
    case FUR_FILLER_TSP:
    case FUR_FILLER_HISTSP:
    case FUR_FILLER_TDP:
        PayloadPool<SecurityID_t>().Release(payload<SecurityID_t>(message));
        break;
    default:
        break;
    }
}

bool DVFutureQuoteMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    // PROGRAM_EXIT itself passes, so a repeated exit runs the shut-down again, which must
    // therefore bear repetition. Other messages are reported as handled after giving back their
    // payload.
    if (m_exited.load() && message.code != PROGRAM_EXIT) {
        releasePayload(message);
        return true;
    }
    switch (message.code) {
    case FUR_RTMONITOR_ADD_SECURITYMONITOR:
    case FUR_RTMONITOR_DEL_SECURITYMONITOR: {
        auto* ids = QuoteLoopRequests::MonitorIds(message, LogTag);
        if (ids == nullptr)
            return false;
        if (message.code == FUR_RTMONITOR_ADD_SECURITYMONITOR)
            m_monitor->AddSecurities(*ids);
        else
            m_monitor->RemoveSecurities(*ids);
        QuoteLoopRequests::ReleaseIds(ids);
        return true;
    }
    case FUR_RTMONITOR_FLUSHCHANGE:
        m_monitor->FlushChanges();
        return true;
    case FUR_FILLER_RT: {
        // The message carries a single SecurityID_t, while FillOnce takes a list. From here on the
        // list is what must be released, not the message's payload.
        auto* ids = QuoteLoopRequests::TakeOneId(message, LogTag);
        if (ids == nullptr)
            return false;
        m_monitor->FillOnce(*ids);
        QuoteLoopRequests::ReleaseIds(ids);
        return true;
    }
    default: {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        return handleSerialized(message);
    }
    }
}

// Runs one message at a time, so a fill, a block change and a reconnection cannot overlap. Codes
// not listed here count as handled.
bool DVFutureQuoteMLoop::handleSerialized(ELThreadMessage& message)
{
    switch (message.code) {
    case BLOCK_SETPAR: {
        auto* par = payload<BlockPar>(message);
        if (par == nullptr) {
            ELLOG_WARN("No parameters in BLOCK_SETPAR");
            return false;
        }
        // SetPar gets a reference into the pooled object, so the release comes after it.
        m_blockManager->SetPar(*par);
        releasePayload(message);
        return true;
    }
    case PROGRAM_EXIT:
        // The flag goes first, so messages arriving during the shut-down are dropped, among them a
        // queued INIT_START_FURQUOTELOOPS that would start the workers again. The signals go
        // before the threads that raise them.
        m_exited.store(true);
        disconnectSignals();
        stopWorkers();
        return true;
    case INIT_RUN_FURQUOTE:
        return initRun(message);
    case INIT_START_FURQUOTELOOPS:
        startWorkers();
        return true;
    case FUR_QUOTE_RECONNECT:
        return reconnect();
    case FUR_FILLER_F10:
    case FUR_FILLER_K:
    case FUR_FILLER_TSP:
    case FUR_FILLER_HISTSP:
    case FUR_FILLER_TDP: {
        // The id lives in the payload until releasePayload below, so it stays valid for the whole
        // fill. message.value is passed on as the fill's extra argument; for FUR_FILLER_TDP only
        // zero or not zero counts.
        const SecurityID_t* id = payload<SecurityID_t>(message);
        if (id == nullptr) {
            ELLOG_WARN("No security in " << MessageName(static_cast<unsigned>(message.code)));
            return false;
        }
        switch (message.code) {
        case FUR_FILLER_F10:
            m_f10Filler->Fill(*id);
            break;
        case FUR_FILLER_K:
            ELLOG_DEBUG("Fill K " << *id << " from net");
            m_kFiller->Fill(*id, message.value);
            break;
        case FUR_FILLER_TSP:
            m_tspFiller->Fill(*id);
            break;
        case FUR_FILLER_HISTSP:
            m_tspFiller->FillHistory(*id, message.value);
            break;
        default:
            m_tdpFiller->Fill(*id, message.value != 0);
            break;
        }
        releasePayload(message);
        return true;
    }
    default:
        return true;
    }
}

// Each step needs the one before it: login needs the connection, the contract list needs the
// login, and the monitor connects last. The first failure skips the rest, yet the answer is sent
// in every case, 1 for success and 0 for failure. The workers are not started here, because the
// list fill must be the request connection's only reader.
bool DVFutureQuoteMLoop::initRun(const ELThreadMessage& message)
{
    const bool connected = m_request->Connect();
    // The test keeps a repeated INIT_RUN_FURQUOTE from attaching a second slot. These slots stay
    // attached through reconnect, which does not attach them again.
    if (!m_requestLost.connected())
        m_requestLost = m_request->ConnectConnectionLost([this] { OnConnectionError(); });
    if (!m_monitorLost.connected())
        m_monitorLost = m_monitorConnection->ConnectConnectionLost([this] { OnConnectionError(); });
    bool ok = connected;
    if (!ok)
        ELLOG_ERROR("Connect to futures quote server failed");
    if (ok && !m_request->Login()) {
        ELLOG_ERROR("Futures login failed");
        ok = false;
    }
    if (ok) {
        const int result = m_codeListFiller->Fill();
        if (result != FILLER_DONE) {
            ELLOG_ERROR("Futures contract list fill failed: " << result);
            ok = false;
        }
    }
    if (ok && !m_monitor->Connect()) {
        ELLOG_ERROR("Futures monitor connection failed");
        ok = false;
    }
    answer(message, INIT_FINISH_FURQUOTE, ok ? 1 : 0);
    return ok;
}

bool DVFutureQuoteMLoop::reconnect()
{
    // The user's command may come while the engine runs: the readers may
    // meet the closed sockets before they stop, and that must not queue a
    // second reconnection behind this one.
    g_GlobalConfig.SetFurReconnecting(true);
    m_monitorConnection->Disconnect();
    m_request->Disconnect();
    // The receive loop must have ended before Fill below, which reads its replies from the same
    // connection; otherwise the two would take each other's packages.
    stopWorkers();
    // The && chain gives the same order as initRun and stops at the first step that fails.
    bool ok = m_request->Connect() && m_request->Login() && m_codeListFiller->Fill() == FILLER_DONE
              && m_monitor->Connect();
    if (!ok) {
        // The flag stays set: only the user's command tries again.
        ELLOG_ERROR("Futures reconnection failed");
        m_monitorConnection->Disconnect();
        m_request->Disconnect();
        m_mainLoop->PostMessage(FUR_QUOTE_CONNECTION_ERROR, 0, nullptr);
        return false;
    }
    startWorkers();
    // Until this point OnConnectionError returns early, so closing and reopening the connections
    // posts no further reconnection.
    g_GlobalConfig.SetFurReconnecting(false);
    ELLOG_INFO("Futures reconnected");
    return true;
}

// The receive loop, which reads the request connection, runs before the keep-alive begins to use
// that connection. stopWorkers goes in the opposite order.
void DVFutureQuoteMLoop::startWorkers()
{
    ELLOG_DEBUG("Start DVFurFillerLoop");
    m_receiveLoop->Start();
    ELLOG_DEBUG("Start DVKeepActive_Fur");
    m_keepAlive->Start();
    ELLOG_DEBUG("Start DVRTMonitor_Future");
    m_monitor->Start();
}

// Also called when the workers never started, and again by the destructor after PROGRAM_EXIT, so
// each Stop must accept a worker that is not running.
void DVFutureQuoteMLoop::stopWorkers()
{
    ELLOG_DEBUG("Stop DVRTMonitor_Future");
    m_monitor->Stop();
    ELLOG_DEBUG("Stop DVKeepActive_Fur");
    m_keepAlive->Stop();
    ELLOG_DEBUG("Stop DVFurFillerLoop");
    m_receiveLoop->Stop();
}

void DVFutureQuoteMLoop::disconnectSignals()
{
    for (boost::signals2::connection* connection :
         {&m_monitorChanged, &m_monitorRecords, &m_requestLost, &m_monitorLost})
        if (connection->connected())
            connection->disconnect();
    // Null when Run was never entered. Taking the watch off the front is not enough, as a call may
    // already be inside Keep; clearing monitor under the mutex covers that one.
    if (m_frontWatch) {
        FuturesSim::FuturesFront::SetApplicationWatch(nullptr);
        std::lock_guard<std::mutex> lock(m_frontWatch->mutex);
        m_frontWatch->monitor = nullptr;
    }
}

void DVFutureQuoteMLoop::onRecords(const std::list<RTData_t>& records)
{
    // The records carry the market's minute only; its 5-second steps are
    // counted from when the minute began here.
    const int minute = DVRTMonitor_Future::MinuteOfServerTime(g_GlobalConfig.GetFurServerTime());
    const auto now = std::chrono::steady_clock::now();
    // The starting value -1 matches no minute of the day, so the first records set m_minuteBegan
    // too.
    if (minute != m_marketMinute) {
        m_marketMinute = minute;
        m_minuteBegan = now;
    }
    const long long elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - m_minuteBegan).count();
    // Rounds down to 5-second steps: 13 seconds give 13 / 5 * 5 = 10, so minute 605 is sent as
    // 10:05:10. The cap of 55 holds the clock inside its minute when the next one is late: 130
    // seconds still give 55.
    const int seconds = static_cast<int>(std::min<long long>(55, elapsed / 5 * 5));
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", minute / 60, minute % 60, seconds);
    // The time goes ahead of the prices, so the front has the new time when the quotes of the same
    // batch arrive. Records without a positive last price are left out.
    FuturesSim::FuturesFront::ApplicationMarketTime(time);
    for (const RTData_t& rt : records)
        if (rt.lastPrice > 0)
            FuturesSim::FuturesFront::ApplicationQuote(rt.code, {rt.lastPrice, rt.bidPrice, rt.askPrice});
}

void DVFutureQuoteMLoop::OnRTChanged(const std::list<SecurityID_t>& ids)
{
    // The message is handled after this call has returned, when the caller's list may be gone, so
    // a pooled copy travels with it.
    auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
    list->assign(ids.begin(), ids.end());
    m_mainLoop->PostMessage(FUR_FILLER_RT_NOTIFY, 0, list);
}

void DVFutureQuoteMLoop::OnConnectionError()
{
    // The exchange sets the flag and reads its old value in one step. When both connections break
    // together, the first caller gets false and posts, and the second gets true and leaves.
    if (g_GlobalConfig.ExchangeFurReconnecting(true))
        return;
    ELLOG_ERROR("Futures connection error, begin auto-reconnect!");
    // Only posted, because this runs on the thread that met the error, which may be one of the
    // workers that reconnect has to stop.
    m_mainLoop->PostMessage(FUR_QUOTE_RECONNECT, 0, nullptr);
}
