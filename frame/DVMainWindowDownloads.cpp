// K-line and tick downloads into the local quote repository.

#include <QMenu>

#include "DVDownloadProcessDialog.h"
#include "DVGeneralInfoHolder.h"
#include "DVMainWindow.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "ELThread.h"
#include "FileSystem.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QueuedCall.h"
#include "RepositoryRecords.h"
#include "StockPayloadPools.h"

namespace {

constexpr std::string_view LogTag = "DVMainWindow";

// The Shanghai composite index: its bars and minutes tell how far the
// market has come.
const SecurityID_t MainWindowReference(SH, std::string("999999"));

// A complete trading day has this many time-share points.
constexpr int MainWindowFullDayPoints = 240;

// Takes a payload from the pool for each message and fills it with the reference id. Callers
// acquire a new one per sendSync and keep no pointer to it.
SecurityID_t* mainWindowReferenceCopy()
{
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = MainWindowReference;
    return id;
}

} // namespace

// DownloadK_SLOT passes true once the stored bars are up to date and false when a download ends
// with a nonzero result. The Drawer menu can be used only in the first case.
void DVMainWindow::setKModeFromRepository(bool repository)
{
    sendSync(QUOTE_SET_K_MODE, repository ? 1 : 0, nullptr);
    if (QMenu* drawer = TerminalMenu(QStringLiteral("Drawer(&D)")))
        drawer->menuAction()->setEnabled(repository);
}

// Keeps one dialog for both downloads: made on first use, then given a new range and kind. Kind 0
// is the K download and kind 1 the tick download; CancelDownload_SLOT relies on these values.
DVDownloadProcessDialog* DVMainWindow::prepareDownloadDialog(int total, int op, int kind)
{
    if (m_downloadDialog == nullptr) {
        m_downloadDialog = new DVDownloadProcessDialog(total, op, kind, this);
        // Connected only on creation. Connecting on each reuse would run the cancel slot several
        // times for one signal.
        connect(m_downloadDialog, &DVDownloadProcessDialog::CancelDownload_SIGNAL, this,
                &DVMainWindow::CancelDownload_SLOT);
    } else {
        m_downloadDialog->SetRange(total, op);
        m_downloadDialog->SetKind(kind);
    }
    return m_downloadDialog;
}

// Derives a date range from the reference index, hands it to the repository with the security ids,
// then runs the progress dialog. If the range is empty it reports everything updated without
// starting a download.
void DVMainWindow::DownloadK_SLOT()
{
    DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool();
    DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
    DVSecurity* reference = pool != nullptr ? pool->GetSecurity(MainWindowReference) : nullptr;
    if (reference == nullptr || stocks == nullptr) {
        ELLOG_ERROR("K update without the reference security");
        box(MainWindowDialogs::BoxKind::Critical, tr("Environment set wrong"), tr("The K update environment is set wrong!"));
        return;
    }
    // The last date recorded by onKStep or onKResult; 0 means no update has been recorded.
    const int lastDate = g_GlobalConfig.GetKLUDate_Stock();
    const int tradeDate = static_cast<int>(stocks->GetTradeDate());
    auto allUpdated = [this] {
        setKModeFromRepository(true);
        box(MainWindowDialogs::BoxKind::Information, tr("All K data updated"), tr("All K data updated"));
    };
    // Stays 0 when no update has been recorded, and goes to the repository like that.
    int beginDate = 0;
    if (lastDate != 0) {
        if (lastDate == tradeDate) {
            allUpdated();
            return;
        }
        // The reference's first bar date after the recorded one, or 0 while the loaded bars hold
        // none.
        beginDate = reference->GetNextKDate(lastDate);
        // The bars come from the network; a request that adds none ends it.
        for (int fills = 0; beginDate == 0 && !reference->IsKReady(0) && fills < MAX_REFERENCE_FILLS; ++fills) {
            const int before = reference->GetKCount(0);
            sendSync(FILLER_K, 0, mainWindowReferenceCopy());
            beginDate = reference->GetNextKDate(lastDate);
            if (reference->GetKCount(0) == before)
                break;
        }
        // Must stop here: passing 0 on would look like a first update with nothing recorded.
        if (beginDate == 0) {
            box(MainWindowDialogs::BoxKind::Critical, tr("Environment set wrong"),
                tr("The K update environment is set wrong!"));
            return;
        }
    }

    int endDate = 0;
    // With all 240 points present the trade date itself counts as complete, so no bar lookup is
    // needed.
    if (reference->GetTSPCount() == MainWindowFullDayPoints) {
        endDate = tradeDate;
    } else {
        // An unfinished day needs the bar at index 1, so fewer than two bars call for a fill.
        if (reference->GetKCount(0) < 2) {
            sendSync(FILLER_K, 0, mainWindowReferenceCopy());
            sendSync(FILLER_TSPPACKAGE, 0, mainWindowReferenceCopy());
        }
        // Counted again because the fill above may have brought the missing points.
        const bool fullDay = reference->GetTSPCount() == MainWindowFullDayPoints;
        // With bars for Friday and Thursday, a full day takes index 0, Friday; otherwise index 1,
        // Thursday. The date is copied out before the unlock.
        const std::vector<DayData_t>* bars = reference->LockKData(0);
        // Newest bar first; a day still trading is not yet complete.
        const std::size_t wanted = fullDay ? 0 : 1;
        if (bars != nullptr && bars->size() > wanted)
            endDate = (*bars)[wanted].date;
        reference->UnlockKData(0);
        if (endDate == 0) {
            box(MainWindowDialogs::BoxKind::Critical, tr("Environment set wrong"),
                tr("The K update environment is set wrong!"));
            return;
        }
    }
    // If Thursday is recorded and Friday is still trading, begin is Friday and end is Thursday: no
    // complete day is left to fetch.
    if (beginDate > endDate) {
        allUpdated();
        return;
    }

    RepositoryKPar_t* parameters = RepositoryKParPool().Acquire();
    stocks->GetAllSecurityIDs(parameters->ids);
    parameters->beginDate = static_cast<unsigned>(beginDate);
    parameters->endDate = static_cast<unsigned>(endDate);
    // The parameters go first, since the step counts depend on them; the counts are then read to
    // size the dialog before the download starts.
    sendSync(REPOSITORY_SET_KPAR, 0, parameters);
    sendSync(REPOSITORY_GET_K_TOTALSTEP, 0, nullptr);
    sendSync(REPOSITORY_GET_K_OPSTEP, 0, nullptr);

    DVDownloadProcessDialog* dialog = prepareDownloadDialog(m_kTotalSteps.load(), m_kOpSteps.load(), 0);
    sendSync(REPOSITORY_START_KDOWNLOAD, 0, nullptr);
    CenterWidget(this, dialog, false);
    m_dialogs->RunDownload(*dialog);
    // Result 0 means the download completed; any other value turns repository mode off.
    if (dialog->Result() == 0)
        allUpdated();
    else
        setKModeFromRepository(false);
}

// Runs only for a complete trading day. The reference's minutes are fetched first so that the test
// below uses fresh points: 120 of them, say, end it with a message.
void DVMainWindow::DownloadTSP_SLOT()
{
    DVSecurityPool* pool = g_GlobalConfig.GetSecurityPool();
    DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder();
    DVSecurity* reference = pool != nullptr ? pool->GetSecurity(MainWindowReference) : nullptr;
    if (reference == nullptr || stocks == nullptr)
        return;
    sendSync(FILLER_TSPPACKAGE, 0, mainWindowReferenceCopy());
    if (reference->GetTSPCount() < MainWindowFullDayPoints) {
        box(MainWindowDialogs::BoxKind::Information, tr("Not in time scope"),
            tr("Please update tsp data after market close!"));
        return;
    }
    auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // The list comes from a pool, so it is emptied to send only the ids gathered now.
    ids->clear();
    stocks->GetAllSecurityIDs(*ids);
    sendSync(REPOSITORY_SET_TSPPAR, 0, ids);
    sendSync(REPOSITORY_GET_TSPSTEP, 0, nullptr);
    const int steps = m_tspSteps.load();
    // One count serves as both total and operation range; TSPDownloadStep advances only the
    // operation bar.
    DVDownloadProcessDialog* dialog = prepareDownloadDialog(steps, steps, 1);
    sendSync(REPOSITORY_START_TSPDOWNLOAD, 0, nullptr);
    CenterWidget(this, dialog, false);
    m_dialogs->RunDownload(*dialog);
    if (dialog->Result() == 0)
        box(MainWindowDialogs::BoxKind::Information, tr("All tsp data updated"), tr("All tsp data updated"));
}

// Picks the cancel message by the dialog's kind and posts it without waiting. The dialog is not
// closed here.
void DVMainWindow::CancelDownload_SLOT()
{
    if (m_downloadDialog == nullptr)
        return;
    if (m_downloadDialog->Kind() == 0)
        postToMain(REPOSITORY_CANCEL_KDOWNLOAD, 0, nullptr);
    else if (m_downloadDialog->Kind() == 1)
        postToMain(REPOSITORY_CANCEL_TSPDOWNLOAD, 0, nullptr);
}

// The download threads report on the GUI loop's thread; the dates and files
// are the GUI thread's, so the work is queued there in arrival order.
void DVMainWindow::KDownloadStep(const RepositoryDownloadStep_t& step)
{
    // Copied by value, because the lambda runs later and the referenced step may be gone by then.
    const unsigned begin = step.firstDate;
    const unsigned end = step.lastDate;
    // onKStep takes the end date first. Both are unsigned, so the compiler would not catch a swap.
    QueueCall(this, [this, begin, end] { onKStep(end, begin); });
}

void DVMainWindow::TSPDownloadStep()
{
    QueueCall(this, [this] {
        if (m_downloadDialog != nullptr)
            m_downloadDialog->EmitIncreaseOP();
    });
}

void DVMainWindow::KDownloadResult(int result)
{
    QueueCall(this, [this, result] { onKResult(result); });
}

void DVMainWindow::TSPDownloadResult(int result)
{
    QueueCall(this, [this, result] { onTSPResult(result); });
}

// Records a date only when a step with another end date follows. Steps ending Monday, Monday,
// Tuesday record Monday at the third step and keep Tuesday.
void DVMainWindow::onKStep(unsigned endDate, unsigned beginDate)
{
    if (m_downloadDialog == nullptr)
        return;
    const int end = static_cast<int>(endDate);
    if (m_keptKEndDate == 0) {
        m_keptKEndDate = end;
    } else if (end != m_keptKEndDate) {
        // The kept date's step is followed by another: it is complete.
        g_GlobalConfig.SetKLUDate_Stock(m_keptKEndDate);
        m_keptKEndDate = end;
    }
    m_downloadDialog->EmitIncrease(beginDate, endDate);
}

// The last date has no later step to confirm it, so result 0 records it here. Any other result
// drops it, and the next update starts again after the last recorded date.
void DVMainWindow::onKResult(int result)
{
    if (m_downloadDialog != nullptr) {
        if (result == 0 && m_keptKEndDate != 0)
            g_GlobalConfig.SetKLUDate_Stock(m_keptKEndDate);
        m_keptKEndDate = 0;
        m_downloadDialog->EmitDownloadFinish(result);
    }
    m_keptKEndDate = 0;
}

// On success the trade date is recorded and the code lists are copied before the dialog is told to
// finish. A missing list is skipped, and a failed copy is only logged; neither changes the result.
void DVMainWindow::onTSPResult(int result)
{
    if (m_downloadDialog == nullptr)
        return;
    if (result == 0) {
        if (DVGeneralInfoHolder* stocks = g_GlobalConfig.GetGeneralInfoHolder())
            g_GlobalConfig.SetTSPLUDate_Stock(static_cast<int>(stocks->GetTradeDate()));
        const std::wstring target = m_appDir + L"/vipdoc" + L"/data";
        if (!FileSystem::IsDirectory(target))
            FileSystem::CreateDirectories(target);
        for (const wchar_t* list : {L"/SH.cl", L"/SZ.cl"}) {
            const std::wstring source = m_appDir + L"/data" + list;
            if (FileSystem::IsFile(source) && FileSystem::CopyFile(source, target + list) != 0)
                ELLOG_WARN("Code list not copied: " << QString::fromStdWString(source).toStdString());
        }
    }
    m_downloadDialog->EmitDownloadFinish(result);
}
