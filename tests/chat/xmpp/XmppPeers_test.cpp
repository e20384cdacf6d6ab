#include <string>

#include <gtest/gtest.h>

#include "ChatPeers.h"
#include "ScriptedXmppServer.h"
#include "XmppTestClient.h"

// A check of the XMPP test rig itself (the real servers, the scripted one and
// the blocking client), through the tests' own client only.
namespace XmppPeers_test {

namespace {

using TestSupport::ChatPeers;
using TestSupport::XmppTestClient;
using Mode = ChatPeers::ProsodyMode;

const char DOMAIN[] = "example.test";
const char HEADER[] = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' version='1.0'>";
const char STARTTLS_FEATURES[] = "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                                 "</stream:features>";
const char PLAIN_FEATURES[] = "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                              "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A client on the port that has opened the stream and switched to TLS: the features after TLS.
std::string FeaturesAfterStarttls(XmppTestClient& client)
{
    if (client.openStream(DOMAIN).empty())
        return std::string();
    return client.startTls(ChatPeers::Shared().pki("ca.crt"), DOMAIN);
}

} // namespace

// Features in clear tell the two prosody modes apart; after STARTTLS both
// offer PLAIN, legacy authentication and registration.
TEST(XmppPeersProsody, FeaturesOfEachMode)
{
    struct Row
    {
        Mode mode;
        bool required;       // "<required/>" in the STARTTLS feature
        bool plainInClear;   // mechanisms before TLS
    };
    for (const Row& row : {Row{Mode::TlsOptional, false, true}, Row{Mode::TlsRequired, true, false}}) {
        SCOPED_TRACE(row.required ? "TLS required" : "TLS optional");
        auto& peers = ChatPeers::Shared();
        ASSERT_GT(peers.prosody(row.mode).c2sPort, 0) << peers.failures();
        XmppTestClient client(peers.prosody(row.mode).c2sPort);
        const std::string clear = client.openStream(DOMAIN);
        ASSERT_TRUE(Has(clear, "urn:ietf:params:xml:ns:xmpp-tls")) << clear << client.error();
        EXPECT_EQ(Has(clear, "<required"), row.required) << clear;
        EXPECT_EQ(Has(clear, "<mechanism>PLAIN</mechanism>"), row.plainInClear) << clear;
        if (row.required) {
            EXPECT_FALSE(Has(clear, "iq-auth") || Has(clear, "iq-register") || Has(clear, "<mechanisms")) << clear;
        }
        const std::string secure = client.startTls(peers.pki("ca.crt"), DOMAIN);
        EXPECT_TRUE(client.tls()) << client.error();
        EXPECT_TRUE(Has(secure, "<mechanism>PLAIN</mechanism>")) << secure;
        EXPECT_TRUE(Has(secure, "http://jabber.org/features/iq-auth")) << secure;
        EXPECT_TRUE(Has(secure, "http://jabber.org/features/iq-register")) << secure;

        XmppTestClient direct(peers.prosody(row.mode).directTlsPort);
        ASSERT_TRUE(direct.tlsHandshake(peers.pki("ca.crt"), DOMAIN)) << direct.error();
        EXPECT_TRUE(Has(direct.openStream(DOMAIN), "<mechanism>PLAIN</mechanism>")) << direct.error();
    }
}

// The TLS-required server keeps the older session of a resource and refuses
// the newer bind with a conflict.
TEST(XmppPeersProsody, TlsRequiredRefusesANewerSessionOfTheSameResource)
{
    auto& peers = ChatPeers::Shared();
    ASSERT_TRUE(peers.prosodyRegister("rigbind", DOMAIN, "rig-password", Mode::TlsRequired)) << peers.failures();
    const int port = peers.prosody(Mode::TlsRequired).c2sPort;
    XmppTestClient older(port);
    XmppTestClient newer(port);
    for (XmppTestClient* client : {&older, &newer}) {
        ASSERT_FALSE(FeaturesAfterStarttls(*client).empty()) << client->error();
        ASSERT_TRUE(Has(client->authenticatePlain("rigbind", "rig-password"), "<success")) << client->error();
    }
    const std::string first = older.bind("desk");
    EXPECT_TRUE(Has(first, "type='result'") || Has(first, "type=\"result\"")) << first;
    const std::string second = newer.bind("desk");
    EXPECT_TRUE(Has(second, "<conflict")) << second;
    // The older session still answers.
    ASSERT_TRUE(older.send("<iq type='get' id='ping_1'><ping xmlns='urn:xmpp:ping'/></iq>"));
    EXPECT_TRUE(Has(older.readElement("iq"), "ping_1")) << older.error();
}

// ejabberd: DIGEST-MD5 among the mechanisms after STARTTLS; accounts made
// at start (try_register) and in band both log in; a taken name is refused.
TEST(XmppPeersEjabberd, DigestMd5AndAccountsOfBothKinds)
{
    auto& peers = ChatPeers::Shared();
    ASSERT_TRUE(peers.ejabberdRegister("rigfirst", DOMAIN, "first-password")) << peers.failures();
    ASSERT_GT(peers.ejabberd().c2sPort, 0) << peers.failures();
    ASSERT_TRUE(peers.ejabberdRegister("rigsecond", DOMAIN, "second-password"));
    EXPECT_FALSE(peers.ejabberdRegister("rigsecond", DOMAIN, "other-password"));

    XmppTestClient client(peers.ejabberd().c2sPort);
    const std::string clear = client.openStream(DOMAIN);
    EXPECT_TRUE(Has(clear, "urn:ietf:params:xml:ns:xmpp-tls") && !Has(clear, "<required")) << clear;
    const std::string secure = client.startTls(peers.pki("ca.crt"), DOMAIN);
    EXPECT_TRUE(Has(secure, "<mechanism>DIGEST-MD5</mechanism>")) << secure << client.error();
    EXPECT_TRUE(Has(secure, "<mechanism>PLAIN</mechanism>")) << secure;

    struct Row
    {
        const char* user;
        const char* password;
        const char* answer;
    };
    for (const Row& row : {Row{"rigfirst", "first-password", "<success"}, Row{"rigsecond", "second-password", "<success"},
                           Row{"rigsecond", "wrong-password", "<not-authorized"}}) {
        SCOPED_TRACE(std::string(row.user) + " " + row.answer);
        XmppTestClient login(peers.ejabberd().directTlsPort);
        ASSERT_TRUE(login.tlsHandshake(peers.pki("ca.crt"), DOMAIN)) << login.error();
        ASSERT_FALSE(login.openStream(DOMAIN).empty()) << login.error();
        EXPECT_TRUE(Has(login.authenticatePlain(row.user, row.password), row.answer)) << login.error();
    }
}

// The scripted server's STARTTLS: the client verifies the test CA's server
// certificate (and refuses another name's), bytes before and after the
// switch are recorded apart, decrypted, and a reply split inside a UTF-8
// character arrives whole.
TEST(XmppPeersScripted, StarttlsSwitchAndRecord)
{
    const std::string message = "<message from='a@example.test'><body>\xe4\xb8\xad\xe6\x96\x87</body></message>";
    struct Row
    {
        const char* certificate;
        bool accepted;
    };
    for (const Row& row : {Row{"server", true}, Row{"other", false}}) {
        SCOPED_TRACE(row.certificate);
        TestSupport::ScriptedXmppServer server([&](TestSupport::XmppConnection& c) {
            c.readHeader();
            c.write(std::string(HEADER) + STARTTLS_FEATURES);
            c.readElement("starttls");
            c.write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
            if (!c.startTls(row.certificate))
                return;
            c.readHeader();
            c.write(std::string(HEADER) + PLAIN_FEATURES);
            c.readElement("auth");
            // Cut one byte into the three of the first Chinese character.
            c.writeSplit(message, {message.find("<body>") + 7});
            c.drain();
        });
        {
            XmppTestClient client(server.port());
            const std::string features = FeaturesAfterStarttls(client);
            EXPECT_EQ(Has(features, "<mechanism>PLAIN</mechanism>"), row.accepted) << client.error();
            if (row.accepted) {
                ASSERT_TRUE(client.send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
                                        "AHJpZwBzZWNyZXQ=</auth>"));
                EXPECT_EQ(client.readElement("message"), message) << client.error();
            }
        }
        ASSERT_TRUE(server.waitFinished(1));
        const auto connections = server.connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_EQ(connections[0].tls, row.accepted);
        EXPECT_TRUE(Has(connections[0].beforeTls, "<starttls")) << connections[0].beforeTls;
        EXPECT_FALSE(Has(connections[0].beforeTls, "<auth"));
        EXPECT_EQ(Has(connections[0].afterTls, "AHJpZwBzZWNyZXQ=</auth>"), row.accepted) << connections[0].afterTls;
        EXPECT_EQ(server.received(), connections[0].beforeTls + connections[0].afterTls);
    }
}

} // namespace XmppPeers_test
