/*
 * Logs an account in on an open stream, in two phases told apart by m_mechanism. While it is set,
 * each element handed to handleStanza belongs to the SASL exchange; an accepted success drops it
 * and asks the stream to restart. The restarted stream's features then lead to the binding
 * request, and m_id holds the id of the one iq whose answer is awaited. XmppStream acts on the
 * results: -1 ends the connection, 2 completes the login, 0 and 1 both mean carry on. start must
 * come first and return true.
 */
#include "XmppAuth.h"

#include <QStringList>

#include "ChatLog.h"
#include "SaslMech.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"
#include "XmppStream.h"

namespace {

// The first element at or below `root` with that namespace and local name.
QDomElement FindNS(const QDomElement& root, const QString& ns, const QString& name)
{
    const QDomNodeList found = root.elementsByTagNameNS(ns, name);
    return found.isEmpty() ? QDomElement() : found.at(0).toElement();
}

// Takes the response as raw bytes, since Base64 is applied here. An empty mechanism leaves the
// attribute out, as for "response"; an empty response leaves the element without text.
void SendSasl(XmppStream* stream, const QString& name, const QByteArray& response, const QByteArray& mechanism)
{
    QDomDocument document;
    QDomElement element = document.createElementNS(XmppNamespaces::SASL, name);
    if (!mechanism.isEmpty())
        element.setAttribute(QStringLiteral("mechanism"), QString::fromLatin1(mechanism));
    if (!response.isEmpty())
        element.appendChild(document.createTextNode(QString::fromLatin1(response.toBase64())));
    document.appendChild(element);
    stream->sendDocument(document);
}

} // namespace

// Works on its own copy of the address; the stream's is replaced only when the login completes.
XmppAuth::XmppAuth(XmppStream* stream) : JabberAuth(stream), m_jid(stream->jid()) {}

XmppAuth::~XmppAuth() = default;

bool XmppAuth::start(const QStringList& mechanisms)
{
    if (mechanisms.contains(QStringLiteral("DIGEST-MD5")))
        m_mechanism = std::make_unique<SaslMd5>();
    else if (mechanisms.contains(QStringLiteral("PLAIN")))
        m_mechanism = std::make_unique<SaslPlain>();
    else
        return false;
    m_stream->reportStep(QStringLiteral("auth-sasl"));
    // No challenge has arrived yet, so an empty one is passed; the result travels inside "auth"
    // itself.
    const QByteArray response = m_mechanism->response(QByteArray(), m_jid, m_stream->password());
    SendSasl(m_stream, QStringLiteral("auth"), response, m_mechanism->mechanism());
    return true;
}

int XmppAuth::handleStanza(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    if (m_mechanism)
        return handleSasl(root);
    if (root.tagName() == QLatin1String("stream:features"))
        return handleFeatures(root);
    XmlStanza reply(document);
    // The empty-id test matters before a request is out: an iq without an id would otherwise equal
    // the empty m_id and count as our answer.
    if (reply.kind() != StanzaIq || reply.id() != m_id || m_id.isEmpty())
        return 0;
    const QString type = reply.type();
    if (type == QLatin1String("error")) {
        if (m_id == QLatin1String("bind_1"))
            m_stream->setCloseReason(reply.errorText());
        return -1;
    }
    if (type != QLatin1String("result"))
        return 0;
    if (m_id == QLatin1String("bind_1")) {
        const QDomElement bind = FindNS(root, XmppNamespaces::BIND, QStringLiteral("bind"));
        // The server may bind another resource than the one requested, so its answer replaces
        // m_jid.
        if (!m_jid.setJid(bind.firstChildElement(QStringLiteral("jid")).text())) {
            qCDebug(chatLog, "XmppAuth: the server bound no valid address");
            return -1;
        }
        if (!m_sessionOffered) {
            m_stream->setJid(m_jid);
            return 2;
        }
        m_stream->reportStep(QStringLiteral("create-session"));
        // From here on a repeated answer to bind_1 no longer matches and is ignored.
        m_id = QStringLiteral("sess_1");
        XmlStanza request(StanzaIq);
        request.setType(QStringLiteral("set"));
        request.setId(m_id);
        request.addElementNS(XmppNamespaces::SESSION, QStringLiteral("session"), QDomElement());
        m_stream->sendStanza(request);
        return 1;
    }
    m_stream->setJid(m_jid);
    return 2;
}

int XmppAuth::handleSasl(const QDomElement& element)
{
    if (element.namespaceURI() != XmppNamespaces::SASL)
        return 0;
    const QString name = element.localName();
    if (name == QLatin1String("failure")) {
        const QDomElement condition = element.firstChildElement();
        m_stream->setCloseReason(condition.isNull() ? QString() : condition.tagName());
        return -1;
    }
    if (name == QLatin1String("success")) {
        const QByteArray data = QByteArray::fromBase64(element.text().toLatin1());
        // The mechanism has the last word: a success it does not accept fails the login.
        if (!m_mechanism->acceptSuccess(data, m_jid, m_stream->password())) {
            qCDebug(chatLog, "XmppAuth: the server claims success without proving itself");
            return -1;
        }
        // Dropping the mechanism turns handleStanza to the features of the restarted stream.
        // requestRestart only sets a flag; the stream acts on it once the parser has returned.
        m_mechanism.reset();
        m_stream->requestRestart();
        return 1;
    }
    if (name != QLatin1String("challenge"))
        return 0;
    const QByteArray challenge = QByteArray::fromBase64(element.text().toLatin1());
    const QByteArray response = m_mechanism->response(challenge, m_jid, m_stream->password());
    // Asked after response(), which may have rejected the challenge; nothing is sent then.
    if (m_mechanism->failed())
        return -1;
    SendSasl(m_stream, QStringLiteral("response"), response, QByteArray());
    return 1;
}

int XmppAuth::handleFeatures(const QDomElement& features)
{
    // A set m_id means a request is already out, so further features start no second binding.
    if (!m_id.isEmpty())
        return 0;
    if (FindNS(features, XmppNamespaces::BIND, QStringLiteral("bind")).isNull()) {
        qCDebug(chatLog, "XmppAuth: the restarted stream offers no resource binding");
        return -1;
    }
    // Without a session feature binding ends the login.
    m_sessionOffered = !FindNS(features, XmppNamespaces::SESSION, QStringLiteral("session")).isNull();
    m_stream->reportStep(QStringLiteral("resource-binding"));
    m_id = QStringLiteral("bind_1");
    XmlStanza request(StanzaIq);
    request.setType(QStringLiteral("set"));
    request.setId(m_id);
    const QDomElement bind = request.addElementNS(XmppNamespaces::BIND, QStringLiteral("bind"), QDomElement());
    // Without a resource of our own the bind element stays empty and the server picks one.
    if (!m_jid.resource().isEmpty())
        request.addTextElement(QStringLiteral("resource"), m_jid.resource(), bind);
    m_stream->sendStanza(request);
    return 0;
}
