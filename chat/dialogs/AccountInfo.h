#pragma once
// One chat account (AccountInfo) with its proxy settings
// (ConnectionProxySettings), read from and written to an "account" element,
// and createSocket, which makes the transport for the account's active proxy.
// Passwords never reach the element in clear: they are written in Protect's
// "dvp1:" form; the older plain Base64 form is still read. Plain copyable
// values; any thread, one thread per record.

#include <array>

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include "Jid.h"
#include "ProxyInfo.h"

class ISocket;

class ConnectionProxySettings
{
public:
    static constexpr int SOCKS5_PORT = 1080;
    static constexpr int HTTPS_PORT = 8080;

    // Off, no active name, "SOCKS5" on 1080 and "HTTPS" on 8080.
    ConnectionProxySettings();

    // From a "proxies" element; a null element gives proxies off with the
    // active name "SOCKS5". A port outside 1-65535 keeps the entry's port.
    void fromElement(const QDomElement& element);
    QDomElement toElement(QDomDocument& document, const QString& tagName) const;

    // The entry of that exact name, or null.
    ProxyInfo* findProxy(const QString& name);
    const ProxyInfo* findProxy(const QString& name) const;
    // The entry of the active name, whether proxies are on or not.
    ProxyInfo* currentProxy() { return findProxy(active); }
    const ProxyInfo* currentProxy() const { return findProxy(active); }
    // The entry of the active name while proxies are on; null otherwise.
    const ProxyInfo* activeProxy() const;

    bool enabled = false;
    QString active;
    std::array<ProxyInfo, 2> entries;  // "SOCKS5", then "HTTPS"
};

class AccountInfo
{
public:
    static constexpr int DEFAULT_PORT = 5222;
    static constexpr int MIN_PORT = 1;
    static constexpr int MAX_PORT = 65535;
    static const QString DEFAULT_RESOURCE;  // "Drovane"

    // The defaults: no address, resource "Drovane", no password, dnssrv and
    // reconn on, the rest off, port 5222, proxies off.
    AccountInfo() : AccountInfo(QDomElement()) {}
    // From an account element of any tag; a missing or unreadable key takes
    // its default, a null element gives the defaults. Never fails: a password
    // that cannot be read back (damaged, another user's key) is empty and
    // logged without its value.
    explicit AccountInfo(const QDomElement& element);
    AccountInfo(const AccountInfo& other) = default;
    AccountInfo& operator=(const AccountInfo& other) = default;

    // A new element of that tag (not inserted anywhere): the attributes, then
    // "jid", "resource", "password" (only when there is one), "use-host",
    // "manual-host", "manual-port", "proxies". Passwords go out protected.
    QDomElement toElement(QDomDocument& document, const QString& tagName) const;

    // Node, domain and the resource; empty while there is no address.
    const Jid& jid() const { return m_jid; }
    // Kept without an address too, for the address set later.
    const QString& resource() const { return m_resource; }
    // Takes node and domain of the address (its resource is ignored); an
    // invalid address empties it.
    void setAddress(const Jid& address);
    // The prepared resource; an empty one stays empty (the default applies
    // only when an element is read). False, and nothing changed, for a
    // resource that does not prepare.
    bool setResource(const QString& resource);

    QString password;
    bool autoLogin = false;
    bool useTls = false;
    bool useSrv = true;
    bool autoReconnect = true;
    bool keepAlive = false;
    // Authentication without TLS: only on the user's explicit opt-in.
    bool allowPlain = false;
    bool useHost = false;
    QString manualHost;
    int manualPort = DEFAULT_PORT;
    ConnectionProxySettings proxies;

private:
    void rebuildJid(const QString& bare);

    Jid m_jid;
    QString m_resource = DEFAULT_RESOURCE;
};

// The port text as a number when it is a decimal in 1-65535; else 0.
int accountPortValue(const QString& text);

// The transport of a chat connection, not opened, owned by the caller: a
// plain TCP socket without a proxy (and for an entry of another name), a
// SOCKS5 or HTTPS tunnel by the entry's name.
ISocket* createSocket(const ProxyInfo* proxy);
