#pragma once
// The system-account handlers' boxes and their way to end the terminal.

#include <QString>

namespace DVXmppChargeBoxes {

// A critical box with no parent and the single button Yes; a test that
// asked for box logging gets the line instead. Returns when it is closed.
void ShowCritical(const QString& title, const QString& text);

// PROGRAM_CLOSE to the main loop: the GUI loop then closes the main window.
void CloseProgram();

} // namespace DVXmppChargeBoxes
