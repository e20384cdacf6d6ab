#pragma once
// The add-in's connection object, the one class of the module. The host
// creates it when it loads the add-in; OnConnection only prepares (the
// product folder, the log folder, the application's events, the menu, the
// loops and the refresh timer); the relay is contacted when the user presses
// the relay button. OnDisconnection leaves the relay when registered (waiting
// at most 1,000 polls of 10 ms), stops the loops and frees everything in a
// fixed order. The master loop's link result is queued to the application
// thread, where the box shows and the button changes, so the master loop
// never waits for the user.
//
// Threads: every call on the application thread (the thread that created the
// application); the link-result signal fires on the master loop's thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "ButtonEventHandlers.h"
#include "ExcelAppEventHandler.h"
#include "SheetAddin.h"
#include "SheetModel.h"

class ClientDBSheet;
class ClientDBTree;
class DVSheet_MMLoop;
class DVSheet_TimerDiag;
class QObject;

class CConnect final : public sheetapp::AddinConnection
{
public:
    static constexpr int UNREGISTER_POLLS = 1000;
    static constexpr unsigned UNREGISTER_POLL_MS = 10;

    // Holds one lock of the module for its life.
    CConnect();
    ~CConnect() override;
    CConnect(const CConnect&) = delete;
    CConnect& operator=(const CConnect&) = delete;

    sheetapp::ResultCode QueryInterface(sheetapp::InterfaceId id, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // No member is reached by id.
    sheetapp::ResultCode Invoke(sheetapp::DispatchId id, sheetapp::InvokeKind kind,
                                const std::vector<sheetapp::Variant>& args, sheetapp::Variant* result) override;
    // No type information: a count of 0, the rest not implemented.
    std::uint32_t GetTypeInfoCount() const { return 0; }
    sheetapp::ResultCode GetTypeInfo() const { return sheetapp::RESULT_NOT_IMPLEMENTED; }
    sheetapp::ResultCode GetIDsOfNames() const { return sheetapp::RESULT_NOT_IMPLEMENTED; }

    sheetapp::ResultCode OnConnection(sheetapp::Dispatch* application, sheetapp::ConnectMode mode,
                                      sheetapp::Dispatch* addin, const sheetapp::Variant& custom) override;
    sheetapp::ResultCode OnDisconnection(sheetapp::DisconnectMode mode, const sheetapp::Variant& custom) override;
    sheetapp::ResultCode OnAddInsUpdate(const sheetapp::Variant& custom) override;
    sheetapp::ResultCode OnStartupComplete(const sheetapp::Variant& custom) override;
    sheetapp::ResultCode OnBeginShutdown(const sheetapp::Variant& custom) override;

    // The menu: a popup "Drovane(&M)" with the relay and the synchronise
    // buttons, all temporary; advises the two button sinks. The first
    // failing call's code.
    sheetapp::ResultCode CreateCommandBar(sheetapp::Dispatch* application);
    // The master loop's result, on the application thread: the box, then the
    // relay button's state. A result that comes while the box of an earlier
    // one is open (its loop runs queued calls) waits until that one is done,
    // so boxes, state and flag follow the results in order.
    void OnRelayLinkResult(bool linked);

    // Tests: the poll's sleep (also DV_TEST_UNREGISTER_POLL_MS), the parts.
    void TEST_SetPollMilliseconds(unsigned ms) { m_pollMs = ms; }
    DVSheet_MMLoop* TEST_Loop() const { return m_loop.get(); }
    DVSheet_TimerDiag* TEST_Timer() const { return m_timer.get(); }
    ExcelAppEventHandler& TEST_AppSink() { return m_appSink; }
    RegButtonEventHandler& TEST_RelaySink() { return m_relaySink; }
    SynButtonEventHandler& TEST_SynchroniseSink() { return m_synchroniseSink; }
    sheetapp::CommandBarButton* TEST_RelayButton() const { return m_relayButton.get(); }
    sheetapp::CommandBarButton* TEST_SynchroniseButton() const { return m_synchroniseButton.get(); }
    bool TEST_RelayLinked() const { return m_relayLinked; }
    bool TEST_HoldsApplication() const { return bool(m_application); }

private:
    struct LinkQueue;
    sheetapp::ResultCode startUp(sheetapp::Dispatch* application);
    sheetapp::ResultCode addButton(sheetapp::CommandBarControls* controls, const wchar_t* text,
                                   sheetapp::Ref<sheetapp::CommandBarButton>* button);

    std::atomic<std::uint32_t> m_refs{0};
    sheetapp::Ref<sheetapp::Dispatch> m_application;
    sheetapp::Ref<sheetapp::Dispatch> m_addin;
    sheetapp::Ref<sheetapp::CommandBarButton> m_relayButton;
    sheetapp::Ref<sheetapp::CommandBarButton> m_synchroniseButton;
    ExcelAppEventHandler m_appSink;
    RegButtonEventHandler m_relaySink;
    SynButtonEventHandler m_synchroniseSink;
    std::unique_ptr<DVSheet_TimerDiag> m_timer;
    bool m_relayLinked = false;
    bool m_showingLinkResult = false;
    std::deque<bool> m_laterLinkResults;
    std::shared_ptr<LinkQueue> m_linkQueue;
    boost::signals2::connection m_linkResult;
    std::unique_ptr<DVSheet_MMLoop> m_loop;
    std::unique_ptr<ClientDBTree> m_tree;
    std::unique_ptr<ClientDBSheet> m_sheet;
    unsigned m_pollMs = UNREGISTER_POLL_MS;
};
