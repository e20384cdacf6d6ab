/*
 * Turns thread messages into calls on the main window. HandleMessage passes each message to
 * handle, which picks the window operation by code, and then gives the payload back to its pool. A
 * message that needs a finished window is dropped while the window is not ready, yet still counts
 * as handled. Start-up runs from INIT_RUN_GUI through the window's build and its finished signal
 * to INIT_FINISH_GUI on the main loop. PROGRAM_EXIT and DetachWindow both clear the window
 * pointer, and later messages are refused.
 */
#include "DVGUIMLoop.h"

#include <cassert>
#include <cstdint>
#include <list>
#include <string>

#include <QCoreApplication>
#include <QThread>

#include "F10ItemRequest.h"
#include "MainWindowAccess.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "ProgramStatics.h"
#include "QueuedCall.h"
#include "RepositoryRecords.h"
#include "SecurityID_t.h"

namespace {

constexpr std::string_view LogTag = "DVGUIMLoop";

// The cast is unchecked: the message code alone tells which type lies behind the data word, so
// each case must name the type the sender put there.
template <typename T>
const T* payload(const ELThreadMessage& message)
{
    return static_cast<const T*>(message.data);
}

// Futures codes carry market 1, stock codes 0.
int marketOf(int code)
{
    // Both ends belong to the range, so a new futures code needs a number between these two to
    // count as market 1.
    return code >= FUR_QUOTE_RECONNECT && code <= FUR_FILLER_TDP_NOTIFY ? 1 : 0;
}

} // namespace

// The step count is read once into a const member, so GetStepCount needs no lock and still answers
// after the window is gone. A null window gives 0 steps.
DVGUIMLoop::DVGUIMLoop(ELThread* mainLoop, MainWindowAccess* mainWindow)
    : m_mainLoop(mainLoop), m_stepCount(mainWindow ? mainWindow->InitStepCount() : 0), m_window(mainWindow)
{
    assert(mainLoop);
    serializeHandler();
}

// The startup slot captures this, so the connection has to go before the object does.
DVGUIMLoop::~DVGUIMLoop() { disconnectStartup(); }

void DVGUIMLoop::OnMainWindowReady(bool ok)
{
    // The value is 1 for a finished build and 0 for a failed one.
    m_mainLoop->PostMessage(INIT_FINISH_GUI, ok ? 1 : 0, nullptr);
    disconnectStartup();
}

void DVGUIMLoop::disconnectStartup()
{
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    // Disconnecting an empty or already dropped connection does nothing, so the result, a detach,
    // the exit and the destructor may each come through here.
    m_startupConnection.disconnect();
}

void DVGUIMLoop::DetachWindow()
{
    // Taking this lock waits for a message in progress, so the owner can delete the window once
    // the call returns. The handler lock comes first and the connection lock second, as in the
    // message cases; the reverse order could deadlock.
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    SetAbandon();
    disconnectStartup();
    m_window = nullptr;
}

void DVGUIMLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

bool DVGUIMLoop::TEST_HasWindow()
{
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    return m_window != nullptr;
}

bool DVGUIMLoop::HandleMessage(ELThreadMessage& message)
{
    if (message.code != FUR_FILLER_RT_NOTIFY)
        ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    // The null test has to come first, because handle dereferences m_window without checking.
    const bool result = m_window != nullptr && handle(message);
    // Every payload goes home, used or not; the data word of a key-board
    // request is a number, which no pool holds.
    if (message.code != AIMLOOP_EPIF_GET_IDKB)
        MessageDataPools::GiveBack(message.data);
    return result;
}

void DVGUIMLoop::deleteWindow()
{
    // The member is cleared before the delete. When the delete is queued, the window lives on for
    // a while, but messages handled in between already find null and return false.
    MainWindowAccess* window = m_window;
    m_window = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    // A widget dies on the GUI thread; PROGRAM_EXIT normally comes from there.
    if (app == nullptr || app->thread() == QThread::currentThread())
        delete window;
    else
        QueueCall(app, [window] { delete window; });
}

// Returns true from every branch, also for an unknown code or a dropped message; the false of
// HandleMessage comes from a null window alone.
bool DVGUIMLoop::handle(const ELThreadMessage& message)
{
    MainWindowAccess& window = *m_window;
    const int code = message.code;
    // Read once per message. Start-up, exit, K mode, the repository steps and results, and the log
    // stream request run whatever it says; the other known codes need it to be true.
    const bool ready = window.IsReady();
    switch (code) {
    case INIT_RUN_GUI: {
        {
            std::lock_guard<std::mutex> lock(m_connectionMutex);
            m_startupConnection.disconnect();
            m_startupConnection = window.ConnectInitFinished([this](bool ok) { OnMainWindowReady(ok); });
        }
        // Called after the lock's block has ended: a result reported during this call would enter
        // OnMainWindowReady, which takes the same mutex.
        window.EmitInitial();
        return true;
    }
    case PROGRAM_EXIT:
        SetAbandon();
        disconnectStartup();
        // The reference window may dangle after this line, so nothing below it may use the window.
        deleteWindow();
        return true;
    case PROGRAM_CLOSE:
        if (ready)
            window.CloseProgram();
        return true;
    case QUOTE_CONNECTION_ERROR:
    case QUOTE_FORMAT_ERROR:
    case FUR_QUOTE_CONNECTION_ERROR:
        if (ready)
            window.EmitConnectionError(marketOf(code));
        return true;
    case QUOTE_K_MODE:
        window.SetKMode(message.value == 1);
        return true;
    case BLOCK_CUR_LIST:
    case BLOCK_CUR_LIST_FUR:
        if (ready && message.data != nullptr)
            window.SetCurrentBlockList(*payload<std::list<SecurityID_t>>(message), code == BLOCK_CUR_LIST ? 0 : 1);
        return true;
    case REPOSITORY_K_TOTALSTEP:
        window.SetKTotalStep(message.value);
        return true;
    case REPOSITORY_K_OPSTEP:
        window.SetKOpStep(message.value);
        return true;
    case REPOSITORY_TSP_STEP:
        window.SetTSPStep(message.value);
        return true;
    case REPOSITORY_K_CURSTEP:
        if (message.data != nullptr)
            window.KDownloadStep(*payload<RepositoryDownloadStep_t>(message));
        return true;
    case REPOSITORY_TSP_CURSTEP:
        window.TSPDownloadStep();
        return true;
    case REPOSITORY_K_RESULT:
        window.KDownloadResult(message.value);
        return true;
    case REPOSITORY_TSP_RESULT:
        window.TSPDownloadResult(message.value);
        return true;
    case FILLER_RT_NOTIFY:
    case FUR_FILLER_RT_NOTIFY:
        if (ready && message.data != nullptr)
            window.RTNotify(*payload<std::list<SecurityID_t>>(message), marketOf(code));
        return true;
    case FILLER_F10_ITEM_NOTIFY:
        if (ready && message.data != nullptr)
            window.F10ItemNotify(*payload<F10ItemRequest>(message));
        return true;
    case FILLER_F10_LIST_NOTIFY:
    case FUR_FILLER_F10_NOTIFY:
    case FILLER_K_NOTIFY:
    case FUR_FILLER_K_NOTIFY:
    case FILLER_TSPPACKAGE_NOTIFY:
    case FUR_FILLER_TSP_NOTIFY:
    case FILLER_HISTSP_NOTIFY:
    case FUR_FILLER_HISTSP_NOTIFY:
    case FILLER_TDP_NOTIFY:
    case FUR_FILLER_TDP_NOTIFY: {
        // The ten codes above share one payload type, so one check serves them all. The chain then
        // sends each stock and futures pair to one operation. Its last else stands for the TDP
        // pair, so a label added above without its own branch would arrive as TDP.
        if (!ready || message.data == nullptr)
            return true;
        const SecurityID_t& id = *payload<SecurityID_t>(message);
        const int market = marketOf(code);
        if (code == FILLER_F10_LIST_NOTIFY || code == FUR_FILLER_F10_NOTIFY)
            window.F10ListNotify(id, market);
        else if (code == FILLER_K_NOTIFY || code == FUR_FILLER_K_NOTIFY)
            window.KNotify(id, market);
        else if (code == FILLER_TSPPACKAGE_NOTIFY || code == FUR_FILLER_TSP_NOTIFY)
            window.TSPNotify(id, market);
        else if (code == FILLER_HISTSP_NOTIFY || code == FUR_FILLER_HISTSP_NOTIFY)
            window.FreshHisTSP(id, market);
        else
            window.TDPNotify(id, market);
        return true;
    }
    case DVGUIMLOOP_GET_ADLOG_STREAM: {
        Logger::WLoggerStream* stream = window.ADLogStream();
        // The reply travels as the request did: a sent request is answered before the sender's
        // call returns, a queued one by a queued message.
        if (message.sync)
            m_mainLoop->SendMessage(DVGUIMLOOP_SET_ADLOG_STREAM, 0, stream);
        else
            m_mainLoop->PostMessage(DVGUIMLOOP_SET_ADLOG_STREAM, 0, stream);
        return true;
    }
    case DVGUIMLOOP_SET_SHOWPAGE:
        if (ready && message.data != nullptr)
            window.SetShowPage(message.value, *payload<SecurityID_t>(message));
        return true;
    case DVGUIMLOOP_SET_HISTSP:
        if (ready && message.data != nullptr)
            window.SetHisTSP(message.value, *payload<SecurityID_t>(message));
        return true;
    case DVGUIMLOOP_NOTICE:
        if (ready && message.data != nullptr)
            window.Notice(*payload<std::wstring>(message));
        return true;
    case DVGUIMLOOP_SET_WEBPAGE:
        if (ready && message.data != nullptr)
            window.NewWebPage(*payload<std::wstring>(message));
        return true;
    case DVGUIMLOOP_GUILOG:
        if (ready && message.data != nullptr)
            window.AppendLog(*payload<AppendLogRequest>(message));
        return true;
    case DVGUIMLOOP_UPDATE_SEDFBLOCK:
        if (ready && message.data != nullptr)
            window.ResetSdefBlock(message.value, *payload<std::wstring>(message));
        return true;
    case DVGUIMLOOP_SEND_ADVICE:
        if (ready && message.data != nullptr)
            window.SendAdvice(*payload<AdviceRequest>(message));
        return true;
    case DVGUIMLOOP_PLAY_SOUND:
        if (ready && message.data != nullptr)
            window.PlaySound(*payload<std::wstring>(message));
        return true;
    case AIMLOOP_EPIF_GET_IDKB: {
        // The pointer field holds a packed number, not an address: bits 15 to 29 give the second
        // argument, bits 0 to 14 the third and the top two bits the fourth. For example,
        // 0x40018005 gives 3, 5 and 1.
        const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message.data));
        if (ready)
            window.EmitKBSelID(static_cast<unsigned>(message.value), (word >> 15) & 0x7FFFu, word & 0x7FFFu,
                               static_cast<int>((word >> 30) & 3u));
        return true;
    }
    default:
        ELLOG_WARN("Message not handled: " << MessageName(static_cast<unsigned>(code)));
        return true;
    }
}
