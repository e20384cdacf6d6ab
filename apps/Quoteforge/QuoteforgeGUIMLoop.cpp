/*
 * Turns messages for the simulator's window into calls on its interface, one at a time under the
 * handler lock. Each case checks the window for null, since messages can still come after the exit
 * message has deleted it.
 */
#include "QuoteforgeGUIMLoop.h"

#include <ostream>

#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteforgeWindow.h"

namespace {

constexpr std::string_view LogTag = "QuoteforgeGUIMLoop";

} // namespace

QuoteforgeGUIMLoop::QuoteforgeGUIMLoop(ELThread* masterLoop, QuoteforgeWindow* window)
    : m_masterLoop(masterLoop), m_window(window)
{
    (void)m_masterLoop;
}

QuoteforgeGUIMLoop::~QuoteforgeGUIMLoop() = default;

void QuoteforgeGUIMLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

bool QuoteforgeGUIMLoop::DealMessage(ELThreadMessage& message)
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    switch (message.code) {
    case INIT_RUN_VSGUI:
        if (m_window)
            m_window->EmitInitial();
        break;
    case VS_FRESH_TIME:
        if (m_window)
            m_window->SetServerTime(message.value);
        break;
    case FILLER_ALL_NOTIFY:
        if (m_window)
            m_window->EmitAllNotify();
        // The id goes back to its pool even when no window took the notice.
        PayloadPool<SecurityID_t>().Release(static_cast<SecurityID_t*>(message.data));
        break;
    case PROGRAM_EXIT:
        SetAbandon();
        delete m_window;
        // Later messages find null here and skip the window.
        m_window = nullptr;
        break;
    default:
        // Unhandled codes may still carry a payload, which would otherwise stay out of its pool.
        MessageDataPools::GiveBack(message.data);
        break;
    }
    return true;
}
