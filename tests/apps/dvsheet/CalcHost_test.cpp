// libDVSheet.so in sheethost over LibreOffice Calc (--calc), one office
// started for the program, headless on a private profile and a pipe of its
// own: the same scripts give the same lines over our own application and over
// Calc; with the relay program as the relay, the add-in registers, the relay
// fetches the workbook's cells from Calc, the terminal's client database
// reads them through the relay's form service, and a cell changed in Calc
// reaches the relay.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CalcOffice.h"
#include "ClientDBDump.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "EPIFProbeChild.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RelayProgramChild.h"
#include "SheetHostLines.h"
#include "TestSupport.h"

namespace CalcHost_test {
namespace {

using RelayProgramTest::RelayOptions;
using RelayProgramTest::RelayProgram;
using TestSupport::TempDir;
using TestSupport::WriteFile;

constexpr int WAIT_MS = 20000;   // bounds a failure only

std::vector<std::string> linesOf(const std::string& text) { return SheetHostLines::LinesOf(text); }

CalcOffice::Office* g_office = nullptr;

class CalcHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        signal(SIGPIPE, SIG_IGN);
        g_office = new CalcOffice::Office;
    }
    static void TearDownTestSuite()
    {
        delete g_office;
        g_office = nullptr;
    }

    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        const std::string tag = "dvsheet-calc-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        ASSERT_EQ(system(("mkdir -p '" + m_dir.file("Drovane") + "' '" + m_dir.file("product") + "'").c_str()), 0);
        WriteFile(m_dir.file("Drovane/registry.ini"), "[Software/Drovane]\nInstall_Dir=" + m_dir.file("product") + "\n");
        const auto registered = run({"--register", DV_SHEET_LIBRARY});
        ASSERT_EQ(registered.exitCode, 0) << registered.output;
    }
    void TearDown() override
    {
        if (const char* tag = std::getenv("DV_CHANNEL_TAG"))
            RelayProgramTest::RemoveChannelNames(tag);
        for (const char* name : {"XDG_CONFIG_HOME", "DV_CHANNEL_TAG", "DV_TEST_UNREGISTER_POLL_MS"})
            unsetenv(name);
    }

    TestSupport::CommandResult run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", DV_SHEETHOST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return TestSupport::RunCommand(argv);
    }
    // The script through the add-in's host, over Calc or over our own application.
    TestSupport::CommandResult host(bool calc, const std::string& script)
    {
        WriteFile(m_dir.file("script.txt"), script);
        std::vector<std::string> arguments = {"--hidden", "--addin", "DV_Sheet.Connect"};
        if (calc)
            arguments.insert(arguments.end(), {"--calc", g_office->Pipe()});
        arguments.push_back(m_dir.file("script.txt"));
        return run(arguments);
    }

    TempDir m_dir;
};

// What the add-in and its host ask of the application, the same over both:
// cells by kind, the used range, sheets added, renamed, activated and
// deleted, names compared exactly, a workbook saved as a local copy's name,
// closed, opened again from that file, our own workbook file opened (and a
// damaged one refused with the reader's reason), and the add-in's menu.
TEST_F(CalcHost, TheSameScriptsGiveTheSameLinesOverBothHosts)
{
    struct Case
    {
        const char* what;
        std::string script;
        std::vector<std::string> lines;
    };
    const std::string copy = m_dir.file("行情.dvbook@127_0_0_1.xls");
    // Our own workbook file, as our application saves it: in Calc it opens as a new document of its name.
    const std::string book = m_dir.file("行情.dvbook");
    const auto saved = host(false, "new\nrename Book1 Sheet1 行情\nset Book1 行情 1 1 代码\nsetnum Book1 行情 2 1 600000\n"
                                   "setnum Book1 行情 2 3 -1.25\naddsheet Book1\nrename Book1 Sheet1 自选\nset Book1 自选 3 2 x\n"
                                   "activate Book1 行情\nsave Book1 " + book + "\nquit\n");
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    WriteFile(m_dir.file("坏.dvbook"), "not a workbook");
    const std::vector<Case> cases = {
        {"cells and the used range",
         "new\nset Book1 Sheet1 2 2 代码\nsetnum Book1 Sheet1 3 3 -3.5\nsetnum Book1 Sheet1 2 3 1e21\n"
         "set Book1 Sheet1 3 2 \"a b\"\ndump Book1 Sheet1\nclear Book1 Sheet1 2 3\ndump Book1 Sheet1\nquit\n",
         {"Book1", "代码\t1e+21", "a b\t-3.5", "代码\t", "a b\t-3.5", "unload: yes"}},
        {"an empty sheet is one empty line", "new\ndump Book1 Sheet1\nquit\n", {"Book1", "", "unload: yes"}},
        {"sheets added, renamed, deleted; names exact",
         "new\naddsheet Book1\nrename Book1 Sheet2 数据\nset Book1 数据 1 1 x\nactivate Book1 Sheet1\n"
         "delete Book1 Sheet1\ndump Book1 数据\nquit\n",
         {"Book1", "Sheet2", "x", "unload: yes"}},
        {"a sheet name taken fails the line",
         "new\naddsheet Book1\nrename Book1 Sheet2 Sheet1\nquit\n",
         {"Book1", "Sheet2", "sheethost: line 3: rename Book1 Sheet2 Sheet1", "unload: yes"}},
        {"saved as a local copy, closed, opened again",
         "new\nset Book1 Sheet1 1 1 600000\nsave Book1 " + copy + "\nclose 行情.dvbook@127_0_0_1.xls\nopen " + copy
             + "\ndump 行情.dvbook@127_0_0_1.xls Sheet1\nquit\n",
         {"Book1", "600000", "unload: yes"}},
        {"our own workbook file opens with its sheets and cells",
         "open " + book + "\ndump 行情.dvbook 行情\ndump 行情.dvbook 自选\nsave 行情.dvbook " + m_dir.file("行情.xls")
             + "\ndump 行情.xls 行情\nquit\n",
         {"代码\t\t", "600000\t\t-1.25", "x", "代码\t\t", "600000\t\t-1.25", "unload: yes"}},
        {"a damaged workbook file fails with the reader's reason", "open " + m_dir.file("坏.dvbook") + "\nquit\n",
         {"sheethost: cannot open " + m_dir.file("坏.dvbook") + ": not a workbook file",
          "sheethost: line 1: open " + m_dir.file("坏.dvbook"), "unload: yes"}},
        {"the add-in's menu", "menu\nquit\n",
         {"Worksheet Menu Bar", "  popup Drovane(&M)", "    button 注册为数据源", "    button 与数据源同步",
          "unload: yes"}},
    };
    for (const Case& c : cases) {
        for (const bool calc : {false, true}) {
            const auto ran = host(calc, c.script);
            EXPECT_EQ(linesOf(ran.output), c.lines) << c.what << (calc ? " (Calc)" : " (our own)") << "\n" << ran.output;
        }
        std::remove(copy.c_str());
    }
}

// The add-in's menu in Calc's own menu bar, its items answered from our
// process: chosen as Calc's menu chooses them (the frame's dispatch of their
// commands), the relay button's handler registers with the relay and the
// item shows checked, and the synchronise button's opens the address dialog.
TEST_F(CalcHost, CalcsMenuBarHoldsTheAddInsMenuWhoseItemsRunItsHandlers)
{
    setenv("DV_TEST_UNREGISTER_POLL_MS", "0", 1);
    const std::string opened = m_dir.file("自己打开.ods");
    const auto made = host(true, "new\nsave Book1 " + opened + "\nquit\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ChannelTest::Probe sheet(DV_SHEETHOST_PROGRAM,
                             {"--hidden", "--addin", "DV_Sheet.Connect", "--calc", g_office->Pipe(), "-"});
    sheet.Tell("answer boxes ok");
    EXPECT_EQ(sheet.Ask("new", WAIT_MS), "Book1");
    const std::string file = m_dir.file("菜单.ods");
    sheet.Tell("save Book1 " + file);
    EXPECT_EQ(sheet.Ask("dump 菜单.ods Sheet1", WAIT_MS), "");
    const auto menu = [&](const std::vector<std::string>& choice, const std::string& in = {}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", DV_CALC_MENU, g_office->Pipe(),
                                         in.empty() ? file : in};
        argv.insert(argv.end(), choice.begin(), choice.end());
        return TestSupport::RunCommand(argv);
    };
    const auto lines = [](const char* relayState) {
        return std::vector<std::string>{"Drovane(~M)", std::string("  注册为数据源: vnd.drovane.menu:1.1 ") + relayState,
                                        "  与数据源同步: vnd.drovane.menu:1.2 enabled"};
    };
    EXPECT_EQ(linesOf(menu({}).output), lines("enabled"));

    const RelayProgramTest::RelayOptions offscreen{"", "", "offscreen", ""};
    RelayProgramTest::RelayProgram relay(offscreen);
    ASSERT_EQ(relay.Ask("window").rfind("window ", 0), 0U);
    ASSERT_EQ(menu({"注册为数据源"}).exitCode, 0);
    EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器成功！\": ok");
    EXPECT_EQ(linesOf(menu({}).output), lines("enabled checked"));
    // A workbook another client of the office opens gets the menu in its
    // frame too (the host has read the list once it dumps it).
    const auto user = [&](const char* verb) {
        return TestSupport::RunCommand({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", DV_CALC_USER, g_office->Pipe(),
                                        verb, opened});
    };
    ASSERT_EQ(user("open").exitCode, 0);
    EXPECT_EQ(sheet.Ask("dump 自己打开.ods Sheet1", WAIT_MS), "");
    EXPECT_EQ(linesOf(menu({}, opened).output), lines("enabled checked"));

    ASSERT_EQ(menu({"与数据源同步"}).exitCode, 0);
    sheet.Tell("waitdialog IP地址输入");
    EXPECT_EQ(sheet.Read(WAIT_MS), "caption: IP地址输入");
    // Closed without an address: nothing more happens.
    sheet.Tell("dialog close");

    sheet.Tell("quit");
    EXPECT_EQ(SheetHostLines::Until(sheet, "unload:", WAIT_MS).back(), "unload: yes");
    const int status = sheet.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The user's workbook stays in the office, without our menu.
    const std::vector<std::string> left = linesOf(menu({}, opened).output);
    EXPECT_TRUE(!left.empty() && left.front() != "Drovane(~M)") << ::testing::PrintToString(left);
    EXPECT_EQ(user("close").output, "closed\n");
}

// The host's lines after a command, through the line that starts with the prefix.
std::vector<std::string> until(ChannelTest::Probe& sheet, const std::string& prefix)
{
    return SheetHostLines::Until(sheet, prefix, WAIT_MS);
}

// The terminal's client database as its 客户数据库 command asks: the tree,
// then one sheet under the sheet's request lock, through the relay's form service.
class ClientDatabase
{
public:
    explicit ClientDatabase(int port) { m_loop.TEST_SetServicePort(port); }
    std::string Tree()
    {
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = ClientDBRequest{L"", L"", "127.0.0.1"};
        return m_loop.SendMessage(CDB_ASK_TREE, 0, request) ? TestSupport::TreeDump(m_tree) : "(failed)";
    }
    std::string Sheet(const std::wstring& book, const std::wstring& sheet)
    {
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = ClientDBRequest{book, sheet, "127.0.0.1"};
        m_sheet->LockRequest();
        const bool got = m_loop.SendMessage(CDB_ASK_CONTENT, 0, request);
        m_sheet->UnlockRequest();
        return got ? TestSupport::SheetDump(*m_sheet) : "(failed)";
    }

private:
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    DVClientDBMLoop m_loop{&m_tree, m_sheet.get(), nullptr};
};

// The relay program lists the workbook in Calc, fetches its cells, the
// terminal's client database reads them, and the relay hears of a cell
// written through the interfaces and of one typed in Calc.
TEST_F(CalcHost, TheRelayReadsCalcsCellsAndHearsItsChanges)
{
    setenv("DV_TEST_UNREGISTER_POLL_MS", "0", 1);
    ChannelTest::Probe sheet(DV_SHEETHOST_PROGRAM,
                             {"--hidden", "--addin", "DV_Sheet.Connect", "--calc", g_office->Pipe(), "-"});
    sheet.Tell("answer boxes ok");
    EXPECT_EQ(sheet.Ask("new", WAIT_MS), "Book1");
    for (const char* line : {"set Book1 Sheet1 1 1 代码", "set Book1 Sheet1 1 2 名称", "set Book1 Sheet1 2 1 600000",
                             "set Book1 Sheet1 2 2 浦发银行"})
        sheet.Tell(line);

    const RelayOptions offscreen{"", "", "offscreen", ""};
    RelayProgram relay(offscreen);
    ASSERT_EQ(relay.Ask("window").rfind("window ", 0), 0U);
    sheet.Tell("click 注册为数据源");
    ASSERT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器成功！\": ok");

    // The terminal's 客户数据库 lists it (the relay learns the sheets' names
    // one exchange after the workbook's)...
    ClientDatabase terminal(relay.CdbPort());
    std::string tree;
    EXPECT_TRUE(TestSupport::PollUntil([&] { return (tree = terminal.Tree()) == "IP: 127.0.0.1\n\tBook1\n\t\tSheet1\n"; },
                                       WAIT_MS))
        << tree;
    // ...and the relay's own viewer shows it: the first add-in of a fresh relay has the id 1.
    ASSERT_EQ(relay.Ask("show-sheet 1\tBook1\tSheet1"), "posted");
    EXPECT_EQ(relay.WaitAnswerStarting("sheet", "sheet Book1\tSheet1\t"), "sheet Book1\tSheet1\t2x2");
    // ExcelViewer shows the table after the relay holds it.
    EXPECT_TRUE(relay.WaitAnswer("view", "view 2x2\t600000,浦发银行")) << relay.Ask("view");
    EXPECT_EQ(terminal.Sheet(L"Book1", L"Sheet1"), "代码\t名称\n600000\t浦发银行\n");

    const std::string notice = "Receive input message MES_AI_CONTENT_CHANGE from message queue 1";
    // Written through the interfaces (as the add-in's copies are)...
    sheet.Tell("set Book1 Sheet1 3 1 600036");
    EXPECT_EQ(relay.WaitReceived("MES_AI_CONTENT_CHANGE"), notice);
    // ...and typed in Calc, which only the office's change listener tells of.
    const std::string file = m_dir.file("行情.xls");
    sheet.Tell("save Book1 " + file);
    EXPECT_EQ(sheet.Ask("dump 行情.xls Sheet1", WAIT_MS), "代码\t名称");
    const auto typed = TestSupport::RunCommand({DV_CALC_USER, g_office->Pipe(), "type", file, "Sheet1", "B3", "招商银行"});
    ASSERT_EQ(typed.exitCode, 0) << typed.output;
    EXPECT_EQ(relay.WaitReceived("MES_AI_CONTENT_CHANGE"), notice);
    sheet.Tell("waitcell 行情.xls Sheet1 3 2 招商银行");
    EXPECT_EQ(until(sheet, "cell 3 2").back(), "cell 3 2: 招商银行");
    // The terminal reads the workbook under its file's name, with the typed
    // cell, once the relay has the name: only the add-in's scan of the
    // workbooks tells it of the save, on no order with the notices above.
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] { return (tree = terminal.Tree()) == "IP: 127.0.0.1\n\t行情.xls\n\t\tSheet1\n"; }, WAIT_MS))
        << tree;
    EXPECT_EQ(terminal.Sheet(L"行情.xls", L"Sheet1"), "代码\t名称\n600000\t浦发银行\n600036\t招商银行\n");

    sheet.Tell("quit");
    EXPECT_EQ(until(sheet, "unload:").back(), "unload: yes");
    const int status = sheet.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A workbook the user opens in Calc and closes there (through the office's own
// API on a connection of its own: the window's close, the document's) raises
// WorkbookOpen and WorkbookBeforeClose in the add-in, on the application
// thread; a cancel keeps it open with its window, and the close goes on
// without one.
TEST_F(CalcHost, WorkbooksOpenedAndClosedInCalcRaiseTheirEvents)
{
    const std::string file = m_dir.file("自选.xls");
    const auto made = host(true, "new\nset Book1 Sheet1 1 1 600000\nsave Book1 " + file + "\nquit\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::filesystem::copy_file(DV_SHEET_PROBE_LIBRARY, m_dir.file("libSheetProbeAddin.so"));
    WriteFile(m_dir.file("sheetapp.ini"), "[Addins]\nDrovane.SheetProbe=SheetProbeAddin\n");
    ChannelTest::Probe probe(DV_SHEETHOST_PROGRAM, {"--hidden", "--registry", m_dir.file("sheetapp.ini"), "--addin",
                                                    "Drovane.SheetProbe", "--calc", g_office->Pipe(), "-"});
    EXPECT_EQ(until(probe, "probe: OnStartupComplete").back(), "probe: OnStartupComplete [app]");
    auto user = [&](const std::string& verb) {
        const auto ran = TestSupport::RunCommand({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", DV_CALC_USER,
                                                  g_office->Pipe(), verb, file});
        return std::to_string(ran.exitCode) + " " + ran.output;
    };

    EXPECT_EQ(user("open"), "0 ");
    EXPECT_EQ(until(probe, "probe: WorkbookOpen").back(), "probe: WorkbookOpen 自选.xls [app]");
    // The office's close of its window, then of the document, is handed to
    // the add-in, which cancels it: the workbook stays, with its window.
    for (const char* closing : {"closewindow", "close"}) {
        probe.Tell("click \"Cancel next close\"");
        EXPECT_EQ(until(probe, "probe: Click").back(), "probe: Click Cancel next close [app]");
        EXPECT_EQ(user(closing), "0 vetoed\n") << closing;
        EXPECT_EQ(until(probe, "probe: WorkbookBeforeClose").back(), "probe: WorkbookBeforeClose 自选.xls cancel [app]")
            << closing;
        probe.Tell("dump 自选.xls Sheet1");
        EXPECT_EQ(until(probe, "600000").back(), "600000") << closing;
        EXPECT_EQ(user("window"), "0 a window\n") << closing;
    }
    // Uncancelled, the host closes it itself, before its next line.
    EXPECT_EQ(user("closewindow"), "0 vetoed\n");
    EXPECT_EQ(until(probe, "probe: WorkbookBeforeClose").back(), "probe: WorkbookBeforeClose 自选.xls [app]");
    probe.Tell("new");
    EXPECT_EQ(until(probe, "Book").back().rfind("Book", 0), 0U);
    EXPECT_EQ(user("window"), "1 calc_user: no workbook " + file + " open\n");
    // The office's close command takes the window down without asking the
    // document: the add-in hears of the close, which goes on.
    EXPECT_EQ(user("open"), "0 ");
    EXPECT_EQ(until(probe, "probe: WorkbookOpen").back(), "probe: WorkbookOpen 自选.xls [app]");
    EXPECT_EQ(user("closecommand"), "0 ");
    EXPECT_EQ(until(probe, "probe: WorkbookBeforeClose").back(), "probe: WorkbookBeforeClose 自选.xls [app]");
    probe.Tell("new");
    const std::string added = until(probe, "Book").back();
    EXPECT_EQ(added.rfind("Book", 0), 0U);
    EXPECT_EQ(user("window"), "1 calc_user: no workbook " + file + " open\n");

    probe.Tell("quit");
    const std::vector<std::string> rest = until(probe, "unload:");
    EXPECT_EQ(rest.back(), "unload: yes");
    // The host's own workbook is announced once, by its call, not again on the
    // office's word; the user's one was not announced a second time, nor its close.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "probe: NewWorkbook " + added + " [app]"), 1)
        << ::testing::PrintToString(rest);
    EXPECT_EQ(std::count_if(rest.begin(), rest.end(),
                            [](const std::string& l) {
                                return l.rfind("probe: WorkbookOpen", 0) == 0 || l.rfind("probe: WorkbookBeforeClose", 0) == 0;
                            }),
              0);
    const int status = probe.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace CalcHost_test
