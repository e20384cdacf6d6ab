// One chat account element on fuzzed bytes: the record read from it writes
// an element that reads back as the same record, every field and password
// included, and the written element holds each password only in the
// protected form. The target's key is a fixed one of its own, so seeds made
// under it unprotect.

#include <string>
#include <sys/stat.h>

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include "AccountInfo.h"
#include "AccountsFile.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Protect.h"
#include "SettingsDocument.h"

namespace {

using DVFuzz::Check;

// Every field of the record.
std::string ChatAccountShape(const AccountInfo& a)
{
    std::string shape = QString(a.jid().toString(true) + QLatin1Char('|') + a.resource() + QLatin1Char('|') + a.password +
                         QLatin1Char('|') + a.manualHost + QLatin1Char('|') + a.proxies.active)
                            .toStdString();
    for (bool flag : {a.autoLogin, a.useTls, a.useSrv, a.autoReconnect, a.keepAlive, a.allowPlain, a.useHost,
                      a.proxies.enabled})
        shape += flag ? '1' : '0';
    shape += std::to_string(a.manualPort);
    for (const ProxyInfo& p : a.proxies.entries)
        shape += QString(QLatin1Char('|') + p.name + QLatin1Char(' ') + p.host + QLatin1Char(' ') + p.user + QLatin1Char(' ') + p.pass)
                     .toStdString() +
                 std::to_string(p.port);
    return shape;
}

// A password child as written: absent, empty, or the protected form.
void CheckSecretChild(const QDomElement& parent, const QString& tag)
{
    const QDomElement child = parent.firstChildElement(tag);
    if (child.isNull())
        return;
    const QString text = child.text();
    Check(text.isEmpty() || Protect::IsProtected(text.toStdString()));
}

// The fixed key: 32 bytes in "key" of a 0700 folder, as Protect keeps one;
// written again when another target emptied the scratch folder.
std::string ChatAccountKeyFolder()
{
    const std::string path = DVFuzz::ScratchFolder::Instance().Path() + "/chat-account-keys";
    struct stat info{};
    if (::stat((path + "/key").c_str(), &info) != 0) {
        ::mkdir(path.c_str(), 0700);
        std::string key;
        for (int i = 0; i < 32; ++i)
            key += static_cast<char>(0x41 + i);
        DVFuzz::ScratchFolder::Instance().Write("chat-account-keys/key", key);
        ::chmod((path + "/key").c_str(), 0600);
    }
    return path;
}

} // namespace

DV_FUZZ_TARGET(chat_account)
{
    const std::string savedKeys = Protect::KeyFolder();
    Protect::SetKeyFolder(ChatAccountKeyFolder());

    QString error;
    const QDomDocument input = readSettingsDocument(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), AccountsFile::MAX_BYTES,
        AccountsFile::MAX_DEPTH, error);
    if (!input.isNull()) {
        const AccountInfo first(input.documentElement());
        Check(!first.resource().isEmpty());
        Check(first.manualPort >= AccountInfo::MIN_PORT && first.manualPort <= AccountInfo::MAX_PORT);
        for (const ProxyInfo& p : first.proxies.entries)
            Check(p.port >= AccountInfo::MIN_PORT && p.port <= AccountInfo::MAX_PORT);

        QDomDocument written;
        written.appendChild(first.toElement(written, QStringLiteral("account")));
        const QDomElement root = written.documentElement();
        CheckSecretChild(root, QStringLiteral("password"));
        Check(first.password.isEmpty() == root.firstChildElement(QStringLiteral("password")).isNull());
        for (QDomElement proxy = root.firstChildElement(QStringLiteral("proxies")).firstChildElement(QStringLiteral("proxy"));
             !proxy.isNull(); proxy = proxy.nextSiblingElement(QStringLiteral("proxy")))
            CheckSecretChild(proxy, QStringLiteral("pass"));

        // Through the bytes, as the file goes.
        QString again;
        const QDomDocument reread = readSettingsDocument(written.toByteArray(1), AccountsFile::MAX_BYTES,
                                                         AccountsFile::MAX_DEPTH, again);
        Check(!reread.isNull());
        Check(ChatAccountShape(AccountInfo(reread.documentElement())) == ChatAccountShape(first));
    }
    Protect::SetKeyFolder(savedKeys);
    return 0;
}
