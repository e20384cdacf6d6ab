/*
 * Keeps the members of the futures block on show registered with the monitor and posts the visible
 * page of their ids to the main loop. SetPar and a change of the user-defined blocks replace the
 * members; these and each quote change end in sortLocked, which posts only a page that differs
 * from the last. m_parMutex is taken before m_listMutex, never after it. The monitor's
 * registrations change with m_listMutex free, because the monitor's own slot needs that mutex.
 */
#include "DVFutureBM.h"

#include <algorithm>
#include <set>
#include <shared_mutex>

#include "DVBlockFiller_NS.h"
#include "DVFutuGenInfoHolder.h"
#include "DVRTMonitor_Future.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "ELThread.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteRecords.h"
#include "SecurityPoolAccess.h"
#include "ShowItemSort.h"

namespace {

constexpr std::string_view LogTag = "DVFutureBM";

// The columns a futures block sorts by; every other keeps member order.
bool sortsBy(int column)
{
    return column == ShowItemSort::CODE || column == ShowItemSort::NAME || column == ShowItemSort::CUR_PRICE;
}

} // namespace

// Keeps a late slot of the monitor or the user-defined blocks from reaching
// the manager once its destructor began; the slots share it.
struct DVFutureBM::SlotGuard
{
    std::shared_mutex mutex;
    DVFutureBM* manager = nullptr;  // guarded by mutex
};

DVFutureBM::DVFutureBM(DVRTMonitor_Future* monitor, ELThread* mainLoop, SecurityPoolAccess* pool,
                       const DVFutuGenInfoHolder* holder, DVSelfDefBlockHolder* selfDef)
    : m_monitor(monitor),
      m_mainLoop(mainLoop),
      m_pool(pool),
      m_holder(holder),
      m_selfDef(selfDef),
      m_guard(std::make_shared<SlotGuard>())
{
    // Set before connecting, since a slot may fire as soon as it is connected.
    m_guard->manager = this;
    // The slot holds the guard, not the manager, so the guard stays valid for a call that arrives
    // late. The shared lock lets several slots run at once.
    m_monitorConnection = m_monitor->ConnectChanged([guard = m_guard](const std::list<SecurityID_t>& refreshed) {
        std::shared_lock<std::shared_mutex> lock(guard->mutex);
        if (guard->manager)
            guard->manager->OnQuotesChanged(refreshed);
    });
    if (m_selfDef)
        m_holderConnection = m_selfDef->ConnectChanged([guard = m_guard](bool added, const SecurityID_t& id) {
            std::shared_lock<std::shared_mutex> lock(guard->mutex);
            if (guard->manager)
                guard->manager->OnSelfDefChanged(added, id);
        });
}

DVFutureBM::~DVFutureBM()
{
    if (m_monitorConnection.connected())
        m_monitorConnection.disconnect();
    if (m_holderConnection.connected())
        m_holderConnection.disconnect();
    // Waits for slots already running, then turns later ones into no-ops. The manager must
    // therefore not be destroyed from within one of its own slots, which would wait for itself.
    std::unique_lock<std::shared_mutex> lock(m_guard->mutex);
    m_guard->manager = nullptr;
}

std::list<SecurityID_t> DVFutureBM::selfDefMembers(const std::wstring& name) const
{
    std::list<SecurityID_t> members;
    if (m_selfDef)
        m_selfDef->GetMembers(DVSelfDefBlockHolder::FUTURES_LIST, name, members);
    return members;
}

void DVFutureBM::SetPar(const BlockPar& par)
{
    std::lock_guard<std::mutex> parLock(m_parMutex);
    const int kind = par.blockKind;
    const bool known = kind >= FIRST_MARKET_KIND && kind <= SELF_DEF_KIND;
    // The block name counts only for the user-defined kind; for a market kind a new name alone
    // changes nothing.
    const bool changed =
        kind != m_kind || (kind == SELF_DEF_KIND && par.blockName != m_blockName);
    if (!known)
        ELLOG_WARN("Block kind " << kind << " is no futures block, members kept");

    if (changed && known) {
        int market = 0;
        std::list<SecurityID_t> members;
        if (kind <= LAST_MARKET_KIND) {
            market = kind - MARKET_KIND_BASE;
            if (m_holder)
                m_holder->GetProductContracts(market, members);
        } else if (kind == SELF_DEF_KIND) {
            members = selfDefMembers(par.blockName);
        }
        std::list<SecurityID_t> old;
        {
            // Held just for the swap, so a quote slot sees either the old members or the new ones,
            // never a mix.
            std::lock_guard<std::mutex> lock(m_listMutex);
            old.swap(m_members);
            m_members = members;
            m_selfDefShown = kind == SELF_DEF_KIND;
        }
        // Exactly what was registered leaves, even when the market's list
        // was refilled since.
        m_monitor->RemoveSecurities(old);
        m_monitor->AddSecurities(members);
        m_monitor->FlushChanges();
        m_market = market;
    }
    // Stored even when unknown, so a return to the earlier kind counts as a change and registers
    // its members anew.
    m_kind = kind;
    m_blockName = par.blockName;

    // Sorting and row range apply on every call, also when the members stayed the same.
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_sortColumn = par.sortColumn;
    m_sortOrder = par.sortOrder;
    m_firstRow = par.firstRow;
    m_rowCount = par.rowCount;
    sortLocked();
}

void DVFutureBM::Sort()
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    sortLocked();
}

void DVFutureBM::sortLocked()
{
    // A block that became empty posts one empty page; after that there is nothing to clear and
    // nothing is posted.
    if (m_members.empty()) {
        if (m_page.empty())
            return;
        m_page.clear();
    } else {
        std::list<RankRow> rows;
        for (const SecurityID_t& id : m_members) {
            const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
            // Members the pool does not have get no row, so they take no place in the page.
            if (!security)
                continue;
            RankRow& row = rows.emplace_back();
            row.id = id;
            security->GetRTData(row.rt);
            row.name = security->GetName();
        }
        if (sortsBy(m_sortColumn))
            DVBlockFiller_NS::SortRows(rows, m_sortColumn, m_sortOrder);
        std::list<SecurityID_t> page = DVBlockFiller_NS::CutPage(rows, m_firstRow, m_rowCount);
        // New prices that leave the same ids in the same rows post nothing.
        if (page == m_page)
            return;
        m_page.swap(page);
    }
    auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // A copy goes out, because m_page stays behind for the next comparison.
    list->assign(m_page.begin(), m_page.end());
    m_mainLoop->PostMessage(BLOCK_CUR_LIST_FUR, 0, list);
}

// The refreshed ids are not used: one new price can move any row, so the whole block is ranked
// again.
void DVFutureBM::OnQuotesChanged(const std::list<SecurityID_t>&) { Sort(); }

void DVFutureBM::OnSelfDefChanged(bool, const SecurityID_t&)
{
    // The signal does not say which block changed, and it may come late:
    // the shown block is read again and compared with the members.
    std::lock_guard<std::mutex> parLock(m_parMutex);
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        if (!m_selfDefShown)
            return;
    }
    // m_blockName is read under m_parMutex, so SetPar cannot switch blocks between this read and
    // the update below.
    const std::list<SecurityID_t> members = selfDefMembers(m_blockName);
    std::list<SecurityID_t> entered;
    std::list<SecurityID_t> left;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Sets, because set_difference needs sorted ranges. With A, B before and B, C after, C
        // entered and A left.
        const std::set<SecurityID_t> before(m_members.begin(), m_members.end());
        const std::set<SecurityID_t> after(members.begin(), members.end());
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(entered));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(left));
        m_members = members;
    }
    // A mere change of order registers nothing, but the sort below still runs on the new order.
    if (!entered.empty() || !left.empty()) {
        m_monitor->AddSecurities(entered);
        m_monitor->RemoveSecurities(left);
        m_monitor->FlushChanges();
    }
    Sort();
}

std::list<SecurityID_t> DVFutureBM::TEST_Members() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_members;
}

std::list<SecurityID_t> DVFutureBM::TEST_Page() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_page;
}
