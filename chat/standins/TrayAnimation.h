#pragma once
// Stands in for the chat shell's tray animation until the chat dialogs
// exist: no animation, the window is only hidden, which is how the real one
// ends too. GUI thread only.

class QWidget;

// Hides the window (null: nothing).
void animateWindowToTray(QWidget* window);
