#pragma once
// Reading one of the chat client's own settings files ("config.xml",
// "accounts.xml") into a DOM document with the limits such a file never
// reaches: a size cap, no DOCTYPE and no entity references (refused before
// the DOM parser sees the bytes), a depth cap; writing one whole. Any thread.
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

// Writes the bytes as the whole file through a temporary file and a rename,
// mode 0600 (the files name the user's own accounts and settings: nobody
// else reads them): a crash leaves the old or the new file. False with the
// reason in *error when it could not.
bool writeSettingsFile(const QString& path, const QByteArray& bytes, QString* error);
