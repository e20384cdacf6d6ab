#pragma once
// A small X client for the tests that drive a whole program on a real X
// server (Xvfb): it finds top-level windows by title, reads their pixels and
// closes them by WM_DELETE_WINDOW as a window manager does. It has its own
// connection ($DISPLAY) and never exits on an X error: a window that goes
// away while it is looked at is simply not found.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace XWindowClient {

using WindowId = unsigned long;

// The pixels of a window, 0xAARRGGBB row by row (alpha always 0xFF for a
// window, an icon's own for an icon).
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

class Connection final
{
public:
    Connection();  // to $DISPLAY; IsOpen tells whether that worked
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    // The mapped (viewable) top-level windows whose title, _NET_WM_NAME in
    // UTF-8 or else WM_NAME, is exactly this UTF-8 text and whose first
    // _NET_WM_WINDOW_TYPE is this one ("NORMAL", "DIALOG", ...; empty: any).
    std::vector<WindowId> MappedWindows(const std::string& title, const std::string& type = "");
    // The same of this type whatever their title (a menu's is the program's).
    std::vector<WindowId> MappedWindowsOfType(const std::string& type);
    // Every mapped top-level window, whatever its title or type.
    std::vector<WindowId> AllMappedWindows();
    // The window type without its "_NET_WM_WINDOW_TYPE_" prefix; empty when unset.
    std::string WindowType(WindowId window);
    // Whether the window bypasses the window manager (popups, tool tips);
    // Qt gives a completer's popup the type "NORMAL", so only this tells it.
    bool OverrideRedirect(WindowId window);
    // Whether the window lists WM_DELETE_WINDOW in its WM_PROTOCOLS.
    bool TakesDeleteWindow(WindowId window);
    // The WM_PROTOCOLS client message with WM_DELETE_WINDOW, sent to the
    // window with no event mask, as a window manager sends it when the user
    // closes a window. False when the window does not take the protocol or
    // the message could not be sent.
    bool SendDeleteWindow(WindowId window);
    // Gives the window the input focus, as a window manager does when it
    // activates a window, then sends it a press and release of the key
    // (an X keysym such as XK_Down); false when that could not be sent.
    bool SendKey(WindowId window, unsigned long keysym);
    // A press and release of the left button at x, y of the window, sent to
    // its owner as the server would deliver a click; false when it could
    // not be sent.
    bool SendClick(WindowId window, int x, int y);
    // Two such clicks, of one time stamp: a double click however long the
    // machine takes between them (real clicks, xdotool's, can fall further
    // apart than the double-click interval on a loaded machine).
    bool SendDoubleClick(WindowId window, int x, int y);
    // The top-level window that shows the screen's point x, y (0 for none),
    // and that point in the window's own coordinates.
    WindowId WindowAt(int x, int y, int* windowX, int* windowY);
    // The window's pixels as the server holds them; empty on failure.
    Pixels Grab(WindowId window);
    // The first icon the window offers a window manager and a tray
    // (_NET_WM_ICON), its alpha kept; empty when it offers none.
    Pixels WindowIcon(WindowId window);
    // Puts the window on top of its siblings, as a window manager does.
    void Raise(WindowId window);
    // The window that has the input focus; 0 when none does.
    WindowId FocusedWindow();
    // Width and height of the default screen; 0, 0 when not connected.
    std::pair<int, int> ScreenSize();
    // Whether the top-level window upper lies above lower in the stacking
    // order (both children of the root).
    bool IsAbove(WindowId upper, WindowId lower);
    // The text of the CLIPBOARD selection in UTF-8, as a program pasting it
    // asks its owner; empty when nobody owns it or no answer came within
    // timeoutMs.
    std::string ClipboardText(int timeoutMs);
    // Binds every character of the UTF-8 text that no key types yet (a
    // Chinese one, say) to a spare keycode of its own, as the keyboard of an
    // input method would, until UnmapText or the connection's end: a tool
    // that types through the keyboard map (xdotool type) then finds each
    // character there instead of binding a key for a moment, which a
    // program that reads the map late sees as no key at all. False when the
    // text is no UTF-8 or the spare keycodes ran out.
    bool MapText(const std::string& utf8);
    void UnmapText();

private:
    std::string title(WindowId window);
    // Presses and releases of the left button at x, y of the window, as the
    // server would deliver them: a motion there first, then `clicks` clicks.
    bool sendClicks(WindowId window, int x, int y, int clicks);
    // The mapped top-level windows the test accepts.
    std::vector<WindowId> mappedWindows(const std::function<bool(WindowId)>& wanted);

    _XDisplay* m_display = nullptr;
    std::vector<unsigned char> m_mappedKeycodes;  // bound by MapText
};

} // namespace XWindowClient
