#include "AccountsFile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

#include "AccountInfo.h"

namespace AccountsFile {

namespace {

// The bytes' structure before the DOM sees them: no DTD, bounded depth.
QString refusedStructure(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("a DOCTYPE");
        case QXmlStreamReader::StartElement:
            if (++depth > MAX_DEPTH)
                return QStringLiteral("elements nested deeper than %1").arg(MAX_DEPTH);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("an entity reference");
        default:
            break;
        }
    }
    if (reader.hasError())
        return QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return QString();
}

// The document of the bytes; null with the reason in `error` when refused.
QDomDocument readDocument(const QByteArray& bytes, QString& error)
{
    if (bytes.size() > MAX_BYTES) {
        error = QStringLiteral("larger than %1 bytes").arg(MAX_BYTES);
        return QDomDocument();
    }
    error = refusedStructure(bytes);
    if (!error.isEmpty())
        return QDomDocument();
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(bytes, &message, &line)) {
        error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return QDomDocument();
    }
    return document;
}

} // namespace

Content parse(const QByteArray& bytes)
{
    Content content;
    const QDomDocument document = readDocument(bytes, content.error);
    if (document.isNull())
        return content;
    const QDomElement root = document.documentElement();
    content.last = root.attribute(QStringLiteral("last"));
    for (QDomElement element = root.firstChildElement(QStringLiteral("account")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("account"))) {
        auto account = std::make_unique<AccountInfo>(element);
        if (!account->jid().isValid())
            continue;
        bool known = false;
        for (const auto& kept : content.accounts)
            known = known || kept->jid().equals(account->jid(), false);
        if (!known)
            content.accounts.push_back(std::move(account));
    }
    return content;
}

std::unique_ptr<AccountInfo> parseDefault(const QByteArray& bytes, QString& error)
{
    const QDomDocument document = readDocument(bytes, error);
    return std::make_unique<AccountInfo>(document.documentElement());
}

QByteArray write(const std::vector<const AccountInfo*>& accounts, const QString& last)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("accounts"));
    if (!last.isEmpty())
        root.setAttribute(QStringLiteral("last"), last);
    document.appendChild(root);
    for (const AccountInfo* account : accounts)
        root.appendChild(account->toElement(document, QStringLiteral("account")));
    return document.toByteArray(1);
}

} // namespace AccountsFile
