#pragma once
// A TCP tunnel through an HTTP proxy, opened with CONNECT. connected() comes
// once the proxy has answered 2xx; any other answer, or none within 16 KiB,
// closes the connection, so the user sees disconnected() and never
// connected(). readyWrite() is never emitted. GUI thread only.

#include "ISocket.h"
#include "ProxyInfo.h"

#include <QByteArray>

class PureSocket;

// The proxy's answer to CONNECT, gathered over as many reads as it takes up
// to the empty line that ends its headers. Touches no socket.
//
//   HttpProxyReply reply;
//   while (reply.result() == HttpProxyReply::NeedMore) {
//       n = read(buffer, std::min(reply.room(), sizeof buffer)); ...
//       reply.feed(buffer, n);
//   }
class HttpProxyReply final
{
public:
    // The status line and headers, their empty line included, must fit here.
    static constexpr int MAX_HEADER_BYTES = 16384;
    enum Result { NeedMore, Accepted, Refused, TooLong };

    // Takes at most room() bytes; more are left untaken. The result so far.
    Result feed(const char* data, int length);
    Result result() const { return m_result; }
    // How many more bytes feed() takes; 0 once decided.
    int room() const { return m_result == NeedMore ? MAX_HEADER_BYTES - m_bytes.size() : 0; }
    // The status line and headers with their empty line; all fed bytes
    // until the end is found.
    QByteArray headers() const;
    // What was fed behind the headers: the tunnel's first bytes.
    QByteArray rest() const;
    // The status code word of the status line; empty when there is none.
    QByteArray status() const;

private:
    QByteArray m_bytes;
    int m_headerEnd = -1;
    Result m_result = NeedMore;
};

class HttpsProxy final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    static constexpr int READ_CHUNK = 4096;

    explicit HttpsProxy(const ProxyInfo& proxy, QObject* parent = nullptr);
    ~HttpsProxy() override;
    Q_DISABLE_COPY_MOVE(HttpsProxy)

    ISocket* newSocket() const override;
    QObject* object() override { return this; }
    QHostAddress localAddress() const override;
    bool open(int type) override;
    void connectToHost(const QString& host, int port) override;
    int read(char* buffer, int max) override;
    int write(const char* data, int length) override;
    void close() override;

    const ProxyInfo& proxyInfo() const { return m_proxy; }
    bool tunnelOpen() const { return m_tunnelOpen != 0; }

    // The CONNECT request as sent; with `forLog` the Proxy-authorization
    // value is left out. Empty for a target that cannot go on the request
    // line (empty, or with whitespace or control characters).
    static QByteArray connectRequest(const QString& host, int port, const QString& user, const QString& pass,
                                     bool forLog);

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private slots:
    void slotConnected();
    void slotReadyRead();

private:
    void openTunnel();

    PureSocket* m_inner = nullptr;  // owned
    ProxyInfo m_proxy;
    QString m_targetHost;
    int m_targetPort = 0;
    int m_tunnelOpen = 0;
    HttpProxyReply m_reply;
    QByteArray m_pending;  // tunnel bytes that came with the reply, for the first reads
};
