/*
 * Turns the list of saved logins into bytes and back, and splits a submitted form's body into
 * pairs. Writing goes from protect() through encode() and the append helpers; reading goes from
 * decode() through decodePlain() and readForm(), which share one ByteReader that holds the
 * position. The read helpers mirror the append helpers field by field, so a change on one side
 * needs the same change on the other.
 */
#include "AutoFillFile.h"

#include <cstring>
#include <string>

#include "ByteReader.h"
#include "Protect.h"

namespace {

// Tells a null text or array from an empty one, whose length is 0.
constexpr quint32 NULL_LENGTH = 0xFFFFFFFFu;
// The least bytes a record or an element takes: element count, address and
// name lengths and the flag; a field name and a value length.
constexpr quint64 MIN_RECORD_BYTES = 4 + 4 + 4 + 1;
constexpr quint64 MIN_ELEMENT_BYTES = 4 + 4;

// Shifts fix the byte order whatever the host's is: 258 is written as 00 00 01 02.
void appendUInt32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// The length counts bytes, not characters: "ab" is written as 00 00 00 04, then 00 61 00 62.
void appendString(QByteArray& out, const QString& text)
{
    if (text.isNull()) {
        appendUInt32(out, NULL_LENGTH);
        return;
    }
    appendUInt32(out, static_cast<quint32>(text.size()) * 2);
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        const char bytes[2] = {char(unit >> 8), char(unit)};
        out.append(bytes, 2);
    }
}

void appendBytes(QByteArray& out, const QByteArray& bytes)
{
    if (bytes.isNull()) {
        appendUInt32(out, NULL_LENGTH);
        return;
    }
    appendUInt32(out, static_cast<quint32>(bytes.size()));
    out.append(bytes);
}

// A length-prefixed run of bytes: null (0xFFFFFFFF) or a length no longer
// than what is left; `data` then points at it, already consumed.
bool readRun(ByteReader& in, const uint8_t*& data, uint32_t& length, bool& null)
{
    if (!in.ReadU32BE(length))
        return false;
    // The marker is tested before Skip, which would otherwise take it for a length of nearly 4
    // GiB.
    null = length == NULL_LENGTH;
    if (null)
        return true;
    // Taken before Skip moves on. It points into the reader's own buffer, so callers copy the
    // bytes out.
    data = in.Current();
    return in.Skip(length);
}

bool readString(ByteReader& in, QString& text)
{
    const uint8_t* p = nullptr;
    uint32_t bytes = 0;
    bool null = false;
    if (!readRun(in, p, bytes, null))
        return false;
    if (null) {
        text = QString();
        return true;
    }
    // Two bytes make one UTF-16 unit, so an odd length means damage.
    if ((bytes & 1u) != 0) {
        in.Fail();
        return false;
    }
    const int units = static_cast<int>(bytes / 2);
    // Length 0 gives an empty but non-null text, so null and empty come back as they were written.
    // Otherwise the loop below fills every unit.
    text = units == 0 ? QStringLiteral("") : QString(units, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < units; ++i)
        out[i] = QChar(static_cast<ushort>((p[2 * i] << 8) | p[2 * i + 1]));
    return true;
}

bool readBytes(ByteReader& in, QByteArray& bytes)
{
    const uint8_t* p = nullptr;
    uint32_t length = 0;
    bool null = false;
    if (!readRun(in, p, length, null))
        return false;
    bytes = null ? QByteArray() : QByteArray(reinterpret_cast<const char*>(p), static_cast<int>(length));
    return true;
}

// Reads the fields in the order encode() writes them. On false the form may be half filled, and
// decodePlain() drops it.
bool readForm(ByteReader& in, AutoFillFile::Form& form)
{
    uint32_t elements = 0;
    if (!in.ReadU32BE(elements))
        return false;
    // Refuses an element count that the bytes left cannot hold. The product is made in 64 bits:
    // 0x20000001 * 8 is 0x100000008, which would wrap to 8 in 32 bits.
    if (!in.Has(static_cast<quint64>(elements) * MIN_ELEMENT_BYTES)) {
        in.Fail();
        return false;
    }
    for (uint32_t i = 0; i < elements; ++i) {
        QString name;
        QString value;
        if (!readString(in, name) || !readString(in, value))
            return false;
        form.elements.append(qMakePair(name, value));
    }
    QByteArray url;
    uint8_t hasPassword = 0;
    if (!readBytes(in, url) || !readString(in, form.name) || !in.ReadU8(hasPassword))
        return false;
    form.url = QUrl::fromEncoded(url);
    form.hasPassword = hasPassword != 0;
    return true;
}

// data() detaches a shared array, and then only the new copy would be zeroed; so pass an array
// that nothing else shares.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace

namespace AutoFillFile {

// An empty list still gives four zero bytes, which decodePlain() reads as Plain with no records,
// not as Empty.
QByteArray encode(const QList<Form>& forms)
{
    QByteArray out;
    appendUInt32(out, static_cast<quint32>(forms.size()));
    for (const Form& form : forms) {
        appendUInt32(out, static_cast<quint32>(form.elements.size()));
        for (const auto& element : form.elements) {
            appendString(out, element.first);
            appendString(out, element.second);
        }
        appendBytes(out, form.url.toEncoded());
        appendString(out, form.name);
        out.append(char(form.hasPassword ? 1 : 0));
    }
    return out;
}

ReadResult decodePlain(const QByteArray& bytes)
{
    ReadResult result;
    result.layout = bytes.isEmpty() ? Layout::Empty : Layout::Plain;
    if (bytes.isEmpty())
        return result;
    ByteReader in(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    uint32_t count = 0;
    if (!in.ReadU32BE(count)) {
        result.error = QStringLiteral("the record count is cut short");
        return result;
    }
    result.announced = count;
    // The announced count is only an upper limit: 5 announced with 2 whole records present gives 2
    // forms, announced 5 and no error.
    for (uint32_t i = 0; i < count; ++i) {
        // The stream's end after a whole record ends the list.
        if (in.AtEnd())
            break;
        if (!in.Has(MIN_RECORD_BYTES)) {
            result.error = QStringLiteral("record %1 is cut short").arg(i + 1);
            break;
        }
        Form form;
        if (!readForm(in, form)) {
            result.error = QStringLiteral("record %1 is damaged or cut short").arg(i + 1);
            break;
        }
        result.forms.append(form);
    }
    // Surplus bytes set an error, but the records read so far stay in the result.
    if (result.error.isEmpty() && !in.AtEnd())
        result.error = QStringLiteral("%1 bytes after the last record").arg(in.Remaining());
    return result;
}

ReadResult decode(const QByteArray& content)
{
    const std::string text(content.constData(), static_cast<std::size_t>(content.size()));
    if (!Protect::IsProtected(text))
        return decodePlain(content);
    std::string clear;
    if (!Protect::Unprotect(text, clear)) {
        ReadResult result;
        result.layout = Layout::Protected;
        result.error = QStringLiteral("the protected data cannot be opened (damaged, or made under another key)");
        return result;
    }
    QByteArray plain(clear.data(), static_cast<int>(clear.size()));
    Protect::Wipe(clear);
    ReadResult result = decodePlain(plain);
    wipe(plain);
    // Replaces the Plain or Empty that decodePlain() reported for the inner bytes, so that load()
    // does not take the file for one stored in the clear.
    result.layout = Layout::Protected;
    return result;
}

QByteArray protect(const QList<Form>& forms, QString* error)
{
    QByteArray plain = encode(forms);
    std::string clear(plain.constData(), static_cast<std::size_t>(plain.size()));
    wipe(plain);
    std::string stored;
    const bool protectedOk = Protect::Protect(clear, stored);
    Protect::Wipe(clear);
    if (!protectedOk) {
        if (error != nullptr)
            *error = QStringLiteral("the data cannot be protected (no key for this user)");
        // The empty array is the sign of failure that save() tests for; error may be null.
        return QByteArray();
    }
    return QByteArray(stored.data(), static_cast<int>(stored.size()));
}

QList<QPair<QString, QString>> decodeFormBody(const QByteArray& body)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray& item : body.split('&')) {
        if (item.isEmpty())
            continue;
        // Only the first "=" divides: "a=b=c" gives the name "a" and the value "b=c".
        const int equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        value.replace('+', ' ');
        pairs.append(qMakePair(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)));
    }
    return pairs;
}

} // namespace AutoFillFile
