// The download list kept in the settings, read from a damaged settings file:
// at most MAX_ENTRIES entries, each with an address and a location.

#include <QSettings>

#include "DownloadListFormat.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_download_list)
{
    // A name of its own per input: QSettings keeps what it read of a file.
    static unsigned long runs = 0;
    const std::string path = DVFuzz::ScratchFolder::Instance().Write(
        "downloads-" + std::to_string(++runs) + ".ini", DVFuzz::Bytes(data, size));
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
