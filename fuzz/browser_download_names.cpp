// A download's file name from the server's "Content-Disposition" value (the
// input's first line) and the address's path (the rest): never empty, never
// a "/" in it, never "." or "..", and always in the download folder.

#include "DownloadNames.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_download_names)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int newline = bytes.indexOf('\n');
    const QByteArray header = newline < 0 ? bytes : bytes.left(newline);
    const QString path = newline < 0 ? QString() : QString::fromUtf8(bytes.mid(newline + 1));
    const QString folder = QStringLiteral("/downloads/");
    const bool numbered = size % 2 == 0;
    // Some names taken, some free, so the numbering runs too.
    const auto exists = [](const QString& candidate) { return candidate.size() % 3 != 0; };
    const QString name = DownloadNames::DefaultFileName(folder, header, path, numbered, exists);
    DVFuzz::Check(name.startsWith(folder));
    const QString file = name.mid(folder.size());
    DVFuzz::Check(!file.isEmpty());
    DVFuzz::Check(!file.contains(QLatin1Char('/')));
    DVFuzz::Check(file != QLatin1String(".") && file != QLatin1String(".."));
    (void)DownloadNames::FromContentDisposition(bytes);
    return 0;
}
