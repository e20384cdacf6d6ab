/*
 * Runs the simulator's quote side as a message loop that owns the repository and the server
 * working on it. DealMessage takes one message at a time under the handler mutex and turns it into
 * a load, an edit, a save or a recovery in the repository, or a command to the server. When day
 * bars are edited or recovered, refreshServed rebuilds what the server answers from. Minute
 * changes and finished refills go to the master loop as posted messages.
 */
#include "DVVSQuoteMLoop.h"

#include <ostream>

#include "DVRepository_ZS.h"
#include "DVSecurity.h"
#include "DVVSServer.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "SecurityPoolAccess.h"
#include "ProgramStatics.h"
#include "StockInfoSource.h"
#include "VSPayloadPools.h"

namespace {

constexpr std::string_view LogTag = "DVVSQuoteMLoop";

} // namespace

// The server keeps company with the repository through a raw pointer, so m_repository must be
// initialised before m_server; the members' order in the class decides that.
DVVSQuoteMLoop::DVVSQuoteMLoop(const std::wstring& appDir, ELThread* masterLoop, SecurityPoolAccess* pool,
                               DVBlockInfoParser* blockParser, StockInfoSource* holder, StockQuoteConfig* config)
    : m_masterLoop(masterLoop),
      m_appDir(appDir),
      m_pool(pool),
      m_blockParser(blockParser),
      m_holder(holder),
      m_repository(std::make_unique<DVRepository_ZS>(appDir, nullptr, pool, holder, config)),
      m_server(std::make_unique<DVVSServer>(pool, holder, m_repository.get()))
{
}

DVVSQuoteMLoop::~DVVSQuoteMLoop()
{
    // Disconnected first, so no minute change calls into an object being destroyed. The server
    // goes next because it was given the repository's pointer.
    m_minuteConnection.disconnect();
    m_server.reset();
    m_repository.reset();
}

void DVVSQuoteMLoop::Run()
{
    // Connected before any message is processed, so a start time or server start handled by this
    // loop already has its minute changes passed on.
    m_minuteConnection = m_server->ConnectMinuteChanged([this](unsigned minute) { OnMinuteChanged(minute); });
    ProcessMessages();
    ELThread::Run();
}

void DVVSQuoteMLoop::OnMinuteChanged(unsigned minute)
{
    // The minute travels as the message's value with no payload, so there is nothing to release.
    // Without a master the change is dropped.
    if (m_masterLoop)
        m_masterLoop->PostMessage(VS_FRESH_TIME, static_cast<int>(minute), nullptr);
}

bool DVVSQuoteMLoop::initRun()
{
    const int k = m_repository->GetKLUDate();
    const int t = m_repository->GetTSPLUDate();
    // Day bars and time-share data must carry the same, non-zero last date, or the two would
    // describe different days. On a mismatch neither the trade date nor the code lists are
    // touched.
    if (k == 0 || t == 0 || k != t || !m_holder)
        return false;
    m_holder->SetTradeDate(k);
    return m_holder->LoadCodeListsAlt(true);
}

// The served record and snapshots take their previous close from the day
// bars: rebuilt after a change of the bars, the next reply carries it.
void DVVSQuoteMLoop::refreshServed(const SecurityID_t& id)
{
    // A security the pool does not hold has no served data to rebuild.
    if (!m_pool->Contains(id))
        return;
    if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
        security->CommitKData();
    m_repository->FreshFromCurrentData(id);
    m_repository->FreshTSP(id);
    m_repository->FreshCurrent(id);
}

bool DVVSQuoteMLoop::DealMessage(ELThreadMessage& message)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    // Cast for every message but valid only in the cases whose payload is an identifier; the edit
    // maps and the log stream are cast again from message.data.
    auto* id = static_cast<SecurityID_t*>(message.data);
    switch (message.code) {
    case INIT_RUN_VSQUOTE:
        return initRun();
    case FILLER_INIT_EDK:
        m_repository->InitEditedK();
        break;
    case FILLER_INIT_EDTSP:
        m_repository->InitEditedTSP();
        break;
    case FILLER_ALL_QUOTEFORGE:
        if (id) {
            m_repository->LoadDayFile(*id, false);
            m_repository->ReadTSPFile(*id);
            m_repository->FreshFromCurrentData(*id);
            m_repository->FreshTSP(*id);
            m_repository->FreshCurrent(*id);
            // Ownership of id passes to the master with the notice, so it must not be used after
            // the post. With no master it goes back to the pool here.
            if (m_masterLoop)
                m_masterLoop->PostMessage(FILLER_ALL_NOTIFY, 0, id);
            else
                PayloadPool<SecurityID_t>().Release(id);
        }
        break;
    case FILLER_REFILLK_QUOTEFORGE:
        if (id) {
            m_repository->LoadDayFile(*id, false);
            if (m_masterLoop)
                m_masterLoop->PostMessage(FILLER_REFILLK_NOTIFY, 0, id);
            else
                PayloadPool<SecurityID_t>().Release(id);
        }
        break;
    case FILLER_APPLY_EDK:
        if (auto* edits = static_cast<KEditMap*>(message.data)) {
            m_repository->ApplyEditedK(*edits);
            // The refresh follows the edits, so it reads the changed bars. The map is released
            // only after the loop, which still takes its keys.
            for (const auto& entry : *edits)
                refreshServed(entry.first);
            KEditMapPool().Release(edits);
        }
        break;
    case FILLER_APPLY_EDTSP:
        if (auto* edits = static_cast<TSPEditMap*>(message.data)) {
            m_repository->ApplyEditedTSP(*edits);
            TSPEditMapPool().Release(edits);
        }
        break;
    case FILLER_SAVE_EDK:
    case FILLER_SAVE_TSP:
    case FILLER_RECOVER_EDK:
    case FILLER_RECOVER_EDTSP:
        if (id) {
            if (message.code == FILLER_SAVE_EDK)
                m_repository->SaveEditedK(*id);
            else if (message.code == FILLER_SAVE_TSP)
                m_repository->SaveEditedTSP(*id);
            else if (message.code == FILLER_RECOVER_EDK) {
                m_repository->RecoverEditedK(*id);
                // Recovering changes the day bars, so the served data are rebuilt; the saves need
                // no such step. All four cases share the release below, as no notice carries id
                // onward.
                refreshServed(*id);
            } else
                m_repository->RecoverEditedTSP(*id);
            PayloadPool<SecurityID_t>().Release(id);
        }
        break;
    case FILLER_SAVEALL_EDK:
        m_repository->SaveAllEditedK();
        break;
    case FILLER_SAVEALL_EDTSP:
        m_repository->SaveAllEditedTSP();
        break;
    case FILLER_RECOVERALL_EDK: {
        // Copied before the recovery, so the list of securities to refresh does not depend on what
        // the recovery leaves in the repository's own map.
        const KEditMap edited = m_repository->GetEditedK();
        m_repository->RecoverAllEditedK();
        for (const auto& entry : edited)
            refreshServed(entry.first);
        break;
    }
    case FILLER_RECOVERALL_EDTSP:
        m_repository->RecoverAllEditedTSP();
        break;
    case PROGRAM_EXIT:
        SetAbandon();
        break;
    case VS_SET_LOG:
        // The stream is handed on and not released here, unlike the pooled payloads.
        m_server->SetLog(static_cast<std::wostream*>(message.data));
        break;
    case VS_SET_STARTTIME:
        m_server->SetStartTime(message.value);
        break;
    case VS_SERVER_START:
        m_server->Start();
        break;
    case VS_SERVER_STOP:
        m_server->Stop();
        break;
    default:
        break;
    }
    // Also the answer for codes not listed above; only INIT_RUN_VSQUOTE returns its real outcome.
    return true;
}
