#pragma once
// What the relay's GUI loop needs of the main window, so that the loops stay
// free of widgets (the window is apps/DVRelay's DVRelay_MainFrame; tests use
// a fake). The GUI loop owns the window once it is given one and deletes it
// through this interface when it handles MAINLOOP_PROGRAM_EXIT, on the
// thread that sent that message (the GUI thread).
//
// Threads: every operation is called on the GUI loop's thread; the window
// crosses to the GUI thread by queued Qt signals and never blocks on it.

#include <cstdint>
#include <ostream>
#include <string>

class DVRelay_WindowOps
{
public:
    // Values of RefreshView.
    enum View : int {
        VIEW_TREE = 0,        // the tree view rebuilds itself from the tree
        VIEW_SHEET = 2,       // the sheet view shows a copy of the sheet made now (a fetch's end)
        VIEW_SHOW_SHEET = 3,  // "ExcelViewer" becomes the current tab (after a fetch the user asked for)
    };

    virtual ~DVRelay_WindowOps() = default;

    // The streams of the "AILog" and "ADLog" pages; they must stay valid until
    // the window is deleted (the writers are detached before that).
    virtual std::wostream* AILogStream() = 0;
    virtual std::wostream* ADLogStream() = 0;
    // Any other value does nothing.
    virtual void RefreshView(int which) = 0;
    // An add-in reported new cells for the sheet: when it is the one the
    // sheet view shows (both names equal), fetch it again
    // (DVRelay_FetchSheet) and refresh the sheet view; else nothing.
    virtual void ContentChanged(uint32_t id, const std::wstring& workbook, const std::wstring& worksheet) = 0;

protected:
    DVRelay_WindowOps() = default;
    DVRelay_WindowOps(const DVRelay_WindowOps&) = delete;
    DVRelay_WindowOps& operator=(const DVRelay_WindowOps&) = delete;
};
