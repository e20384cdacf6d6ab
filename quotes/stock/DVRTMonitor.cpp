#include "DVRTMonitor.h"

#include "DVRTDataFiller.h"
#include "DVSecurity.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVRTMonitor";
constexpr int STEP_MS = 100;

} // namespace

DVRTMonitor::DVRTMonitor(DVRTDataFiller* filler, SecurityPoolAccess* pool, const std::set<SecurityID_t>& excluded,
                         int periodMs)
    : m_filler(filler), m_pool(pool), m_excluded(excluded), m_periodMs(periodMs)
{
}

DVRTMonitor::~DVRTMonitor() { Stop(); }

void DVRTMonitor::Add(const std::list<SecurityID_t>& ids)
{
    if (ids.empty())
        return;
    std::lock_guard<std::mutex> lock(m_addMutex);
    ELLOG_DEBUG("Add monitor " << ids);
    for (const SecurityID_t& id : ids) {
        if (m_excluded.count(id) == 0)
            ++m_pendingAdd[id];
    }
    m_fillNow = true;
}

void DVRTMonitor::Del(const std::list<SecurityID_t>& ids)
{
    if (ids.empty())
        return;
    std::lock_guard<std::mutex> lock(m_delMutex);
    ELLOG_DEBUG("Del monitor " << ids);
    for (const SecurityID_t& id : ids) {
        if (m_excluded.count(id) == 0)
            ++m_pendingDel[id];
    }
}

void DVRTMonitor::RestartSweep() { m_restart = true; }

void DVRTMonitor::SetPaused(bool paused) { m_paused = paused; }

boost::signals2::connection DVRTMonitor::ConnectChanged(const ChangedSlot& slot) { return m_changed.connect(slot); }

std::map<SecurityID_t, int> DVRTMonitor::TEST_Monitored() const
{
    std::lock_guard<std::mutex> lock(m_monitoredMutex);
    return m_monitored;
}

void DVRTMonitor::Run()
{
    std::list<SecurityID_t> batch;
    while (!StopRequested()) {
        batch.clear();
        // Cleared before the fill, so an addition made during it is filled
        // at the next wait step rather than forgotten.
        if (m_fillNow.exchange(false))
            fillPendingAdditions();
        if (m_monitored.empty())
            ThreadSleep(STEP_MS);

        std::size_t count = 0;
        for (auto it = m_monitored.begin(); it != m_monitored.end();) {
            if (StopRequested())
                break;
            batch.push_back(it->first);
            ++it;
            ++count;
            if (m_restart)
                break;  // the batch is dropped; the merge follows at once
            const bool full = count == DVRTDataFiller::BATCH_SIZE;
            if (!full && it != m_monitored.end())
                continue;
            if (!m_paused)
                fillAndSignal(batch);
            waitAfterBatch(full && it != m_monitored.end());
            batch.clear();
            if (full)
                count = 0;
        }
        mergePending();
    }
    ELThread::Run();
}

void DVRTMonitor::waitAfterBatch(bool moreFollow)
{
    for (int waited = 0; waited < m_periodMs; waited += STEP_MS) {
        if (StopRequested() || m_restart)
            return;
        if (!m_paused && m_fillNow.exchange(false))
            fillPendingAdditions();
        // The batches of one sweep follow each other; the wait comes after the last.
        if (moreFollow)
            return;
        ThreadSleep(STEP_MS);
    }
}

void DVRTMonitor::fillAndSignal(const std::list<SecurityID_t>& batch)
{
    // A failed fill still signals: the views show what the securities hold.
    m_filler->Fill(batch);
    m_changed(batch);
}

void DVRTMonitor::fillPendingAdditions()
{
    // A second subscription of a swept identifier, or an addition filled at
    // an earlier step, would only repeat a fill and its notice.
    const bool swept = !m_paused;
    std::list<SecurityID_t> ids;
    {
        std::lock_guard<std::mutex> lock(m_addMutex);
        for (const auto& [id, n] : m_pendingAdd)
            if (m_filledPending.count(id) == 0 && !(swept && m_monitored.count(id) != 0))
                ids.push_back(id);
    }
    if (ids.empty())
        return;
    m_filledPending.insert(ids.begin(), ids.end());
    fillAndSignal(ids);
}

void DVRTMonitor::mergePending()
{
    std::map<SecurityID_t, int> added;
    std::map<SecurityID_t, int> deleted;
    bool fillAdded = false;
    {
        std::lock_guard<std::mutex> addLock(m_addMutex);
        std::lock_guard<std::mutex> delLock(m_delMutex);
        // Cleared even with nothing pending: a restart left set would drop
        // every later sweep at its first identifier.
        m_restart = false;
        if (m_pendingAdd.empty() && m_pendingDel.empty())
            return;
        added.swap(m_pendingAdd);
        deleted.swap(m_pendingDel);
        // Cleared with the maps taken, so no later addition loses its fill.
        // Running, the next sweep fills what was added; paused, no sweep
        // sends, so the additions not filled yet are filled here, as the
        // next sweep starts.
        fillAdded = m_fillNow.exchange(false) && m_paused;
    }
    std::list<SecurityID_t> entered;
    std::list<SecurityID_t> left;
    {
        std::lock_guard<std::mutex> lock(m_monitoredMutex);
        for (const auto& [id, n] : added) {
            auto [it, inserted] = m_monitored.emplace(id, n);
            if (inserted)
                entered.push_back(id);
            else
                it->second += n;
        }
        for (const auto& [id, n] : deleted) {
            auto it = m_monitored.find(id);
            if (it == m_monitored.end())
                continue;
            it->second -= n;
            if (it->second > 0)
                continue;
            if (it->second < 0)
                ELLOG_WARN("More deletions than additions of " << id << "by " << -it->second);
            m_monitored.erase(it);
            left.push_back(id);
        }
    }
    // An identifier added and deleted in one sweep is flagged, then cleared.
    for (const SecurityID_t& id : entered) {
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
            security->SetTSPPackageFlag(1);
    }
    for (const SecurityID_t& id : left) {
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
            security->SetTSPPackageFlag(0);
    }
    std::set<SecurityID_t> filled;
    filled.swap(m_filledPending);
    if (fillAdded) {
        std::list<SecurityID_t> ids;
        for (const auto& [id, n] : added)
            if (filled.count(id) == 0)
                ids.push_back(id);
        if (!ids.empty())
            fillAndSignal(ids);
    }
}
