/*
 * Finds, inspects and drives other programs' windows over one Xlib connection, which the
 * constructor opens and the destructor closes. The searches pass a filter to mappedWindows, which
 * walks the root's children; the ids they return feed the calls that read properties and pixels or
 * send synthetic input. X errors are swallowed, so a query on a vanished window comes back empty
 * or false. Calls that send input, restack or rebind keys end with XSync, so the server has
 * processed them on return. MapText changes the server's own keyboard map and records the keycodes
 * it took for UnmapText.
 */
#include "XWindowClient.h"

#include <chrono>
#include <set>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace XWindowClient {

namespace {

// A BadWindow from a window that went away is expected; Xlib's default
// handler would end the test program instead.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// One property of a window as the server holds it; empty when unset.
struct Property
{
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes and the rest is left out. A
    // property of another type than wanted still succeeds, with no items and its real type, so
    // callers compare type and format before they use data.
    Property(Display* display, Window window, Atom name, Atom wanted, long length)
    {
        unsigned long after = 0;
        if (XGetWindowProperty(display, window, name, 0, length, False, wanted, &type, &format, &count, &after,
                               &data) != Success)
            data = nullptr;
    }
    ~Property()
    {
        if (data != nullptr)
            XFree(data);
    }
    // Two copies would free the same Xlib buffer.
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    Atom type = None;
    // With 8 the data holds bytes; with 32 it holds C longs, even where a long has 64 bits.
    int format = 0;
    // Counts items of that format, not bytes.
    unsigned long count = 0;
    unsigned char* data = nullptr;
};

// Gives the same empty string for an unset property and for one of another type, which is what
// lets title fall back to the older name.
std::string property(Display* display, Window window, Atom name, Atom type)
{
    const Property value(display, window, name, type, 1024);
    if (value.data == nullptr || value.type != type || value.format != 8)
        return std::string();
    return std::string(reinterpret_cast<const char*>(value.data), value.count);
}

// Shifts the masked bits down to bit 0 and scales them to 0..255. With the 5-bit mask 0xF800 the
// shift is 11 and max is 31, so a channel value of 31 gives 255 and 16 gives 131.
unsigned channel(unsigned long pixel, unsigned long mask)
{
    // The loop below looks for a set bit and would not end on an empty mask.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / max);
}

} // namespace

Connection::Connection()
{
    // The handler is process-wide, so it also covers other Xlib connections of the test program.
    // It is set first so that it is in place for the first request.
    XSetErrorHandler(ignoreError);
    m_display = XOpenDisplay(nullptr);
}

Connection::~Connection()
{
    if (m_display == nullptr)
        return;
    // Needs the open connection. The bindings belong to the server's keyboard map and would
    // outlive this client.
    UnmapText();
    XCloseDisplay(m_display);
}

namespace {

// The code points of UTF-8 text; empty with `ok` false when it is no UTF-8.
std::vector<unsigned long> codePoints(const std::string& utf8, bool& ok)
{
    std::vector<unsigned long> points;
    ok = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                             : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // The sequence takes extra + 1 bytes, so one cut off at the end of the text fails here,
        // before the loop below reads past it.
        if (extra < 0 || static_cast<std::size_t>(extra) >= utf8.size() - i) {
            ok = false;
            return {};
        }
        // Keeps the payload bits of the lead byte. For the bytes C3 A9, extra is 1 and the mask
        // 0x1F, which leaves 3; the next byte adds 0x29, so the point is (3 << 6) | 0x29 = 0xE9.
        unsigned long point = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                ok = false;
                return {};
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        points.push_back(point);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return points;
}

} // namespace

// Works from one snapshot of the keyboard map and hands out unused keycodes from the highest down.
// On failure the characters bound so far stay bound, and UnmapText still releases them because
// each was recorded.
bool Connection::MapText(const std::string& utf8)
{
    bool ok = false;
    const std::vector<unsigned long> points = codePoints(utf8, ok);
    if (m_display == nullptr || !ok)
        return false;
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1,
                                      &perKeycode);
    if (map == nullptr)
        return false;
    // A keycode is spare when none of its levels has a keysym. The map is one flat array of
    // perKeycode entries for each keycode, starting at minKeycode.
    auto spare = [&](int keycode) {
        for (int level = 0; level < perKeycode; ++level)
            if (map[(keycode - minKeycode) * perKeycode + level] != NoSymbol)
                return false;
        return true;
    };
    int next = maxKeycode;
    // Xlib's copy of the map does not know the keys bound here yet.
    std::set<unsigned long> bound;
    for (const unsigned long point : points) {
        // A repeated character must not use up a second keycode.
        if (!bound.insert(point).second)
            continue;
        // Latin-1 keysyms are the code points; the others are 0x01000000 + it.
        const KeySym keysym = point < 0x100 ? point : 0x01000000ul + point;
        if (XKeysymToKeycode(m_display, keysym) != 0)
            continue;
        while (next >= minKeycode && !spare(next))
            --next;
        if (next < minKeycode) {
            XFree(map);
            return false;
        }
        // The same keysym without and with Shift, so the state of Shift does not change the
        // character.
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(m_display, next, 2, both, 1);
        XSync(m_display, False);
        m_mappedKeycodes.push_back(static_cast<unsigned char>(next));
        // The snapshot still shows this keycode as empty, so stepping past it is what prevents a
        // second binding.
        --next;
    }
    XFree(map);
    return true;
}

// Clears just the keycodes that MapText recorded, and forgets them, so a second call rebinds
// nothing.
void Connection::UnmapText()
{
    if (m_display == nullptr)
        return;
    for (const unsigned char keycode : m_mappedKeycodes) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_display, keycode, 2, none, 1);
    }
    m_mappedKeycodes.clear();
    XSync(m_display, False);
}

std::string Connection::title(WindowId window)
{
    const std::string utf8 = property(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                                      XInternAtom(m_display, "UTF8_STRING", False));
    return utf8.empty() ? property(m_display, window, XA_WM_NAME, XA_STRING) : utf8;
}

std::string Connection::WindowType(WindowId window)
{
    if (m_display == nullptr)
        return std::string();
    std::string type;
    const Property value(m_display, window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 16);
    if (value.data != nullptr && value.type == XA_ATOM && value.format == 32 && value.count > 0) {
        // Format 32 items arrive as longs, the size of an Atom, so the first can be read in place.
        // A window may list several types in order of preference; the first counts.
        char* name = XGetAtomName(m_display, reinterpret_cast<const Atom*>(value.data)[0]);
        if (name != nullptr) {
            type = name;
            XFree(name);
        }
    }
    const std::string prefix = "_NET_WM_WINDOW_TYPE_";
    // _NET_WM_WINDOW_TYPE_DIALOG becomes DIALOG; an atom without the prefix is returned whole.
    return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

// An empty type selects the windows that set none, whereas in MappedWindows it accepts any type.
std::vector<WindowId> Connection::MappedWindowsOfType(const std::string& type)
{
    return mappedWindows([&](WindowId window) { return WindowType(window) == type; });
}

std::vector<WindowId> Connection::AllMappedWindows()
{
    return mappedWindows([](WindowId) { return true; });
}

std::vector<WindowId> Connection::MappedWindows(const std::string& wanted, const std::string& type)
{
    return mappedWindows(
        [&](WindowId window) { return title(window) == wanted && (type.empty() || WindowType(window) == type); });
}

// Returns the matches in the server's stacking order, bottom-most first, since XQueryTree lists
// the children that way. The filter runs on viewable windows with the connection open, so title
// needs no check of its own.
std::vector<WindowId> Connection::mappedWindows(const std::function<bool(WindowId)>& wanted)
{
    std::vector<WindowId> found;
    if (m_display == nullptr)
        return found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window can go away between the tree query and this call; it is then skipped like an
        // unmapped one.
        if (XGetWindowAttributes(m_display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        if (wanted(children[i]))
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool Connection::OverrideRedirect(WindowId window)
{
    XWindowAttributes attributes{};
    return m_display != nullptr && XGetWindowAttributes(m_display, window, &attributes) != 0
        && attributes.override_redirect != False;
}

bool Connection::TakesDeleteWindow(WindowId window)
{
    if (m_display == nullptr)
        return false;
    const Atom deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    // Zero means the window has no WM_PROTOCOLS list, and then there is nothing to free.
    if (XGetWMProtocols(m_display, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i)
            takes = takes || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return takes;
}

bool Connection::SendDeleteWindow(WindowId window)
{
    if (!TakesDeleteWindow(window))
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the message goes to the client that created the window. A true result
    // says the event was sent, not that the program acted on it.
    const bool sent = XSendEvent(m_display, window, False, NoEventMask, &event) != 0;
    XSync(m_display, False);
    return sent;
}

bool Connection::SendKey(WindowId window, unsigned long keysym)
{
    if (m_display == nullptr)
        return false;
    // Looks the key up in the current keyboard map; 0 means no key carries this keysym.
    const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
    if (keycode == 0)
        return false;
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    bool sent = true;
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = m_display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(m_display);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = keycode;
        const long mask = type == KeyPress ? KeyPressMask : KeyReleaseMask;
        // The send stands before `&& sent`, so the release still goes out when the press failed
        // and no key is left held down.
        sent = XSendEvent(m_display, window, True, mask, &event) != 0 && sent;
    }
    XSync(m_display, False);
    return sent;
}

bool Connection::SendClick(WindowId window, int x, int y)
{
    return sendClicks(window, x, y, 1);
}

bool Connection::SendDoubleClick(WindowId window, int x, int y)
{
    return sendClicks(window, x, y, 2);
}

// Sends one motion, then a press and release for each click: two clicks make five events. All of
// them carry the same position, in window and in root coordinates.
bool Connection::sendClicks(WindowId window, int x, int y, int clicks)
{
    if (m_display == nullptr)
        return false;
    const Window root = DefaultRootWindow(m_display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, root, x, y, &rootX, &rootY, &child))
        return false;
    std::vector<int> types{MotionNotify};
    for (int click = 0; click < clicks; ++click)
        types.insert(types.end(), {ButtonPress, ButtonRelease});
    bool sent = true;
    for (const int type : types) {
        XEvent event{};
        // The motion goes through the button struct as well: both event structs have the same
        // layout up to the state field.
        event.xbutton.type = type;
        event.xbutton.display = m_display;
        event.xbutton.window = window;
        event.xbutton.root = root;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = rootX;
        event.xbutton.y_root = rootY;
        event.xbutton.same_screen = True;
        event.xbutton.button = type == MotionNotify ? 0 : Button1;
        // An X event carries the state from just before it, so button 1 counts as held on the
        // release but not on the press.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        // No mask: the event goes to the window's owner, whatever it selected.
        sent = XSendEvent(m_display, window, False, 0, &event) != 0 && sent;
    }
    XSync(m_display, False);
    return sent;
}

// Asks for the root's child at the point, then translates the point into that child. The two
// out-pointers must be valid, as Xlib writes through them; they stay untouched when no window is
// there.
WindowId Connection::WindowAt(int x, int y, int* windowX, int* windowY)
{
    if (m_display == nullptr)
        return 0;
    const Window root = DefaultRootWindow(m_display);
    Window child = 0;
    int childX = 0;
    int childY = 0;
    // No window manager frames them: the root's child there is the top-level.
    if (!XTranslateCoordinates(m_display, root, root, x, y, &childX, &childY, &child) || child == 0)
        return 0;
    Window inner = 0;
    if (!XTranslateCoordinates(m_display, root, child, x, y, windowX, windowY, &inner))
        return 0;
    return child;
}

void Connection::Raise(WindowId window)
{
    if (m_display == nullptr)
        return;
    XRaiseWindow(m_display, window);
    XSync(m_display, False);
}

WindowId Connection::FocusedWindow()
{
    if (m_display == nullptr)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    // PointerRoot means the focus follows the pointer, so no particular window has it.
    return focus == PointerRoot || focus == None ? 0 : focus;
}

// Xlib answers from what it stored about the screen when connecting, without asking the server.
std::pair<int, int> Connection::ScreenSize()
{
    if (m_display == nullptr)
        return {0, 0};
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

bool Connection::IsAbove(WindowId upper, WindowId lower)
{
    if (m_display == nullptr)
        return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) == 0)
        return false;
    // Stays -1 for a window that is not a child of the root, which makes the answer false. With
    // the children A, B, C, C is at 2 and A at 0, so C is above A.
    int upperAt = -1;
    int lowerAt = -1;
    // Bottom-most first.
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == upper)
            upperAt = static_cast<int>(i);
        if (children[i] == lower)
            lowerAt = static_cast<int>(i);
    }
    if (children != nullptr)
        XFree(children);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// XGetImage needs a viewable window that lies wholly on the screen, and otherwise the result is
// empty. Parts covered by other windows may hold undefined pixels, so Raise comes first when
// windows overlap.
Pixels Connection::Grab(WindowId window)
{
    Pixels pixels;
    XWindowAttributes attributes{};
    if (m_display == nullptr || XGetWindowAttributes(m_display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return pixels;
    XImage* image =
        XGetImage(m_display, window, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.argb.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // On a visual with 8 bits a channel, 0x336699 becomes 0xFF336699; other depths are
            // scaled by channel.
            pixels.argb.push_back(0xFF000000u | channel(pixel, image->red_mask) << 16 |
                                  channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

Pixels Connection::WindowIcon(WindowId window)
{
    Pixels icon;
    if (m_display == nullptr)
        return icon;
    // CARDINALs of 32 bits, which Xlib hands over as longs: the width, the
    // height, then the pixels as ARGB, one icon after another.
    const Property value(m_display, window, XInternAtom(m_display, "_NET_WM_ICON", False), XA_CARDINAL, 1L << 16);
    if (value.data == nullptr || value.type != XA_CARDINAL || value.format != 32 || value.count < 2)
        return icon;
    const auto* cardinals = reinterpret_cast<const unsigned long*>(value.data);
    const unsigned long width = cardinals[0];
    const unsigned long height = cardinals[1];
    // The size comes from the other program. The limit of 1024 a side keeps the product small, and
    // the count must cover the two sizes plus all pixels: a 48 by 48 icon needs 2306 items.
    if (width == 0 || height == 0 || width > 1024 || height > 1024 || value.count < 2 + width * height)
        return icon;
    icon.width = static_cast<int>(width);
    icon.height = static_cast<int>(height);
    // Each long carries a pixel in its low 32 bits, so the mask drops whatever a 64-bit long has
    // above them.
    for (unsigned long i = 0; i < width * height; ++i)
        icon.argb.push_back(static_cast<uint32_t>(cardinals[2 + i] & 0xFFFFFFFFu));
    return icon;
}

// Asks the owner to convert the selection to UTF-8 into a property of a hidden window, then polls
// for its notice until the deadline. A timeout of 0 or less ends the wait before the first look.
std::string Connection::ClipboardText(int timeoutMs)
{
    if (m_display == nullptr)
        return std::string();
    const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    const Atom target = XInternAtom(m_display, "DV_CLIPBOARD_TEXT", False);
    if (XGetSelectionOwner(m_display, clipboard) == None)
        return std::string();
    // The owner answers by writing a property of a window of ours.
    const Window receiver = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(m_display, clipboard, utf8, target, receiver, CurrentTime);
    XFlush(m_display);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event{};
        // Takes just this receiver's notices off the queue and does not block, so the deadline
        // holds even if the owner hangs.
        if (!XCheckTypedWindowEvent(m_display, receiver, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // None means the owner refused the conversion. Otherwise the type is still checked, since
        // an owner that sends in increments puts INCR there instead of text.
        if (event.xselection.property != None) {
            const Property value(m_display, receiver, target, utf8, 1 << 20);
            if (value.data != nullptr && value.type == utf8 && value.format == 8)
                text.assign(reinterpret_cast<const char*>(value.data), value.count);
        }
        break;
    }
    // Reached on refusal and time-out too. The property goes with the window.
    XDestroyWindow(m_display, receiver);
    XSync(m_display, False);
    return text;
}

} // namespace XWindowClient
