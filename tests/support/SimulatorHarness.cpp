/*
 * Runs the simulator's quote server and one client connection in the same test process, and lays
 * out the folder that server reads. The constructor fills the pool, the code table and the dates
 * first, since the loop is built on pointers to them, then starts the loop, sets the simulated
 * time and opens the port. Records reach a test by two paths: AskRT goes through the transport,
 * while Served reads the pool that the loop shares. ExpectServedQuote compares the two.
 * LayOutAppFolder has to run before a harness is built on its folder.
 */
#include "SimulatorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <thread>

#include "DVGeneralInfoHolder.h"
#include "DVVSDataBase.h"
#include "DVVSServer.h"
#include "MessageCodes.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace QuoteTest {

SimulatorHarness::SimulatorHarness(const std::wstring& appDir, const std::vector<GeneralInfo>& securities,
                                   int tradeDate, int startMinute, bool connect)
{
    // Bonds as DVBond, as Quoteforge's pool makes them.
    for (const GeneralInfo& info : securities) {
        // An inclusive range test, so it relies on the order of the kind values: whatever lies
        // from GOVBOND to CONVERBOND is registered as a bond.
        if (info.kind >= GOVBOND && info.kind <= CONVERBOND)
            m_pool.KnowBond(info);
        else
            m_pool.Know(info);
    }
    // The loop keeps a raw pointer to this table, as to the pool and the config. All three are
    // declared before m_loop, so they are destroyed after it.
    m_codes = std::make_unique<TestCodeTable>(securities);
    m_config.SetDates(tradeDate, tradeDate);
    m_loop = std::make_unique<DVVSQuoteMLoop>(appDir, &m_master, &m_pool, nullptr, m_codes.get(), &m_config);
    // Paused before the loop starts, so that no simulated time can pass between the server's start
    // and the first Tick.
    m_loop->GetServer().GetDataBase().TEST_PauseClock();
    m_port = TestSupport::FreeLoopbackPort();
    m_loop->GetServer().SetListenAddress("127.0.0.1", m_port);
    m_loop->Start();
    // Created ahead of the first early return, because the destructor and Transport() use
    // m_transport without a null check.
    m_transport = std::make_unique<DVTDXTransport>(&m_owner, &m_config);
    m_transport->SetPort(m_port);
    if (!m_loop->SendMessage(INIT_RUN_VSQUOTE, 0, nullptr))
        return;
    // The results of both posts are ignored. The port wait below is what shows that the server
    // came up.
    m_loop->PostMessage(VS_SET_STARTTIME, startMinute, nullptr);
    m_loop->PostMessage(VS_SERVER_START, 0, nullptr);
    if (!TestSupport::WaitForPort(m_port, 3000))
        return;
    // One client at a time: let the probe's session end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // With connect false, Started() only means that the port answered. With connect true it also
    // needs the local connection to succeed.
    m_started = connect ? m_transport->ConnectLocal() : true;
}

void SimulatorHarness::StopServer() { m_loop->SendMessage(VS_SERVER_STOP, 0, nullptr); }

// Listens on the same port as before, since the address is not set again. The harness's own
// transport is not reconnected here, and Started() keeps its earlier value.
bool SimulatorHarness::StartServer()
{
    m_loop->SendMessage(VS_SERVER_START, 0, nullptr);
    if (!TestSupport::WaitForPort(m_port, 3000))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// Runs after a failed start too, since the constructor returns normally then. The client leaves
// first, and the stop message is sent while the loop still runs to handle it; only then does the
// loop end.
SimulatorHarness::~SimulatorHarness()
{
    m_transport->Disconnect();
    m_loop->SendMessage(VS_SERVER_STOP, 0, nullptr);
    m_loop->Stop();
}

void SimulatorHarness::Tick(int steps)
{
    // Called directly on the caller's thread, not through a loop message. Twelve steps make one
    // simulated minute.
    for (int i = 0; i < steps; ++i)
        m_loop->GetServer().GetDataBase().Tick();
}

void ExpectServedQuote(const RTData_t& got, const RTData_t& served, int minute, const std::string& timeText)
{
    EXPECT_NEAR(got.lastPrice, served.lastPrice, 1e-9);
    EXPECT_NEAR(got.openPrice, served.openPrice, 1e-9);
    EXPECT_NEAR(got.highPrice, served.highPrice, 1e-9);
    EXPECT_NEAR(got.lowPrice, served.lowPrice, 1e-9);
    EXPECT_NEAR(got.block.stock.prevClose, served.block.stock.prevClose, 1e-9);
    for (int l = 0; l < 5; ++l) {
        EXPECT_NEAR(got.block.stock.bid[l].price, served.block.stock.bid[l].price, 1e-9);
        EXPECT_NEAR(got.block.stock.ask[l].price, served.block.stock.ask[l].price, 1e-9);
    }
    EXPECT_EQ(got.block.stock.updateCounter, served.block.stock.updateCounter);
    // The time fields are checked against the arguments, not against the served record.
    EXPECT_EQ(got.time, minute);
    EXPECT_EQ(got.timeText, timeText);
}

RTData_t SimulatorHarness::Served(const SecurityID_t& id, int minute, int seconds)
{
    const std::shared_ptr<DVSecurity> security = m_pool.GetSecurity(id);
    TSPPackage group;
    if (security)
        security->GetTSPPackageFrom(StockMinuteToIndex(static_cast<unsigned>(minute)), group);
    if (group.empty())
        return RTData_t();
    // Multiplying before dividing keeps the integer result exact: in a group of 12, second 35
    // gives 420 / 60 = 7 and second 59 gives 708 / 60 = 11, the last. Seconds must stay within 0
    // to 59, as 60 would give the end iterator.
    return *std::next(group.begin(), static_cast<std::ptrdiff_t>(group.size() * static_cast<std::size_t>(seconds) / 60));
}

std::vector<GeneralInfo> DemoSecurities()
{
    return {Info(SH, "999999", INDEX, L"上证指数"), Info(SH, "600000", STOCKA, L"浦发银行"),
            Info(SH, "600036", STOCKA, L"招商银行"), Info(SH, "601398", STOCKA, L"工商银行"),
            Info(SH, "010107", GOVBOND, L"21国债⑺"),  Info(SZ, "000001", STOCKA, L"平安银行"),
            Info(SZ, "000002", STOCKA, L"万科Ａ"),     Info(SZ, "399001", INDEX, L"深证成指"),
            Info(SZ, "399300", INDEX, L"沪深300"),     Info(SZ, "399005", INDEX, L"中小板指")};
}

static void copyFixture(const std::string& from, const std::string& to)
{
    // The filesystem calls here take no error code, so a missing fixture throws and ends the
    // layout.
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(TestSupport::FixturePath(from), to, std::filesystem::copy_options::overwrite_existing);
}

// An application folder of one trade date: the repository the simulator
// serves, the code lists where a local start reads them, the reference files.
void LayOutAppFolder(const std::string& dir, const std::vector<GeneralInfo>& infos, int tradeDate)
{
    const std::wstring appDir = Wide(dir);
    std::vector<FixtureSecurity> fixture;
    int seed = 1;
    for (const GeneralInfo& info : infos) {
        // The position in the list sets the price: in DemoSecurities the first entry, an index,
        // gets 3010, and the second, a share with seed 2, gets 7. Inserting an entry changes the
        // quotes of those after it.
        const double base = info.kind == INDEX ? 3000 + seed * 10 : 5 + seed % 13;
        // The two earlier days are fixed, so tradeDate must be later than 20240306 for the bars to
        // stay in date order.
        fixture.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(tradeDate, base)},
                           MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, fixture);

    DVGeneralInfoHolder lists(appDir);
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    for (const GeneralInfo& info : infos)
        (info.market == SH ? sh : sz).push_back(info);
    lists.AppendSHCodeList(sh);
    lists.AppendSZCodeList(sz);
    lists.SetTradeDate(tradeDate);
    // A failed ASSERT only returns from this function. The caller goes on with an incomplete
    // folder unless it checks for a fatal failure.
    ASSERT_TRUE(lists.SaveCodeLists());
    std::filesystem::create_directories(dir + "/vipdoc/data");
    for (const char* file : {"/SH.cl", "/SZ.cl"})
        std::filesystem::copy_file(dir + "/data" + file, dir + "/vipdoc/data" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    copyFixture("refdata/app/data/base_fina", dir + "/data/base_fina");
    copyFixture("refdata/app/data/gbbq", dir + "/data/gbbq");
    copyFixture("refdata/app/data/relation.dat", dir + "/data/relation.dat");
    copyFixture("refdata/app/blocks/predefined.xml", dir + "/blocks/predefined.xml");
    for (const char* file : {"BaseInterest.xml", "BondInfoCapturePattern.xml", "SHBond.xml", "SZBond.xml"})
        copyFixture(std::string("bonds/BondDB/") + file, dir + "/BondDB/" + file);
}

bool SimulatorHarness::AskRT(const SecurityID_t& id, RTData_t& record)
{
    const std::vector<uint8_t> reply = Ask(OneRecordRequest(id));
    RTRecordMap records;
    std::list<SecurityID_t> order;
    if (!StockReplies::ParseRTReply(reply.data(), reply.size(), records, order))
        return false;
    // The record is looked up by id, and the caller's record stays untouched on both false
    // returns.
    const auto found = records.find(id);
    if (found == records.end())
        return false;
    record = found->second;
    return true;
}

} // namespace QuoteTest
