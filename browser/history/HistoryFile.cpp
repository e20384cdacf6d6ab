/*
 * Turns visits into bytes and back, and puts bytes on disk by replacing the whole file or by
 * appending to it. read cuts the device into length-prefixed bodies, decodeBody takes each apart
 * through a BodyReader, and the usable visits are gathered newest first. encodeRecords walks such
 * a list backwards, so its bytes are oldest first, as the file is. Decoding is done by hand while
 * encoding uses QDataStream, so a change of the layout has to be made on both sides.
 */
#include "HistoryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QTime>

#include "AtomicFile.h"

namespace {

// QDataStream's length for a null string or array; an empty one has length 0.
constexpr quint32 NULL_LENGTH = 0xFFFFFFFFu;
constexpr int SPEC_LOCAL_UNKNOWN = -1;
constexpr int SPEC_LOCAL_DST = 1;
constexpr int SPEC_UTC = 2;
// The last time of a day is 86399999, so a count from here on is no time; the null marker
// 0xFFFFFFFF is caught by the same test.
constexpr qint64 MSECS_PER_DAY = 86400000;

// A record body, read with every length checked against the bytes left, so a
// damaged length never allocates more than the body holds.
class BodyReader
{
public:
    explicit BodyReader(const QByteArray& body) : m_data(body.constData()), m_left(body.size()) {}

    bool readUInt32(quint32& value)
    {
        if (m_left < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data);
        // Big-endian: 00 00 00 17 gives 23. Widening before the shift keeps a high first byte out
        // of an int's sign bit.
        value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        advance(4);
        return true;
    }

    bool readInt8(int& value)
    {
        if (m_left < 1)
            return false;
        // Plain char may be unsigned; the cast makes byte 0xFF read as -1 everywhere.
        value = static_cast<signed char>(*m_data);
        advance(1);
        return true;
    }

    bool readString(QString& text)
    {
        quint32 bytes = 0;
        if (!readUInt32(bytes))
            return false;
        if (bytes == NULL_LENGTH) {
            text = QString();
            return true;
        }
        // The length counts bytes, two per UTF-16 unit: "ab" is length 4, then 00 61 00 62. An odd
        // length cannot be a string.
        if ((bytes & 1u) != 0 || bytes > static_cast<quint64>(m_left))
            return false;
        const int units = static_cast<int>(bytes / 2);
        text = QString(units, Qt::Uninitialized);
        const auto* p = reinterpret_cast<const unsigned char*>(m_data);
        QChar* out = text.data();
        for (int i = 0; i < units; ++i)
            out[i] = QChar(static_cast<ushort>((p[2 * i] << 8) | p[2 * i + 1]));
        if (bytes == 0)
            text = QLatin1String("");
        advance(static_cast<int>(bytes));
        return true;
    }

    // Qt 4's layout: Julian day (0 for none), milliseconds since midnight
    // (0xFFFFFFFF for none), then the time spec as one signed byte.
    bool readDateTime(QDateTime& dateTime)
    {
        quint32 julianDay = 0;
        quint32 msecs = 0;
        int spec = 0;
        // All nine bytes are taken before any is judged, so the title after them is found even
        // when the visit has no time.
        if (!readUInt32(julianDay) || !readUInt32(msecs) || !readInt8(spec))
            return false;
        if (spec < SPEC_LOCAL_UNKNOWN || spec > SPEC_UTC)
            return false;
        // QDateTime takes a date without a time as midnight: no time, no visit.
        if (julianDay == 0 || msecs >= MSECS_PER_DAY) {
            dateTime = QDateTime();
            return true;
        }
        dateTime = QDateTime(QDate::fromJulianDay(julianDay), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)),
                             spec == SPEC_UTC ? Qt::UTC : Qt::LocalTime);
        static_assert(SPEC_LOCAL_DST < SPEC_UTC, "the local specs come before UTC");
        return true;
    }

private:
    void advance(int n)
    {
        m_data += n;
        m_left -= n;
    }

    const char* m_data;
    int m_left;
};

enum class BodyResult { Accepted, OtherVersion, Damaged };

// Tests the version before the fields, whose layout depends on it. The entry and the pool are
// touched only once the whole body has been read, so a damaged record leaves both as they were.
BodyResult decodeBody(const QByteArray& body, const HistoryFile::StringPool& pool, HistoryEntry& entry)
{
    BodyReader reader(body);
    quint32 version = 0;
    if (!reader.readUInt32(version))
        return BodyResult::Damaged;
    if (version != HistoryFile::RECORD_VERSION)
        return BodyResult::OtherVersion;
    QString url;
    QDateTime dateTime;
    QString title;
    if (!reader.readString(url) || !reader.readDateTime(dateTime) || !reader.readString(title))
        return BodyResult::Damaged;
    entry.url = pool ? pool(url) : url;
    entry.dateTime = dateTime;
    entry.title = pool ? pool(title) : title;
    return BodyResult::Accepted;
}

qint64 bytesLeft(QIODevice& device)
{
    return device.isSequential() ? device.bytesAvailable() : device.size() - device.pos();
}

} // namespace

namespace HistoryFile {

ReadResult read(QIODevice& device, const StringPool& pool)
{
    ReadResult result;
    QList<HistoryEntry> list;
    HistoryEntry lastInsertedItem;
    bool haveLast = false;
    while (!device.atEnd()) {
        char header[4];
        if (device.read(header, 4) != 4) {
            result.truncated = true;
            break;
        }
        const auto* h = reinterpret_cast<const unsigned char*>(header);
        const quint32 length = (quint32(h[0]) << 24) | (quint32(h[1]) << 16) | (quint32(h[2]) << 8) | quint32(h[3]);
        // Has to come before the length check, which would take 0xFFFFFFFF for a record running
        // past the end and stop the reading.
        if (length == NULL_LENGTH) {
            // A null array: a body of no bytes, so no version either.
            ++result.recordsRead;
            ++result.recordsSkipped;
            continue;
        }
        if (static_cast<qint64>(length) > bytesLeft(device)) {
            result.truncated = true;
            break;
        }
        // An oversized record that is wholly present is stepped over and reading goes on: 2 MiB
        // with 3 MiB left is skipped, with 1 MiB left it has already ended the loop above, as no
        // next record can be found.
        if (length > MAX_RECORD_BYTES) {
            if (device.skip(length) != static_cast<qint64>(length)) {
                result.truncated = true;
                break;
            }
            ++result.recordsRead;
            ++result.recordsSkipped;
            continue;
        }
        const QByteArray body = device.read(length);
        if (body.size() != static_cast<int>(length)) {
            result.truncated = true;
            break;
        }
        ++result.recordsRead;
        HistoryEntry item;
        // A repeat is measured against the last record kept, title included, so equal visits with
        // another one between them both stay.
        if (decodeBody(body, pool, item) != BodyResult::Accepted || !item.dateTime.isValid() ||
            (haveLast && item == lastInsertedItem)) {
            ++result.recordsSkipped;
            continue;
        }
        // The file is oldest first; a record older than the one before it
        // means the order was broken.
        if (haveLast && item.dateTime < lastInsertedItem.dateTime)
            result.neededSort = true;
        list.prepend(item);
        lastInsertedItem = item;
        haveLast = true;
    }
    // HistoryEntry orders newest first. Being stable, the sort leaves visits of equal time as
    // prepending put them, the later record first.
    if (result.neededSort)
        std::stable_sort(list.begin(), list.end());
    result.entries = list;
    return result;
}

QByteArray encodeRecord(const HistoryEntry& entry)
{
    QByteArray body;
    {
        QDataStream stream(&body, QIODevice::WriteOnly);
        stream.setVersion(STREAM_VERSION);
        // The order and widths must match decodeBody. Address "ab" with a null title makes 4 + 8 +
        // 9 + 4 = 25 bytes; streaming the body as an array adds its length, 29 in all.
        stream << RECORD_VERSION << entry.url << entry.dateTime << entry.title;
    }
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(STREAM_VERSION);
    stream << body;
    return record;
}

QByteArray encodeRecords(const QList<HistoryEntry>& entries, int from)
{
    QByteArray bytes;
    // A from past the end is clamped: with three entries, 5 starts at index 2. An empty list gives
    // -1 and no bytes.
    for (int i = std::min(from, entries.size() - 1); i >= 0; --i)
        bytes += encodeRecord(entries.at(i));
    return bytes;
}

WriteResult rewrite(const QString& fileName, const QByteArray& bytes, QString* error)
{
    AtomicFile file(std::filesystem::path(QFile::encodeName(fileName).toStdString()));
    file.SetMode(FILE_MODE);
    std::error_code ec;
    WriteResult result = WriteResult::Written;
    if (!file.Open(ec))
        result = WriteResult::OpenFailed;
    else if (!file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec) || !file.Commit(ec))
        result = WriteResult::WriteFailed;
    if (result != WriteResult::Written && error != nullptr)
        *error = QString::fromStdString(ec.message());
    return result;
}

WriteResult append(const QString& fileName, const QByteArray& bytes, QString* error)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, FILE_MODE);
    if (fd < 0) {
        if (error != nullptr)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return WriteResult::OpenFailed;
    }
    struct stat before {};
    // The size before writing is where a failed append is cut back to: if 10 of 29 bytes reach a
    // file of 1000, it returns to 1000.
    const bool sized = ::fstat(fd, &before) == 0;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, hence the loop; an interrupted call is repeated
        // from the same place.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is read before ftruncate and close can change it. A return of 0 sets none, so
            // a full disk is reported.
            if (error != nullptr)
                *error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            // A cut record would swallow the next one appended after it.
            if (sized) {
                const int cut = ::ftruncate(fd, before.st_size);
                (void)cut;
            }
            ::close(fd);
            return WriteResult::WriteFailed;
        }
        data += n;
        left -= n;
    }
    // close can be the first to report a failed write, so its result counts too.
    if (::close(fd) != 0) {
        if (error != nullptr)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

} // namespace HistoryFile
