// A stored Accept-Language list (entries split at "\n--\n", read as UTF-8)
// turned into the header's value: only tags of letters, digits and "-" come
// out, each once per good entry in order, the first bare and the others with
// q=0.9 down to 0.1; no CR, LF or other byte can reach the request.

#include <QRegularExpression>
#include <QStringList>

#include "AcceptLanguageValue.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_accept_language)
{
    QStringList entries;
    for (const std::string& part : DVFuzz::Split(DVFuzz::Bytes(data, size), "\n--\n"))
        entries << QString::fromUtf8(part.data(), static_cast<int>(part.size()));
    QStringList tags;
    for (const QString& entry : entries) {
        const QString tag = AcceptLanguageValue::entryTag(entry);
        if (AcceptLanguageValue::isLanguageTag(tag))
            tags << tag;
    }

    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QByteArray header = AcceptLanguageValue::headerValue(entries);
    qInstallMessageHandler(previous);

    for (const char c : header) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == ';' || c == '=' || c == '.' || c == ',' || c == ' ';
        DVFuzz::Check(allowed);
    }
    const QStringList parts = header.isEmpty() ? QStringList() : QString::fromLatin1(header).split(QStringLiteral(", "));
    DVFuzz::Check(parts.size() == tags.size());
    static const QRegularExpression later(QStringLiteral("^([A-Za-z0-9-]{1,35});q=0\\.([1-9])$"));
    for (int i = 0; i < parts.size(); ++i) {
        if (i == 0) {
            DVFuzz::Check(parts[i] == tags[i]);
            continue;
        }
        const QRegularExpressionMatch match = later.match(parts[i]);
        DVFuzz::Check(match.hasMatch() && match.captured(1) == tags[i]);
        DVFuzz::Check(match.captured(2).toInt() == std::max(1, 10 - i));
    }
    return 0;
}
