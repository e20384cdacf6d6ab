#include "DVXmppChargeHolder.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTableView>

#include "DVAdviceViewDia.h"
#include "DVProcessShowDialog.h"
#include "DVUpdateChecker.h"
#include "DVXmppCharge_Admin.h"
#include "DVXmppCharge_Service.h"
#include "DVXmppParser.h"
#include "GlobalConfigHolder.h"
#include "IXmppProxy.h"
#include "MessageCodes.h"
#include "ParloWindowRig.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"

// The service's system accounts without a server: the reply parser, the
// version and server-list rules, the router, both handlers' replies and
// their way to end the terminal, and the commands as they leave.
namespace ServiceCharge_test {

namespace {

using ParloWindowRig::BoxAnswers;
using ParloWindowRig::ScriptedSession;

std::string Str(const QString& text)
{
    return text.toStdString();
}

// Every command a handler sent, "to|text".
class RecordingProxy final : public IXmppProxy
{
public:
    void send(const QString& to, const QString& text) override { sent << to + QLatin1Char('|') + text; }
    QStringList sent;
};

// The update checker as the handlers see it: a version of its own and the
// texts it was given.
class CheckerDouble final : public DVUpdateChecker
{
public:
    CheckerDouble() : DVUpdateChecker(std::wstring()) {}
    std::string BuiltinVersion() const override { return own; }
    void SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest) override
    {
        stored.push_back(address + "|" + version + "|" + digest);
    }
    std::string own = "V2.4.3";
    std::vector<std::string> stored;
};

// The main loop, the update checker, the system accounts and a box log of
// the test's own; the old ones back afterwards.
class Service : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldLoop = g_GlobalConfig.GetMMLoop();
        m_oldChecker = g_GlobalConfig.GetUpdateChecker();
        g_GlobalConfig.SetMMLoop(&loop);
        g_GlobalConfig.SetUpdateChecker(&checker);
        g_GlobalConfig.SetSystemAccounts("admin@sys.example.test", "advice@sys.example.test");
        g_GlobalConfig.SetStockServers({"10.0.0.1"});
        g_GlobalConfig.SetFurServers({"10.0.0.2"});
        // The environment before the loop's thread: setenv is not safe beside a reader.
        boxLog = folder.file("boxes.log");
        setenv("DV_TEST_BOX_LOG", boxLog.c_str(), 1);
        loop.Start();
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        loop.Stop();
        unsetenv("DV_TEST_BOX_LOG");
        g_GlobalConfig.SetMMLoop(m_oldLoop);
        g_GlobalConfig.SetUpdateChecker(m_oldChecker);
        g_GlobalConfig.SetSystemAccounts("", "");
        g_GlobalConfig.SetStockServers({});
        g_GlobalConfig.SetFurServers({});
    }
    // The boxes logged so far, "title<TAB>text" each.
    QStringList Boxes() const
    {
        QFile file(QString::fromStdString(boxLog));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::size_t Closes() { return loop.Count(PROGRAM_CLOSE); }
    // A stanza from text.
    static XmlStanza Stanza(const QString& xml)
    {
        QDomDocument document;
        document.setContent(xml, true);
        return XmlStanza(document);
    }

    TestSupport::TempDir folder;
    std::string boxLog;
    RecordingLoop loop;
    CheckerDouble checker;

private:
    ELThread* m_oldLoop = nullptr;
    DVUpdateChecker* m_oldChecker = nullptr;
};

} // namespace

// Replies read with the chat stream's rules: one well-formed element, no
// DTD, no entity but the predefined ones, 1 MiB at most; a namespace from
// "xmlns", every other attribute copied, text kept as text nodes.
TEST(ServiceChargeParser, BuildsTheDocumentOrRefuses)
{
    struct Case
    {
        const char* name;
        QString text;
        bool parses;
    };
    const QString big = QStringLiteral("<a>") + QString(DVXmppParser::MAX_TEXT_BYTES, QLatin1Char('x')) +
                        QStringLiteral("</a>");
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("<servers_se servers='a;b;'/>"), true},
        {"escaped text", QStringLiteral("<a t='&lt;&amp;'>&#x4e2d;&gt;</a>"), true},
        {"doctype", QStringLiteral("<!DOCTYPE a><a/>"), false},
        {"entity declared",
         QStringLiteral("<!DOCTYPE a [<!ENTITY e 'boom'>]><a>&e;</a>"), false},
        {"external entity",
         QStringLiteral("<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>"), false},
        {"undeclared entity", QStringLiteral("<a>&e;</a>"), false},
        {"two roots", QStringLiteral("<a/><b/>"), false},
        {"unclosed", QStringLiteral("<a><b></b>"), false},
        {"empty", QString(), false},
        {"text only", QStringLiteral("keep_active"), false},
        {"too long", big, false},
    };
    for (const Case& c : cases) {
        DVXmppParser parser;
        EXPECT_EQ(parser.Parse(c.text), c.parses) << c.name << ": " << Str(parser.ErrorString());
        EXPECT_EQ(parser.Document().isNull(), !c.parses) << c.name;
        if (!c.parses) {
            EXPECT_FALSE(parser.ErrorString().isEmpty()) << c.name;
        }
    }

    DVXmppParser parser;
    ASSERT_TRUE(parser.Parse(QStringLiteral("<advice_list xmlns='urn:x' jid='a@b' begin_date=''>"
                                            "<advice time='t' title='标题'>内容 &lt;1&gt;</advice>\n"
                                            "<advice time='u' title=''/></advice_list>")));
    const QDomElement root = parser.Document().documentElement();
    EXPECT_EQ(Str(root.tagName()), "advice_list");
    EXPECT_EQ(Str(root.namespaceURI()), "urn:x");
    EXPECT_FALSE(root.hasAttribute(QStringLiteral("xmlns")));
    EXPECT_EQ(Str(root.attribute(QStringLiteral("jid"))), "a@b");
    EXPECT_TRUE(root.hasAttribute(QStringLiteral("begin_date")));
    const QDomNodeList advice = root.elementsByTagName(QStringLiteral("advice"));
    ASSERT_EQ(advice.size(), 2);
    EXPECT_EQ(Str(advice.at(0).firstChild().toText().data()), "内容 <1>");
    EXPECT_TRUE(advice.at(1).firstChild().isNull());
}

TEST(ServiceChargeRules, ComparesVersionsAsNumbers)
{
    struct Case
    {
        const char* offered;
        const char* own;
        int expected;  // 1 newer, 0 not, -1 not comparable
    };
    const std::vector<Case> cases = {
        {"V2.4.10", "V2.4.3", 1}, {"10.0", "2.0", 1},     {"2.0", "10.0", 0},   {"V2.4.3", "V2.4.3", 0},
        {"2.4.3", "V2.4.3", 0},   {"V2.4.3.1", "V2.4.3", 1}, {"V2.4", "V2.4.0", 0}, {"V3", "V2.9.9", 1},
        {"V2.x", "V2.4.3", -1},   {"", "V2.4.3", -1},     {"V2..4", "V2.4", -1}, {"V2.4 ", "V2.4", -1},
        {"V+2.5", "V2.4", -1},    {"V2.5", "", -1},
    };
    for (const Case& c : cases) {
        const std::optional<bool> newer =
            ServiceReplies::IsNewerVersion(QString::fromUtf8(c.offered), QString::fromUtf8(c.own));
        const int got = newer ? (*newer ? 1 : 0) : -1;
        EXPECT_EQ(got, c.expected) << c.offered << " against " << c.own;
    }
}

TEST(ServiceChargeRules, CutsServerListsAndRefusesBadEntries)
{
    struct Case
    {
        const char* servers;
        std::optional<std::vector<std::string>> expected;
    };
    using List = std::vector<std::string>;
    const std::vector<Case> cases = {
        {"127.0.0.1;127.0.0.2;127.0.0.3;", List{"127.0.0.1", "127.0.0.2", "127.0.0.3"}},
        {"127.0.0.1;127.0.0.2;127.0.0.3", List{"127.0.0.1", "127.0.0.2"}},
        {"", List{}},
        {"no-semicolon", List{}},
        {"quote-1.drovane.example;::1;", List{"quote-1.drovane.example", "::1"}},
        {"a;;b;", std::nullopt},
        {"a b;", std::nullopt},
        {"host:7709;", std::nullopt},
        {"$(reboot);", std::nullopt},
        {"名字;", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ServiceReplies::ParseServerList(QString::fromUtf8(c.servers));
        EXPECT_EQ(got, c.expected) << std::string(c.servers).substr(0, 40);
    }
    EXPECT_EQ(ServiceReplies::ParseServerList(QString::fromStdString(std::string(253, 'a') + ";")),
              (List{std::string(253, 'a')}));
    EXPECT_EQ(ServiceReplies::ParseServerList(QString::fromStdString(std::string(254, 'a') + ";")), std::nullopt);
}

// Only stanzas of a system account are taken: an error of any kind becomes
// TransError_SIGNAL, a message body goes to its handler, a presence sets the
// account's state; subscriptions, iq stanzas and other senders are left.
TEST_F(Service, RoutesBySenderAndKind)
{
    DVXmppChargeHolder holder;
    QSignalSpy errors(&holder, &DVXmppChargeHolder::TransError_SIGNAL);
    struct Case
    {
        const char* name;
        QString xml;
        bool consumed;
    };
    const QString stanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
    const std::vector<Case> cases = {
        {"other sender", QStringLiteral("<message from='bob@example.test/x'><body>&lt;a/&gt;</body></message>"), false},
        {"same node, other domain", QStringLiteral("<presence from='admin@example.test'/>"), false},
        {"subscribe", QStringLiteral("<presence from='admin@sys.example.test' type='subscribe'/>"), false},
        {"subscribed", QStringLiteral("<presence from='advice@sys.example.test/r' type='subscribed'/>"), false},
        {"unsubscribe", QStringLiteral("<presence from='admin@sys.example.test' type='unsubscribe'/>"), false},
        {"unsubscribed", QStringLiteral("<presence from='admin@sys.example.test' type='unsubscribed'/>"), false},
        {"iq", QStringLiteral("<iq from='admin@sys.example.test/r' type='get' id='1'/>"), false},
        {"available", QStringLiteral("<presence from='admin@sys.example.test/bot'><show>dnd</show>"
                                     "<status>busy</status></presence>"),
         true},
        {"presence without texts", QStringLiteral("<presence from='advice@sys.example.test/bot'/>"), true},
        {"message", QStringLiteral("<message from='advice@sys.example.test/bot' type='chat'>"
                                   "<body>&lt;unknown/&gt;</body></message>"),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(holder.DealStanza(Stanza(c.xml)), c.consumed) << c.name;
    EXPECT_TRUE(holder.Admin().IsOnline());
    EXPECT_EQ(Str(holder.Admin().Show()), "dnd");
    EXPECT_EQ(Str(holder.Admin().Status()), "busy");
    EXPECT_TRUE(holder.Advice().IsOnline());
    EXPECT_EQ(errors.count(), 0);

    // An error never reaches the handler (an "error" reply there would end
    // the terminal): the text of the stanzas namespace, whatever the kind.
    for (const char* kind : {"message", "presence", "iq"}) {
        const QString xml = QStringLiteral("<%1 from='advice@sys.example.test/bot' type='error'>"
                                           "<body>&lt;error info='x'/&gt;</body><error type='cancel'>"
                                           "<service-unavailable xmlns='%2'/><text xmlns='%2'>离线 %1</text>"
                                           "</error></%1>")
                                .arg(QLatin1String(kind), stanzas);
        EXPECT_TRUE(holder.DealStanza(Stanza(xml))) << kind;
    }
    ASSERT_EQ(errors.count(), 3);
    EXPECT_EQ(Str(errors.at(0).at(0).toString()), "离线 message");
    EXPECT_EQ(Str(errors.at(2).at(0).toString()), "离线 iq");
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(Closes(), 0u);

    // Addresses are read again when a stream is given: the configuration
    // comes after the holder.
    g_GlobalConfig.SetSystemAccounts("root@sys.example.test", "advice@sys.example.test");
    EXPECT_FALSE(holder.DealStanza(Stanza(QStringLiteral("<presence from='root@sys.example.test'/>"))));
    ScriptedSession session;
    holder.SetStream(session.stream());
    EXPECT_TRUE(holder.DealStanza(Stanza(QStringLiteral("<presence from='root@sys.example.test'/>"))));
    EXPECT_FALSE(holder.DealStanza(Stanza(QStringLiteral("<presence from='admin@sys.example.test'/>"))));
    holder.SetStream(nullptr);
    delete session.stream();
}

// The admin account's start-up replies: acted on only while the start-up
// runs, the lists replaced (or a bad one refused whole), a newer program
// stored and downloaded in the background or, when forced, announced.
TEST_F(Service, AdminStartupReplies)
{
    DVXmppCharge_Admin admin;
    RecordingProxy proxy;
    QSignalSpy needUpdate(&admin, &DVXmppCharge_Admin::NeedUpdate_SIGNAL);

    // Idle: nothing is taken, nothing is sent without a proxy.
    admin.Deal(QStringLiteral("<servers_se servers='1.1.1.1;'/>"));
    admin.Deal(QStringLiteral("<cur_program version='V9' force='1'/>"));
    EXPECT_EQ(g_GlobalConfig.GetStockServers(), (std::vector<std::string>{"10.0.0.1"}));
    EXPECT_EQ(needUpdate.count(), 0);
    admin.BeginStartup();
    admin.KeepActive();
    EXPECT_TRUE(proxy.sent.isEmpty());

    admin.SetProxy(&proxy);
    admin.BeginStartup();
    EXPECT_EQ(Str(proxy.sent.join(QLatin1Char(','))),
              "admin@sys.example.test|<check_update/>,admin@sys.example.test|<get_servers_se/>,"
              "admin@sys.example.test|<get_servers_fur/>");
    admin.Deal(QStringLiteral("<cur_program version='V2.4.10' md5='abc' pos='https://127.0.0.1/u' force='true'/>"));
    admin.Deal(QStringLiteral("not xml"));
    admin.Deal(QStringLiteral("<servers_fur servers='127.0.0.4;127.0.0.5;'/>"));
    admin.Deal(QStringLiteral("<servers_se servers='127.0.0.1;bad host;'/>"));
    EXPECT_EQ(admin.Phase(), DVXmppCharge_Admin::StartupPhase::Startup);
    EXPECT_EQ(g_GlobalConfig.GetStockServers(), (std::vector<std::string>{"10.0.0.1"}));
    admin.Deal(QStringLiteral("<servers_se servers='127.0.0.1;127.0.0.2;127.0.0.3;'/>"));
    EXPECT_EQ(admin.Phase(), DVXmppCharge_Admin::StartupPhase::Idle);
    EXPECT_EQ(g_GlobalConfig.GetStockServers(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(g_GlobalConfig.GetFurServers(), (std::vector<std::string>{"127.0.0.4", "127.0.0.5"}));
    // "true" is not "1": stored and downloaded in the background, once.
    EXPECT_EQ(checker.stored, (std::vector<std::string>{"https://127.0.0.1/u|V2.4.10|abc"}));
    EXPECT_TRUE(loop.WaitCount(SYSTEM_UPDATE, 1, 5000));
    EXPECT_EQ(needUpdate.count(), 0);
    admin.Deal(QStringLiteral("<servers_fur servers=''/>"));
    EXPECT_EQ(g_GlobalConfig.GetFurServers().size(), 2u) << "ignored once idle";

    // Equal, older or not comparable: nothing stored, the mark set; an empty
    // list still replaces.
    for (const char* version : {"V2.4.3", "V2.4.2", "V2.4.x"}) {
        checker.stored.clear();
        admin.BeginStartup();
        admin.Deal(QStringLiteral("<cur_program version='%1' force='1'/>").arg(QLatin1String(version)));
        admin.Deal(QStringLiteral("<servers_se servers=''/>"));
        admin.Deal(QStringLiteral("<servers_fur servers='127.0.0.9'/>"));
        EXPECT_EQ(admin.Phase(), DVXmppCharge_Admin::StartupPhase::Idle) << version;
        EXPECT_TRUE(checker.stored.empty()) << version;
        EXPECT_TRUE(g_GlobalConfig.GetStockServers().empty());
        EXPECT_TRUE(g_GlobalConfig.GetFurServers().empty()) << "no ';': no entry";
    }

    // Forced: announced, not downloaded here, the start-up left open.
    admin.BeginStartup();
    admin.Deal(QStringLiteral("<servers_se servers=''/>"));
    admin.Deal(QStringLiteral("<servers_fur servers=''/>"));
    admin.Deal(QStringLiteral("<cur_program version='V3.0' md5='m' pos='https://127.0.0.1/v' force='1'/>"));
    EXPECT_EQ(needUpdate.count(), 1);
    EXPECT_EQ(admin.Phase(), DVXmppCharge_Admin::StartupPhase::Startup);
    EXPECT_EQ(checker.stored, (std::vector<std::string>{"https://127.0.0.1/v|V3.0|m"}));
    EXPECT_EQ(loop.Count(SYSTEM_UPDATE), 1u);
    EXPECT_TRUE(Boxes().isEmpty());
}

// The admin account lost after it was there: the box, and PROGRAM_CLOSE
// only once it is closed; the advice account's flag is only stored.
TEST_F(Service, AdminGoneClosesTheProgramAfterTheBox)
{
    unsetenv("DV_TEST_BOX_LOG");
    DVXmppChargeHolder holder;
    const auto presence = [&](const char* from, const char* type) {
        return holder.DealStanza(Stanza(QStringLiteral("<presence from='%1/bot'%2/>")
                                            .arg(QLatin1String(from),
                                                 type[0] != '\0' ? QStringLiteral(" type='%1'").arg(QLatin1String(type))
                                                                 : QString())));
    };
    EXPECT_TRUE(presence("admin@sys.example.test", "unavailable"));
    EXPECT_TRUE(presence("advice@sys.example.test", ""));
    EXPECT_TRUE(presence("advice@sys.example.test", "unavailable"));
    EXPECT_EQ(Closes(), 0u);

    EXPECT_TRUE(presence("admin@sys.example.test", ""));
    std::size_t closesWhileShown = 99;
    QString title;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            closesWhileShown = Closes();
            title = box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start();
    EXPECT_TRUE(presence("admin@sys.example.test", "unavailable"));
    // From the event loop, not inside the stanza's handling.
    EXPECT_TRUE(title.isEmpty());
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return !title.isEmpty(); }, 5000));
    answer.stop();
    EXPECT_EQ(Str(title), "error|Server disconnected!");
    EXPECT_EQ(closesWhileShown, 0u);
    EXPECT_TRUE(loop.WaitCount(PROGRAM_CLOSE, 1, 5000));
    EXPECT_TRUE(presence("admin@sys.example.test", "unavailable"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Closes(), 1u);
    EXPECT_FALSE(holder.IsAdminOnline());
}

// The admin seen belongs to one session: after a lost connection the new
// session's first "unavailable" (the server's answer while the bot is still
// logging in again) ends nothing; the admin going away once it was seen in
// the new session does.
TEST_F(Service, AnUnavailableAdminOfANewSessionIsNoLoss)
{
    DVXmppChargeHolder holder;
    const auto admin = [&](bool available) {
        return holder.DealStanza(Stanza(available ? QStringLiteral("<presence from='admin@sys.example.test/bot'/>")
                                                  : QStringLiteral("<presence from='admin@sys.example.test/bot' "
                                                                   "type='unavailable'/>")));
    };
    holder.ActivateAll();
    EXPECT_TRUE(admin(true));
    EXPECT_TRUE(holder.IsAdminOnline());
    // The chat server goes down; the terminal logs in again before the bot.
    holder.DeactivateAll();
    EXPECT_FALSE(holder.IsAdminOnline());
    holder.ActivateAll();
    EXPECT_TRUE(admin(false));
    QCoreApplication::sendPostedEvents();
    // A queued box would have run (and been logged) by now.
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(Closes(), 0u);

    EXPECT_TRUE(admin(true));
    EXPECT_TRUE(admin(false));
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return Boxes().size() == 1; }, 5000));
    EXPECT_EQ(Str(Boxes().value(0)), "error\tServer disconnected!");
    EXPECT_TRUE(loop.WaitCount(PROGRAM_CLOSE, 1, 5000));
}

// The advice account: commit and history questions as they leave; the
// answer shown, an empty list or an "error" boxed (the latter ends the
// terminal); the busy box only with a proxy, closed by the answer, its wait
// or the end of the connection.
TEST_F(Service, AdviceCommandsAndAnswers)
{
    QWidget main;
    QWidget* oldMain = g_GlobalConfig.GetMainWidget();
    g_GlobalConfig.SetMainWidget(&main);
    main.resize(800, 600);
    main.show();
    DVXmppCharge_Service advice;
    RecordingProxy proxy;

    advice.CheckAdvice(QStringLiteral("alice_example@example.test"), QString(), QString());
    advice.CommitAdvice(QStringLiteral("t"), QStringLiteral("c"));
    EXPECT_EQ(advice.ProgressDialog(), nullptr) << "no proxy: no question, no box";

    advice.SetProxy(&proxy);
    advice.CommitAdvice(QStringLiteral("标题 <1>"), QStringLiteral("第一行\n\"第二行\" & 3"));
    advice.CheckAdvice(QStringLiteral("alice_example@example.test"), QString(), QString());
    advice.CheckAdvice(QStringLiteral("alice_example@example.test"), QStringLiteral("2010-01-01"),
                       QStringLiteral("2010-02-01"));
    ASSERT_EQ(proxy.sent.size(), 3);
    for (const QString& sent : proxy.sent)
        EXPECT_TRUE(sent.startsWith(QLatin1String("advice@sys.example.test|"))) << Str(sent);
    DVXmppParser commit;
    ASSERT_TRUE(commit.Parse(proxy.sent[0].section(QLatin1Char('|'), 1)));
    EXPECT_EQ(Str(commit.Document().documentElement().tagName()), "commit_advice");
    EXPECT_EQ(Str(commit.Document().documentElement().attribute(QStringLiteral("title"))), "标题 <1>");
    EXPECT_EQ(Str(commit.Document().documentElement().text()), "第一行\n\"第二行\" & 3");
    EXPECT_TRUE(proxy.sent[0].endsWith(QLatin1Char('\n')));
    EXPECT_EQ(Str(proxy.sent[1]), "advice@sys.example.test|<check_advice jid=\"alice_example@example.test\"/>\n");
    DVXmppParser dated;
    ASSERT_TRUE(dated.Parse(proxy.sent[2].section(QLatin1Char('|'), 1)));
    EXPECT_EQ(Str(dated.Document().documentElement().attribute(QStringLiteral("begin_date"))), "2010-01-01");
    EXPECT_EQ(Str(dated.Document().documentElement().attribute(QStringLiteral("end_date"))), "2010-02-01");

    DVProcessShowDialog* busy = advice.ProgressDialog();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->parentWidget(), &main);
    EXPECT_EQ(Str(busy->windowTitle()), "CheckAdvice");
    advice.Deal(QStringLiteral("<advice_list"));
    EXPECT_TRUE(busy->isVisible()) << "an answer that does not parse is no answer";

    advice.Deal(QStringLiteral("<advice_list jid='alice_example@example.test' begin_date='2010-01-01' "
                               "end_date='2010-02-01'><advice time='2010-01-05 09:30' title='看多银行'>"
                               "银行股估值低</advice><advice time='2010-01-20 14:00' title='减仓'/></advice_list>"));
    EXPECT_FALSE(busy->isVisible());
    DVAdviceViewDia* view = advice.AdviceDialog();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(Str(view->windowTitle()), "alice 2010-01-01--2010-02-01");
    ASSERT_EQ(view->Table()->model()->rowCount(), 2);
    EXPECT_TRUE(Boxes().isEmpty());

    // Empty list: the box, the dialog as it was; no dates: "name --".
    advice.Deal(QStringLiteral("<advice_list jid='bob_example@example.test'/>"));
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return !Boxes().isEmpty(); }, 5000));
    EXPECT_EQ(Str(Boxes().join(QLatin1Char('|'))), "\tNo advice list!");
    EXPECT_EQ(Str(view->windowTitle()), "alice 2010-01-01--2010-02-01");
    advice.Deal(QStringLiteral("<advice_list jid='bob_example@example.test'><advice time='x' title='y'/></advice_list>"));
    EXPECT_EQ(Str(view->windowTitle()), "bob --");
    EXPECT_EQ(Closes(), 0u);

    // No answer: the wait closes the box; so does the connection's end.
    advice.TEST_setAnswerWait(50);
    advice.CheckAdvice(QStringLiteral("a@b"), QString(), QString());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return !busy->isVisible(); }, 5000));
    advice.TEST_setAnswerWait(DVXmppCharge_Service::ANSWER_WAIT_MS);
    advice.CheckAdvice(QStringLiteral("a@b"), QString(), QString());
    EXPECT_TRUE(busy->isVisible());
    advice.Deactivate();
    EXPECT_FALSE(busy->isVisible());

    // "error": its text boxed, then the terminal closes, once.
    advice.Deal(QStringLiteral("<error info='账户已停用'/>"));
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return Boxes().size() == 2; }, 5000));
    EXPECT_EQ(Str(Boxes().last()), "error\t账户已停用");
    EXPECT_TRUE(loop.WaitCount(PROGRAM_CLOSE, 1, 5000));
    advice.Deal(QStringLiteral("<other/>"));
    EXPECT_EQ(Closes(), 1u);
    g_GlobalConfig.SetMainWidget(oldMain);
}

// Commands as they leave on a stream: a chat message to the account, no id,
// the command text as character data; nothing without a stream.
TEST_F(Service, CommandsLeaveAsChatMessages)
{
    DVXmppChargeHolder holder;
    holder.KeepActive();
    holder.CommitAdvice(QStringLiteral("t"), QStringLiteral("c"));
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    session.take();
    holder.SetStream(session.stream());
    holder.KeepActive();
    holder.CommitAdvice(QStringLiteral("<t>"), QStringLiteral("a & b"));
    const QString written = session.take();
    holder.SetStream(nullptr);
    holder.KeepActive();
    EXPECT_TRUE(session.take().isEmpty());
    delete session.stream();

    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<all>") + written + QStringLiteral("</all>"))) << Str(written);
    const QDomNodeList messages = document.documentElement().elementsByTagName(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 2) << Str(written);
    for (int i = 0; i < messages.size(); ++i) {
        const QDomElement message = messages.at(i).toElement();
        EXPECT_EQ(Str(message.attribute(QStringLiteral("type"))), "chat");
        EXPECT_FALSE(message.hasAttribute(QStringLiteral("id")));
    }
    EXPECT_EQ(Str(messages.at(0).toElement().attribute(QStringLiteral("to"))), "admin@sys.example.test");
    EXPECT_EQ(Str(messages.at(0).firstChildElement(QStringLiteral("body")).text()), "<keep_active/>");
    EXPECT_EQ(Str(messages.at(1).toElement().attribute(QStringLiteral("to"))), "advice@sys.example.test");
    EXPECT_EQ(Str(messages.at(1).firstChildElement(QStringLiteral("body")).text()),
              "<commit_advice title=\"&lt;t>\">a &amp; b</commit_advice>\n");
    EXPECT_TRUE(written.contains(QLatin1String("<body>&lt;keep_active/></body>"))) << Str(written);
}

} // namespace ServiceCharge_test
