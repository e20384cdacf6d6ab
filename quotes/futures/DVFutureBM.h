#pragma once
// The block shown in the futures quote list: all contracts of one futures
// market or a user-defined futures block. It has the futures real-time
// monitor keep their quotes fresh, sorts and pages them, and posts each
// changed page to the main loop as BLOCK_CUR_LIST_FUR. Not a thread.
//
// Threads: SetPar on the futures quote loop's thread; Sort also on the
// monitor's thread (after each refreshed chunk) and on the thread that
// changes user-defined blocks. Lock order: parameter mutex, list mutex.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/connection.hpp>

#include "BlockPar.h"
#include "SecurityID_t.h"

class DVFutuGenInfoHolder;
class DVRTMonitor_Future;
class DVSelfDefBlockHolder;
class ELThread;
class SecurityPoolAccess;

class DVFutureBM final
{
public:
    static constexpr int FIRST_MARKET_KIND = 0xFF21;  // market 3
    static constexpr int LAST_MARKET_KIND = 0xFF38;   // market 26
    static constexpr int MARKET_KIND_BASE = 0xFF1E;   // kind - base = market
    static constexpr int NO_BLOCK_KIND = 0xFF39;
    static constexpr int SELF_DEF_KIND = 0xFF3A;
    static constexpr int INITIAL_KIND = 255;

    // None is owned; all outlive the manager. selfDef may be null (no
    // user-defined blocks).
    DVFutureBM(DVRTMonitor_Future* monitor, ELThread* mainLoop, SecurityPoolAccess* pool,
               const DVFutuGenInfoHolder* holder, DVSelfDefBlockHolder* selfDef);
    // Disconnects from the monitor and the user-defined blocks; a slot under
    // way finishes first.
    ~DVFutureBM();
    DVFutureBM(const DVFutureBM&) = delete;
    DVFutureBM& operator=(const DVFutureBM&) = delete;

    // A new kind (or a new user-defined block name) replaces the members
    // with the monitor: exactly the stored ones leave; the sort and page are
    // taken in every case; then Sort. The caller keeps the parameters.
    void SetPar(const BlockPar& par);
    // Sorts and pages the members; posts the page when it changed.
    void Sort();
    void OnQuotesChanged(const std::list<SecurityID_t>& refreshed);
    // Only while a user-defined block is shown: the block is read again and
    // only what entered or left it is (un)subscribed.
    void OnSelfDefChanged(bool added, const SecurityID_t& id);

    std::list<SecurityID_t> TEST_Members() const;
    std::list<SecurityID_t> TEST_Page() const;

private:
    struct SlotGuard;

    std::list<SecurityID_t> selfDefMembers(const std::wstring& name) const;
    // REQUIRES: m_listMutex held.
    void sortLocked();

    // Constant after construction.
    DVRTMonitor_Future* const m_monitor;
    ELThread* const m_mainLoop;
    SecurityPoolAccess* const m_pool;
    const DVFutuGenInfoHolder* const m_holder;
    DVSelfDefBlockHolder* const m_selfDef;
    const std::shared_ptr<SlotGuard> m_guard;
    boost::signals2::connection m_monitorConnection;
    boost::signals2::connection m_holderConnection;

    std::mutex m_parMutex;
    int m_kind = INITIAL_KIND;  // guarded by m_parMutex
    int m_market = 0;           // guarded by m_parMutex
    std::wstring m_blockName;   // guarded by m_parMutex

    mutable std::mutex m_listMutex;
    // The members, exactly as registered with the monitor.
    std::list<SecurityID_t> m_members;  // guarded by m_listMutex
    std::list<SecurityID_t> m_page;     // guarded by m_listMutex
    bool m_selfDefShown = false;        // guarded by m_listMutex
    int m_sortColumn = 0;               // guarded by m_listMutex
    int m_sortOrder = 0;                // guarded by m_listMutex
    uint16_t m_firstRow = 0;            // guarded by m_listMutex
    uint16_t m_rowCount = 0;            // guarded by m_listMutex
};
