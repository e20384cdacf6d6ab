#pragma once
// The rules file of an ad-block list: a header line that begins with
// "[Adblock", then one rule per line, blank lines and "!" comments included.
// Read and written as UTF-8 (a UTF-8 byte-order mark is dropped); lines end
// in "\n", "\r"s before it are dropped. Lists come over plain http, so the
// reader caps the line length and the number of lines and refuses a file
// past either cap as a whole. QtCore only, so the fuzz build has it. Any
// thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace AdBlockRulesFile {

// What the header must begin with (case-sensitive), and what saving writes.
inline constexpr char HEADER_PREFIX[] = "[Adblock";
inline constexpr char WRITTEN_HEADER[] = "[Adblock Plus 0.7.1]";
// Characters of the header shown in the warning about a bad one.
constexpr int HEADER_SHOWN_CHARS = 1024;
// EasyList's longest line is a few thousand characters, its line count near
// 80,000; these leave room for lists ten times as large.
// Characters are UTF-16 units, as QString counts them.
constexpr int MAX_LINE_CHARS = 64 * 1024;
constexpr int MAX_LINES = 1000 * 1000;
// Files are read whole; EasyList is about 2 MB.
constexpr int MAX_FILE_BYTES = 64 * 1024 * 1024;

enum class ReadStatus { Read, BadHeader, LineTooLong, TooManyLines, TooLarge };

struct ReadResult
{
    ReadStatus status = ReadStatus::BadHeader;
    // The first line as read, cut to HEADER_SHOWN_CHARS (for the warning).
    QString header;
    // Every line after the header, in file order (empty unless Read).
    QStringList lines;
    // The 1-based line number that broke a cap (LineTooLong, TooManyLines).
    int lineNumber = 0;
};

ReadResult read(const QByteArray& bytes);

// Why a read was refused, for the warning; empty for Read.
QString describe(const ReadResult& result);

// WRITTEN_HEADER and each filter text, every line ending in "\n", as UTF-8.
QByteArray encode(const QStringList& filters);

// Reads at most MAX_FILE_BYTES + 1 bytes of the device, so read() sees a file
// past the cap as TooLarge.
QByteArray readCapped(QIODevice& device);

// Writes the bytes to a temporary file beside fileName and renames it over
// fileName, so a failure leaves the old file. On failure *error says why.
bool write(const QString& fileName, const QByteArray& bytes, QString* error);

}  // namespace AdBlockRulesFile
