#pragma once
// The one owner of the security objects: GetSecurity creates the object of
// the right kind on first use from the stock or futures general information,
// and a 50 ms timer publishes every security's pending K bars.
//
// Threads: any thread may call every operation. Walks over all securities
// copy the held objects under the map mutex and call them with it released,
// so a security's own locks are never taken under the map mutex, and a
// security removed meanwhile lives until the walk lets it go.
//
//   DVSecurityPool pool(&stockInfo, &futuresInfo, &bondInfo);
//   DVSecurity* s = pool.GetSecurity(SecurityID_t(SH, "600000"));  // null if unknown

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "SecurityID_t.h"

class DVBondInfoHolder;
class DVIGenInfoHolder;
class DVSecurity;
class Watchdog;

class DVSecurityPool final
{
public:
    static constexpr unsigned COMMIT_INTERVAL_MS = 50;

    // The holders are not owned; any may be null. Starts the commit timer.
    DVSecurityPool(const DVIGenInfoHolder* stockInfo, const DVIGenInfoHolder* futuresInfo,
                   const DVBondInfoHolder* bondInfo);
    // Stops the timer before the securities go.
    ~DVSecurityPool();
    DVSecurityPool(const DVSecurityPool&) = delete;
    DVSecurityPool& operator=(const DVSecurityPool&) = delete;

    // Null when no holder knows the identifier or the market is not 1-26;
    // nothing is stored then. The object lives as long as the pool, unless
    // RemoveSecurity takes it.
    DVSecurity* GetSecurity(const SecurityID_t& id);
    // The same, as the pool's own shared pointer: the object outlives a
    // RemoveSecurity or DeleteAll for as long as the caller keeps it.
    std::shared_ptr<DVSecurity> GetSharedSecurity(const SecurityID_t& id);
    void GetSecurities(const std::list<SecurityID_t>& ids, std::list<DVSecurity*>& out);
    bool Contains(const SecurityID_t& id) const;
    // REQUIRES: no caller still uses the object outside the pool's own walks.
    void RemoveSecurity(const SecurityID_t& id);

    void SetBondIRType(int type);
    int GetBondIRType() const;

    // The timer's slot; also callable directly.
    void CommitAllKData();
    // Deletes every security and leaves empty entries in the map.
    void DeleteAll();
    void RemoveIndicatorFromAll(const std::wstring& setName);
    void MarkIndicatorStaleInAll(const std::wstring& setName);
    // DVSecurity::CutDayFrom on every stock-side security.
    void CutStockDaysFrom(uint16_t minute);

private:
    std::shared_ptr<DVSecurity> create(const SecurityID_t& id) const;
    std::vector<std::shared_ptr<DVSecurity>> snapshot() const;

    const DVIGenInfoHolder* const m_stockInfo;
    const DVIGenInfoHolder* const m_futuresInfo;
    const DVBondInfoHolder* const m_bondInfo;

    mutable std::mutex m_mutex;
    std::map<SecurityID_t, std::shared_ptr<DVSecurity>> m_securities;  // guarded by m_mutex
    int m_bondIRType = 0;                                              // guarded by m_mutex

    std::unique_ptr<Watchdog> m_timer;
    boost::signals2::connection m_timerConnection;
};
