#pragma once
// The simulator's quote server loop serving a repository folder on a free
// 127.0.0.1 port at a fixed simulated time (its clock moves only by Tick),
// and the terminal's stock quote connection to it in local mode.

#include <memory>
#include <string>
#include <vector>

#include "DVTDXTransport.h"
#include "DVVSQuoteMLoop.h"
#include "ELThread.h"
#include "QuoteTestSupport.h"

namespace QuoteTest {

// Expects the terminal's record to carry the served record's prices and
// update counter, stamped with the minute and time text given.
void ExpectServedQuote(const RTData_t& got, const RTData_t& served, int minute, const std::string& timeText);

// Ten securities of both exchanges, 999999 上证指数 among them.
std::vector<GeneralInfo> DemoSecurities();
// An application folder of one trade date: the repository the simulator
// serves, the code lists where a local start reads them, the reference files.
void LayOutAppFolder(const std::string& dir, const std::vector<GeneralInfo>& infos, int tradeDate);

class SimulatorHarness
{
public:
    // Serves appDir + "/vipdoc" for the securities, the repository's last
    // update dates both tradeDate, from startMinute on. Started() says whether
    // the start-up check passed and the server listens.
    // connect: whether the harness's own connection connects (the server
    // takes one client at a time, so a test that brings its own says false).
    SimulatorHarness(const std::wstring& appDir, const std::vector<GeneralInfo>& securities, int tradeDate,
                     int startMinute, bool connect = true);
    ~SimulatorHarness();
    SimulatorHarness(const SimulatorHarness&) = delete;
    SimulatorHarness& operator=(const SimulatorHarness&) = delete;

    bool Started() const { return m_started; }
    int Port() const { return m_port; }
    // The server stops listening (its clients are dropped), or listens again.
    void StopServer();
    bool StartServer();
    // Five simulated seconds per step.
    void Tick(int steps);
    // The quote the server serves `seconds` into the minute of the day, as
    // its own security holds it: that minute's snapshot group at position
    // floor(size x seconds / 60). A cleared record when there is none.
    RTData_t Served(const SecurityID_t& id, int minute, int seconds);
    TestSecurityPool& Pool() { return m_pool; }
    DVVSQuoteMLoop& Loop() { return *m_loop; }
    // Connected to the server in local mode when Started().
    DVTDXTransport& Transport() { return *m_transport; }
    std::vector<uint8_t> Ask(const std::string& request) { return Exchange(*m_transport, request); }
    // The real-time record the server answers now for one security (its
    // one-record request), decoded as the terminal decodes it; false when
    // the reply does not hold it.
    bool AskRT(const SecurityID_t& id, RTData_t& record);

private:
    ELThread m_master;
    ELThread m_owner;
    TestSecurityPool m_pool;
    std::unique_ptr<TestCodeTable> m_codes;
    TestQuoteConfig m_config;
    std::unique_ptr<DVVSQuoteMLoop> m_loop;
    std::unique_ptr<DVTDXTransport> m_transport;
    int m_port = 0;
    bool m_started = false;
};

} // namespace QuoteTest
