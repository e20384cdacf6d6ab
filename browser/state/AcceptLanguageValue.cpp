/*
 * Builds one Accept-Language value from a stored list: headerValue takes each entry's tag from
 * entryTag, has isLanguageTag check it, and joins the accepted ones with falling weights.
 */
#include "AcceptLanguageValue.h"

#include <QDebug>

namespace AcceptLanguageValue {

bool isLanguageTag(const QString& tag)
{
    if (tag.isEmpty() || tag.size() > MAX_TAG_LENGTH)
        return false;
    for (const QChar c : tag) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString entryTag(const QString& entry)
{
    const int open = entry.indexOf(QLatin1Char('['));
    const int close = entry.indexOf(QLatin1Char(']'));
    // Also covers a "]" ahead of the "[": "x]y[en]" has its first "]" at 1 and its "[" at 3, so it
    // yields no tag.
    if (open < 0 || close <= open)
        return QString();
    return entry.mid(open + 1, close - open - 1);
}

QByteArray headerValue(const QStringList& entries)
{
    // Tenths, so that the tenth and later entries sit exactly at 0.1.
    int quality = 10;
    QStringList parts;
    for (const QString& entry : entries) {
        const QString tag = entryTag(entry);
        if (!isLanguageTag(tag)) {
            // Quoted, so a CR or LF shows escaped.
            qWarning() << "AcceptLanguageDialog: not a language tag, left out of Accept-Language:" << entry;
            continue;
        }
        if (parts.isEmpty())
            parts.append(tag);
        else
            parts.append(tag + QStringLiteral(";q=") + QString::number(quality / 10.0, 'f', 1));
        // Refused entries skip this step, so weights follow the accepted tags: the second gets
        // 0.9, the tenth 0.1, and later ones stay there.
        if (quality > 1)
            --quality;
    }
    return parts.join(QStringLiteral(", ")).toLatin1();
}

} // namespace AcceptLanguageValue
