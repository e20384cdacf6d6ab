/*
 * Turns clicks on the two buttons into messages for the master loop. Each sink gets its loop
 * through SetMMLoop or SetMaster, and a click arrives through OnEvent at OnClick, which does
 * nothing while no master is set. The relay click is posted without waiting; the synchronise click
 * needs the outcome before it goes on.
 */
#include "ButtonEventHandlers.h"

#include <QString>

#include "ClientDBRequest.h"
#include "DVSheetBox.h"
#include "DVSheet_MMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "SheetMembers.h"

using namespace sheetapp;

RegButtonEventHandler::RegButtonEventHandler()
    : DVSheetSink(InterfaceId::CommandBarButtonEvents, {{EVENT_BUTTON_CLICK, 1, true}})
{
}

void RegButtonEventHandler::SetMMLoop(DVSheet_MMLoop* loop)
{
    // The state is asked at click time, not now. With a null loop the lambda is never called, as
    // OnClick tests m_master first.
    SetMaster(loop, [loop] { return loop->IsRegistered(); });
}

void RegButtonEventHandler::SetMaster(ELThread* master, std::function<bool()> isRegistered)
{
    m_master = master;
    m_isRegistered = std::move(isRegistered);
}

void RegButtonEventHandler::OnEvent(DispatchId, const std::vector<Dispatch*>& objects, const bool* cancel)
{
    OnClick(objects[0], cancel);
}

void RegButtonEventHandler::OnClick(Dispatch*, const bool*)
{
    if (!m_master || !m_isRegistered)
        return;
    m_master->PostMessage(m_isRegistered() ? MAINLOOP_UNREGIST : MAINLOOP_REGIST, 0, nullptr);
}

SynButtonEventHandler::SynButtonEventHandler()
    : DVSheetSink(InterfaceId::CommandBarButtonEvents, {{EVENT_BUTTON_CLICK, 1, true}})
{
}

void SynButtonEventHandler::SetMMLoop(DVSheet_MMLoop* loop)
{
    m_loop = loop;
    m_master = loop;
}

void SynButtonEventHandler::SetClientDB(ClientDBTree* tree, ClientDBSheet* sheet)
{
    m_tree = tree;
    m_sheet = sheet;
}

void SynButtonEventHandler::OnEvent(DispatchId, const std::vector<Dispatch*>& objects, const bool* cancel)
{
    OnClick(objects[0], cancel);
}

void SynButtonEventHandler::OnClick(Dispatch*, const bool*)
{
    if (!m_master)
        return;
    // A factory given to SetSteps takes the place of the real dialogs.
    std::unique_ptr<SynchroniseSteps> steps = m_steps ? m_steps() : MakeDialogSteps(m_loop, m_tree, m_sheet);
    const std::string address = steps->AskAddress();
    if (address.empty())
        return;
    // Only the server is filled in: the tree is asked for by address alone.
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    request->database.clear();
    request->sheet.clear();
    request->server = address;
    steps->ShowConnecting();
    // The notice goes up before this call and comes down on both outcomes, ahead of the tree or
    // the error box.
    const bool received = m_master->SendMessage(CDB_ASK_TREE, 0, request);
    steps->HideConnecting();
    if (received)
        steps->ShowTree();
    else
        DVSheetBox::Show(QStringLiteral("出错"), QStringLiteral("连接数据库失败！"));
}
