#pragma once
// The add-in's side of the relay channel: registers and unregisters for the
// master, codes the worksheet side's answers and notices while registered,
// and gathers content changes into a set that a 100 ms flush timer sends,
// one notice per changed sheet.
//
// Threads: HandleMessage on the loop's thread or a sender's (serialised);
// Register, Unregister and OnUnregisterConfirmed on the master's thread;
// FlushContentChanges on the flush timer's thread. Lock order: handler
// mutex, then the pending-set mutex; neither is held while a thread is
// waited for.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <boost/signals2/connection.hpp>

#include "DVRelay_Attendant.h"
#include "ELThread.h"
#include "Watchdog.h"

class DVSheet_Coder;
class ProcessWatch;
class DVSheet_Decoder;

class DVSheet_TransmitMLoop final : public ELThread
{
public:
    static constexpr unsigned FLUSH_INTERVAL_MS = 100;
    // How often the relay's process is looked at while the channel is open.
    static constexpr unsigned RELAY_WATCH_MS = 250;

    // The master must outlive the loop. Nothing is opened yet.
    explicit DVSheet_TransmitMLoop(ELThread* master);
    // Ends the flush timer and the receive thread before they go.
    ~DVSheet_TransmitMLoop() override;

    void Run() override;
    // Always true; every payload goes back to its pool. An answer posted
    // with value 1 (the worksheet side failed) goes out with value 1.
    bool HandleMessage(ELThreadMessage& message) override;

    // Registers with the relay and starts the flush. True when registered;
    // already registered, nothing changes and the answer is true.
    bool Register();
    // Drops the pending changes, stops the flush and sends UNREGIST; no
    // change notice (content, workbook or worksheet) goes out once it
    // returns. Answers still do: the relay waits for them under the lock.
    void Unregister();
    // The relay confirmed: the receive thread ends and the channel closes.
    void OnUnregisterConfirmed();
    // The relay is gone without a confirmation (its process ended, or a send
    // or a message failed): as Unregister without the message, then the
    // channel closes. The master hears of it by TRANSMITMLOOP_CONNECTION_FAILED.
    void OnLinkLost();
    bool IsRegistered() const { return m_attendant->IsRegistered(); }
    // The channel's block in this process; null while not registered.
    RelaySharedBlock* SharedBlock() const { return m_attendant->SharedBlock(); }
    // The block kept mapped while the lease is held (see DVRelay_Attendant).
    RelayBlockLease LeaseBlock() const { return m_attendant->LeaseBlock(); }

    // Sends one MES_AI_CONTENT_CHANGE per pending sheet in set order, then
    // empties the set.
    void FlushContentChanges();
    void OnLinkBroken();

    std::size_t TEST_PendingCount() const;
    // While held, the timer's firings send nothing; FlushContentChanges
    // called directly still does.
    void TEST_HoldFlush(bool hold) { m_holdFlush.store(hold); }
    DVRelay_Attendant& TEST_Attendant() { return *m_attendant; }

private:
    bool collecting() const;
    // Drops the pending changes and stops the flush (Unregister, OnLinkLost).
    void stopGathering();
    void watchRelay();
    void checkRelay();

    ELThread* const m_master;
    std::unique_ptr<DVRelay_Attendant> m_attendant;
    std::unique_ptr<DVSheet_Coder> m_coder;
    std::unique_ptr<DVSheet_Decoder> m_decoder;

    mutable std::mutex m_pendingMutex;
    // Guarded by m_pendingMutex: (workbook, worksheet), compared unit by unit.
    std::set<std::pair<std::wstring, std::wstring>> m_pending;
    // Guarded by m_pendingMutex: changes are gathered, and the scan's notices
    // sent, only between Register and Unregister, so none waits for a later
    // registration and none follows UNREGIST.
    bool m_collecting = false;

    // Master's thread only (Register, Unregister, destructor).
    Watchdog m_flushTimer;
    std::atomic<bool> m_holdFlush{false};
    boost::signals2::connection m_flushConnection;
    boost::signals2::connection m_disconnectConnection;

    // The relay's process while the channel is open (master's thread sets
    // it before the watch starts; the watch's thread reads it).
    Watchdog m_relayWatch;
    boost::signals2::connection m_relayWatchConnection;
    std::shared_ptr<ProcessWatch> m_watchedRelay;
    // One loss reported per registration, whoever noticed it first.
    std::atomic<bool> m_lossReported{false};
};
