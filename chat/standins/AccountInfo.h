#pragma once
// Stands in for the chat account records until the issue "Chat dialogs: …"
// brings the real ones, which replace this file: one chat account
// (AccountInfo) with its proxy settings (ConnectionProxySettings), read from
// and written to an "account" element, and createSocket, which makes the
// transport for the account's active proxy. Passwords are never written in
// clear: a stored one goes out protected for the user (platform/protect).
// Plain copyable values; any thread, one thread per record.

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
    // active name "SOCKS5".
    void fromElement(const QDomElement& element);
    QDomElement toElement(QDomDocument& document, const QString& tagName) const;

    // The entry of that exact name, or null.
    ProxyInfo* findProxy(const QString& name);
    const ProxyInfo* findProxy(const QString& name) const;
    // The entry of the active name, whether proxies are on or not.
    ProxyInfo* currentProxy() { return findProxy(active); }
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
    static const QString DEFAULT_RESOURCE;  // "Drovane"

    // The defaults: no address, resource "Drovane", no password, dnssrv and
    // reconn on, the rest off, port 5222, proxies off.
    AccountInfo() : AccountInfo(QDomElement()) {}
    // From an account element of any tag; a missing or unreadable key takes
    // its default, a null element gives the defaults. Never fails.
    explicit AccountInfo(const QDomElement& element);
    AccountInfo(const AccountInfo& other) = default;
    AccountInfo& operator=(const AccountInfo& other) = default;

    // A new element of that tag (not inserted anywhere): the attributes, then
    // "jid", "resource", "password" (only when one is stored, protected),
    // "use-host", "manual-host", "manual-port", "proxies".
    QDomElement toElement(QDomDocument& document, const QString& tagName) const;

    // Node, domain and the resource; empty while there is no address.
    const Jid& jid() const { return m_jid; }
    // Kept without an address too, for the address set later.
    const QString& resource() const { return m_resource; }
    // Takes node and domain of the address (its resource is ignored); an
    // invalid address empties it.
    void setAddress(const Jid& address);
    // An empty or unpreparable resource gives "Drovane".
    void setResource(const QString& resource);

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

// The transport of a chat connection, not opened, owned by the caller: a
// plain TCP socket without a proxy, a SOCKS5 or HTTPS tunnel by the entry's
// name, none for another name (the stream then makes a plain socket).
ISocket* createSocket(const ProxyInfo* proxy);
