#pragma once
// A chat transport without a network, for the stream's fuzz target and
// tests: it connects at once, hands the stream what deliver() puts in, and
// keeps what the stream writes. GUI thread.

#include <QByteArray>

#include "ISocket.h"

class ScriptedTransport final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    ISocket* newSocket() const override { return new ScriptedTransport; }
    QObject* object() override { return this; }
    QHostAddress localAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    bool open(int type) override;
    // Connected at once: connected() before it returns.
    void connectToHost(const QString& host, int port) override;
    int read(char* buffer, int max) override;
    int write(const char* data, int length) override;
    // disconnected() once, when it was open.
    void close() override;

    // Bytes for the stream, then readyRead().
    void deliver(const QByteArray& bytes);
    const QByteArray& written() const { return m_written; }
    // From now on read() fails (-1), as a socket's read after an error.
    void failReads() { m_failReads = true; }
    bool isOpen() const { return m_open; }

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private:
    QByteArray m_incoming;
    QByteArray m_written;
    bool m_open = false;
    bool m_failReads = false;
};
