#pragma once
// The browser's settings files mended before the first QSettings opens them.
// QSettings decodes an "@Variant(...)" or "@DateTime(...)" value with
// QDataStream, which believes the counts it reads (a damaged list count
// allocates gigabytes and ends the program), and a writable QSettings waits
// 30 s on a lock file that a killed process left empty. Here a value whose
// stream does not decode within its own bytes is dropped from the file (one
// log line each; every other byte kept, the file rewritten through a
// temporary), and a lock whose owner is gone is
// removed. Any thread, before any QSettings of the file exists; QtCore only.
//
//   SettingsFileRepair::Repair(settingsPath);   // then QSettings as usual

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SettingsFileRepair {

// How deep values may nest inside lists and maps.
constexpr int MAX_DEPTH = 16;

// Whether the bytes (the QDataStream of a QVariant, version Qt 4.0, as
// QSettings writes them between "@Variant(" and ")") decode within
// themselves: every count and length fits the bytes left. Types whose layout
// holds no count are taken as they are.
bool VariantStreamSound(const QByteArray& stream);

// The items of an INI value as written after "key=" (quotes, escapes and
// commas as QSettings writes them), unescaped; one item for a plain value.
// False for an escape or quote Qt would not write.
bool UnescapeIniValues(const QByteArray& written, QStringList* values);

struct Result
{
    QStringList droppedKeys;  // "[section] key" of each dropped value
    bool staleLockRemoved = false;
    bool rewriteFailed = false;
};

// Drops the damaged "@Variant(" values of the file (none: nothing written).
Result DropDamagedValues(const QString& path);
// Removes "<path>.lock" when it is empty or names a process that is gone on
// this host; true when it was removed.
bool RemoveStaleLock(const QString& path);
// Both, the lock first.
Result Repair(const QString& path);

} // namespace SettingsFileRepair
