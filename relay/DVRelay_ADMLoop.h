#pragma once
// The relay's form-service loop: starts and stops the TCP form service and
// gives it its log stream (MAINLOOP_INITIAL, MAINLOOP_PROGRAM_EXIT,
// GUIMLOOP_SET_ADLOG_STREAM; a null stream detaches it). Always true.
//
// Threads: its pump, and synchronous deliveries from the GUI thread; the
// handler lock serialises them.

#include <memory>

#include "ELThread.h"

class ClientDBSheet;
class ClientDBTree;
class DVRelay_ADAt;

class DVRelay_ADMLoop final : public ELThread
{
public:
    DVRelay_ADMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop);
    ~DVRelay_ADMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // Port, access and time-outs are set on it before MAINLOOP_INITIAL.
    DVRelay_ADAt& TEST_Service() { return *m_service; }

private:
    ELThread* const m_masterLoop;
    std::unique_ptr<DVRelay_ADAt> m_service;
    bool m_logDetached = false;  // this loop's thread
};
