#pragma once
// The file name a download is saved under: the server's "Content-Disposition"
// (its parameters as RFC 6266 and RFC 5987 read them) or the address's path,
// reduced to its last component, in the download folder, numbered past the
// files that exist. Outside input: the name is never empty, holds no "/" and
// is never "." or "..". Any thread; QtCore only.

#include <functional>

#include <QByteArray>
#include <QString>

namespace DownloadNames {

// The base a nameless download gets.
inline QString UnnamedBase() { return QStringLiteral("unnamed_download"); }
// How far "name-<n>.ext" is counted before the last number is taken as it is.
constexpr int MAX_NUMBER = 9999;

// The file name the header value gives, folder components and all: "filename*"
// (UTF-8 or ISO-8859-1, percent-encoded) before "filename" (quoted or a
// token; Latin-1); empty when it names none or only in a form not understood.
QString FromContentDisposition(const QByteArray& value);

struct NameSplit
{
    QString base;       // never empty, never only dots
    QString extension;  // with its leading ".", or empty
};

// The last component of the path: everything before its last dot and the
// rest. A nameless or dots-only component is "unnamed_download".
NameSplit Split(const QString& path);

// folder + base + extension, with the path from the header when it names a
// file, else the address's path. When numbered and exists() says a file of
// that name is there, base-1, base-2 ... up to MAX_NUMBER.
// folder: empty or ending in "/".
QString DefaultFileName(const QString& folder, const QByteArray& contentDisposition, const QString& urlPath,
                        bool numbered, const std::function<bool(const QString&)>& exists);

} // namespace DownloadNames
