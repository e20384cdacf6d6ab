#pragma once
// The relay's GUI loop: the only loop that reaches the window, through
// DVRelay_WindowOps. It hands the log streams over, refreshes the views,
// asks again for what an add-in reports changed, and runs the window's
// fetches on its own thread. Without a window it handles nothing (false)
// but start and exit, which it passes (true).
//
// Threads: its pump, and synchronous deliveries from the GUI thread (initial,
// exit); the handler lock serialises them.

#include <cstdint>
#include <functional>
#include <string>

#include "ELThread.h"

class ClientDBSheet;
class DVRelay_WindowOps;

// Fetches one sheet into the shared sheet on the calling thread: holds the
// sheet's request lock, sends AIMLOOP_CONTENT_GET synchronously to the master
// loop, runs `whileHeld` (the caller's view refresh) and lets the lock go.
// True when the sheet then holds these names.
bool DVRelay_FetchSheet(ELThread* masterLoop, ClientDBSheet* sheet, uint32_t id, const std::wstring& workbook,
                        const std::wstring& worksheet, const std::function<void()>& whileHeld);

class DVRelay_GUIMLoop final : public ELThread
{
public:
    // The window may be null; the loop owns it.
    DVRelay_GUIMLoop(ClientDBSheet* sheet, ELThread* masterLoop, DVRelay_WindowOps* window);
    // Deletes a window not yet deleted at exit.
    ~DVRelay_GUIMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

private:
    void answerStream(const ELThreadMessage& message, int answer, std::wostream* stream);

    ClientDBSheet* const m_sheet;
    ELThread* const m_masterLoop;
    DVRelay_WindowOps* m_window;  // guarded by the handler lock
};
