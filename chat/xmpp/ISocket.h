#pragma once
// The chat stream's transport: plain TCP, TLS over another transport, or a
// tunnel through a proxy. Each implementation is a QObject that emits
// connected(), disconnected(), readyRead() and readyWrite(); users connect to
// them on object(). Receivers of readyRead() read until read() returns less
// than 1. GUI thread only.

#include <QHostAddress>
#include <QObject>
#include <QString>

class ISocket
{
public:
    virtual ~ISocket() = default;

    // A new, unopened transport of the same kind and settings, owned by the caller.
    virtual ISocket* newSocket() const = 0;
    virtual QObject* object() = 0;
    virtual QHostAddress localAddress() const = 0;
    // Type 0 stream (TCP), 1 datagram (UDP); false for any other type.
    virtual bool open(int type) = 0;
    virtual void connectToHost(const QString& host, int port) = 0;
    // Bytes copied; 0 when nothing waits; -1 on error or before data can flow.
    virtual int read(char* buffer, int max) = 0;
    // Bytes accepted, or -1.
    virtual int write(const char* data, int length) = 0;
    virtual void close() = 0;
};

#define ISocket_iid "ISocket"
Q_DECLARE_INTERFACE(ISocket, ISocket_iid)
