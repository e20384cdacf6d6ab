#pragma once
// The client end of one XMPP connection: finds the server (a manual host,
// the domain's SRV records, the domain itself), connects through an ISocket
// transport, opens the stream, negotiates STARTTLS, runs one authentication
// step, then delivers the server's stanzas and keeps the connection alive
// with whitespace. No credential leaves before a verified TLS session unless
// setAllowUnencrypted(true). Everything is reported to one
// XmppStreamHandler; streamClosed comes exactly once. GUI thread only; its
// owner deletes it with deleteLater.

#include <memory>

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QStringList>

#include "DnsSrv.h"
#include "Jid.h"
#include "StreamParser.h"

class ISocket;
class JabberAuth;
class QTimer;
class XmlStanza;
class XmppStreamHandler;

class XmppStream final : public QObject, private StreamParser::Receiver
{
    Q_OBJECT

public:
    enum State { Connecting = 0, TlsRequested = 1, Opened = 2, Authenticated = 3 };

    static constexpr int DEFAULT_PORT = 5222;
    static constexpr int FEATURES_TIMEOUT_MS = 10000;
    static constexpr int DEBUG_COPY_BYTES = 511;

    explicit XmppStream(XmppStreamHandler* handler, QObject* parent = nullptr);
    ~XmppStream() override;
    Q_DISABLE_COPY_MOVE(XmppStream)

    // Takes `transport` over (none: a plain TCP transport). With `useSrv`
    // and neither host nor port, the domain's SRV records are asked first.
    void connectToServer(const Jid& jid, const QString& password, ISocket* transport, bool useSrv,
                         const QString& host = QString(), int port = 0);
    // Seconds between keep-alive spaces; 0 stops them.
    void setKeepalive(int seconds);
    void setHandler(XmppStreamHandler* handler) { m_handler = handler; }
    // Authentication in clear: only for an account's explicit opt-in.
    void setAllowUnencrypted(bool allow) { m_allowUnencrypted = allow; }
    bool allowUnencrypted() const { return m_allowUnencrypted; }
    // Domains whose server must do STARTTLS whatever its features say.
    void setTlsDomains(const QStringList& domains) { m_tlsDomains = domains; }

    void sendStanza(const XmlStanza& stanza);
    void sendDocument(const QDomDocument& document);
    void write(const QByteArray& bytes);
    void close();
    void logout();

    const Jid& jid() const { return m_jid; }
    void setJid(const Jid& jid) { m_jid = jid; }
    const QString& password() const { return m_password; }
    const QString& streamId() const { return m_streamId; }
    const QString& language() const { return m_language; }
    void setCloseReason(const QString& reason) { m_closeReason = reason; }
    const QString& closeReason() const { return m_closeReason; }
    void reportStep(const QString& step);
    void requestRestart() { m_restartPending = true; }
    // The transport is TLS whose handshake verified the server.
    bool isEncrypted() const;
    State state() const { return m_state; }
    ISocket* socket() const { return m_transport; }

    // The debug output's copy of an element: every SASL element's text, every
    // jabber:iq:auth and jabber:iq:register query and every password element
    // left out, cut to DEBUG_COPY_BYTES.
    static QByteArray debugCopy(const QDomElement& element);

    // Tests only: the features wait.
    void TEST_setFeaturesTimeout(int milliseconds) { m_featuresTimeout = milliseconds; }

signals:
    void readyWrite();

private slots:
    void slotSrvResult();
    void slotDisconnected();
    void slotReadyRead();
    void slotKeepalive();
    void openStream();
    bool startIqAuth();

private:
    bool handleStreamHeader(const QDomDocument& document) override;
    bool processElement(const QDomDocument& document) override;
    bool handleStreamEnd() override;

    void connectToHost();
    void connectSocketSignals();
    int negotiateTls(bool offered, bool required);
    void startTls();
    int startAuthentication(const QStringList& mechanisms);
    bool refuseInClear();
    void reportClosed(const QString& reason);
    void deleteAuth();

    ISocket* m_transport = nullptr;  // owned
    Jid m_jid;
    QString m_password;
    QString m_streamId;
    QString m_language;
    QString m_closeReason;
    QList<SrvRecord> m_hosts;
    DnsSrv* m_dns = nullptr;  // a Qt child
    XmppStreamHandler* m_handler;
    std::unique_ptr<StreamParser> m_parser;
    QTimer* m_featuresTimer = nullptr;   // a Qt child, made once per stream object
    QTimer* m_keepaliveTimer = nullptr;  // a Qt child, made on first use
    JabberAuth* m_auth = nullptr;        // owned
    State m_state = Connecting;
    bool m_restartPending = false;
    bool m_allowUnencrypted = false;
    bool m_closed = false;
    QStringList m_tlsDomains;
    int m_featuresTimeout = FEATURES_TIMEOUT_MS;
};
