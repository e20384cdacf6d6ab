#pragma once
// Keeps the page of the block that the stock quote list shows: server blocks
// through DVBlockFiller_S (filled on each BLOCK_SETPAR and again every refresh
// period by the manager's thread), local blocks through DVBlockFiller_NS
// (sorted again whenever the monitor refreshes quotes). A changed page is
// raised with the list signal (BLOCK_CUR_LIST), a refreshed unchanged page
// with the data-refresh signal (FILLER_RT_NOTIFY). A server fill that fails
// keeps the page and raises nothing.
//
// Threads: SetPar, SetPaused, SetRoutePaused and CopyCurrentList from the
// quote loop (or any one thread); the refresh on the manager's thread; the
// local filler's changes on the monitor's thread. The signals run on those
// threads; their slots must not call back into the manager. Lock order: the
// parameter lock, then the list lock.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "BlockPar.h"
#include "DVBlockFiller_NS.h"
#include "DVBlockFiller_S.h"
#include "ELThread.h"
#include "SecurityID_t.h"
#include "TimedMutex.h"

class DVBlockInfoParser;
class DVGeneralInfoHolder;
class DVRTMonitor;
class DVSelfDefBlockHolder;
class DVTDXTransport;
class SecurityPoolAccess;

class DVBlockManager final : public ELThread
{
public:
    using ListSlot = std::function<void(const std::list<SecurityID_t>&)>;

    // As often as the real-time monitor's sweep: at 6 s a page sampled the
    // simulator's 5-second steps and missed one in six.
    static constexpr int DEFAULT_REFRESH_MS = 2000;
    static constexpr int PARAMETER_LOCK_MS = 10000;
    static constexpr int MODE_SERVER = 0;
    static constexpr int MODE_LOCAL = 1;

    // None is owned; all outlive the manager (selfDef may be null, see
    // DVBlockFiller_NS). refreshMs: the period of the server page's refresh.
    DVBlockManager(DVTDXTransport* transport, SecurityPoolAccess* pool, const DVBlockInfoParser* parser,
                   const DVGeneralInfoHolder* holder, DVRTMonitor* monitor, DVSelfDefBlockHolder* selfDef,
                   int refreshMs = DEFAULT_REFRESH_MS);
    // Stops the thread first.
    ~DVBlockManager() override;

    // BLOCK_SETPAR: a kind with a non-zero second byte is a local block. While
    // paused only stores the parameters; a new block empties the page at once.
    void SetPar(const BlockPar& par);
    // BLOCK_PAUSE (true) and BLOCK_RUN (false): a local block's filler is
    // stopped, or started again with the stored parameters.
    void SetPaused(bool paused);
    // The normal route stopped or resumed: no server request meanwhile.
    void SetRoutePaused(bool paused);
    void CopyCurrentList(std::list<SecurityID_t>& out) const;
    int GetMode() const { return m_mode.load(); }

    boost::signals2::connection ConnectList(const ListSlot& slot);
    boost::signals2::connection ConnectRefresh(const ListSlot& slot);
    boost::signals2::connection ConnectFormatError(const std::function<void()>& slot);

    // The refresh; Start and Stop are the base's.
    void Run() override;

    void TEST_SetParameterLockTimeout(int milliseconds) { m_parLockTimeoutMs.store(milliseconds); }
    TimedMutex& TEST_ParameterLock() { return m_parLock; }

private:
    // REQUIRES: m_parLock held, not paused. Applies the stored parameters.
    void applyLocked();
    // REQUIRES: m_parLock held. The server fill of the stored parameters,
    // first settling a block or mode change made while paused.
    int fillServerLocked(std::list<SecurityID_t>& page);
    // Makes the list current; true when it differed.
    bool replaceList(const std::list<SecurityID_t>& list);
    void onLocalListChanged();
    void waitRefresh();

    DVBlockFiller_S m_serverFiller;
    DVBlockFiller_NS m_localFiller;
    const int m_refreshMs;
    std::atomic<int> m_parLockTimeoutMs{PARAMETER_LOCK_MS};

    TimedMutex m_parLock;
    BlockPar m_par;              // guarded by m_parLock
    bool m_blockChanged = false;  // guarded by m_parLock
    bool m_modeSwitched = false;  // guarded by m_parLock
    // Set by every SetPar: the page emptied its rows for the new parameters,
    // so the next server page is raised as a list even when it is the same.
    bool m_listOwed = false;  // guarded by m_parLock
    std::atomic<int> m_mode{MODE_SERVER};  // written under m_parLock

    mutable std::mutex m_listMutex;
    std::list<SecurityID_t> m_list;  // guarded by m_listMutex

    std::atomic<bool> m_pagePaused{false};
    std::atomic<bool> m_routePaused{false};

    boost::signals2::signal<void(const std::list<SecurityID_t>&)> m_listSignal;
    boost::signals2::signal<void(const std::list<SecurityID_t>&)> m_refreshSignal;
    boost::signals2::scoped_connection m_localConnection;
};
