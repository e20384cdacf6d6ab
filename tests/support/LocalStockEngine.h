#pragma once
// The stock engine as the program runs it in local mode, in one process: the
// simulator's server loop serving an application folder on a free 127.0.0.1
// port (with its own pool and code table), and DVQuoteMLoop on the real
// holders of that folder (pool, code lists, blocks, bonds, base financial
// data, capital changes, relations, pinyin) with a RecordingLoop as the main
// loop. For its life it registers its server clock (an ELNtp, which the
// start-up aligns with the simulator's session), the user configuration and
// the repository dates with g_GlobalConfig and SecurityContext: one engine at
// a time.
//
// Threads: construct, Start, Stop and destroy on the owner's thread; the
// objects the getters give keep their own rules.
//
//   LocalStockEngine engine(appDir, securities, tradeDate);
//   std::string error;
//   if (!engine.Start({}, error)) ...
//   engine.Loop().PostMessage(FILLER_RT, 0, id);

#include <memory>
#include <string>
#include <vector>

#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVBondInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVRelationHolder.h"
#include "DVSecurityPool.h"
#include "ELNtp.h"
#include "GeneralInfo.h"
#include "MetaXMLParser.h"
#include "PinyinTable.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "UserConfig.h"

class DVQuoteMLoop;
class DVVSDataBase;
class DVVSQuoteMLoop;

class LocalStockEngine final
{
public:
    struct Options
    {
        int startMinute = 600;     // the simulator's clock starts at 10:00
        bool clockRuns = true;     // false: it stands until Market().Tick()
        bool startWorkers = true;  // INIT_START_QUOTELOOPS after the start-up
    };

    // The simulator serves `securities` (those of the folder's code lists)
    // with both repository dates tradeDate; the terminal's dates are the same.
    LocalStockEngine(std::wstring appDir, std::vector<GeneralInfo> securities, int tradeDate);
    // Stop, then the registrations are taken back.
    ~LocalStockEngine();
    LocalStockEngine(const LocalStockEngine&) = delete;
    LocalStockEngine& operator=(const LocalStockEngine&) = delete;

    // The simulator checks the folder and listens, the loop runs its local
    // start-up (INIT_RUN_QUOTE answered with INIT_FINISH_QUOTE 1) and, with
    // startWorkers, starts its workers. False, with the reason, otherwise.
    // Once only.
    bool Start(const Options& options, std::string& error);
    // PROGRAM_EXIT to the loop, then every loop stops; later calls do nothing.
    void Stop();

    int Port() const { return m_port; }
    const std::wstring& AppDir() const { return m_appDir; }
    DVQuoteMLoop& Loop() { return *m_loop; }
    RecordingLoop& Main() { return m_main; }
    DVSecurityPool& Pool() { return m_pool; }
    DVGeneralInfoHolder& InfoHolder() { return m_infoHolder; }
    // The simulator's side: its loop, its own securities and its market.
    DVVSQuoteMLoop& Simulator() { return *m_simulator; }
    QuoteTest::TestSecurityPool& SimulatorPool() { return m_simulatorPool; }
    DVVSDataBase& Market();

private:
    const std::wstring m_appDir;
    const int m_tradeDate;
    const XMLLibraryScope m_xml;

    // The simulator: its own objects, as the separate program has them.
    RecordingLoop m_simulatorMaster;
    QuoteTest::TestSecurityPool m_simulatorPool;
    QuoteTest::TestCodeTable m_simulatorCodes;
    QuoteTest::TestQuoteConfig m_simulatorConfig;
    std::unique_ptr<DVVSQuoteMLoop> m_simulator;

    // The terminal.
    UserConfig m_userConfig;
    ELNtp m_ntp;
    PinyinTable m_pinyin;
    DVGeneralInfoHolder m_infoHolder;
    DVBondInfoHolder m_bondHolder;
    // Before the pool: its commit timer adjusts K lines by the capital
    // changes until the pool has stopped it.
    DVGBBQHolder m_gbbqHolder;
    DVSecurityPool m_pool;
    DVBlockInfoParser m_blockParser;
    DVBaseFinaHolder m_finaHolder;
    DVRelationHolder m_relationHolder;
    RecordingLoop m_main;
    std::unique_ptr<DVQuoteMLoop> m_loop;

    int m_port = 0;
    bool m_started = false;
    bool m_stopped = false;
};
