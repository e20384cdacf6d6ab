/*
 * Starts three loops, pumps its own queue and forwards a message by its code to the loop that
 * handles it. Start and exit are the exception: chain delivers them to the loops one after another
 * and combines the answers. Payload pointers pass through untouched, so releasing them stays with
 * the receiver.
 */
#include "DVRelay_MMLoop.h"

#include "DVRelay_ADMLoop.h"
#include "DVRelay_AIMLoop.h"
#include "DVRelay_GUIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_MMLoop";
} // namespace

DVRelay_MMLoop::DVRelay_MMLoop(ClientDBTree* tree, ClientDBSheet* sheet, DVRelay_WindowOps* window)
    : m_adLoop(std::make_unique<DVRelay_ADMLoop>(tree, sheet, this)),
      m_aiLoop(std::make_unique<DVRelay_AIMLoop>(tree, sheet, this)),
      m_guiLoop(std::make_unique<DVRelay_GUIMLoop>(sheet, this, window)), m_tree(tree), m_sheet(sheet)
{
}

// Defined here, where the three loop types are complete, because unique_ptr cannot delete the
// types the header only forward-declares.
DVRelay_MMLoop::~DVRelay_MMLoop() = default;

void DVRelay_MMLoop::Run()
{
    m_adLoop->Start();
    m_aiLoop->Start();
    m_guiLoop->Start();
    ProcessMessages();
    m_guiLoop->Stop();
    m_aiLoop->Stop();
    m_adLoop->Stop();
}

bool DVRelay_MMLoop::chain(int code)
{
    if (code == MAINLOOP_PROGRAM_EXIT) {
        // The writers let go of the window's log pages before the GUI loop
        // deletes the window.
        m_aiLoop->SendMessage(GUIMLOOP_SET_AILOG_STREAM, 0, nullptr);
        m_adLoop->SendMessage(GUIMLOOP_SET_ADLOG_STREAM, 0, nullptr);
    }
    // The && stops at the first false: when the GUI loop refuses the start, the add-in and
    // form-service loops do not receive it.
    if (code == MAINLOOP_INITIAL)
        return m_guiLoop->SendMessage(code, 0, nullptr) && m_aiLoop->SendMessage(code, 0, nullptr)
               && m_adLoop->SendMessage(code, 0, nullptr);
    // Every loop ends, whatever another one answers.
    const bool gui = m_guiLoop->SendMessage(code, 0, nullptr);
    // The answers are stored first and combined afterwards, since && between the calls would skip
    // the remaining loops after a false.
    const bool ai = m_aiLoop->SendMessage(code, 0, nullptr);
    const bool ad = m_adLoop->SendMessage(code, 0, nullptr);
    return gui && ai && ad;
}

bool DVRelay_MMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << DVRelay_MessageName(message.code));
    ELThread* to = nullptr;
    switch (message.code) {
    case MAINLOOP_PROGRAM_EXIT:
    case MAINLOOP_INITIAL:
        return chain(message.code);
    case GUIMLOOP_GET_AILOG_STREAM:
    case GUIMLOOP_GET_ADLOG_STREAM:
    case GUIMLOOP_SHOW_SHEET:
    case AIMLOOP_WORKBOOK_SET:
    case AIMLOOP_WORKSHEET_SET:
    case AIMLOOP_WORKBOOK_CHANGE:
    case AIMLOOP_WORKSHEET_CHANGE:
    case AIMLOOP_CONTENT_CHANGE:
    case AIMLOOP_AIAVAILABLE_CHANGE:
        to = m_guiLoop.get();
        break;
    case GUIMLOOP_SET_AILOG_STREAM:
    case AIMLOOP_WORKBOOK_GET:
    case AIMLOOP_WORKSHEET_GET:
    case AIMLOOP_CONTENT_GET:
        to = m_aiLoop.get();
        break;
    case GUIMLOOP_SET_ADLOG_STREAM:
        to = m_adLoop.get();
        break;
    default:
        // Not ours (518 included): dropped, its payload back to its pool.
        MessageDataPools::GiveBack(message.data);
        return true;
    }
    // A synchronous sender counts on the work being done when its call returns: DVRelay_FetchSheet
    // sends AIMLOOP_CONTENT_GET this way and then checks the sheet's names. Posting it would let
    // that check run before the fetch.
    if (message.sync)
        to->SendMessage(message.code, message.value, message.data);
    else
        to->PostMessage(message.code, message.value, message.data);
    return true;
}
