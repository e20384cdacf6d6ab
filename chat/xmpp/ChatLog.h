#pragma once
// The chat client's debug output: one Qt logging category, "drovane.chat".
// Traces only, never the program's log files; no password, proxy credential
// or TLS secret is ever written to it. Tests capture it with a message
// handler (qInstallMessageHandler).
//
//   qCDebug(chatLog, "SslSocket error: %d", result);

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(chatLog)
