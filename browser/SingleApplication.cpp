/*
 * Lets one process per user listen on a local socket while later ones talk to it. Both ends derive
 * the same path from the runtime folder, the application name and the login name, so the
 * application name must be the same in both before either end is used. The sending end connects,
 * writes and may get an answer; the listening end checks the peer's uid, waits for bytes and then
 * emits. Either end lends its socket to messageReceived, whose slots must read and reply before
 * they return, since the socket is destroyed soon afterwards.
 */
#include "SingleApplication.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "InstanceMessages.h"
#include "ProcessLock.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "SingleApplication";
}

namespace {

constexpr int CONNECT_MS = 500;
constexpr int WRITE_MS = 30000;
// Bytes that follow the first ones closer than this belong to the same word.
constexpr int NEXT_BYTES_MS = 20;

// Asked once per process: the login name of the effective user.
const QString& loginName()
{
    // A user without a usable passwd entry is named by number: uid 1000 gives a server name that
    // ends in "_1000". decodeName makes a string of its own, so nothing points into the buffer
    // once the lambda ends.
    static const QString name = [] {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_name != nullptr && found->pw_name[0] != '\0')
            return QFile::decodeName(found->pw_name);
        return QString::number(geteuid());
    }();
    return name;
}

void warn(const QString& text)
{
    qWarning("%s", qPrintable(text));
    ELLOG_WARN(text.toStdString());
}

// Whether something accepts connections on the socket.
bool answers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(CONNECT_MS);
    // The probe sends nothing, so an instance that does answer sees a connection that ends without
    // a message.
    probe.abort();
    return connected;
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

SingleApplication::~SingleApplication()
{
    stopListening();
}

QString SingleApplication::serverName() const
{
    return applicationName() + QStringLiteral("_%1").arg(loginName());
}

QString SingleApplication::serverPath() const
{
    const std::string folder = ProcessLock::RuntimeFolder();
    if (folder.empty())
        return QString();
    return QFile::decodeName(folder.c_str()) + QLatin1Char('/') + serverName();
}

bool SingleApplication::isListening() const
{
    return m_server != nullptr && m_server->isListening();
}

bool SingleApplication::sendMessage(const QByteArray& message, int timeout)
{
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(CONNECT_MS))
        return false;
    socket.write(message);
    socket.flush();
    // WRITE_MS limits one wait, not the whole message: a slow peer that keeps taking bytes can
    // hold this loop longer.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(WRITE_MS))
            break;
    }
    // UnknownSocketError stands for "no error so far" here. The test has to come before the wait
    // for an answer, because a timeout there sets an error too, and a delivered message without an
    // answer still counts as sent.
    if (socket.bytesToWrite() > 0 || socket.error() != QLocalSocket::UnknownSocketError)
        return false;
    // An answer may already have come in during the write; waiting then would be for further
    // bytes, so the buffer is looked at first.
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(timeout))
        emit messageReceived(&socket);
    return true;
}

bool SingleApplication::startSingleServer()
{
    // A second call returns false although the first server goes on listening; isListening tells
    // the two cases apart.
    if (m_server != nullptr)
        return false;
    const QString path = serverPath();
    if (path.isEmpty()) {
        warn(QStringLiteral("SingleApplication: Unable to listen: no runtime folder"));
        return false;
    }
    m_server = new QLocalServer(this);
    // Set before listen, which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::newConnection);
    // On Linux a crashed instance leaves its socket behind; one on which
    // nothing answers is only in the way.
    const auto removeStale = [&path] {
        if (QFileInfo::exists(path) && !answers(path))
            QLocalServer::removeServer(path);
    };
    removeStale();
    bool listening = m_server->listen(path);
    // Another start may have taken the path since the first check. One that answers keeps its
    // socket and this call fails; a dead one is removed and listen is tried once more, not in a
    // loop.
    if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        removeStale();
        listening = m_server->listen(path);
    }
    if (!listening) {
        warn(QStringLiteral("SingleApplication: Unable to listen:") + m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void SingleApplication::stopListening()
{
    if (m_server == nullptr)
        return;
    disconnect(m_server, &QLocalServer::newConnection, this, &SingleApplication::newConnection);
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

bool SingleApplication::peerIsSameUser(QLocalSocket* socket, qint64* peerUid)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    const int fd = static_cast<int>(socket->socketDescriptor());
    // The kernel supplies the peer's uid, not the peer itself. A failed or short result counts as
    // another user, with -1 as the uid; qint64 has room for that beside the whole uid range.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        if (peerUid != nullptr)
            *peerUid = -1;
        return false;
    }
    if (peerUid != nullptr)
        *peerUid = credentials.uid;
    return credentials.uid == geteuid();
}

QByteArray SingleApplication::readMessage(QLocalSocket* socket, int waitMs, bool* cut)
{
    QByteArray bytes;
    if (socket->bytesAvailable() == 0)
        socket->waitForReadyRead(waitMs);
    while (bytes.size() < InstanceMessages::MAX_WORD_BYTES) {
        // Asks for no more than the room left, so the result cannot grow past the limit.
        const QByteArray more = socket->read(InstanceMessages::MAX_WORD_BYTES - bytes.size());
        bytes += more;
        if (bytes.size() >= InstanceMessages::MAX_WORD_BYTES || socket->state() != QLocalSocket::ConnectedState)
            break;
        // A pause of NEXT_BYTES_MS ends the message, as no length is sent ahead. Bytes that keep
        // coming with shorter gaps are gathered until the limit or the disconnect.
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(NEXT_BYTES_MS))
            break;
    }
    // A message of exactly the limit is reported as cut too, since nothing shows whether more
    // would follow.
    if (cut != nullptr)
        *cut = bytes.size() >= InstanceMessages::MAX_WORD_BYTES;
    return bytes;
}

void SingleApplication::newConnection()
{
    if (m_server == nullptr)
        return;
    QLocalSocket* socket = m_server->nextPendingConnection();
    if (socket == nullptr)
        return;
    qint64 uid = -1;
    if (!peerIsSameUser(socket, &uid)) {
        warn(QStringLiteral("SingleApplication: refused a connection from uid %1").arg(uid));
        socket->abort();
        delete socket;
        return;
    }
    // The signal follows even when no bytes came in time, so a slot must cope with an empty
    // socket.
    if (socket->bytesAvailable() == 0)
        socket->waitForReadyRead(WRITE_MS);
    emit messageReceived(socket);
    delete socket;
}
