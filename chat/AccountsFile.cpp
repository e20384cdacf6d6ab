/*
 * Turns the bytes of the accounts file into AccountInfo objects and back. Both readers share one
 * parse with the same size and depth limits, so the default account is held to the bounds of the
 * accounts file. A refused document comes back as error text beside a usable result. What write()
 * puts into "last" is what parse() hands back.
 */
#include "AccountsFile.h"

#include <QDomDocument>
#include <QDomElement>

#include "AccountInfo.h"
#include "SettingsDocument.h"

namespace AccountsFile {

namespace {

// The document of the bytes; null with the reason in `error` when refused.
QDomDocument readAccountsDocument(const QByteArray& bytes, QString& error)
{
    return readSettingsDocument(bytes, MAX_BYTES, MAX_DEPTH, error);
}

} // namespace

Content parse(const QByteArray& bytes)
{
    Content content;
    const QDomDocument document = readAccountsDocument(bytes, content.error);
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
        // Of equal addresses the first stays: a@x, b@x, a@x gives a@x, b@x. Scanning only the
        // accounts kept so far preserves the file order.
        for (const auto& kept : content.accounts)
            known = known || kept->jid().equals(account->jid(), false);
        if (!known)
            content.accounts.push_back(std::move(account));
    }
    return content;
}

std::unique_ptr<AccountInfo> parseDefault(const QByteArray& bytes, QString& error)
{
    const QDomDocument document = readAccountsDocument(bytes, error);
    // A refused document is null and so is its root element. The account is built all the same, so
    // the caller gets an object either way and has to look at error to tell the cases apart.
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

bool save(const QString& path, const std::vector<const AccountInfo*>& accounts, const QString& last, QString* error)
{
    return writeSettingsFile(path, write(accounts, last), error);
}

} // namespace AccountsFile
