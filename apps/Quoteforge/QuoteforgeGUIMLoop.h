#pragma once
// The simulator's GUI loop: the only loop that reaches the main window, and
// only through its signals and SetServerTime. PROGRAM_EXIT deletes the
// window (on the thread that sent it) and abandons the loop.
//
// Threads: messages posted (the loop's thread) or sent (the sender's); the
// handler lock keeps them apart, so the window is never used while deleted.

#include <boost/signals2/connection.hpp>

#include "ELThread.h"

class QuoteforgeWindow;

class QuoteforgeGUIMLoop final : public ELThread
{
public:
    // Neither is owned; the window is deleted here on PROGRAM_EXIT.
    QuoteforgeGUIMLoop(ELThread* masterLoop, QuoteforgeWindow* window);
    ~QuoteforgeGUIMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override { return DealMessage(message); }
    // Always true.
    bool DealMessage(ELThreadMessage& message);

private:
    ELThread* const m_masterLoop;
    QuoteforgeWindow* m_window;  // guarded by m_handlerMutex
    boost::signals2::connection m_connection;  // never used
};
