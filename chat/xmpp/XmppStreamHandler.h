#pragma once
// What an XMPP stream reports to its owner: first the login pane, then the
// chat main window, which takes the stream over after the login. Called on
// the GUI thread from inside the stream's slots: delete the stream with
// deleteLater.

#include <QString>
#include <QStringList>

class XmlStanza;

class XmppStreamHandler
{
public:
    virtual ~XmppStreamHandler() = default;

    // 1 start TLS, 0 go on without it, -1 give up. On features not yet
    // encrypted and on the features time-out.
    virtual int useTls(bool offered, bool required);
    // 0 SASL, 1 legacy iq authentication, 2 in-band registration, -1 give up.
    virtual int authMethod(const QStringList& mechanisms);
    virtual void streamAuthenticated();
    // Exactly once per stream.
    virtual void streamClosed(const QString& reason) = 0;
    // A top-level element after authentication.
    virtual void stanzaReceived(const XmlStanza& stanza) = 0;
    // A login step begins: "starttls", "auth-iq", "auth-sasl",
    // "resource-binding", "create-session", "auth-register".
    virtual void streamStatus(const QString& step);
};
