// The download list kept in the settings, read from a damaged settings file:
// at most MAX_ENTRIES entries, each with an address and a location.

#include <string>

#include <QSettings>

#include "DownloadListFormat.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SettingsFileRepair.h"

DV_FUZZ_TARGET(browser_download_list)
{
    const std::string bytes = DVFuzz::Bytes(data, size);
    // A name of its own per input: QSettings keeps what it read of a file.
    static unsigned long runs = 0;
    const std::string path = DVFuzz::ScratchFolder::Instance().Write(
        "downloads-" + std::to_string(++runs) + ".ini", bytes);
    // As the terminal reads it: the damaged stored values dropped first
    // (QDataStream believes the counts of an "@Variant(...)" value).
    SettingsFileRepair::DropDamagedValues(QString::fromStdString(path));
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
