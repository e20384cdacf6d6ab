#include "SettingsFileRepair.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSaveFile>
#include <QSysInfo>

namespace SettingsFileRepair {

namespace {

constexpr quint32 NULL_LENGTH = 0xFFFFFFFFu;

// Big-endian reads over the stream; every read checks the bytes left.
class Cursor
{
public:
    explicit Cursor(const QByteArray& bytes) : m_bytes(bytes) {}

    qint64 left() const { return m_bytes.size() - m_at; }
    bool skip(qint64 n)
    {
        if (n < 0 || n > left())
            return false;
        m_at += n;
        return true;
    }
    bool u32(quint32& value)
    {
        if (left() < 4)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(m_bytes.constData() + m_at);
        value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        m_at += 4;
        return true;
    }
    // A QString or QByteArray: its length in bytes (for QString an even
    // number), then the bytes; the null length has none.
    bool block(bool utf16)
    {
        quint32 length = 0;
        if (!u32(length))
            return false;
        if (length == NULL_LENGTH)
            return true;
        if (utf16 && length % 2 != 0)
            return false;
        return skip(length);
    }

private:
    const QByteArray& m_bytes;
    qint64 m_at = 0;
};

bool value(Cursor& in, int depth);

// A count of items each at least `smallest` bytes long, which the bytes left
// must be able to hold.
bool count(Cursor& in, qint64 smallest, quint32& n)
{
    return in.u32(n) && qint64(n) * smallest <= in.left();
}

// The value of a type (Qt 4 numbering, as a Qt 4.0 stream writes it).
bool typed(Cursor& in, quint32 type, int depth)
{
    quint32 n = 0;
    switch (type) {
    case 0:  // invalid: an empty string follows
    case 10:  // QString
    case 18:  // QLocale: its name
        return in.block(true);
    case 1:  // bool
    case 134:  // uchar
        return in.skip(1);
    case 7:  // QChar
    case 130:  // short
    case 133:  // ushort
        return in.skip(2);
    case 2:  // int
    case 3:  // uint
    case 14:  // QDate (Qt 4: a 32-bit day)
    case 15:  // QTime
    case 129:  // long
    case 132:  // ulong
    case 135:  // float
        return in.skip(4);
    case 4:  // qlonglong
    case 5:  // qulonglong
    case 6:  // double
    case 21:  // QSize
    case 25:  // QPoint
        return in.skip(8);
    case 16:  // QDateTime: date, time, time spec
        return in.skip(9);
    case 19:  // QRect
    case 22:  // QSizeF
    case 23:  // QLine
    case 26:  // QPointF
        return in.skip(16);
    case 20:  // QRectF
    case 24:  // QLineF
        return in.skip(32);
    case 67:  // QColor: spec and five 16-bit fields
        return in.skip(11);
    case 64:  // QFont: its family, then fields of fixed sizes
        return in.block(true);
    case 75:  // QKeySequence: a list of key codes
        if (!count(in, 4, n))
            return false;
        return in.skip(qint64(n) * 4);
    case 12:  // QByteArray
    case 17:  // QUrl (Qt 4.0: its encoded bytes)
        return in.block(false);
    case 13:  // QBitArray: bits, then their bytes
        if (!in.u32(n))
            return false;
        return in.skip((qint64(n) + 7) / 8);
    case 11:  // QStringList
        if (!count(in, 4, n))
            return false;
        for (quint32 i = 0; i < n; ++i)
            if (!in.block(true))
                return false;
        return true;
    case 9:  // QVariantList
        if (depth >= MAX_DEPTH || !count(in, 4, n))
            return false;
        for (quint32 i = 0; i < n; ++i)
            if (!value(in, depth + 1))
                return false;
        return true;
    case 8:  // QVariantMap
    case 28:  // QVariantHash
        if (depth >= MAX_DEPTH || !count(in, 8, n))
            return false;
        for (quint32 i = 0; i < n; ++i)
            if (!in.block(true) || !value(in, depth + 1))
                return false;
        return true;
    default:
        return false;
    }
}

// One QVariant: its type, then its value.
bool value(Cursor& in, int depth)
{
    quint32 type = 0;
    return in.u32(type) && typed(in, type, depth);
}

// Types whose stream holds counts or lengths, and the fixed ones above:
// what the check knows. Any other top-level type (a font, a key sequence) is
// left to Qt as it is.
bool known(quint32 type)
{
    return type <= 28 || type == 64 || type == 67 || type == 75 || (type >= 129 && type <= 135 && type != 131);
}

// Qt's INI escapes: \a \b \f \n \r \t \v \" \' \? \\, \x followed by hex
// digits, \ followed by octal digits.
int hexValue(char c)
{
    if (!std::isxdigit(static_cast<unsigned char>(c)))
        return -1;
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

QByteArray lockInfoHost(const QByteArray& info, qint64* pid)
{
    const QList<QByteArray> lines = info.split('\n');
    bool ok = false;
    *pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || *pid <= 0)
        *pid = 0;
    return lines.value(2).trimmed();
}

// As Qt writes a line: printable ASCII only (tabs and the rest escaped), not
// ending in an unescaped backslash (which would join the next line to it).
bool PlainWrittenValue(const QByteArray& value)
{
    for (const char c : value)
        if (c < 0x20 || c > 0x7E)
            return false;
    int backslashes = 0;
    for (int i = value.size() - 1; i >= 0 && value[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

struct IniLine
{
    int start = 0;
    int end = 0;  // the line end, or the semicolon that ends it, not included
    bool comment = false;
};

// The lines as QSettings reads them: blanks and line ends before a line are
// skipped; a line ends at a line feed or carriage return outside quotes, or at
// a semicolon outside quotes (the rest of the line is a comment); a backslash
// takes the next byte with it (a line end too, so the line goes on, and a CR
// LF or LF CR pair as one); a line that starts with a semicolon is a comment
// up to the first line end.
std::vector<IniLine> IniLines(const QByteArray& data)
{
    std::vector<IniLine> lines;
    const int n = data.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    int i = 0;
    while (true) {
        while (i < n && blank(data[i]))
            ++i;
        if (i >= n)
            break;
        IniLine line;
        line.start = i;
        if (data[i] == ';') {
            while (i < n && data[i] != '\n' && data[i] != '\r')
                ++i;
            line.end = i;
            line.comment = true;
            lines.push_back(line);
            continue;
        }
        bool quoted = false;
        while (i < n) {
            const char c = data[i];
            if (c == '\\') {
                i += 2;
                if (i < n && ((data[i - 1] == '\n' && data[i] == '\r') || (data[i - 1] == '\r' && data[i] == '\n')))
                    ++i;
                continue;
            }
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == '\n' || c == '\r' || c == ';'))
                break;
            ++i;
        }
        line.end = std::min(i, n);
        i = line.end;
        lines.push_back(line);
    }
    return lines;
}

} // namespace

bool VariantStreamSound(const QByteArray& stream)
{
    Cursor in(stream);
    quint32 type = 0;
    if (!in.u32(type))
        return false;
    if (type == 127) {
        // A type by name: a core type so named is checked as that type; a
        // name Qt does not know it refuses itself; a registered type of the
        // program's own is left to its own stream operator.
        QByteArray name;
        quint32 length = 0;
        if (!in.u32(length) || length == NULL_LENGTH || qint64(length) > in.left())
            return false;
        name = stream.mid(stream.size() - in.left(), int(length));
        in.skip(length);
        if (name.endsWith('\0'))
            name.chop(1);
        const int id = QMetaType::type(name.constData());
        if (id > 0 && id < QMetaType::User)
            return known(quint32(id)) && id <= 28 && typed(in, quint32(id), 0);
        return true;
    }
    // A type of Qt's that the browser never stores may still read a count
    // from the bytes (a polygon, an image): only the known ones are taken.
    if (!known(type))
        return type >= QMetaType::User;
    return typed(in, type, 0);
}

bool UnescapeIniValues(const QByteArray& written, QStringList* values)
{
    QStringList out;
    QString current;
    const int end = written.size();
    int i = 0;
    bool quoted = false;
    // Unquoted blanks count only between other characters of an item.
    int pendingBlanks = 0;
    bool itemStarted = false;
    const auto finishItem = [&] {
        out << current;
        current.clear();
        pendingBlanks = 0;
        itemStarted = false;
    };
    const auto add = [&](QChar c) {
        if (itemStarted)
            current += QString(pendingBlanks, QLatin1Char(' '));
        pendingBlanks = 0;
        itemStarted = true;
        current += c;
    };
    while (i < end) {
        const char c = written[i];
        if (c == '"') {
            quoted = !quoted;
            itemStarted = true;
            ++i;
            continue;
        }
        if (!quoted && c == ';')
            break;  // a comment
        if (!quoted && c == ',') {
            finishItem();
            ++i;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            ++pendingBlanks;
            ++i;
            continue;
        }
        if (c != '\\') {
            add(QChar(ushort(uchar(c))));
            ++i;
            continue;
        }
        if (++i >= end)
            return false;
        const char e = written[i];
        static const char simple[] = "abfnrtv\"'?\\";
        static const char meant[] = "\a\b\f\n\r\t\v\"'?\\";
        if (const char* at = static_cast<const char*>(memchr(simple, e, sizeof(simple) - 1))) {
            add(QChar(ushort(uchar(meant[at - simple]))));
            ++i;
        } else if (e == 'x') {
            uint code = 0;
            int digits = 0;
            for (++i; i < end && hexValue(written[i]) >= 0 && digits < 8; ++i, ++digits)
                code = code * 16 + uint(hexValue(written[i]));
            if (digits == 0 || code > 0xFFFF)
                return false;
            add(QChar(ushort(code)));
        } else if (e >= '0' && e <= '7') {
            uint code = 0;
            int digits = 0;
            for (; i < end && written[i] >= '0' && written[i] <= '7' && digits < 6; ++i, ++digits)
                code = code * 8 + uint(written[i] - '0');
            if (code > 0xFFFF)
                return false;
            add(QChar(ushort(code)));
        } else {
            return false;
        }
    }
    if (quoted)
        return false;
    finishItem();
    *values = out;
    return true;
}

Result DropDamagedValues(const QString& path)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    file.close();
    static const QByteArray VARIANT = QByteArrayLiteral("@Variant(");
    static const QByteArray DATE_TIME = QByteArrayLiteral("@DateTime(");
    // A stream value needs an "@", written or escaped.
    if (!bytes.contains('@') && !bytes.contains('\\'))
        return result;

    // What is dropped is cut from the bytes; everything else stays byte for byte.
    QByteArray kept;
    kept.reserve(bytes.size());
    int copiedTo = 0;
    QByteArray section;
    bool dropped = false;
    for (const IniLine& at : IniLines(bytes)) {
        if (at.comment)
            continue;
        const QByteArray line = bytes.mid(at.start, at.end - at.start);
        if (line.startsWith('['))
            section = line.trimmed();
        // The first "=" that no backslash escapes: Qt's own split of key and value.
        int equals = -1;
        bool quoteBefore = false;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
            } else if (line[i] == '"') {
                quoteBefore = true;
            } else if (line[i] == '=') {
                equals = i;
                break;
            }
        }
        if (equals < 0)
            continue;
        // An empty key too: Qt reads "=value" as a value of its own.
        const QByteArray value = line.mid(equals + 1);
        const bool mayHoldStream = value.contains('@') || value.contains('\\');
        // Qt's writer leaves only printable ASCII (it escapes the rest, line
        // ends too), no quote in a key, no line that goes on into the next,
        // and no escape the unescaping refuses. A line that is otherwise is
        // damaged, and Qt's own reading of it may still find a stream to
        // decode: it goes.
        const bool spansLines = line.contains('\n') || line.contains('\r');
        bool sound = true;
        if (spansLines) {
            sound = !line.contains('@') && !line.contains('\\');
        } else if (mayHoldStream) {
            QStringList items;
            sound = !quoteBefore && PlainWrittenValue(line) && UnescapeIniValues(value, &items);
            for (const QString& text : qAsConst(items)) {
                if (!sound)
                    break;
                if (text.startsWith(QLatin1String(VARIANT))) {
                    sound = text.endsWith(QLatin1Char(')')) &&
                            VariantStreamSound(text.mid(VARIANT.size(), text.size() - VARIANT.size() - 1).toLatin1());
                } else if (text.startsWith(QLatin1String(DATE_TIME))) {
                    // Qt decodes this one as a whole variant too (a Qt 5.6 stream);
                    // it writes only a date and time there, which holds no count.
                    const QByteArray stream = text.mid(DATE_TIME.size()).toLatin1();
                    Cursor in(stream);
                    quint32 type = 0;
                    sound = text.endsWith(QLatin1Char(')')) && in.u32(type) && type == QMetaType::QDateTime;
                }
            }
        }
        if (sound)
            continue;
        const QString key = QString::fromUtf8(section + ' ' + line.left(equals).trimmed());
        qWarning().noquote() << "Settings: dropped the damaged value of" << key << "in" << path;
        result.droppedKeys << key;
        dropped = true;
        kept += bytes.mid(copiedTo, at.start - copiedTo);
        copiedTo = at.end;
    }
    if (!dropped)
        return result;
    kept += bytes.mid(copiedTo);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
        qWarning().noquote() << "Settings: could not write" << path << "without its damaged values:" << out.errorString();
        result.rewriteFailed = true;
    }
    return result;
}

bool RemoveStaleLock(const QString& path)
{
    const QString lockPath = path + QStringLiteral(".lock");
    QFile lock(lockPath);
    if (!lock.exists())
        return false;
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const QByteArray info = lock.read(4096);
    lock.close();
    qint64 pid = 0;
    const QByteArray host = lockInfoHost(info, &pid);
    bool stale = false;
    if (info.trimmed().isEmpty() || pid == 0) {
        // A writer killed between creating the file and writing its line.
        stale = true;
    } else if (host.isEmpty() || host == QSysInfo::machineHostName().toUtf8()) {
        stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (!stale)
        return false;
    if (!QFile::remove(lockPath))
        return false;
    qWarning().noquote() << "Settings: removed the stale lock" << lockPath;
    return true;
}

Result Repair(const QString& path)
{
    const bool removed = RemoveStaleLock(path);
    Result result = DropDamagedValues(path);
    result.staleLockRemoved = removed;
    return result;
}

} // namespace SettingsFileRepair
