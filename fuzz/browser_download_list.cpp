// The download list kept in the settings, read from a damaged settings file:
// at most MAX_ENTRIES entries, each with an address and a location.

#include <string>

#include <QSettings>

#include "DownloadListFormat.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_download_list)
{
    // "@Variant(...)" values are Qt's own: QSettings decodes them with
    // QDataStream, which believes the counts it reads (a list of 2^32 - 1
    // items is allocated before anything is read), whatever key they stand
    // under and before the list's reader sees them; that is Qt's, not the
    // list's, to bound.
    const std::string bytes = DVFuzz::Bytes(data, size);
    if (bytes.find("@Variant(") != std::string::npos)
        return 0;
    // A name of its own per input: QSettings keeps what it read of a file.
    static unsigned long runs = 0;
    const std::string path = DVFuzz::ScratchFolder::Instance().Write(
        "downloads-" + std::to_string(++runs) + ".ini", bytes);
    {
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        const DownloadListFormat::Stored stored = DownloadListFormat::Read(settings);
        DVFuzz::Check(stored.entries.size() <= DownloadListFormat::MAX_ENTRIES);
        for (const DownloadListFormat::Entry& entry : stored.entries)
            DVFuzz::Check(!entry.url.isEmpty() && !entry.location.isEmpty());
    }
    DVFuzz::ScratchFolder::Instance().Clear();
    return 0;
}
