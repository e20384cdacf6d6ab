/*
 * Holds one current page and feeds it from two sources chosen by the block kind. SetPar stores the
 * parameters and, unless paused, applyLocked fills the page at once; for a server block Run then
 * fills it again each period, while a local block reports its own changes through
 * onLocalListChanged. Changes made during a pause are remembered in m_blockChanged, m_modeSwitched
 * and m_listOwed, and are settled by the next apply or refresh. These flags and the fillers'
 * parameters are used under m_parLock, the page itself under m_listMutex.
 */
#include "DVBlockManager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "FillerResult.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVBlockManager";

constexpr unsigned WAIT_STEP_MS = 100;

// Looks at the second byte only: 0xFF01 & 0xFF00 is 0xFF00, so local; 0x0006 & 0xFF00 is 0, so
// server.
int modeOf(int blockKind)
{
    return (blockKind & 0xFF00) != 0 ? DVBlockManager::MODE_LOCAL : DVBlockManager::MODE_SERVER;
}

} // namespace

DVBlockManager::DVBlockManager(DVTDXTransport* transport, SecurityPoolAccess* pool, const DVBlockInfoParser* parser,
                               const DVGeneralInfoHolder* holder, DVRTMonitor* monitor,
                               DVSelfDefBlockHolder* selfDef, int refreshMs)
    : m_serverFiller(transport, pool),
      m_localFiller(pool, parser, holder, monitor, selfDef),
      m_refreshMs(refreshMs)
{
    m_par.blockKind = 0;
    m_localConnection = m_localFiller.ConnectListChanged([this] { onLocalListChanged(); });
}

DVBlockManager::~DVBlockManager()
{
    // Run uses members of this class, which are destroyed before the base's destructor runs, so
    // the thread has to end here.
    Stop();
    m_localConnection.disconnect();
}

void DVBlockManager::SetPar(const BlockPar& par)
{
    std::lock_guard<TimedMutex> lock(m_parLock);
    const int mode = modeOf(par.blockKind);
    if (mode != m_mode.load()) {
        m_mode.store(mode);
        m_modeSwitched = true;
    }
    if (!par.SameBlock(m_par)) {
        m_blockChanged = true;
        // Released at the end of this block, before applyLocked: replaceList locks the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> listLock(m_listMutex);
        m_list.clear();
    }
    m_par = par;
    m_listOwed = true;
    // Applied when the pause ends: by SetPaused, SetRoutePaused or the refresh.
    if (m_pagePaused.load() || m_routePaused.load())
        return;
    applyLocked();
}

void DVBlockManager::applyLocked()
{
    if (m_mode.load() == MODE_LOCAL) {
        if (m_blockChanged || m_modeSwitched) {
            m_modeSwitched = false;
            m_localFiller.Start(m_par);  // stops a running filler first
            std::list<SecurityID_t> page;
            m_localFiller.GetPageList(page);
            // If Start already raised list-changed, onLocalListChanged has stored this page;
            // replaceList then returns false and the page is not signalled twice.
            if (replaceList(page))
                m_listSignal(page);
            m_blockChanged = false;
        }
        // After a Start with the same parameters this changes nothing. For a mere sort or page
        // change it does the work, and the result comes back through onLocalListChanged on this
        // thread.
        m_localFiller.SetPage(m_par.sortColumn, m_par.sortOrder, m_par.firstRow, m_par.rowCount);
        return;
    }
    std::list<SecurityID_t> page;
    // m_listOwed stays set after a failure, so the next refresh that succeeds raises the list
    // signal.
    if (fillServerLocked(page) != FILLER_DONE)
        return;
    // Taken before the test below: inside the || it would be skipped whenever the page differed,
    // and the flag would cause one more list signal later.
    const bool owed = std::exchange(m_listOwed, false);
    if (replaceList(page) || owed) {
        m_listSignal(page);
        m_refreshSignal(page);
    }
}

int DVBlockManager::fillServerLocked(std::list<SecurityID_t>& page)
{
    if (m_modeSwitched) {
        m_modeSwitched = false;
        // A switch to local and back during a pause leaves the flag set although no local filler
        // was started.
        if (m_localFiller.IsRunning())
            m_localFiller.Stop();  // its members leave the monitor
    }
    if (m_blockChanged) {
        m_serverFiller.ResetFirst();
        m_blockChanged = false;
    }
    const int result =
        m_serverFiller.FillBlock(m_par.blockKind, m_par.sortColumn, m_par.sortOrder, m_par.firstRow, m_par.rowCount);
    if (result == FILLER_DONE)
        m_serverFiller.GetList(page);
    return result;
}

void DVBlockManager::SetPaused(bool paused)
{
    // Waits for a server fill in progress, because Run holds this lock during the fill.
    std::lock_guard<TimedMutex> lock(m_parLock);
    m_pagePaused.store(paused);
    if (m_mode.load() != MODE_LOCAL)
        return;
    if (paused) {
        m_localFiller.Stop();
        return;
    }
    m_blockChanged = true;  // starts the filler again with the stored parameters
    applyLocked();
}

void DVBlockManager::SetRoutePaused(bool paused)
{
    // Stored without the lock, so a pause takes effect for the next round without waiting for a
    // running fill.
    m_routePaused.store(paused);
    if (paused)
        return;
    // A local block chosen during the pause is started now; a server block
    // waits for the next refresh.
    std::lock_guard<TimedMutex> lock(m_parLock);
    // Both pauses are read again, since either may have been set while this call waited for the
    // lock.
    if (!m_pagePaused.load() && !m_routePaused.load() && m_mode.load() == MODE_LOCAL)
        applyLocked();
}

void DVBlockManager::CopyCurrentList(std::list<SecurityID_t>& out) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    out = m_list;
}

boost::signals2::connection DVBlockManager::ConnectList(const ListSlot& slot) { return m_listSignal.connect(slot); }

boost::signals2::connection DVBlockManager::ConnectRefresh(const ListSlot& slot)
{
    return m_refreshSignal.connect(slot);
}

boost::signals2::connection DVBlockManager::ConnectFormatError(const std::function<void()>& slot)
{
    return m_serverFiller.ConnectFormatError(slot);
}

// The comparison includes the order, so the same securities sorted differently count as a change.
bool DVBlockManager::replaceList(const std::list<SecurityID_t>& list)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (list == m_list)
        return false;
    m_list = list;
    return true;
}

// Must not take m_parLock: SetPage can raise this signal while applyLocked's caller holds it.
void DVBlockManager::onLocalListChanged()
{
    // A late change of a filler that a server block replaced.
    if (m_mode.load() != MODE_LOCAL)
        return;
    std::list<SecurityID_t> page;
    m_localFiller.GetPageList(page);
    replaceList(page);
    m_listSignal(page);
}

void DVBlockManager::Run()
{
    while (!StopRequested()) {
        // A cheap look without the lock; the same conditions are tested again once it is held.
        if (m_pagePaused.load() || m_routePaused.load() || m_mode.load() == MODE_LOCAL) {
            ThreadSleep(WAIT_STEP_MS);
            continue;
        }
        if (!m_parLock.try_lock_for(std::chrono::milliseconds(m_parLockTimeoutMs.load()))) {
            // Not ours to release: the round is skipped.
            ELLOG_WARN("Block refresh skipped: the parameters stayed locked");
            waitRefresh();
            continue;
        }
        std::list<SecurityID_t> page;
        // Stays FILLER_CANCELLED when the round makes no fill; the loop then starts over without
        // the refresh wait.
        int result = FILLER_CANCELLED;
        bool owed = false;
        {
            // Takes over the lock won by try_lock_for and ends with this block, so the slots below
            // run without m_parLock.
            std::lock_guard<TimedMutex> lock(m_parLock, std::adopt_lock);
            // Paused or switched while this round waited: the pause's end decides.
            if (!m_pagePaused.load() && !m_routePaused.load() && m_mode.load() == MODE_SERVER)
                result = fillServerLocked(page);
            if (result == FILLER_DONE)
                owed = std::exchange(m_listOwed, false);
        }
        if (result == FILLER_CANCELLED)
            continue;
        if (result == FILLER_DONE) {
            if (replaceList(page) || owed)
                m_listSignal(page);
            else
                m_refreshSignal(page);
        }
        waitRefresh();
    }
}

// Sleeps in short steps so that a stop request is noticed within about one step; a period of 250
// ms is slept as 100, 100 and 50.
void DVBlockManager::waitRefresh()
{
    for (int waited = 0; waited < m_refreshMs && !StopRequested(); waited += static_cast<int>(WAIT_STEP_MS))
        ThreadSleep(static_cast<unsigned>(std::min<int>(static_cast<int>(WAIT_STEP_MS), m_refreshMs - waited)));
}
