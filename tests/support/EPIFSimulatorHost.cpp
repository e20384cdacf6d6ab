#include "EPIFSimulatorHost.h"

#include <cstdio>
#include <ctime>

#include "DVEPIFMLoop.h"
#include "DVRelay_Master.h"
#include "DVQuoteMLoop.h"
#include "DVVSDataBase.h"
#include "DVVSTranslator.h"
#include "ELException.h"
#include "GlobalConfigHolder.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "SocketClient.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"

namespace {

long long monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

EPIFSimulatorHost::EPIFSimulatorHost(std::wstring appDir)
    : m_appDir(std::move(appDir))
{
}

EPIFSimulatorHost::~EPIFSimulatorHost()
{
    Stop();
    m_loop.reset();
    m_ownTranslator.reset();
    m_engine.reset();
    g_GlobalConfig.SetMMLoop(nullptr);
}

bool EPIFSimulatorHost::Start(std::string& error)
{
    if (!StockDemo::WriteDemoFolder(m_appDir, error))
        return false;
    if (!StockDemo::ReadStoredSecurities(m_appDir, m_securities, m_tradeDate, error))
        return false;
    for (const GeneralInfo& info : m_securities)
        if (info.kind != INDEX)
            m_stocks.insert(SecurityIDFromInfo(info));
    m_engine = std::make_unique<LocalStockEngine>(m_appDir, m_securities, m_tradeDate);
    m_idleSocket = std::make_unique<SocketClient>();
    m_ownTranslator = std::make_unique<DVVSTranslator>(m_idleSocket.get(), &m_engine->Market(), nullptr);
    RecordingLoop& main = m_engine->Main();
    g_GlobalConfig.SetMMLoop(&main);
    m_loop = std::make_unique<DVEPIFMLoop>(&main);
    // A test's client that is done never answers the quit: a fifth of a second
    // bounds the host's end, not the program's three.
    DVRelay_Master::Timeouts quick;
    quick.quitPasses = 20;
    m_loop->Master().TEST_SetTimeouts(quick);
    // What MMLoop sends the interface loop: its requests and the notices.
    for (int code = AIMLOOP_AIAVAILABLE_CHANGE; code <= AIMLOOP_EPIF_GET_FURSTIME; ++code)
        if (code < AIMLOOP_EPIF_SET_GUIPAGE || code > AIMLOOP_EPIF_GET_IDKB)
            main.Route(code, m_loop.get());
    main.RouteIf(FILLER_RT_NOTIFY, m_loop.get(), [this](const ELThreadMessage& message) {
        if (const auto* ids = static_cast<const std::list<SecurityID_t>*>(message.data))
            noticed(*ids);
        return true;
    });
    // What it sends the stock quote loop.
    // Each real-time fill is printed, for a client to see how many it caused.
    main.RouteIf(FILLER_RT, &m_engine->Loop(), [](const ELThreadMessage& message) {
        if (const auto* id = static_cast<const SecurityID_t*>(message.data)) {
            std::printf("FILLER_RT %d %s\n", id->market, id->code.c_str());
            std::fflush(stdout);
        }
        return true;
    });
    for (int code :
        { FILLER_K, FILLER_TSPPACKAGE, FILLER_TDP, RTMONITOR_ADD_SECURITYMONITOR, RTMONITOR_DEL_SECURITYMONITOR })
        main.Route(code, &m_engine->Loop());

    LocalStockEngine::Options options;
    options.startMinute = START_MINUTE;
    options.clockRuns = false;
    if (!m_engine->Start(options, error))
        return false;
    if (!m_loop->Start()) {
        error = "the interface loop did not start";
        return false;
    }
    m_running = true;
    m_loop->PostMessage(INIT_RUN_EPIF, 0, nullptr);
    if (!main.WaitCount(INIT_FINISH_EPIF, 1, 20000) || main.Of(INIT_FINISH_EPIF).back().value != 1) {
        error = "the interface channel did not open";
        return false;
    }
    return true;
}

void EPIFSimulatorHost::Announce(const std::string& tag)
{
    std::lock_guard<std::mutex> lock(m_printMutex);
    std::printf("simulator %d %d\nready %s\n", m_tradeDate, START_MINUTE, tag.c_str());
    std::fflush(stdout);
    m_announced = true;
    // The first stock notice after the start takes a step: a client that
    // starts at once gets its first notice before the pace's first beat,
    // and once it has gone no notice would come for five seconds.
    m_stepDue = true;
}

void EPIFSimulatorHost::StepDue()
{
    std::lock_guard<std::mutex> lock(m_printMutex);
    if (!m_running || !m_announced)
        return;
    m_stepDue = true;
    // Nothing monitored: the simulator's own pace, a step in five seconds.
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::milliseconds(STOCK_NOTICE_WAIT_MS);
    if (now - m_lastStockNotice > wait && now - m_lastStep > wait)
        step();
}

void EPIFSimulatorHost::noticed(const std::list<SecurityID_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_printMutex);
    if (!m_announced)
        return;
    bool stock = false;
    std::string line = "notify " + std::to_string(monotonicMs());
    for (const SecurityID_t& id : ids) {
        line += " " + std::to_string(id.market) + ":" + id.code;
        stock = stock || m_stocks.count(id) != 0;
        printServed(id);
    }
    std::printf("%s\n", line.c_str());
    if (stock) {
        m_lastStockNotice = std::chrono::steady_clock::now();
        if (m_stepDue)
            step();
    }
    std::fflush(stdout);
}

void EPIFSimulatorHost::step()
{
    m_stepDue = false;
    m_lastStep = std::chrono::steady_clock::now();
    m_engine->Market().Tick();
    std::printf("step\n");
    std::fflush(stdout);
}

void EPIFSimulatorHost::printServed(const SecurityID_t& id)
{
    // Asking for one it has not loaded would make the pool hold it unloaded.
    if (!m_engine->SimulatorPool().Contains(id))
        return;
    const std::string request = QuoteTest::OneRecordRequest(id);
    try {
        m_ownTranslator->ParseRequest(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    } catch (const ELException&) {
        return;
    }
    RTRecordMap records;
    std::list<SecurityID_t> order;
    if (!StockReplies::ParseRTReply(m_ownTranslator->Reply(), m_ownTranslator->ReplyLength(), records, order))
        return;
    const auto found = records.find(id);
    if (found == records.end())
        return;
    const RTData_t& r = found->second;
    std::printf("served %d %s %.17g %.17g %.17g %.17g %.17g %u\n", id.market, id.code.c_str(), r.lastPrice,
                r.openPrice, r.highPrice, r.lowPrice, r.volume, static_cast<unsigned>(r.block.stock.updateCounter));
}

void EPIFSimulatorHost::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_printMutex);
        if (!m_running)
            return;
        m_running = false;
        m_stepDue = false;
    }
    m_loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    m_loop->Stop();
    m_engine->Stop();
}
