/*
 * Builds or borrows the quote loop and the GUI loop, runs them around its own message pump and
 * decides where each internal message ends up. A message is forwarded to one loop, has its payload
 * released here, or, for the exit, sets off an ordered shutdown of both. Routing goes through two
 * raw pointers, so it works the same whether the loops are owned or given.
 */
#include "Quoteforge_MMLoop.h"

#include <cstdlib>
#include <list>
#include <ostream>

#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteforgeGUIMLoop.h"
#include "SecurityPoolAccessImpl.h"
#include "StockInfoSourceImpl.h"
#include "StockQuoteConfigImpl.h"

namespace {

constexpr std::string_view LogTag = "Quoteforge_MMLoop";

} // namespace

Quoteforge_MMLoop::Quoteforge_MMLoop(const std::wstring& appDir, DVSecurityPool* pool,
                                     DVBlockInfoParser* blockParser, DVGeneralInfoHolder* holder,
                                     QuoteforgeWindow* window)
    : m_appDir(appDir),
      m_poolAccess(std::make_unique<SecurityPoolAccessImpl>(pool)),
      m_infoSource(std::make_unique<StockInfoSourceImpl>(holder)),
      m_quoteConfig(std::make_unique<StockQuoteConfigImpl>())
{
    // The quote loop keeps working with raw pointers to the adapters made above, so these must
    // outlive it.
    m_ownQuoteLoop = std::make_unique<DVVSQuoteMLoop>(appDir, this, m_poolAccess.get(), blockParser,
                                                      m_infoSource.get(), m_quoteConfig.get());
    m_ownQuoteLoop->GetServer().SetListenAddress("127.0.0.1", ListenPort());
    m_ownGuiLoop = std::make_unique<QuoteforgeGUIMLoop>(this, window);
    m_quoteLoop = m_ownQuoteLoop.get();
    m_guiLoop = m_ownGuiLoop.get();
}

Quoteforge_MMLoop::Quoteforge_MMLoop(ELThread* quoteLoop, ELThread* guiLoop)
    : m_quoteLoop(quoteLoop), m_guiLoop(guiLoop)
{
}

Quoteforge_MMLoop::~Quoteforge_MMLoop()
{
    // Reset by hand so that both loops are gone before the adapters they reach are destroyed with
    // the members. With given loops both pointers are null and nothing happens.
    m_ownGuiLoop.reset();
    m_ownQuoteLoop.reset();
}

int Quoteforge_MMLoop::ListenPort()
{
    // Tests give a free port; the product serves 7709.
    if (const char* port = std::getenv("DV_LOCAL_QUOTE_PORT"); port != nullptr) {
        // Text without a leading number reads as 0 and falls through to the default, as does
        // 70000.
        const int number = std::atoi(port);
        if (number > 0 && number <= 65535)
            return number;
    }
    return 7709;
}

void Quoteforge_MMLoop::Run()
{
    // The quote loop is up before the GUI loop can send it anything. The stops are reached only
    // once ProcessMessages returns.
    m_quoteLoop->Start();
    m_guiLoop->Start();
    ProcessMessages();
    m_guiLoop->Stop();
    m_quoteLoop->Stop();
    ELThread::Run();
}

bool Quoteforge_MMLoop::forward(ELThread* target, int code, const ELThreadMessage& message, int value, void* data)
{
    // A sent message returns the target's own result; for a posted one, true means only that it
    // was handed over. The payload goes along and is not released here.
    if (message.sync)
        return target->SendMessage(code, value, data);
    target->PostMessage(code, value, data);
    return true;
}

bool Quoteforge_MMLoop::DealMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    switch (message.code) {
    case RTMONITOR_ADD_SECURITYMONITOR:
    case RTMONITOR_DEL_SECURITYMONITOR:
        // The list is emptied before it goes back, so no old identifiers stay in the pool. Without
        // a payload the message still counts as handled.
        if (auto* ids = static_cast<std::list<SecurityID_t>*>(message.data)) {
            ids->clear();
            PayloadPool<std::list<SecurityID_t>>().Release(ids);
        }
        return true;
    // FILLER_RT comes with the K-line chart; left alone it would keep one
    // identifier per security shown.
    case FILLER_RT:
    case FILLER_K:
    case FILLER_TSPPACKAGE:
        PayloadPool<SecurityID_t>().Release(static_cast<SecurityID_t*>(message.data));
        return true;
    case FILLER_INIT_EDK:
    case FILLER_INIT_EDTSP:
    case FILLER_ALL_QUOTEFORGE:
    case FILLER_APPLY_EDK:
    case FILLER_APPLY_EDTSP:
    case FILLER_SAVE_EDK:
    case FILLER_SAVE_TSP:
    case FILLER_SAVEALL_EDK:
    case FILLER_SAVEALL_EDTSP:
    case FILLER_RECOVER_EDK:
    case FILLER_RECOVER_EDTSP:
    case FILLER_RECOVERALL_EDK:
    case FILLER_RECOVERALL_EDTSP:
    case FILLER_REFILLK_QUOTEFORGE:
    case VS_SET_LOG:
    case VS_SET_STARTTIME:
    case VS_SERVER_START:
    case VS_SERVER_STOP:
        return forward(m_quoteLoop, message.code, message, message.value, message.data);
    case INIT_RUN_VSQUOTE:
        return forward(m_quoteLoop, message.code, message, 0, nullptr);
    case FILLER_ALL_NOTIFY:
    case FILLER_REFILLK_NOTIFY:
        // Both notices reach the GUI loop under one code, so it needs a single repaint case.
        return forward(m_guiLoop, FILLER_ALL_NOTIFY, message, message.value, message.data);
    case INIT_RUN_VSGUI:
        return forward(m_guiLoop, message.code, message, 0, nullptr);
    case VS_FRESH_TIME:
        return forward(m_guiLoop, message.code, message, message.value, message.data);
    case PROGRAM_EXIT: {
        // No client is served and nothing writes into the log page once the
        // window (and the page with it) is gone.
        m_quoteLoop->SendMessage(VS_SERVER_STOP, 0, nullptr);
        m_quoteLoop->SendMessage(VS_SET_LOG, 0, nullptr);
        // If the GUI loop answers false, the sequence ends here and the quote loop is not told to
        // exit.
        if (!m_guiLoop->SendMessage(PROGRAM_EXIT, 0, nullptr))
            return false;
        return m_quoteLoop->SendMessage(PROGRAM_EXIT, 0, nullptr);
    }
    default:
        // Unrouted codes count as handled, and their payload is given back so it is not lost.
        MessageDataPools::GiveBack(message.data);
        return true;
    }
}
