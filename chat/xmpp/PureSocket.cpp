/*
 * Wraps a Qt TCP or UDP socket and turns the different ways a connection can fail into one
 * disconnected() signal. open() creates the socket and connects its signals, and connectToHost()
 * starts the time limit together with the attempt. slotConnected() stops the timer and sets
 * m_connected, which decides whether a later error is reported here or left to Qt's own signal.
 * Reports of a lost or failed connection meet in reportDisconnected(), whose flag lets only the
 * first through.
 */
#include "PureSocket.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "ChatLog.h"

PureSocket::PureSocket(QAbstractSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    QObject::connect(m_connectTimer, &QTimer::timeout, this, &PureSocket::slotConnectTimeout);
    if (m_socket) {
        m_socket->setParent(this);
        // A socket handed over may have connected already, and its signal would then not come
        // again, so the state is read directly.
        m_connected = m_socket->state() == QAbstractSocket::ConnectedState;
        connectSignals();
    }
}

PureSocket::~PureSocket() = default;

ISocket* PureSocket::newSocket() const
{
    // The copy has no parent and no Qt socket yet; only the time limit is carried over.
    auto* socket = new PureSocket;
    socket->setConnectTimeout(m_connectTimeout);
    return socket;
}

QHostAddress PureSocket::localAddress() const
{
    return m_socket ? m_socket->localAddress() : QHostAddress();
}

bool PureSocket::open(int type)
{
    if (type != 0 && type != 1)
        return false;
    // Deleting the old socket also drops its signal connections, so the new one must be connected
    // again below.
    delete m_socket;
    if (type == 0)
        m_socket = new QTcpSocket(this);
    else
        m_socket = new QUdpSocket(this);
    m_connected = false;
    connectSignals();
    return true;
}

void PureSocket::connectToHost(const QString& host, int port)
{
    if (!m_socket) {
        qCDebug(chatLog, "PureSocket: connect before open");
        // The report is emitted before connectToHost() returns, so a caller must be ready for
        // disconnected() during the call.
        reportDisconnected();
        return;
    }
    // The cast to quint16 below would wrap a larger value: 70758 would become port 5222.
    if (port < 0 || port > 65535) {
        qCDebug(chatLog, "PureSocket: port %d out of range", port);
        reportDisconnected();
        return;
    }
    m_connectTimer->start(m_connectTimeout);
    m_socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite);
}

int PureSocket::read(char* buffer, int max)
{
    if (!m_socket)
        return -1;
    return static_cast<int>(m_socket->read(buffer, max));
}

int PureSocket::write(const char* data, int length)
{
    if (!m_socket)
        return -1;
    return static_cast<int>(m_socket->write(data, length));
}

void PureSocket::close()
{
    // Without this the timer could still fire after a deliberate close and report a failed
    // connect.
    m_connectTimer->stop();
    if (m_socket)
        m_socket->close();
}

QUdpSocket* PureSocket::udpSocket() const
{
    return qobject_cast<QUdpSocket*>(m_socket);
}

// Takes effect at the next connectToHost(); a timer already running keeps its old limit.
void PureSocket::setConnectTimeout(int milliseconds)
{
    m_connectTimeout = milliseconds;
}

void PureSocket::connectSignals()
{
    QObject::connect(m_socket, &QAbstractSocket::connected, this, &PureSocket::slotConnected);
    QObject::connect(m_socket, &QAbstractSocket::disconnected, this, &PureSocket::slotDisconnected);
    QObject::connect(m_socket, &QIODevice::readyRead, this, &PureSocket::readyRead);
    QObject::connect(m_socket, &QIODevice::bytesWritten, this, &PureSocket::slotBytesWritten);
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, this, &PureSocket::slotError);
}

void PureSocket::slotConnected()
{
    m_connectTimer->stop();
    m_connected = true;
    emit connected();
}

void PureSocket::slotDisconnected()
{
    reportDisconnected();
}

void PureSocket::slotBytesWritten(qint64)
{
    // One write may be reported in several pieces; readyWrite() waits until Qt's buffer is empty.
    if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() == 0)
        emit readyWrite();
}

void PureSocket::slotError(QAbstractSocket::SocketError error)
{
    qCDebug(chatLog, "PureSocket error: %d (%s)", static_cast<int>(error), qPrintable(m_socket->errorString()));
    // Once connected, Qt reports a lost connection through disconnected.
    if (!m_connected) {
        m_connectTimer->stop();
        reportDisconnected();
    }
}

void PureSocket::slotConnectTimeout()
{
    if (m_connected || !m_socket)
        return;
    qCDebug(chatLog, "PureSocket: no connection within %d ms", m_connectTimeout);
    m_socket->abort();
    reportDisconnected();
}

void PureSocket::reportDisconnected()
{
    if (m_disconnectedReported)
        return;
    // Set before the signal, so that a receiver whose actions lead back here cannot cause a second
    // one.
    m_disconnectedReported = true;
    emit disconnected();
}
