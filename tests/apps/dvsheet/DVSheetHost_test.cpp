// libDVSheet.so in the spreadsheet host: registered twice the classes file
// holds the key table, unregistered only the "CLSID" key; loaded by ProgID
// its menu; without a product folder one box and no menu; with the relay
// program DVRelay the relay button's boxes and states, the relay's notices,
// and a quit while the relay hangs.

#include <chrono>
#include <cstdlib>
#include <limits.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef DV_WITH_CALC
#include "CalcOffice.h"
#endif
#include "DVSheetIds.h"
#include "EPIFProbeChild.h"
#include "RelayProgramChild.h"
#include "SheetHostLines.h"
#include "SheetClassRegistry.h"
#include "TestSupport.h"

namespace DVSheetHost_test {
namespace {

using RelayProgramTest::RelayOptions;
using RelayProgramTest::RelayProgram;
using sheetapp::ClassRegistry;
using TestSupport::TempDir;
using TestSupport::WriteFile;

constexpr int WAIT_MS = 20000;   // bounds a failure only

std::vector<std::string> linesOf(const std::string& text) { return SheetHostLines::LinesOf(text); }

std::string libraryPath()
{
    char resolved[PATH_MAX];
    return realpath(DV_SHEET_LIBRARY, resolved) ? resolved : DV_SHEET_LIBRARY;
}

std::string rowsText(const std::string& file)
{
    ClassRegistry classes(file);
    std::string error;
    EXPECT_TRUE(classes.Load(&error)) << error;
    std::string text;
    for (const auto& r : classes.Rows())
        text += r.key + " | " + r.name + " | " + (r.hasValue ? r.value : "(none)") + "\n";
    return text;
}

class DVSheetHostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The offscreen platform's own leaks; the host's and the add-in's are reported.
        setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" DV_QT_LSAN_SUPPRESSIONS, 1);
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        const std::string tag = "dvsheet-host-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(system(("mkdir -p '" + m_dir.file("Drovane") + "' '" + m_dir.file("product") + "'").c_str()), 0);
    }
    void TearDown() override
    {
        if (const char* tag = std::getenv("DV_CHANNEL_TAG"))
            RelayProgramTest::RemoveChannelNames(tag);  // what a relay killed by a failure left
        for (const char* name : {"XDG_CONFIG_HOME", "DV_CHANNEL_TAG", "DV_TEST_UNREGISTER_POLL_MS"})
            unsetenv(name);
    }

    TestSupport::CommandResult host(const std::vector<std::string>& arguments, const std::string& script = "")
    {
        WriteFile(m_dir.file("script.txt"), script);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", DV_SHEETHOST_PROGRAM};
        // Offscreen, ending with the script; registration runs alone.
        if (arguments.empty() || (arguments[0] != "--register" && arguments[0] != "--unregister"))
            argv.push_back("--hidden");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!script.empty())
            argv.push_back(m_dir.file("script.txt"));
        return TestSupport::RunCommand(argv);
    }
    void writeInstallDir()
    {
        WriteFile(m_dir.file("Drovane/registry.ini"), "[Software/Drovane]\nInstall_Dir=" + m_dir.file("product") + "\n");
    }
    std::string classesFile() const { return m_dir.file("Drovane/classes.ini"); }

    // The relay button against the relay program; officePipe: over that
    // Calc, else over our own application.
    void relayButtonAndHangingRelay(const std::string& officePipe);
    // A relay that goes without a word: killed, or quitting while the host
    // cannot hear it.
    void relayGoneUnheard(const std::string& officePipe);

    TempDir m_dir;
};

const std::vector<std::string> MENU = {
    "Worksheet Menu Bar",
    "  popup Drovane(&M) tooltip=\"\" tag=\"\" enabled=1 visible=1 temporary=1",
    "    button 注册为数据源 tooltip=\"注册为数据源\" tag=\"注册为数据源\" enabled=1 visible=1 state=0 temporary=1",
    "    button 与数据源同步 tooltip=\"与数据源同步\" tag=\"与数据源同步\" enabled=1 visible=1 state=0 temporary=1",
};

TEST_F(DVSheetHostFixture, RegisteredTwiceLoadedByProgIdUnregisteredToTheClassesKey)
{
    const std::string lib = libraryPath();
    for (int i = 0; i < 2; ++i) {
        const auto registered = host({"--register", DV_SHEET_LIBRARY});
        ASSERT_EQ(registered.exitCode, 0) << registered.output;
        EXPECT_EQ(registered.output, "registered: " DV_SHEET_LIBRARY "\n");
    }
    const std::string cls = std::string("CLSID\\") + DVSheetIds::CONNECT_CLASS_ID;
    const std::string typeLib = std::string("TypeLib\\") + DVSheetIds::TYPE_LIBRARY_ID;
    const std::string folder = lib.substr(0, lib.rfind('/'));
    const std::string golden = "CLSID |  | (none)\n"
        + cls + " |  | Connect Class\n"
        + cls + "\\InprocServer32 |  | " + lib + "\n"
        + cls + "\\InprocServer32 | ThreadingModel | Apartment\n"
        + cls + "\\ProgID |  | DV_Sheet.Connect.1\n"
        + cls + "\\Programmable |  | (none)\n"
        + cls + "\\TypeLib |  | " + DVSheetIds::TYPE_LIBRARY_ID + "\n"
        + cls + "\\VersionIndependentProgID |  | DV_Sheet.Connect\n"
        "DV_Sheet.Connect |  | Connect Class\n"
        "DV_Sheet.Connect\\CLSID |  | " + DVSheetIds::CONNECT_CLASS_ID + "\n"
        "DV_Sheet.Connect\\CurVer |  | DV_Sheet.Connect.1\n"
        "DV_Sheet.Connect.1 |  | Connect Class\n"
        "DV_Sheet.Connect.1\\CLSID |  | " + DVSheetIds::CONNECT_CLASS_ID + "\n"
        "TypeLib |  | (none)\n"
        + typeLib + " |  | (none)\n"
        + typeLib + "\\1.0 |  | DV_Sheet 1.0 Type Library\n"
        + typeLib + "\\1.0\\0 |  | (none)\n"
        + typeLib + "\\1.0\\0\\linux64 |  | " + lib + "\n"
        + typeLib + "\\1.0\\FLAGS |  | 0\n"
        + typeLib + "\\1.0\\HELPDIR |  | " + folder + "\n";
    EXPECT_EQ(rowsText(classesFile()), golden);

    // By either ProgID, and by the host's own list; the menu with every attribute.
    writeInstallDir();
    std::vector<std::string> expected = MENU;
    expected.push_back("unload: yes");
    for (const char* progId : {"DV_Sheet.Connect", "DV_Sheet.Connect.1"}) {
        const auto loaded = host({"--addin", progId}, "menu detail\nquit\n");
        EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
        EXPECT_EQ(linesOf(loaded.output), expected);
    }
    WriteFile(m_dir.file("Drovane/sheetapp.ini"), "[AddIns]\nDrovane.Off=0\nDV_Sheet.Connect=1\n");
    const auto listed = host({}, "menu detail\nquit\n");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(linesOf(listed.output), expected);   // and no box

    const auto unregistered = host({"--unregister", DV_SHEET_LIBRARY});
    ASSERT_EQ(unregistered.exitCode, 0) << unregistered.output;
    EXPECT_EQ(rowsText(classesFile()), "CLSID |  | (none)\n");
    const auto gone = host({"--addin", "DV_Sheet.Connect"}, "quit\n");
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(linesOf(gone.output).size(), 1U) << gone.output;
}

TEST_F(DVSheetHostFixture, BadLibrariesAndArgumentsAreOneErrorLine)
{
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } rows[] = {
        {{"--register", m_dir.file("nothing.so")}, 1},
        {{"--unregister", DV_SHEET_NO_MODULE_LIBRARY}, 1},
        {{"--register"}, 2},
        {{"--register", DV_SHEET_LIBRARY, "--addin", "DV_Sheet.Connect"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments[0] + " " + (row.arguments.size() > 1 ? row.arguments[1] : ""));
        const auto result = host(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
        EXPECT_FALSE(result.output.empty());
    }
    EXPECT_NE(access(classesFile().c_str(), F_OK), 0);
}

TEST_F(DVSheetHostFixture, WithoutAProductFolderOneBoxAndNoMenu)
{
    ASSERT_EQ(host({"--register", DV_SHEET_LIBRARY}).exitCode, 0);
    const auto loaded = host({"--addin", "DV_Sheet.Connect"}, "menu detail\nquit\n");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    // Before any answer is set the host closes the box.
    EXPECT_EQ(linesOf(loaded.output), (std::vector<std::string>{"box \"出错\" \"Drovane路径未设置!\": closed",
                                                                "Worksheet Menu Bar", "unload: yes"}));
}

// The host's lines after a command, through the line that starts with the prefix.
std::vector<std::string> until(ChannelTest::Probe& sheet, const std::string& prefix)
{
    return SheetHostLines::Until(sheet, prefix, WAIT_MS);
}

// The relay program (offscreen) as the relay: no relay yet, the failure box;
// then linked, the relay sees the user's work, leaves with its quit, and,
// linked again, stops answering while the host quits.
void DVSheetHostFixture::relayButtonAndHangingRelay(const std::string& officePipe)
{
    ASSERT_EQ(host({"--register", DV_SHEET_LIBRARY}).exitCode, 0);
    writeInstallDir();
    setenv("DV_TEST_UNREGISTER_POLL_MS", "0", 1);
    std::vector<std::string> arguments = {"--hidden", "--addin", "DV_Sheet.Connect", "-"};
    if (!officePipe.empty())
        arguments.insert(arguments.begin(), {"--calc", officePipe});
    ChannelTest::Probe sheet(DV_SHEETHOST_PROGRAM, arguments);
    sheet.Tell("answer boxes ok");
    EXPECT_EQ(sheet.Ask("new", WAIT_MS), "Book1");
    const auto relayButton = [&] {
        sheet.Tell("menu detail");
        const auto menu = until(sheet, "    button 与数据源同步");
        return menu.size() == 4 ? menu[2] : std::string("no menu");
    };

    // Nobody masters the channel: the button stays up.
    sheet.Tell("click 注册为数据源");
    EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器失败！\": ok");
    EXPECT_EQ(relayButton(), MENU[2]);

    // Its verbs answer once its loops run: the channel is open.
    const RelayOptions offscreen{"", "", "offscreen", ""};
    auto relay = std::make_unique<RelayProgram>(offscreen);
    ASSERT_EQ(relay->Ask("window").rfind("window ", 0), 0U);
    // The box comes when the result does; the button is down after it.
    sheet.Tell("click 注册为数据源");
    EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器成功！\": ok");
    EXPECT_EQ(relayButton(), "    button 注册为数据源 tooltip=\"注册为数据源\" tag=\"注册为数据源\" enabled=1 visible=1 "
                             "state=-1 temporary=1");

    // The relay sees the notices of the user's work (the first id of a fresh relay).
    sheet.Tell("set Book1 Sheet1 1 1 x");
    EXPECT_EQ(relay->WaitReceived("MES_AI_CONTENT_CHANGE"), "Receive input message MES_AI_CONTENT_CHANGE from message queue 1");

    // The relay leaves.
    ASSERT_EQ(kill(relay->Pid(), SIGTERM), 0);
    EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"与转发器断开连接！\": ok");
    int status = relay->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(relayButton(), MENU[2]);

    // Linked to a new relay; the relay stops answering; the quit gives up waiting and ends well.
    relay = std::make_unique<RelayProgram>(offscreen);
    ASSERT_EQ(relay->Ask("window").rfind("window ", 0), 0U);
    sheet.Tell("click 注册为数据源");
    EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器成功！\": ok");
    ASSERT_EQ(kill(relay->Pid(), SIGSTOP), 0);
    sheet.Tell("quit");
    EXPECT_EQ(sheet.Read(WAIT_MS), "unload: yes");
    status = sheet.Finish();
    kill(relay->Pid(), SIGCONT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string errors = TestSupport::ReadFile(m_dir.file("product/DVAI_log/error.log"));
    EXPECT_NE(errors.find("Server dose not respond, force quit!"), std::string::npos) << errors;
    // The host went without its unregistration: the relay still ends well.
    ASSERT_EQ(kill(relay->Pid(), SIGTERM), 0);
    status = relay->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DVSheetHostFixture, TheRelayButtonWithTheRelayProgramAndAQuitWhileTheRelayHangs)
{
    relayButtonAndHangingRelay("");
}

// The button comes up within 5 s of the relay's end, with the box, and one
// click registers with the next relay, whose 加载项管理 tree shows the workbook.
void DVSheetHostFixture::relayGoneUnheard(const std::string& officePipe)
{
    ASSERT_EQ(host({"--register", DV_SHEET_LIBRARY}).exitCode, 0);
    writeInstallDir();
    std::vector<std::string> arguments = {"--hidden", "--addin", "DV_Sheet.Connect", "-"};
    if (!officePipe.empty())
        arguments.insert(arguments.begin(), {"--calc", officePipe});
    ChannelTest::Probe sheet(DV_SHEETHOST_PROGRAM, arguments);
    sheet.Tell("answer boxes ok");
    const std::string book = sheet.Ask("new", WAIT_MS);
    ASSERT_EQ(book.rfind("Book", 0), 0u) << book;
    const auto relayButton = [&] {
        sheet.Tell("menu detail");
        const auto menu = until(sheet, "    button 与数据源同步");
        return menu.size() == 4 ? menu[2] : std::string("no menu");
    };
    const std::string down = "    button 注册为数据源 tooltip=\"注册为数据源\" tag=\"注册为数据源\" enabled=1 visible=1 "
                             "state=-1 temporary=1";
    const RelayOptions offscreen{"", "", "offscreen", ""};
    const auto registerWithNewRelay = [&] {
        auto relay = std::make_unique<RelayProgram>(offscreen);
        EXPECT_EQ(relay->Ask("window").rfind("window ", 0), 0U);
        sheet.Tell("click 注册为数据源");
        EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"连接转发器成功！\": ok");
        EXPECT_EQ(relayButton(), down);
        EXPECT_EQ(relay->WaitAnswerStarting("item-at " + book + "\tSheet1", "at ").rfind("at ", 0), 0u);
        return relay;
    };
    const auto upWithin5s = [&](std::chrono::steady_clock::time_point since) {
        EXPECT_EQ(sheet.Read(WAIT_MS), "box \"Drovane\" \"与转发器断开连接！\": ok");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
        EXPECT_LT(ms.count(), 5000);
        EXPECT_EQ(relayButton(), MENU[2]);
    };

    // Killed: it says nothing, and its queues stay.
    auto relay = registerWithNewRelay();
    auto since = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(relay->Pid(), SIGKILL), 0);
    upWithin5s(since);
    relay->Finish();

    // Quit while the host was stalled: its quit notice came to nobody.
    relay = registerWithNewRelay();
    ASSERT_EQ(kill(sheet.Pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(relay->Pid(), SIGTERM), 0);
    relay->Finish();
    since = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(sheet.Pid(), SIGCONT), 0);
    upWithin5s(since);

    // And once more, then a quit that has nobody to wait for.
    relay = registerWithNewRelay();
    ASSERT_EQ(kill(relay->Pid(), SIGKILL), 0);
    relay->Finish();
    sheet.Tell("quit");
    EXPECT_EQ(until(sheet, "unload: ").back(), "unload: yes");
    const int status = sheet.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DVSheetHostFixture, ARelayGoneUnheardUnticksTheButtonAndTheNextRelayTakesOneClick)
{
    relayGoneUnheard("");
}

#ifdef DV_WITH_CALC
// One office for the program, started at its first use, ended at its exit.
CalcOffice::Office& TheOffice()
{
    static CalcOffice::Office office;
    return office;
}

// The same over Calc.
TEST_F(DVSheetHostFixture, InCalcTheRelayButtonWithTheRelayProgramAndAQuitWhileTheRelayHangs)
{
    relayButtonAndHangingRelay(TheOffice().Pipe());
}

TEST_F(DVSheetHostFixture, InCalcARelayGoneUnheardUnticksTheButtonAndTheNextRelayTakesOneClick)
{
    relayGoneUnheard(TheOffice().Pipe());
}
#endif

} // namespace
} // namespace DVSheetHost_test
