/*
 * Two sides are wired in one process: a simulator with its own pool and code table, and a terminal
 * loop whose holders are published through global pointers. Start brings them up in order of need,
 * simulator first, since the terminal's start-up connects to its port. Stop goes the other way,
 * and the destructor clears the globals only after both loops are gone. m_started and m_stopped
 * limit an engine to one run.
 */
#include "LocalStockEngine.h"

#include <chrono>
#include <thread>

#include "AppPathConstants.h"
#include "DVQuoteMLoop.h"
#include "DVVSDataBase.h"
#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "SecurityContext.h"
#include "TestSupport.h"

namespace {

constexpr int LISTEN_WAIT_MS = 5000;

} // namespace

// appDir is moved from in the first initializer, so the later ones must read m_appDir, which is
// declared before them in the class.
LocalStockEngine::LocalStockEngine(std::wstring appDir, std::vector<GeneralInfo> securities, int tradeDate)
    : m_appDir(std::move(appDir)),
      m_tradeDate(tradeDate),
      m_simulatorCodes(securities),
      m_ntp(std::vector<std::string>{}),
      m_infoHolder(m_appDir),
      m_bondHolder(m_appDir + AppPathConstants::BondFolder),
      m_gbbqHolder(m_appDir),
      m_pool(&m_infoHolder, nullptr, &m_bondHolder),
      m_blockParser(m_appDir + AppPathConstants::BlockFolder + AppPathConstants::PredefinedBlockFile),
      m_finaHolder(m_appDir),
      m_relationHolder(m_appDir)
{
    for (const GeneralInfo& info : securities)
        m_simulatorPool.Know(info);
    m_simulatorConfig.SetDates(tradeDate, tradeDate);
    m_simulator = std::make_unique<DVVSQuoteMLoop>(m_appDir, &m_simulatorMaster, &m_simulatorPool, nullptr,
                                                   &m_simulatorCodes, &m_simulatorConfig);

    // What the program's entry registers before the quote loop starts.
    g_GlobalConfig.SetAppDir(m_appDir);
    g_GlobalConfig.SetUserConfig(&m_userConfig);
    g_GlobalConfig.SetKLUDate_Stock(tradeDate);
    g_GlobalConfig.SetTSPLUDate_Stock(tradeDate);
    g_GlobalConfig.SetNtp(&m_ntp);
    g_GlobalConfig.SetSecurityPool(&m_pool);
    g_GlobalConfig.SetGeneralInfoHolder(&m_infoHolder);
    g_GlobalConfig.SetBaseDBFHolder(&m_finaHolder);
    g_GlobalConfig.SetGBBQHolder(&m_gbbqHolder);
    g_GlobalConfig.SetRelationHolder(&m_relationHolder);
    g_GlobalConfig.SetPinyinTable(&m_pinyin);
    SecurityContext::SetClock(&m_ntp);
    SecurityContext::SetCapitalChanges(&m_gbbqHolder);
    m_bondHolder.Load();

    m_loop = std::make_unique<DVQuoteMLoop>(m_appDir, &m_main, &m_pinyin, &m_pool, &m_blockParser, &m_infoHolder,
                                            &m_bondHolder, &m_finaHolder, &m_gbbqHolder, &m_relationHolder);
}

LocalStockEngine::~LocalStockEngine()
{
    // Order matters: the loops are stopped and destroyed while the registered objects still exist,
    // then the global pointers are cleared before the members they point to are destroyed.
    Stop();
    m_loop.reset();
    m_simulator.reset();
    SecurityContext::SetCapitalChanges(nullptr);
    SecurityContext::SetClock(nullptr);
    g_GlobalConfig.SetPinyinTable(nullptr);
    g_GlobalConfig.SetRelationHolder(nullptr);
    g_GlobalConfig.SetGBBQHolder(nullptr);
    g_GlobalConfig.SetBaseDBFHolder(nullptr);
    g_GlobalConfig.SetGeneralInfoHolder(nullptr);
    g_GlobalConfig.SetSecurityPool(nullptr);
    g_GlobalConfig.SetNtp(nullptr);
    g_GlobalConfig.SetUserConfig(nullptr);
}

// Usable before Start as well, since the constructor creates the simulator.
DVVSDataBase& LocalStockEngine::Market() { return m_simulator->GetServer().GetDataBase(); }

bool LocalStockEngine::Start(const Options& options, std::string& error)
{
    if (m_started) {
        error = "started before";
        return false;
    }
    // Set before anything is started, so that Stop still cleans up after a Start that fails
    // halfway. It also means a failed engine cannot be started again.
    m_started = true;

    m_simulatorMaster.Start();
    if (!options.clockRuns)
        Market().TEST_PauseClock();
    m_port = TestSupport::FreeLoopbackPort();
    m_simulator->GetServer().SetListenAddress("127.0.0.1", m_port);
    m_simulator->Start();
    if (!m_simulator->SendMessage(INIT_RUN_VSQUOTE, 0, nullptr)) {
        error = "the simulator found no complete day of " + std::to_string(m_tradeDate) + " in the repository";
        return false;
    }
    // The minute counts from midnight, so 600 is 10:00 and 570 would be 9:30. It is queued ahead
    // of VS_SERVER_START so that the server starts with it.
    m_simulator->PostMessage(VS_SET_STARTTIME, options.startMinute, nullptr);
    m_simulator->PostMessage(VS_SERVER_START, 0, nullptr);
    // A posted message brings back no result, so probing the port is how a failed listen is
    // noticed.
    if (!TestSupport::WaitForPort(m_port, LISTEN_WAIT_MS)) {
        error = "the simulator does not listen on 127.0.0.1:" + std::to_string(m_port);
        return false;
    }
    // It serves one client at a time: let the session of the port probe end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The main loop has to run before the quote loop, which reports its start-up to it.
    m_main.Start();
    m_loop->SetMode(true);
    m_loop->SetServerPort(m_port);
    m_loop->Start();
    m_loop->SendMessage(INIT_RUN_QUOTE, 0, nullptr);
    // The outcome is read from what the main loop recorded, not from SendMessage. The last
    // INIT_FINISH_QUOTE decides: 1 is success, while another value or no message at all fails the
    // start.
    const std::vector<RecordedMessage> finish = m_main.Of(INIT_FINISH_QUOTE);
    if (finish.empty() || finish.back().value != 1) {
        error = "the local start-up failed (INIT_FINISH_QUOTE " +
                (finish.empty() ? std::string("missing") : std::to_string(finish.back().value)) + ")";
        return false;
    }
    // Posted, not sent: Start returns without waiting for the workers to be up.
    if (options.startWorkers)
        m_loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
    return true;
}

void LocalStockEngine::Stop()
{
    // A Stop before Start leaves m_stopped false, so the engine can still be started and stopped
    // properly afterwards.
    if (m_stopped || !m_started)
        return;
    m_stopped = true;
    // The terminal goes down before the server it is connected to. The IsRunning checks cover a
    // Start that failed before this loop, or the simulator, was running.
    if (m_loop->IsRunning())
        m_loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    m_loop->Stop();
    m_main.Stop();
    if (m_simulator->IsRunning())
        m_simulator->SendMessage(VS_SERVER_STOP, 0, nullptr);
    m_simulator->Stop();
    m_simulatorMaster.Stop();
}
