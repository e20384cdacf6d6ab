#pragma once
// The stock side's message loop: owns the stock quote connection, every stock
// filler and every stock worker thread, serves the main loop's QUOTE_,
// RTMONITOR_, BLOCK_, REPOSITORY_ and FILLER_ requests, and runs the engine's
// start-up (INIT_RUN_QUOTE, INIT_START_QUOTELOOPS) and shut-down
// (PROGRAM_EXIT). Answers and notifications go to the main loop.
//
// Threads: messages come posted (handled on the loop's thread) or sent
// (handled on the sender's); the base's handler lock keeps them apart, so the
// fillers never run two of this loop's requests at once. The callbacks run on
// the thread of the worker that raises them and only post. SetMode and
// SetServerPort before the start-up, from the owner's thread.

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"
#include "FillerResult.h"
#include "SecurityID_t.h"

class DVBaseDBFFiller;
class DVBaseFinaHolder;
class DVBlockInfoParser;
class DVBlockManager;
class DVBondInfoHolder;
class DVF10Filler;
class DVGBBQHolder;
class DVGeneralInfoFiller;
class DVGeneralInfoHolder;
class DVHistoryTSPFiller;
class DVIndexFiller;
class DVIndexMonitor;
class DVKDataFiller;
class DVRelationHolder;
class DVRepository_ZS;
class DVRTDataFiller;
class DVRTMonitor;
class DVSecurityPool;
class DVTDPDataFiller;
class DVTDXTransport;
class DVTSPPackageFiller;
class DVUnBondFiller;
class DVZHBFiller;
class PinyinTable;
class SecurityPoolAccess;
class StockInfoSource;
class StockQuoteConfig;
struct RepositoryDownloadStep_t;

class DVQuoteMLoop final : public ELThread
{
public:
    static constexpr int DEFAULT_PORT = 7709;
    // How long the start-up waits for the pinyin table before it fills the
    // code lists (their initials come from it).
    static constexpr int PINYIN_WAIT_MS = 30000;

    // The main loop receives every answer and notification. Nothing passed
    // in is owned; all outlive the loop. The account, the servers and the
    // last update dates come from the program's configuration (g_GlobalConfig),
    // the user-defined blocks from its registered holder (may be null).
    DVQuoteMLoop(const std::wstring& appDir, ELThread* mainLoop, PinyinTable* pinyin, DVSecurityPool* pool,
                 DVBlockInfoParser* blockParser, DVGeneralInfoHolder* infoHolder, DVBondInfoHolder* bondHolder,
                 DVBaseFinaHolder* finaHolder, DVGBBQHolder* gbbqHolder, DVRelationHolder* relationHolder);
    // REQUIRES: the loop thread was stopped. Stops any worker still running,
    // then deletes the workers in reverse order of construction, the
    // connection last, after closing it.
    ~DVQuoteMLoop() override;
    DVQuoteMLoop(const DVQuoteMLoop&) = delete;
    DVQuoteMLoop& operator=(const DVQuoteMLoop&) = delete;

    // True: the local server (the simulator) instead of the configured list.
    void SetMode(bool localServer);
    // The port of every quote server the connection tries (7709 unless set).
    void SetServerPort(int port);
    // The connection's steps and those of the three start-up fillers: 25.
    static int GetInitStepCount();

    // Makes the workers' signal connections, then starts the thread.
    bool Start() override;
    // Pumps until stopped.
    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // Callbacks; each only posts to the main loop.
    void OnRTChanged(const std::list<SecurityID_t>& ids);
    void OnConnectionError();
    void OnFormatError();
    void OnBlockList(const std::list<SecurityID_t>& ids);
    void OnKStep(const RepositoryDownloadStep_t& step);
    void OnTSPStep(int step);
    void OnKResult(FillerResult result);
    void OnTSPResult(FillerResult result);

    DVTDXTransport& TEST_Transport() { return *m_transport; }
    DVRTMonitor& TEST_RTMonitor() { return *m_rtMonitor; }
    DVBlockManager& TEST_BlockManager() { return *m_blockManager; }
    DVUnBondFiller& TEST_BondThread() { return *m_bondThread; }
    bool TEST_RoutePaused() const { return m_routePaused.load(); }
    bool TEST_NotificationsPaused() const { return m_notifyPaused.load(); }
    DVRepository_ZS& TEST_Repository() { return *m_repository; }
    DVTSPPackageFiller& TEST_PackageFiller() { return *m_packageFiller; }

private:
    // Sent when the request was sent, else posted (then true).
    bool answer(const ELThreadMessage& request, int code, int value, void* data);
    void connectSignals();
    bool initRun(const ELThreadMessage& message);
    bool connectAtStart();
    bool loadReferenceData();
    bool fetchReferenceData();
    bool reconnect();
    // Local mode: the server time of the newest tick of the reference index's
    // package just filled becomes the session's minute.
    void takeLocalServerTime();
    void startWorkers();
    void shutDown();
    void setRoutePaused(bool paused);
    bool startDownload(const ELThreadMessage& message, bool kDownload);
    bool fillSecurity(const ELThreadMessage& message);
    void storeTradeDate(int date, bool everywhere);

    ELThread* const m_mainLoop;
    const std::wstring m_appDir;
    PinyinTable* const m_pinyin;
    DVSecurityPool* const m_pool;
    DVBlockInfoParser* const m_blockParser;
    DVGeneralInfoHolder* const m_infoHolder;
    DVBondInfoHolder* const m_bondHolder;
    DVBaseFinaHolder* const m_finaHolder;
    DVGBBQHolder* const m_gbbqHolder;
    DVRelationHolder* const m_relationHolder;

    // The program objects as the engine reads them; built first, so they
    // outlive everything that reads through them.
    std::unique_ptr<SecurityPoolAccess> m_poolAccess;
    std::unique_ptr<StockInfoSource> m_infoSource;
    std::unique_ptr<StockQuoteConfig> m_config;

    // Owned, in order of construction; destroyed in reverse.
    std::unique_ptr<DVTDXTransport> m_transport;
    std::unique_ptr<DVRTDataFiller> m_rtFiller;
    std::unique_ptr<DVTSPPackageFiller> m_packageFiller;
    std::unique_ptr<DVTDPDataFiller> m_tdpFiller;
    std::unique_ptr<DVHistoryTSPFiller> m_historyFiller;
    std::unique_ptr<DVKDataFiller> m_kFiller;
    std::unique_ptr<DVF10Filler> m_f10Filler;
    std::unique_ptr<DVIndexFiller> m_indexFiller;
    std::unique_ptr<DVRepository_ZS> m_repository;
    std::unique_ptr<DVGeneralInfoFiller> m_codeListFiller;
    std::unique_ptr<DVBaseDBFFiller> m_baseDBFFiller;
    std::unique_ptr<DVZHBFiller> m_zhbFiller;
    std::unique_ptr<DVIndexMonitor> m_indexMonitor;
    std::unique_ptr<DVRTMonitor> m_rtMonitor;
    std::unique_ptr<DVUnBondFiller> m_bondThread;
    std::unique_ptr<DVBlockManager> m_blockManager;

    std::atomic<bool> m_localServer{false};
    std::atomic<bool> m_kMode{false};
    std::atomic<bool> m_notifyPaused{false};
    std::atomic<bool> m_formatErrorReported{false};
    // The route pause the loop last set on its workers.
    std::atomic<bool> m_routePaused{false};

    std::vector<boost::signals2::connection> m_connections;
    boost::signals2::connection m_connectionError;
};
