#pragma once
// A running interface server for other programs to be tried against: the
// real interface loop over a stand-in main loop (RecordingLoop routing the
// interface codes to it and answering the quote loops' fills), the real
// stock and futures information holders with fixture securities, and the
// security pool, all registered in g_GlobalConfig; behind the trading codes
// the real stock trading loop, its sessions against the simulated broker in
// process (BrokerFixture.h: its account, on a free loopback port), and the
// real futures trading loop, its sessions against the simulated futures
// front in process (FuturesFrontFixture.h: its broker and investor, on a
// free port of 127.0.0.1); the interface loop reads both connectors' account
// data in the program's registries.
// Given an application folder, it lays the stock demo folder out there
// (StockDemoFolder.h): the capital changes and user blocks come from it
// ("自选" of the first three stocks, "期货" of both contracts), and the
// fills of day bars and today's time-share points read its repository files.
// Each Step posts one stock real-time notice, as a batch of the stock filler
// does. The client database is a real ClientDBSheet whose fetch (CDB_ASK_CONTENT)
// a double answers: the fixture sheet for its names, an empty one otherwise;
// after UseClientDatabase a real DVClientDBMLoop fetches it from the form
// service (127.0.0.1, DV_CDB_PORT or 8861) instead.
//
// One per process; the owner's thread calls everything.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "MetaXMLParser.h"
#include "SecurityID_t.h"

namespace BrokerSim {
class BrokerSimulator;
}
class ClientDBSheet;
class ClientDBTree;
class DVClientDBMLoop;
class DVTHSTraderMLoop;
class DVEPIFMLoop;
class DVFutuGenInfoHolder;
class DVGBBQHolder;
class DVGeneralInfoHolder;
class DVSelfDefBlockHolder;
class ELThread;
class DVSecurityPool;
class RecordingLoop;
class DVTHostTraderMLoop;
class GlobalTraderAccountAccess;
namespace FuturesSim {
class FuturesFront;
}

class EPIFHost
{
public:
    // Futures contracts of the fixture (market CHINA_FINANCIAL_FUTURES).
    static const SecurityID_t FUTURE_A;
    static const SecurityID_t FUTURE_B;

    // The current security the host shows for the stock side, on page 2.
    static const int CURRENT_PAGE = 2;
    static const wchar_t* const STOCK_BLOCK_NAME;   // "自选"
    static const wchar_t* const FUTURES_BLOCK_NAME; // "期货"
    // The fixture sheet: database "账簿", sheet "表一", SHEET_ROWS x
    // SHEET_COLUMNS cells unless SetSheetSize says otherwise; cell (r, c)
    // reads SheetCell(r, c).
    static const wchar_t* const SHEET_DATABASE;
    static const wchar_t* const SHEET_NAME;
    static const int SHEET_ROWS = 3;
    static const int SHEET_COLUMNS = 4;
    static std::u16string SheetCell(int row, int column);

    // appDir empty: no folder, no capital changes, blocks or repository.
    explicit EPIFHost(const std::wstring& appDir = std::wstring());
    // Runs Stop when still running.
    ~EPIFHost();
    EPIFHost(const EPIFHost&) = delete;
    EPIFHost& operator=(const EPIFHost&) = delete;

    // The keyboard popup of the GUI loop, as a double: every
    // AIMLOOP_EPIF_GET_IDKB is answered at once with this security.
    void AnswerQuickSearch(const SecurityID_t& choice);
    // Before Start. REQUIRES: rows and columns within the shared block's limits.
    void SetSheetSize(int rows, int columns);
    // Before Start: CDB_ASK_TREE and CDB_ASK_CONTENT go to a real
    // client-database loop, which asks the form service.
    void UseClientDatabase();
    // Opens the channel (INIT_RUN_EPIF); false when it could not be opened.
    bool Start();
    // One simulated step: a stock notice for every client.
    void Step();
    // A futures quote change, as the futures quote loop posts it.
    void StepFutures();
    // PROGRAM_EXIT, then the loops stop.
    void Stop();

    RecordingLoop& MainLoop() { return *m_main; }
    DVEPIFMLoop& Loop() { return *m_loop; }
    // The trading loops' calls (THSTRADER_*, THOSTTRADER_*: code and value)
    // that the main loop passed on since the last ClearTradingCalls.
    struct TradingCall
    {
        int code;
        int value;
    };
    std::vector<TradingCall> TradingCalls() const;
    void ClearTradingCalls();
    BrokerSim::BrokerSimulator& Broker() { return *m_broker; }
    // "127.0.0.1:<port>": the server text of the stock logins.
    std::string BrokerServer() const;
    FuturesSim::FuturesFront& FuturesFront() { return *m_futuresFront; }
    // The port text of the futures logins (front host FuturesFrontFixture::HOST).
    std::string FuturesPort() const;

private:
    const XMLLibraryScope m_xml;  // the user blocks are a document
    std::unique_ptr<DVGeneralInfoHolder> m_stocks;
    std::unique_ptr<DVFutuGenInfoHolder> m_futures;
    std::unique_ptr<DVSecurityPool> m_pool;
    std::unique_ptr<DVGBBQHolder> m_gbbq;
    std::unique_ptr<DVSelfDefBlockHolder> m_blocks;
    std::unique_ptr<ELThread> m_quotes;
    std::unique_ptr<RecordingLoop> m_main;
    std::unique_ptr<BrokerSim::BrokerSimulator> m_broker;
    std::unique_ptr<DVTHSTraderMLoop> m_stockLoop;
    std::unique_ptr<FuturesSim::FuturesFront> m_futuresFront;
    std::unique_ptr<DVTHostTraderMLoop> m_futuresLoop;
    std::unique_ptr<GlobalTraderAccountAccess> m_accounts;
    std::unique_ptr<DVEPIFMLoop> m_loop;
    std::unique_ptr<ClientDBSheet> m_sheet;
    std::unique_ptr<ClientDBTree> m_clientDBTree;
    std::unique_ptr<DVClientDBMLoop> m_clientDB;
    int m_sheetRows = SHEET_ROWS;
    int m_sheetColumns = SHEET_COLUMNS;
    std::size_t m_callsFrom = 0;  // the main loop's messages before the last ClearTradingCalls
    bool m_running = false;
};
