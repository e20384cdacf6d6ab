#include "InstanceMessages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

namespace InstanceMessages {

Word FirstWord(const QByteArray& bytes, bool cut)
{
    Word word;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    int begin = 0;
    while (begin < text.size() && text.at(begin).isSpace())
        ++begin;
    int end = begin;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    // A sequence cut off at the end touches the first word when nothing but
    // blanks come before it or the word runs to the end.
    if (!cut && state.remainingChars > 0 && end == text.size()) {
        word.kind = Kind::Refused;
        word.refusal = QStringLiteral("word not in UTF-8");
        return word;
    }
    if (begin == end) {
        if (cut) {
            word.kind = Kind::Refused;
            word.refusal = QStringLiteral("nothing but blanks up to the limit");
        }
        return word;
    }
    // A cut sequence at the very end of a cut read is not the sender's fault,
    // but the word then runs to the end and is refused anyway.
    if (end == text.size() && cut) {
        word.kind = Kind::Refused;
        word.refusal = QStringLiteral("word longer than %1 bytes").arg(MAX_WORD_BYTES);
        return word;
    }
    word.text = text.mid(begin, end - begin);
    if (state.invalidChars > 0 && word.text.contains(QChar::ReplacementCharacter)) {
        word.kind = Kind::Refused;
        word.refusal = QStringLiteral("word not in UTF-8");
        word.text.clear();
        return word;
    }
    if (!word.text.startsWith(CommandPrefix())) {
        word.kind = Kind::Address;
    } else if (word.text.startsWith(GetWinIdCommand())) {
        word.kind = Kind::GetWinId;
    } else if (word.text.startsWith(WinIdPrefix())) {
        word.kind = Kind::WinId;
        if (word.text.startsWith(WinIdAnswerPrefix())) {
            bool ok = false;
            const quint64 id = word.text.mid(WinIdAnswerPrefix().size()).toULongLong(&ok);
            word.winId = ok ? id : 0;
        }
    } else {
        word.kind = Kind::OtherCommand;
    }
    return word;
}

namespace {

Address refusedAddress(const QString& why)
{
    Address address;
    address.refusal = why;
    return address;
}

Address existingFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute())
        return refusedAddress(QStringLiteral("not an absolute path"));
    if (!info.isFile())
        return refusedAddress(QStringLiteral("no such file"));
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return refusedAddress(QStringLiteral("no such file"));
    Address address;
    address.url = QUrl::fromLocalFile(canonical);
    return address;
}

} // namespace

Address AddressToOpen(const QString& word)
{
    if (word.isEmpty())
        return refusedAddress(QStringLiteral("empty"));
    if (word.startsWith(QLatin1Char('/')))
        return existingFile(word);
    const QUrl url(word, QUrl::StrictMode);
    if (!url.isValid())
        return refusedAddress(QStringLiteral("not an address"));
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return refusedAddress(QStringLiteral("no host"));
        Address address;
        address.url = url;
        return address;
    }
    if (scheme == QLatin1String("file")) {
        if (!url.host().isEmpty())
            return refusedAddress(QStringLiteral("file address of another host"));
        return existingFile(url.toLocalFile());
    }
    return refusedAddress(scheme.isEmpty() ? QStringLiteral("neither an address nor an absolute path")
                                           : QStringLiteral("scheme not opened: ") + scheme);
}

Address DroppedAddress(Offer offer, const QList<QUrl>& urls, const QString& text)
{
    // A drop's URLs were parsed by whoever made them; their encoded form is
    // what is checked, as a word from another program would be.
    const QString word = !urls.isEmpty() ? urls.first().toString(QUrl::FullyEncoded) : text.trimmed();
    if (word.isEmpty())
        return refusedAddress(urls.isEmpty() ? QStringLiteral("nothing offered") : QStringLiteral("empty address"));
    Address address = AddressToOpen(word);
    if (!address.url.isValid())
        return address;
    if (address.url.isLocalFile()) {
        if (offer != Offer::Drop)
            return refusedAddress(QStringLiteral("a file is opened only when dropped"));
        return address;
    }
    // A tolerant reading would fix up what the strict one let through
    // differently the next time ("https://s##" and the like): keep only a
    // form that reads back as itself.
    const QUrl once(address.url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    const QUrl twice(once.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!once.isValid() || once != twice || once.scheme() != address.url.scheme() || once.host().isEmpty())
        return refusedAddress(QStringLiteral("address does not read back as itself"));
    address.url = once;
    return address;
}

QString LoggedOffer(const QString& offered, int maxChars)
{
    // The offered text is anyone's.
    static const QRegularExpression password(QStringLiteral("(//[^/?#\\s:@]*):[^/?#\\s]*@"));
    const QUrl asAddress(offered);
    QString shown = asAddress.password().isEmpty() ? offered : asAddress.toString(QUrl::RemovePassword);
    shown.replace(password, QStringLiteral("\\1@"));
    shown.truncate(maxChars);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');
    }
    return shown;
}

QByteArray WinIdAnswer(quint64 id)
{
    return (WinIdAnswerPrefix() + QString::number(id)).toUtf8();
}

} // namespace InstanceMessages
