#pragma once
// The system-account handlers' boxes and their way to end the terminal. A
// handler runs inside the chat stream's reading of a stanza; a box's own
// event loop there could end and delete the stream under the reader, so
// the box comes from the event loop afterwards.

#include <QString>

namespace DVXmppChargeBoxes {

enum class Then { Nothing, CloseProgram };

// From the event loop: a critical box with no parent and the single button
// Yes (a test that asked for box logging gets the line instead); once it is
// closed, PROGRAM_CLOSE to the main loop when asked. At once when there is
// no application object (nothing would run it later).
void ShowCriticalLater(const QString& title, const QString& text, Then then);

} // namespace DVXmppChargeBoxes
