#pragma once
// The terminal's side of the service's system accounts (admin and advice):
// owns the proxy that writes their commands to the chat stream and both
// handlers, routes the stanzas that come from them (by bare sender) and
// relays the handlers' signals to the chat windows. One per program, made by
// the entry and reached through GlobalConfigHolder::GetXmppChargeHolder.
// The accounts' addresses come from the configuration, read after the
// holder is made: they are looked up again each time a stream is given.
// GUI thread only.

#include <functional>
#include <map>

#include <QObject>
#include <QString>

#include "DVXmppCharge_Admin.h"
#include "DVXmppCharge_Service.h"
#include "DVXmppProxy.h"

class IXmppCharge;
class XmlStanza;
class XmppStream;

class DVXmppChargeHolder final : public QObject
{
    Q_OBJECT

public:
    DVXmppChargeHolder();
    ~DVXmppChargeHolder() override;
    Q_DISABLE_COPY_MOVE(DVXmppChargeHolder)

    // The stream the commands go to; null detaches it.
    void SetStream(XmppStream* stream);
    XmppStream* Stream() const { return m_proxy.Stream(); }
    void ActivateAll();
    void DeactivateAll();
    // True when the stanza came from a system account and was consumed.
    bool DealStanza(const XmlStanza& stanza);
    void KeepActive();
    void RequestStartupInfo();
    bool IsAdminOnline() const;
    void CommitAdvice(const QString& title, const QString& text);
    void CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate);
    // A handler of one more account (not owned); null is ignored.
    void AddHandler(IXmppCharge* handler);
    void RemoveHandler(const QString& jid);

    // Whether an address (any resource) is the admin or the advice account
    // the configuration names.
    static bool IsSystemAccount(const QString& address);

    DVXmppCharge_Admin& Admin() { return m_admin; }
    DVXmppCharge_Service& Advice() { return m_advice; }
    // Tests only: told of each call the chat windows make, one line each
    // ("SetStream 1", "ActivateAll", "DealStanza message", "CommitAdvice
    // <title>\n<text>", ...), as it comes; nothing is kept.
    void TEST_setOnCall(std::function<void(const QString&)> onCall) { m_onCall = std::move(onCall); }

signals:
    void NeedUpdate_SIGNAL();
    void AddService_SIGNAL(const QString& jid);
    void TransError_SIGNAL(const QString& text);

public slots:
    void NeedUpdate_SLOT();
    void AddService_SLOT(const QString& jid);

private:
    // Enters the two built-in handlers under their current addresses.
    void registerSystemAccounts();

    std::map<QString, IXmppCharge*> m_handlers;
    DVXmppProxy m_proxy;
    DVXmppCharge_Admin m_admin;
    DVXmppCharge_Service m_advice;
    QString m_adminJid;   // as entered in the map
    QString m_adviceJid;
    std::function<void(const QString&)> m_onCall;
};
