/*
 * Runs the stock quote side as a message loop: requests arrive from the main loop, are handled one
 * at a time on this thread, and are answered with messages back. It owns the transport, the
 * fillers that share it and the worker threads that poll on their own. INIT_RUN_QUOTE connects and
 * loads the reference data, INIT_START_QUOTELOOPS starts the workers, and PROGRAM_EXIT stops them.
 * Signals from workers and the repository are turned into posted messages. Payloads come from
 * shared pools, and each has one owner at a time.
 */
#include "DVQuoteMLoop.h"

#include <cassert>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "DVBaseDBFFiller.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockManager.h"
#include "DVF10Filler.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoFiller.h"
#include "DVGeneralInfoHolder.h"
#include "DVHistoryTSPFiller.h"
#include "DVIndexFiller.h"
#include "DVIndexMonitor.h"
#include "DVKDataFiller.h"
#include "DVRTDataFiller.h"
#include "DVRTMonitor.h"
#include "DVRelationHolder.h"
#include "DVRepository_ZS.h"
#include "DVSecurityPool.h"
#include "DVTDPDataFiller.h"
#include "DVTDXTransport.h"
#include "DVTSPPackageFiller.h"
#include "DVUnBondFiller.h"
#include "DVZHBFiller.h"
#include "ELNtp.h"
#include "F10ItemRequest.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "QuoteLoopRequests.h"
#include "ReferenceIndexID.h"
#include "RepositoryRecords.h"
#include "SecurityContext.h"
#include "SecurityPoolAccessImpl.h"
#include "StockInfoSourceImpl.h"
#include "StockPayloadPools.h"
#include "StockQuoteConfigImpl.h"

namespace {

constexpr std::string_view LogTag = "DVQuoteMLoop";

// The cast is unchecked: the message code alone fixes the payload type, so sender and handler must
// agree on it. A null payload stays null and is left to the caller to test.
template <typename T>
T* payload(const ELThreadMessage& message)
{
    return static_cast<T*>(message.data);
}

} // namespace

// Creates everything in order of dependence: the transport, the fillers that send through it, then
// the workers that call the fillers. No worker is started here.
DVQuoteMLoop::DVQuoteMLoop(const std::wstring& appDir, ELThread* mainLoop, PinyinTable* pinyin, DVSecurityPool* pool,
                           DVBlockInfoParser* blockParser, DVGeneralInfoHolder* infoHolder,
                           DVBondInfoHolder* bondHolder, DVBaseFinaHolder* finaHolder, DVGBBQHolder* gbbqHolder,
                           DVRelationHolder* relationHolder)
    : m_mainLoop(mainLoop),
      m_appDir(appDir),
      m_pinyin(pinyin),
      m_pool(pool),
      m_blockParser(blockParser),
      m_infoHolder(infoHolder),
      m_bondHolder(bondHolder),
      m_finaHolder(finaHolder),
      m_gbbqHolder(gbbqHolder),
      m_relationHolder(relationHolder)
{
    assert(mainLoop && pinyin && pool && blockParser && infoHolder && bondHolder && finaHolder && gbbqHolder &&
           relationHolder);
    serializeHandler();

    m_poolAccess = std::make_unique<SecurityPoolAccessImpl>(pool);
    m_infoSource = std::make_unique<StockInfoSourceImpl>(infoHolder);
    m_config = std::make_unique<StockQuoteConfigImpl>(&g_GlobalConfig);
    SecurityPoolAccess* access = m_poolAccess.get();

    m_transport = std::make_unique<DVTDXTransport>(mainLoop, m_config.get());
    m_transport->SetPort(DEFAULT_PORT);
    DVTDXTransport* transport = m_transport.get();
    m_rtFiller = std::make_unique<DVRTDataFiller>(transport, access);
    m_packageFiller = std::make_unique<DVTSPPackageFiller>(transport, access);
    m_tdpFiller = std::make_unique<DVTDPDataFiller>(transport, access);
    m_historyFiller = std::make_unique<DVHistoryTSPFiller>(transport, access);
    m_kFiller = std::make_unique<DVKDataFiller>(transport, access);
    m_f10Filler = std::make_unique<DVF10Filler>(transport, access);
    m_indexFiller = std::make_unique<DVIndexFiller>(transport, access);
    m_repository = std::make_unique<DVRepository_ZS>(appDir, transport, access, m_infoSource.get(), m_config.get());
    m_codeListFiller = std::make_unique<DVGeneralInfoFiller>(mainLoop, pinyin, transport, infoHolder, blockParser);
    m_baseDBFFiller = std::make_unique<DVBaseDBFFiller>(mainLoop, transport, infoHolder, finaHolder, gbbqHolder);
    m_zhbFiller = std::make_unique<DVZHBFiller>(mainLoop, transport, appDir);
    m_indexMonitor = std::make_unique<DVIndexMonitor>(m_indexFiller.get());
    // Collected before the real-time monitor exists because it takes the set at construction;
    // these indices are refreshed by the index monitor instead.
    std::set<SecurityID_t> indexIds;
    m_indexMonitor->CollectIndexIds(indexIds);
    m_rtMonitor = std::make_unique<DVRTMonitor>(m_rtFiller.get(), access, indexIds);
    // The bond thread shares the F10 filler with this loop, so two threads call it.
    m_bondThread = std::make_unique<DVUnBondFiller>(bondHolder, access, infoHolder, blockParser, m_f10Filler.get());
    m_blockManager = std::make_unique<DVBlockManager>(transport, access, blockParser, infoHolder, m_rtMonitor.get(),
                                                      g_GlobalConfig.GetSelfDefBlockHolder());
}

// Stops the workers, cuts every callback, then deletes in the reverse order of construction, so
// that nothing is deleted while something that points to it still exists. The pool access,
// information source and configuration are not reset here; as members they outlive the body.
DVQuoteMLoop::~DVQuoteMLoop()
{
    // PROGRAM_EXIT normally stopped them; a loop torn down without it must
    // not leave a worker calling into what is deleted next.
    m_blockManager->Stop();
    m_bondThread->Stop();
    m_rtMonitor->Stop();
    m_indexMonitor->Stop();
    for (boost::signals2::connection& connection : m_connections)
        connection.disconnect();
    m_connectionError.disconnect();
    // The result callbacks reach the monitors through setRoutePaused, and the monitors are deleted
    // before the repository, so the callbacks go first.
    m_repository->ConnectKStep(nullptr);
    m_repository->ConnectKResult(nullptr);
    m_repository->ConnectTSPStep(nullptr);
    m_repository->ConnectTSPResult(nullptr);

    m_blockManager.reset();
    m_bondThread.reset();
    m_rtMonitor.reset();
    m_indexMonitor.reset();
    m_zhbFiller.reset();
    m_baseDBFFiller.reset();
    m_codeListFiller.reset();
    m_repository.reset();
    m_indexFiller.reset();
    m_f10Filler.reset();
    m_kFiller.reset();
    m_historyFiller.reset();
    m_tdpFiller.reset();
    m_packageFiller.reset();
    m_rtFiller.reset();
    m_transport->Disconnect();
    m_transport.reset();
}

// Only sets the flag. It takes effect when a later message reads it, so it has to be set before
// INIT_RUN_QUOTE for the start to use the local server.
void DVQuoteMLoop::SetMode(bool localServer) { m_localServer.store(localServer); }

void DVQuoteMLoop::SetServerPort(int port) { m_transport->SetPort(port); }

// The fillers' steps are posted both when data is fetched and when stored data is loaded, so one
// total fits either start.
int DVQuoteMLoop::GetInitStepCount()
{
    return DVTDXTransport::GetInitStepCount() + DVGeneralInfoFiller::STEP_COUNT + DVZHBFiller::STEP_COUNT +
           DVBaseDBFFiller::STEP_COUNT;
}

bool DVQuoteMLoop::Start()
{
    // Made before the thread exists, so a message sent from another thread
    // the moment Start returns finds every connection in place.
    if (m_connections.empty())
        connectSignals();
    return ELThread::Start();
}

// Start calls this only while the connection list is empty, so a repeated start does not connect
// twice and double each notification. The slots run on whichever thread raises the signal, so the
// handlers confine themselves to posting messages and setting pause flags.
void DVQuoteMLoop::connectSignals()
{
    const auto formatError = [this] { OnFormatError(); };
    m_connections.push_back(m_rtFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_packageFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_tdpFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_historyFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_kFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_indexFiller->ConnectFormatError(formatError));
    m_connections.push_back(m_blockManager->ConnectFormatError(formatError));

    const auto changed = [this](const std::list<SecurityID_t>& ids) { OnRTChanged(ids); };
    m_connections.push_back(m_rtMonitor->ConnectChanged(changed));
    m_connections.push_back(m_indexMonitor->ConnectChanged(changed));
    m_connections.push_back(m_blockManager->ConnectRefresh(changed));
    m_connections.push_back(
        m_blockManager->ConnectList([this](const std::list<SecurityID_t>& ids) { OnBlockList(ids); }));

    // The repository takes plain callbacks that are removed by setting null, so they are not in
    // m_connections and need their own lines in shutDown and the destructor.
    m_repository->ConnectKStep([this](const RepositoryDownloadStep_t& step) { OnKStep(step); });
    m_repository->ConnectKResult([this](FillerResult result) { OnKResult(result); });
    m_repository->ConnectTSPStep([this](int step) { OnTSPStep(step); });
    m_repository->ConnectTSPResult([this](FillerResult result) { OnTSPResult(result); });
}

void DVQuoteMLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

// Replies the way the request came: a synchronous request is answered with SendMessage and its
// result returned, others with a post that counts as success at once. The data pointer is handed
// on with the message and must not be used or released here afterwards.
bool DVQuoteMLoop::answer(const ELThreadMessage& request, int code, int value, void* data)
{
    if (request.sync)
        return m_mainLoop->SendMessage(code, value, data);
    m_mainLoop->PostMessage(code, value, data);
    return true;
}

// Each case settles who owns the payload. Parameter records go back to their pool here once
// applied; the payload of a fill request travels back with its notification. False means a payload
// was missing or the work could not be done; an unknown code is ignored and gives true.
bool DVQuoteMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    switch (message.code) {
    case QUOTE_SET_K_MODE:
        m_kMode.store(message.value != 0);
        return true;
    case QUOTE_GET_K_MODE:
        // The local server also counts as K mode, matching FILLER_K, which reads day bars from the
        // repository in both cases.
        return answer(message, QUOTE_K_MODE, (m_kMode.load() || m_localServer.load()) ? 1 : 0, nullptr);
    case QUOTE_FRESH_PACKAGE_TIME:
        m_packageFiller->Fill(ReferenceIndexID);
        return true;
    case QUOTE_RECONNECT:
        return reconnect();
    case QUOTE_STOP_NORMAL_ROUTE:
        setRoutePaused(true);
        // Pausing the workers does not recall a round already under way; this flag drops its
        // change notice, and those of FILLER_RT requests too.
        m_notifyPaused.store(true);
        return true;
    case QUOTE_RESUME_NORMAL_ROUTE:
        setRoutePaused(false);
        m_notifyPaused.store(false);
        return true;
    case RTMONITOR_ADD_SECURITYMONITOR:
    case RTMONITOR_DEL_SECURITYMONITOR: {
        auto* ids = QuoteLoopRequests::MonitorIds(message, LogTag);
        if (ids == nullptr)
            return false;
        if (message.code == RTMONITOR_ADD_SECURITYMONITOR)
            m_rtMonitor->Add(*ids);
        else
            m_rtMonitor->Del(*ids);
        // The list came with the message, so this loop returns it to the pool after use.
        QuoteLoopRequests::ReleaseIds(ids);
        return true;
    }
    case RTMONITOR_FLUSHCHANGE:
        m_rtMonitor->RestartSweep();
        return true;
    case BLOCK_RUN:
        m_blockManager->SetPaused(false);
        return true;
    case BLOCK_PAUSE:
        m_blockManager->SetPaused(true);
        return true;
    case BLOCK_SETPAR: {
        auto* par = payload<BlockPar>(message);
        if (par == nullptr) {
            ELLOG_WARN("No parameters in BLOCK_SETPAR");
            return false;
        }
        m_blockManager->SetPar(*par);
        BlockParPool().Release(par);
        return true;
    }
    case BLOCK_ASK_LIST: {
        auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
        // A list from the pool may still hold the entries of its last use.
        ids->clear();
        m_blockManager->CopyCurrentList(*ids);
        // The acquired list goes to the main loop with the answer, so it is not released here.
        return answer(message, BLOCK_CUR_LIST, 0, ids);
    }
    case REPOSITORY_SET_KPAR: {
        auto* par = payload<RepositoryKPar_t>(message);
        if (par == nullptr) {
            ELLOG_WARN("No parameters in REPOSITORY_SET_KPAR");
            return false;
        }
        m_repository->SetKPar(*par);
        RepositoryKParPool().Release(par);
        return true;
    }
    case REPOSITORY_SET_TSPPAR: {
        auto* ids = payload<std::list<SecurityID_t>>(message);
        if (ids == nullptr) {
            ELLOG_WARN("No securities in REPOSITORY_SET_TSPPAR");
            return false;
        }
        m_repository->SetTSPPar(*ids);
        // Emptied first, so the next user of the pool does not receive old identifiers.
        ids->clear();
        PayloadPool<std::list<SecurityID_t>>().Release(ids);
        return true;
    }
    case REPOSITORY_GET_K_TOTALSTEP:
        return answer(message, REPOSITORY_K_TOTALSTEP, m_repository->GetKTotalStep(), nullptr);
    case REPOSITORY_GET_K_OPSTEP:
        return answer(message, REPOSITORY_K_OPSTEP, m_repository->GetKOpStep(), nullptr);
    case REPOSITORY_GET_TSPSTEP:
        return answer(message, REPOSITORY_TSP_STEP, m_repository->GetTSPStep(), nullptr);
    case REPOSITORY_START_KDOWNLOAD:
        return startDownload(message, true);
    case REPOSITORY_START_TSPDOWNLOAD:
        return startDownload(message, false);
    case REPOSITORY_CANCEL_KDOWNLOAD:
        m_repository->CancelKDownload();
        return true;
    case REPOSITORY_CANCEL_TSPDOWNLOAD:
        m_repository->CancelTSPDownload();
        return true;
    case FILLER_RT: {
        auto* ids = QuoteLoopRequests::TakeOneId(message, LogTag);
        if (ids == nullptr)
            return false;
        m_rtFiller->Fill(*ids);
        // With notices paused the list has no receiver and is released here. Otherwise it passes
        // to the main loop with the post, which is used even when the request was synchronous.
        if (m_notifyPaused.load()) {
            QuoteLoopRequests::ReleaseIds(ids);
            return true;
        }
        m_mainLoop->PostMessage(FILLER_RT_NOTIFY, 0, ids);
        return true;
    }
    case FILLER_F10_LIST:
    case FILLER_F10_ITEM:
    case FILLER_K:
    case FILLER_TSPPACKAGE:
    case FILLER_HISTSP:
    case FILLER_TDP:
        return fillSecurity(message);
    case PROGRAM_EXIT:
        shutDown();
        return true;
    case INIT_RUN_QUOTE:
        return initRun(message);
    case INIT_START_QUOTELOOPS:
        startWorkers();
        return true;
    default:
        return true;
    }
}

// Runs one fill and returns the request's own payload as the notification. The fill's result is
// not passed on: the notice also comes after a failure or a skipped fill, and the receiver has to
// look at the security's data. The payload is an F10ItemRequest for FILLER_F10_ITEM and a
// SecurityID_t for the other codes.
bool DVQuoteMLoop::fillSecurity(const ELThreadMessage& message)
{
    if (message.data == nullptr) {
        ELLOG_WARN("No security in " << MessageName(static_cast<unsigned>(message.code)));
        return false;
    }
    // Read once, so a mode change during the message cannot split its handling.
    const bool local = m_localServer.load();
    switch (message.code) {
    case FILLER_F10_LIST:
        m_f10Filler->FillList(*payload<SecurityID_t>(message));
        return answer(message, FILLER_F10_LIST_NOTIFY, 0, message.data);
    case FILLER_F10_ITEM:
        // The local server does not serve F10 texts and would end the
        // connection on the request.
        if (local)
            ELLOG_DEBUG("Fill F10 item " << payload<F10ItemRequest>(message)->id << " not served by local server");
        else
            m_f10Filler->FillItem(*payload<F10ItemRequest>(message));
        return answer(message, FILLER_F10_ITEM_NOTIFY, 0, message.data);
    case FILLER_K: {
        const SecurityID_t& id = *payload<SecurityID_t>(message);
        if (m_kMode.load() || local) {
            ELLOG_DEBUG("Fill K " << id << " from repository");
            m_repository->LoadDayFile(id, false);
        } else {
            ELLOG_DEBUG("Fill K " << id << " from net");
            m_kFiller->Fill(id);
        }
        // The id refers into the payload, so it must not be used after this line.
        return answer(message, FILLER_K_NOTIFY, 0, message.data);
    }
    case FILLER_TSPPACKAGE:
        m_packageFiller->Fill(*payload<SecurityID_t>(message));
        return answer(message, FILLER_TSPPACKAGE_NOTIFY, 0, message.data);
    case FILLER_HISTSP:
        // The message value carries the day to fetch, as yyyymmdd.
        if (local)
            ELLOG_DEBUG("Fill history time-share " << *payload<SecurityID_t>(message)
                                                   << " not served by local server");
        else
            m_historyFiller->Fill(*payload<SecurityID_t>(message), message.value);
        return answer(message, FILLER_HISTSP_NOTIFY, 0, message.data);
    case FILLER_TDP:
        m_tdpFiller->Fill(*payload<SecurityID_t>(message));
        return answer(message, FILLER_TDP_NOTIFY, 0, message.data);
    default:
        return true;
    }
}

// Downloads share the transport with the polling workers, so those are paused for as long as a
// download runs; OnKResult or OnTSPResult lets them go on.
bool DVQuoteMLoop::startDownload(const ELThreadMessage& message, bool kDownload)
{
    (void)message;
    const int resultCode = kDownload ? REPOSITORY_K_RESULT : REPOSITORY_TSP_RESULT;
    if (m_localServer.load()) {
        // Nothing is downloaded from a local server, but the requester still waits for a result
        // message and gets a successful one.
        m_mainLoop->PostMessage(resultCode, FILLER_DONE, nullptr);
        return true;
    }
    // Paused before the start: a download that ends at once clears it again
    // through its result callback.
    const bool wasPaused = m_routePaused.load();
    setRoutePaused(true);
    const bool started = kDownload ? m_repository->StartKDownload() : m_repository->StartTSPDownload();
    if (!started) {
        ELLOG_WARN((kDownload ? "K" : "Time-share") << " download not started");
        // Restores the earlier state instead of simply resuming, because the route may have been
        // paused by QUOTE_STOP_NORMAL_ROUTE before.
        setRoutePaused(wasPaused);
    }
    return started;
}

// Keeps its own copy of the state, which startDownload reads back, and passes it to all three
// polling workers. The block manager is told through SetRoutePaused, apart from the SetPaused that
// BLOCK_RUN and BLOCK_PAUSE use.
void DVQuoteMLoop::setRoutePaused(bool paused)
{
    m_routePaused.store(paused);
    m_rtMonitor->SetPaused(paused);
    m_indexMonitor->SetPaused(paused);
    m_blockManager->SetRoutePaused(paused);
}

// The information holder gets the date at every connect, the configuration and the security
// context only when everywhere is set, which is at start-up.
void DVQuoteMLoop::storeTradeDate(int date, bool everywhere)
{
    m_infoHolder->SetTradeDate(static_cast<uint32_t>(date));
    if (!everywhere)
        return;
    g_GlobalConfig.SetTradeDate(date);
    SecurityContext::SetTradeDate(date);
}

// Connects to a network server or the local one and settles the trade date, which the later
// loading steps can then rely on. A date is stored only after a successful connect.
bool DVQuoteMLoop::connectAtStart()
{
    // Drops the slot of an earlier attempt, or one connection error would post several messages.
    m_connectionError.disconnect();
    if (!m_localServer.load()) {
        const bool connected = m_transport->ConnectBestServer();
        // Connected after the search for a server, so failures while trying servers are not
        // reported as a lost connection.
        m_connectionError = m_transport->ConnectConnectionError([this] { OnConnectionError(); });
        if (connected)
            storeTradeDate(m_transport->GetTradeDate(), true);
        return connected;
    }
    m_connectionError = m_transport->ConnectConnectionError([this] { OnConnectionError(); });
    if (!m_transport->ConnectLocal())
        return false;
    m_repository->InitEditedK();
    // For a local session the date comes from the repository's day data, and the transport is told
    // it as well.
    const int date = m_repository->GetKLUDate();
    m_transport->SetTradeDate(date);
    storeTradeDate(date, true);
    return true;
}

// Loads the reference data stored by an earlier run. The first missing part gives up the whole
// load, and initRun then fetches everything from the server, or fails if the server is local. The
// relation data's result is not checked, so its absence does not force a fetch.
bool DVQuoteMLoop::loadReferenceData()
{
    const bool listsLoaded =
        m_localServer.load() ? m_infoHolder->LoadCodeListsAlt(true) : m_infoHolder->LoadCodeLists(true);
    if (!listsLoaded) {
        ELLOG_INFO("Stored code lists not loaded");
        return false;
    }
    if (!m_finaHolder->Load()) {
        ELLOG_INFO("Stored base financial data not loaded");
        return false;
    }
    if (!m_gbbqHolder->Load()) {
        ELLOG_INFO("Stored capital changes not loaded");
        return false;
    }
    m_relationHolder->Load();
    // Posted only after all required parts have loaded. Posting earlier would count the steps
    // twice when a fetch follows, since its fillers post their own.
    m_codeListFiller->PostAllSteps();
    m_zhbFiller->PostAllSteps();
    m_baseDBFFiller->PostAllSteps();
    return true;
}

// Fetches the code lists, the relation archive and the base financial data in that order and stops
// at the first failure. The order matters: each filler continues the request numbers of the one
// before it.
bool DVQuoteMLoop::fetchReferenceData()
{
    // The initials of the names come from the pinyin table.
    for (int waited = 0; !m_pinyin->IsReady() && waited < PINYIN_WAIT_MS; waited += 10) {
        if (waited == 0)
            ELLOG_INFO("Wait for pinyin table");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A table that is still missing after the wait does not stop the start.
    if (!m_pinyin->IsReady())
        ELLOG_WARN("Pinyin table not ready, initials will be incomplete");

    // The financial data load before the capital changes, whose failure
    // brings us here: records of the file would win over the server's.
    m_finaHolder->Clear();
    int result = m_codeListFiller->Fill();
    if (result != FILLER_DONE) {
        ELLOG_ERROR("Code list fill failed: " << result);
        return false;
    }
    // If the code lists used numbers up to 0x1820, their counter stands at 0x1821 and the archive
    // starts there.
    result = m_zhbFiller->Fill(m_codeListFiller->GetRequestCounter());
    if (result != FILLER_DONE) {
        ELLOG_ERROR("Relation archive fill failed: " << result);
        return false;
    }
    // loadReferenceData gave up before reaching this load, and the archive has only now been
    // fetched.
    m_relationHolder->Load();
    result = m_baseDBFFiller->Fill(m_zhbFiller->GetRequestCounter());
    if (result != FILLER_DONE) {
        ELLOG_ERROR("Base financial data fill failed: " << result);
        return false;
    }
    // A failed save is only logged: the data are already in memory and the session can use them.
    if (!m_finaHolder->Save())
        ELLOG_ERROR("Save base financial data failed");
    if (!m_gbbqHolder->Save())
        ELLOG_ERROR("Save capital changes failed");
    if (!m_infoHolder->SaveCodeLists())
        ELLOG_ERROR("Save code lists failed");
    return true;
}

// Each stage runs only if those before it succeeded, but INIT_FINISH_QUOTE is answered in either
// case, with 1 or 0, so the main loop is not left waiting.
bool DVQuoteMLoop::initRun(const ELThreadMessage& message)
{
    const bool local = m_localServer.load();
    bool ok = connectAtStart();
    if (!ok)
        ELLOG_ERROR("Connect to quote server failed");
    if (ok && !loadReferenceData()) {
        // The local path has no fetch to fall back on, so stored data are required.
        if (local) {
            ELLOG_ERROR("Local start without stored reference data");
            ok = false;
        } else {
            ok = fetchReferenceData();
        }
    }
    // This fill comes before takeLocalServerTime, which reads the time that it brought.
    if (ok && m_packageFiller->Fill(ReferenceIndexID) != FILLER_DONE) {
        ELLOG_ERROR("Fill package of " << ReferenceIndexID << " failed");
        ok = false;
    }
    if (ok && local)
        takeLocalServerTime();
    answer(message, INIT_FINISH_QUOTE, ok ? 1 : 0, nullptr);
    return ok;
}

// Sets the session clock from the last package fill, so a successful fill of the reference index
// has to come first.
void DVQuoteMLoop::takeLocalServerTime()
{
    uint16_t minute = 0;
    std::tm serverTime{};
    m_packageFiller->GetPackageTime(minute, serverTime);
    if (ELNtp* ntp = g_GlobalConfig.GetNtp())
        ntp->SetSessionTimes(minute, serverTime);
    else
        ELLOG_WARN("No server time object for the local session");
}

// Drops the connection and makes a new one in the current mode. False means that no server was
// reached; for the local server, a failed package fill after connecting still gives true, with
// clock and day data left as they were.
bool DVQuoteMLoop::reconnect()
{
    m_transport->Disconnect();
    if (m_localServer.load()) {
        if (!m_transport->ConnectLocal())
            return false;
        // A simulator started again may replay an earlier minute: the
        // minute follows its newest tick again, as at start-up, and what
        // the day held from that minute on is dropped, or its trades would
        // come twice, stamped with the later minute.
        ELNtp* ntp = g_GlobalConfig.GetNtp();
        // Has to be read before takeLocalServerTime overwrites the clock.
        const uint16_t before = ntp ? ntp->GetMinuteOfDay() : 0;
        if (m_packageFiller->Fill(ReferenceIndexID) != FILLER_DONE) {
            ELLOG_ERROR("Fill package of " << ReferenceIndexID << " failed");
            return true;
        }
        takeLocalServerTime();
        // If the clock stood at minute 600 and the server now reports 575, the days are cut from
        // minute 575 on. An equal or later minute cuts nothing.
        if (ntp && ntp->GetMinuteOfDay() < before) {
            ELLOG_INFO("The local server went back to minute " << ntp->GetMinuteOfDay());
            m_pool->CutStockDaysFrom(ntp->GetMinuteOfDay());
        }
        return true;
    }
    if (!m_transport->ConnectBestServer())
        return false;
    // The configuration keeps the start-up's date.
    storeTradeDate(m_transport->GetTradeDate(), false);
    return true;
}

// Handled as a message of its own, apart from INIT_RUN_QUOTE, so the workers do not poll while the
// start-up requests use the connection. Their signals were connected in Start, so the first round
// already has its listeners.
void DVQuoteMLoop::startWorkers()
{
    ELLOG_DEBUG("Start DVIndexMonitor");
    m_indexMonitor->Start();
    ELLOG_DEBUG("Start DVRTMonitor");
    m_rtMonitor->Start();
    ELLOG_DEBUG("Start DVUnBondFiller");
    m_bondThread->Start();
    // It waits for the first BLOCK_RUN of a quote list page.
    m_blockManager->SetPaused(true);
    ELLOG_DEBUG("Start DVBlockManager");
    m_blockManager->Start();
}

// Cuts the callbacks before stopping the workers, so that a round finishing meanwhile adds no new
// messages for the main loop. A disconnect does not wait for a slot already running, so a last
// post may still come. The workers stop in the reverse order of their start, and the objects stay
// until the destructor.
void DVQuoteMLoop::shutDown()
{
    SetAbandon();
    m_repository->ConnectKStep(nullptr);
    m_repository->ConnectKResult(nullptr);
    m_repository->ConnectTSPStep(nullptr);
    m_repository->ConnectTSPResult(nullptr);
    for (boost::signals2::connection& connection : m_connections) {
        if (connection.connected())
            connection.disconnect();
    }
    if (m_connectionError.connected())
        m_connectionError.disconnect();
    ELLOG_DEBUG("Stop DVBlockManager");
    m_blockManager->Stop();
    ELLOG_DEBUG("Stop DVUnBondFiller");
    m_bondThread->Stop();
    ELLOG_DEBUG("Stop DVRTMonitor");
    m_rtMonitor->Stop();
    ELLOG_DEBUG("Stop DVIndexMonitor");
    m_indexMonitor->Stop();
}

// Runs on the thread of the monitor or block manager that raised it. The ids belong to the caller,
// so they are copied into a pooled list that passes to the main loop.
void DVQuoteMLoop::OnRTChanged(const std::list<SecurityID_t>& ids)
{
    if (m_notifyPaused.load())
        return;
    auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
    list->clear();
    list->insert(list->end(), ids.begin(), ids.end());
    m_mainLoop->PostMessage(FILLER_RT_NOTIFY, 0, list);
}

void DVQuoteMLoop::OnConnectionError() { m_mainLoop->PostMessage(QUOTE_CONNECTION_ERROR, 0, nullptr); }

// Many fillers on several threads can fail at the same time; the atomic exchange lets only the
// first one post, so the user is not flooded with the same message.
void DVQuoteMLoop::OnFormatError()
{
    if (!m_formatErrorReported.exchange(true))
        m_mainLoop->PostMessage(QUOTE_FORMAT_ERROR, 0, nullptr);
}

// Sends the same message as the answer to BLOCK_ASK_LIST, but unasked, and also while change
// notices are paused.
void DVQuoteMLoop::OnBlockList(const std::list<SecurityID_t>& ids)
{
    auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
    list->clear();
    list->insert(list->end(), ids.begin(), ids.end());
    m_mainLoop->PostMessage(BLOCK_CUR_LIST, 0, list);
}

// The step is only borrowed for the call, so a pooled copy goes with the message.
void DVQuoteMLoop::OnKStep(const RepositoryDownloadStep_t& step)
{
    auto* record = RepositoryDownloadStepPool().Acquire();
    *record = step;
    m_mainLoop->PostMessage(REPOSITORY_K_CURSTEP, 0, record);
}

void DVQuoteMLoop::OnTSPStep(int step) { m_mainLoop->PostMessage(REPOSITORY_TSP_CURSTEP, step, nullptr); }

// Ends the pause set by startDownload before the result is posted, so polling is already allowed
// again when the main loop learns of it.
void DVQuoteMLoop::OnKResult(FillerResult result)
{
    setRoutePaused(false);
    m_mainLoop->PostMessage(REPOSITORY_K_RESULT, result, nullptr);
}

// The time-share counterpart of OnKResult; the pause is shared, so it is released in the same way.
void DVQuoteMLoop::OnTSPResult(FillerResult result)
{
    setRoutePaused(false);
    m_mainLoop->PostMessage(REPOSITORY_TSP_RESULT, result, nullptr);
}
