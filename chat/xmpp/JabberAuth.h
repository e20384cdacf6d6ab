#pragma once
// One authentication step of a stream: the stream hands it every element
// the server sends until it answers 2 (session established, or for
// registration: the account is made) or -1 (failed; the reason is left in
// the stream). 0: not taken, 1: the exchange goes on. The legacy iq login
// and the in-band registration live here; SASL in XmppAuth. GUI thread.

#include <QDomDocument>
#include <QString>

class XmppStream;

class JabberAuth
{
public:
    explicit JabberAuth(XmppStream* stream) : m_stream(stream) {}
    virtual ~JabberAuth() = default;
    JabberAuth(const JabberAuth&) = delete;
    JabberAuth& operator=(const JabberAuth&) = delete;

    virtual int handleStanza(const QDomDocument& document) = 0;

protected:
    XmppStream* m_stream;  // not owned
};

// "jabber:iq:auth": the server's field list first, then the SHA-1 digest of
// the stream id and the password, or the password when only that is asked.
class IqAuth final : public JabberAuth
{
public:
    // Reports "auth-iq" and sends the first request.
    explicit IqAuth(XmppStream* stream);
    int handleStanza(const QDomDocument& document) override;

    // The legacy digest: 40 hexadecimal digits of SHA-1(stream id, password).
    static QByteArray digest(const QString& streamId, const QString& password);

private:
    QString m_id;
};

// "jabber:iq:register": the account's name and password, no form asked first.
class RegisterAuth final : public JabberAuth
{
public:
    // Reports "auth-register" and sends the request.
    explicit RegisterAuth(XmppStream* stream);
    int handleStanza(const QDomDocument& document) override;
};
