#pragma once
// A handler of one of the service's system accounts: what it knows of the
// account's presence, and the replies (message bodies) the account sends.

#include <QString>
#include <QtPlugin>

class IXmppProxy;

class IXmppCharge
{
public:
    virtual ~IXmppCharge() = default;

    // The account's bare address.
    virtual void GetJid(QString& out) = 0;
    virtual void SetOnline(bool online) = 0;
    virtual void SetShow(const QString& show) = 0;
    virtual void SetStatus(const QString& status) = 0;
    virtual bool IsOnline() const = 0;
    virtual QString Show() const = 0;
    virtual QString Status() const = 0;
    // The chat login completed / the connection ended.
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void SetProxy(IXmppProxy* proxy) = 0;
    // The body text of a message that came from the account.
    virtual void Deal(const QString& text) = 0;
};

Q_DECLARE_INTERFACE(IXmppCharge, "com.drovane.IXmppCharge/0.1")
