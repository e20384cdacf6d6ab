// The browser's history file: never more entries than records read whole,
// each with a valid time, newest first, and what loads writes back to whole
// records of this version (sorting may bring repeats side by side, which the
// second read folds).

#include <cstdlib>

#include <QBuffer>

#include "FuzzTarget.h"
#include "HistoryFile.h"

DV_FUZZ_TARGET(browser_history_file)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    buffer.open(QIODevice::ReadOnly);
    const HistoryFile::ReadResult read = HistoryFile::read(buffer);
    if (read.entries.size() > read.recordsRead - read.recordsSkipped || read.recordsRead > static_cast<int>(size / 4))
        std::abort();
    for (int i = 0; i < read.entries.size(); ++i) {
        if (!read.entries.at(i).dateTime.isValid())
            std::abort();
        if (i > 0 && read.entries.at(i).dateTime > read.entries.at(i - 1).dateTime)
            std::abort();  // newest first
    }
    const QByteArray again = HistoryFile::encodeRecords(read.entries, read.entries.size() - 1);
    QBuffer written;
    written.setData(again);
    written.open(QIODevice::ReadOnly);
    const HistoryFile::ReadResult twice = HistoryFile::read(written);
    if (twice.truncated || twice.recordsRead != read.entries.size() ||
        twice.entries.size() + twice.recordsSkipped != twice.recordsRead || (!read.neededSort && twice.recordsSkipped != 0))
        std::abort();
    return 0;
}
