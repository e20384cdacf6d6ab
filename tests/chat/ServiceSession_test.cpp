#include "ParloMainWindow.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDomDocument>
#include <QMessageBox>
#include <QString>
#include <QTableView>

#include "ChatPeers.h"
#include "DVAdviceSelDia.h"
#include "DVAdviceViewDia.h"
#include "DVProcessShowDialog.h"
#include "DVTDXTransport.h"
#include "DVUpdateChecker.h"
#include "DVXmppChargeHolder.h"
#include "DVXmppParser.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "LoginPane.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "ParloWindowRig.h"
#include "RecordingUpdateChecker.h"
#include "RecordingLoop.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"
#include "ServiceBot.h"
#include "SimulatorHarness.h"
#include "StockQuoteConfigImpl.h"
#include "WidgetTestSupport.h"

// The system accounts played by the service bot on prosody while alice's
// session runs in the chat main window: the start-up exchange and the lists
// a stock connection then uses, the keep-alive, a newer program announced,
// advice committed and its history shown, and the accounts' ways of ending
// the terminal.
namespace ServiceSession_test {

namespace {

using namespace ParloWindowRig;
using TestSupport::ServiceBot;
using TestSupport::ServiceBotLine;
using TestSupport::ServiceBotReceived;

constexpr const char* SYSTEM_PASSWORD = "svc-口令-Qz7";
const char ALICE_BARE[] = "alice_example@example.test";
const std::string ADMIN = "admin@sys.example.test";
const std::string ADVICE = "advice@sys.example.test";

std::string Str(const QString& text)
{
    return text.toStdString();
}

std::string CurProgram(const std::string& version, const std::string& force)
{
    return "<cur_program version=\"" + version + "\" md5=\"d41d8cd9\" pos=\"https://127.0.0.1/Updrift\" force=\"" +
           force + "\"/>";
}


class ServiceSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_GlobalConfig.SetSystemAccounts(ADMIN, ADVICE);
        if (!AccountsReady() || !Peers().registerSystemAccounts(SYSTEM_PASSWORD))
            return;
        s_bot = new ServiceBot({ProsodyPort(), Peers().pki("ca.crt"), ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                                SYSTEM_PASSWORD, {ALICE_BARE},
                                {"admin:check_update=" + CurProgram(ModuleConstants::ProgramVersion, "0"),
                                 "admin:get_servers_se=<servers_se servers=\"127.0.0.1;127.0.0.2;127.0.0.3;\"/>",
                                 "admin:get_servers_fur=<servers_fur servers=\"127.0.0.4;127.0.0.5;\"/>"}});
    }
    static void TearDownTestSuite()
    {
        delete s_bot;
        s_bot = nullptr;
        g_GlobalConfig.SetSystemAccounts("", "");
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_bot != nullptr && s_bot->ready()) << (s_bot ? s_bot->output() : Peers().failures());
        m_oldLoop = g_GlobalConfig.GetMMLoop();
        m_oldChecker = g_GlobalConfig.GetUpdateChecker();
        loop.Start();
        g_GlobalConfig.SetMMLoop(&loop);
        g_GlobalConfig.SetUpdateChecker(&checker);
        g_GlobalConfig.SetStockServers({});
        g_GlobalConfig.SetFurServers({});
        window = std::make_unique<ParloMainWindow>();
    }
    void TearDown() override
    {
        if (window->stream() != nullptr) {
            window->logout();
            RunUntil([&] { return window->stream() == nullptr; });
        }
        window.reset();
        loop.Stop();
        g_GlobalConfig.SetMMLoop(m_oldLoop);
        g_GlobalConfig.SetUpdateChecker(m_oldChecker);
        g_GlobalConfig.SetStockServers({});
        g_GlobalConfig.SetFurServers({});
    }

    DVXmppChargeHolder& Holder() { return TestFolder().holder; }
    LoginPane* Pane() { return static_cast<LoginPane*>(window->loginPane()); }
    // Through the pane, as the user logs in; true once the window runs the session.
    bool Login()
    {
        Pane()->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
        window->StartLogin();
        return RunUntil([&] { return window->stream() != nullptr; }, 20000);
    }
    std::string Alice() const { return Str(window->jid().toString(true)); }

    // Runs events until the bot printed a matching line at or after `from`.
    static std::optional<ServiceBotLine> BotLine(const std::function<bool(const ServiceBotLine&)>& match,
                                                 std::size_t from, int timeoutMs = 15000)
    {
        std::optional<ServiceBotLine> line;
        RunUntil([&] { return (line = s_bot->waitFor(match, from, 0)).has_value(); }, timeoutMs);
        return line;
    }
    static std::size_t BotMark() { return s_bot->lines().size(); }
    // What an account received at or after `from`, bodies unescaped.
    static std::vector<ServiceBotLine> ReceivedSince(const std::string& account, std::size_t from)
    {
        std::vector<ServiceBotLine> got;
        const std::vector<ServiceBotLine> all = s_bot->lines();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].account == account && all[i].kind == "<-") {
                ServiceBotLine line = all[i];
                line.body = TestSupport::ServiceBotUnescape(line.body);
                got.push_back(line);
            }
        return got;
    }
    static bool Rule(const std::string& account, const std::string& tag, const std::string& rule)
    {
        return s_bot->command(account + " reply " + tag + " " + TestSupport::ServiceBotEscape(rule));
    }

    RecordingLoop loop;
    TestSupport::RecordingUpdateChecker checker{std::wstring()};
    std::unique_ptr<ParloMainWindow> window;
    static ServiceBot* s_bot;

private:
    ELThread* m_oldLoop = nullptr;
    DVUpdateChecker* m_oldChecker = nullptr;
};

ServiceBot* ServiceSession::s_bot = nullptr;

} // namespace

// Alice's login asks the admin account for the update and both lists, from
// her full address, in that order; the answers replace the lists a stock
// connection then tries; the keep-alive goes each period while the session
// runs and never after its end.
TEST_F(ServiceSession, StartupBringsTheListsAndTheKeepAliveRuns)
{
    window->TEST_setKeepAliveInterval(150);
    const std::size_t mark = BotMark();
    ASSERT_TRUE(Login());
    ASSERT_TRUE(BotLine(ServiceBotReceived("admin", "<get_servers_fur/>"), mark)) << s_bot->output();
    const std::vector<ServiceBotLine> got = ReceivedSince("admin", mark);
    ASSERT_GE(got.size(), 3u);
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < 3; ++i) {
        bodies.push_back(got[i].body);
        EXPECT_EQ(got[i].from, Alice());
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"<check_update/>", "<get_servers_se/>", "<get_servers_fur/>"}));
    ASSERT_TRUE(RunUntil([] { return g_GlobalConfig.GetFurServers().size() == 2; })) << s_bot->output();
    EXPECT_EQ(g_GlobalConfig.GetStockServers(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(g_GlobalConfig.GetFurServers(), (std::vector<std::string>{"127.0.0.4", "127.0.0.5"}));
    EXPECT_EQ(Holder().Admin().Phase(), DVXmppCharge_Admin::StartupPhase::Idle);
    // Our own version: nothing to download.
    EXPECT_EQ(checker.Count("SetUpdateInfo"), 0);
    EXPECT_EQ(loop.Count(SYSTEM_UPDATE), 0u);

    // A stock connection started now tries exactly those hosts and logs in
    // to the simulator on the first.
    {
        // Before the simulator's threads: setenv is not safe beside a reader.
        ::setenv("DV_QUOTE_LOGIN", "tester0001", 1);
        ::setenv("DV_QUOTE_PASSWORD", "pw345678", 1);
        TestSupport::TempDir appDir;
        QuoteTest::SimulatorHarness server(QString::fromStdString(appDir.path()).toStdWString(), {}, 20240307, 600, false);
        ASSERT_TRUE(server.Started());
        RecordingLoop owner;
        StockQuoteConfigImpl config;
        EXPECT_EQ(config.GetStockServers(), (std::list<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
        DVTDXTransport transport(&owner, &config);
        transport.SetPort(server.Port());
        TestSupport::LogCapture log;
        // The simulator answers no live server's login: what counts here is
        // which hosts were raced and which one was connected.
        transport.ConnectBestServer();
        std::set<std::string> tried;
        for (const auto& line : log.Starting("Try connect to server "))
            tried.insert(line.text.substr(std::string("Try connect to server ").size()));
        EXPECT_EQ(tried, (std::set<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
        std::vector<std::string> connected;
        for (const auto& line : log.Starting("Connected to server "))
            connected.push_back(line.text);
        EXPECT_EQ(connected, (std::vector<std::string>{"Connected to server 127.0.0.1"}));
        // Logged by the simulator's accepting thread.
        EXPECT_TRUE(RunUntil([&] { return !log.Starting("Client connected.").empty(); }, 5000))
            << "the simulator took the connection";
        transport.Disconnect();
    }
    ::unsetenv("DV_QUOTE_LOGIN");
    ::unsetenv("DV_QUOTE_PASSWORD");

    const std::size_t alive = BotMark();
    ASSERT_TRUE(BotLine(ServiceBotReceived("admin", "<keep_active/>", Alice()), alive));
    const std::size_t second = BotMark();
    ASSERT_TRUE(BotLine(ServiceBotReceived("admin", "<keep_active/>", Alice()), second));
    EXPECT_TRUE(window->logout());
    ASSERT_TRUE(RunUntil([&] { return window->stream() == nullptr; }));
    EXPECT_FALSE(window->TEST_keepAliveRunning());
    const std::size_t after = BotMark();
    // Four periods with nothing.
    EXPECT_FALSE(BotLine(ServiceBotReceived("admin", "<keep_active/>"), after, 600)) << s_bot->output();
}

// A newer program that is not forced is stored with the checker and
// downloaded in the background (one SYSTEM_UPDATE to the main loop).
TEST_F(ServiceSession, ANewerProgramIsDownloadedInTheBackground)
{
    ASSERT_TRUE(Rule("admin", "check_update", CurProgram("V99.0.1", "0")));
    ASSERT_TRUE(Login());
    ASSERT_TRUE(RunUntil([&] { return loop.Count(SYSTEM_UPDATE) > 0; })) << s_bot->output();
    ASSERT_TRUE(RunUntil([&] { return Holder().Admin().Phase() == DVXmppCharge_Admin::StartupPhase::Idle; }));
    EXPECT_EQ(loop.Count(SYSTEM_UPDATE), 1u);
    EXPECT_EQ(checker.Count("SetUpdateInfo"), 1);
    EXPECT_EQ(checker.Address() + "|" + checker.Version() + "|" + checker.Digest(),
              "https://127.0.0.1/Updrift|V99.0.1|d41d8cd9");
    ASSERT_TRUE(Rule("admin", "check_update", CurProgram(ModuleConstants::ProgramVersion, "0")));
}

// Advice goes to the advice account; the history question carries the
// address and only the dates given; the answer is shown, an empty one boxed,
// and with no answer the busy box closes after its wait, or at once when the
// connection ends.
TEST_F(ServiceSession, AdviceIsCommittedAndItsHistoryShown)
{
    ASSERT_TRUE(Login());
    const std::string bare = Str(window->jid().toString(false));
    std::size_t mark = BotMark();
    Holder().CommitAdvice(QStringLiteral("看多银行板块"), QStringLiteral("估值偏低，\n分批买入。"));
    const auto commit = BotLine([](const ServiceBotLine& l) { return l.account == "advice" && l.kind == "<-"; }, mark);
    ASSERT_TRUE(commit) << s_bot->output();
    EXPECT_EQ(commit->from, Alice());
    DVXmppParser parsed;
    ASSERT_TRUE(parsed.Parse(QString::fromStdString(TestSupport::ServiceBotUnescape(commit->body))));
    EXPECT_EQ(Str(parsed.Document().documentElement().tagName()), "commit_advice");
    EXPECT_EQ(Str(parsed.Document().documentElement().attribute(QStringLiteral("title"))), "看多银行板块");
    EXPECT_EQ(Str(parsed.Document().documentElement().text()), "估值偏低，\n分批买入。");

    ASSERT_TRUE(Rule("advice", "check_advice",
                     "<advice_list jid=\"" + bare + "\" begin_date=\"2010-01-01\" end_date=\"2010-02-01\">"
                     "<advice time=\"2010-01-05 09:30\" title=\"看多银行板块\">估值偏低，分批买入。</advice>"
                     "<advice time=\"2010-01-20 14:00\" title=\"减仓观望\">大盘回调，减至三成仓位。</advice>"
                     "</advice_list>"));
    mark = BotMark();
    Holder().CheckAdvice(QString::fromStdString(bare), QStringLiteral("2010-01-01"), QStringLiteral("2010-02-01"));
    ASSERT_TRUE(RunUntil([&] {
        return Holder().Advice().AdviceDialog() != nullptr && Holder().Advice().AdviceDialog()->isVisible();
    })) << s_bot->output();
    const std::vector<ServiceBotLine> asked = ReceivedSince("advice", mark);
    ASSERT_EQ(asked.size(), 1u);
    DVXmppParser question;
    ASSERT_TRUE(question.Parse(QString::fromStdString(asked[0].body))) << asked[0].body;
    const QDomElement check = question.Document().documentElement();
    EXPECT_EQ(Str(check.tagName()), "check_advice");
    EXPECT_EQ(check.attributes().size(), 3);
    EXPECT_EQ(Str(check.attribute(QStringLiteral("jid"))), bare);
    EXPECT_EQ(Str(check.attribute(QStringLiteral("begin_date"))), "2010-01-01");
    EXPECT_EQ(Str(check.attribute(QStringLiteral("end_date"))), "2010-02-01");
    DVAdviceViewDia* view = Holder().Advice().AdviceDialog();
    EXPECT_EQ(Str(view->windowTitle()), "alice 2010-01-01--2010-02-01");
    EXPECT_EQ(view->Table()->model()->rowCount(), 2);
    EXPECT_FALSE(Holder().Advice().ProgressDialog()->isVisible());
    WidgetTestSupport::ShootWindow(*view, "service-advice-history");
    view->hide();

    // All dates: only "jid"; an empty answer: the box.
    ASSERT_TRUE(Rule("advice", "check_advice", "<advice_list jid=\"" + bare + "\"/>"));
    mark = BotMark();
    {
        BoxAnswers boxes(QMessageBox::Yes);
        Holder().CheckAdvice(QString::fromStdString(bare), QString(), QString());
        ASSERT_TRUE(RunUntil([&] { return !boxes.texts().isEmpty(); }));
        EXPECT_EQ(Str(boxes.texts().join(QLatin1Char('|'))), "No advice list!");
    }
    EXPECT_EQ(ReceivedSince("advice", mark).at(0).body, "<check_advice jid=\"" + bare + "\"/>\n");

    // No answer: the wait closes the busy box; the connection's end does at once.
    ASSERT_TRUE(Rule("advice", "check_advice", "-"));
    Holder().Advice().TEST_setAnswerWait(300);
    Holder().CheckAdvice(QString::fromStdString(bare), QString(), QString());
    DVProcessShowDialog* busy = Holder().Advice().ProgressDialog();
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(RunUntil([&] { return !busy->isVisible(); }, 5000));
    Holder().Advice().TEST_setAnswerWait(DVXmppCharge_Service::ANSWER_WAIT_MS);
    Holder().CheckAdvice(QString::fromStdString(bare), QString(), QString());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(window->logout());
    ASSERT_TRUE(RunUntil([&] { return window->stream() == nullptr; }));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(loop.Count(PROGRAM_CLOSE), 0u);
}

// The admin account going away after it was there, and an "error" answer of
// the advice account: each a box, then one PROGRAM_CLOSE.
TEST_F(ServiceSession, TheAccountsEndTheTerminal)
{
    ASSERT_TRUE(Login());
    ASSERT_TRUE(RunUntil([&] { return Holder().Admin().IsOnline(); })) << "the admin's presence";
    {
        BoxAnswers boxes(QMessageBox::Yes);
        ASSERT_TRUE(s_bot->command("admin presence unavailable"));
        ASSERT_TRUE(RunUntil([&] { return loop.Count(PROGRAM_CLOSE) == 1; })) << s_bot->output();
        EXPECT_EQ(Str(boxes.texts().join(QLatin1Char('|'))), "Server disconnected!");
    }
    ASSERT_TRUE(s_bot->command("admin presence available"));
    ASSERT_TRUE(RunUntil([&] { return Holder().Admin().IsOnline(); }));
    EXPECT_EQ(loop.Count(PROGRAM_CLOSE), 1u);

    ASSERT_TRUE(Rule("advice", "check_advice", "<error info=\"账户已停用\"/>"));
    {
        BoxAnswers boxes(QMessageBox::Yes);
        Holder().CheckAdvice(window->jid().toString(false), QString(), QString());
        ASSERT_TRUE(RunUntil([&] { return loop.Count(PROGRAM_CLOSE) == 2; })) << s_bot->output();
        EXPECT_EQ(Str(boxes.texts().join(QLatin1Char('|'))), "账户已停用");
    }
    ASSERT_TRUE(Rule("advice", "check_advice", "-"));
}

// The roster's Check His Advice on bob: cancelled in the date dialog it asks
// nothing; confirmed, the advice account gets one question with bob's bare
// address and both dates.
TEST_F(ServiceSession, CheckHisAdviceAsksTheAdviceAccountAboutTheContact)
{
    ASSERT_TRUE(Login());
    const QString bob = QStringLiteral("bob_example@example.test");
    ASSERT_TRUE(RunUntil([&] { return RosterPlugin::instance()->findContact(Jid(bob), false) != nullptr; }));
    ContactNode node(RosterPlugin::instance()->findContact(Jid(bob), false));
    ASSERT_TRUE(Rule("advice", "check_advice",
                     "<advice_list jid=\"" + Str(bob) + "\" begin_date=\"2026-01-05\" end_date=\"2026-12-18\">"
                     "<advice time=\"2026-03-02 10:00\" title=\"看多券商\">成交放量。</advice></advice_list>"));
    const std::size_t mark = BotMark();
    {
        WidgetTestSupport::ModalAnswer cancel([](QWidget* modal) {
            auto* dialog = qobject_cast<DVAdviceSelDia*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->Cancel_SLOT();
        });
        ASSERT_TRUE(QMetaObject::invokeMethod(RosterPlugin::instance(), "CheckHisAdvice_SLOT", Q_ARG(INode*, &node)));
        ASSERT_TRUE(cancel.Answered());
    }
    QWidget* parent = nullptr;
    WidgetTestSupport::ModalAnswer confirm([&](QWidget* modal) {
        auto* dialog = qobject_cast<DVAdviceSelDia*>(modal);
        ASSERT_NE(dialog, nullptr);
        parent = modal->parentWidget();
        dialog->BeginField()->setDate(QDate(2026, 1, 5));
        dialog->EndField()->setDate(QDate(2026, 12, 18));
        dialog->Sure_SLOT();
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(RosterPlugin::instance(), "CheckHisAdvice_SLOT", Q_ARG(INode*, &node)));
    ASSERT_TRUE(confirm.Answered());
    EXPECT_EQ(parent, window.get());
    ASSERT_TRUE(RunUntil([&] {
        return Holder().Advice().AdviceDialog() != nullptr && Holder().Advice().AdviceDialog()->isVisible();
    })) << s_bot->output();
    // One question: the cancelled dialog sent none before it.
    const std::vector<ServiceBotLine> asked = ReceivedSince("advice", mark);
    ASSERT_EQ(asked.size(), 1u) << s_bot->output();
    DVXmppParser question;
    ASSERT_TRUE(question.Parse(QString::fromStdString(asked[0].body))) << asked[0].body;
    const QDomElement check = question.Document().documentElement();
    EXPECT_EQ(Str(check.tagName()), "check_advice");
    EXPECT_EQ(check.attributes().size(), 3);
    EXPECT_EQ(check.attribute(QStringLiteral("jid")), bob);
    EXPECT_EQ(Str(check.attribute(QStringLiteral("begin_date"))), "2026-01-05");
    EXPECT_EQ(Str(check.attribute(QStringLiteral("end_date"))), "2026-12-18");
    Holder().Advice().AdviceDialog()->hide();
    ASSERT_TRUE(Rule("advice", "check_advice", "-"));
}

} // namespace ServiceSession_test
