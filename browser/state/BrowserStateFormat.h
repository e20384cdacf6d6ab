#pragma once
// Byte layouts of the saved tab state and window state (Qt data streams,
// big-endian) and their readers. A reader takes the whole record or nothing:
// any short, damaged or unknown record is refused with a reason, so the
// caller changes nothing. Any thread; no Qt widgets.

#include <optional>

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace BrowserState {

constexpr qint32 TAB_STATE_MARKER = 0xAA;
constexpr qint32 TAB_STATE_VERSION = 1;
constexpr qint32 WINDOW_STATE_MARKER = 0xBA;
constexpr qint32 WINDOW_STATE_VERSION = 3;
constexpr qint32 WINDOW_STATE_OLD_VERSION = 2;  // fields 3 to 11 only
// More tabs than this in one saved window is damage, not a session.
constexpr quint32 MAX_SAVED_TABS = 1000;
constexpr qint32 SESSION_MARKER = 0xEC;
constexpr qint32 SESSION_VERSION = 2;

struct TabState
{
    QStringList addresses;  // null for a tab that is no web tab
    qint32 currentIndex = -1;
    QList<QByteArray> histories;  // may be shorter than the addresses
};

struct WindowState
{
    qint32 version = WINDOW_STATE_VERSION;
    QSize size;
    bool toolBarShown = true;
    bool bookmarksBarShown = false;
    bool statusBarShown = true;
    QByteArray tabState;
    QByteArray splitterState;
    bool tabBarAlwaysShown = true;
    qint32 toolBarArea = 4;
    qint32 bookmarksBarArea = 4;
    bool maximized = false;
    bool fullScreen = false;
    bool menuBarVisible = true;
    bool menuBarFlag = true;
    bool statusBarFlag = true;
    QByteArray layout;
};

// A value or the reason the record was refused.
template <typename T>
struct Decoded
{
    std::optional<T> value;
    QString error;
    explicit operator bool() const { return value.has_value(); }
};

QByteArray EncodeTabState(const TabState& state);
Decoded<TabState> DecodeTabState(const QByteArray& bytes);

QByteArray EncodeWindowState(const WindowState& state);
Decoded<WindowState> DecodeWindowState(const QByteArray& bytes);

// The saved session: one window state per main window, newest first.
struct Session
{
    // Only the states read whole that are window states themselves, so a
    // damaged count or stream never yields more windows than bytes held.
    QList<QByteArray> windows;
    qint32 declaredCount = 0;
    // Why some of the record was dropped; empty when it read whole.
    QString damage;
};

QByteArray EncodeSession(const QList<QByteArray>& windowStates);
// Refused (empty, short header, another marker or version) or the windows
// that could be read.
Decoded<Session> DecodeSession(const QByteArray& bytes);

} // namespace BrowserState
