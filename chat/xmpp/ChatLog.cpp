#include "ChatLog.h"

// Debug lines (the stanza copies among them, which carry message bodies) are
// off unless a logging rule turns them on; warnings always go out.
Q_LOGGING_CATEGORY(chatLog, "drovane.chat", QtInfoMsg)
