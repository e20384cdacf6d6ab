/*
 * Connects the relay's window to the loops: it refreshes views when the tree or the sheet changes,
 * turns change notices into new requests, and hands out the window's log streams. Handlers own the
 * pooled payload they receive and either release it or pass it on. DVRelay_FetchSheet is the
 * synchronous path for content, holding the sheet's request lock from the request until its caller
 * has used the cells. Once the window is deleted at exit, the loop only returns payloads.
 */
#include "DVRelay_GUIMLoop.h"

#include "ClientDBSheet.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_WindowOps.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_GUIMLoop";
} // namespace

// Success is judged by the names the sheet holds afterwards, not by what SendMessage returns; a
// failed read leaves the sheet without names, so it does not match.
bool DVRelay_FetchSheet(ELThread* masterLoop, ClientDBSheet* sheet, uint32_t id, const std::wstring& workbook,
                        const std::wstring& worksheet, const std::function<void()>& whileHeld)
{
    DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
    names->first = workbook;
    names->second = worksheet;
    // Held until whileHeld has returned, so another fetch cannot replace the sheet in between.
    sheet->LockRequest();
    // The add-in loop releases the pair while handling this, so names must not be touched
    // afterwards; the comparison below uses the caller's strings.
    masterLoop->SendMessage(AIMLOOP_CONTENT_GET, static_cast<int>(id), names);
    std::wstring database;
    std::wstring name;
    // Locked only to copy the names out, and let go before whileHeld, which may need the cells
    // itself.
    sheet->LockCells(database, name);
    sheet->UnlockCells();
    if (whileHeld)
        whileHeld();
    sheet->UnlockRequest();
    return database == workbook && name == worksheet;
}

DVRelay_GUIMLoop::DVRelay_GUIMLoop(ClientDBSheet* sheet, ELThread* masterLoop, DVRelay_WindowOps* window)
    : m_sheet(sheet), m_masterLoop(masterLoop), m_window(window)
{
    serializeHandler();
}

// The loop owns the window. After a handled exit the pointer is null and the delete does nothing.
DVRelay_GUIMLoop::~DVRelay_GUIMLoop()
{
    delete m_window;
}

void DVRelay_GUIMLoop::Run()
{
    ProcessMessages();
}

// Answers the way it was asked: a synchronous asker has the stream delivered before its own send
// returns.
void DVRelay_GUIMLoop::answerStream(const ELThreadMessage& message, int answer, std::wostream* stream)
{
    if (message.sync)
        m_masterLoop->SendMessage(answer, 0, stream);
    else
        m_masterLoop->PostMessage(answer, 0, stream);
}

bool DVRelay_GUIMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << DVRelay_MessageName(message.code));
    const auto id = static_cast<uint32_t>(message.value);
    // Both views are of the same pointer; the message code decides which one may be used.
    auto* name = static_cast<std::wstring*>(message.data);
    auto* names = static_cast<DVRelay_NamePair*>(message.data);
    if (m_window == nullptr) {
        // Start and exit go on to the other loops; nothing else has anything
        // to show, and its payload still goes back.
        if (message.code == MAINLOOP_INITIAL || message.code == MAINLOOP_PROGRAM_EXIT)
            return true;
        if (message.code == AIMLOOP_WORKSHEET_SET || message.code == AIMLOOP_WORKSHEET_CHANGE)
            DVRelay_StringPool().Release(name);
        else if (message.code == AIMLOOP_CONTENT_CHANGE || message.code == GUIMLOOP_SHOW_SHEET)
            DVRelay_PairPool().Release(names);
        return false;
    }
    switch (message.code) {
    case GUIMLOOP_GET_AILOG_STREAM:
        answerStream(message, GUIMLOOP_SET_AILOG_STREAM, m_window->AILogStream());
        break;
    case GUIMLOOP_GET_ADLOG_STREAM:
        answerStream(message, GUIMLOOP_SET_ADLOG_STREAM, m_window->ADLogStream());
        break;
    case AIMLOOP_WORKBOOK_SET:
    case AIMLOOP_AIAVAILABLE_CHANGE:
        m_window->RefreshView(DVRelay_WindowOps::VIEW_TREE);
        break;
    case AIMLOOP_WORKSHEET_SET:
        DVRelay_StringPool().Release(name);
        m_window->RefreshView(DVRelay_WindowOps::VIEW_TREE);
        break;
    // A notice says only that something changed, so the list is asked for afresh.
    case AIMLOOP_WORKBOOK_CHANGE:
        m_masterLoop->PostMessage(AIMLOOP_WORKBOOK_GET, message.value, nullptr);
        break;
    case AIMLOOP_WORKSHEET_CHANGE:
        // The string passes on; the add-in loop releases it.
        if (name != nullptr)
            m_masterLoop->PostMessage(AIMLOOP_WORKSHEET_GET, message.value, name);
        break;
    case AIMLOOP_CONTENT_CHANGE:
        if (names != nullptr)
            m_window->ContentChanged(id, names->first, names->second);
        // Released after the call, which is given references into the pair.
        DVRelay_PairPool().Release(names);
        break;
    case GUIMLOOP_SHOW_SHEET:
        if (names != nullptr) {
            DVRelay_WindowOps* window = m_window;
            // Fetches with a pair of its own, so the one received here stays valid until it is
            // released below. The view is refreshed under the request lock and shows what this
            // fetch left, even when it failed.
            DVRelay_FetchSheet(m_masterLoop, m_sheet, id, names->first, names->second,
                               [window] { window->RefreshView(DVRelay_WindowOps::VIEW_SHEET); });
            DVRelay_PairPool().Release(names);
        }
        m_window->RefreshView(DVRelay_WindowOps::VIEW_SHOW_SHEET);
        break;
    case MAINLOOP_PROGRAM_EXIT:
        delete m_window;
        // Later messages now take the branch without a window, and the destructor has nothing left
        // to delete.
        m_window = nullptr;
        break;
    default:
        break;
    }
    return true;
}
