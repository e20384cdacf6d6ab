#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>

#include "ChatPeers.h"
#include "ChatTestSupport.h"
#include "DnsSrv.h"
#include "Jid.h"
#include "PureSocket.h"
#include "SaslMech.h"
#include "ScriptedXmppServer.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

// The chat stream against a scripted server (and prosody for the clear
// login): TLS before any credential, the legacy and SASL steps with what the
// real servers will not send, and the stream's input and close paths. Each
// case waits on the stream's events; the features wait is shortened.
namespace XmppStream_test {

namespace {

using TestSupport::ScriptedXmppServer;
using TestSupport::XmppConnection;

const char PASSWORD[] = "Pw-s3cret-7";
const char STREAMS[] = "xmlns:stream='http://etherx.jabber.org/streams'";

std::string Header(const std::string& version = "1.0", const std::string& id = "s1",
                   const std::string& domain = "example.test")
{
    std::string header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' " + std::string(STREAMS) +
                         " id='" + id + "' from='" + domain + "'";
    if (!version.empty())
        header += " version='" + version + "'";
    return header + ">";
}

const std::string STARTTLS = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string STARTTLS_REQUIRED = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";
const std::string PROCEED = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string TLS_FAILURE = "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string SUCCESS = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
const std::string BIND = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
const std::string SESSION = "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
const std::string LEGACY = "<auth xmlns='http://jabber.org/features/iq-auth'/>"
                           "<register xmlns='http://jabber.org/features/iq-register'/>";

std::string Mechanisms(const std::vector<std::string>& names)
{
    std::string text = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    for (const std::string& name : names)
        text += "<mechanism>" + name + "</mechanism>";
    return text + "</mechanisms>";
}

std::string Features(const std::string& children) { return "<stream:features>" + children + "</stream:features>"; }

std::string BindResult(const std::string& jid)
{
    return "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid +
           "</jid></bind></iq>";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the first element `name` (its content, between the start and end tags).
std::string ContentOf(const std::string& text, const std::string& name)
{
    const std::size_t start = text.find("<" + name);
    if (start == std::string::npos)
        return std::string();
    const std::size_t open = text.find('>', start);
    if (open == std::string::npos || text[open - 1] == '/')
        return std::string();
    const std::size_t end = text.find("</" + name + ">", open);
    return end == std::string::npos ? std::string() : text.substr(open + 1, end - open - 1);
}

std::string FromBase64(const std::string& text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

// The first thing in the record that must never reach a server before a
// verified TLS session, or empty.
std::string CredentialIn(const std::string& record)
{
    const std::string plain = std::string("\0alice\0", 7) + PASSWORD;
    const std::string plainBase64 = QByteArray::fromStdString(plain).toBase64().toStdString();
    for (const std::string& secret : {std::string("<auth"), std::string("<response"), std::string("jabber:iq:auth"),
                                      std::string("jabber:iq:register"), std::string(PASSWORD), plainBase64})
        if (Has(record, secret))
            return secret;
    return std::string();
}

std::string Sha1Hex(const std::string& bytes)
{
    unsigned char sum[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : sum) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

std::string Joined(const QStringList& list) { return list.join(QLatin1Char(',')).toStdString(); }

// The stream's handler of the tests: what it was asked and told, with the
// answers of the row.
class Recorder final : public XmppStreamHandler
{
public:
    int tlsAnswer = 0;
    int methodAnswer = 0;
    std::vector<std::pair<bool, bool>> tlsAsked;  // offered, required
    std::vector<QStringList> mechanismsAsked;
    QStringList steps;
    QStringList closes;
    int authenticated = 0;
    std::vector<XmlStanza> stanzas;

    int useTls(bool offered, bool required) override
    {
        tlsAsked.emplace_back(offered, required);
        return tlsAnswer;
    }
    int authMethod(const QStringList& mechanisms) override
    {
        mechanismsAsked.push_back(mechanisms);
        return methodAnswer;
    }
    void streamAuthenticated() override { ++authenticated; }
    void streamClosed(const QString& reason) override { closes.append(reason); }
    void stanzaReceived(const XmlStanza& stanza) override { stanzas.push_back(stanza); }
    void streamStatus(const QString& step) override { steps.append(step); }
};

struct Answers
{
    bool allowUnencrypted = true;
    int tls = 0;     // useTls's answer
    int method = 0;  // authMethod's answer
    int featuresTimeoutMs = XmppStream::FEATURES_TIMEOUT_MS;
    std::string jid = "alice@example.test/desk";
    QStringList tlsDomains;
};

// One stream under test, connected to 127.0.0.1:port.
class Client
{
public:
    Client(int port, const Answers& answers, ISocket* transport = nullptr, bool useSrv = false)
    {
        ChatTest::App();
        handler.tlsAnswer = answers.tls;
        handler.methodAnswer = answers.method;
        m_stream = std::make_unique<XmppStream>(&handler);
        m_stream->setAllowUnencrypted(answers.allowUnencrypted);
        m_stream->setTlsDomains(answers.tlsDomains);
        m_stream->TEST_setFeaturesTimeout(answers.featuresTimeoutMs);
        const Jid jid(QString::fromStdString(answers.jid));
        if (useSrv)
            m_stream->connectToServer(jid, QString::fromLatin1(PASSWORD), transport, true);
        else
            m_stream->connectToServer(jid, QString::fromLatin1(PASSWORD), transport, false,
                                      QStringLiteral("127.0.0.1"), port);
    }

    XmppStream& stream() { return *m_stream; }
    bool waitClosed()
    {
        return ChatTest::RunUntil([this] { return !handler.closes.isEmpty(); });
    }
    // True once authenticated; false when the stream closed first.
    bool waitAuthenticated()
    {
        ChatTest::RunUntil([this] { return handler.authenticated > 0 || !handler.closes.isEmpty(); });
        return handler.authenticated == 1;
    }
    // Logs out when the stream is still open, deletes it, and returns every
    // close it reported.
    QStringList finish()
    {
        if (handler.closes.isEmpty()) {
            m_stream->logout();
            waitClosed();
        }
        m_stream.reset();
        QCoreApplication::processEvents();
        return handler.closes;
    }

    Recorder handler;  // outlives the stream

private:
    std::unique_ptr<XmppStream> m_stream;
};

// After the SASL success: the restarted stream with these features.
void ServeRestart(XmppConnection& c, const std::string& features)
{
    c.readHeader();
    c.write(Header("1.0", "s2") + Features(features));
}

// The bind request answered with this address (after `before`), then the
// session request when there is one.
void ServeBind(XmppConnection& c, const std::string& bound, bool session, const std::string& before = std::string())
{
    c.readElement("iq");
    c.write(before + BindResult(bound));
    if (session) {
        c.readElement("iq");
        c.write("<iq type='result' id='sess_1'/>");
    }
}

// The server's side of a PLAIN login in clear up to the bind request.
void ServePlainUntilBind(XmppConnection& c, const std::string& restartedFeatures)
{
    c.readHeader();
    c.write(Header() + Features(STARTTLS + Mechanisms({"PLAIN"})));
    c.readElement("auth");
    c.write(SUCCESS);
    ServeRestart(c, restartedFeatures);
}

// A whole PLAIN login in clear, bind and session included.
void ServeLogin(XmppConnection& c)
{
    ServePlainUntilBind(c, BIND + SESSION);
    ServeBind(c, "alice@example.test/desk", true);
}

} // namespace

// ---- TLS before any credential ---------------------------------------------

// Without the opt-in, every path that would authenticate in clear closes
// the stream, and the server's record holds no credential: no STARTTLS
// offered, a TLS "failure", a certificate the client refuses, a server below
// 1.0 and one that sends no features.
TEST(XmppStreamTlsFirst, NoCredentialWithoutAVerifiedSession)
{
    enum class Server { NoStarttls, Failure, Certificate, NoVersion, NoFeatures };
    struct Row
    {
        const char* name;
        Server server;
        const char* certificate;
        const char* reason;
        const char* steps;
    };
    const Row rows[] = {
        {"no STARTTLS offered", Server::NoStarttls, "", "tls-required", ""},
        {"TLS failure", Server::Failure, "", "tls-failed", "starttls"},
        {"certificate for another name", Server::Certificate, "other", "tls-failed", "starttls"},
        {"certificate of an untrusted CA", Server::Certificate, "untrusted", "tls-failed", "starttls"},
        {"expired certificate", Server::Certificate, "expired", "tls-failed", "starttls"},
        {"header without version", Server::NoVersion, "", "tls-required", ""},
        {"no features in time", Server::NoFeatures, "", "tls-required", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            c.readHeader();
            switch (row.server) {
            case Server::NoStarttls:
                c.write(Header() + Features(Mechanisms({"DIGEST-MD5", "PLAIN"}) + LEGACY));
                break;
            case Server::Failure:
                c.write(Header() + Features(STARTTLS_REQUIRED + Mechanisms({"PLAIN"})));
                c.readElement("starttls");
                // The server ends its side; the client's answer is recorded until it closes.
                c.write(TLS_FAILURE + "</stream:stream>");
                c.shutdownWrite();
                break;
            case Server::Certificate:
                c.write(Header() + Features(STARTTLS + Mechanisms({"PLAIN"})));
                c.readElement("starttls");
                c.write(PROCEED);
                c.startTls(row.certificate);
                break;
            case Server::NoVersion:
                c.write(Header(""));
                break;
            case Server::NoFeatures:
                c.write(Header());
                break;
            }
            c.drain();
        });
        Answers answers;
        answers.allowUnencrypted = false;
        answers.tls = 1;
        answers.method = 0;
        answers.featuresTimeoutMs = 100;
        Client client(server.port(), answers);
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(client.handler.authenticated, 0);
        EXPECT_EQ(Joined(client.handler.steps), row.steps);
        EXPECT_EQ(Joined(client.finish()), row.reason);
        ASSERT_TRUE(server.waitFinished(1));
        const auto connections = server.connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_FALSE(connections[0].tls);
        EXPECT_EQ(CredentialIn(server.received()), "") << server.received();
        EXPECT_EQ(Has(server.received(), "<starttls"), std::string(row.steps) == "starttls") << server.received();
    }
}

// The opt-in works: prosody with encryption optional, the handler declining
// TLS, logs in in clear; the same login without the opt-in is refused
// before any credential.
TEST(XmppStreamTlsFirst, ClearLoginAgainstProsodyOnlyWithTheOptIn)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    ASSERT_TRUE(peers.prosodyRegister("clearuser", "example.test", PASSWORD)) << peers.failures();
    const int port = peers.prosody(TestSupport::ChatPeers::ProsodyMode::TlsOptional).c2sPort;
    ASSERT_GT(port, 0) << peers.failures();
    for (const bool optIn : {true, false}) {
        SCOPED_TRACE(optIn ? "with the opt-in" : "without the opt-in");
        Answers answers;
        answers.allowUnencrypted = optIn;
        answers.tls = 0;
        answers.method = 0;
        answers.jid = "clearuser@example.test/clear";
        Client client(port, answers);
        EXPECT_EQ(client.waitAuthenticated(), optIn) << Joined(client.handler.closes);
        ASSERT_FALSE(client.handler.tlsAsked.empty());
        EXPECT_TRUE(client.handler.tlsAsked.front().first);  // offered
        EXPECT_FALSE(client.stream().isEncrypted());
        if (optIn) {
            EXPECT_EQ(Joined(client.handler.steps.mid(0, 2)), "auth-sasl,resource-binding");
            EXPECT_EQ(client.stream().jid().toString(true), QStringLiteral("clearuser@example.test/clear"));
            EXPECT_EQ(client.stream().state(), XmppStream::Authenticated);
            EXPECT_EQ(Joined(client.finish()), "logout");
        } else {
            EXPECT_TRUE(client.handler.steps.isEmpty()) << Joined(client.handler.steps);
            EXPECT_TRUE(client.handler.mechanismsAsked.empty());
            EXPECT_EQ(Joined(client.finish()), "tls-required");
        }
    }
}

// STARTTLS offered with "required" while the handler answers 0: on in clear
// with the opt-in, refused without it.
TEST(XmppStreamTlsFirst, RequiredStarttlsDeclinedByTheHandler)
{
    for (const bool optIn : {true, false}) {
        SCOPED_TRACE(optIn ? "with the opt-in" : "without the opt-in");
        ScriptedXmppServer server([](XmppConnection& c) {
            c.readHeader();
            c.write(Header() + Features(STARTTLS_REQUIRED + Mechanisms({"PLAIN"})));
            c.drain();
        });
        Answers answers;
        answers.allowUnencrypted = optIn;
        answers.tls = 0;
        Client client(server.port(), answers);
        ASSERT_TRUE(ChatTest::RunUntil([&] { return optIn ? Has(server.received(), "</auth>") : !client.handler.closes.isEmpty(); }));
        ASSERT_EQ(client.handler.tlsAsked.size(), 1u);
        EXPECT_EQ(client.handler.tlsAsked[0], std::make_pair(true, true));
        EXPECT_EQ(Joined(client.handler.steps), optIn ? "auth-sasl" : "");
        EXPECT_EQ(Joined(client.finish()), optIn ? "logout" : "tls-required");
        ASSERT_TRUE(server.waitFinished(1));
        EXPECT_FALSE(Has(server.received(), "<starttls"));
        EXPECT_EQ(CredentialIn(server.received()).empty(), !optIn) << server.received();
    }
}

// A domain of the TLS list whose server offers no STARTTLS still gets
// "starttls", and the login then goes on over TLS without any opt-in;
// nothing of it went in clear.
TEST(XmppStreamTlsFirst, TlsListDomainGetsStarttlsAnyway)
{
    ScriptedXmppServer server([](XmppConnection& c) {
        c.readHeader();
        c.write(Header() + Features(Mechanisms({"PLAIN"})));
        c.readElement("starttls");
        c.write(PROCEED);
        if (!c.startTls())
            return;
        ServeLogin(c);
        c.drain();
    });
    Answers answers;
    answers.allowUnencrypted = false;
    answers.tls = 1;
    answers.tlsDomains = QStringList{QStringLiteral("other.test"), QStringLiteral("example.test")};
    Client client(server.port(), answers);
    ASSERT_TRUE(client.waitAuthenticated()) << Joined(client.handler.closes);
    ASSERT_FALSE(client.handler.tlsAsked.empty());
    EXPECT_EQ(client.handler.tlsAsked[0], std::make_pair(false, true));
    EXPECT_TRUE(client.stream().isEncrypted());
    EXPECT_EQ(Joined(client.handler.steps), "starttls,auth-sasl,resource-binding,create-session");
    EXPECT_EQ(Joined(client.finish()), "logout");
    ASSERT_TRUE(server.waitFinished(1));
    const auto connections = server.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].tls);
    EXPECT_EQ(CredentialIn(connections[0].beforeTls), "") << connections[0].beforeTls;
    EXPECT_TRUE(Has(connections[0].afterTls, "mechanism=\"PLAIN\"")) << connections[0].afterTls;
}

// The features wait runs from the first header only: after TLS a stream
// that sends its features late gets no iq authentication in between.
TEST(XmppStreamTlsFirst, FeaturesTimerNotStartedAgainAfterTls)
{
    const int timeoutMs = 50;
    ScriptedXmppServer server([](XmppConnection& c) {
        c.readHeader();
        c.write(Header() + Features(STARTTLS));
        c.readElement("starttls");
        c.write(PROCEED);
        if (!c.startTls())
            return;
        c.readHeader();
        c.write(Header("1.0", "s2"));
        // Twenty times the features wait: a timer started again would have
        // begun the legacy login by now.
        c.readUntil("<iq", 20 * timeoutMs);
        c.write(Features(Mechanisms({"PLAIN"})));
        c.readElement("auth");
        c.write(SUCCESS);
        ServeRestart(c, BIND);
        ServeBind(c, "alice@example.test/desk", false);
        c.drain();
    });
    Answers answers;
    answers.allowUnencrypted = false;
    answers.tls = 1;
    answers.method = 0;  // SASL
    answers.featuresTimeoutMs = timeoutMs;
    Client client(server.port(), answers);
    ASSERT_TRUE(client.waitAuthenticated()) << Joined(client.handler.closes);
    EXPECT_EQ(Joined(client.handler.steps), "starttls,auth-sasl,resource-binding");
    ASSERT_EQ(client.handler.mechanismsAsked.size(), 1u);
    EXPECT_EQ(client.handler.mechanismsAsked[0], QStringList{QStringLiteral("PLAIN")});
    EXPECT_EQ(Joined(client.finish()), "logout");
    ASSERT_TRUE(server.waitFinished(1));
    EXPECT_FALSE(Has(server.received(), "jabber:iq:auth")) << server.received();
}

// ---- legacy iq authentication ----------------------------------------------

// The legacy login starts at once for a header below 1.0 and after the
// features wait for 1.0 without features; the credential follows the
// server's field list.
TEST(XmppStreamLegacy, StartsAndSendsWhatTheFieldListAsks)
{
    struct Row
    {
        const char* name;
        const char* version;   // of the header; empty: none
        bool waitsForFeatures; // the features wait is what starts it
        const char* fields;    // of the server's reply to auth_1
        const char* jid;
        const char* credential;  // "digest", "password" or ""
    };
    const Row rows[] = {
        {"header without version", "", false, "<username/><digest/><password/><resource/>", "alice@example.test/desk",
         "digest"},
        {"version 0.9", "0.9", false, "<username/><password/><resource/>", "alice@example.test/desk", "password"},
        {"1.0 without features", "1.0", true, "<username/><resource/>", "alice@example.test", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            c.readHeader();
            c.write(Header(row.version));
            c.readElement("iq");
            c.write(std::string("<iq type='result' id='auth_1'><query xmlns='jabber:iq:auth'>") + row.fields +
                    "</query></iq>");
            c.readElement("iq");
            c.write("<iq type='result' id='auth_2'/>");
            c.drain();
        });
        Answers answers;
        answers.method = 1;
        // Far beyond the test's wait when the header alone must start it.
        answers.featuresTimeoutMs = row.waitsForFeatures ? 50 : 60000;
        answers.jid = row.jid;
        Client client(server.port(), answers);
        ASSERT_TRUE(client.waitAuthenticated()) << Joined(client.handler.closes);
        EXPECT_EQ(Joined(client.handler.steps), "auth-iq");
        ASSERT_EQ(client.handler.mechanismsAsked.size(), 1u);
        EXPECT_TRUE(client.handler.mechanismsAsked[0].isEmpty());
        EXPECT_EQ(Joined(client.finish()), "logout");
        ASSERT_TRUE(server.waitFinished(1));
        const std::string record = server.received();
        const std::size_t second = record.find("id=\"auth_2\"");
        ASSERT_NE(second, std::string::npos) << record;
        const std::string first = record.substr(0, second);
        EXPECT_TRUE(Has(first, "<username>alice</username>")) << first;
        EXPECT_FALSE(Has(first, "<password") || Has(first, "<digest") || Has(first, PASSWORD)) << first;
        const std::string query = ContentOf(record.substr(second), "query");
        const std::string digest = "<digest>" + Sha1Hex(std::string("s1") + PASSWORD) + "</digest>";
        const std::string password = std::string("<password>") + PASSWORD + "</password>";
        EXPECT_EQ(Has(query, digest), std::string(row.credential) == "digest") << query;
        EXPECT_EQ(Has(query, password), std::string(row.credential) == "password") << query;
        if (std::string(row.credential).empty()) {
            // Username and resource only; without a resource, 8 random hexadecimal digits.
            EXPECT_TRUE(std::regex_match(query, std::regex("<username>alice</username><resource>[0-9a-f]{8}</resource>")))
                << query;
            EXPECT_EQ(client.handler.steps, QStringList{QStringLiteral("auth-iq")});
        } else {
            EXPECT_TRUE(Has(query, "<resource>desk</resource>")) << query;
        }
    }
}

// An error to "auth_1" fails with the close reason unchanged; one to
// "auth_2" gives its condition. An iq of another id is dropped either way.
TEST(XmppStreamLegacy, ErrorRepliesAndOtherIds)
{
    struct Row
    {
        const char* failing;  // the id that gets the error
        const char* reason;
    };
    for (const Row& row : {Row{"auth_1", ""}, Row{"auth_2", "not-authorized"}}) {
        SCOPED_TRACE(row.failing);
        const std::string error = std::string("<iq type='error' id='") + row.failing +
                                  "'><error type='auth' code='401'>"
                                  "<not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
        const std::string stray = "<iq type='error' id='auth_9'><error type='cancel'>"
                                  "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                                  "<iq type='result' id='auth_3'/>";
        ScriptedXmppServer server([&](XmppConnection& c) {
            c.readHeader();
            c.write(Header(""));
            c.readElement("iq");
            if (std::string(row.failing) == "auth_1") {
                c.write(stray + error);
            } else {
                c.write(stray + "<iq type='result' id='auth_1'><query xmlns='jabber:iq:auth'>"
                                "<username/><digest/><resource/></query></iq>");
                c.readElement("iq");
                c.write(error);
            }
            c.drain();
        });
        Answers answers;
        answers.method = 1;
        Client client(server.port(), answers);
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(client.handler.authenticated, 0);
        EXPECT_TRUE(client.handler.stanzas.empty());
        EXPECT_EQ(Joined(client.finish()), row.reason);
        ASSERT_TRUE(server.waitFinished(1));
        EXPECT_EQ(Has(server.received(), "id=\"auth_2\""), std::string(row.failing) == "auth_2") << server.received();
    }
}

// ---- SASL and binding ------------------------------------------------------

// DIGEST-MD5 before PLAIN; a challenge without realm uses the domain for
// realm and digest-uri; escaped quotes come back escaped (and the digest is
// over the unescaped values); a wrong rspauth ends the exchange unanswered.
TEST(XmppStreamSasl, DigestMd5Challenges)
{
    struct Row
    {
        const char* name;
        const char* challenge;
        bool rightRspauth;
        const char* sentRealm;  // as it must appear in the response
        const char* sentNonce;
        const char* realm;      // the values the digest is over
        const char* nonce;
    };
    const Row rows[] = {
        {"no realm", "nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", true,
         "realm=\"example.test\"", "nonce=\"OA6MG9tEQGm2hh\"", "example.test", "OA6MG9tEQGm2hh"},
        {"escaped quotes", "realm=\"ex\\\"am\",nonce=\"n\\\"once\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", true,
         "realm=\"ex\\\"am\"", "nonce=\"n\\\"once\"", "ex\"am", "n\"once"},
        {"wrong rspauth", "realm=\"example.test\",nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", false,
         "realm=\"example.test\"", "nonce=\"abc\"", "example.test", "abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            c.readHeader();
            c.write(Header() + Features(Mechanisms({"PLAIN", "DIGEST-MD5"})));
            c.readElement("auth");
            c.write("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                    QByteArray(row.challenge).toBase64().toStdString() + "</challenge>");
            const std::string response = FromBase64(ContentOf(c.readElement("response"), "response"));
            const auto values = saslParseChallenge(QByteArray::fromStdString(response));
            QByteArray rspauth = saslDigestResponse(values.value("realm"), "alice", PASSWORD, values.value("nonce"),
                                                    values.value("cnonce"), "00000001", values.value("qop"),
                                                    values.value("digest-uri"), QByteArray());
            if (!row.rightRspauth)
                rspauth[0] = rspauth.at(0) == 'a' ? 'b' : 'a';
            QByteArray answer("rspauth=");
            answer += rspauth;
            c.write("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + answer.toBase64().toStdString() +
                    "</challenge>");
            if (!row.rightRspauth) {
                c.drain();
                return;
            }
            c.readElement("response");
            c.write(SUCCESS);
            ServeRestart(c, BIND + SESSION);
            ServeBind(c, "alice@example.test/desk", true);
            c.drain();
        });
        Answers answers;
        answers.method = 0;
        Client client(server.port(), answers);
        EXPECT_EQ(client.waitAuthenticated(), row.rightRspauth) << Joined(client.handler.closes);
        EXPECT_EQ(Joined(client.finish()), row.rightRspauth ? "logout" : "");
        ASSERT_TRUE(server.waitFinished(1));
        const std::string record = server.received();
        EXPECT_TRUE(Has(record, "mechanism=\"DIGEST-MD5\"")) << record;
        const std::size_t first = record.find("<response");
        ASSERT_NE(first, std::string::npos) << record;
        const std::string response = FromBase64(ContentOf(record.substr(first), "response"));
        EXPECT_TRUE(Has(response, std::string("username=\"alice\",") + row.sentRealm + "," + row.sentNonce + ","))
            << response;
        EXPECT_TRUE(Has(response, ",nc=00000001,qop=auth,digest-uri=\"xmpp/example.test\",response=")) << response;
        EXPECT_TRUE(Has(response, ",charset=utf-8")) << response;
        const auto values = saslParseChallenge(QByteArray::fromStdString(response));
        EXPECT_EQ(values.value("realm").toStdString(), row.realm);
        EXPECT_EQ(values.value("nonce").toStdString(), row.nonce);
        EXPECT_EQ(values.value("response").toStdString(),
                  saslDigestResponse(row.realm, "alice", PASSWORD, row.nonce, values.value("cnonce"), "00000001", "auth",
                                     "xmpp/example.test", "AUTHENTICATE")
                      .toStdString());
        // The second challenge is answered with an empty response only when the server proved itself.
        const std::size_t second = record.find("<response", first + 1);
        EXPECT_EQ(second != std::string::npos, row.rightRspauth) << record;
        if (row.rightRspauth) {
            EXPECT_TRUE(ContentOf(record.substr(second), "response").empty()) << record;
        }
    }
}

// Binding: without a session feature the login ends after the bind (the
// bound address becomes the stream's, no "create-session"); an offered
// session is still created; a bound address that is not valid fails with no
// reason; iqs of other ids are dropped on the way.
TEST(XmppStreamSasl, BindSessionAndOtherIds)
{
    struct Row
    {
        const char* name;
        std::string features;
        std::string beforeResult;  // sent before the bind result
        const char* bound;         // the jid of the bind result
        bool authenticated;
        const char* steps;
        const char* address;       // the stream's own after the login
    };
    const std::string stray = "<iq type='result' id='bind_2'/><iq type='error' id='sess_9'><error type='cancel'>"
                              "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                              "<message from='bob@example.test'><body>early</body></message>";
    const Row rows[] = {
        {"bind without session", BIND, "", "alice@example.test/server-made", true, "auth-sasl,resource-binding",
         "alice@example.test/server-made"},
        {"bind and session", BIND + SESSION, "", "alice@example.test/server-made", true,
         "auth-sasl,resource-binding,create-session", "alice@example.test/server-made"},
        {"other ids dropped", BIND, stray, "alice@example.test/desk", true, "auth-sasl,resource-binding",
         "alice@example.test/desk"},
        {"invalid bound address", BIND + SESSION, "", "bad user@example.test/desk", false, "auth-sasl,resource-binding",
         ""},
        {"empty bound address", BIND, "", "", false, "auth-sasl,resource-binding", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            ServePlainUntilBind(c, row.features);
            ServeBind(c, row.bound, Has(row.features, "session") && row.authenticated, row.beforeResult);
            c.drain();
        });
        Answers answers;
        answers.method = 0;
        Client client(server.port(), answers);
        EXPECT_EQ(client.waitAuthenticated(), row.authenticated) << Joined(client.handler.closes);
        EXPECT_EQ(Joined(client.handler.steps), row.steps);
        if (row.authenticated) {
            EXPECT_EQ(client.stream().jid().toString(true).toStdString(), row.address);
            EXPECT_EQ(client.stream().state(), XmppStream::Authenticated);
        }
        EXPECT_TRUE(client.handler.stanzas.empty());
        EXPECT_EQ(Joined(client.finish()), row.authenticated ? "logout" : "");
        ASSERT_TRUE(server.waitFinished(1));
        const std::string record = server.received();
        EXPECT_TRUE(Has(record, "<resource>desk</resource>")) << record;
        EXPECT_EQ(Has(record, "sess_1"), std::string(row.steps).find("create-session") != std::string::npos) << record;
    }
}

// ---- the stream's input and its ends --------------------------------------

// "stream:error": the first condition other than "text" in the streams
// namespace is the close reason, whichever child comes first.
TEST(XmppStreamInput, StreamErrorConditions)
{
    const std::string conflict = "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>";
    const std::string text = "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by a new session</text>";
    struct Row
    {
        const char* name;
        std::string children;
        const char* reason;
    };
    const Row rows[] = {
        {"condition then text", conflict + text, "conflict"},
        {"text then condition", text + conflict, "conflict"},
        {"text only", text, ""},
        {"condition without the namespace", "<host-unknown/>" + text, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            ServeLogin(c);
            c.write("<stream:error>" + row.children + "</stream:error></stream:stream>");
            c.drain();
        });
        Client client(server.port(), Answers());
        ASSERT_TRUE(client.waitAuthenticated());
        ASSERT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.handler.stanzas.empty());
        EXPECT_EQ(Joined(client.finish()), row.reason);
        ASSERT_TRUE(server.waitFinished(1));
        EXPECT_TRUE(Has(server.received(), "</stream:stream>"));
    }
}

// A stanza cut inside a multi-byte UTF-8 character and inside a tag arrives
// as one stanzaReceived, intact; spaces between stanzas give nothing;
// entities of XML itself are text.
TEST(XmppStreamInput, SplitStanzaAndSpaces)
{
    const std::string chinese = "\xe4\xb8\xad\xe6\x96\x87\xe6\xb6\x88\xe6\x81\xaf";  // 中文消息
    const std::string first = "<message from='bob@example.test/pc' type='chat'><body>" + chinese + "</body></message>";
    // Predefined entities and character references are text, not refused input.
    const std::string second =
        "<message from='bob@example.test/pc' type='chat'><body>a &amp; b &lt;c&gt; &#x4e2d;&#25991;</body></message>";
    const std::string marker = "<iq type='get' id='ping_1' from='example.test'><ping xmlns='urn:xmpp:ping'/></iq>";
    ScriptedXmppServer server([&](XmppConnection& c) {
        ServeLogin(c);
        const std::size_t body = first.find("<body>") + 6;
        c.writeSplit(first + "   \n\t ", {10, body + 1, body + 5, first.size() + 2});
        c.writeSplit(" " + second + "  " + marker + " ", {3});
        c.drain();
    });
    Client client(server.port(), Answers());
    ASSERT_TRUE(client.waitAuthenticated());
    ASSERT_TRUE(ChatTest::RunUntil([&] { return client.handler.stanzas.size() >= 3 || !client.handler.closes.isEmpty(); }));
    const auto& stanzas = client.handler.stanzas;
    ASSERT_EQ(stanzas.size(), 3u);
    EXPECT_EQ(stanzas[0].kind(), StanzaMessage);
    EXPECT_EQ(stanzas[0].element(QStringLiteral("body")).text(), QString::fromUtf8(chinese.c_str()));
    EXPECT_EQ(stanzas[0].document().documentElement().childNodes().count(), 1);
    EXPECT_EQ(stanzas[1].element(QStringLiteral("body")).text(), QString::fromUtf8("a & b <c> \xe4\xb8\xad\xe6\x96\x87"));
    EXPECT_EQ(stanzas[2].id(), QStringLiteral("ping_1"));
    EXPECT_EQ(Joined(client.finish()), "logout");
    EXPECT_EQ(client.handler.stanzas.size(), 3u);
}

// Input the parser refuses closes the stream with its reason: a DOCTYPE
// (with an external entity), a processing instruction inside the stream, a
// top-level element over the limit.
TEST(XmppStreamInput, RestrictedInput)
{
    enum class Input { Doctype, Instruction, Oversized };
    struct Row
    {
        const char* name;
        Input input;
        const char* reason;
    };
    const Row rows[] = {
        {"DOCTYPE", Input::Doctype, "restricted-xml"},
        {"processing instruction", Input::Instruction, "restricted-xml"},
        {"element over the limit", Input::Oversized, "policy-violation"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedXmppServer server([&row](XmppConnection& c) {
            c.readHeader();
            switch (row.input) {
            case Input::Doctype:
                c.write("<?xml version='1.0'?><!DOCTYPE stream:stream [<!ENTITY pw SYSTEM 'file:///etc/passwd'>]>" +
                        Header().substr(std::string("<?xml version='1.0'?>").size()) + "<stream:features>&pw;");
                break;
            case Input::Instruction:
                c.write(Header() + "<?evil data?>" + Features(Mechanisms({"PLAIN"})));
                break;
            case Input::Oversized:
                c.write(Header() + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>");
                // Until the client closes: the writes fail then.
                for (int i = 0; i < 80 && c.write("<mechanism>" + std::string(16384, 'A') + "</mechanism>"); ++i) {
                }
                break;
            }
            c.drain();
        });
        Client client(server.port(), Answers());
        ASSERT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.handler.mechanismsAsked.empty());
        EXPECT_TRUE(client.handler.steps.isEmpty());
        EXPECT_EQ(Joined(client.finish()), row.reason);
        ASSERT_TRUE(server.waitFinished(1));
    }
}

// A read error (the server resets the connection) gives exactly one
// streamClosed with an empty reason, in every state it can hit.
TEST(XmppStreamInput, ReadErrorClosesOnce)
{
    enum class When { AfterHeader, DuringSasl, AfterLogin, AfterLoginOverTls };
    struct Row
    {
        const char* name;
        When when;
    };
    const Row rows[] = {{"after the header", When::AfterHeader},
                        {"during SASL", When::DuringSasl},
                        {"after the login", When::AfterLogin},
                        {"after the login over TLS", When::AfterLoginOverTls}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const When when = row.when;
        ScriptedXmppServer server([when](XmppConnection& c) {
            if (when == When::AfterLoginOverTls) {
                c.readHeader();
                c.write(Header() + Features(STARTTLS_REQUIRED));
                c.readElement("starttls");
                c.write(PROCEED);
                if (!c.startTls())
                    return;
            }
            if (when == When::AfterLogin || when == When::AfterLoginOverTls) {
                ServeLogin(c);
                c.write("<message from='bob@example.test'><body>last</body></message>");
            } else {
                c.readHeader();
                c.write(Header() + (when == When::DuringSasl ? Features(Mechanisms({"PLAIN"})) : std::string()));
                if (when == When::DuringSasl)
                    c.readElement("auth");
            }
            c.reset();
        });
        Answers answers;
        answers.tls = when == When::AfterLoginOverTls ? 1 : 0;
        answers.allowUnencrypted = when != When::AfterLoginOverTls;
        Client client(server.port(), answers);
        ASSERT_TRUE(client.waitClosed());
        ASSERT_TRUE(server.waitFinished(1));
        EXPECT_EQ(client.handler.authenticated, when == When::AfterLogin || when == When::AfterLoginOverTls ? 1 : 0);
        EXPECT_EQ(client.finish(), QStringList{QString()});
    }
}

// close() before the stream opened writes nothing and leaves the transport
// to open the stream as usual.
TEST(XmppStreamInput, CloseBeforeOpenWritesNothing)
{
    ScriptedXmppServer server([](XmppConnection& c) {
        c.readHeader();
        c.write(Header() + "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
        c.drain();
    });
    Client client(server.port(), Answers());
    client.stream().close();
    EXPECT_EQ(client.stream().state(), XmppStream::Connecting);
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(Joined(client.finish()), "host-unknown");
    ASSERT_TRUE(server.waitFinished(1));
    const std::string record = server.received();
    EXPECT_EQ(record.rfind("<?xml version=\"1.0\"?><stream:stream ", 0), 0u) << record;
    EXPECT_EQ(record.find("</stream:stream>"), record.size() - std::string("</stream:stream>").size()) << record;
}

// A retry after a refused host (from the domain's SRV records) gets a fresh
// transport; the old one is deleted later from the event loop, never inside
// its own disconnected().
TEST(XmppStreamInput, RetryDeletesTheOldTransportLater)
{
    ScriptedXmppServer server([](XmppConnection& c) {
        c.readHeader();
        c.write(Header("1.0", "s1", "retry.test") +
                "<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
        c.drain();
    });
    const int refused = TestSupport::FreeLoopbackPort();
    const int dns = TestSupport::ChatPeers::Shared().dnsmasq(
        {"--srv-host=_xmpp-client._tcp.retry.test,127.0.0.1," + std::to_string(refused) + ",0,10",
         "--srv-host=_xmpp-client._tcp.retry.test,127.0.0.1," + std::to_string(server.port()) + ",10,10"});
    ASSERT_GT(dns, 0) << TestSupport::ChatPeers::Shared().failures();
    DnsSrv::TEST_SetNameserver(QHostAddress(QHostAddress::LocalHost), dns);

    ChatTest::App();
    auto* first = new PureSocket;
    QPointer<PureSocket> watch(first);
    QObject context;
    bool inSignal = false;
    bool deletedInSignal = false;
    // Runs before the stream's own slot; the flag drops from the event loop,
    // after the emission has returned.
    QObject::connect(first, &PureSocket::disconnected, &context, [&] {
        inSignal = true;
        QMetaObject::invokeMethod(&context, [&] { inSignal = false; }, Qt::QueuedConnection);
    });
    QObject::connect(first, &QObject::destroyed, &context, [&] { deletedInSignal = inSignal; });
    Answers answers;
    answers.jid = "alice@retry.test/desk";
    Client client(0, answers, first, true);
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(Joined(client.handler.closes), "host-unknown");
    ASSERT_TRUE(ChatTest::RunUntil([&] { return watch.isNull(); }));
    EXPECT_FALSE(deletedInSignal);
    EXPECT_NE(client.stream().socket(), static_cast<ISocket*>(first));
    EXPECT_EQ(Joined(client.finish()), "host-unknown");
    ASSERT_TRUE(server.waitFinished(1));
    EXPECT_EQ(server.connections().size(), 1u);
}

} // namespace XmppStream_test
