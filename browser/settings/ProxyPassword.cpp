/*
 * Converts the proxy password between the text a settings store holds and the clear text a control
 * shows. A prefix on the stored text tells the protected form from a legacy clear value: reading
 * branches on it, and writing yields the protected form or nothing. A failure comes out as an
 * empty string, so a caller has to compare it with its input to tell it from an empty password.
 */
#include "ProxyPassword.h"

#include <string>
#include <string_view>

#include <QByteArray>

#include "ProgramStatics.h"
#include "Protect.h"

namespace {

constexpr std::string_view LogTag = "ProxyPassword";

// Utf-8 copies of the secret are wiped before they are freed.
void wipeBytes(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

} // namespace

namespace ProxyPassword {

bool isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(Protect::PREFIX));
}

QString fromStored(const QString& stored)
{
    if (stored.isEmpty())
        return QString();
    if (!isProtected(stored))
        return stored;
    const std::string storedBytes = stored.toStdString();
    std::string clear;
    if (!Protect::Unprotect(storedBytes, clear)) {
        ELLOG_ERROR("The stored proxy password does not unprotect: taken as empty");
        return QString();
    }
    const QString result = QString::fromStdString(clear);
    Protect::Wipe(clear);
    return result;
}

QString toStored(const QString& clear)
{
    if (clear.isEmpty())
        return QString();
    QByteArray utf8 = clear.toUtf8();
    std::string clearBytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // clearBytes has its own copy by now, so this one need not outlive the call to Protect.
    wipeBytes(utf8);
    std::string stored;
    const bool done = Protect::Protect(clearBytes, stored);
    // Wiped before the result is tested, so that the failure path clears it too.
    Protect::Wipe(clearBytes);
    if (!done) {
        ELLOG_ERROR("The proxy password could not be protected: it is not stored");
        return QString();
    }
    return QString::fromStdString(stored);
}

} // namespace ProxyPassword
