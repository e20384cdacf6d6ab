#include "EPIFSimulatorHost.h"

#include <cstdio>

#include "DVEPIFMLoop.h"
#include "DVQuoteMLoop.h"
#include "DVVSDataBase.h"
#include "GlobalConfigHolder.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "StockDemoFolder.h"

EPIFSimulatorHost::EPIFSimulatorHost(std::wstring appDir)
    : m_appDir(std::move(appDir))
{
}

EPIFSimulatorHost::~EPIFSimulatorHost()
{
    Stop();
    m_loop.reset();
    m_engine.reset();
    g_GlobalConfig.SetMMLoop(nullptr);
}

bool EPIFSimulatorHost::Start(std::string& error)
{
    if (!StockDemo::WriteDemoFolder(m_appDir, error))
        return false;
    if (!StockDemo::ReadStoredSecurities(m_appDir, m_securities, m_tradeDate, error))
        return false;
    m_engine = std::make_unique<LocalStockEngine>(m_appDir, m_securities, m_tradeDate);
    RecordingLoop& main = m_engine->Main();
    g_GlobalConfig.SetMMLoop(&main);
    m_loop = std::make_unique<DVEPIFMLoop>(&main);
    // What MMLoop sends the interface loop: its requests and the notices.
    for (int code = AIMLOOP_AIAVAILABLE_CHANGE; code <= AIMLOOP_EPIF_GET_FURSTIME; ++code)
        if (code < AIMLOOP_EPIF_SET_GUIPAGE || code > AIMLOOP_EPIF_GET_IDKB)
            main.Route(code, m_loop.get());
    main.Route(FILLER_RT_NOTIFY, m_loop.get());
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

void EPIFSimulatorHost::Step()
{
    if (m_running)
        m_engine->Market().Tick();
}

void EPIFSimulatorHost::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    m_loop->Stop();
    m_engine->Stop();
}
