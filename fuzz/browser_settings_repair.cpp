// A damaged browser settings file mended before QSettings reads it: the
// repair never crashes or over-reads, and whatever it keeps Qt then reads
// without believing a count the bytes cannot hold. The lines also go
// through the value unescaping and the stream check alone.

#include <string>

#include <QFile>
#include <QSettings>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SettingsFileRepair.h"

DV_FUZZ_TARGET(browser_settings_repair)
{
    const std::string bytes = DVFuzz::Bytes(data, size);
    QStringList items;
    if (SettingsFileRepair::UnescapeIniValues(QByteArray::fromStdString(bytes), &items))
        DVFuzz::Check(!items.isEmpty());
    SettingsFileRepair::VariantStreamSound(QByteArray::fromStdString(bytes));
    // A name of its own per input: QSettings keeps what it read of a file.
    static unsigned long runs = 0;
    const std::string path = DVFuzz::ScratchFolder::Instance().Write(
        "settings-" + std::to_string(++runs) + ".conf", bytes);
    const QString file = QString::fromStdString(path);
    SettingsFileRepair::DropDamagedValues(file);
    {
        QSettings settings(file, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            settings.value(key);
    }
    DVFuzz::ScratchFolder::Instance().Clear();
    return 0;
}
