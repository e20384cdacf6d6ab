#pragma once
// What the entry and the main message loop reach of the start-up dialog.
// The Emit operations come from the main loop's thread and reach the dialog
// as queued Qt calls; the dialog keeps its visibility in an atomic that it
// sets on the GUI thread, so IsDialogVisible may be read from any thread.
// The rest: GUI thread only.

class ELThread;

class StartupDialogAccess
{
public:
    // The loop that receives INIT_RUN and INIT_CANCEL; not owned.
    virtual void SetMMLoop(ELThread* mainLoop) = 0;
    // True: connect as soon as the dialog is shown.
    virtual void SetAutoConnect(bool on) = 0;
    virtual void EmitSetTotalStep(unsigned total) = 0;
    virtual void EmitStepIncrease() = 0;
    virtual void EmitDiaHide() = 0;
    // Drops the dialog's chat login connections.
    virtual void DisconnectChat() = 0;
    // "Kavo only" was chosen: run the chat client alone.
    virtual bool IsKavoOnly() const = 0;
    // Shown and not hidden since. Any thread.
    virtual bool IsDialogVisible() const = 0;

protected:
    // Never deleted through this interface.
    ~StartupDialogAccess() = default;
};
