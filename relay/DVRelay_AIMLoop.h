#pragma once
// The relay's add-in loop: opens the relay channel as its master, owns the
// coder and the decoder, and runs the requests to the add-ins
// (AIMLOOP_WORKBOOK_GET, AIMLOOP_WORKSHEET_GET, AIMLOOP_CONTENT_GET).
//
// Threads: its pump, and synchronous deliveries from the GUI thread (initial
// and exit), the form service's thread and the GUI loop's thread (content);
// the handler lock serialises them. The decoder runs on the channel master's
// thread.

#include <memory>
#include <string>

#include "DVRelay_Master.h"
#include "ELThread.h"

class ClientDBSheet;
class ClientDBTree;
class DVRelay_AICoder;
class DVRelay_AIDecoder;

// The test form of the waits, "send,lock,live,quitPasses,quitSleep,reply,lockWait"
// in ms (quitPasses a count), each > 0: the program's tests shorten them
// through DV_TEST_RELAY_TIMEOUTS. False, nothing changed, for anything else.
bool DVRelay_ParseTestTimeouts(const std::string& text, DVRelay_Master::Timeouts& timeouts, int& lockWaitMs);

class DVRelay_AIMLoop final : public ELThread
{
public:
    static const char* const SHARED_MEMORY_NAME;  // "DV_SharedMemory_Trans"
    static const char* const QUEUE_PREFIX;        // "DV_MessageQue_Trans_"

    // Takes DV_TEST_RELAY_TIMEOUTS when set (a bad value is logged and ignored).
    DVRelay_AIMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop);
    // Stops the channel master's thread if still running; deletes the
    // decoder, the coder, then the master.
    ~DVRelay_AIMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    DVRelay_Master& Master() { return *m_master; }
    DVRelay_AICoder& Coder() { return *m_coder; }

    // Tests: their own channel names (set before MAINLOOP_INITIAL) and short waits.
    void TEST_SetChannel(const std::string& sharedMemoryName, const std::string& queuePrefix);
    void TEST_SetTimeouts(const DVRelay_Master::Timeouts& master, int replyMs);

private:
    ELThread* const m_masterLoop;
    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
    std::unique_ptr<DVRelay_Master> m_master;
    std::unique_ptr<DVRelay_AICoder> m_coder;
    std::unique_ptr<DVRelay_AIDecoder> m_decoder;
    std::string m_shmName;
    std::string m_queuePrefix;
    bool m_logDetached = false;  // this loop's thread
};
