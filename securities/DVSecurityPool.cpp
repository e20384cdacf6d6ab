/*
 * Turns a security identifier into one shared object and keeps the objects in a map. A lookup that
 * misses goes through create, which reads the general information and picks the class by market
 * and kind; the result is stored under the same lock. Operations over the whole pool take a
 * snapshot first and call the securities with m_mutex free. A Watchdog timer, started last in the
 * constructor and stopped first in the destructor, drives one of these walks, CommitAllKData.
 */
#include "DVSecurityPool.h"

#include "DVBond.h"
#include "DVBondInfo.h"
#include "DVBondInfoHolder.h"
#include "DVFutures.h"
#include "DVIGenInfoHolder.h"
#include "DVSecurity.h"
#include "DVStockKinds.h"
#include "GeneralInfo.h"
#include "Watchdog.h"

namespace {

// Relies on the bond kinds being consecutive values from GOVBOND to CONVERBOND.
bool isBondKind(int kind) { return kind >= GOVBOND && kind <= CONVERBOND; }

} // namespace

DVSecurityPool::DVSecurityPool(const DVIGenInfoHolder* stockInfo, const DVIGenInfoHolder* futuresInfo,
                               const DVBondInfoHolder* bondInfo)
    : m_stockInfo(stockInfo), m_futuresInfo(futuresInfo), m_bondInfo(bondInfo), m_timer(std::make_unique<Watchdog>())
{
    m_timer->SetInterval(COMMIT_INTERVAL_MS);
    m_timerConnection = m_timer->Connect([this] { CommitAllKData(); });
    m_timer->Start();
}

DVSecurityPool::~DVSecurityPool()
{
    m_timer->Stop();
    if (m_timerConnection.connected())
        m_timerConnection.disconnect();
    m_timer.reset();
    DeleteAll();
}

// REQUIRES m_mutex held, because m_bondIRType is read here; GetSharedSecurity holds it.
std::shared_ptr<DVSecurity> DVSecurityPool::create(const SecurityID_t& id) const
{
    GeneralInfo info;
    if (id.market == SZ || id.market == SH) {
        if (m_stockInfo == nullptr || !m_stockInfo->GetGeneralInfo(id, info))
            return nullptr;
        const int kind = static_cast<int>(info.kind);
        if (isBondKind(kind)) {
            BondInfo_t bond;
            // Without a bond record the bond is still created, with its data derived from the
            // general information.
            if (m_bondInfo == nullptr || !m_bondInfo->GetBondInfo(SecurityIDFromInfo(info), bond))
                BondInfoFromGeneralInfo(info, bond);
            auto security = std::make_shared<DVBond>(info, bond);
            // Set before the bond is published in the map, so no caller meets it with another type
            // than the pool's.
            security->SetIRType(m_bondIRType);
            return security;
        }
        if (kind == GC)
            return std::make_shared<DVGC>(info);
        if (kind == WARRANT)
            return std::make_shared<DVWarrant>(info);
        // Open funds of the other market fall through to the tests below.
        if (kind == OPENFUND && id.market == SH)
            return std::make_shared<DVSHOpenFund>(info);
        if (kind >= CLOSEFUND && kind <= ETFFUND)
            return std::make_shared<DVFund>(info);
        if (kind == INDEX)
            return std::make_shared<DVIndex>(info);
        if (kind == STOCKB && id.market == SH)
            return std::make_shared<DVStock_SHB>(info);
        // The default for kinds not matched above, and for B shares outside Shanghai.
        return std::make_shared<DVStock>(info);
    }
    if (id.market < 3 || id.market > 26)
        return nullptr;
    if (m_futuresInfo == nullptr || !m_futuresInfo->GetGeneralInfo(id, info))
        return nullptr;
    if (id.market == 9)
        return std::make_shared<DVMoneyEx>(info);
    if (id.market == 20 && info.code.find("HO") != std::string::npos)
        return std::make_shared<DVUSAFuel>(info);
    return std::make_shared<DVFutures>(info);
}

DVSecurity* DVSecurityPool::GetSecurity(const SecurityID_t& id)
{
    // The pool keeps its own reference, so the object outlives the copy.
    return GetSharedSecurity(id).get();
}

std::shared_ptr<DVSecurity> DVSecurityPool::GetSharedSecurity(const SecurityID_t& id)
{
    // Lookup, creation and insertion under one lock: two threads asking for
    // the same new identifier get the same object.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_securities.find(id);
    // An entry emptied by DeleteAll is found as well: it answers null and the object is not
    // created again.
    if (it != m_securities.end())
        return it->second;
    std::shared_ptr<DVSecurity> security = create(id);
    // A failed creation leaves no entry, so a later call asks the holders again.
    if (security)
        m_securities.emplace(id, security);
    return security;
}

void DVSecurityPool::GetSecurities(const std::list<SecurityID_t>& ids, std::list<DVSecurity*>& out)
{
    out.clear();
    // One output per identifier, in the same order, with null for an unknown one. The lock is
    // taken anew for each lookup.
    for (const SecurityID_t& id : ids)
        out.push_back(GetSecurity(id));
}

bool DVSecurityPool::Contains(const SecurityID_t& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_securities.count(id) != 0;
}

void DVSecurityPool::RemoveSecurity(const SecurityID_t& id)
{
    // Declared outside the locked block so that the destructor of the security runs after m_mutex
    // is released.
    std::shared_ptr<DVSecurity> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_securities.find(id);
        if (it == m_securities.end())
            return;
        removed = std::move(it->second);
        m_securities.erase(it);
    }
    // Freed here, or by the last walk still holding it.
}

std::vector<std::shared_ptr<DVSecurity>> DVSecurityPool::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<DVSecurity>> all;
    all.reserve(m_securities.size());
    // Entries emptied by DeleteAll are skipped, so the walks can use each pointer without a null
    // test.
    for (const auto& [id, security] : m_securities)
        if (security)
            all.push_back(security);
    return all;
}

void DVSecurityPool::SetBondIRType(int type)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == m_bondIRType)
            return;
        // Stored before the snapshot is taken: a bond created later reads the new type in create,
        // and one created earlier is in the snapshot, so neither is missed.
        m_bondIRType = type;
    }
    for (const auto& security : snapshot())
        if (isBondKind(security->GetKind()))
            if (auto* bond = dynamic_cast<DVBond*>(security.get()))
                bond->SetIRType(type);
}

int DVSecurityPool::GetBondIRType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bondIRType;
}

void DVSecurityPool::CommitAllKData()
{
    for (const auto& security : snapshot())
        security->CommitKData();
}

void DVSecurityPool::DeleteAll()
{
    // Takes the references out under the lock and lets them go at the end of the function, when
    // the lock is already released.
    std::vector<std::shared_ptr<DVSecurity>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [id, security] : m_securities)
            dropped.push_back(std::move(security));
    }
}

void DVSecurityPool::RemoveIndicatorFromAll(const std::wstring& setName)
{
    for (const auto& security : snapshot())
        security->RemoveIndicator(setName);
}

void DVSecurityPool::MarkIndicatorStaleInAll(const std::wstring& setName)
{
    for (const auto& security : snapshot())
        security->MarkIndicatorStale(setName);
}

void DVSecurityPool::CutStockDaysFrom(uint16_t minute)
{
    for (const auto& security : snapshot())
        if (!security->IsFuturesKind())
            security->CutDayFrom(minute);
}
