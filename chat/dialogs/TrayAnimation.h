#pragma once
// The chat window's way into the tray: with window animation on, a frameless
// outline moves from the window to the tray icon (about 200 ms, on its own,
// deleting itself at the end); the window is hidden at once either way.
// The animation is the chat setting "window-animation" in "config.xml"
// (default off), handed over by the chat window when it reads its settings.
// GUI thread only.

#include <QRect>

class QWidget;

// How long the outline takes to reach the tray.
inline constexpr int TRAY_ANIMATION_MS = 200;
// The stand-in area at the bottom right of the work area when there is no tray icon.
inline constexpr int TRAY_AREA_WIDTH = 150;
inline constexpr int TRAY_AREA_HEIGHT = 30;

void setWindowAnimationEnabled(bool enabled);
bool isWindowAnimationEnabled();

// Where the window goes: the geometry of the first visible tray icon of the
// process when a system tray exists, else the right-most 150 by bottom-most
// 30 pixels of the primary screen's available geometry (empty without a
// screen).
QRect trayArea();

// Hides the window (null: nothing), after starting the outline when the
// animation is on.
void animateWindowToTray(QWidget* window);
