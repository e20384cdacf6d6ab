#pragma once
// What the window needs of the relay's loops: the code it sends for a
// sheet's content, the code it posts for a double-clicked sheet, the names'
// payload and its pool, and the operations the GUI loop calls. A stand-in
// until relay/ has them; the window and its tests use only these names.

#include <ostream>
#include <string>
#include <utility>

#include "MessageDataPool.h"

namespace RelayWindowLink {

constexpr int AIMLOOP_CONTENT_GET = 515;
constexpr int GUIMLOOP_SHEET_SELECTED = 261;
constexpr int GUIMLOOP_SET_AILOG_STREAM = 258;
constexpr int GUIMLOOP_SET_ADLOG_STREAM = 260;
constexpr int MAINLOOP_PROGRAM_EXIT = 1;
constexpr int MAINLOOP_INITIAL = 2;

// Workbook name, worksheet name.
using NamePair = std::pair<std::wstring, std::wstring>;
MessageDataPool<NamePair>& PairPool();

} // namespace RelayWindowLink

// The window as the GUI loop sees it. The loop's thread calls every
// operation; none touches a widget there (signals cross to the GUI thread).
class DVRelay_GUIWindow
{
public:
    virtual ~DVRelay_GUIWindow() = default;
    // 0: the tree view rebuilds; 2: the sheet view refills; else nothing.
    virtual void RefreshView(int which) = 0;
    // Refetches the shown sheet when it is this one; nothing otherwise.
    virtual void ContentChanged(unsigned id, const std::wstring& workbook, const std::wstring& worksheet) = 0;
    // Fetches the sheet for the view, then shows the sheet view's tab.
    virtual void ShowSheet(unsigned id, const std::wstring& workbook, const std::wstring& worksheet) = 0;
    virtual std::wostream* AILogStream() = 0;
    virtual std::wostream* ADLogStream() = 0;
};
