#pragma once
// What the programs' entries (the terminal's and the simulator's) share:
// SIGTERM and SIGINT turned into a close on the GUI thread, the program's
// own path for the crash box, the Chinese desktop font, and the test form of
// the entry's message boxes.

#include <functional>
#include <string>

#include <QString>

class QObject;

namespace ProgramEntry {

// From here on SIGTERM and SIGINT call `close` on the thread of `owner` (the
// application object), as a window's close box would; the handler itself
// only writes a byte into a pipe. A message box open at the time is
// rejected first. Once per process.
void CloseOnTerminate(QObject* owner, const std::function<void()>& close);

// The program's own request to end, taken as SIGTERM is: `close` runs at
// once on the owner's thread, else from its event loop. False when
// CloseOnTerminate was never called (nothing would take it).
bool RequestClose();

// The running program's file ("/proc/self/exe"); empty when unknown.
std::string SelfPath();

// Fonts in points map to pixels at 96 dpi, whatever the X server reports
// (Xvfb says 100), unless QT_FONT_DPI says otherwise: the lists' columns are
// measured for a 12-point SimSun of 16 pixels. Called before the
// application object is made.
void UseDesktopDpi();

// Every window of the program in the font a Chinese desktop gives it,
// SimSun at the platform's size (the install script serves that family with
// a CJK font). Called once the application object exists.
void UseChineseSystemFont();

// With DV_TEST_BOX_LOG set to a file, a box is not shown: its title and text
// are appended to that file as one UTF-8 line "title<TAB>text" and true is
// returned, so the end states can be tested without a person. False (and
// nothing written) when the variable is unset or empty.
bool LogTestBox(const QString& title, const QString& text);

} // namespace ProgramEntry
