/*
 * Turns the bytes of a rules file into lines and back, and puts bytes on disk. Loading goes
 * through readCapped, then read, then describe for the wording of a refusal; saving goes through
 * encode, then write. The reader makes one pass over the bytes and stops at the first broken
 * limit, returning no lines in that case. The functions share no state: outcomes travel in the
 * ReadResult or in the error string.
 */
#include "AdBlockRulesFile.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QIODevice>

#include "AtomicFile.h"

namespace AdBlockRulesFile {

ReadResult read(const QByteArray& bytes)
{
    ReadResult result;
    if (bytes.size() > MAX_FILE_BYTES) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // The mark takes three bytes; left in, it would precede "[Adblock" and fail the prefix test.
    int start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int lineNumber = 0;
    bool header = true;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        const bool lastLine = end < 0;
        if (lastLine)
            end = bytes.size();
        ++lineNumber;
        if (!header && lineNumber > MAX_LINES + 1) {
            result.status = ReadStatus::TooManyLines;
            result.lineNumber = lineNumber;
            result.lines.clear();
            return result;
        }
        // Every "\r" before the line feed goes, so that what is written
        // back reads the same.
        int length = end - start;
        while (length > 0 && bytes.at(start + length - 1) == '\r')
            --length;
        // A decoded line is never longer than its bytes.
        const QString line = QString::fromUtf8(bytes.constData() + start, length);
        // Tested before the prefix, so an overlong first line is reported as BadHeader, not
        // LineTooLong.
        if (line.size() > MAX_LINE_CHARS) {
            if (header)
                result.header = line.left(HEADER_SHOWN_CHARS);
            result.status = header ? ReadStatus::BadHeader : ReadStatus::LineTooLong;
            result.lineNumber = lineNumber;
            result.lines.clear();
            return result;
        }
        if (header) {
            result.header = line.left(HEADER_SHOWN_CHARS);
            if (!line.startsWith(QLatin1String(HEADER_PREFIX))) {
                result.status = ReadStatus::BadHeader;
                return result;
            }
            header = false;
        } else {
            result.lines.append(line);
        }
        // A final line feed adds no empty line: "[Adblock]\n" gives no lines, "[Adblock]\n\n"
        // gives one empty one.
        start = end + 1;
        if (lastLine)
            break;
    }
    // An empty file has no header.
    result.status = header ? ReadStatus::BadHeader : ReadStatus::Read;
    return result;
}

QString describe(const ReadResult& result)
{
    switch (result.status) {
    case ReadStatus::Read:
        return QString();
    case ReadStatus::BadHeader:
        return QStringLiteral("adblock file does not start with [Adblock");
    case ReadStatus::LineTooLong:
        return QStringLiteral("line %1 is longer than %2 characters").arg(result.lineNumber).arg(MAX_LINE_CHARS);
    case ReadStatus::TooManyLines:
        return QStringLiteral("more than %1 rules").arg(MAX_LINES);
    case ReadStatus::TooLarge:
        return QStringLiteral("larger than %1 bytes").arg(MAX_FILE_BYTES);
    }
    return QString();
}

QByteArray encode(const QStringList& filters)
{
    QByteArray bytes(WRITTEN_HEADER);
    bytes += '\n';
    for (const QString& filter : filters) {
        bytes += filter.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

QByteArray readCapped(QIODevice& device)
{
    // A failed read gives an empty array, which read() then reports as BadHeader.
    return device.read(qint64(MAX_FILE_BYTES) + 1);
}

bool write(const QString& fileName, const QByteArray& bytes, QString* error)
{
    AtomicFile file(std::filesystem::path(QFile::encodeName(fileName).toStdString()));
    std::error_code ec;
    // Each step runs only if the one before succeeded, so Commit is not reached after a failed
    // Write, and ec describes the step that failed.
    if (file.Open(ec) && file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec) && file.Commit(ec))
        return true;
    if (error != nullptr)
        *error = QString::fromStdString(ec.message());
    return false;
}

}  // namespace AdBlockRulesFile
