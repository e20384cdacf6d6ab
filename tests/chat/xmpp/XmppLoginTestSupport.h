#pragma once
// The login tests' rig: the accounts on the real servers (made once per
// program), a handler that records what a stream reports, a login run in
// process, chat_login_probe run as a child, a relay that shows what the
// stream sent inside TLS, a transport that counts the fresh ones the stream
// asks for, and the check that the debug output holds no secret.

#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include "ChatTestSupport.h"
#include "ISocket.h"
#include "Jid.h"
#include "PureSocket.h"
#include "ScriptedXmppServer.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace XmppLoginTest {

using TestSupport::ChatPeers;

constexpr const char* DOMAIN = "example.test";

enum class Server { Prosody, Ejabberd };

// Accounts made before the tests: the password of each is its own, so a
// leak names the login it came from. Non-ASCII passwords go through every
// mechanism as UTF-8.
struct Account
{
    const char* user;
    const char* password;
};
constexpr Account PROSODY_ALICE{"alice", "密码-alice-Kq7"};
constexpr Account PROSODY_BOB{"bob", "bob-pass-Zx81"};
constexpr Account PROSODY_CAROL{"carol", "carol-legacy-Vv3"};
constexpr Account PROSODY_DORA{"dora", "dora-before-Hm5"};
constexpr Account EJABBERD_EDGAR{"edgar", "口令-edgar-Rt2"};

inline ChatPeers& Peers()
{
    ChatTest::App();
    return ChatPeers::Shared();
}

// prosody with STARTTLS required: the one prosody these tests use.
inline int ProsodyPort()
{
    return Peers().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort;
}

// The accounts, once; false when a server did not start.
inline bool AccountsReady()
{
    static const bool ready = [] {
        ChatPeers& peers = Peers();
        bool ok = true;
        for (const Account& a : {PROSODY_ALICE, PROSODY_BOB, PROSODY_CAROL, PROSODY_DORA})
            ok = peers.prosodyRegister(a.user, DOMAIN, a.password, ChatPeers::ProsodyMode::TlsRequired) && ok;
        // The first ejabberd account is made as the node starts.
        return peers.ejabberdRegister(EJABBERD_EDGAR.user, DOMAIN, EJABBERD_EDGAR.password) && ok;
    }();
    return ready;
}

inline int PortOf(Server server)
{
    return server == Server::Prosody ? ProsodyPort() : Peers().ejabberd().c2sPort;
}

// The program's one dnsmasq, with every SRV record these tests ask for:
// example.test's first target refuses, its second is prosody; localhost's
// two both refuse (and nothing listens on localhost:5222 either).
struct SrvPorts
{
    int dns = 0;
    int refused1 = 0;
    int refused2 = 0;
};
inline const SrvPorts& Dns()
{
    static const SrvPorts ports = [] {
        SrvPorts p;
        p.refused1 = TestSupport::FreeLoopbackPort();
        p.refused2 = TestSupport::FreeLoopbackPort();
        const std::string prosody = std::to_string(ProsodyPort());
        p.dns = Peers().dnsmasq({
            "--srv-host=_xmpp-client._tcp.example.test,localhost," + std::to_string(p.refused1) + ",0,10",
            "--srv-host=_xmpp-client._tcp.example.test,localhost," + prosody + ",10,10",
            "--srv-host=_xmpp-client._tcp.localhost,localhost," + std::to_string(p.refused1) + ",0,10",
            "--srv-host=_xmpp-client._tcp.localhost,localhost," + std::to_string(p.refused2) + ",5,10",
        });
        return p;
    }();
    return ports;
}

inline std::string Str(const QString& text)
{
    return text.toStdString();
}

// What a stream told its handler, in order.
class Recorder final : public XmppStreamHandler
{
public:
    explicit Recorder(int method) : m_method(method) {}

    int useTls(bool offered, bool) override
    {
        tlsOffered = tlsOffered || offered;
        return 1;
    }
    int authMethod(const QStringList& offered) override
    {
        mechanisms = offered;
        return m_method;
    }
    void streamStatus(const QString& step) override { steps.push_back(Str(step)); }
    void streamAuthenticated() override
    {
        ++authenticated;
        boundJid = Str(stream->jid().toString(true));
        streamIdAtLogin = stream->streamId();
        encryptedAtLogin = stream->isEncrypted();
    }
    void streamClosed(const QString& why) override
    {
        ++closed;
        reason = Str(why);
    }
    void stanzaReceived(const XmlStanza& stanza) override { stanzas.push_back(stanza); }

    XmppStream* stream = nullptr;
    std::vector<std::string> steps;
    QStringList mechanisms;
    bool tlsOffered = false;
    int authenticated = 0;
    std::string boundJid;
    QString streamIdAtLogin;
    bool encryptedAtLogin = false;
    int closed = 0;
    std::string reason;
    std::vector<XmlStanza> stanzas;

private:
    int m_method;
};

// One login in process: 0 SASL, 1 legacy, 2 registration. Waits until the
// stream is authenticated or closed.
struct Login
{
    Login(int method, const std::string& jid, const std::string& password, int port, ISocket* transport = nullptr,
          bool useSrv = false)
        : handler(method), stream(&handler)
    {
        handler.stream = &stream;
        const QString host = useSrv ? QString() : QStringLiteral("127.0.0.1");
        stream.connectToServer(Jid(QString::fromStdString(jid)), QString::fromStdString(password), transport,
                               useSrv, host, useSrv ? 0 : port);
        ChatTest::RunUntil([this] { return handler.authenticated > 0 || handler.closed > 0; }, 20000);
    }
    // Logs out and waits for the close.
    void end()
    {
        if (handler.closed == 0) {
            stream.logout();
            ChatTest::RunUntil([this] { return handler.closed > 0; });
        }
    }

    Recorder handler;
    XmppStream stream;
};

// chat_login_probe as a child, the password in its environment.
class ProbeChild
{
public:
    // `locale`, when given, is the child's LC_ALL. The chat's debug lines are
    // turned on by the documented logging rule unless `debugRule` is false.
    ProbeChild(const std::vector<std::string>& arguments, const std::string& password,
               const std::string& locale = std::string(), bool debugRule = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PROBE_PASSWORD"), QString::fromStdString(password));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (debugRule)
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("drovane.chat.debug=true"));
        if (!locale.empty())
            environment.insert(QStringLiteral("LC_ALL"), QString::fromStdString(locale));
        m_process.setProcessEnvironment(environment);
        QStringList args = {QStringLiteral("--password-env"), QStringLiteral("PROBE_PASSWORD"), QStringLiteral("--ca"),
                            QString::fromStdString(Peers().pki("ca.crt"))};
        for (const std::string& a : arguments)
            args << QString::fromStdString(a);
        m_process.start(QStringLiteral(DV_CHAT_LOGIN_PROBE), args);
    }
    ~ProbeChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Until a line of the output starts with `prefix`; false on exit or time-out.
    bool waitForLine(const std::string& prefix, int timeoutMs = 20000)
    {
        return ChatTest::RunUntil([&] { return !line(prefix).empty() || finished(); }, timeoutMs) && !line(prefix).empty();
    }
    // Until the child has ended: its exit code (-1 on a time-out or crash).
    int wait(int timeoutMs = 20000)
    {
        ChatTest::RunUntil([&] { return finished(); }, timeoutMs);
        return finished() && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // The output's lines so far.
    std::vector<std::string> lines()
    {
        m_out += m_process.readAllStandardOutput().toStdString();
        std::vector<std::string> all;
        for (std::size_t from = 0, end; (end = m_out.find('\n', from)) != std::string::npos; from = end + 1)
            all.push_back(m_out.substr(from, end - from));
        return all;
    }
    // The first line starting with the prefix, or empty.
    std::string line(const std::string& prefix)
    {
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        return std::string();
    }
    // The "step …" keys in order.
    std::vector<std::string> steps()
    {
        std::vector<std::string> keys;
        for (const std::string& l : lines())
            if (l.compare(0, 5, "step ") == 0)
                keys.push_back(l.substr(5));
        return keys;
    }
    // Its debug output (standard error).
    std::string debugOutput()
    {
        m_err += m_process.readAllStandardError().toStdString();
        return m_err;
    }
    std::string all() { return Join(lines()) + debugOutput(); }

private:
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    static std::string Join(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        return text;
    }

    QProcess m_process;
    std::string m_out;
    std::string m_err;
};

// A relay in front of a real server: it passes the stream on in clear up to
// STARTTLS, then ends TLS on both sides (the test CA's server certificate to
// the client, the real server verified behind it), so the record shows what
// the stream sent inside TLS. `fromServer`, when given, may change what the
// server sends after TLS, piece by piece (each piece ends with ">").
class Relay
{
public:
    using Tamper = std::function<std::string(const std::string&)>;

    Relay(int upstreamPort, Tamper fromServer = Tamper())
        : m_server([upstreamPort, fromServer](TestSupport::XmppConnection& client) {
              Run(client, upstreamPort, fromServer);
          })
    {
    }
    int port() const { return m_server.port(); }
    // What the client sent inside TLS (every connection's, in order).
    std::string sentInsideTls() const
    {
        std::string all;
        for (const auto& c : m_server.connections())
            all += c.afterTls;
        return all;
    }
    bool finished() const { return m_server.waitFinished(1); }

private:
    static constexpr int STEP_MS = 10000;
    static constexpr int POLL_MS = 20;

    static void Run(TestSupport::XmppConnection& client, int upstreamPort, const Tamper& fromServer)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(upstreamPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        TestSupport::XmppSocket server(fd, true);
        // In clear: header, features, starttls, proceed.
        if (!server.write(client.readHeader(), STEP_MS) ||
            !client.write(server.readElement("stream:features", STEP_MS)) ||
            !server.write(client.readElement("starttls"), STEP_MS) ||
            !client.write(server.readElement("proceed|failure", STEP_MS)) || !client.startTls() ||
            !server.connectTls(ChatPeers::Shared().pki("ca.crt"), DOMAIN, STEP_MS))
            return;
        // Inside TLS: whatever either side sends, until one of them closes.
        while (true) {
            const std::string up = client.readUntil(">", POLL_MS);
            if (!up.empty() ? !server.write(up, STEP_MS) : client.error() != "time-out")
                return;
            const std::string down = server.readUntil(">", POLL_MS);
            if (!down.empty() ? !client.write(fromServer ? fromServer(down) : down) : server.error() != "time-out")
                return;
        }
    }

    TestSupport::ScriptedXmppServer m_server;
};

// A plain transport that keeps a journal of the connects made through it
// and through every fresh transport newSocket() gives.
class CountingSocket final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    struct Journal
    {
        // (transport number, "host:port") of each connectToHost, in order.
        std::vector<std::pair<int, std::string>> connects;
        int made = 0;
    };

    explicit CountingSocket(std::shared_ptr<Journal> journal)
        : m_journal(std::move(journal)), m_number(++m_journal->made)
    {
        QObject::connect(&m_inner, &PureSocket::connected, this, &CountingSocket::connected);
        QObject::connect(&m_inner, &PureSocket::disconnected, this, &CountingSocket::disconnected);
        QObject::connect(&m_inner, &PureSocket::readyRead, this, &CountingSocket::readyRead);
        QObject::connect(&m_inner, &PureSocket::readyWrite, this, &CountingSocket::readyWrite);
    }

    ISocket* newSocket() const override { return new CountingSocket(m_journal); }
    QObject* object() override { return this; }
    QHostAddress localAddress() const override { return m_inner.localAddress(); }
    bool open(int type) override { return m_inner.open(type); }
    void connectToHost(const QString& host, int port) override
    {
        m_journal->connects.emplace_back(m_number, Str(host) + ":" + std::to_string(port));
        m_inner.connectToHost(host, port);
    }
    int read(char* buffer, int max) override { return m_inner.read(buffer, max); }
    int write(const char* data, int length) override { return m_inner.write(data, length); }
    void close() override { m_inner.close(); }

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private:
    std::shared_ptr<Journal> m_journal;
    int m_number;
    PureSocket m_inner;
};

// What the debug output must not hold for a login with this user and
// password: the password, its Base64, the PLAIN payload's Base64.
inline std::vector<std::string> Secrets(const std::string& user, const std::string& password)
{
    const QByteArray pw = QByteArray::fromStdString(password);
    const QByteArray plain = QByteArray(1, '\0') + QByteArray::fromStdString(user) + QByteArray(1, '\0') + pw;
    return {password, pw.toBase64().toStdString(), pw.toBase64(QByteArray::OmitTrailingEquals).toStdString(),
            plain.toBase64().toStdString()};
}

// The lines that copy a SASL element but still carry text: "<auth …>text<".
inline std::vector<std::string> SaslPayloadLines(const std::string& log)
{
    std::vector<std::string> found;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = log.find("urn:ietf:params:xml:ns:xmpp-sasl", from);
        if (at == std::string::npos)
            break;
        const std::size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        const std::size_t lineEnd = log.find('\n', at);
        const std::string line = log.substr(lineStart, lineEnd - lineStart);
        for (const char* tag : {"<auth ", "<challenge ", "<response ", "<success "}) {
            const std::size_t open = line.find(tag);
            if (open == std::string::npos)
                continue;
            const std::size_t close = line.find('>', open);
            if (close != std::string::npos && line[close - 1] != '/')
                found.push_back(line);
        }
        if (lineEnd == std::string::npos)
            break;
        from = lineEnd;
    }
    return found;
}

} // namespace XmppLoginTest
