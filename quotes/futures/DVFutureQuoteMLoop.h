#pragma once
// The futures side's message loop: builds and owns the whole futures engine
// (the request and monitor connections, the contract list and data fillers,
// the keep-alive, the real-time monitor, the block manager and the receive
// loop), serves the main loop's FUR_* requests and BLOCK_SETPAR of futures
// kinds, runs the engine's start-up (INIT_RUN_FURQUOTE,
// INIT_START_FURQUOTELOOPS) and shut-down (PROGRAM_EXIT), and reconnects by
// itself once when a connection breaks. Answers go to the main loop.
//
// Threads: messages come posted (handled on the loop's thread) or sent
// (handled on the sender's). The monitor's requests (FUR_RTMONITOR_*,
// FUR_FILLER_RT) run under the monitor's own locks only, so a view's
// synchronous send never waits behind a fill or a reconnection; every other
// message is handled under the handler lock, one at a time. The callbacks
// run on the thread that raised them and only post.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"
#include "SecurityID_t.h"

class DVF10Filler_Fur;
class DVFurFillerLoop;
class DVFutuGenInfoHolder;
class DVFutureBM;
class DVGInfoFiller_Fur;
class DVKDataFiller_Fur;
class DVKeepActive_Fur;
class DVRTMonitor_Future;
class DVSecurityPool;
class DVTDPDataFiller_Fur;
class DVTSPDataFiller_Fur;
class DVZoruTransport;
class FuturesQuoteConfig;
class PinyinTable;
class SecurityPoolAccess;
struct RTData_t;

class DVFutureQuoteMLoop final : public ELThread
{
public:
    // The main loop receives every answer and notification. Nothing passed
    // in is owned; all outlive the loop. The servers and hour shifts come
    // from g_GlobalConfig, the user-defined blocks from its registered holder
    // (may be null). Builds everything; connects and starts nothing.
    DVFutureQuoteMLoop(ELThread* mainLoop, PinyinTable* pinyin, DVSecurityPool* pool, DVFutuGenInfoHolder* holder,
                       int keepAliveSeconds = 53);
    // REQUIRES: the loop thread was stopped. Stops what still runs, deletes
    // the workers, then closes and deletes the connections.
    ~DVFutureQuoteMLoop() override;
    DVFutureQuoteMLoop(const DVFutureQuoteMLoop&) = delete;
    DVFutureQuoteMLoop& operator=(const DVFutureQuoteMLoop&) = delete;

    // The request connection's steps and the contract list's: 24.
    static int GetInitStepCount();

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    void OnRTChanged(const std::list<SecurityID_t>& ids);
    // Posts FUR_QUOTE_RECONNECT unless a reconnection is pending already.
    void OnConnectionError();

    // Ports other than the product's (a demo or test server beside another
    // one), before the start-up, from the owner's thread.
    void SetServerPorts(int choicePort, int requestPort, int monitorPort);
    // Test seams: the data fillers' reply wait, and what the loop owns.
    void TEST_SetFillTimeout(int milliseconds);
    DVRTMonitor_Future& TEST_Monitor() { return *m_monitor; }
    DVFutureBM& TEST_BlockManager() { return *m_blockManager; }
    DVKeepActive_Fur& TEST_KeepAlive() { return *m_keepAlive; }
    DVZoruTransport& TEST_RequestConnection() { return *m_request; }
    DVZoruTransport& TEST_MonitorConnection() { return *m_monitorConnection; }
    DVFurFillerLoop& TEST_ReceiveLoop() { return *m_receiveLoop; }

private:
    // REQUIRES: m_handlerMutex held.
    bool handleSerialized(ELThreadMessage& message);
    bool answer(const ELThreadMessage& request, int code, int value);
    bool initRun(const ELThreadMessage& message);
    bool reconnect();
    void startWorkers();
    void stopWorkers();
    void disconnectSignals();
    // A message that is not acted on still gives its payload back.
    static void releasePayload(const ELThreadMessage& message);

    ELThread* const m_mainLoop;
    DVFutuGenInfoHolder* const m_holder;
    std::unique_ptr<SecurityPoolAccess> m_poolAccess;
    std::unique_ptr<FuturesQuoteConfig> m_config;

    // Owned, in order of construction.
    std::unique_ptr<DVZoruTransport> m_request;
    std::unique_ptr<DVZoruTransport> m_monitorConnection;
    std::unique_ptr<DVGInfoFiller_Fur> m_codeListFiller;
    std::unique_ptr<DVF10Filler_Fur> m_f10Filler;
    std::unique_ptr<DVKDataFiller_Fur> m_kFiller;
    std::unique_ptr<DVTSPDataFiller_Fur> m_tspFiller;
    std::unique_ptr<DVTDPDataFiller_Fur> m_tdpFiller;
    std::unique_ptr<DVRTMonitor_Future> m_monitor;
    std::unique_ptr<DVKeepActive_Fur> m_keepAlive;
    std::unique_ptr<DVFutureBM> m_blockManager;
    std::unique_ptr<DVFurFillerLoop> m_receiveLoop;

    // Set once PROGRAM_EXIT was handled: later messages only give their payloads back.
    std::atomic<bool> m_exited{false};

    // The simulated futures front inside the terminal trades at the market
    // shown here: the monitor's records and clock go to it, and the
    // contracts it trades stay subscribed.
    void onRecords(const std::list<RTData_t>& records);
    struct FrontWatch;
    std::shared_ptr<FrontWatch> m_frontWatch;
    // Monitor thread only: the market's minute and when it began here.
    int m_marketMinute = -1;
    std::chrono::steady_clock::time_point m_minuteBegan;

    // Under m_handlerMutex.
    boost::signals2::connection m_monitorRecords;
    boost::signals2::connection m_monitorChanged;
    boost::signals2::connection m_requestLost;
    boost::signals2::connection m_monitorLost;
};
