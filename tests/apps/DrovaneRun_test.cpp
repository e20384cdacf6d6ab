// The terminal against the simulator serving its application folder: it
// starts, shows its window, and SIGTERM ends it cleanly; the crash-test
// build crashes on a loop thread and leaves its report and its box; the
// generated demo served by the server program; advice a program on
// libDVLink.so sends through it; the crash report mailed at the next start.
// The futures side starts against a
// scripted futures server. Each start logs in to the chat server for real
// (the program's one prosody) before it goes on.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChatPeers.h"
#include "FuturesSideHarness.h"
#include "ServiceBot.h"
#include "SimulatorHarness.h"
#include "SmtpPeer.h"
#include "TerminalChat.h"
#include "TestSupport.h"

namespace DrovaneRun_test {

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;
constexpr int WAIT_MS = 60000;

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string readIfThere(const std::string& path) { return exists(path) ? TestSupport::ReadFile(path) : ""; }

class DrovaneRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LayOutAppFolder(m_app.path(), DemoSecurities(), DAY);
        // The futures side's start-up against a scripted server, in every test.
        m_futures = std::make_unique<FuturesTest::FuturesSideHarness>();
        ASSERT_TRUE(m_futures->Ok()) << m_futures->Error();
        const std::string chat = TestSupport::PrepareTerminalChat(m_app.path(), "tester", "test-pw");
        ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
        TestSupport::WriteFile(m_app.file("drovane.cf"), "stock_servers = 127.0.0.1\n" + chat
                                                           + FuturesTest::FuturesSideHarness::CONFIG_LINE);
        TestSupport::WriteFile(m_app.file("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n"
                               "<User>tester</User><Password>test-pw</Password>\n"
                               "<LocalHost>1</LocalHost>\n<KLUDate_Stock>20240307</KLUDate_Stock>\n"
                               "<TSPLUDate_Stock>20240307</TSPLUDate_Stock>\n</UserConfig>\n");
        ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        // The key that protects the stored chat password: the test's own.
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        // The cryptographic library the terminal loads from its folder at start-up.
        std::filesystem::copy_file(DV_SEALKIT_LIBRARY, m_app.file("libsealkit.so"));
        setenv("DV_TEST_BOX_LOG", m_app.file("boxes").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // For a sanitizer build: what Qt's offscreen plugin never frees is not ours.
        setenv("LSAN_OPTIONS", "suppressions=" DV_QT_LSAN_SUPPRESSIONS, 1);
    }
    void serveInProcess()
    {
        m_server = std::make_unique<SimulatorHarness>(Wide(m_app.path()), DemoSecurities(), DAY, START_MINUTE, false);
        ASSERT_TRUE(m_server->Started());
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(m_server->Port()).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("DV_TEST_BOX_LOG");
        unsetenv("DV_LOCAL_QUOTE_PORT");
    }

    pid_t start(const char* program, std::vector<std::string> arguments = {"-a"})
    {
        const std::string copy = m_app.file(std::filesystem::path(program).filename().string());
        std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
        arguments.insert(arguments.begin(), copy);
        const TestSupport::StartedCommand started = TestSupport::StartCommand(arguments);
        if (started.output >= 0)
            close(started.output);
        return started.pid;
    }

    TestSupport::TempDir m_app;
    TestSupport::TempDir m_runtime;
    TestSupport::TempDir m_config;
    std::unique_ptr<FuturesTest::FuturesSideHarness> m_futures;
    std::unique_ptr<SimulatorHarness> m_server;
};

TEST_F(DrovaneRunTest, StartsShowsItsWindowAndEndsCleanlyOnSIGTERM)
{
    serveInProcess();
    const std::string jid = TestSupport::TerminalChatJid("tester");
    const int logins = TestSupport::ChatLogins(TestSupport::TerminalChatServerLog(), jid);
    const pid_t pid = start(DV_DROVANE_PROGRAM);
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return readIfThere(m_app.file("DV_log/info.log")).find("Main window shown") != std::string::npos; },
        WAIT_MS))
        << readIfThere(m_app.file("DV_log/detail.log")) << readIfThere(m_app.file("boxes"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readIfThere(m_app.file("boxes")), "");
    EXPECT_FALSE(exists(m_runtime.file("Drovane.lock")));
    EXPECT_FALSE(exists(m_runtime.file("Drovane_Log.lock")));
    // Logged in once, and out by the close.
    EXPECT_EQ(TestSupport::ChatLogins(TestSupport::TerminalChatServerLog(), jid), logins + 1);
    // The program may end before the server logged what it read.
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return TestSupport::ChatLastSessionWentUnavailable(TestSupport::TerminalChatServerLog(), jid); },
        WAIT_MS));
    for (const char* file : {"detail.log", "info.log", "warnning.log", "error.log"})
        EXPECT_TRUE(exists(m_app.file(std::string("DV_log/") + file))) << file;
    // Every line of the detail log in the header format.
    for (const std::string& line : TestSupport::ReadLines(m_app.file("DV_log/detail.log"))) {
        if (line.empty())
            continue;
        EXPECT_EQ(line.rfind("[", 0), 0u) << line;
        EXPECT_NE(line.find("]:\t"), std::string::npos) << line;
    }
}

// A killed run leaves no report of its own: the next start keeps its logs
// one generation back instead of truncating them.
TEST_F(DrovaneRunTest, TheNextStartKeepsAKilledRunsLogs)
{
    serveInProcess();
    const auto shown = [&] {
        return TestSupport::PollUntil(
            [&] { return readIfThere(m_app.file("DV_log/info.log")).find("Main window shown") != std::string::npos; },
            WAIT_MS);
    };
    const pid_t killed = start(DV_DROVANE_PROGRAM);
    ASSERT_TRUE(shown()) << readIfThere(m_app.file("DV_log/detail.log"));
    const std::string killedInfo = readIfThere(m_app.file("DV_log/info.log"));
    kill(killed, SIGKILL);
    int status = 0;
    waitpid(killed, &status, 0);

    const pid_t next = start(DV_DROVANE_PROGRAM);
    // The killed run's files say the window was shown too: first the move.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return exists(m_app.file("DV_log.1/info.log")); }, WAIT_MS));
    ASSERT_TRUE(shown()) << readIfThere(m_app.file("DV_log/detail.log"));
    kill(next, SIGTERM);
    waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Every line the killed run had written, in its own files.
    const std::string kept = readIfThere(m_app.file("DV_log.1/info.log"));
    EXPECT_EQ(kept.rfind(killedInfo, 0), 0u) << kept;
    for (const char* file : {"detail.log", "warnning.log", "error.log"})
        EXPECT_TRUE(exists(m_app.file(std::string("DV_log.1/") + file))) << file;
    EXPECT_NE(readIfThere(m_app.file("DV_log.1/detail.log")).find("Main window shown"), std::string::npos);
}

TEST_F(DrovaneRunTest, ACrashOnALoopThreadLeavesItsReportAndBox)
{
    serveInProcess();
    const pid_t pid = start(DV_DROVANE_CRASHTEST_PROGRAM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << readIfThere(m_app.file("boxes"));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = readIfThere(m_app.file("crash.dmp"));
    EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
    EXPECT_NE(report.find("address: 0x10"), std::string::npos) << report;
    EXPECT_NE(report.find("Drovane_CrashTestOnLoop"), std::string::npos) << report;
    // The report names the logs it goes with, and where the next start keeps them.
    EXPECT_NE(report.find("logs: " + m_app.file("DV_log/detail.log") + " "), std::string::npos) << report;
    EXPECT_NE(report.find("(the next start keeps them in " + m_app.file("DV_log.1") +
                          ", each start after it one number on, up to " + m_app.file("DV_log.5") + ")"),
              std::string::npos)
        << report;
    EXPECT_EQ(readIfThere(m_app.file("boxes")), "出错\t程序出错，请重新启动！\n");
}

// The demo as the run script lays it out: the generator's folder, served by
// Quoteforge (its chat account, "demo", on the program's prosody); a second
// Quoteforge says one runs and ends with 1.
TEST_F(DrovaneRunTest, QuoteforgeServesTheGeneratedDemo)
{
    TestSupport::TempDir demo;
    const TestSupport::CommandResult made =
        TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", demo.path()});
    ASSERT_EQ(made.exitCode, 0);
    const std::string chat = TestSupport::PrepareTerminalChat(demo.path(), "demo", "demo");
    ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
    TestSupport::WriteFile(demo.file("drovane.cf"), "stock_servers = 127.0.0.1\nfutures_servers = 127.0.0.1\n" + chat);
    const auto place = [&](const char* program) {
        const std::string copy = demo.file(std::filesystem::path(program).filename().string());
        std::filesystem::copy_file(program, copy);
        return copy;
    };
    const std::string serverProgram = place(DV_QUOTEFORGE_PROGRAM);
    const std::string terminalProgram = place(DV_DROVANE_PROGRAM);
    place(DV_SEALKIT_LIBRARY);
    const int port = TestSupport::FreeLoopbackPort();
    const std::string portText = std::to_string(port);
    setenv("DV_LOCAL_QUOTE_PORT", portText.c_str(), 1);
    setenv("DV_TEST_BOX_LOG", demo.file("boxes").c_str(), 1);
    const auto launch = [](const std::vector<std::string>& argv) {
        const TestSupport::StartedCommand started = TestSupport::StartCommand(argv);
        if (started.output >= 0)
            close(started.output);
        return started.pid;
    };
    const pid_t server = launch({serverProgram, "--serve", "10:00"});
    struct StopServer
    {
        pid_t pid;
        ~StopServer() { kill(pid, SIGTERM); }
    } stopAtEnd{server};
    ASSERT_TRUE(TestSupport::WaitForPort(port, WAIT_MS));
    int status = 0;
    const pid_t second = launch({serverProgram, "--serve", "10:00"});
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readIfThere(demo.file("boxes")), "Running\tQuoteforge is already running!\n");
    std::filesystem::remove(demo.file("boxes"));

    const pid_t terminal = launch({terminalProgram, "-a"});
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return readIfThere(demo.file("DV_log/info.log")).find("Main window shown") != std::string::npos; },
        WAIT_MS))
        << readIfThere(demo.file("DV_log/detail.log")) << readIfThere(demo.file("boxes"));
    kill(terminal, SIGINT);
    waitpid(terminal, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readIfThere(demo.file("boxes")), "");
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The service's system accounts and two contacts of tester's, each side
// played by a bot; tester's roster names them (mutual subscriptions).
constexpr const char* SYSTEM_PASSWORD = "system-pw-Rk7";
constexpr const char* CONTACT_PASSWORD = "contact-pw-Ld3";

bool Befriend(int port, const std::string& ca, const std::string& contact, const std::string& name,
              const std::string& password = CONTACT_PASSWORD, const std::string& domain = "example.test")
{
    const TestSupport::CommandResult done = TestSupport::RunCommand(
        {"env", "XMPP_PROBE_PASSWORD=test-pw", std::string("XMPP_PROBE_PEER_PASSWORD=") + password, "python3",
         DV_SOURCE_DIR "/scripts/xmpp_probe.py", "--mode", "befriend", "--port", std::to_string(port), "--ca", ca,
         "--domain", "example.test", "--user", "tester_example", "--peer", contact, "--peer-domain", domain,
         "--peer-name", name, "--user-name", "测试员"});
    return done.exitCode == 0;
}

// What an account's bot was sent, bodies unescaped.
std::vector<std::string> Bodies(const TestSupport::ServiceBot& bot, const std::string& account)
{
    std::vector<std::string> bodies;
    for (const TestSupport::ServiceBotLine& line : bot.received(account))
        bodies.push_back(line.body);
    return bodies;
}

// A program on libDVLink.so asks the terminal to send advice: a named
// contact alone gets it, as "\n\t" + title + "\n\n" + text + "\n" (an empty
// title: the text and "\n"), a name the roster does not know reaches
// nobody; each is committed to the advice account, which, like the admin
// account, gets no chat message of it.
TEST_F(DrovaneRunTest, AdviceFromALinkedProgramReachesTheNamedContactOnlyAndIsCommitted)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    const auto mode = TestSupport::ChatPeers::ProsodyMode::TlsRequired;
    const int port = peers.prosody(mode).c2sPort;
    const std::string ca = peers.pki("ca.crt");
    ASSERT_TRUE(peers.registerSystemAccounts(SYSTEM_PASSWORD)) << peers.failures();
    for (const auto& [contact, name] : {std::pair{"bob_example", "鲍勃"}, std::pair{"carol_example", "卡罗尔"}}) {
        ASSERT_TRUE(peers.prosodyRegister(contact, "example.test", CONTACT_PASSWORD, mode));
        ASSERT_TRUE(Befriend(port, ca, contact, name)) << contact;
    }
    TestSupport::ServiceBot system({port, ca, TestSupport::ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                                    SYSTEM_PASSWORD, {}, {}});
    ASSERT_TRUE(system.ready()) << system.output();
    TestSupport::ServiceBot contacts({port, ca, "example.test", {"bob_example", "carol_example"}, CONTACT_PASSWORD, {},
                                      {}});
    ASSERT_TRUE(contacts.ready()) << contacts.output();
    TestSupport::WriteFile(m_app.file("drovane.cf"),
                           TestSupport::ReadFile(m_app.file("drovane.cf"))
                               + "system_chat_domain = sys.example.test\nadmin_account = admin@sys.example.test\n"
                                 "advice_account = advice@sys.example.test\n");

    serveInProcess();
    const std::string tester = TestSupport::TerminalChatJid("tester");
    const pid_t terminal = start(DV_DROVANE_PROGRAM);
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return readIfThere(m_app.file("DV_log/info.log")).find("Main window shown") != std::string::npos; },
        WAIT_MS))
        << readIfThere(m_app.file("DV_log/detail.log")) << readIfThere(m_app.file("boxes"));
    // The last start-up command follows the roster: the session knows its contacts.
    ASSERT_TRUE(system.waitFor(TestSupport::ServiceBotReceived("admin", "<get_servers_fur/>", tester), 0, WAIT_MS))
        << system.output();

    struct Advice
    {
        const char* recipient;
        const char* title;
        const char* text;
        const char* to;    // the contact that gets it, or none
        const char* body;  // as the contact gets it
    };
    const Advice sent[] = {
        {"bob", "今日关注", "第一行\n第二行", "bob_example", "\n\t今日关注\n\n第一行\n第二行\n"},
        {"bob", "", "只有正文", "bob_example", "只有正文\n"},
        {"dave", "无人", "不发送", nullptr, nullptr},
        {"carol", "给卡罗尔", "内容", "carol_example", "\n\t给卡罗尔\n\n内容\n"},
        // Last, so a stray message from a row above would arrive before it.
        {"bob", "", "最后", "bob_example", "最后\n"},
    };
    std::vector<std::string> bob, carol;
    for (const Advice& advice : sent) {
        SCOPED_TRACE(std::string(advice.recipient) + " " + advice.title);
        const TestSupport::CommandResult run =
            TestSupport::RunCommand({DV_DVLINK_ADVICE_PROGRAM, advice.recipient, advice.title, advice.text});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output, "DV_Link 0\nDV_SendAdvice 0\n");
        const std::string commit =
            std::string("<commit_advice title=\"") + advice.title + "\">" + advice.text + "</commit_advice>\n";
        EXPECT_TRUE(system.waitFor(TestSupport::ServiceBotReceived("advice", commit, tester), 0, WAIT_MS))
            << system.output();
        if (advice.to != nullptr) {
            (std::string(advice.to) == "bob_example" ? bob : carol).push_back(advice.body);
            EXPECT_TRUE(contacts.waitFor(TestSupport::ServiceBotReceived(advice.to, advice.body, tester), 0, WAIT_MS))
                << contacts.output();
        }
    }
    EXPECT_EQ(Bodies(contacts, "bob_example"), bob) << contacts.output();
    EXPECT_EQ(Bodies(contacts, "carol_example"), carol) << contacts.output();
    for (const std::string& body : Bodies(system, "advice"))
        EXPECT_EQ(body.rfind("<commit_advice ", 0), 0u) << body;
    for (const std::string& body : Bodies(system, "admin"))
        EXPECT_EQ(body.find("commit_advice"), std::string::npos) << body;
    EXPECT_EQ(Bodies(system, "advice").size(), std::size(sent));

    kill(terminal, SIGTERM);
    int status = 0;
    waitpid(terminal, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readIfThere(m_app.file("boxes")), "");
}

// The admin account going away after it was there ends the terminal: the
// box, then PROGRAM_CLOSE through the main loop to the GUI loop, whose
// CloseProgram runs the main window's Exit: the program ends by itself.
TEST_F(DrovaneRunTest, TheAdminAccountGoneEndsTheTerminal)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    const auto mode = TestSupport::ChatPeers::ProsodyMode::TlsRequired;
    const int port = peers.prosody(mode).c2sPort;
    const std::string ca = peers.pki("ca.crt");
    ASSERT_TRUE(peers.registerSystemAccounts(SYSTEM_PASSWORD)) << peers.failures();
    // Subscribed both ways: the terminal sees the admin's presence.
    ASSERT_TRUE(Befriend(port, ca, "admin", "admin", SYSTEM_PASSWORD, TestSupport::ChatPeers::SYSTEM_DOMAIN));
    TestSupport::ServiceBot system({port, ca, TestSupport::ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                                    SYSTEM_PASSWORD, {}, {}});
    ASSERT_TRUE(system.ready()) << system.output();
    TestSupport::WriteFile(m_app.file("drovane.cf"),
                           TestSupport::ReadFile(m_app.file("drovane.cf"))
                               + "system_chat_domain = sys.example.test\nadmin_account = admin@sys.example.test\n"
                                 "advice_account = advice@sys.example.test\n");
    const std::string messages = m_app.file("messages.log");
    setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
    serveInProcess();
    const std::string tester = TestSupport::TerminalChatJid("tester");
    const pid_t terminal = start(DV_DROVANE_PROGRAM);
    unsetenv("DV_TEST_MESSAGE_LOG");
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return readIfThere(m_app.file("DV_log/info.log")).find("Main window shown") != std::string::npos; },
        WAIT_MS))
        << readIfThere(m_app.file("DV_log/detail.log")) << readIfThere(m_app.file("boxes"));
    // The terminal's first presence: the server has answered it with the admin's.
    ASSERT_TRUE(system.waitFor(
        [&](const TestSupport::ServiceBotLine& l) {
            return l.account == "admin" && l.kind == "presence" && l.body == "available" &&
                   l.from.rfind(tester, 0) == 0;
        },
        0, WAIT_MS))
        << system.output();
    EXPECT_EQ(readIfThere(messages).find("PROGRAM_CLOSE"), std::string::npos);

    ASSERT_TRUE(system.command("admin presence unavailable"));
    int status = 0;
    const bool ended = TestSupport::PollUntil([&] { return waitpid(terminal, &status, WNOHANG) == terminal; }, WAIT_MS);
    if (!ended) {
        kill(terminal, SIGKILL);
        waitpid(terminal, &status, 0);
    }
    ASSERT_TRUE(ended) << readIfThere(m_app.file("boxes")) << readIfThere(messages);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readIfThere(m_app.file("boxes")), "error\tServer disconnected!\n");
    const std::string trace = readIfThere(messages);
    EXPECT_EQ(trace.find("PROGRAM_CLOSE\t0\tposted"), trace.rfind("PROGRAM_CLOSE")) << trace;
    EXPECT_NE(trace.find("PROGRAM_CLOSE\t0\tposted"), std::string::npos) << trace;
}

// A forced update whose download fails ends the start-up, never a terminal
// without it: the admin account offers a newer version with force="1" at an
// address where nothing listens; the box says why and that the update is
// required, its logged answer (退出) ends the program, and no main window
// ever shows. The start-up dialog's cancel leaves the updater's folder as it was.
TEST_F(DrovaneRunTest, AFailedForcedUpdateEndsTheStartWithoutAMainWindow)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    const auto mode = TestSupport::ChatPeers::ProsodyMode::TlsRequired;
    const int port = peers.prosody(mode).c2sPort;
    const std::string ca = peers.pki("ca.crt");
    ASSERT_TRUE(peers.registerSystemAccounts(SYSTEM_PASSWORD)) << peers.failures();
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(TestSupport::FreeLoopbackPort()) + "/Updrift";
    TestSupport::ServiceBot system({port, ca, TestSupport::ChatPeers::SYSTEM_DOMAIN, {"admin", "advice"},
                                    SYSTEM_PASSWORD, {},
                                    {"admin:check_update=<cur_program version=\"V99.0.0\" md5=\"0\" pos=\"" + nowhere
                                     + "\" force=\"1\"/>"}});
    ASSERT_TRUE(system.ready()) << system.output();
    TestSupport::WriteFile(m_app.file("drovane.cf"),
                           TestSupport::ReadFile(m_app.file("drovane.cf"))
                               + "system_chat_domain = sys.example.test\nadmin_account = admin@sys.example.test\n"
                                 "advice_account = advice@sys.example.test\n");
    serveInProcess();
    const pid_t terminal = start(DV_DROVANE_PROGRAM);
    int status = 0;
    const bool ended = TestSupport::PollUntil([&] { return waitpid(terminal, &status, WNOHANG) == terminal; }, WAIT_MS);
    if (!ended) {
        kill(terminal, SIGKILL);
        waitpid(terminal, &status, 0);
    }
    const std::string boxes = readIfThere(m_app.file("boxes"));
    ASSERT_TRUE(ended) << boxes << readIfThere(m_app.file("DV_log/detail.log"));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(system.waitFor(TestSupport::ServiceBotReceived("admin", "<check_update/>"), 0, 0)) << system.output();
    const std::string failed = "Update failed\tDownload failed: ";
    EXPECT_EQ(boxes.rfind(failed, 0), 0u) << boxes;
    EXPECT_NE(boxes.find(" This update is required: download it again, or quit the program.\n"), std::string::npos)
        << boxes;
    EXPECT_EQ(boxes.find(failed, 1), std::string::npos) << "asked more than once: " << boxes;
    EXPECT_EQ(readIfThere(m_app.file("DV_log/info.log")).find("Main window shown"), std::string::npos);
}

// A crash, then the next start mails its report: the crash-test build
// leaves "/crash.dmp" without the secrets it held (the chat password, the
// mail account's password read at its start); the next start sends one mail
// over verified STARTTLS to aiosmtpd as "crash", with the Chinese user in
// its subject, and the dump goes once the server took it.
TEST_F(DrovaneRunTest, TheNextStartMailsTheCrashReport)
{
    const std::string smtpPassword = "smtp-Secret-7";
    TestSupport::SmtpPeer smtp({"crash", smtpPassword, true, ""});
    ASSERT_TRUE(smtp.ready()) << smtp.log();
    const std::string chat = TestSupport::PrepareTerminalChat(m_app.path(), "张三", "zs-chat-pw");
    ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
    TestSupport::WriteFile(m_app.file("drovane.cf"),
                           "stock_servers = 127.0.0.1\n" + chat + FuturesTest::FuturesSideHarness::CONFIG_LINE +
                               "crash_report_host = 127.0.0.1\ncrash_report_port = " + std::to_string(smtp.port()) +
                               "\ncrash_report_sender = Drovane Crash <crash@drovane.example>\n"
                               "crash_report_recipient = support@drovane.example\ncrash_report_user = crash\n");
    // Both passwords in clear, as a hand or an installer writes them.
    TestSupport::WriteFile(m_app.file("user.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n"
                           "<User>张三</User><Password>zs-chat-pw</Password>\n"
                           "<CrashReportPassword>" + smtpPassword + "</CrashReportPassword>\n"
                           "<LocalHost>1</LocalHost>\n<KLUDate_Stock>20240307</KLUDate_Stock>\n"
                           "<TSPLUDate_Stock>20240307</TSPLUDate_Stock>\n</UserConfig>\n");
    serveInProcess();

    const pid_t crashing = start(DV_DROVANE_CRASHTEST_PROGRAM);
    int status = 0;
    waitpid(crashing, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << readIfThere(m_app.file("boxes"));
    const std::string report = readIfThere(m_app.file("crash.dmp"));
    ASSERT_EQ(report.rfind("crash report\n", 0), 0u) << report;
    for (const std::string& secret : {std::string("zs-chat-pw"), smtpPassword})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
    // The crashed start stored both protected.
    const std::string settings = readIfThere(m_app.file("user.xml"));
    EXPECT_EQ(settings.find(smtpPassword), std::string::npos) << settings;
    EXPECT_TRUE(smtp.mails().empty());

    const pid_t terminal = start(DV_DROVANE_PROGRAM);
    const std::vector<std::string> mails = smtp.waitMails(1, WAIT_MS);
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return readIfThere(m_app.file("DV_log/info.log")).find("Send dump file result:") != std::string::npos; },
        WAIT_MS))
        << readIfThere(m_app.file("DV_log/detail.log"));
    kill(terminal, SIGTERM);
    waitpid(terminal, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(mails.size(), 1u) << smtp.log() << readIfThere(m_app.file("DV_log/info.log"));
    const auto mail = TestSupport::SmtpPeer::ReadMail(mails[0]);
    EXPECT_EQ(mail.count("error"), 0u) << mail.at("error");
    EXPECT_EQ(mail.at("auth"), "crash");
    EXPECT_EQ(mail.at("subject"), "Crash Report: 张三");
    EXPECT_EQ(mail.at("date_ok"), "1");
    EXPECT_NE(mail.at("body").find("Version: V2.4.3\n"), std::string::npos) << mail.at("body");
    EXPECT_EQ(mail.at("parts"), "1");
    EXPECT_EQ(mail.at("name"), "crash.dmp");
    EXPECT_EQ(mail.at("type"), "application/x-other-1");
    EXPECT_EQ(mail.at("content_hex"), TestSupport::SmtpPeer::Hex(report));
    EXPECT_FALSE(exists(m_app.file("crash.dmp")));
    const std::string info = readIfThere(m_app.file("DV_log/info.log"));
    EXPECT_NE(info.find("Send dump file result:250"), std::string::npos) << info;
    for (const char* file : {"detail.log", "info.log", "warnning.log", "error.log"})
        EXPECT_EQ(readIfThere(m_app.file(std::string("DV_log/") + file)).find(smtpPassword), std::string::npos)
            << file;
}

} // namespace

} // namespace DrovaneRun_test
