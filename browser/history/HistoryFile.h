#pragma once
// The byte layout of the history file and its reader and writers (QtCore only,
// so the fuzz build has them). The file is a sequence of records, oldest first:
// each is a QDataStream QByteArray (quint32 length, then the body) on a stream
// of version 12, big-endian; the body is quint32 version 23, the address
// (QString), the visit time (QDateTime) and the title (QString) at the same
// stream version. Any thread; one call per file at a time.

#include <filesystem>
#include <functional>

#include <QDataStream>
#include <QList>
#include <QString>

#include "HistoryEntry.h"

class QIODevice;

namespace HistoryFile {

constexpr int STREAM_VERSION = QDataStream::Qt_4_6;  // 12
constexpr quint32 RECORD_VERSION = 23;
// A body longer than this is skipped unread: no visit is anywhere near it, and
// the reader never allocates for what a damaged length claims.
constexpr quint32 MAX_RECORD_BYTES = 1u << 20;
// Permission bits of the history file (the user's visits are private).
constexpr unsigned FILE_MODE = 0600;

// Passes each read string through the caller's pool; empty: kept as read.
using StringPool = std::function<QString(const QString&)>;

struct ReadResult
{
    QList<HistoryEntry> entries;  // newest first (sorted when the file was not in order)
    bool neededSort = false;      // the records were not oldest first
    int recordsRead = 0;          // records whose bytes were all present
    int recordsSkipped = 0;       // of those: another version, damaged, invalid time or a repeat
    bool truncated = false;       // the last record ran past the end of the bytes
};

// Reads every record from the device's current position to its end. Never
// fails as a whole: what cannot be read is skipped and counted.
ReadResult read(QIODevice& device, const StringPool& pool = StringPool());

// One whole record (length and body) for the entry.
QByteArray encodeRecord(const HistoryEntry& entry);

// The records of entries[from] down to entries[0] (oldest first, the list being
// newest first). from -1: nothing.
QByteArray encodeRecords(const QList<HistoryEntry>& entries, int from);

enum class WriteResult { Written, OpenFailed, WriteFailed };

// Writes the bytes to a temporary file in the file's folder and renames it over
// the file, mode 0600. On failure the old file stays and *error says why.
WriteResult rewrite(const QString& fileName, const QByteArray& bytes, QString* error);

// Appends the bytes to the file (created with mode 0600 when missing). On
// failure *error says why; a partly written tail is cut off again when possible.
WriteResult append(const QString& fileName, const QByteArray& bytes, QString* error);

}  // namespace HistoryFile
