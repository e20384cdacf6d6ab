/*
 * Runs the add-in's life inside the spreadsheet host: OnConnection puts a menu with two buttons on
 * the menu bar, wires the event sinks and starts the master loop's thread; OnDisconnection stops
 * and releases all of this. Link results travel from the loop's thread through LinkQueue to
 * OnRelayLinkResult on the application thread, which shows a box and sets the relay button. The
 * tree and the sheet are owned here and lent to the loop and the synchronise sink, so they must
 * outlive the loop.
 */
#include "Connect.h"

#include <cstdlib>
#include <mutex>

#include <QObject>
#include <QString>

#include "AddInModule.h"
#include "AppPathConstants.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVSheetBox.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_TimerDiag.h"
#include "ELEnvir.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "QueuedCall.h"

using namespace sheetapp;

namespace {

constexpr std::string_view LogTag = "CConnect";

// ClientDBTree keyed by server address.
constexpr int TREE_BY_ADDRESS = 1;

// Tests can shorten the wait but not lengthen it. The whole text must be a number no greater than
// UNREGISTER_POLL_MS: "0" is taken, "5x" stops at the x and gives the default.
unsigned pollMillisecondsFromEnvironment()
{
    const char* text = std::getenv("DV_TEST_UNREGISTER_POLL_MS");
    if (!text || !*text)
        return CConnect::UNREGISTER_POLL_MS;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    return (*end == '\0' && ms <= CConnect::UNREGISTER_POLL_MS) ? static_cast<unsigned>(ms)
                                                                : CConnect::UNREGISTER_POLL_MS;
}

// Tests point the client-database loop at their own form service
// (DV_TEST_CDB_PORT); 0 keeps the service's port.
int servicePortFromEnvironment()
{
    const char* text = std::getenv("DV_TEST_CDB_PORT");
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    // 70000, 0 or trailing letters all give 0, which leaves the port unchanged.
    const unsigned long port = std::strtoul(text, &end, 10);
    return (*end == '\0' && port > 0 && port <= 65535) ? static_cast<int>(port) : 0;
}

} // namespace

// Carries a link result from the master loop's thread to the application
// thread; after close() nothing more is queued and what was queued is dropped.
struct CConnect::LinkQueue {
    explicit LinkQueue(CConnect* owner) : context(new QObject), connect(owner) {}
    ~LinkQueue() { close(); }

    void push(bool linked)
    {
        // Held until the call is queued, so close() cannot delete the context in between. The raw
        // owner pointer relies on the context too: a queued call runs only while that exists, and
        // OnDisconnection closes the queue before the owner goes.
        std::lock_guard<std::mutex> lock(mutex);
        if (!context)
            return;
        CConnect* const owner = connect;
        QueueCall(context, [owner, linked] { owner->OnRelayLinkResult(linked); });
    }
    // Application thread.
    void close()
    {
        QObject* gone = nullptr;
        {
            // Taken out under the lock and deleted outside it: a later push finds null and
            // returns, and a second close deletes null, which does nothing.
            std::lock_guard<std::mutex> lock(mutex);
            gone = context;
            context = nullptr;
        }
        delete gone;   // its queued calls go with it
    }

    std::mutex mutex;
    QObject* context;   // guarded by mutex; lives on the application thread
    CConnect* const connect;
};

CConnect::CConnect() : m_pollMs(pollMillisecondsFromEnvironment())
{
    CAddInModule::Instance().Lock();
}

// OnDisconnection empties the three members tested here, so after a regular disconnect it is not
// run again.
CConnect::~CConnect()
{
    // A host that never disconnected: stop what runs before the parts go.
    if (m_linkQueue || m_loop || m_timer)
        OnDisconnection(DisconnectMode::HostShutdown, Variant());
    CAddInModule::Instance().Unlock();
}

ResultCode CConnect::QueryInterface(InterfaceId id, void** out)
{
    return AnswerQuery<AddinConnection>(this, id, out, {InterfaceId::Dispatch, InterfaceId::AddinConnection});
}

std::uint32_t CConnect::AddRef()
{
    return ++m_refs;
}

std::uint32_t CConnect::Release()
{
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

ResultCode CConnect::Invoke(DispatchId, InvokeKind, const std::vector<Variant>&, Variant* result)
{
    if (result)
        *result = Variant();
    return RESULT_MEMBER_NOT_FOUND;
}

ResultCode CConnect::OnConnection(Dispatch* application, ConnectMode, Dispatch* addin, const Variant&)
{
    m_application = QueryAs<Dispatch>(application, InterfaceId::Dispatch);
    m_addin = QueryAs<Dispatch>(addin, InterfaceId::Dispatch);
    return startUp(m_application.get());
}

ResultCode CConnect::startUp(Dispatch* application)
{
    std::wstring folder;
    ELEnvir::GetRegistryString(AppPathConstants::InstallRegistryKey, AppPathConstants::InstallDirValue, folder);
    if (folder.empty()) {
        DVSheetBox::Show(QStringLiteral("出错"), QStringLiteral("Drovane路径未设置!"));
        return RESULT_FALSE;
    }
    g_Logger.SetLogDir(folder + AppPathConstants::DVSheetLogFolder);

    m_appSink.SetApplication(application);
    ResultCode rc = m_appSink.Advise(application);
    if (Failed(rc))
        return rc;
    rc = CreateCommandBar(application);
    if (Failed(rc)) {
        // The buttons stay (temporary controls): a sink left advised on one
        // would be called after this object is gone.
        m_relaySink.Unadvise();
        m_synchroniseSink.Unadvise();
        m_appSink.Unadvise();
        return rc;
    }
    m_relayLinked = false;
    m_tree = std::make_unique<ClientDBTree>(TREE_BY_ADDRESS);
    m_sheet = std::make_unique<ClientDBSheet>();
    m_loop = std::make_unique<DVSheet_MMLoop>(application, m_tree.get(), m_sheet.get());
    if (const int port = servicePortFromEnvironment())
        m_loop->TEST_ClientDB().TEST_SetServicePort(port);
    m_linkQueue = std::make_shared<LinkQueue>(this);
    std::weak_ptr<LinkQueue> queue = m_linkQueue;
    // Connected before Start, so that no result comes before there is a handler. The weak pointer
    // keeps the handler from prolonging the queue's life; one that fires after the reset finds
    // nothing to lock.
    m_linkResult = m_loop->ConnectLinkResultHandler([queue](bool linked) {
        if (auto alive = queue.lock())
            alive->push(linked);
    });
    // Until here the button sinks have no master, so a click on a button already shown does
    // nothing.
    m_appSink.SetMMLoop(m_loop.get());
    m_relaySink.SetMMLoop(m_loop.get());
    m_synchroniseSink.SetMMLoop(m_loop.get());
    m_synchroniseSink.SetClientDB(m_tree.get(), m_sheet.get());
    ELLOG_DEBUG("Start main message loop thread!");
    m_loop->Start();
    // Hidden: it exists for its timer.
    m_timer = std::make_unique<DVSheet_TimerDiag>(m_loop.get(), nullptr);
    return RESULT_OK;
}

// Each setter runs only if the one before succeeded, and *button is assigned after the last, so a
// failed call leaves it as it was. The one text serves as caption, tooltip and tag.
ResultCode CConnect::addButton(CommandBarControls* controls, const wchar_t* text, Ref<CommandBarButton>* button)
{
    const auto added = controls->Add(ControlType::Button, true);
    if (!added)
        return added.code;
    auto made = QueryAs<CommandBarButton>(added.value.get(), InterfaceId::CommandBarButton);
    if (!made)
        return RESULT_NULL_POINTER;
    ResultCode rc = made->SetVisible(true);
    if (Succeeded(rc))
        rc = made->SetCaption(text);
    if (Succeeded(rc))
        rc = made->SetEnabled(true);
    if (Succeeded(rc))
        rc = made->SetTooltipText(text);
    if (Succeeded(rc))
        rc = made->SetTag(text);
    if (Failed(rc))
        return rc;
    *button = std::move(made);
    return RESULT_OK;
}

// Walks from the application to the active menu bar, adds a popup and fills it. A call can succeed
// and still give a null object, hence the second test after a good code. On failure it returns at
// once and leaves the sinks to startUp, which unadvises them.
ResultCode CConnect::CreateCommandBar(Dispatch* application)
{
    auto app = QueryAs<Application>(application, InterfaceId::Application);
    if (!app)
        return RESULT_NULL_POINTER;
    const auto bars = app->GetCommandBars();
    if (!bars)
        return bars.code;
    if (!bars.value)
        return RESULT_NULL_POINTER;
    const auto menuBar = bars.value->GetActiveMenuBar();
    if (!menuBar)
        return menuBar.code;
    if (!menuBar.value)
        return RESULT_NULL_POINTER;
    const auto controls = menuBar.value->GetControls();
    if (!controls)
        return controls.code;
    if (!controls.value)
        return RESULT_NULL_POINTER;
    const auto added = controls.value->Add(ControlType::Popup, true);
    if (!added)
        return added.code;
    if (!added.value)
        return RESULT_NULL_POINTER;
    ResultCode rc = added.value->SetCaption(L"Drovane(&M)");
    if (Failed(rc))
        return rc;
    auto popup = QueryAs<CommandBarPopup>(added.value.get(), InterfaceId::CommandBarPopup);
    if (!popup)
        return RESULT_NULL_POINTER;
    const auto popupControls = popup->GetControls();
    if (!popupControls)
        return popupControls.code;
    if (!popupControls.value)
        return RESULT_NULL_POINTER;

    rc = addButton(popupControls.value.get(), L"注册为数据源", &m_relayButton);
    if (Failed(rc))
        return rc;
    // Agrees with m_relayLinked, which startUp sets to false.
    rc = m_relayButton->SetState(BUTTON_UP);
    if (Failed(rc))
        return rc;
    rc = addButton(popupControls.value.get(), L"与数据源同步", &m_synchroniseButton);
    if (Failed(rc))
        return rc;

    rc = m_relaySink.Advise(m_relayButton.get());
    if (Failed(rc))
        return rc;
    return m_synchroniseSink.Advise(m_synchroniseButton.get());
}

void CConnect::OnRelayLinkResult(bool linked)
{
    // Another result can arrive while the box is open. That nested call only appends to the queue
    // and returns; the outer loop shows it next, so the boxes come one at a time and in order.
    m_laterLinkResults.push_back(linked);
    if (m_showingLinkResult)
        return;
    m_showingLinkResult = true;
    while (!m_laterLinkResults.empty()) {
        const bool result = m_laterLinkResults.front();
        m_laterLinkResults.pop_front();
        if (m_relayButton)
            m_relayButton->SetEnabled(false);
        // The text depends on the state before this result, so m_relayLinked changes only after
        // the box. Starting unlinked, true says connected, a following false says disconnected,
        // and one more false says the connection failed.
        const QString text = result          ? QStringLiteral("连接转发器成功！")
                             : m_relayLinked ? QStringLiteral("与转发器断开连接！")
                                             : QStringLiteral("连接转发器失败！");
        DVSheetBox::Show(QStringLiteral("Drovane"), text);
        if (m_relayButton) {
            m_relayButton->SetState(result ? BUTTON_DOWN : BUTTON_UP);
            m_relayButton->SetEnabled(true);
        }
        m_relayLinked = result;
        // Disconnected while the box was open: no box after shut-down began.
        if (!m_linkQueue)
            m_laterLinkResults.clear();
    }
    m_showingLinkResult = false;
}

ResultCode CConnect::OnDisconnection(DisconnectMode, const Variant&)
{
    // Goes first, as it was given the loop's pointer.
    m_timer.reset();
    if (m_linkResult.connected())
        m_linkResult.disconnect();
    if (m_linkQueue) {
        // Closed here and not left to the destructor: a handler still running may hold the last
        // reference on the loop's thread, while the context belongs to this one. Results that come
        // during the wait below show no box.
        m_linkQueue->close();
        m_linkQueue.reset();
    }
    if (m_loop) {
        if (m_loop->IsRegistered()) {
            m_loop->PostMessage(MAINLOOP_UNREGIST, 0, nullptr);
            int polls = 0;
            // Waits at most UNREGISTER_POLLS sleeps of m_pollMs each, so a relay that does not
            // answer cannot hold the host for ever. The loop is stopped either way.
            while (m_loop->IsRegistered() && polls < UNREGISTER_POLLS) {
                ThreadSleep(m_pollMs);
                ++polls;
            }
            if (polls == UNREGISTER_POLLS)
                ELLOG_ERROR("Server dose not respond, force quit!");
        }
        m_loop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
        m_loop->Stop();
        m_loop.reset();
    }
    m_sheet.reset();
    m_tree.reset();
    m_relaySink.Unadvise();
    m_synchroniseSink.Unadvise();
    m_appSink.Unadvise();
    m_appSink.SetApplication(nullptr);
    // The sinks are members and outlive the loop, so their masters are cleared; for the two
    // buttons a null master is what makes OnClick return.
    m_appSink.SetMaster(nullptr);
    m_relaySink.SetMaster(nullptr, nullptr);
    m_synchroniseSink.SetMaster(nullptr);
    m_application = nullptr;
    m_addin = nullptr;
    return RESULT_OK;
}

// Accepted without action, like the two below: the work is done in OnConnection and
// OnDisconnection.
ResultCode CConnect::OnAddInsUpdate(const Variant&)
{
    return RESULT_OK;
}

ResultCode CConnect::OnStartupComplete(const Variant&)
{
    return RESULT_OK;
}

ResultCode CConnect::OnBeginShutdown(const Variant&)
{
    return RESULT_OK;
}
