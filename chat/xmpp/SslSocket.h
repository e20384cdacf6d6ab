#pragma once
// TLS over another transport, which it takes over and owns: the session
// works on two memory buffers and this class moves the bytes between them
// and the inner transport in 4096-byte steps. The handshake verifies the
// server's certificate for the host given to connectToHost (the stream's
// chat domain) and fails on any mismatch. One decrypted byte is read ahead:
// readyRead() is emitted again for as long as it stays unread, so receivers
// read until read() returns less than 1; a byte left unread is announced
// again from the event loop. disconnected() comes once. GUI thread only; it
// may be deleted from inside its own signals.

#include <memory>

#include "ISocket.h"

struct SslSocketPrivate;

class SslSocket final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    enum Operation { None = 0, Connect = 1, Read = 2, Write = 3, Shutdown = 4 };

    // Takes `inner` over: its earlier signal connections are dropped.
    explicit SslSocket(ISocket* inner, QObject* parent = nullptr);
    ~SslSocket() override;
    Q_DISABLE_COPY_MOVE(SslSocket)

    // A plain transport of the inner kind.
    ISocket* newSocket() const override;
    QObject* object() override { return this; }
    QHostAddress localAddress() const override;
    // Type 0 only: makes the session once; true when it exists.
    bool open(int type) override;
    // Starts the handshake for `host`; the port is not used.
    void connectToHost(const QString& host, int port) override;
    // -1 during the handshake and the shutdown.
    int read(char* buffer, int max) override;
    int write(const char* data, int length) override;
    void close() override;

    // After the handshake: e.g. "TLSv1.3" and "TLS_AES_256_GCM_SHA384".
    QString protocol() const;
    QString cipher() const;
    // True once the handshake completed with the server's certificate
    // verified for the host, while the session lasts; secrets such as a new
    // password go out only then.
    bool serverVerified() const;

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private slots:
    void slotReadyRead();
    void slotReadyWrite();
    void slotInnerDisconnected();

private:
    int process();
    void probe();
    void reannounceLater();
    void reannounce();
    void fail();
    void reportDisconnected();
    void flush();
    void logError(int result);

    std::unique_ptr<SslSocketPrivate> d;
};
