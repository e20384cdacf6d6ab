#pragma once
// The relay's master loop: owns and runs the form-service, add-in and GUI
// loops and routes every loop message between them (DVRelay_LoopMessages.h).
// A message that came synchronously is forwarded with SendMessage, any other
// with PostMessage; the router returns true whatever the receiver returned,
// except for MAINLOOP_INITIAL and MAINLOOP_PROGRAM_EXIT, which run along the
// chain GUI, add-in, form-service loop: the start while each says true, the
// exit through every loop whatever each says (true when all did). Before the
// exit chain it detaches the two log writers, so the window's pages can go.
//
// Threads: constructed, started and stopped on the GUI thread; the router
// runs on whichever thread delivers (no handler lock: it only forwards).

#include <memory>

#include "ELThread.h"

class ClientDBSheet;
class ClientDBTree;
class DVRelay_ADMLoop;
class DVRelay_AIMLoop;
class DVRelay_GUIMLoop;
class DVRelay_WindowOps;

class DVRelay_MMLoop final : public ELThread
{
public:
    // Tree and sheet are shared and must outlive the loop; the window (may be
    // null) goes to the GUI loop, which owns it from now on.
    DVRelay_MMLoop(ClientDBTree* tree, ClientDBSheet* sheet, DVRelay_WindowOps* window);
    // REQUIRES: stopped.
    ~DVRelay_MMLoop() override;

    // Starts the form-service, add-in and GUI loops, pumps until stopped,
    // stops them in the reverse order.
    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    DVRelay_ADMLoop& FormServiceLoop() { return *m_adLoop; }
    DVRelay_AIMLoop& AddInLoop() { return *m_aiLoop; }
    DVRelay_GUIMLoop& GUILoop() { return *m_guiLoop; }

private:
    bool chain(int code);

    // Created in the order form service, add-in, GUI.
    std::unique_ptr<DVRelay_ADMLoop> m_adLoop;
    std::unique_ptr<DVRelay_AIMLoop> m_aiLoop;
    std::unique_ptr<DVRelay_GUIMLoop> m_guiLoop;
    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
};
