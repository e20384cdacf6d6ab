/*
 * Builds a whole interface server inside one process and lets a test drive it. The constructor
 * fills the holders, lends them to g_GlobalConfig and sets up the routes of m_main, which then
 * passes each routed code to the loop that serves it or to a lambda that answers on the spot.
 * Start runs m_main and then m_loop and waits for the channel to open; the Step methods post
 * notices into m_main, which hands them to m_loop. What m_main records is also the source for
 * Start's result and for TradingCalls. Stop and the destructor take things down so that m_main
 * outlasts m_loop and no global pointer is left to a dead holder.
 */
#include "EPIFHost.h"

#include <algorithm>

#include <cstdio>
#include <list>

#include "AppPathConstants.h"
#include "BrokerFixture.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVEPIFMLoop.h"
#include "DVRelay_Master.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTHSTrader.h"
#include "DVTHSTraderMLoop.h"
#include "DVTHostTraderMLoop.h"
#include "ELThread.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"
#include "FuturesTraderApi.h"
#include "GlobalTraderAccountAccess.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "RecordingLoop.h"
#include "RepositoryFiles.h"
#include "SealkitBinding.h"
#include "SecurityContext.h"
#include "StockDemoFolder.h"

const SecurityID_t EPIFHost::FUTURE_A{CHINA_FINANCIAL_FUTURES, "IF2412"};
const SecurityID_t EPIFHost::FUTURE_B{CHINA_FINANCIAL_FUTURES, "IF2503"};
const wchar_t* const EPIFHost::STOCK_BLOCK_NAME = L"自选";
const wchar_t* const EPIFHost::FUTURES_BLOCK_NAME = L"期货";

namespace {

GeneralInfo epifHostContract(const SecurityID_t& id, const std::wstring& name)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = FUTURES;
    info.code = id.code;
    info.name = name;
    return info;
}

// The quote loop's fills of day bars and today's points, from the folder's
// repository files as the stock engine reads them in local mode; every other
// fill only gives its identifier back.
class EPIFHostQuoteLoop final : public ELThread
{
public:
    EPIFHostQuoteLoop(std::wstring root, DVSecurityPool& pool) : m_root(std::move(root)), m_pool(pool) {}

    // message.data is a pooled SecurityID_t that this handler gives back, whatever the code. A
    // null id, a security the pool does not know or a file that cannot be read leaves the stored
    // data untouched.
    bool HandleMessage(ELThreadMessage& message) override
    {
        auto* id = static_cast<SecurityID_t*>(message.data);
        DVSecurity* security = id != nullptr ? m_pool.GetSecurity(*id) : nullptr;
        if (security != nullptr && message.code == FILLER_K) {
            std::list<DayData_t> bars;
            if (RepositoryFiles::ReadDayBars(RepositoryFiles::FilePath(m_root, *id, RepositoryFiles::DAY), false,
                                             bars)) {
                // Set and commit go together after a good read; a failed read does neither.
                security->SetKData(bars, 0, true);
                security->CommitKData();
            }
        } else if (security != nullptr && message.code == FILLER_TSPPACKAGE) {
            std::list<TSPData_t> points;
            if (RepositoryFiles::ReadTSPFile(RepositoryFiles::FilePath(m_root, *id, RepositoryFiles::TSP), false,
                                             points))
                security->SetTSPData(points);
        }
        // Released last, because the file paths above are still built from *id.
        if (id != nullptr)
            PayloadPool<SecurityID_t>().Release(id);
        return true;
    }

private:
    const std::wstring m_root;
    DVSecurityPool& m_pool;
};

} // namespace

const wchar_t* const EPIFHost::SHEET_DATABASE = L"账簿";
const wchar_t* const EPIFHost::SHEET_NAME = L"表一";

// Cell (1, 2) gives "1,2" and so u"格1,2". Copying char by char into UTF-16 is right here because
// digits, comma and minus are ASCII.
std::u16string EPIFHost::SheetCell(int row, int column)
{
    const std::string n = std::to_string(row) + "," + std::to_string(column);
    return u"格" + std::u16string(n.begin(), n.end());
}

// Just stores the size; the CDB_ASK_CONTENT answer reads both fields without a lock at each fetch,
// which is why this belongs before Start.
void EPIFHost::SetSheetSize(int rows, int columns)
{
    m_sheetRows = rows;
    m_sheetColumns = columns;
}

void EPIFHost::AnswerQuickSearch(const SecurityID_t& choice)
{
    // The lambda does all the work, so the route has no target loop. It holds its own copy of
    // choice, as it runs long after this call has returned.
    m_main->RouteIf(AIMLOOP_EPIF_GET_IDKB, nullptr, [this, choice](const ELThreadMessage& message) {
        auto* chosen = PayloadPool<SecurityID_t>().Acquire();
        *chosen = choice;
        // The request's value goes back with the answer, and the payload travels with the message
        // instead of being released here.
        m_loop->PostMessage(AIMLOOP_EPIF_SET_IDKB, message.value, chosen);
        return false;
    });
}

// The order of the body matters: lists before indexes, holders before the pool that points to
// them, and the global pointers before m_loop is created.
EPIFHost::EPIFHost(const std::wstring& appDir)
    : m_stocks(std::make_unique<DVGeneralInfoHolder>(L".")),
      m_futures(std::make_unique<DVFutuGenInfoHolder>()),
      m_main(std::make_unique<RecordingLoop>()),
      m_broker(std::make_unique<BrokerSim::BrokerSimulator>(BrokerFixture::Options())),
      m_stockLoop(std::make_unique<DVTHSTraderMLoop>([] {
          // The loop gets its sessions from this factory, so each one starts with the pauses
          // already off.
          auto session = std::make_unique<DVTHSTrader>();
          session->TEST_SkipPauses(true);
          return std::unique_ptr<THSTraderSession>(std::move(session));
      })),
      m_futuresFront(std::make_unique<FuturesSim::FuturesFront>(FuturesFrontFixture::Config())),
      m_futuresLoop(std::make_unique<DVTHostTraderMLoop>([] { return CThostFtdcTraderApi::CreateFtdcTraderApi(); })),
      m_accounts(std::make_unique<GlobalTraderAccountAccess>())
{
    // The sessions sign their requests with the cryptographic library.
    static const bool sealkitBound = LoadSealkitFrom(DV_SEALKIT_LIBRARY);
    // Setup failures here and below are reported on stderr and the constructor carries on, so a
    // test may first notice them as a failed login or an empty answer.
    if (!sealkitBound)
        std::fprintf(stderr, "EPIFHost: %s is not bound; stock requests cannot be signed\n", DV_SEALKIT_LIBRARY);
    m_broker->AddAccount(BrokerFixture::Account());
    if (!m_futuresFront->Ok())
        std::fprintf(stderr, "EPIFHost: the futures front did not start: %s\n", m_futuresFront->Error().c_str());
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    // Whatever is not SH lands in the sz list.
    for (const GeneralInfo& info : StockDemo::DemoSecurities())
        (info.market == SH ? sh : sz).push_back(info);
    m_stocks->AppendSHCodeList(sh);
    m_stocks->AppendSZCodeList(sz);
    m_stocks->BuildIndex1();
    m_stocks->BuildIndex2();
    m_futures->AddContract(CHINA_FINANCIAL_FUTURES,
                           {epifHostContract(FUTURE_A, L"沪深300指数2412"), epifHostContract(FUTURE_B, L"沪深300指数2503")});
    m_futures->BuildIndex1();
    m_futures->BuildIndex2();
    // The pool gets raw pointers. Both holders are declared before m_pool in the class, so they
    // are destroyed after it; keep that order.
    m_pool = std::make_unique<DVSecurityPool>(m_stocks.get(), m_futures.get(), nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(m_stocks.get());
    g_GlobalConfig.SetFutuGenInfoHolder(m_futures.get());
    g_GlobalConfig.SetSecurityPool(m_pool.get());
    g_GlobalConfig.SetMMLoop(m_main.get());
    m_loop = std::make_unique<DVEPIFMLoop>(m_main.get());
    // A test's client that is done never answers the quit: a fifth of a second
    // bounds the host's end, not the program's three.
    DVRelay_Master::Timeouts quick;
    // By the figures above, 20 passes in a fifth of a second come to 10 ms a pass.
    quick.quitPasses = 20;
    m_loop->Master().TEST_SetTimeouts(quick);
    // What MMLoop sends the interface loop: its requests and the notices.
    for (int code = AIMLOOP_AIAVAILABLE_CHANGE; code <= AIMLOOP_EPIF_GET_FURSTIME; ++code)
        if (code < AIMLOOP_EPIF_SET_GUIPAGE || code > AIMLOOP_EPIF_GET_IDKB)
            m_main->Route(code, m_loop.get());
    // Step and StepFutures post to m_main, and these two routes carry their notices on to m_loop.
    m_main->Route(FILLER_RT_NOTIFY, m_loop.get());
    m_main->Route(FUR_FILLER_RT_NOTIFY, m_loop.get());
    // Entry 1 is the second demo security; at() throws if the list is shorter.
    const GeneralInfo shown = StockDemo::DemoSecurities().at(1);
    g_GlobalConfig.SetCurSecurityValues(0, CurrentSecurity{CURRENT_PAGE, static_cast<int>(shown.market), shown.code});
    if (!appDir.empty()) {
        std::string error;
        if (!StockDemo::WriteDemoFolder(appDir, error))
            std::fprintf(stderr, "epif_host: the folder was not laid out: %s\n", error.c_str());
        // Loaded after the folder is written, since the data comes from there.
        m_gbbq = std::make_unique<DVGBBQHolder>(appDir);
        m_gbbq->Load();
        g_GlobalConfig.SetGBBQHolder(m_gbbq.get());
        SecurityContext::SetCapitalChanges(m_gbbq.get());
        m_blocks = std::make_unique<DVSelfDefBlockHolder>(appDir + AppPathConstants::SelfDefBlockFile);
        std::list<SecurityID_t> stocks;
        // Entries 1 to 3 are taken and entry 0 is left out, so the block begins with the current
        // security set above.
        for (std::size_t i = 1; i <= 3; ++i) {
            const GeneralInfo info = StockDemo::DemoSecurities().at(i);
            stocks.emplace_back(static_cast<int>(info.market), info.code);
        }
        m_blocks->AddSecurities(STOCK_BLOCK_NAME, stocks);
        m_blocks->AddSecurities(FUTURES_BLOCK_NAME, {FUTURE_A, FUTURE_B});
        g_GlobalConfig.SetSelfDefBlockHolder(m_blocks.get());
        // Without an application folder these two fill codes get no route here.
        m_quotes = std::make_unique<EPIFHostQuoteLoop>(appDir + AppPathConstants::RepositoryFolder, *m_pool);
        m_main->Route(FILLER_K, m_quotes.get());
        m_main->Route(FILLER_TSPPACKAGE, m_quotes.get());
    }
    m_sheet = std::make_unique<ClientDBSheet>();
    g_GlobalConfig.SetClientDBSheet(m_sheet.get());
    // The client-database loop's fetch, answered at once.
    m_main->RouteIf(CDB_ASK_CONTENT, nullptr, [this](const ELThreadMessage& message) {
        const auto* request = static_cast<const ClientDBRequest*>(message.data);
        // Cleared before the names are checked, so an unknown sheet or a request without data
        // leaves an empty sheet and not the previous one.
        m_sheet->Clear();
        if (request == nullptr || request->database != SHEET_DATABASE || request->sheet != SHEET_NAME)
            return false;
        // Cells run row by row, each closed by a zero. At the default 3 x 4 size each of the 12
        // cells takes 5 units ("格0,0" and the zero), 60 in all.
        std::u16string text;
        for (int r = 0; r < m_sheetRows; ++r)
            for (int c = 0; c < m_sheetColumns; ++c)
                text += SheetCell(r, c) + u'\0';
        SheetContent& content = m_sheet->LockForWrite();
        m_sheet->SetNames(request->server, request->database, request->sheet);
        // The size is set only when the text fits; if Reserve fails, the sheet has its new names
        // but no new cells.
        if (content.Reserve(static_cast<int64_t>(text.size()))) {
            std::copy(text.begin(), text.end(), content.text);
            content.rows = m_sheetRows;
            content.columns = m_sheetColumns;
        }
        m_sheet->UnlockWrite();
        m_sheet->RebuildOffsets();
        return false;
    });
    m_loop->SetTraderAccounts(m_accounts.get());
    // TradingCalls tests the same inclusive ranges, so a trading code added outside these bounds
    // needs a change in both places.
    for (int code = THSTRADER_LOGIN; code <= THSTRADER_WITHDRAW; ++code)
        m_main->Route(code, m_stockLoop.get());
    for (int code = THOSTTRADER_LOGIN; code <= THOSTTRADER_QRY_NOTICE; ++code)
        m_main->Route(code, m_futuresLoop.get());
}

void EPIFHost::UseClientDatabase()
{
    // The real loop fills the same m_sheet that g_GlobalConfig already points to, so readers of
    // the sheet notice no change.
    m_clientDBTree = std::make_unique<ClientDBTree>(1);
    m_clientDB = std::make_unique<DVClientDBMLoop>(m_clientDBTree.get(), m_sheet.get(), m_main.get());
    m_main->Route(CDB_ASK_TREE, m_clientDB.get());
    m_main->Route(CDB_ASK_CONTENT, m_clientDB.get());
}

std::string EPIFHost::BrokerServer() const { return BrokerFixture::ServerText(*m_broker); }

std::string EPIFHost::FuturesPort() const { return FuturesFrontFixture::Port(*m_futuresFront); }

std::vector<EPIFHost::TradingCall> EPIFHost::TradingCalls() const
{
    // Works on its own copy of the record, so messages arriving meanwhile do not disturb the loop.
    // With a mark of 10 and 13 messages, entries 10 to 12 are looked at and those with trading
    // codes kept.
    const std::vector<RecordedMessage> messages = m_main->Messages();
    std::vector<TradingCall> calls;
    for (std::size_t i = std::min(m_callsFrom, messages.size()); i < messages.size(); ++i) {
        const int code = messages[i].code;
        if ((code >= THSTRADER_LOGIN && code <= THSTRADER_WITHDRAW)
            || (code >= THOSTTRADER_LOGIN && code <= THOSTTRADER_QRY_NOTICE))
            calls.push_back({code, messages[i].value});
    }
    return calls;
}

// Moves the mark and leaves the record whole, because Start looks up its answer there too.
void EPIFHost::ClearTradingCalls() { m_callsFrom = m_main->Messages().size(); }

EPIFHost::~EPIFHost()
{
    Stop();
    // Destroyed by hand while the global pointers and the other members still stand; the pointers
    // are cleared next, before the holders go.
    m_loop.reset();
    g_GlobalConfig.SetMMLoop(nullptr);
    g_GlobalConfig.SetSecurityPool(nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(nullptr);
    g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
    g_GlobalConfig.SetGBBQHolder(nullptr);
    g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
    g_GlobalConfig.SetClientDBSheet(nullptr);
    if (m_gbbq)
        SecurityContext::SetCapitalChanges(nullptr);
}

bool EPIFHost::Start()
{
    if (!m_main->Start() || !m_loop->Start())
        return false;
    // Set before the channel is tried, so that Stop also ends the loops after a failed open.
    m_running = true;
    // Once only: a second INIT_RUN_EPIF would find the channel open and
    // report a failed open after the good one.
    m_loop->PostMessage(INIT_RUN_EPIF, 0, nullptr);
    if (!m_main->WaitCount(INIT_FINISH_EPIF, 1, 20000))
        return false;
    // A value other than 1 means the open failed, just as running out of the 20 seconds above
    // does.
    return m_main->Of(INIT_FINISH_EPIF).back().value == 1;
}

void EPIFHost::Step()
{
    auto* changed = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // A pooled list may still hold entries from an earlier use.
    changed->clear();
    m_main->PostMessage(FILLER_RT_NOTIFY, 0, changed);
}

void EPIFHost::StepFutures()
{
    auto* changed = PayloadPool<std::list<SecurityID_t>>().Acquire();
    changed->clear();
    changed->push_back(FUTURE_A);
    m_main->PostMessage(FUR_FILLER_RT_NOTIFY, 0, changed);
}

void EPIFHost::Stop()
{
    if (!m_running)
        return;
    // Cleared first, so a second call, such as the destructor's, does nothing.
    m_running = false;
    // m_loop is told to quit before its thread is stopped, and m_main ends last so it can still
    // take what m_loop posts on the way out.
    m_loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    m_loop->Stop();
    m_main->Stop();
}
