#pragma once
// Stands in for the holder of the service's system-account handlers until the
// service commands exist: it records every call the login pane and the chat
// main window make, consumes no stanza and sends nothing. Tests fire its
// signals by hand. GUI thread only.

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class XmlStanza;
class XmppStream;

class DVXmppChargeHolder final : public QObject
{
    Q_OBJECT

public:
    DVXmppChargeHolder() = default;

    void SetStream(XmppStream* stream);
    void ActivateAll();
    void DeactivateAll();
    // Nothing belongs to a system account yet: always false.
    bool DealStanza(const XmlStanza& stanza);
    void KeepActive();
    void RequestStartupInfo();
    void CommitAdvice(const QString& title, const QString& text);
    void CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate);

    // What was called, one line each ("SetStream 1", "ActivateAll",
    // "DealStanza message", "CommitAdvice <title>", ...), oldest first.
    const QStringList& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    XmppStream* Stream() const { return m_stream; }
    // Tests only: called with each recorded line, after it is recorded, so a
    // test can fire a signal at the moment a call comes.
    void TEST_setOnCall(std::function<void(const QString&)> onCall) { m_onCall = std::move(onCall); }
    bool IsActive() const { return m_active; }

signals:
    void NeedUpdate_SIGNAL();
    void AddService_SIGNAL(const QString& jid);
    void TransError_SIGNAL(const QString& text);

private:
    QStringList m_calls;
    XmppStream* m_stream = nullptr;
    bool m_active = false;
    std::function<void(const QString&)> m_onCall;
    void record(const QString& line);
};
