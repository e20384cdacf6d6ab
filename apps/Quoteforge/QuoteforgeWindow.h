#pragma once
// What the simulator's GUI loop reaches of the main window.
// Threads: Initial from the thread that sends INIT_RUN_VSGUI (the GUI
// thread); AllNotify and SetServerTime from any thread (they only emit).

class QuoteforgeWindow
{
public:
    virtual ~QuoteforgeWindow() = default;
    // Builds the window before it returns (a direct signal).
    virtual void EmitInitial() = 0;
    // A security's data were (re)loaded: repaint, queued to the GUI thread.
    virtual void EmitAllNotify() = 0;
    virtual void SetServerTime(int minute) = 0;
};
