#pragma once
// The chat client's debug output: one Qt logging category, "drovane.chat".
// Traces only, never the program's log files; no password, proxy credential
// or TLS secret is ever written to it. Its debug lines, the stanza copies
// among them, are off by default: the rule "drovane.chat.debug=true" (in
// QT_LOGGING_RULES) turns them on. Tests capture it with a message handler
// (qInstallMessageHandler) and turn the debug lines on while they do.
//
//   qCDebug(chatLog, "SslSocket error: %d", result);

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(chatLog)
