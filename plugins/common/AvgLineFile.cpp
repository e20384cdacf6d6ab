/*
 * Converts moving-average lines to and from the bytes of a settings file and does the file access
 * around that. Reading is done by hand, field by field, so that each length and range is checked
 * before use, while writing leaves the layout to QDataStream; a change to one side needs the same
 * change in the other. Read hands the bytes to Decode, and Write gets them from Encode.
 */
#include "AvgLineFile.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include "ByteReader.h"

namespace {

constexpr uint32_t NULL_TEXT = 0xFFFFFFFF;
constexpr int8_t SPEC_RGB = 1;
// Period, the shortest name (a null one) and the colour.
constexpr uint64_t MIN_RECORD_BYTES = 4 + 4 + 1 + 5 * 2;

bool readU16BE(ByteReader& in, uint16_t& value)
{
    uint8_t bytes[2] = {0, 0};
    if (!in.ReadBytes(bytes, 2))
        return false;
    value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

// Returns false so that a caller can set the error and leave in one statement.
bool failWith(QString& error, const char* text)
{
    error = QString::fromLatin1(text);
    return false;
}

bool readName(ByteReader& in, QString& name)
{
    uint32_t bytes = 0;
    if (!in.ReadU32BE(bytes))
        return false;
    if (bytes == NULL_TEXT) {
        name = QString();
        return true;
    }
    // The length is checked against the bytes left before the string is allocated, so a damaged
    // length cannot ask for a huge buffer. This also covers the unchecked reads in the loop below.
    if (bytes % 2 != 0 || !in.Has(bytes)) {
        in.Fail();
        return false;
    }
    QString text(static_cast<int>(bytes / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        uint16_t unit = 0;
        readU16BE(in, unit);
        text[i] = QChar(unit);
    }
    // Length 0 means an empty name, not a null one; keeping the two apart lets Encode write the
    // same length back.
    name = text.isNull() ? QStringLiteral("") : text;
    return in.Ok();
}

bool readColor(ByteReader& in, QColor& color)
{
    uint8_t spec = 0;
    uint16_t alpha = 0, red = 0, green = 0, blue = 0, pad = 0;
    if (!in.ReadU8(spec) || !readU16BE(in, alpha) || !readU16BE(in, red) || !readU16BE(in, green)
        || !readU16BE(in, blue) || !readU16BE(in, pad))
        return false;
    if (static_cast<int8_t>(spec) != SPEC_RGB || pad != 0) {
        in.Fail();
        return false;
    }
    // The file has alpha first, but fromRgba64 takes it last.
    color = QColor::fromRgba64(red, green, blue, alpha);
    return true;
}

} // namespace

namespace AvgLineFile {

bool Decode(const uint8_t* data, std::size_t size, std::size_t capacity, std::vector<AvgLine>& lines,
            QString& error)
{
    ByteReader in(data, size);
    uint32_t count = 0;
    if (!in.ReadU32BE(count))
        return failWith(error, "no line count");
    // The product is 64 bits wide, so a large count cannot wrap to a small one. At 19 bytes a
    // record, a count of 2 needs 38 bytes after the count field.
    if (!in.Has(uint64_t{count} * MIN_RECORD_BYTES))
        return failWith(error, "more lines counted than the file holds");
    std::vector<AvgLine> read;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t days = 0;
        AvgLine line;
        if (!in.ReadU32BE(days) || !readName(in, line.name) || !readColor(in, line.color))
            return failWith(error, "a line record is cut or damaged");
        // Compared while still unsigned: 0xFFFFFFFF is refused as too large and never becomes a
        // period of -1.
        if (days < static_cast<uint32_t>(MIN_PERIOD) || days > static_cast<uint32_t>(MAX_PERIOD))
            return failWith(error, "a period outside 1-9999");
        line.days = static_cast<int>(days);
        // Lines past the table are read to check the file, then dropped.
        if (read.size() < capacity)
            read.push_back(line);
    }
    if (!in.AtEnd())
        return failWith(error, "bytes after the last line");
    // Assigned only after the whole file has passed, which leaves the caller's lines untouched on
    // every failure.
    lines = std::move(read);
    return true;
}

// The fixed stream version keeps the layout the same under newer Qt releases. toRgb is needed
// because a colour held as HSV, say, would be written with a spec that readColor refuses.
QByteArray Encode(const AvgLine* lines, std::size_t count)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << static_cast<quint32>(count);
    for (std::size_t i = 0; i < count; ++i)
        out << static_cast<quint32>(lines[i].days) << lines[i].name << lines[i].color.toRgb();
    return bytes;
}

bool Read(const QString& path, std::size_t capacity, std::vector<AvgLine>& lines, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, "cannot be opened");
    if (file.size() > MAX_FILE_BYTES)
        return failWith(error, "larger than a settings file can be");
    // read(n) reserves n bytes: ask for what the file says it holds, and one
    // more to see it did not grow past the cap meanwhile.
    const QByteArray bytes = file.read(file.size() + 1);
    if (bytes.size() > MAX_FILE_BYTES)
        return failWith(error, "larger than a settings file can be");
    return Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                  capacity, lines, error);
}

bool Write(const QString& path, const AvgLine* lines, std::size_t count)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = Encode(lines, count);
    // After a short write commit is not reached, and QSaveFile discards the temporary file when it
    // is destroyed.
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace AvgLineFile
