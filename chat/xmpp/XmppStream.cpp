/*
 * Drives one connection as a state machine fed by transport signals. connected opens the stream,
 * readyRead pushes bytes into the parser, and the parser calls back handleStreamHeader,
 * processElement and handleStreamEnd. A false result stops the parser, and slotReadyRead then
 * restarts or closes the stream, going by m_restartPending. m_state goes from Connecting to
 * Opened, through TlsRequested and back when STARTTLS is used, and to Authenticated when the
 * authentication object returns 2. While m_auth is set it receives the elements other than stream
 * errors; after the login they go to the handler.
 */
#include "XmppStream.h"

#include <QLocale>
#include <QTimer>

#include "ChatLog.h"
#include "ISocket.h"
#include "JabberAuth.h"
#include "PureSocket.h"
#include "SslSocket.h"
#include "StreamVersion.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"
#include "XmppAuth.h"
#include "XmppStreamHandler.h"

namespace {


QByteArray Cut(const QByteArray& bytes)
{
    return bytes.left(XmppStream::DEBUG_COPY_BYTES);
}

// Whether the debug copy leaves an element's content out: the SASL
// exchange's payloads (the offered mechanisms are no secret), password
// elements and the credential queries.
bool Secret(const QDomElement& element)
{
    static const QStringList SASL_PAYLOADS = {QStringLiteral("auth"), QStringLiteral("response"),
                                              QStringLiteral("challenge"), QStringLiteral("success")};
    if (element.namespaceURI() == XmppNamespaces::SASL && SASL_PAYLOADS.contains(element.localName()))
        return true;
    if (element.tagName() == QLatin1String("password"))
        return true;
    // A query is judged by its namespace as well, so a roster query, for instance, stays readable.
    return element.tagName() == QLatin1String("query") &&
           (element.namespaceURI() == XmppNamespaces::IQ_AUTH || element.namespaceURI() == XmppNamespaces::IQ_REGISTER);
}

// The text's UTF-8 into out, with toHtmlEscaped's four entities when
// escaped, written straight in: the debug copy runs for every element, and
// the two conversions' temporary strings were most of its cost.
void AppendUtf8(QByteArray& out, const QString& text, bool escaped)
{
    // Remembers where this text begins, so the surrogate branch drops only what this call has
    // written.
    const int start = out.size();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            const char* entity = nullptr;
            if (escaped) {
                switch (u) {
                case '<': entity = "&lt;"; break;
                case '>': entity = "&gt;"; break;
                case '&': entity = "&amp;"; break;
                case '"': entity = "&quot;"; break;
                default: break;
                }
            }
            if (entity)
                out += entity;
            else
                out += char(u);
        } else if (c.isSurrogate()) {
            // Pairs and lone halves as Qt converts them.
            out.truncate(start);
            // The whole text is converted again from its first character, which keeps pairs
            // together; the loop must not go on after that.
            out += (escaped ? text.toHtmlEscaped() : text).toUtf8();
            return;
        } else if (u < 0x800) {
            // Two bytes for U+0080 to U+07FF: U+00E9 gives 0xC3 0xA9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            // Three bytes for the rest of the 16-bit range: U+20AC gives 0xE2 0x82 0xAC.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
}

void AppendEscaped(QByteArray& out, const QString& text)
{
    AppendUtf8(out, text, true);
}

// Writes the element as XML until `out` holds more than the debug copy
// keeps, so a large element costs no more than a small one.
void WriteCopy(const QDomElement& element, const QString& parentNamespace, QByteArray& out, bool& leftOut)
{
    if (out.size() > XmppStream::DEBUG_COPY_BYTES)
        return;
    out += '<';
    const QString tag = element.tagName();
    AppendUtf8(out, tag, false);
    const QString ns = element.namespaceURI();
    // The recursion hands ns down, so a namespace is written only where it differs from the
    // parent's.
    if (!ns.isEmpty() && ns != parentNamespace) {
        out += " xmlns=\"";
        AppendEscaped(out, ns);
        out += '"';
    }
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        out += ' ';
        AppendUtf8(out, attribute.name(), false);
        out += "=\"";
        AppendEscaped(out, attribute.value());
        out += '"';
    }
    const bool secret = Secret(element);
    // Once set it stays set through the whole recursion. A secret element without children hid
    // nothing and does not count.
    leftOut = leftOut || (secret && element.hasChildNodes());
    // A secret element keeps its tag and attributes but loses its children, so it is written like
    // an empty one.
    if (secret || !element.hasChildNodes()) {
        out += "/>";
        return;
    }
    out += '>';
    // The limit is tested before each child. A secret beyond it is never reached, so leftOut can
    // stay false while the output holds nothing of that secret.
    for (QDomNode child = element.firstChild(); !child.isNull() && out.size() <= XmppStream::DEBUG_COPY_BYTES;
         child = child.nextSibling()) {
        if (child.isElement())
            WriteCopy(child.toElement(), ns, out, leftOut);
        else if (child.isText())
            AppendEscaped(out, child.nodeValue());
    }
    out += "</";
    AppendUtf8(out, tag, false);
    out += '>';
}

} // namespace

// The default lets negotiateTls ask for STARTTLS whenever it is offered or required.
int XmppStreamHandler::useTls(bool, bool)
{
    return 1;
}

// The default 1 selects IqAuth in startAuthentication; a handler returns 0 for SASL or 2 for
// registration.
int XmppStreamHandler::authMethod(const QStringList&)
{
    return 1;
}

void XmppStreamHandler::streamAuthenticated() {}

void XmppStreamHandler::streamStatus(const QString&) {}

XmppStream::XmppStream(XmppStreamHandler* handler, QObject* parent)
    : QObject(parent), m_language(QLocale::system().name()), m_handler(handler)
{
}

// The transport is disconnected from this object before it is deleted, so no signal it sends while
// closing reaches a half-destroyed stream. The handler is not told.
XmppStream::~XmppStream()
{
    deleteAuth();
    m_parser.reset();
    if (m_transport) {
        QObject::disconnect(m_transport->object(), nullptr, this, nullptr);
        delete m_transport;
    }
}

void XmppStream::connectToServer(const Jid& jid, const QString& password, ISocket* transport, bool useSrv,
                                 const QString& host, int port)
{
    m_jid = jid;
    m_password = password;
    m_transport = transport ? transport : new PureSocket;
    // This entry is used directly or kept as the fallback behind the SRV results. With no host and
    // port 0, the domain example.org gives example.org:5222.
    SrvRecord entry;
    entry.target = host.isEmpty() ? jid.domain() : host;
    entry.port = port == 0 ? DEFAULT_PORT : port;
    m_hosts.append(entry);
    if (useSrv && host.isEmpty() && port == 0) {
        delete m_dns;
        m_dns = new DnsSrv(this);
        QObject::connect(m_dns, &DnsSrv::resultsReady, this, &XmppStream::slotSrvResult);
        m_dns->lookup(QStringLiteral("_xmpp-client._tcp.") + jid.domain());
        return;
    }
    connectToHost();
}

void XmppStream::slotSrvResult()
{
    if (!m_dns)
        return;
    // connectToServer left its own entry in the list; it goes back behind the SRV results as the
    // last resort. Results A and B give the order A, B, domain, and an empty result leaves the
    // domain alone.
    const SrvRecord domainEntry = m_hosts.isEmpty() ? SrvRecord() : m_hosts.first();
    m_hosts = m_dns->results();
    if (!m_hosts.contains(domainEntry))
        m_hosts.append(domainEntry);
    // The lookup object is still emitting resultsReady, so it must not be deleted outright.
    m_dns->deleteLater();
    m_dns = nullptr;
    connectToHost();
}

void XmppStream::connectToHost()
{
    if (m_hosts.isEmpty() || !m_transport)
        return;
    m_transport->open(0);
    connectSocketSignals();
    // Each attempt uses up its entry, so an empty list tells slotDisconnected that no server is
    // left to try.
    const SrvRecord next = m_hosts.takeFirst();
    qCDebug(chatLog, "XmppStream: connecting to %s:%d", qPrintable(next.target), next.port);
    m_transport->connectToHost(next.target, next.port);
}

void XmppStream::connectSocketSignals()
{
    // The signals are matched by name at run time: renaming a slot here or a signal of a transport
    // breaks the link without a compile error.
    QObject* object = m_transport->object();
    QObject::connect(object, SIGNAL(connected()), this, SLOT(openStream()));
    QObject::connect(object, SIGNAL(disconnected()), this, SLOT(slotDisconnected()));
    QObject::connect(object, SIGNAL(readyRead()), this, SLOT(slotReadyRead()));
}

// Runs on the first connection, after the TLS handshake and after SASL success, because each
// begins a new XML document that needs a fresh parser. m_auth is left alone, so a login under way
// goes on.
void XmppStream::openStream()
{
    m_state = Opened;
    m_parser.reset(new StreamParser(this));
    write(QByteArrayLiteral("<?xml version=\"1.0\"?>"));
    QString header = QStringLiteral("<stream:stream xmlns:stream=\"%1\" xmlns=\"%2\" version=\"1.0\" to=\"%3\"")
                         .arg(XmppNamespaces::STREAMS, XmppNamespaces::CLIENT, m_jid.domain().toHtmlEscaped());
    // xml:lang takes a language tag: "zh_CN" goes as "zh-CN", and the POSIX
    // locale "C" names no language (ejabberd closes the stream on either).
    QString tag = m_language;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (!tag.isEmpty() && tag != QLatin1String("C"))
        header += QStringLiteral(" xml:lang=\"%1\"").arg(tag.toHtmlEscaped());
    header += QLatin1Char('>');
    write(header.toUtf8());
}

void XmppStream::slotReadyRead()
{
    // There is no parser until openStream has run, and again none while startTls waits for the
    // handshake.
    if (!m_parser || !m_transport)
        return;
    char buffer[4096];
    int n = 0;
    bool parseStopped = false;
    while ((n = m_transport->read(buffer, sizeof buffer)) > 0) {
        if (!m_parser->feed(QByteArray(buffer, n))) {
            parseStopped = true;
            break;
        }
    }
    if (!parseStopped) {
        // A negative count is taken as the end of the connection and reported without a reason;
        // zero just waits for the next readyRead.
        if (n < 0)
            reportClosed(QString());
        return;
    }
    // The swap waits until feed() has returned, because the request came from a callback inside
    // the parser that is destroyed here. Input the old parser still held goes with it.
    // TlsRequested tells a STARTTLS restart from one after SASL.
    if (m_restartPending) {
        m_restartPending = false;
        m_parser.reset();
        if (m_state == TlsRequested)
            startTls();
        else
            openStream();
        return;
    }
    // A refusal by the parser replaces an earlier close reason. A parse error is only logged, and
    // only when no reason is set.
    if (!m_parser->stopReason().isEmpty()) {
        qCDebug(chatLog, "XmppStream: input refused: %s", qPrintable(m_parser->stopReason()));
        m_closeReason = m_parser->stopReason();
    } else if (!m_parser->errorString().isEmpty() && m_closeReason.isEmpty()) {
        qCDebug(chatLog, "XML stream parse failed. %s", qPrintable(m_parser->errorString()));
    }
    close();
}

bool XmppStream::handleStreamHeader(const QDomDocument& document)
{
    const QDomElement header = document.documentElement();
    // Both declarations count: the default namespace must be the client one, and the "stream"
    // prefix must be bound to the streams one.
    if (header.localName() != QLatin1String("stream") || header.prefix() != QLatin1String("stream") ||
        header.namespaceURI() != XmppNamespaces::CLIENT || header.attribute(QStringLiteral("xmlns:stream")) != XmppNamespaces::STREAMS) {
        qCDebug(chatLog, "XmppStream: not a jabber:client stream");
        return false;
    }
    m_streamId = header.attribute(QStringLiteral("id"));
    // A restarted stream continues the step under way (binding after SASL).
    if (m_auth)
        return true;
    // Servers below version 1.0 send no features, so there is nothing to wait for.
    if (StreamVersion(header.attribute(QStringLiteral("version"))).compare(StreamVersion(1, 0)) < 0)
        return startIqAuth();
    // Covers a server that claims 1.0 but sends no features: after the wait, authentication starts
    // without them. The timer is started at the first header only.
    if (!m_featuresTimer) {
        m_featuresTimer = new QTimer(this);
        m_featuresTimer->setSingleShot(true);
        QObject::connect(m_featuresTimer, &QTimer::timeout, this, [this] {
            if (!startIqAuth())
                close();
        });
        m_featuresTimer->start(m_featuresTimeout);
    }
    return true;
}

// The order of the tests matters: a stream error is handled in whatever state, and a running
// authentication sees the other elements before m_state is looked at. False stops the parser and
// leaves the rest to slotReadyRead.
bool XmppStream::processElement(const QDomDocument& document)
{
    const QDomElement element = document.documentElement();
    qCDebug(chatLog, "XmppStream in: %s", debugCopy(element).constData());
    if (element.tagName() == QLatin1String("stream:error")) {
        m_closeReason.clear();
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            // The "text" child is prose, so the reason is the name of the first condition element
            // instead.
            if (child.tagName() != QLatin1String("text") && child.namespaceURI() == XmppNamespaces::STREAM_ERRORS) {
                m_closeReason = child.localName().isEmpty() ? child.tagName() : child.localName();
                break;
            }
        }
        return false;
    }
    if (m_auth) {
        const int result = m_auth->handleStanza(document);
        // On -1 and 2 the object is deleted here, after its handleStanza has returned; other
        // results keep it for the next element.
        if (result == -1) {
            deleteAuth();
            return false;
        }
        if (result == 2) {
            deleteAuth();
            m_state = Authenticated;
            // The transport's readyWrite is relayed only from the completed login on.
            QObject::connect(m_transport->object(), SIGNAL(readyWrite()), this, SIGNAL(readyWrite()));
            if (m_handler)
                m_handler->streamAuthenticated();
        }
        // False after SASL success stops the parser, so that what follows is read as a new stream.
        return !m_restartPending;
    }
    if (m_state == Authenticated) {
        if (m_handler)
            m_handler->stanzaReceived(XmlStanza(document));
        return true;
    }
    if (m_state == TlsRequested && element.namespaceURI() == XmppNamespaces::TLS) {
        if (element.localName() == QLatin1String("proceed")) {
            // m_state stays TlsRequested, which sends slotReadyRead to startTls; a connection lost
            // during the handshake then counts as tls-failed.
            m_restartPending = true;
            return false;
        }
        if (element.localName() == QLatin1String("failure")) {
            m_closeReason = QStringLiteral("tls-failed");
            return false;
        }
        return true;
    }
    // Only features seen before authentication get here; those after SASL success went to m_auth
    // above.
    if (m_state == Opened && element.tagName() == QLatin1String("stream:features")) {
        if (m_featuresTimer)
            m_featuresTimer->stop();
        // After STARTTLS the features arrive a second time, and TLS is not negotiated again.
        if (!isEncrypted()) {
            bool offered = false;
            bool required = false;
            for (QDomElement child = element.firstChildElement(); !child.isNull();
                 child = child.nextSiblingElement()) {
                if (child.localName() == QLatin1String("starttls") && child.namespaceURI() == XmppNamespaces::TLS) {
                    offered = true;
                    required = !child.firstChildElement(QStringLiteral("required")).isNull();
                    break;
                }
            }
            const int tls = negotiateTls(offered, required);
            if (tls == -1)
                return false;
            // The mechanisms listed beside starttls are passed over, since the encrypted stream
            // announces its own.
            if (tls == 1)
                return true;
        }
        QStringList mechanisms;
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.localName() == QLatin1String("mechanisms") && child.namespaceURI() == XmppNamespaces::SASL) {
                for (QDomElement m = child.firstChildElement(QStringLiteral("mechanism")); !m.isNull();
                     m = m.nextSiblingElement(QStringLiteral("mechanism")))
                    mechanisms.append(m.text());
                break;
            }
        }
        if (startAuthentication(mechanisms) == -1)
            return false;
    }
    return true;
}

bool XmppStream::handleStreamEnd()
{
    qCDebug(chatLog, "XmppStream: the server closed its stream");
    close();
    return true;
}

// Returns 1 when starttls was sent and its answer must be awaited, 0 to go on to authentication,
// -1 to give up. For example, nothing offered or required on a plain connection without the opt-in
// gives -1 and the reason tls-required.
int XmppStream::negotiateTls(bool offered, bool required)
{
    if (m_tlsDomains.contains(m_jid.domain(), Qt::CaseInsensitive))
        required = true;
    const int r = m_handler ? m_handler->useTls(offered, required) : 1;
    if (r == -1)
        return -1;
    // Required is enough without offered: a domain in m_tlsDomains is asked even when its features
    // do not list starttls.
    if (r == 1 && (offered || required)) {
        m_state = TlsRequested;
        reportStep(QStringLiteral("starttls"));
        QDomDocument document;
        document.appendChild(document.createElementNS(XmppNamespaces::TLS, QStringLiteral("starttls")));
        sendDocument(document);
        return 1;
    }
    // No TLS on this stream: only with the account's opt-in.
    return refuseInClear() ? -1 : 0;
}

// True means refused, with the close reason already set. negotiateTls asks first, and
// startAuthentication asks again just before an authentication object is made.
bool XmppStream::refuseInClear()
{
    if (m_allowUnencrypted || isEncrypted())
        return false;
    qCDebug(chatLog, "XmppStream: no TLS session, so no credential is sent");
    m_closeReason = QStringLiteral("tls-required");
    return true;
}

// The old transport's signals are cut first, because from now on those of the TLS layer count: its
// connected signal runs openStream again. The name passed on is the account's domain, not the
// target of an SRV record.
void XmppStream::startTls()
{
    QObject::disconnect(m_transport->object(), nullptr, this, nullptr);
    m_transport = new SslSocket(m_transport);
    m_transport->open(0);
    connectSocketSignals();
    m_transport->connectToHost(m_jid.domain(), 0);
}

// Returns the handler's choice: 0 for SASL, 1 for IqAuth, 2 for registration, or -1 to give up.
// When SASL finds neither of its mechanisms offered, IqAuth takes over, though the result is still
// 0.
int XmppStream::startAuthentication(const QStringList& mechanisms)
{
    if (m_auth)
        return 0;
    if (refuseInClear())
        return -1;
    const int r = m_handler ? m_handler->authMethod(mechanisms) : 1;
    if (r == -1)
        return -1;
    if (r == 2) {
        m_auth = new RegisterAuth(this);
    } else if (r == 0) {
        auto* sasl = new XmppAuth(this);
        if (sasl->start(mechanisms))
            m_auth = sasl;
        else
            delete sasl;
    }
    if (!m_auth)
        m_auth = new IqAuth(this);
    return r;
}

// False tells the caller to close. True may also mean that starttls was sent and authentication is
// still to come.
bool XmppStream::startIqAuth()
{
    if (m_featuresTimer)
        m_featuresTimer->stop();
    const int tls = negotiateTls(false, false);
    if (tls == -1)
        return false;
    if (tls == 1)
        return true;
    return startAuthentication(QStringList()) != -1;
}

// A further call restarts the running timer with the new interval: 30 gives 30000 milliseconds.
// Negative values stop it as 0 does.
void XmppStream::setKeepalive(int seconds)
{
    if (seconds <= 0) {
        if (m_keepaliveTimer)
            m_keepaliveTimer->stop();
        return;
    }
    if (!m_keepaliveTimer) {
        m_keepaliveTimer = new QTimer(this);
        QObject::connect(m_keepaliveTimer, &QTimer::timeout, this, &XmppStream::slotKeepalive);
    }
    m_keepaliveTimer->start(seconds * 1000);
}

void XmppStream::slotKeepalive()
{
    // A space between stanzas is no stanza, so the server has nothing to answer.
    write(QByteArrayLiteral(" "));
}

void XmppStream::sendStanza(const XmlStanza& stanza)
{
    sendDocument(stanza.document());
}

void XmppStream::sendDocument(const QDomDocument& document)
{
    if (!m_transport)
        return;
    qCDebug(chatLog, "XmppStream out: %s", debugCopy(document.documentElement()).constData());
    // With -1 Qt adds no indentation or line breaks, which would otherwise travel as extra text.
    const QByteArray bytes = document.toString(-1).toUtf8();
    m_transport->write(bytes.constData(), bytes.size());
}

void XmppStream::write(const QByteArray& bytes)
{
    if (!m_transport)
        return;
    // Raw bytes are not parsed: any that may carry a credential are only counted.
    static const QByteArray MARKERS[] = {QByteArrayLiteral("<password"), QByteArrayLiteral("jabber:iq:auth"),
                                         QByteArrayLiteral("jabber:iq:register"), XmppNamespaces::SASL.toLatin1()};
    bool secret = false;
    for (const QByteArray& marker : MARKERS)
        secret = secret || bytes.contains(marker);
    if (secret)
        qCDebug(chatLog, "XmppStream out: %d bytes (credentials left out)", int(bytes.size()));
    else
        qCDebug(chatLog, "XmppStream out: %s", Cut(bytes).constData());
    m_transport->write(bytes.constData(), bytes.size());
}

void XmppStream::close()
{
    // While connecting, no stream has been opened that an end tag could close.
    if (m_state == Connecting || !m_transport)
        return;
    // A stream that waits for STARTTLS is open too: a refusal there must end
    // the connection, not wait for the server to hang up.
    write(QByteArrayLiteral("</stream:stream>"));
    m_transport->close();
}

void XmppStream::logout()
{
    // Set before close(), because slotDisconnected reports whatever reason stands when the
    // connection ends.
    m_closeReason = QStringLiteral("logout");
    close();
}

void XmppStream::reportStep(const QString& step)
{
    if (m_handler)
        m_handler->streamStatus(step);
}

bool XmppStream::isEncrypted() const
{
    // Goes by the class of the transport, which startTls swaps in; no separate flag has to be kept
    // in step.
    return m_transport && qobject_cast<SslSocket*>(m_transport->object()) != nullptr;
}

void XmppStream::slotDisconnected()
{
    qCDebug(chatLog, "XMPP stream is disconnected");
    if (m_featuresTimer)
        m_featuresTimer->stop();
    if (m_keepaliveTimer)
        m_keepaliveTimer->stop();
    // The stream was never opened on this host, so the next entry is tried with a new socket. With
    // A and B listed, a refusal by A leads to B; a refusal by B finds the list empty and is
    // reported as connection-refused.
    if (m_state == Connecting && !m_hosts.isEmpty()) {
        // The old transport is still delivering this signal: it goes later.
        ISocket* old = m_transport;
        // Cut off first, so a late signal of the old transport is not taken for one of the new.
        QObject::disconnect(old->object(), nullptr, this, nullptr);
        m_transport = old->newSocket();
        old->object()->deleteLater();
        connectToHost();
        return;
    }
    if (m_state == Connecting)
        m_closeReason = QStringLiteral("connection-refused");
    // A reason set earlier, such as tls-required or logout, is more exact and stays.
    if (m_state == TlsRequested && m_closeReason.isEmpty())
        m_closeReason = QStringLiteral("tls-failed");
    reportClosed(m_closeReason);
}

void XmppStream::reportClosed(const QString& reason)
{
    // A failed read and the disconnected signal can both lead here; only the first is reported.
    if (m_closed)
        return;
    m_closed = true;
    if (m_featuresTimer)
        m_featuresTimer->stop();
    if (m_keepaliveTimer)
        m_keepaliveTimer->stop();
    // The login object goes and the timers stop before the handler is told, so neither acts after
    // streamClosed.
    deleteAuth();
    if (m_handler)
        m_handler->streamClosed(reason);
}

void XmppStream::deleteAuth()
{
    delete m_auth;
    // The null pointer makes a second call harmless and tells processElement that no
    // authentication is running.
    m_auth = nullptr;
}

QByteArray XmppStream::debugCopy(const QDomElement& element)
{
    if (element.isNull())
        return QByteArray();
    QByteArray out;
    out.reserve(DEBUG_COPY_BYTES + 64);
    bool leftOut = false;
    WriteCopy(element, QString(), out, leftOut);
    if (!leftOut)
        return Cut(out);
    // Tag and id only, unless the element is the SASL payload itself.
    if (element.namespaceURI() != XmppNamespaces::SASL) {
        // The copy is rebuilt from nothing: an iq with id a1 around a filled jabber:iq:auth query
        // comes out as an empty iq tag with that id, followed by the note.
        out = '<' + element.tagName().toUtf8();
        if (element.hasAttribute(QStringLiteral("id"))) {
            out += " id=\"";
            AppendEscaped(out, element.attribute(QStringLiteral("id")));
            out += '"';
        }
        out += "/>";
    }
    // The note is added after the cut, so the result can be longer than DEBUG_COPY_BYTES.
    return Cut(out) + " (credentials left out)";
}
