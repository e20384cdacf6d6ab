#pragma once
// The one loop that reaches the main window: for every user-interface code
// the main loop forwards it calls one MainWindowAccess operation, which only
// emits a queued signal or stores a value, so no widget is touched from here.
// It starts the window's build at the end of the start-up chain, reports the
// result, and deletes the window on PROGRAM_EXIT.
//
// Threads: queued messages are handled on the loop's thread, sent ones on
// the sender's; the base's handler lock keeps them apart. OnMainWindowReady
// runs on the GUI thread. Construction and destruction on the owner's thread.

#include <mutex>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"

class MainWindowAccess;

class DVGUIMLoop final : public ELThread
{
public:
    // Neither is owned, but the window is deleted on PROGRAM_EXIT; both
    // outlive the loop otherwise.
    DVGUIMLoop(ELThread* mainLoop, MainWindowAccess* mainWindow);
    ~DVGUIMLoop() override;
    DVGUIMLoop(const DVGUIMLoop&) = delete;
    DVGUIMLoop& operator=(const DVGUIMLoop&) = delete;

    // The window's build steps, as the window gave them at construction.
    unsigned GetStepCount() const { return m_stepCount; }
    // Posts INIT_FINISH_GUI with the result, then drops the connection.
    void OnMainWindowReady(bool ok);

    // For a window deleted by its owner (the chat-only start): from now on
    // the loop reaches no window and refuses every message. Any thread.
    void DetachWindow();

    void Run() override;
    // False only once the window is gone.
    bool HandleMessage(ELThreadMessage& message) override;

    bool TEST_HasWindow();

private:
    bool handle(const ELThreadMessage& message);
    void disconnectStartup();
    void deleteWindow();

    ELThread* const m_mainLoop;
    const unsigned m_stepCount;

    MainWindowAccess* m_window;  // under the handler lock; null after PROGRAM_EXIT

    std::mutex m_connectionMutex;
    boost::signals2::connection m_startupConnection;  // guarded by m_connectionMutex
};
