// The spreadsheet host with the probe add-in: a script over two workbooks
// (a ".dvbook" file and a TSV folder) gives each event with its arguments on
// the application thread, in order, also for a call from a second thread;
// dump prints the used range as TSV; quit answers the unload question; with
// its window the host outlives its script until the window is closed; the
// add-in's message boxes take the answers the script gave, in turn. An
// unknown ProgID or a library without the module's functions is one error line
// and exit 1.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "EPIFProbeChild.h"
#include "SheetBookFile.h"
#include "TestSupport.h"

namespace SheetHost_test {

namespace {

using TestSupport::TempDir;
using TestSupport::WriteFile;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SheetHost_testFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef DV_QT_LSAN_SUPPRESSIONS
        // The host's output is compared line by line: no statistics after it.
        setenv("LSAN_OPTIONS", "suppressions=" DV_QT_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
#endif
        namespace fs = std::filesystem;
        fs::copy_file(DV_SHEET_PROBE_LIBRARY, dir.file("libSheetProbeAddin.so"));
        fs::copy_file(DV_SHEET_NO_MODULE_LIBRARY, dir.file("libSheetNoModule.so"));
        WriteFile(dir.file("sheetapp.ini"),
                  "[Addins]\nDrovane.SheetProbe=SheetProbeAddin\nDrovane.NoModule=SheetNoModule\n"
                  "Drovane.Missing=SheetNotThere\n");
        sheetapp::BookData book;
        book.sheets.resize(2);
        book.sheets[0].name = L"行情";
        sheetapp::CellValue v;
        v.kind = sheetapp::VariantKind::Text;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 2; ++c) {
                v.text = L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c);
                book.sheets[0].cells.Set(r, c, v);
            }
        book.sheets[1].name = L"Sheet2";
        std::string error;
        ASSERT_EQ(sheetapp::WriteBookFile(dir.file("行情表.dvbook"), book, &error), sheetapp::RESULT_OK) << error;
        fs::create_directory(dir.file("持仓"));
        WriteFile(dir.file("持仓/仓位.tsv"), "600000\t100\n");
    }

    // Runs the host with its standard error joined to its output.
    TestSupport::CommandResult host(const std::string& progId, const std::string& script)
    {
        WriteFile(dir.file("script.txt"), script);
        return TestSupport::RunCommand({"/bin/sh", "-c",
                                        "exec \"$0\" --hidden --registry \"$1\" --addin \"$2\" \"$3\" 2>&1", DV_SHEETHOST_PROGRAM,
                                        dir.file("sheetapp.ini"), progId, dir.file("script.txt")});
    }

    TempDir dir;
};

TEST_F(SheetHost_testFixture, ScriptGivesEveryEventOnTheApplicationThreadInOrder)
{
    const std::string script = "open " + dir.file("行情表.dvbook") + "\n"
        "open " + dir.file("持仓") + "\n"
        "set 行情表.dvbook 行情 3 3 x\n"
        "waitcell 行情表.dvbook 行情 3 3 x 0\n"
        "clear 行情表.dvbook 行情 1 1\n"
        "rename 行情表.dvbook Sheet2 Sheet3\n"
        "activate 行情表.dvbook Sheet3\n"
        "calc 持仓 仓位\n"
        "thread setnum 持仓 仓位 2 1 -3.5\n"
        "click \"Cancel next close\"\n"
        "close 持仓\n"
        "close 持仓\n"
        "dump 行情表.dvbook 行情\n"
        "addsheet 行情表.dvbook\n"
        "dump 行情表.dvbook Sheet1\n"
        "menu\n"
        "quit\n";
    const auto result = host("Drovane.SheetProbe", script);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> expected = {
        "probe: OnConnection mode 1 [app]",
        "probe: OnAddInsUpdate [app]",
        "probe: OnStartupComplete [app]",
        "probe: WorkbookOpen 行情表.dvbook [app]",
        "probe: WorkbookOpen 持仓 [app]",
        "probe: SheetChange 行情表.dvbook 行情 3,3 1x1 [app]",
        "cell 3 3: x",  // already there: at once
        "probe: SheetChange 行情表.dvbook 行情 1,1 1x1 [app]",
        "probe: SheetDeactivate 行情表.dvbook 行情 [app]",
        "probe: SheetActivate 行情表.dvbook Sheet3 [app]",
        "probe: SheetCalculate 持仓 仓位 [app]",
        "probe: SheetChange 持仓 仓位 2,1 1x1 [app]",
        "probe: Click Cancel next close [app]",
        "probe: WorkbookBeforeClose 持仓 cancel [app]",
        "close cancelled: 持仓",
        "probe: WorkbookBeforeClose 持仓 [app]",
        "\tr1c2\t",   // the used range A1:C3 with A1 cleared
        "r2c1\tr2c2\t",
        "r3c1\tr3c2\tx",
        "Sheet1",      // the first free default name
        "probe: SheetDeactivate 行情表.dvbook Sheet3 [app]",
        "probe: SheetActivate 行情表.dvbook Sheet1 [app]",
        "",            // an empty sheet is one empty line
        "Worksheet Menu Bar",
        "  popup Probe",
        "    button Cancel next close",
        "    button Ping",
        "    button Ask",
        "    button Tell",
        "probe: OnBeginShutdown [app]",
        "probe: OnDisconnection mode 0 [app]",
        "unload: yes",
    };
    EXPECT_EQ(linesOf(result.output), expected);
}

TEST_F(SheetHost_testFixture, AfterReconnectTheMenuIsOneAndItsButtonsAnswer)
{
    const std::string script = "open " + dir.file("持仓") + "\n"
        "reconnect\n"
        "reconnect\n"
        "menu\n"
        "click \"Cancel next close\"\n"
        "close 持仓\n"
        "quit\n";
    const auto result = host("Drovane.SheetProbe", script);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> seen;
    for (const std::string& line : linesOf(result.output))
        if (line.rfind("probe: OnConnection", 0) != 0 && line.rfind("probe: OnDisconnection", 0) != 0
            && line.rfind("probe: OnAddInsUpdate", 0) != 0 && line.rfind("probe: OnStartupComplete", 0) != 0)
            seen.push_back(line);
    const std::vector<std::string> expected = {
        "probe: WorkbookOpen 持仓 [app]",
        "Worksheet Menu Bar",
        "  popup Probe",
        "    button Cancel next close",
        "    button Ping",
        "    button Ask",
        "    button Tell",
        "probe: Click Cancel next close [app]",
        "probe: WorkbookBeforeClose 持仓 cancel [app]",
        "close cancelled: 持仓",
        "probe: OnBeginShutdown [app]",
        "unload: yes",
    };
    EXPECT_EQ(seen, expected) << result.output;
}

TEST_F(SheetHost_testFixture, BadAddinOrScriptIsOneErrorLine)
{
    struct Case {
        const char* label;
        std::string progId;
        std::string script;
        std::string firstLine;
    } cases[] = {
        {"unknown ProgID", "Drovane.Nobody", "quit\n", "sheethost: no add-in registered as \"Drovane.Nobody\""},
        {"library not there", "Drovane.Missing", "quit\n", "sheethost: cannot load libSheetNotThere.so"},
        {"no module functions", "Drovane.NoModule", "quit\n", "sheethost: libSheetNoModule.so lacks the module's functions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = host(c.progId, c.script);
        EXPECT_EQ(result.exitCode, 1);
        const auto lines = linesOf(result.output);
        ASSERT_EQ(lines.size(), 1U) << result.output;
        EXPECT_EQ(lines[0].rfind(c.firstLine, 0), 0U) << lines[0];
    }
    // A failing command names its line; the add-in is still disconnected.
    struct BadLine {
        std::string line;
        std::string error;   // before the line's own report, when the command says why
    } badLines[] = {
        {"rename Book1 NoSuchSheet x", ""},
        {"answer boxes yes maybe", "sheethost: \"maybe\" is not an answer (yes, no, ok, cancel, save, discard)"},
        {"answer", ""},
        {"waitcell Book1 Sheet1 x 1 a", ""},
        {"waitcell Book1 Sheet1 1 1 a -5", ""},
    };
    for (const BadLine& bad : badLines) {
        SCOPED_TRACE(bad.line);
        const auto result = host("Drovane.SheetProbe", "new\n" + bad.line + "\nquit\n");
        EXPECT_EQ(result.exitCode, 1);
        if (!bad.error.empty()) {
            EXPECT_NE(result.output.find(bad.error + "\nsheethost: line 2: " + bad.line), std::string::npos)
                << result.output;
        }
        EXPECT_NE(result.output.find("sheethost: line 2: " + bad.line), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("unload: yes"), std::string::npos);
    }
}

// Each message box the add-in shows is printed with the answer it got: the
// script's answers in turn, the last for every box after them; a box without
// the asked button, or before any answer, is closed; nothing waits on a person.
TEST_F(SheetHost_testFixture, BoxesTakeTheScriptsAnswersInTurn)
{
    const std::string script = "click Ask\n"
        "answer boxes yes no\n"
        "click Ask\n"
        "click Ask\n"
        "click Ask\n"
        "answer boxes ok\n"
        "click Tell\n"
        "click Ask\n"
        "answer boxes\n"
        "click Tell\n"
        "quit\n";
    const auto result = host("Drovane.SheetProbe", script);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string ask = "box \"Probe\" \"继续吗？\": ";
    const std::string tell = "box \"Probe\" \"第一行\\n第二行\": ";
    const std::vector<std::string> expected = {
        "probe: OnConnection mode 1 [app]",
        "probe: OnAddInsUpdate [app]",
        "probe: OnStartupComplete [app]",
        "probe: Click Ask [app]", ask + "closed", "probe: Asked: closed [app]",
        "probe: Click Ask [app]", ask + "yes", "probe: Asked: yes [app]",
        "probe: Click Ask [app]", ask + "no", "probe: Asked: no [app]",
        "probe: Click Ask [app]", ask + "no", "probe: Asked: no [app]",
        "probe: Click Tell [app]", tell + "ok", "probe: Told [app]",
        "probe: Click Ask [app]", ask + "closed", "probe: Asked: closed [app]",
        "probe: Click Tell [app]", tell + "closed", "probe: Told [app]",
        "probe: OnBeginShutdown [app]",
        "probe: OnDisconnection mode 0 [app]",
        "unload: yes",
    };
    EXPECT_EQ(linesOf(result.output), expected);
}

// With its window the host outlives its script: the script's end leaves it
// running, a failing line is reported and the window stays; closing the
// window (as SIGTERM does) disconnects the add-in and ends the host, with
// exit 1 only after a failing line; "quit" ends it at once. Without a
// display it says so in one line.
TEST_F(SheetHost_testFixture, TheWindowOutlivesItsScriptUntilItIsClosed)
{
    struct Case {
        const char* what;
        std::string script;
        const char* lastLine;   // the script's last output before the close
        bool closed;            // ended by the test, not by the script
        int exitCode;
    } cases[] = {
        {"the script ends", "new\n", "probe: NewWorkbook Book1 [app]", true, 0},
        {"a failing line", "new\nrename Book1 NoSuchSheet x\nnew\n", "sheethost: line 2: rename Book1 NoSuchSheet x",
         true, 1},
        {"quit", "new\nquit\n", nullptr, false, 0},
    };
    {
        SCOPED_TRACE("no display");
        const TestSupport::CommandResult none = TestSupport::RunCommand(
            {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "/bin/sh", "-c",
             "exec \"$0\" --registry \"$1\" --addin Drovane.SheetProbe - < /dev/null 2>&1", DV_SHEETHOST_PROGRAM,
             dir.file("sheetapp.ini")});
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.output, "sheethost: no display (DISPLAY is not set) for the window; run it in a desktop session, "
                               "under xvfb-run, or with --hidden\n");
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string saved = platform ? platform : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.file("window.txt"), c.script);
        ChannelTest::Probe host("/bin/sh", {"-c", "exec \"$0\" --registry \"$1\" --addin Drovane.SheetProbe \"$2\" 2>&1",
                                            DV_SHEETHOST_PROGRAM, dir.file("sheetapp.ini"), dir.file("window.txt")});
        std::vector<std::string> lines;
        if (c.lastLine) {
            for (std::string line; lines.empty() || lines.back() != c.lastLine;) {
                line = host.Read();
                ASSERT_FALSE(line.empty()) << "no \"" << c.lastLine << "\" after " << ::testing::PrintToString(lines);
                lines.push_back(line);
            }
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Book1"), 1);   // nothing after the failing line
        }
        if (c.closed) {
            ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
        }
        for (std::string line; !(line = host.Read()).empty();)
            lines.push_back(line);
        const std::vector<std::string> end(lines.end() - std::min<std::size_t>(lines.size(), 3), lines.end());
        EXPECT_EQ(end, (std::vector<std::string>{"probe: OnBeginShutdown [app]", "probe: OnDisconnection mode 0 [app]",
                                                 "unload: yes"}));
        const int status = host.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status;
    }
    if (platform)
        setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
}

} // namespace

} // namespace SheetHost_test
