#pragma once
// The click sinks of the add-in's two buttons. The relay button asks the
// master loop to register with the relay or to leave it, by the registered
// state; its look changes only when the result comes (Connect). The
// synchronise button asks for an address, fetches the form service's tree
// while a notice shows, then opens the tree, or says the fetch failed.
//
// Threads: the application thread.

#include <functional>

#include "DVSheetSink.h"
#include "SynchroniseSteps.h"

class ClientDBSheet;
class ClientDBTree;
class DVSheet_MMLoop;
class ELThread;

class RegButtonEventHandler final : public DVSheetSink
{
public:
    RegButtonEventHandler();
    void SetMMLoop(DVSheet_MMLoop* loop);
    // Any loop as the receiver, with the registered state it answers (tests).
    void SetMaster(ELThread* master, std::function<bool()> isRegistered);

    void OnClick(sheetapp::Dispatch* control, const bool* cancelDefault);

private:
    void OnEvent(sheetapp::DispatchId id, const std::vector<sheetapp::Dispatch*>& objects,
                 const bool* cancel) override;

    ELThread* m_master = nullptr;
    std::function<bool()> m_isRegistered;
};

class SynButtonEventHandler final : public DVSheetSink
{
public:
    SynButtonEventHandler();
    void SetMMLoop(DVSheet_MMLoop* loop);
    void SetClientDB(ClientDBTree* tree, ClientDBSheet* sheet);
    // Any loop as the receiver of the tree request, and dialogs of the test's own.
    void SetMaster(ELThread* master) { m_master = master; }
    void SetSteps(SynchroniseStepsFactory factory) { m_steps = std::move(factory); }

    void OnClick(sheetapp::Dispatch* control, const bool* cancelDefault);

private:
    void OnEvent(sheetapp::DispatchId id, const std::vector<sheetapp::Dispatch*>& objects,
                 const bool* cancel) override;

    ClientDBTree* m_tree = nullptr;
    ClientDBSheet* m_sheet = nullptr;
    DVSheet_MMLoop* m_loop = nullptr;
    ELThread* m_master = nullptr;
    SynchroniseStepsFactory m_steps;
};
