#pragma once
// Reading one of the chat client's own settings files ("config.xml",
// "accounts.xml") into a DOM document with the limits such a file never
// reaches: a size cap, no DOCTYPE and no entity references (refused before
// the DOM parser sees the bytes), a depth cap. Any thread.
//
//   QString error;
//   const QDomDocument document = readSettingsDocument(bytes, MAX_BYTES, MAX_DEPTH, error);
//   if (document.isNull())
//       qCDebug(chatLog, "refused: %s", qUtf8Printable(error));

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// A null document with the reason in `error` when the bytes are refused or
// do not parse; `error` is emptied otherwise.
QDomDocument readSettingsDocument(const QByteArray& bytes, int maxBytes, int maxDepth, QString& error);
