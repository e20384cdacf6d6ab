#pragma once
// A plain TCP (or UDP) transport over a Qt socket. Before connected(),
// every failure (refused, host not found, unreachable, a connect that takes
// longer than the time limit) emits disconnected() once, so the stream goes
// on to its next host; after it, a lost connection is Qt's disconnected,
// also once. GUI thread only.

#include "ISocket.h"

#include <QAbstractSocket>

class QTimer;
class QUdpSocket;

class PureSocket final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    static constexpr int CONNECT_TIMEOUT_MS = 30000;

    // Takes `socket` as a Qt child when given and connects its signals at once.
    explicit PureSocket(QAbstractSocket* socket = nullptr, QObject* parent = nullptr);
    ~PureSocket() override;
    Q_DISABLE_COPY_MOVE(PureSocket)

    ISocket* newSocket() const override;
    QObject* object() override { return this; }
    QHostAddress localAddress() const override;
    bool open(int type) override;
    void connectToHost(const QString& host, int port) override;
    int read(char* buffer, int max) override;
    int write(const char* data, int length) override;
    void close() override;

    // The Qt socket as a UDP socket; null before open(1) and for TCP.
    QUdpSocket* udpSocket() const;
    QAbstractSocket* socket() const { return m_socket; }
    // How long a connect may take before it fails; for new sockets too.
    void setConnectTimeout(int milliseconds);

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private slots:
    void slotBytesWritten(qint64 bytes);
    void slotError(QAbstractSocket::SocketError error);

private:
    void connectSignals();
    void slotConnected();
    void slotDisconnected();
    void slotConnectTimeout();
    void reportDisconnected();

    QAbstractSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    int m_connectTimeout = CONNECT_TIMEOUT_MS;
    bool m_connected = false;
    bool m_disconnectedReported = false;
};
