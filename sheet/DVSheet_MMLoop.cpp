/*
 * Passes each message to one of four loops or handles it here, and keeps the state of the link to
 * the relay. RouteOf picks a route from the code alone, targetOf turns it into a loop, and
 * HandleMessage forwards the message or, when there is no loop for it, acts on it. The loops hold
 * this object as their master, so an answer or a refresh step from one reaches the next through
 * the same switch. Registration sets m_linkUp; a confirmed unregistration or a lost relay clears
 * it, and each outcome goes out through m_linkResult.
 */
#include "DVSheet_MMLoop.h"

#include "DVClientDBMLoop.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_SynDBMLoop.h"
#include "DVSheet_TransmitMLoop.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSheet_MMLoop";

} // namespace

// The prefix of a code does not decide its route. AIMLOOP_GET_WORKBOOKS goes to the worksheet
// side, while its answer, AIMLOOP_WORKBOOKS, goes to the relay loop, and the two AIMLOOP close
// codes go to the synchronisation.
DVSheet_MMLoop::Route DVSheet_MMLoop::RouteOf(int code)
{
    switch (code) {
    case CDB_ASK_TREE:
    case CDB_ASK_CONTENT:
        return Route::CLIENT_DB;
    case MAINLOOP_REGIST:
    case MAINLOOP_UNREGIST:
    case MAINLOOP_UNREGIST_CONFIRM:
    case MAINLOOP_PROGRAM_EXIT:
    case TRANSMITMLOOP_CONNECTION_FAILED:
        return Route::MASTER;
    case AIMLOOP_GET_WORKBOOKS:
    case AIMLOOP_GET_WORKSHEETS:
    case AIMLOOP_GET_CONTENT:
    case AIMLOOP_SYN_DB:
    case AIMLOOP_CREATE_WORKBS:
        return Route::WORKSHEET_SIDE;
    case AIMLOOP_WORKBOOKS:
    case AIMLOOP_WORKSHEETS:
    case AIMLOOP_CONTENT:
    case AIMLOOP_WORKBOOK_CHANGE:
    case AIMLOOP_WORKSHEET_CHANGE:
    case AIMLOOP_CONTENT_CHANGE:
        return Route::RELAY;
    case AIMLOOP_WORKSHEET_CLOSE:
    case AIMLOOP_WORKBOOK_CLOSE:
    case SYNDBMLOOP_ADDMONITOR:
    case SYNDBMLOOP_FRESH:
        return Route::SYNCHRONISATION;
    default:
        // The monitor's start and stop go straight to the worksheet side from
        // here; the rest are not routed.
        return Route::NONE;
    }
}

DVSheet_MMLoop::DVSheet_MMLoop(sheetapp::Dispatch* application, ClientDBTree* tree, ClientDBSheet* sheet,
                               const std::string& copiesBase)
{
    // The relay loop is made after the worksheet side and destroyed before it, so the lambda tests
    // m_relay on each call and gives an empty lease while there is none.
    m_worksheetSide = std::make_unique<DVSheet_AIMLoop>(
        this, application, sheet,
        [this]() -> RelayBlockLease { return m_relay ? m_relay->LeaseBlock() : RelayBlockLease(); }, copiesBase);
    m_relay = std::make_unique<DVSheet_TransmitMLoop>(this);
    m_clientDB = std::make_unique<DVClientDBMLoop>(tree, sheet, this);
    m_synchronisation = std::make_unique<DVSheet_SynDBMLoop>(this, sheet);
}

DVSheet_MMLoop::~DVSheet_MMLoop()
{
    // The synchronisation goes first because its refresh sends through this object to the
    // client-database and worksheet-side loops.
    m_synchronisation.reset();
    m_clientDB.reset();
    m_relay.reset();
    m_worksheetSide.reset();
}

void DVSheet_MMLoop::Run()
{
    m_worksheetSide->Start();
    m_relay->Start();
    m_synchronisation->Start();
    ProcessMessages();
    m_synchronisation->Stop();
    m_relay->Stop();
    m_worksheetSide->Stop();
}

boost::signals2::connection DVSheet_MMLoop::ConnectLinkResultHandler(const LinkResultSignal::slot_type& handler)
{
    return m_linkResult.connect(handler);
}

bool DVSheet_MMLoop::IsRegistered() const
{
    return m_relay->IsRegistered();
}

ELThread* DVSheet_MMLoop::targetOf(Route route)
{
    switch (route) {
    case Route::CLIENT_DB: return m_clientDB.get();
    case Route::WORKSHEET_SIDE: return m_worksheetSide.get();
    case Route::RELAY: return m_relay.get();
    case Route::SYNCHRONISATION: return m_synchronisation.get();
    case Route::MASTER:
    case Route::NONE: break;
    }
    // Null stands for both MASTER and NONE and tells HandleMessage to deal with the code itself.
    return nullptr;
}

bool DVSheet_MMLoop::registerWithRelay()
{
    // Two quick clicks post two: the second opens nothing and says nothing.
    if (m_relay->IsRegistered()) {
        ELLOG_INFO("Already registered with the relay");
        return true;
    }
    const bool registered = m_relay->Register();
    m_linkUp.store(registered);
    m_linkResult(registered);
    if (registered)
        m_worksheetSide->PostMessage(AIMLOOP_START_MONITOR, 0, nullptr);
    return registered;
}

bool DVSheet_MMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    const Route route = RouteOf(message.code);
    if (ELThread* target = targetOf(route)) {
        // A sender gets the target's own result: the refresh sends AIMLOOP_SYN_DB only if its
        // CDB_ASK_CONTENT returned true. For a posted message, true says nothing about the
        // outcome.
        if (message.sync)
            return target->SendMessage(message.code, message.value, message.data);
        target->PostMessage(message.code, message.value, message.data);
        return true;
    }
    switch (message.code) {
    case MAINLOOP_REGIST:
        return registerWithRelay();
    case MAINLOOP_UNREGIST:
        // m_linkUp stays set and no result is signalled yet, so a relay that ends before
        // confirming is still reported as a loss.
        m_worksheetSide->PostMessage(AIMLOOP_STOP_MONITOR, 0, nullptr);
        m_relay->Unregister();
        return true;
    case MAINLOOP_UNREGIST_CONFIRM:
        m_relay->OnUnregisterConfirmed();
        m_linkUp.store(false);
        m_linkResult(false);
        return true;
    // A loss report handled after the confirmation finds m_linkUp already false and changes
    // nothing.
    case TRANSMITMLOOP_CONNECTION_FAILED:
        // The relay went without confirming (killed, or it quit while we
        // could not hear it): the link ends here, said once.
        if (!m_linkUp.exchange(false))
            return true;
        ELLOG_WARN("The relay is gone: unregistered without its confirmation");
        m_worksheetSide->PostMessage(AIMLOOP_STOP_MONITOR, 0, nullptr);
        m_relay->OnLinkLost();
        m_linkResult(false);
        return true;
    case MAINLOOP_PROGRAM_EXIT:
        // The sends run in order and stop at the first that returns false, so later loops are then
        // not told.
        return m_worksheetSide->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr)
               && m_relay->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr)
               && m_synchronisation->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
    default:
        // Not routed: dropped, and a payload it carried goes back to its pool.
        MessageDataPools::GiveBack(message.data);
        return true;
    }
}
