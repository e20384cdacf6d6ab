#pragma once
// One running instance per user: the first start listens on a local socket
// in the user's runtime folder, reachable by that user only; a later start
// hands its address over and asks the running one to come to the front, then
// ends. A peer of another user is closed unread. Every wait blocks the GUI
// thread, as the exchange is short. GUI thread only.

#include <QApplication>
#include <QByteArray>

class QLocalServer;
class QLocalSocket;

class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int& argc, char** argv);
    ~SingleApplication() override;

    // Connects (at most 500 ms), writes the message in one piece and, when
    // an answer comes within timeout ms, hands the socket to
    // messageReceived. True when the message was delivered.
    bool sendMessage(const QByteArray& message, int timeout);
    // True when this instance now listens. A socket left by a crashed
    // instance, on which nothing answers, is removed first.
    bool startSingleServer();
    // Stops listening and removes the socket; nothing when not listening.
    void stopListening();
    // The application name, "_" and the login name of the effective user.
    QString serverName() const;
    // The socket's path: the user's runtime folder and serverName(); empty
    // when the user has no usable runtime folder.
    QString serverPath() const;
    bool isListening() const;

    // Reads what the peer sent, up to MAX_WORD_BYTES: waits up to waitMs for
    // the first bytes, then takes what follows without a pause. cut: the
    // limit was reached.
    static QByteArray readMessage(QLocalSocket* socket, int waitMs, bool* cut);
    // Whether the peer of a connected socket runs as our effective user.
    static bool peerIsSameUser(QLocalSocket* socket, qint64* peerUid);

signals:
    void messageReceived(QLocalSocket* socket);

private slots:
    void newConnection();

private:
    QLocalServer* m_server = nullptr;
};
