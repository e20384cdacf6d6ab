#include "XmppStream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChatTestSupport.h"
#include "Jid.h"
#include "SaslMech.h"
#include "ScriptedTransport.h"
#include "XmlStanza.h"
#include "XmppStreamHandler.h"

// The stream's ends and refusals on a transport without a network, where
// the test decides when bytes come, when reads fail and when nothing more
// comes: what a real server shows only by chance.
namespace XmppStreamEdges_test {

namespace {

const char HEADER[] = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                      "xmlns:stream='http://etherx.jabber.org/streams' id='e1' version='1.0'>";
const char RESTART_WITHOUT_VERSION[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='e2'>";
const char PLAIN_FEATURES[] = "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                              "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
const char DIGEST_FEATURES[] = "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                               "<mechanism>DIGEST-MD5</mechanism></mechanisms></stream:features>";

struct Recorder final : XmppStreamHandler
{
    int tls = 0;
    int method = 0;
    int useTlsCalls = 0;
    std::vector<std::string> closes;
    int useTls(bool, bool) override
    {
        ++useTlsCalls;
        return tls;
    }
    int authMethod(const QStringList&) override { return method; }
    void streamClosed(const QString& reason) override { closes.push_back(reason.toStdString()); }
    void stanzaReceived(const XmlStanza&) override {}
};

struct Rig
{
    Recorder handler;
    ScriptedTransport* transport = new ScriptedTransport;
    XmppStream stream {&handler};
    explicit Rig(bool clear = true, const QString& password = QStringLiteral("pw-edge-1"))
    {
        ChatTest::App();
        stream.setAllowUnencrypted(clear);
        stream.connectToServer(Jid(QStringLiteral("alice@example.test/edge")), password, transport, false,
                               QStringLiteral("server.test"), 5222);
    }
    std::string written() const { return transport->written().toStdString(); }
};

QByteArray Base64(const QByteArray& text)
{
    return text.toBase64();
}

} // namespace

// A refusal while STARTTLS waits ends the connection at once, also when the
// server stays connected; a read error gives one close, and no timer of the
// stream asks the handler anything after it.
TEST(XmppStreamEdges, RefusalsAndReadErrorsEndTheStreamOnce)
{
    {
        SCOPED_TRACE("TLS failure, the server stays");
        Rig rig(false);
        rig.handler.tls = 1;
        rig.transport->deliver(QByteArray(HEADER) +
                               "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>");
        EXPECT_NE(rig.written().find("<starttls"), std::string::npos);
        rig.transport->deliver("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        EXPECT_EQ(rig.handler.closes, std::vector<std::string>{"tls-failed"});
        EXPECT_FALSE(rig.transport->isOpen());
    }
    {
        SCOPED_TRACE("a read error, then the disconnect");
        Rig rig;
        rig.stream.TEST_setFeaturesTimeout(30);
        rig.transport->deliver(QByteArray(HEADER));
        rig.transport->failReads();
        rig.transport->deliver(QByteArray());
        rig.transport->close();
        ChatTest::RunFor(120);
        EXPECT_EQ(rig.handler.closes, std::vector<std::string>{""});
        EXPECT_EQ(rig.handler.useTlsCalls, 0);
    }
}

// A restarted stream without a version goes on with the step under way:
// binding after SASL, no second login step.
TEST(XmppStreamEdges, ARestartWithoutAVersionStartsNoSecondStep)
{
    Rig rig;
    rig.transport->deliver(QByteArray(HEADER) + PLAIN_FEATURES);
    // Were a second step started, registration would be its answer.
    rig.handler.method = 2;
    rig.transport->deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    rig.transport->deliver(QByteArray(RESTART_WITHOUT_VERSION) +
                           "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
    EXPECT_EQ(rig.written().find("jabber:iq:auth"), std::string::npos) << rig.written();
    EXPECT_EQ(rig.written().find("jabber:iq:register"), std::string::npos) << rig.written();
    EXPECT_EQ(rig.handler.useTlsCalls, 1);
    EXPECT_NE(rig.written().find("bind_1"), std::string::npos) << rig.written();
    EXPECT_TRUE(rig.handler.closes.empty());
}

// DIGEST-MD5 proves the server: a success before its rspauth fails the
// login; an rspauth carried in the success itself is checked and taken.
TEST(XmppStreamEdges, ADigestSuccessNeedsTheServersProof)
{
    const QByteArray challenge = "nonce=\"n1\",qop=\"auth\",charset=utf-8,algorithm=md5-sess";
    for (const bool proof : {false, true}) {
        SCOPED_TRACE(proof ? "rspauth in the success" : "success without rspauth");
        Rig rig;
        rig.transport->deliver(QByteArray(HEADER) + DIGEST_FEATURES);
        rig.transport->deliver("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + Base64(challenge) +
                               "</challenge>");
        // The cnonce the stream chose, read back from its response.
        const std::string out = rig.written();
        const std::size_t open = out.rfind("<response");
        ASSERT_NE(open, std::string::npos);
        const std::size_t start = out.find('>', open) + 1;
        const QByteArray response =
            QByteArray::fromBase64(QByteArray::fromStdString(out.substr(start, out.find('<', start) - start)));
        const QByteArray cnonce = saslParseChallenge(response).value("cnonce");
        const QByteArray rspauth = saslDigestResponse("example.test", "alice", "pw-edge-1", "n1", cnonce, "00000001",
                                                      "auth", "xmpp/example.test", "");
        const QByteArray data = proof ? Base64("rspauth=" + rspauth) : QByteArray();
        rig.transport->deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + data + "</success>");
        if (proof) {
            EXPECT_TRUE(rig.handler.closes.empty());
            EXPECT_EQ(rig.stream.state(), XmppStream::Opened);
        } else {
            EXPECT_EQ(rig.handler.closes, std::vector<std::string>{""});
        }
    }
}

// Raw writes are not parsed: those that may carry a credential reach the
// debug output as a count only.
TEST(XmppStreamEdges, RawWritesWithCredentialsAreOnlyCounted)
{
    Rig rig;
    rig.transport->deliver(QByteArray(HEADER));
    ChatTest::LogCapture log;
    rig.stream.write("<iq type='set' id='x'><query xmlns='jabber:iq:register'><username>alice</username>"
                     "<password>raw-secret-9</password></query></iq>");
    rig.stream.write(" ");
    EXPECT_FALSE(log.contains("raw-secret-9")) << log.text();
    EXPECT_TRUE(log.contains("(credentials left out)")) << log.text();
    EXPECT_NE(rig.written().find("raw-secret-9"), std::string::npos);
}

} // namespace XmppStreamEdges_test

namespace XmppStreamEdges_test {

// The debug copy is UTF-8 with the four entities, whatever the text holds:
// Chinese, a character outside the basic plane, a lone surrogate (as Qt
// converts it), markup characters in names' values and in text.
TEST(XmppStreamEdges, TheDebugCopyIsEscapedUtf8)
{
    struct Case
    {
        QString text;
        QByteArray expected;
    };
    const QString lone = QString(QChar(0xD800));
    const std::vector<Case> cases = {
        {QStringLiteral("plain"), "plain"},
        {QString::fromUtf8("\xe6\xb2\xaa\xe6\x8c\x87 <&> \"q\" \xc3\xa9"), "\xe6\xb2\xaa\xe6\x8c\x87 &lt;&amp;&gt; &quot;q&quot; \xc3\xa9"},
        {QString::fromUtf8("\xf0\x9f\x93\x88 up & <on>"), "\xf0\x9f\x93\x88 up &amp; &lt;on&gt;"},
        {QStringLiteral("a") + lone + QStringLiteral("<"), (QStringLiteral("a") + lone + QStringLiteral("&lt;")).toUtf8()},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        QDomElement message = document.createElement(QStringLiteral("message"));
        document.appendChild(message);
        message.setAttribute(QStringLiteral("id"), c.text);
        QDomElement body = document.createElement(QStringLiteral("body"));
        message.appendChild(body);
        body.appendChild(document.createTextNode(c.text));
        EXPECT_EQ(XmppStream::debugCopy(message),
                  "<message id=\"" + c.expected + "\"><body>" + c.expected + "</body></message>")
            << c.text.toStdString();
    }
}

} // namespace XmppStreamEdges_test
