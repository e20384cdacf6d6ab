/*
 * Logs a stream in with the two-step iq exchange, or registers an account with a single request.
 * Each constructor sends its first request at once, and the stream then passes the server's
 * elements to handleStanza(), whose return value steers the exchange. IqAuth keeps its stage in
 * m_id: "auth_1" while it waits for the field list, "auth_2" while it waits for the verdict. Both
 * classes match replies by stanza id.
 */
#include "JabberAuth.h"

#include "ChatDigests.h"
#include "Jid.h"
#include "RandomHex.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"
#include "XmppStream.h"

// Sends from the constructor, so the stream must already be able to send and must know its
// address. The username is the node alone, without the domain.
IqAuth::IqAuth(XmppStream* stream) : JabberAuth(stream), m_id(QStringLiteral("auth_1"))
{
    m_stream->reportStep(QStringLiteral("auth-iq"));
    XmlStanza request(StanzaIq);
    request.setType(QStringLiteral("get"));
    request.setId(m_id);
    const QDomElement query = request.addElementNS(XmppNamespaces::IQ_AUTH, QStringLiteral("query"), QDomElement());
    request.addTextElement(QStringLiteral("username"), m_stream->jid().node(), query);
    m_stream->sendStanza(request);
}

QByteArray IqAuth::digest(const QString& streamId, const QString& password)
{
    const QByteArray id = streamId.toUtf8();
    const QByteArray secret = password.toUtf8();
    // Two updates hash the same bytes as one joined text: id "ab" and password "cd" give the SHA-1
    // of "abcd", with no separator.
    Sha1Context context;
    sha1Init(context);
    sha1Update(context, id.constData(), static_cast<std::size_t>(id.size()));
    sha1Update(context, secret.constData(), static_cast<std::size_t>(secret.size()));
    unsigned char sum[SHA1_DIGEST_BYTES];
    sha1Final(context, sum);
    return toHex(sum, SHA1_DIGEST_BYTES);
}

int IqAuth::handleStanza(const QDomDocument& document)
{
    XmlStanza reply(document);
    // Once m_id has moved on to "auth_2", a repeated answer to "auth_1" no longer matches and is
    // left untaken.
    if (reply.kind() != StanzaIq || reply.id() != m_id)
        return 0;
    const QString type = reply.type();
    if (type == QLatin1String("error")) {
        if (m_id == QLatin1String("auth_2"))
            m_stream->setCloseReason(reply.errorText());
        return -1;
    }
    if (type != QLatin1String("result"))
        return 0;
    // A result for the second request carries nothing more to read: the login is done.
    if (m_id == QLatin1String("auth_2"))
        return 2;
    const QDomElement fields = reply.elementNS(XmppNamespaces::IQ_AUTH, QStringLiteral("query"));
    m_id = QStringLiteral("auth_2");
    XmlStanza request(StanzaIq);
    request.setType(QStringLiteral("set"));
    request.setId(m_id);
    const QDomElement query = request.addElementNS(XmppNamespaces::IQ_AUTH, QStringLiteral("query"), QDomElement());
    const Jid& jid = m_stream->jid();
    request.addTextElement(QStringLiteral("username"), jid.node(), query);
    // An address without a resource gets eight random hexadecimal digits as its resource.
    request.addTextElement(QStringLiteral("resource"), jid.resource().isEmpty() ? randomHexString(8) : jid.resource(),
                           query);
    // The digest wins when the server lists both fields, so the password itself is then not sent.
    // It depends on the stream id and so holds for this stream only.
    if (!fields.firstChildElement(QStringLiteral("digest")).isNull())
        request.addTextElement(QStringLiteral("digest"),
                               QString::fromLatin1(digest(m_stream->streamId(), m_stream->password())), query);
    else if (!fields.firstChildElement(QStringLiteral("password")).isNull())
        request.addTextElement(QStringLiteral("password"), m_stream->password(), query);
    m_stream->sendStanza(request);
    return 1;
}

RegisterAuth::RegisterAuth(XmppStream* stream) : JabberAuth(stream)
{
    m_stream->reportStep(QStringLiteral("auth-register"));
    XmlStanza request(StanzaIq);
    request.setType(QStringLiteral("set"));
    request.setId(QStringLiteral("register"));
    const QDomElement query = request.addElementNS(XmppNamespaces::IQ_REGISTER, QStringLiteral("query"), QDomElement());
    request.addTextElement(QStringLiteral("username"), m_stream->jid().node(), query);
    request.addTextElement(QStringLiteral("password"), m_stream->password(), query);
    m_stream->sendStanza(request);
}

int RegisterAuth::handleStanza(const QDomDocument& document)
{
    XmlStanza reply(document);
    // Other stanzas may arrive while the registration is pending; they are left to the stream.
    if (reply.kind() != StanzaIq || reply.id() != QLatin1String("register"))
        return 0;
    if (reply.type() == QLatin1String("result"))
        return 2;
    if (reply.type() == QLatin1String("error")) {
        m_stream->setCloseReason(reply.errorText());
        return -1;
    }
    return 0;
}
