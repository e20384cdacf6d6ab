#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JabberAuth.h"
#include "XmppLoginTestSupport.h"

// Logins of the chat stream against real servers (prosody with STARTTLS
// required, ejabberd for DIGEST-MD5), in process and through
// chat_login_probe; a message each way; and no credential in the debug
// output.
namespace XmppLogin_test {

namespace {

using namespace XmppLoginTest;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string Jid(const Account& account, const char* resource)
{
    return std::string(account.user) + "@" + DOMAIN + "/" + resource;
}

// No password, Base64 of one or SASL payload in the debug output.
void ExpectNoSecret(const std::string& log, const std::vector<Account>& accounts)
{
    for (const Account& a : accounts)
        for (const std::string& secret : Secrets(a.user, a.password))
            EXPECT_FALSE(Has(log, secret)) << "\"" << secret << "\" in:\n" << log;
    for (const std::string& line : SaslPayloadLines(log))
        ADD_FAILURE() << "a SASL payload in the debug output: " << line;
}

// Both servers offer the session feature after SASL, so a SASL login binds
// and then creates the session.
const std::vector<std::string> SASL_STEPS = {"starttls", "auth-sasl", "resource-binding", "create-session"};

struct SaslRow
{
    const char* label;
    Server server;
    Account account;
    const char* password;  // what the stream is given
    const char* resource;
    bool relayed;          // through the relay, to see the SASL elements inside TLS
    const char* mechanism;
    const char* closeReason;  // null: the login succeeds
};

} // namespace

// SASL: PLAIN on prosody, DIGEST-MD5 on ejabberd (which offers PLAIN too),
// with its rspauth answered by an empty response; a wrong password closes
// with "not-authorized". The stream's address is the one the server bound.
TEST(XmppLoginSasl, PlainOnProsodyDigestMd5OnEjabberd)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const SaslRow rows[] = {
        {"prosody PLAIN", Server::Prosody, PROSODY_ALICE, PROSODY_ALICE.password, "desk", false, "PLAIN", nullptr},
        {"ejabberd DIGEST-MD5", Server::Ejabberd, EJABBERD_EDGAR, EJABBERD_EDGAR.password, "desk", true, "DIGEST-MD5",
         nullptr},
        {"prosody wrong password", Server::Prosody, PROSODY_ALICE, "not-alices", "wrong", false, "PLAIN",
         "not-authorized"},
        {"ejabberd wrong password", Server::Ejabberd, EJABBERD_EDGAR, "not-edgars", "wrong", false, "DIGEST-MD5",
         "not-authorized"},
    };
    for (const SaslRow& row : rows) {
        SCOPED_TRACE(row.label);
        ChatTest::LogCapture log;
        std::unique_ptr<Relay> relay;
        if (row.relayed)
            relay = std::make_unique<Relay>(PortOf(row.server));
        Login login(0, Jid(row.account, row.resource), row.password, relay ? relay->port() : PortOf(row.server));
        Recorder& h = login.handler;
        const std::string mechanism = std::string("mechanism=\"") + row.mechanism + "\"";
        EXPECT_TRUE(log.contains(mechanism)) << log.text();
        EXPECT_EQ(Count(log.text(), "mechanism=\""), 1u) << log.text();
        if (row.server == Server::Ejabberd) {
            EXPECT_TRUE(h.mechanisms.contains(QStringLiteral("PLAIN"))) << Str(h.mechanisms.join(QLatin1Char(' ')));
        }
        if (row.closeReason) {
            EXPECT_EQ(h.authenticated, 0);
            EXPECT_EQ(h.closed, 1);
            EXPECT_EQ(h.reason, row.closeReason);
            EXPECT_EQ(h.steps, (std::vector<std::string>{"starttls", "auth-sasl"}));
        } else {
            ASSERT_EQ(h.authenticated, 1) << h.reason << "\n" << log.text();
            EXPECT_EQ(h.steps, SASL_STEPS);
            EXPECT_TRUE(h.encryptedAtLogin);
            EXPECT_EQ(h.boundJid, Jid(row.account, row.resource));
            EXPECT_EQ(Str(login.stream.jid().resource()), row.resource);
            login.end();
            EXPECT_EQ(h.reason, "logout");
        }
        if (relay) {
            // The final challenge (rspauth) answered by an empty response, then success.
            ASSERT_TRUE(relay->finished());
            const std::string sent = relay->sentInsideTls();
            EXPECT_TRUE(Has(sent, "mechanism=\"DIGEST-MD5\"")) << sent;
            EXPECT_EQ(Count(sent, "<response"), 2u) << sent;
            const std::string empty = "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>";
            const std::size_t last = sent.rfind("<response");
            EXPECT_EQ(sent.compare(last, empty.size(), empty), 0) << sent;
            EXPECT_TRUE(Has(sent.substr(last), "<iq")) << "no bind after the empty response: " << sent;
        }
        EXPECT_EQ(h.closed, 1);
        ExpectNoSecret(log.text(), {row.account});
    }
}

// A server whose rspauth does not match is not accepted: the relay changes
// one digit of ejabberd's final challenge, and the stream ends the exchange
// without answering it and without binding.
TEST(XmppLoginSasl, DigestMd5RefusesAWrongRspauth)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    std::atomic<bool> changed{false};  // set on the relay's thread
    Relay relay(PortOf(Server::Ejabberd), [&changed](const std::string& piece) {
        const std::size_t end = piece.find("</challenge>");
        if (end == std::string::npos)
            return piece;
        QByteArray challenge = QByteArray::fromBase64(QByteArray::fromStdString(piece.substr(0, end)));
        if (!challenge.startsWith("rspauth="))
            return piece;
        char& digit = challenge.data()[challenge.size() - 1];
        digit = digit == '0' ? '1' : '0';
        changed = true;
        return challenge.toBase64().toStdString() + piece.substr(end);
    });
    Login login(0, Jid(EJABBERD_EDGAR, "rspauth"), EJABBERD_EDGAR.password, relay.port());
    ChatTest::RunUntil([&] { return login.handler.closed > 0; });
    ASSERT_TRUE(relay.finished());
    EXPECT_TRUE(changed);
    EXPECT_EQ(login.handler.authenticated, 0);
    EXPECT_EQ(login.handler.closed, 1);
    EXPECT_EQ(login.handler.reason, "");  // a refused server sets no reason
    EXPECT_EQ(login.handler.steps, (std::vector<std::string>{"starttls", "auth-sasl"}));
    EXPECT_EQ(Count(relay.sentInsideTls(), "<response"), 1u) << relay.sentInsideTls();
    EXPECT_FALSE(Has(relay.sentInsideTls(), "<iq")) << relay.sentInsideTls();
}

namespace {

struct LegacyRow
{
    const char* label;
    Server server;
    Account account;
    const char* password;
    const char* credential;  // "digest", "password", or null for a refused login
    const char* closeReason;
};

} // namespace

// Legacy iq authentication over TLS: ejabberd's field list offers "digest"
// and gets SHA-1 of the stream id and the password; prosody's offers only
// "password" and gets it. A wrong one closes with "not-authorized".
TEST(XmppLoginLegacy, DigestWhenOfferedElsePassword)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const LegacyRow rows[] = {
        {"ejabberd digest", Server::Ejabberd, EJABBERD_EDGAR, EJABBERD_EDGAR.password, "digest", nullptr},
        {"prosody password", Server::Prosody, PROSODY_CAROL, PROSODY_CAROL.password, "password", nullptr},
        {"ejabberd wrong password", Server::Ejabberd, EJABBERD_EDGAR, "not-edgars", nullptr, "not-authorized"},
        {"prosody wrong password", Server::Prosody, PROSODY_CAROL, "not-carols", nullptr, "not-authorized"},
    };
    for (const LegacyRow& row : rows) {
        SCOPED_TRACE(row.label);
        ChatTest::LogCapture log;
        Relay relay(PortOf(row.server));
        Login login(1, Jid(row.account, "legacy"), row.password, relay.port());
        Recorder& h = login.handler;
        EXPECT_EQ(h.steps, (std::vector<std::string>{"starttls", "auth-iq"}));
        if (row.closeReason) {
            EXPECT_EQ(h.authenticated, 0);
            EXPECT_EQ(h.reason, row.closeReason);
        } else {
            ASSERT_EQ(h.authenticated, 1) << h.reason << "\n" << log.text();
            EXPECT_TRUE(h.encryptedAtLogin);
            EXPECT_EQ(h.boundJid, Jid(row.account, "legacy"));
            login.end();
            ASSERT_TRUE(relay.finished());
            const std::string sent = relay.sentInsideTls();
            const std::string password = std::string("<password>") + row.password + "</password>";
            const std::string digest =
                "<digest>" + IqAuth::digest(h.streamIdAtLogin, QString::fromUtf8(row.password)).toStdString() +
                "</digest>";
            if (std::string(row.credential) == "digest") {
                EXPECT_TRUE(Has(sent, digest)) << sent;
                EXPECT_FALSE(Has(sent, "<password")) << sent;
            } else {
                EXPECT_TRUE(Has(sent, password)) << sent;
                EXPECT_FALSE(Has(sent, "<digest")) << sent;
            }
        }
        EXPECT_EQ(h.closed, 1);
        ExpectNoSecret(log.text(), {row.account});
    }
}

namespace {

struct RegisterRow
{
    const char* label;
    Server server;
    Account account;
    const char* closeReason;  // null: registered, then a login with it
};

} // namespace

// In-band registration on both servers, then a SASL login with the new
// account; a name that is taken closes with "conflict".
TEST(XmppLoginRegister, NewAccountLogsInTakenNameConflicts)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const RegisterRow rows[] = {
        {"prosody new name", Server::Prosody, {"newprosody", "新的-np-Wd4"}, nullptr},
        {"ejabberd new name", Server::Ejabberd, {"newejabberd", "新的-ne-Qp6"}, nullptr},
        {"prosody taken name", Server::Prosody, {PROSODY_ALICE.user, "another-pw"}, "conflict"},
        {"ejabberd taken name", Server::Ejabberd, {EJABBERD_EDGAR.user, "another-pw"}, "conflict"},
    };
    for (const RegisterRow& row : rows) {
        SCOPED_TRACE(row.label);
        ChatTest::LogCapture log;
        {
            Login registration(2, Jid(row.account, "reg"), row.account.password, PortOf(row.server));
            Recorder& h = registration.handler;
            EXPECT_EQ(h.steps, (std::vector<std::string>{"starttls", "auth-register"}));
            if (row.closeReason) {
                EXPECT_EQ(h.authenticated, 0);
                EXPECT_EQ(h.closed, 1);
                EXPECT_EQ(h.reason, row.closeReason);
                ExpectNoSecret(log.text(), {row.account});
                continue;
            }
            ASSERT_EQ(h.authenticated, 1) << h.reason << "\n" << log.text();
            EXPECT_TRUE(h.encryptedAtLogin);
            registration.end();
        }
        Login login(0, Jid(row.account, "after"), row.account.password, PortOf(row.server));
        ASSERT_EQ(login.handler.authenticated, 1) << login.handler.reason << "\n" << log.text();
        EXPECT_EQ(login.handler.steps, SASL_STEPS);
        EXPECT_EQ(login.handler.boundJid, Jid(row.account, "after"));
        login.end();
        ExpectNoSecret(log.text(), {row.account});
    }
}

namespace {

struct ProbeRow
{
    const char* label;
    Server server;
    std::vector<std::string> options;
    Account account;
    const char* password;
    std::vector<std::string> steps;
    std::string outcome;  // the line after the steps
    int exitCode;
    std::string locale = std::string();  // the child's LC_ALL
};

} // namespace

// The same through chat_login_probe, as a user would try it: its step lines,
// "authenticated <full address>" or "closed <reason>", and its exit code.
TEST(XmppLoginProbe, LoginsFromTheCommandLine)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const Account fresh{"probenew", "探针-pn-Lk9"};
    const ProbeRow rows[] = {
        {"prosody PLAIN", Server::Prosody, {}, PROSODY_ALICE, PROSODY_ALICE.password, SASL_STEPS,
         "authenticated alice@example.test/probe", 0},
        {"ejabberd DIGEST-MD5", Server::Ejabberd, {}, EJABBERD_EDGAR, EJABBERD_EDGAR.password, SASL_STEPS,
         "authenticated edgar@example.test/probe", 0},
        // The stream header's xml:lang is a language tag ("zh-CN"): ejabberd
        // refuses the locale's own name "zh_CN".
        {"ejabberd under a Chinese locale", Server::Ejabberd, {}, EJABBERD_EDGAR, EJABBERD_EDGAR.password, SASL_STEPS,
         "authenticated edgar@example.test/probe", 0, "zh_CN.UTF-8"},
        {"ejabberd legacy", Server::Ejabberd, {"--legacy"}, EJABBERD_EDGAR, EJABBERD_EDGAR.password,
         {"starttls", "auth-iq"}, "authenticated edgar@example.test/probe", 0},
        {"prosody registration", Server::Prosody, {"--register"}, fresh, fresh.password,
         {"starttls", "auth-register"}, "authenticated probenew@example.test/probe", 0},
        {"prosody login of the registered account", Server::Prosody, {}, fresh, fresh.password, SASL_STEPS,
         "authenticated probenew@example.test/probe", 0},
        {"prosody taken name", Server::Prosody, {"--register"}, PROSODY_ALICE, "another-pw",
         {"starttls", "auth-register"}, "closed conflict", 1},
        {"prosody wrong password", Server::Prosody, {}, PROSODY_ALICE, "not-alices", {"starttls", "auth-sasl"},
         "closed not-authorized", 1},
    };
    for (const ProbeRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> options = {"--jid", Jid(row.account, "probe"), "--host", "127.0.0.1", "--port",
                                            std::to_string(PortOf(row.server))};
        options.insert(options.end(), row.options.begin(), row.options.end());
        ProbeChild probe(options, row.password, row.locale);
        EXPECT_EQ(probe.wait(), row.exitCode) << probe.all();
        EXPECT_EQ(probe.steps(), row.steps) << probe.all();
        const std::vector<std::string> lines = probe.lines();
        ASSERT_GT(lines.size(), row.steps.size()) << probe.all();
        EXPECT_EQ(lines[row.steps.size()], row.outcome) << probe.all();
        if (row.exitCode == 0) {
            EXPECT_EQ(lines.back(), "closed logout") << probe.all();
        }
        if (!row.locale.empty()) {
            EXPECT_TRUE(Has(probe.debugOutput(), "xml:lang=\"zh-CN\"")) << probe.debugOutput();
        }
        if (row.server == Server::Ejabberd && row.options.empty()) {
            EXPECT_TRUE(Has(probe.debugOutput(), "mechanism=\"DIGEST-MD5\"")) << probe.debugOutput();
        }
        ExpectNoSecret(probe.debugOutput(), {{row.account.user, row.password}});
    }
}

// A message from the stream to a second account arrives at that account's
// probe, and its answer reaches stanzaReceived once; Chinese intact both ways.
// The probe's debug output copies the bodies only under the logging rule:
// without it, neither body nor password reaches its output.
TEST(XmppLoginProbe, MessageEachWayInChinese)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const std::string question = "你好，鲍勃：今天的行情如何？";
    const std::string answer = "收到：上证指数上涨 1.2%";
    for (const bool debugRule : {false, true}) {
        SCOPED_TRACE(debugRule ? "with drovane.chat.debug=true" : "without a logging rule");
        Login alice(0, Jid(PROSODY_ALICE, "talk"), PROSODY_ALICE.password, ProsodyPort());
        ASSERT_EQ(alice.handler.authenticated, 1) << alice.handler.reason;
        ProbeChild bob({"--jid", Jid(PROSODY_BOB, "talk"), "--host", "127.0.0.1", "--port",
                        std::to_string(ProsodyPort()), "--wait-messages", "1", "--reply", answer},
                       PROSODY_BOB.password, std::string(), debugRule);
        ASSERT_TRUE(bob.waitForLine("authenticated ")) << bob.all();

        XmlStanza message(StanzaMessage);
        message.setTo(QString::fromStdString(Jid(PROSODY_BOB, "talk")));
        message.setType(QStringLiteral("chat"));
        message.addTextElement(QStringLiteral("body"), QString::fromStdString(question));
        alice.stream.sendStanza(message);
        EXPECT_EQ(bob.wait(), 0) << bob.all();
        EXPECT_EQ(bob.line("message "), "message " + Jid(PROSODY_ALICE, "talk") + " " + question) << bob.all();
        const std::string debug = bob.debugOutput();
        EXPECT_EQ(Has(debug, question), debugRule) << debug;
        EXPECT_EQ(Has(debug, answer), debugRule) << debug;
        EXPECT_EQ(Has(debug, "XmppStream in: "), debugRule) << debug;
        ExpectNoSecret(debug, {PROSODY_BOB});

        // The answer, and then a ping's result: a second copy of the answer would
        // have come before it.
        XmlStanza ping(StanzaIq);
        ping.setType(QStringLiteral("get"));
        ping.setId(QStringLiteral("ping_after"));
        ping.addElementNS(QStringLiteral("urn:xmpp:ping"), QStringLiteral("ping"), QDomElement());
        ASSERT_TRUE(ChatTest::RunUntil([&] { return !alice.handler.stanzas.empty(); })) << bob.all();
        alice.stream.sendStanza(ping);
        ASSERT_TRUE(ChatTest::RunUntil([&] {
            return alice.handler.stanzas.back().id() == QLatin1String("ping_after");
        }));
        std::vector<std::string> bodies;
        for (const XmlStanza& s : alice.handler.stanzas)
            if (s.kind() == StanzaMessage)
                bodies.push_back(Str(s.element(QStringLiteral("body")).text()));
        EXPECT_EQ(bodies, std::vector<std::string>{answer});
        alice.end();
    }
}

// The debug output of a PLAIN login, a legacy password login, a
// registration, a password change sent after a login, and the digest
// logins on ejabberd holds no password, no Base64 of one and no SASL
// payload, while it does copy those elements (tag and id).
TEST(XmppLoginSecrets, DebugOutputHoldsNoCredential)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const Account registered{"secretreg", "注册-sr-Jb0"};
    const Account changed{PROSODY_DORA.user, "dora-after-Pc8"};
    std::string legacyDigest;
    ChatTest::LogCapture log;
    {
        Login plain(0, Jid(PROSODY_ALICE, "secret"), PROSODY_ALICE.password, ProsodyPort());
        EXPECT_EQ(plain.handler.authenticated, 1) << plain.handler.reason;
        plain.end();
        Login legacy(1, Jid(PROSODY_CAROL, "secret"), PROSODY_CAROL.password, ProsodyPort());
        EXPECT_EQ(legacy.handler.authenticated, 1) << legacy.handler.reason;
        legacy.end();
        Login registration(2, Jid(registered, "secret"), registered.password, ProsodyPort());
        EXPECT_EQ(registration.handler.authenticated, 1) << registration.handler.reason;
        registration.end();
        Login digest(0, Jid(EJABBERD_EDGAR, "secret"), EJABBERD_EDGAR.password, PortOf(Server::Ejabberd));
        EXPECT_EQ(digest.handler.authenticated, 1) << digest.handler.reason;
        digest.end();
        Login legacyDigestLogin(1, Jid(EJABBERD_EDGAR, "secret2"), EJABBERD_EDGAR.password, PortOf(Server::Ejabberd));
        EXPECT_EQ(legacyDigestLogin.handler.authenticated, 1) << legacyDigestLogin.handler.reason;
        legacyDigest = IqAuth::digest(legacyDigestLogin.handler.streamIdAtLogin,
                                      QString::fromUtf8(EJABBERD_EDGAR.password)).toStdString();
        legacyDigestLogin.end();

        Login dora(0, Jid(PROSODY_DORA, "secret"), PROSODY_DORA.password, ProsodyPort());
        ASSERT_EQ(dora.handler.authenticated, 1) << dora.handler.reason;
        XmlStanza change(StanzaIq);
        change.setType(QStringLiteral("set"));
        change.setId(QStringLiteral("change_pw"));
        const QDomElement query =
            change.addElementNS(QStringLiteral("jabber:iq:register"), QStringLiteral("query"), QDomElement());
        change.addTextElement(QStringLiteral("username"), QString::fromUtf8(changed.user), query);
        change.addTextElement(QStringLiteral("password"), QString::fromUtf8(changed.password), query);
        dora.stream.sendStanza(change);
        ASSERT_TRUE(ChatTest::RunUntil([&] {
            return !dora.handler.stanzas.empty() && dora.handler.stanzas.back().id() == QLatin1String("change_pw");
        }));
        EXPECT_EQ(Str(dora.handler.stanzas.back().type()), "result");
        dora.end();
    }
    // The change took: the new password logs in.
    Login after(0, Jid(changed, "secret2"), changed.password, ProsodyPort());
    EXPECT_EQ(after.handler.authenticated, 1) << after.handler.reason;
    after.end();

    const std::string text = log.text();
    ExpectNoSecret(text, {PROSODY_ALICE, PROSODY_CAROL, PROSODY_DORA, registered, changed, EJABBERD_EDGAR});
    EXPECT_FALSE(Has(text, legacyDigest)) << text;
    // The elements were copied, their secrets left out.
    EXPECT_TRUE(Has(text, "mechanism=\"PLAIN\"")) << text;
    EXPECT_TRUE(Has(text, "mechanism=\"DIGEST-MD5\"")) << text;
    EXPECT_TRUE(Has(text, "id=\"auth_2\"")) << text;
    EXPECT_TRUE(Has(text, "id=\"register\"")) << text;
    EXPECT_TRUE(Has(text, "id=\"change_pw\"")) << text;
}

} // namespace XmppLogin_test
