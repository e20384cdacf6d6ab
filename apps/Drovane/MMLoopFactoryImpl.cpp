/*
 * Builds the concrete subsystem loops from the entry's objects and answers the main loop's
 * questions about their start-up steps. CreateLoop hands ownership to the caller but keeps plain
 * pointers to the stock quote and GUI loops, which SetQuoteMode and InitStepCount need later.
 * Those calls therefore have an effect only after the loops were created and are valid only while
 * they live. Ports can be overridden from the environment at creation.
 */
#include "MMLoopFactoryImpl.h"

#include <cstdlib>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVClientDBMLoop.h"
#include "DVEPIFMLoop.h"
#include "DVGUIMLoop.h"
#include "DVSystemMLoop.h"
#include "DVFutureQuoteMLoop.h"
#include "DVQuoteMLoop.h"
#include "DVTDXTransport.h"
#include "DVTHSTrader.h"
#include "DVTHSTraderMLoop.h"
#include "DVTHostTraderMLoop.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"
#include "THSTradingConfig.h"

namespace {

constexpr std::string_view LogTag = "MMLoopFactoryImpl";

// A port from the environment, for a server beside another one; else the
// product's.
int portFromEnvironment(const char* name, int productPort)
{
    // Text that is not a number reads as 0 and falls back like an unset variable; 7000 is taken, 0
    // and 70000 give the product's port.
    const char* text = std::getenv(name);
    const int port = text != nullptr ? std::atoi(text) : 0;
    return port > 0 && port <= 65535 ? port : productPort;
}

} // namespace

std::unique_ptr<ELThread> MMLoopFactoryImpl::CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& o)
{
    switch (which) {
    case SYSTEM_LOOP: {
        auto loop = std::make_unique<DVSystemMLoop>(o.pinyin, o.updateChecker, mainLoop);
        // Set before the loop is handed over, so it is in place when the main loop starts the
        // thread.
        loop->SetCrashReport(o.crashReport, o.crashReportUser);
        return loop;
    }
    case QUOTE_LOOP: {
        auto loop = std::make_unique<DVQuoteMLoop>(o.appDir, mainLoop, o.pinyin, o.securityPool, o.blockParser,
                                                   o.infoHolder, o.bondHolder, o.finaHolder, o.gbbqHolder,
                                                   o.relationHolder);
        // Without a positive number the loop keeps the port it was built with.
        if (const char* port = std::getenv("DV_LOCAL_QUOTE_PORT"); port != nullptr && std::atoi(port) > 0)
            loop->SetServerPort(std::atoi(port));
        // Not owned: the main loop deletes the object, and this pointer serves only SetQuoteMode.
        m_quoteLoop = loop.get();
        return loop;
    }
    case FUTURE_QUOTE_LOOP: {
        auto loop = std::make_unique<DVFutureQuoteMLoop>(mainLoop, o.pinyin, o.securityPool, o.futuInfoHolder);
        loop->SetServerPorts(portFromEnvironment("DV_FUR_LOGIN_PORT", FuturesProtocol::CHOICE_PORT),
                             portFromEnvironment("DV_FUR_REQUEST_PORT", FuturesProtocol::REQUEST_PORT),
                             portFromEnvironment("DV_FUR_MONITOR_PORT", FuturesProtocol::MONITOR_PORT));
        return loop;
    }
    case CLIENTDB_LOOP:
        return std::make_unique<DVClientDBMLoop>(o.clientDBTree, o.clientDBSheet, mainLoop);
    case GUI_LOOP: {
        auto loop = std::make_unique<DVGUIMLoop>(mainLoop, o.mainWindow);
        // Kept because the GUI loop's step count comes from the object, not from a static
        // function.
        m_guiLoop = loop.get();
        return loop;
    }
    case EPIF_LOOP: {
        auto loop = std::make_unique<DVEPIFMLoop>(mainLoop);
        // The loop gets the address of a member of this factory, which is why the factory has to
        // outlive it.
        loop->SetTraderAccounts(&m_traderAccounts);
        return loop;
    }
    case STRADER_LOOP: {
        // The site's texts are read once; every session of the run shares them.
        THSTradingConfig config;
        std::string error;
        const std::string path = CodePage::WideToUTF8(o.appDir + AppPathConstants::TradingConfigFile);
        // A failed load is logged and does not stop the start-up; the trader loop is still
        // created, with whatever config holds then.
        if (!LoadTHSTradingConfig(path, config, error))
            ELLOG_ERROR("Trading configuration " << path << ": " << error);
        // The lambda captures config by value, since the local is gone when the sessions are made;
        // each call returns a new session built from that copy.
        return std::make_unique<DVTHSTraderMLoop>(
            [config] { return std::unique_ptr<THSTraderSession>(new DVTHSTrader(config)); });
    }
    // Both leave the switch for the futures trader loop below. Its lambda creates a new API object
    // on each call.
    case FTRADER_LOOP:
    case LOOP_COUNT:
        break;
    }
    // Each login's API object reaches the simulated front of the
    // application folder's "/futures_front.cf"; without it none connects.
    return std::make_unique<DVTHostTraderMLoop>(
        [] { return CThostFtdcTraderApi::CreateFtdcTraderApi("", false); });
}

unsigned MMLoopFactoryImpl::InitStepCount(Loop which) const
{
    switch (which) {
    case SYSTEM_LOOP:
        return DVSystemMLoop::InitStepCount();
    case QUOTE_LOOP:
        return static_cast<unsigned>(DVQuoteMLoop::GetInitStepCount());
    case FUTURE_QUOTE_LOOP:
        return DVFutureQuoteMLoop::GetInitStepCount();
    case GUI_LOOP:
        // Before CreateLoop has built the GUI loop there is nothing to ask, and the count is 0.
        return m_guiLoop != nullptr ? m_guiLoop->GetStepCount() : 0;
    case EPIF_LOOP:
        return DVEPIFMLoop::GetInitStepCount();
    default:
        return 0;
    }
}

// Only the stock quote loop differs on a local start: its total is reduced by the transport's
// share, so that the dialog's total matches the steps really reported.
unsigned MMLoopFactoryImpl::LocalInitStepCount(Loop which) const
{
    // The simulator takes no login: the connection's steps are never posted.
    if (which == QUOTE_LOOP)
        return static_cast<unsigned>(DVQuoteMLoop::GetInitStepCount() - DVTDXTransport::GetInitStepCount());
    return InitStepCount(which);
}

void MMLoopFactoryImpl::SetQuoteMode(bool localHost)
{
    // Does nothing until the quote loop exists. The main loop calls it on INIT_FINISH_EPIF, just
    // before it starts the quotes.
    if (m_quoteLoop != nullptr)
        m_quoteLoop->SetMode(localHost);
}
