/*
 * Turns an account's settings into XML elements and back, and makes the socket its proxy asks for.
 * Reading never fails as a whole: a missing or bad value falls back to a default or to empty, and
 * the rest is still read. Passwords take a path of their own through Protect, with an older Base64
 * form still understood. The resource and the address are stored apart and joined in m_jid, which
 * setAddress and setResource both renew through rebuildJid. ConnectionProxySettings keeps one
 * entry for each known proxy name, and createSocket matches those same names.
 */
#include "AccountInfo.h"

#include <string>

#include <QByteArray>
#include <QTextCodec>

#include "ChatLog.h"
#include "HttpsProxy.h"
#include "Protect.h"
#include "PureSocket.h"
#include "Socks5Proxy.h"

const QString AccountInfo::DEFAULT_RESOURCE = QStringLiteral("Drovane");

namespace {

// Exactly "true" or "false"; anything else is the default.
bool readAccountFlag(const QString& text, bool fallback)
{
    // The match is exact, so "True", "1" and an absent attribute all give the fallback.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

QString accountFlagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The text of the first child of that name; an empty one counts as absent.
QString accountChildText(const QDomElement& parent, const QString& tag, const QString& fallback = QString())
{
    const QString text = parent.firstChildElement(tag).text();
    return text.isEmpty() ? fallback : text;
}

// A port in 1-65535; anything else is the fallback.
int accountChildPort(const QDomElement& parent, const QString& tag, int fallback)
{
    const int value = accountPortValue(accountChildText(parent, tag));
    return value != 0 ? value : fallback;
}

// The UTF-8 bytes as text; false for bytes that are no UTF-8, which would
// otherwise read as a different password.
bool accountUtf8Text(const QByteArray& bytes, QString& text)
{
    // The state keeps count of bad input: invalidChars for bytes that fit no character,
    // remainingChars for a character cut off at the end, as when the last byte is a lone 0xC3.
    // Either one makes the text unusable.
    QTextCodec::ConverterState state;
    text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return true;
    // The characters already decoded are overwritten before the buffer is let go, as they may be
    // most of a password.
    text.fill(QChar(0));
    text.clear();
    return false;
}

// A password child: the protected form, or the older plain Base64 of the
// UTF-8 bytes. One that cannot be turned back reads as empty, logged by its
// tag only.
QString readAccountSecret(const QDomElement& parent, const QString& tag)
{
    const QString text = parent.firstChildElement(tag).text().trimmed();
    if (text.isEmpty())
        return QString();
    const std::string stored = text.toStdString();
    QString secret;
    if (Protect::IsProtected(stored)) {
        std::string clear;
        // Text is decoded only when Unprotect succeeds; after a failure of either step secret is
        // empty, and clear is wiped whichever way it went.
        const bool read = Protect::Unprotect(stored, clear) &&
                          accountUtf8Text(QByteArray(clear.data(), static_cast<int>(clear.size())), secret);
        Protect::Wipe(clear);
        if (!read)
            qCWarning(chatLog, "AccountInfo: a stored %s cannot be unprotected (damaged or of another key); taken "
                               "as empty", qPrintable(tag));
        return secret;
    }
    // The older form: Base64 read leniently (foreign characters skipped), up
    // to the first zero byte.
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    // Bytes that hold abc, a zero and more read as abc; with no zero, indexOf gives -1 and the
    // whole array is used.
    const int zero = bytes.indexOf('\0');
    if (!accountUtf8Text(zero >= 0 ? bytes.left(zero) : bytes, secret))
        qCWarning(chatLog, "AccountInfo: a stored %s is no UTF-8 text; taken as empty", qPrintable(tag));
    bytes.fill('\0');
    return secret;
}

// Written protected, never in clear; an empty secret, or one that cannot be
// protected (logged), gives an empty child.
QDomElement accountSecretChild(QDomDocument& document, const QString& tag, const QString& secret)
{
    // Made before anything can go wrong, so each way out returns an element of that tag;
    // readAccountSecret takes an empty one as no secret.
    QDomElement element = document.createElement(tag);
    if (secret.isEmpty())
        return element;
    QByteArray utf8 = secret.toUtf8();
    std::string clear(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    utf8.fill('\0');
    std::string stored;
    if (Protect::Protect(clear, stored))
        element.appendChild(document.createTextNode(QString::fromStdString(stored)));
    else
        qCWarning(chatLog, "AccountInfo: a %s could not be protected and is not stored", qPrintable(tag));
    Protect::Wipe(clear);
    return element;
}

QDomElement accountTextChild(QDomDocument& document, const QString& tag, const QString& text)
{
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    return element;
}

} // namespace

// The two names are fixed here and compared exactly by findProxy and createSocket, so a change has
// to be made in all these places. The ports are the defaults that fromElement keeps when a file
// gives none.
ConnectionProxySettings::ConnectionProxySettings()
{
    entries[0].name = QStringLiteral("SOCKS5");
    entries[0].port = SOCKS5_PORT;
    entries[1].name = QStringLiteral("HTTPS");
    entries[1].port = HTTPS_PORT;
}

void ConnectionProxySettings::fromElement(const QDomElement& element)
{
    enabled = readAccountFlag(element.attribute(QStringLiteral("enabled")), false);
    // Only a missing attribute means SOCKS5. A present one is kept even if it names no entry, so
    // toElement writes it back unchanged.
    active = element.hasAttribute(QStringLiteral("active")) ? element.attribute(QStringLiteral("active"))
                                                            : QStringLiteral("SOCKS5");
    for (QDomElement proxy = element.firstChildElement(QStringLiteral("proxy")); !proxy.isNull();
         proxy = proxy.nextSiblingElement(QStringLiteral("proxy"))) {
        // Proxies of other names are skipped. Of two with the same name the later one wins, and a
        // bad port in it keeps the port of the earlier one.
        ProxyInfo* entry = findProxy(proxy.attribute(QStringLiteral("name")));
        if (entry == nullptr)
            continue;
        entry->host = accountChildText(proxy, QStringLiteral("host"));
        entry->port = accountChildPort(proxy, QStringLiteral("port"), entry->port);
        entry->user = accountChildText(proxy, QStringLiteral("user"));
        entry->pass = readAccountSecret(proxy, QStringLiteral("pass"));
    }
}

QDomElement ConnectionProxySettings::toElement(QDomDocument& document, const QString& tagName) const
{
    QDomElement element = document.createElement(tagName);
    element.setAttribute(QStringLiteral("enabled"), accountFlagText(enabled));
    element.setAttribute(QStringLiteral("active"), active);
    // Both entries are written, active or not, so the values of the type not in use are kept.
    for (const ProxyInfo& entry : entries) {
        QDomElement proxy = document.createElement(QStringLiteral("proxy"));
        proxy.setAttribute(QStringLiteral("name"), entry.name);
        proxy.appendChild(accountTextChild(document, QStringLiteral("host"), entry.host));
        proxy.appendChild(accountTextChild(document, QStringLiteral("port"), QString::number(entry.port)));
        proxy.appendChild(accountTextChild(document, QStringLiteral("user"), entry.user));
        proxy.appendChild(accountSecretChild(document, QStringLiteral("pass"), entry.pass));
        element.appendChild(proxy);
    }
    return element;
}

// Returns a pointer into entries, valid only as long as this object lives; a copy of the settings
// has entries of its own.
ProxyInfo* ConnectionProxySettings::findProxy(const QString& name)
{
    for (ProxyInfo& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

const ProxyInfo* ConnectionProxySettings::findProxy(const QString& name) const
{
    return const_cast<ConnectionProxySettings*>(this)->findProxy(name);
}

const ProxyInfo* ConnectionProxySettings::activeProxy() const
{
    // Null both when proxies are off and when active names no entry; createSocket takes null as a
    // direct connection.
    return enabled ? findProxy(active) : nullptr;
}

AccountInfo::AccountInfo(const QDomElement& element)
{
    autoLogin = readAccountFlag(element.attribute(QStringLiteral("autologin")), false);
    useTls = readAccountFlag(element.attribute(QStringLiteral("usetls")), false);
    useSrv = readAccountFlag(element.attribute(QStringLiteral("dnssrv")), true);
    autoReconnect = readAccountFlag(element.attribute(QStringLiteral("reconn")), true);
    keepAlive = readAccountFlag(element.attribute(QStringLiteral("keepalive")), false);
    allowPlain = readAccountFlag(element.attribute(QStringLiteral("allow-plain")), false);
    useHost = readAccountFlag(accountChildText(element, QStringLiteral("use-host")), false);
    // The resource comes first, so setAddress below already joins it to the address.
    const QString resource = accountChildText(element, QStringLiteral("resource"), DEFAULT_RESOURCE);
    if (!setResource(resource))
        qCDebug(chatLog, "AccountInfo: the resource \"%s\" is not valid; \"Drovane\" is used", qPrintable(resource));
    const QString text = accountChildText(element, QStringLiteral("jid"));
    if (!text.isEmpty()) {
        // Only the bare part is used: a resource inside the jid child is dropped in favour of the
        // resource child.
        const Jid parsed(text);
        if (parsed.isValid())
            setAddress(parsed);
        else
            qCDebug(chatLog, "AccountInfo: the address \"%s\" is not valid; the account has none", qPrintable(text));
    }
    password = readAccountSecret(element, QStringLiteral("password"));
    manualHost = accountChildText(element, QStringLiteral("manual-host"));
    manualPort = accountChildPort(element, QStringLiteral("manual-port"), DEFAULT_PORT);
    // Without a proxies child this is a null element, which fromElement reads as proxies off and
    // SOCKS5 active, with the entries left at their defaults.
    proxies.fromElement(element.firstChildElement(QStringLiteral("proxies")));
}

QDomElement AccountInfo::toElement(QDomDocument& document, const QString& tagName) const
{
    QDomElement element = document.createElement(tagName);
    element.setAttribute(QStringLiteral("autologin"), accountFlagText(autoLogin));
    element.setAttribute(QStringLiteral("usetls"), accountFlagText(useTls));
    element.setAttribute(QStringLiteral("dnssrv"), accountFlagText(useSrv));
    element.setAttribute(QStringLiteral("reconn"), accountFlagText(autoReconnect));
    element.setAttribute(QStringLiteral("keepalive"), accountFlagText(keepAlive));
    element.setAttribute(QStringLiteral("allow-plain"), accountFlagText(allowPlain));
    // The bare address; the resource has its own child and is joined again on reading.
    element.appendChild(accountTextChild(document, QStringLiteral("jid"), m_jid.toString(false)));
    element.appendChild(accountTextChild(document, QStringLiteral("resource"), m_resource));
    if (!password.isEmpty())
        element.appendChild(accountSecretChild(document, QStringLiteral("password"), password));
    element.appendChild(accountTextChild(document, QStringLiteral("use-host"), accountFlagText(useHost)));
    element.appendChild(accountTextChild(document, QStringLiteral("manual-host"), manualHost));
    element.appendChild(accountTextChild(document, QStringLiteral("manual-port"), QString::number(manualPort)));
    element.appendChild(proxies.toElement(document, QStringLiteral("proxies")));
    return element;
}

void AccountInfo::setAddress(const Jid& address)
{
    rebuildJid(address.isValid() ? address.toString(false) : QString());
}

bool AccountInfo::setResource(const QString& resource)
{
    // A refused resource returns before anything is assigned, so m_resource and m_jid stay as they
    // were. An empty one is accepted and leaves the address bare.
    const QString prepared = resourceprep(resource);
    if (prepared.isEmpty() && !resource.isEmpty())
        return false;
    m_resource = prepared;
    if (m_jid.isValid())
        rebuildJid(m_jid.toString(false));
    return true;
}

void AccountInfo::rebuildJid(const QString& bare)
{
    const QString full = m_resource.isEmpty() ? bare : bare + QLatin1Char('/') + m_resource;
    // An empty bare part must be caught before setJid, since full could then be just a slash and
    // the resource. A failure clears m_jid rather than leaving the former address in it.
    if (bare.isEmpty() || !m_jid.setJid(full))
        m_jid.clear();
}

int accountPortValue(const QString& text)
{
    bool ok = false;
    // Base 10 reads "080" as 80 and refuses "0x50". "0", "65536" and "12a" all give 0, which can
    // stand for failure because it lies below the lowest port.
    const int value = text.toInt(&ok, 10);
    return ok && value >= AccountInfo::MIN_PORT && value <= AccountInfo::MAX_PORT ? value : 0;
}

// The caller owns the socket. A null proxy and a name of neither kind both end in a direct
// PureSocket, the latter with a log line.
ISocket* createSocket(const ProxyInfo* proxy)
{
    if (proxy == nullptr)
        return new PureSocket;
    if (proxy->name == QLatin1String("SOCKS5"))
        return new Socks5Proxy(*proxy);
    if (proxy->name == QLatin1String("HTTPS"))
        return new HttpsProxy(*proxy);
    qCDebug(chatLog, "createSocket: no proxy named \"%s\"; connecting directly", qPrintable(proxy->name));
    return new PureSocket;
}
