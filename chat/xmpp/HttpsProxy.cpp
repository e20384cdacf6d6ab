/*
 * Opens a TCP tunnel by sending CONNECT to a proxy and then passes bytes through unchanged. open()
 * wires up the inner PureSocket, connectToHost() dials the proxy, slotConnected() sends the
 * request, and slotReadyRead() feeds the answer to HttpProxyReply until it decides. A 2xx answer
 * leads to openTunnel(), which hands the socket's signals over to the user. m_tunnelOpen gates
 * read() and write(), and m_pending carries tunnel bytes that were read together with the headers.
 */
#include "HttpsProxy.h"

#include <algorithm>
#include <cstring>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include "ChatLog.h"
#include "PureSocket.h"

namespace {

const char HTTP_HEADER_END[] = "\r\n\r\n";

// A target that would change the request line or add a header is refused.
bool fitsRequestLine(const QByteArray& host)
{
    if (host.isEmpty())
        return false;
    for (const char c : host) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and be refused below;
        // as unsigned it passes, while CR, LF and space are caught.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

} // namespace

HttpProxyReply::Result HttpProxyReply::feed(const char* data, int length)
{
    const int take = std::min(std::max(length, 0), room());
    if (take == 0)
        return m_result;
    // The four-byte end may be split between reads, so the search steps back over three held
    // bytes. With 40 bytes held that end in CR LF CR, a new LF is matched from index 37 and
    // m_headerEnd becomes 41.
    const int searchFrom = std::max(0, m_bytes.size() - 3);
    m_bytes.append(data, take);
    const int end = m_bytes.indexOf(HTTP_HEADER_END, searchFrom);
    if (end >= 0) {
        m_headerEnd = end + 4;
        // status() answers empty until m_headerEnd is set, so the line above has to come first.
        const QByteArray code = status();
        m_result = !code.isEmpty() && code.at(0) == '2' ? Accepted : Refused;
    } else if (m_bytes.size() >= MAX_HEADER_BYTES) {
        m_result = TooLong;
    }
    return m_result;
}

QByteArray HttpProxyReply::headers() const
{
    return m_headerEnd < 0 ? m_bytes : m_bytes.left(m_headerEnd);
}

QByteArray HttpProxyReply::rest() const
{
    return m_headerEnd < 0 ? QByteArray() : m_bytes.mid(m_headerEnd);
}

QByteArray HttpProxyReply::status() const
{
    if (m_headerEnd < 0)
        return QByteArray();
    // "HTTP/1.1 200 Connection established" gives "200" as its second word; simplified() folds
    // repeated spaces, which would otherwise make empty words.
    const QByteArray line = m_bytes.left(m_bytes.indexOf("\r\n"));
    const QList<QByteArray> words = line.simplified().split(' ');
    return words.size() >= 2 ? words.at(1) : QByteArray();
}

HttpsProxy::HttpsProxy(const ProxyInfo& proxy, QObject* parent) : QObject(parent), m_proxy(proxy)
{
    m_inner = new PureSocket(nullptr, this);
}

HttpsProxy::~HttpsProxy()
{
    // Its last signals must not reach a half-destroyed proxy.
    QObject::disconnect(m_inner, nullptr, this, nullptr);
    // Deleted here because QObject's own child cleanup runs only after this class's members are
    // gone.
    delete m_inner;
}

ISocket* HttpsProxy::newSocket() const
{
    return new HttpsProxy(m_proxy);
}

QHostAddress HttpsProxy::localAddress() const
{
    return m_inner->localAddress();
}

bool HttpsProxy::open(int type)
{
    if (type != 0 || !m_inner->open(0))
        return false;
    // m_inner stays the same object over repeated open() calls, so unique connections keep a
    // signal from arriving twice.
    QObject::connect(m_inner, &PureSocket::connected, this, &HttpsProxy::slotConnected, Qt::UniqueConnection);
    QObject::connect(m_inner, &PureSocket::disconnected, this, &HttpsProxy::disconnected, Qt::UniqueConnection);
    QObject::connect(m_inner, &PureSocket::readyRead, this, &HttpsProxy::slotReadyRead, Qt::UniqueConnection);
    return true;
}

void HttpsProxy::connectToHost(const QString& host, int port)
{
    m_targetHost = host;
    m_targetPort = port;
    m_inner->connectToHost(m_proxy.host, m_proxy.port);
}

int HttpsProxy::read(char* buffer, int max)
{
    if (!m_tunnelOpen)
        return -1;
    int copied = 0;
    // Held bytes came before whatever the socket has now, so they go first. With 10 held and max
    // 4, the calls give 4, 4, then 2 plus up to 2 from the socket.
    if (!m_pending.isEmpty() && max > 0) {
        copied = std::min(max, m_pending.size());
        std::memcpy(buffer, m_pending.constData(), static_cast<std::size_t>(copied));
        m_pending.remove(0, copied);
        if (copied == max)
            return copied;
    }
    const int more = m_inner->read(buffer + copied, max - copied);
    if (more > 0)
        return copied + more;
    // Bytes already copied are reported even if the socket had none or failed; the next call
    // returns the socket's own answer.
    return copied > 0 ? copied : more;
}

int HttpsProxy::write(const char* data, int length)
{
    if (!m_tunnelOpen)
        return -1;
    return m_inner->write(data, length);
}

void HttpsProxy::close()
{
    m_inner->close();
}

QByteArray HttpsProxy::connectRequest(const QString& host, int port, const QString& user, const QString& pass,
                                      bool forLog)
{
    QByteArray target = host.toUtf8();
    if (!fitsRequestLine(target) || port < 0 || port > 65535)
        return QByteArray();
    // An IPv6 literal needs its brackets before the port.
    QHostAddress literal;
    // "::1" with port 5222 becomes "[::1]:5222"; host names fail setAddress() and stay as they
    // are.
    if (literal.setAddress(host) && literal.protocol() == QAbstractSocket::IPv6Protocol)
        target = '[' + target + ']';
    QByteArray request = "CONNECT " + target + ':' + QByteArray::number(port) + " HTTP/1.1\r\n";
    request += "User-agent: Parlo\r\n";
    if (!user.isEmpty()) {
        request += "Proxy-authorization:";
        if (!forLog) {
            QByteArray credentials = user.toUtf8() + ':' + pass.toUtf8();
            request += " Basic " + credentials.toBase64();
            credentials.fill('\0');
        }
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}

void HttpsProxy::slotConnected()
{
    QByteArray request = connectRequest(m_targetHost, m_targetPort, m_proxy.user, m_proxy.pass, false);
    if (request.isEmpty()) {
        qCDebug(chatLog, "HttpsProxy: target \"%s\" port %d cannot go on a CONNECT line; closing",
                qPrintable(m_targetHost), m_targetPort);
        m_inner->close();
        return;
    }
    const QByteArray logged = connectRequest(m_targetHost, m_targetPort, m_proxy.user, QString(), true);
    qCDebug(chatLog, "HTTP request:\n%s\n", logged.constData());
    m_inner->write(request.constData(), request.size());
    // The socket keeps its own copy until it is sent.
    request.fill('\0');
}

void HttpsProxy::slotReadyRead()
{
    if (m_tunnelOpen)
        return;
    char buffer[READ_CHUNK];
    while (m_reply.result() == HttpProxyReply::NeedMore) {
        // Never past the headers' limit: later bytes stay in the socket.
        const int got = m_inner->read(buffer, std::min(READ_CHUNK, m_reply.room()));
        if (got < 1)
            return;
        m_reply.feed(buffer, got);
    }
    if (m_reply.result() == HttpProxyReply::TooLong) {
        qCDebug(chatLog, "HttpsProxy: no end of the reply's headers within %d bytes; closing",
                HttpProxyReply::MAX_HEADER_BYTES);
        m_inner->close();
        return;
    }
    qCDebug(chatLog, "HTTP response:\n%s\n", m_reply.headers().constData());
    if (m_reply.result() != HttpProxyReply::Accepted) {
        qCDebug(chatLog, "HttpsProxy: CONNECT refused (status \"%s\"); closing", m_reply.status().constData());
        m_inner->close();
        return;
    }
    // Must be set before openTunnel(), whose connected() receivers may read at once.
    m_pending = m_reply.rest();
    openTunnel();
}

void HttpsProxy::openTunnel()
{
    m_tunnelOpen = 1;
    // Drops the handshake connections, disconnected included, so that the two made next do not
    // deliver it twice.
    QObject::disconnect(m_inner, nullptr, this, nullptr);
    QObject::connect(m_inner, &PureSocket::readyRead, this, &HttpsProxy::readyRead);
    QObject::connect(m_inner, &PureSocket::disconnected, this, &HttpsProxy::disconnected);
    QPointer<HttpsProxy> self(this);
    emit connected();
    // A receiver of connected() may have deleted this object, hence the guard. Bytes that have
    // already arrived may bring no further signal from the socket, so readyRead() is emitted by
    // hand for them.
    if (self && (!m_pending.isEmpty() || (m_inner->socket() && m_inner->socket()->bytesAvailable() > 0)))
        emit readyRead();
}
