#pragma once
// The interface loop: owns the master end of the interface channel, its
// decoder and its coder; answers other programs' requests from the security
// model and reference data (filling what is missing through the quote loops
// by synchronous sends through the main loop) and pushes the real-time
// notices: one stock push per batch, at most one futures push per 500 ms.
//
// Trading: each login gets a random non-zero handle bound to the client and
// the account key; the trading loops get the key, the client only the
// handle. Logout, UNREGIST and the client's end revoke it; a handle of
// another client or family answers "无效句柄！" without a trading loop call.
//
// A request the full queue (20) refuses is answered, from this loop's
// thread, with its reply code and value all ones (trading: the failure
// "服务器过载！"), not left to the client's time-out.
//
// Threads: its own thread handles posted messages; PROGRAM_EXIT comes by
// synchronous send; the push timer's thread runs OnFurNotifyTimer.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"
#include "Watchdog.h"

class ClientDBSheetAccess;
class DVRelay_EPIFCoder;
class DVRelay_EPIFDecoder;
class DVRelay_Master;
class FTraderAccountView;
class STraderAccountView;
class TraderAccountAccess;
struct ClientDBRequest;
struct FTraderLoginRequest;
struct STraderLoginRequest;

class DVEPIFMLoop final : public ELThread
{
public:
    static constexpr int QUEUE_LIMIT = 20;
    static constexpr unsigned FUR_PUSH_MS = 500;

    // mainLoop receives every post and synchronous send of this loop.
    explicit DVEPIFMLoop(ELThread* mainLoop);
    // REQUIRES: stopped. Deletes the decoder, the coder, then the master.
    ~DVEPIFMLoop() override;

    static int GetInitStepCount() { return 1; }

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;
    void OnFurNotifyTimer();

    DVRelay_Master& Master() { return *m_master; }
    DVRelay_EPIFCoder& Coder() { return *m_coder; }

    // The reply code that answers a request code; 0 for none.
    static uint64_t ReplyCodeOf(int requestCode);

    // The sheet the client-database requests read; null: the program's
    // shared sheet (g_GlobalConfig). Not owned. Before Start.
    void SetSheetAccess(ClientDBSheetAccess* access) { m_sheetAccess = access; }
    // Dotted IPv4 addresses besides loopback that a sheet may be fetched
    // from; "127.0.0.1" until set. Before Start.
    void SetClientDBHosts(std::vector<std::string> hosts) { m_clientDBHosts = std::move(hosts); }
    // Loopback or one of the hosts, written as four dotted decimals.
    bool IsAllowedClientDBHost(const std::string& address) const;
    // The trading loops' results by account key; null: no account data at
    // all, so every login fails. Not owned. Before Start.
    void SetTraderAccounts(const TraderAccountAccess* accounts) { m_accounts = accounts; }
    // Handles now valid, of both families.
    std::size_t TradingHandleCount() const;

protected:
    void OnQueueRefused(const ELThreadMessage& message) override;
    void OnPumpPass() override;

private:
    void answerMarketData(const ELThreadMessage& message);
    void answerTrading(const ELThreadMessage& message);
    void answerSelfDB(unsigned client, ClientDBRequest* request);
    void loginStock(unsigned client, STraderLoginRequest* request);
    void loginFutures(unsigned client, FTraderLoginRequest* request);
    void replyStock(unsigned client, int code, bool ok, const STraderAccountView& account, bool todayDeals);
    void replyFutures(unsigned client, int code, bool ok, const FTraderAccountView& account);
    uint32_t mintHandle(unsigned client, bool futures, uint32_t key);
    // The key behind a handle of this client and family; false when none.
    bool sessionOf(uint32_t handle, unsigned client, bool futures, uint32_t& key) const;
    void revokeHandle(uint32_t handle);
    void revokeClient(unsigned client);

    ELThread* m_mainLoop;
    ClientDBSheetAccess* m_sheetAccess = nullptr;
    std::vector<std::string> m_clientDBHosts{"127.0.0.1"};
    Watchdog m_pushTimer;
    boost::signals2::connection m_pushConnection;
    std::atomic<bool> m_furPending{false};
    std::mutex m_furMutex;
    std::unique_ptr<DVRelay_Master> m_master;
    // Held while the master's thread starts (this loop's thread) and while it
    // stops (PROGRAM_EXIT, the sender's thread): an exit sent during the
    // start would otherwise read the master's thread object as it is set.
    std::mutex m_masterMutex;
    std::unique_ptr<DVRelay_EPIFCoder> m_coder;
    std::unique_ptr<DVRelay_EPIFDecoder> m_decoder;

    struct Refused
    {
        unsigned client;
        uint64_t reply;
    };
    std::mutex m_refusedMutex;
    std::vector<Refused> m_refused;  // guarded by m_refusedMutex
    std::vector<unsigned> m_departed;  // guarded by m_refusedMutex: availability changes the queue refused

    struct TradingSession
    {
        unsigned client;
        bool futures;
        uint32_t key;
    };
    const TraderAccountAccess* m_accounts = nullptr;
    mutable std::mutex m_sessionMutex;
    std::map<uint32_t, TradingSession> m_sessions;  // by handle; guarded by m_sessionMutex
};
