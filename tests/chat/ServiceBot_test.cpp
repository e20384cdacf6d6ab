#include "ServiceBot.h"

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDomElement>
#include <QString>

#include "ChatPeers.h"
#include "ParloWindowRig.h"
#include "TestSupport.h"
#include "XmlStanza.h"
#include "XmppStream.h"

// The bot that plays the service's system accounts, through its C++ wrapper:
// the accounts log in to the tests' prosody and ask alice for a
// subscription; alice's probe sends them commands and gets the scripted
// replies (a chat message, silence, an error stanza, "unavailable"); stdin
// commands send at once; bodies keep Chinese text, line breaks and tabs on
// one escaped line; a second bot on a prosody of its own sees it die and,
// with --reconnect, logs in again once it is back.
namespace ServiceBot_test {

namespace {

using namespace ParloWindowRig;
using TestSupport::ServiceBot;
using TestSupport::ServiceBotLine;
using TestSupport::ServiceBotReceived;

constexpr const char* SYSTEM_PASSWORD = "system-口令-Hb5";
const QString ADMIN = QStringLiteral("admin@sys.example.test");
const QString ADVICE = QStringLiteral("advice@sys.example.test");
const char ALICE_BARE[] = "alice_example@example.test";
const char CUR_PROGRAM[] = "<cur_program version=\"V3.1.4\" md5=\"\" pos=\"\" force=\"0\"/>";

std::string Str(const QString& text)
{
    return text.toStdString();
}

void SendChat(Peer& peer, const QString& to, const QString& body)
{
    XmlStanza message(StanzaMessage);
    message.setTo(to);
    message.setType(QStringLiteral("chat"));
    message.addTextElement(QStringLiteral("body"), body);
    peer.stream().sendStanza(message);
}

QString BodyOf(const XmlStanza& stanza)
{
    return stanza.element(QStringLiteral("body")).text();
}

bool FromAccount(const XmlStanza& s, const QString& bare)
{
    return Jid(s.from()).toString(false) == bare;
}

// A message of that type from the account (any resource).
std::function<bool(const XmlStanza&)> MessageFrom(const QString& bare, const QString& type)
{
    return [=](const XmlStanza& s) { return s.kind() == StanzaMessage && FromAccount(s, bare) && s.type() == type; };
}

class ServiceBotTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!AccountsReady() || !Peers().registerSystemAccounts(SYSTEM_PASSWORD))
            return;
        // Online before the bot, so its subscription requests reach her probe.
        s_alice = new Peer(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("bot-probe"));
        s_bot = new ServiceBot({ProsodyPort(), Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                                SYSTEM_PASSWORD, {ALICE_BARE},
                                {std::string("admin:check_update=") + CUR_PROGRAM, "admin:get_servers_fur=-"}});
    }
    static void TearDownTestSuite()
    {
        delete s_bot;
        s_bot = nullptr;
        delete s_alice;
        s_alice = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_alice != nullptr && s_alice->ready()) << Peers().failures();
        ASSERT_TRUE(s_bot != nullptr && s_bot->ready()) << (s_bot ? s_bot->output() : std::string());
    }

    // Runs events (alice's stream) until the bot printed a matching line at
    // or after `from`.
    static std::optional<ServiceBotLine> BotLine(const std::function<bool(const ServiceBotLine&)>& match,
                                                 std::size_t from)
    {
        std::optional<ServiceBotLine> line;
        RunUntil([&] { return (line = s_bot->waitFor(match, from, 0)).has_value(); });
        return line;
    }
    static std::size_t BotMark() { return s_bot->lines().size(); }
    static std::string Alice() { return Str(s_alice->jid().toString(true)); }

    static Peer* s_alice;
    static ServiceBot* s_bot;
};

Peer* ServiceBotTest::s_alice = nullptr;
ServiceBot* ServiceBotTest::s_bot = nullptr;

TEST_F(ServiceBotTest, LogsInAsksForTheSubscriptionAndKeepsThePasswordOut)
{
    for (const QString& account : {ADMIN, ADVICE}) {
        SCOPED_TRACE(Str(account));
        EXPECT_FALSE(s_alice
                         ->waitFor([&](const XmlStanza& s) { return IsPresenceFrom(s, account, QStringLiteral("subscribe")); },
                                   0)
                         .isNull());
    }
    // Each account sees its own first presence come back from the server.
    for (const char* account : {"admin", "advice"})
        EXPECT_TRUE(BotLine(
            [&](const ServiceBotLine& l) {
                return l.account == account && l.kind == "presence" && l.body == "available"
                       && l.from == std::string(account) + "@sys.example.test/bot";
            },
            0))
            << s_bot->output();
    EXPECT_EQ(s_bot->output().find(SYSTEM_PASSWORD), std::string::npos);

    // A second bot on the same resources is refused by the server (which
    // keeps the older session): it says so and ends; the first plays on.
    ServiceBot second({ProsodyPort(), Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN, {"admin"}, SYSTEM_PASSWORD, {},
                       {}});
    EXPECT_FALSE(second.ready());
    EXPECT_NE(second.output().find("## failed admin admin@sys.example.test/bot: the resource was refused"),
              std::string::npos)
        << second.output();
    EXPECT_TRUE(s_bot->command("admin presence available"));
}

// A command from alice's full address; the rule answers it to that address.
TEST_F(ServiceBotTest, AnswersACommandFromItsRuleAndIsSilentWithoutOne)
{
    std::size_t mark = s_alice->received();
    std::size_t botMark = BotMark();
    SendChat(*s_alice, ADMIN, QStringLiteral("<check_update/>"));
    const XmlStanza reply = s_alice->waitFor(MessageFrom(ADMIN, QStringLiteral("chat")), mark);
    ASSERT_FALSE(reply.isNull()) << s_bot->output();
    EXPECT_EQ(Str(BodyOf(reply)), CUR_PROGRAM);
    EXPECT_EQ(Str(reply.to()), Alice());
    const auto in = BotLine(ServiceBotReceived("admin", "<check_update/>"), botMark);
    ASSERT_TRUE(in) << s_bot->output();
    EXPECT_EQ(in->from, Alice());
    EXPECT_TRUE(BotLine(
        [&](const ServiceBotLine& l) { return l.account == "admin" && l.kind == "->" && l.from == Alice() && l.body == CUR_PROGRAM; },
        botMark));

    // Silence: "-", no rule for the tag, no XML, the wrong account's rule.
    // A last command with a rule shows that nothing came before its answer.
    const char* const quiet[][2] = {{"admin", "<get_servers_fur/>"},
                                    {"admin", "<get_servers_se/>"},
                                    {"admin", "check_update"},
                                    {"advice", "<check_update/>"}};
    mark = s_alice->received();
    botMark = BotMark();
    for (const auto& [account, body] : quiet)
        SendChat(*s_alice, QString::fromLatin1(account) + QStringLiteral("@sys.example.test"), QString::fromUtf8(body));
    SendChat(*s_alice, ADMIN, QStringLiteral("<check_update version='x'/>"));
    ASSERT_FALSE(s_alice->waitFor(MessageFrom(ADMIN, QStringLiteral("chat")), mark).isNull());
    int messages = 0;
    for (std::size_t i = mark; i < s_alice->received(); ++i)
        messages += s_alice->stanzas()[i].kind() == StanzaMessage ? 1 : 0;
    EXPECT_EQ(messages, 1);
    for (const auto& [account, body] : quiet)
        EXPECT_TRUE(BotLine(ServiceBotReceived(account, body, ALICE_BARE), botMark)) << body;
}

TEST_F(ServiceBotTest, ErrorRuleSendsAnErrorStanzaWithItsText)
{
    ASSERT_TRUE(s_bot->command("admin reply get_servers_se !error 服务暂停 now"));
    const std::size_t mark = s_alice->received();
    SendChat(*s_alice, ADMIN, QStringLiteral("<get_servers_se/>"));
    const XmlStanza error = s_alice->waitFor(MessageFrom(ADMIN, QStringLiteral("error")), mark);
    ASSERT_FALSE(error.isNull()) << s_bot->output();
    EXPECT_EQ(Str(error.to()), Alice());
    const QDomElement element = error.element(QStringLiteral("error"));
    EXPECT_EQ(Str(element.attribute(QStringLiteral("type"))), "cancel");
    const QString stanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
    const QDomElement condition = element.firstChildElement();
    EXPECT_EQ(Str(condition.tagName()), "undefined-condition");
    EXPECT_EQ(condition.namespaceURI(), stanzas);
    EXPECT_EQ(Str(error.elementNS(stanzas, QStringLiteral("text")).text()), "服务暂停 now");
    EXPECT_TRUE(BodyOf(error).isEmpty());

    // The stdin form: the same stanza, at once.
    const std::size_t again = s_alice->received();
    ASSERT_TRUE(s_bot->command("admin error " + Alice() + " 无服务"));
    const XmlStanza now = s_alice->waitFor(MessageFrom(ADMIN, QStringLiteral("error")), again);
    EXPECT_EQ(Str(now.elementNS(stanzas, QStringLiteral("text")).text()), "无服务");
    ASSERT_TRUE(s_bot->command("admin reply get_servers_se -"));
}

// alice follows advice's presence; the rule takes it away, a command brings it back.
TEST_F(ServiceBotTest, UnavailableRuleWithdrawsThePresence)
{
    std::size_t mark = s_alice->received();
    s_alice->send(QStringLiteral("<presence to='%1' type='subscribe'/>").arg(ADVICE));
    ASSERT_FALSE(s_alice->waitFor([](const XmlStanza& s) { return IsPresenceFrom(s, ADVICE, QString()); }, mark).isNull())
        << s_bot->output();

    ASSERT_TRUE(s_bot->command("advice reply commit_advice !unavailable"));
    mark = s_alice->received();
    SendChat(*s_alice, ADVICE, QStringLiteral("<commit_advice title=\"标题\">内容</commit_advice>\n"));
    EXPECT_FALSE(
        s_alice->waitFor([](const XmlStanza& s) { return IsPresenceFrom(s, ADVICE, QStringLiteral("unavailable")); }, mark)
            .isNull())
        << s_bot->output();

    mark = s_alice->received();
    ASSERT_TRUE(s_bot->command("advice presence available"));
    EXPECT_FALSE(s_alice->waitFor([](const XmlStanza& s) { return IsPresenceFrom(s, ADVICE, QString()); }, mark).isNull());
    ASSERT_TRUE(s_bot->command("advice reply commit_advice -"));
    for (std::size_t i = mark; i < s_alice->received(); ++i)
        EXPECT_NE(s_alice->stanzas()[i].kind(), StanzaMessage);
}

// Chinese lines, tabs and backslashes in both directions: printed on one
// line, given back whole by received(). (A carriage return does not cross
// XML as it is: the escaping alone shows it.)
TEST_F(ServiceBotTest, BodiesStayOnOneEscapedLine)
{
    const struct
    {
        const char* text;
        const char* printed;
    } forms[] = {{"a\rb\r\n", "a\\rb\\r\\n"}, {"\\r", "\\\\r"}, {"\\", "\\\\"}, {"\\x", "\\\\x"}};
    for (const auto& form : forms) {
        EXPECT_EQ(TestSupport::ServiceBotEscape(form.text), form.printed);
        EXPECT_EQ(TestSupport::ServiceBotUnescape(form.printed), form.text);
    }
    // A backslash before anything else stays as it is.
    EXPECT_EQ(TestSupport::ServiceBotUnescape("\\x\\"), "\\x\\");

    const std::string body = "第一行\n\t第二行 \\n 不是换行\\末尾\n";
    const std::string printed = "第一行\\n\\t第二行 \\\\n 不是换行\\\\末尾\\n";
    EXPECT_EQ(TestSupport::ServiceBotEscape(body), printed);

    const std::size_t botMark = BotMark();
    SendChat(*s_alice, ADVICE, QString::fromStdString(body));
    const auto in = BotLine(ServiceBotReceived("advice", body, ALICE_BARE), botMark);
    ASSERT_TRUE(in) << s_bot->output();
    EXPECT_EQ(in->raw, "advice <- " + Alice() + " " + printed);
    const auto received = s_bot->received("advice");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().body, body);

    // stdin "send" takes the printed form; the message carries the real one.
    const std::size_t mark = s_alice->received();
    ASSERT_TRUE(s_bot->command("advice send " + Alice() + " " + printed));
    const XmlStanza sent = s_alice->waitFor(MessageFrom(ADVICE, QStringLiteral("chat")), mark);
    ASSERT_FALSE(sent.isNull());
    EXPECT_EQ(Str(BodyOf(sent)), body);
    EXPECT_TRUE(BotLine([&](const ServiceBotLine& l) { return l.kind == "->" && l.body == printed; }, botMark));
}

TEST_F(ServiceBotTest, RefusesBadCommandsAndGoesOn)
{
    const char* const bad[] = {"",
                               "nobody send alice_example@example.test <a/>",
                               "admin dance",
                               "admin presence away",
                               "admin send alice_example@example.test",
                               "admin send alice_example@example.test bell\x07",
                               "quit now"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const std::size_t mark = BotMark();
        EXPECT_FALSE(s_bot->command(line));
        EXPECT_TRUE(s_bot->waitFor([](const ServiceBotLine& l) { return l.kind == "##" && l.body.rfind("bad ", 0) == 0; },
                                   mark, 0));
    }
    EXPECT_TRUE(s_bot->command("admin presence available"));
    EXPECT_TRUE(s_bot->ready());
}

// A bot of its own on a prosody of its own: a server that dies closes both
// accounts, the bot still answers (and refuses them), and quits cleanly.
TEST(ServiceBotLoss, ServerGoneClosesEveryAccount)
{
    auto server = Peers().privateProsody();
    ASSERT_TRUE(server->start()) << server->log();
    for (const char* account : {"admin", "advice"})
        ASSERT_TRUE(server->registerAccount(account, ChatPeers::SYSTEM_DOMAIN, SYSTEM_PASSWORD));
    ServiceBot bot({server->ports().c2sPort, Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                    SYSTEM_PASSWORD, {}, {}});
    ASSERT_TRUE(bot.ready()) << bot.output();
    ASSERT_TRUE(server->stop(SIGKILL));
    for (const char* account : {"admin", "advice"})
        EXPECT_TRUE(bot.waitFor([&](const ServiceBotLine& l) { return l.kind == "##" && l.body == std::string("closed ") + account; }))
            << bot.output();
    EXPECT_FALSE(bot.command("admin presence available"));
    EXPECT_TRUE(bot.waitFor([](const ServiceBotLine& l) { return l.raw.find("admin is closed") != std::string::npos; }, 0, 0));

    // A wrong password: no ready line, and the reason.
    ASSERT_TRUE(server->start()) << server->log();
    ServiceBot refused({server->ports().c2sPort, Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN, {"admin"},
                        "not-the-password", {}, {}});
    EXPECT_FALSE(refused.ready());
    EXPECT_NE(refused.output().find("## failed admin"), std::string::npos) << refused.output();
    EXPECT_EQ(refused.output().find("not-the-password"), std::string::npos);
}

// With --reconnect and the password in a file only its owner reads: a
// server that ends, by SIGTERM or SIGKILL, and starts again gets both
// accounts back; a file others may read is refused.
TEST(ServiceBotLoss, ReconnectLogsInAgainAfterAServerRestart)
{
    auto server = Peers().privateProsody();
    ASSERT_TRUE(server->start()) << server->log();
    for (const char* account : {"admin", "advice"})
        ASSERT_TRUE(server->registerAccount(account, ChatPeers::SYSTEM_DOMAIN, SYSTEM_PASSWORD));
    TestSupport::TempDir folder;
    const std::string passwordFile = folder.file("system.password");
    TestSupport::WriteFile(passwordFile, std::string(SYSTEM_PASSWORD) + "\n");
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0644), 0);
    ServiceBot::Options options{server->ports().c2sPort, Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN,
                                {"admin", "advice"}, "", {}, {}};
    options.passwordFile = passwordFile;
    options.reconnect = true;
    {
        ServiceBot exposed(options);
        EXPECT_FALSE(exposed.ready());
        EXPECT_NE(exposed.output().find("may be read by others"), std::string::npos) << exposed.output();
    }
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    ServiceBot bot(options);
    ASSERT_TRUE(bot.ready()) << bot.output();
    const auto readyLines = [&](const std::string& account) {
        std::size_t n = 0;
        for (const ServiceBotLine& l : bot.lines())
            n += l.kind == "##" && l.body == "ready " + account;
        return n;
    };
    std::size_t restarts = 0;
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ASSERT_TRUE(server->stop(signal));
        ASSERT_TRUE(server->start()) << server->log();
        ++restarts;
        for (const char* account : {"admin", "advice"})
            EXPECT_TRUE(TestSupport::PollUntil([&] { return readyLines(account) == restarts + 1; }, 30000))
                << bot.output();
    }
    // Both take commands again.
    EXPECT_TRUE(bot.command("admin presence available")) << bot.output();
    EXPECT_TRUE(bot.command("advice presence available")) << bot.output();
    EXPECT_EQ(bot.output().find(SYSTEM_PASSWORD), std::string::npos);
}

// The demo's chat server as scripts/chat_peer_config.py lays it out: the
// terminal's kept demo account moved to the server's port; the system
// accounts' password in a file only its owner reads; the demo user changes
// the password in band (修改密码) and logs in with the new one; a new user
// registers on the demo domain (the start-up dialog's 注册), never on the
// service's own.
TEST(DemoChatServer, ChangesPasswordsAndRegistersOnTheUserDomainOnly)
{
    TestSupport::TempDir app;
    TestSupport::WriteFile(app.file("drovane.cf"), "");
    const int port = TestSupport::FreeLoopbackPort();
    // What an earlier run on another port kept: the demo account follows the
    // server to its new port, an account elsewhere keeps its own.
    const auto kept = [](const std::string& jid, const std::string& host, const std::string& port) {
        return " <account usetls=\"true\">\n  <jid>" + jid + "</jid>\n  <manual-host>" + host +
               "</manual-host>\n  <manual-port>" + port + "</manual-port>\n  <pass>c2VjcmV0</pass>\n </account>\n";
    };
    const std::string otherAccount = kept("li@chat.example.org", "127.0.0.1", "5222");
    const std::string accounts = app.file("messager/cfg/accounts.xml");
    std::filesystem::create_directories(app.file("messager/cfg"));
    TestSupport::WriteFile(accounts, "<accounts last=\"demo_drovane@drovane.example\">\n" +
                                         kept("demo_drovane@drovane.example", "127.0.0.1", "15322") + otherAccount +
                                         "</accounts>\n");
    ASSERT_EQ(::chmod(accounts.c_str(), 0600), 0);
    const std::string config = DV_SOURCE_DIR "/scripts/chat_peer_config.py";
    const TestSupport::CommandResult laid =
        TestSupport::RunCommand({"python3", config, "demo", app.path(), "--port", std::to_string(port)});
    ASSERT_EQ(laid.exitCode, 0) << laid.output;
    EXPECT_EQ(TestSupport::ReadFile(accounts),
              "<accounts last=\"demo_drovane@drovane.example\">\n" +
                  kept("demo_drovane@drovane.example", "127.0.0.1", std::to_string(port)) + otherAccount +
                  "</accounts>\n");
    struct stat accountsMode {};
    ASSERT_EQ(::stat(accounts.c_str(), &accountsMode), 0);
    EXPECT_EQ(accountsMode.st_mode & 0777, 0600u);
    struct stat mode {};
    ASSERT_EQ(::stat(app.file("chat-server/system.password").c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);
    TestSupport::StartedCommand server = TestSupport::StartCommand({"python3", config, "serve", app.file("chat-server")});
    ASSERT_GT(server.pid, 0);
    const bool serving = TestSupport::WaitForPort(port, 30000);

    const std::string ca = app.file("chat-server/ca.crt");
    const auto probe = [&](const std::string& mode, const std::string& domain, const std::string& user,
                           const std::string& password, const std::string& fresh = std::string()) {
        return TestSupport::RunCommand({"env", "XMPP_PROBE_PASSWORD=" + password, "XMPP_PROBE_NEW_PASSWORD=" + fresh,
                                        "python3", DV_SOURCE_DIR "/scripts/xmpp_probe.py", "--mode", mode, "--port",
                                        std::to_string(port), "--domain", domain, "--user", user, "--ca", ca});
    };
    const auto has = [](const TestSupport::CommandResult& r, const std::string& line) {
        return r.output.find(line) != std::string::npos;
    };
    if (serving) {
        const std::string fresh = "新密码-Qw8";
        const TestSupport::CommandResult changed = probe("passwd", "drovane.example", "demo_drovane", "demo", fresh);
        EXPECT_TRUE(changed.exitCode == 0 && has(changed, "## PASSWD OK")) << changed.output;
        EXPECT_NE(probe("roster", "drovane.example", "demo_drovane", "demo").exitCode, 0);
        EXPECT_EQ(probe("roster", "drovane.example", "demo_drovane", fresh).exitCode, 0);

        struct Row
        {
            const char* domain;
            const char* user;
            bool registers;
        };
        for (const Row& row : {Row{"drovane.example", "zhaoliu_drovane", true},
                               Row{"sys.drovane.example", "intruder", false}}) {
            SCOPED_TRACE(row.domain);
            const TestSupport::CommandResult registered = probe("register", row.domain, row.user, "注册-Pw3");
            EXPECT_EQ(has(registered, "## REGISTER OK"), row.registers) << registered.output;
            EXPECT_EQ(probe("roster", row.domain, row.user, "注册-Pw3").exitCode == 0, row.registers);
        }
    }
    ::close(server.output);
    ::kill(server.pid, SIGTERM);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    ASSERT_TRUE(serving) << TestSupport::ReadFile(app.file("chat-server/prosody.log"));
}

} // namespace

} // namespace ServiceBot_test
