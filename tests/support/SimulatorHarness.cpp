#include "SimulatorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DVVSDataBase.h"
#include "DVVSServer.h"
#include "MessageCodes.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace QuoteTest {

SimulatorHarness::SimulatorHarness(const std::wstring& appDir, const std::vector<GeneralInfo>& securities,
                                   int tradeDate, int startMinute, bool connect)
{
    for (const GeneralInfo& info : securities)
        m_pool.Know(info);
    m_codes = std::make_unique<TestCodeTable>(securities);
    m_config.SetDates(tradeDate, tradeDate);
    m_loop = std::make_unique<DVVSQuoteMLoop>(appDir, &m_master, &m_pool, nullptr, m_codes.get(), &m_config);
    m_loop->GetServer().GetDataBase().TEST_PauseClock();
    m_port = TestSupport::FreeLoopbackPort();
    m_loop->GetServer().SetListenAddress("127.0.0.1", m_port);
    m_loop->Start();
    m_transport = std::make_unique<DVTDXTransport>(&m_owner, &m_config);
    m_transport->SetPort(m_port);
    if (!m_loop->SendMessage(INIT_RUN_VSQUOTE, 0, nullptr))
        return;
    m_loop->PostMessage(VS_SET_STARTTIME, startMinute, nullptr);
    m_loop->PostMessage(VS_SERVER_START, 0, nullptr);
    if (!TestSupport::WaitForPort(m_port, 3000))
        return;
    // One client at a time: let the probe's session end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_started = connect ? m_transport->ConnectLocal() : true;
}

void SimulatorHarness::StopServer() { m_loop->SendMessage(VS_SERVER_STOP, 0, nullptr); }

bool SimulatorHarness::StartServer()
{
    m_loop->SendMessage(VS_SERVER_START, 0, nullptr);
    if (!TestSupport::WaitForPort(m_port, 3000))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

SimulatorHarness::~SimulatorHarness()
{
    m_transport->Disconnect();
    m_loop->SendMessage(VS_SERVER_STOP, 0, nullptr);
    m_loop->Stop();
}

void SimulatorHarness::Tick(int steps)
{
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
    return *std::next(group.begin(), static_cast<std::ptrdiff_t>(group.size() * static_cast<std::size_t>(seconds) / 60));
}

} // namespace QuoteTest
