/*
 * Chooses the path a download is saved under. DefaultFileName asks FromContentDisposition for the
 * server's name, falls back to the address's path, and passes either through Split, which strips
 * folders and replaces an unusable base. Only then are the folder and, if wanted, a number added,
 * so the folder is not subject to that stripping.
 */
#include "DownloadNames.h"

#include <QTextCodec>

namespace DownloadNames {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The percent-encoded value of "charset'language'value"; empty when the
// charset is neither UTF-8 nor ISO-8859-1 or the bytes are not of it.
QString decodeExtendedValue(const QByteArray& value)
{
    // The language between the two quotes is ignored: "UTF-8'en'a%20b" gives "a b". Without both
    // quotes the value is refused.
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QString();
    const QByteArray charset = value.left(first).toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    if (charset != "utf-8")
        return QString();
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    // Remaining characters mean the bytes stop inside a sequence. The empty result lets a plain
    // filename be used instead.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return QString();
    return text;
}

} // namespace

QString FromContentDisposition(const QByteArray& value)
{
    QString plain;
    QString extended;
    const int size = value.size();
    // The disposition type runs to the first ";".
    int pos = value.indexOf(';');
    if (pos < 0)
        return QString();
    // Each round starts with pos on a ";" and leaves it on the next one or at the end. Every path
    // through the body must keep this, since the first step skips one character unseen.
    while (pos < size) {
        ++pos;  // past the ";"
        while (pos < size && isBlank(value.at(pos)))
            ++pos;
        int nameEnd = pos;
        while (nameEnd < size && value.at(nameEnd) != '=' && value.at(nameEnd) != ';')
            ++nameEnd;
        const QByteArray name = value.mid(pos, nameEnd - pos).trimmed().toLower();
        pos = nameEnd;
        if (pos >= size || value.at(pos) == ';')
            continue;
        ++pos;  // past the "="
        while (pos < size && isBlank(value.at(pos)))
            ++pos;
        QByteArray parameter;
        if (pos < size && value.at(pos) == '"') {
            ++pos;
            while (pos < size && value.at(pos) != '"') {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the text. A backslash in last place is kept.
                if (value.at(pos) == '\\' && pos + 1 < size)
                    ++pos;
                parameter.append(value.at(pos));
                ++pos;
            }
            // Past the closing quote to the next ";".
            while (pos < size && value.at(pos) != ';')
                ++pos;
        } else {
            const int end = value.indexOf(';', pos);
            const int stop = end < 0 ? size : end;
            parameter = value.mid(pos, stop - pos).trimmed();
            pos = stop;
        }
        // The first usable value of each kind wins; one that decodes to nothing leaves room for a
        // later one. Both are collected because the extended form is preferred even when it comes
        // second.
        if (name == "filename*" && extended.isEmpty())
            extended = decodeExtendedValue(parameter);
        else if (name == "filename" && plain.isEmpty())
            plain = QString::fromLatin1(parameter);
    }
    return extended.isEmpty() ? plain : extended;
}

NameSplit Split(const QString& path)
{
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    NameSplit split;
    // Only the last dot splits: "a/b.tar.gz" gives "b.tar" and ".gz", while "file." loses its dot.
    split.base = dot < 0 ? last : last.left(dot);
    const QString suffix = dot < 0 ? QString() : last.mid(dot + 1);
    bool onlyDots = true;
    for (const QChar c : qAsConst(split.base))
        onlyDots = onlyDots && c == QLatin1Char('.');
    // An empty base counts as only dots, as the loop never ran: ".bashrc" becomes
    // "unnamed_download.bashrc", and ".." becomes "unnamed_download".
    if (onlyDots)
        split.base = UnnamedBase();
    if (!suffix.isEmpty())
        split.extension = QLatin1Char('.') + suffix;
    return split;
}

QString DefaultFileName(const QString& folder, const QByteArray& contentDisposition, const QString& urlPath,
                        bool numbered, const std::function<bool(const QString&)>& exists)
{
    QString path = FromContentDisposition(contentDisposition);
    if (path.isEmpty())
        path = urlPath;
    const NameSplit split = Split(path);
    QString name = folder + split.base + split.extension;
    if (!numbered || !exists(name))
        return name;
    // The number goes before the extension: with report.pdf and report-1.pdf present, the result
    // is report-2.pdf. If every number is taken, the last name tried is returned although it
    // exists.
    for (int n = 1; n <= MAX_NUMBER; ++n) {
        name = folder + split.base + QLatin1Char('-') + QString::number(n) + split.extension;
        if (!exists(name))
            break;
    }
    return name;
}

} // namespace DownloadNames
