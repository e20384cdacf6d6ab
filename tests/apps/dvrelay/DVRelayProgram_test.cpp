// The relay program on an X server as a user meets it, started once for the
// window's cases with an addin_probe registered and the Chinese catalogues
// beside it, as installed: the title, the minimum size the server holds, the
// tabs in order and the Edit menu per tab (tabs clicked through the server);
// a double-click on a sheet while the add-in holds its answer, the window
// answering and painting a tab click meanwhile, then the sheet in
// ExcelViewer; a change of the shown sheet refetched, of another fetching
// nothing; Save (through the file dialog) and Clear of a log page. Then a
// relay of its own closed as a window manager closes it: a spreadsheet host
// with the add-in shows that the relay left and the relay ends with 0 on its
// confirmation. Clicks and keys go through the server (xdotool); the
// program's test verbs (DV_TEST_RELAY_PROBE) say where things are and what
// the window shows. Screenshots go to build/artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DesktopTestSupport.h"
#include "EPIFProbeChild.h"
#include "RelayProgramChild.h"
#include "RelaySheetHost.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XWindowClient.h"

namespace DVRelayProgram_test {
namespace {

namespace fs = std::filesystem;
using RelayProgramTest::RelayOptions;
using RelayProgramTest::RelayProgram;
using RelayProgramTest::ScopedVariable;

constexpr int WAIT_MS = 20000;  // bounds a failure only
const char* const TITLE = "VURezezavo";
const char* const CHINESE_TITLE = "VURezezavo 表格数据中继";  // the window cases' relay
const char* const QUOTES_BOOK = "行情.dvbook";

// The next line of the child that starts with the prefix, the others skipped; empty when none came.
std::string lineStarting(ChannelTest::Probe& child, const std::string& prefix)
{
    for (;;) {
        const std::string line = child.Read(WAIT_MS);
        if (line.empty() || line.rfind(prefix, 0) == 0)
            return line;
    }
}

// The screen's point of an answer "at <x> <y>"; false for another answer.
bool placeOf(const std::string& at, int& x, int& y)
{
    std::istringstream in(at);
    std::string word;
    return in >> word >> x >> y && word == "at";
}

// "at <x> <y>": the pointer there, then a click of the left button. Two
// single clicks at one place soon after each other would be a double-click
// (a tab bar does not switch on one): they land 8 px left and right of the
// place in turn.
bool clickAt(const std::string& at)
{
    static int singles = 0;
    int x = 0, y = 0;
    if (!placeOf(at, x, y))
        return false;
    x += ++singles % 2 == 0 ? 8 : -8;
    return TestSupport::RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"})
               .exitCode == 0;
}

QImage grab(XWindowClient::Connection& x, XWindowClient::WindowId window)
{
    return DesktopTest::ToImage(x.Grab(window));
}

// The relay of the window's cases, an addin_probe registered with two
// sheets of one workbook, the window on the server.
struct WindowRig
{
    WindowRig() : relay(RelayOptions{channelTag(), REPLY_WAIT, "", ""}, DV_TRANSLATION_QM)
    {
        TestSupport::WriteFile(data.file("quotes.tsv"), "代码\t名称\n600000\t浦发银行\n000001\t平安银行\n");
        TestSupport::WriteFile(data.file("watch.tsv"), "自选\t1\n");
        window = DesktopTest::WaitMapped(x, CHINESE_TITLE, "", WAIT_MS);
        ScopedVariable tag("DV_CHANNEL_TAG", channelTag());
        addIn = std::make_unique<ChannelTest::Probe>(ADDIN_PROBE_PATH, std::vector<std::string>{});
    }
    static std::string channelTag() { return std::string(std::getenv("DV_CHANNEL_TAG")) + "-window"; }
    // Registered, its lists learnt by the relay: the sheet's row in the tree.
    bool Register()
    {
        if (lineAfter("register", "id ") != "id 1"
            || lineAfter(std::string("sheet ") + QUOTES_BOOK + "\t行情\t" + data.file("quotes.tsv"), "sheet ") != "sheet 3 2"
            || lineAfter(std::string("sheet ") + QUOTES_BOOK + "\t自选\t" + data.file("watch.tsv"), "sheet ") != "sheet 1 2"
            || linesAfter("notice-workbooks", {"sent", "answered MES_AI_WORKBOOKS"})
                   != std::vector<std::string>{"sent", "answered MES_AI_WORKBOOKS"}
            || linesAfter(std::string("notice-worksheets ") + QUOTES_BOOK, {"sent", "answered MES_AI_WORKSHEETS"})
                   != std::vector<std::string>{"sent", "answered MES_AI_WORKSHEETS"})
            return false;
        return relay.WaitAnswerStarting(std::string("item-at ") + QUOTES_BOOK + "\t行情", "at ").rfind("at ", 0) == 0;
    }
    // The command's answer.
    std::string lineAfter(const std::string& command, const std::string& prefix)
    {
        addIn->Tell(command);
        return awaited(prefix);
    }
    // The probe's next line with the prefix (what a command set off).
    std::string awaited(const std::string& prefix) { return lineStarting(*addIn, prefix); }
    // Tells the command, then reads until a line of each prefix came, in
    // whatever order (the probe's answer and the lines of what it set off
    // come from two threads): the first line of each prefix, empty for one
    // that did not come.
    std::vector<std::string> linesAfter(const std::string& command, const std::vector<std::string>& prefixes)
    {
        addIn->Tell(command);
        std::vector<std::string> lines(prefixes.size());
        for (std::size_t found = 0; found < prefixes.size();) {
            const std::string line = addIn->Read(WAIT_MS);
            if (line.empty())
                break;
            for (std::size_t i = 0; i < prefixes.size(); ++i)
                if (lines[i].empty() && line.rfind(prefixes[i], 0) == 0) {
                    lines[i] = line;
                    ++found;
                    break;
                }
        }
        return lines;
    }
    ~WindowRig()
    {
        addIn->Tell("exit");
        addIn->Finish();
    }

    // send,lock,live,quitPasses,quitSleep,reply,lockWait: a held answer may
    // take its time on a slow machine.
    static constexpr const char* REPLY_WAIT = "20000,20000,1000,1000,10,60000,60000";

    TestSupport::TempDir data;
    RelayProgram relay;
    XWindowClient::Connection x;
    XWindowClient::WindowId window = 0;
    std::unique_ptr<ChannelTest::Probe> addIn;
};

class DVRelayProgramWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_rig = new WindowRig();
        s_registered = s_rig->window != 0 && s_rig->Register();
    }
    static void TearDownTestSuite()
    {
        kill(s_rig->relay.Pid(), SIGTERM);
        const int status = s_rig->relay.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(lineStarting(*s_rig->addIn, "master-quit"), "master-quit");
        delete s_rig;
        s_rig = nullptr;
        RelayProgramTest::RemoveChannelNames(WindowRig::channelTag());
    }
    void SetUp() override { ASSERT_TRUE(s_registered); }

    RelayProgram& relay() { return s_rig->relay; }
    // Clicks the tab through the server until the window shows it.
    bool showTab(int index)
    {
        return clickAt(relay().Ask("tab-at " + std::to_string(index)))
            && TestSupport::PollUntil([&] { return currentTab() == index; }, WAIT_MS);
    }
    // Fields of the "window" answer: title, minimum size, tabs, current, edit, menus.
    std::vector<std::string> windowFields()
    {
        std::vector<std::string> fields;
        std::istringstream in(relay().Ask("window"));
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        return fields;
    }
    int currentTab()
    {
        const auto fields = windowFields();
        return fields.size() == 6 ? std::stoi(fields[3]) : -1;
    }
    // The sheet's row double-clicked through the server (one time stamp for
    // both clicks, XWindowClient::SendDoubleClick); the content request it brought.
    std::string doubleClickQuotes()
    {
        int x = 0, y = 0, windowX = 0, windowY = 0;
        if (!placeOf(relay().Ask(std::string("item-at ") + QUOTES_BOOK + "\t行情"), x, y))
            return "no place";
        const XWindowClient::WindowId shown = s_rig->x.WindowAt(x, y, &windowX, &windowY);
        if (shown == 0 || !s_rig->x.SendDoubleClick(shown, windowX, windowY))
            return "no click";
        return s_rig->awaited("asked MES_AI_GET_CONTENT");
    }
    // The window's pixels once what it painted for the last answer has
    // reached the server: a verb more is one more round of its event loop,
    // whose posted paints run before its input is read.
    QImage settledGrab()
    {
        relay().Ask("window");
        return grab(s_rig->x, s_rig->window);
    }
    // Opens Edit, then clicks its item.
    bool editMenuItem(const std::string& text)
    {
        return clickAt(relay().Ask("menu-at")) && clickAt(relay().WaitAnswerStarting("action-at " + text, "at "));
    }

    static WindowRig* s_rig;
    static bool s_registered;
};

WindowRig* DVRelayProgramWindow::s_rig = nullptr;
bool DVRelayProgramWindow::s_registered = false;

TEST_F(DVRelayProgramWindow, TitleMinimumSizeTabsAndTheEditMenuPerTab)
{
    ASSERT_TRUE(showTab(0));
    const auto fields = windowFields();
    ASSERT_EQ(fields.size(), 6U);
    EXPECT_EQ(fields[0], std::string("window ") + CHINESE_TITLE);
    EXPECT_EQ(fields[1], "722x500");
    EXPECT_EQ(fields[2], "加载项管理,表格查看,加载项日志,数据服务日志");
    EXPECT_EQ(fields[4], "0");
    EXPECT_EQ(fields[5], "系统(&S),编辑(&E),帮助(&H)");
    // What the server holds for a window manager.
    const auto hints = TestSupport::RunCommand({"xprop", "-id", std::to_string(s_rig->window), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.output.find("program specified minimum size: 722 by 500"), std::string::npos) << hints.output;
    const QImage tree = settledGrab();
    EXPECT_TRUE(DesktopTest::ShowsText(tree, 200));
    WidgetTestSupport::SaveArtifact(tree, "relay_program_tree");

    const struct {
        int tab;
        const char* edit;
    } rows[] = {{1, "0"}, {2, "1"}, {3, "1"}, {0, "0"}, {3, "1"}, {1, "0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tab);
        ASSERT_TRUE(showTab(row.tab));
        EXPECT_EQ(windowFields().at(4), row.edit);
    }
}

TEST_F(DVRelayProgramWindow, ADoubleClickShowsTheSheetWhileTheWindowKeepsPainting)
{
    ASSERT_TRUE(showTab(0));
    ASSERT_EQ(s_rig->lineAfter("mode hold", "mode "), "mode hold");
    const std::string asked = doubleClickQuotes();
    EXPECT_EQ(asked.rfind(std::string("asked MES_AI_GET_CONTENT ") + QUOTES_BOOK + "\t行情\t", 0), 0U) << asked;
    const QImage tree = settledGrab();

    // The add-in holds its answer: the window takes a click and paints it.
    ASSERT_TRUE(showTab(2));
    // The page shows the request sent (the relay logs it after the send) and no answer yet.
    std::string log;
    EXPECT_TRUE(TestSupport::PollUntil([&] {
        log = relay().Ask("log ailog");
        return log.find("]发送消息(获取表单内容)至消息通道(1)。", log.rfind('\t')) != std::string::npos;
    }, WAIT_MS)) << log;
    const QImage during = settledGrab();
    EXPECT_TRUE(DesktopTest::ShowsText(during, 200));
    EXPECT_TRUE(during != tree);
    WidgetTestSupport::SaveArtifact(during, "relay_program_during_held_fetch");
    EXPECT_EQ(relay().Ask("sheet").rfind(std::string("sheet ") + QUOTES_BOOK + "\t行情\t3x2", 0), std::string::npos);

    ASSERT_EQ(s_rig->lineAfter("mode answer", "mode "), "mode answer");
    EXPECT_EQ(s_rig->linesAfter("release", {"released", "answered MES_AI_CONTENT"}),
              (std::vector<std::string>{"released", "answered MES_AI_CONTENT"}));
    // The fetch ended: ExcelViewer comes to the front with the sheet.
    EXPECT_TRUE(TestSupport::PollUntil([&] { return currentTab() == 1; }, WAIT_MS));
    EXPECT_EQ(relay().Ask("sheet"), std::string("sheet ") + QUOTES_BOOK + "\t行情\t3x2");
    EXPECT_TRUE(relay().WaitAnswer("view", "view 3x2\t000001,平安银行"));
    const QImage shown = settledGrab();
    EXPECT_TRUE(DesktopTest::ShowsText(shown, 200));
    EXPECT_TRUE(shown != during);
    WidgetTestSupport::SaveArtifact(shown, "relay_program_fetched_sheet");
}

TEST_F(DVRelayProgramWindow, AChangeOfTheShownSheetRefetchesItAndOfAnotherFetchesNothing)
{
    if (relay().Ask("sheet") != std::string("sheet ") + QUOTES_BOOK + "\t行情\t3x2") {
        ASSERT_TRUE(showTab(0));
        ASSERT_EQ(doubleClickQuotes().rfind("asked MES_AI_GET_CONTENT", 0), 0U);
        ASSERT_TRUE(relay().WaitAnswer("sheet", std::string("sheet ") + QUOTES_BOOK + "\t行情\t3x2"));
    }
    ASSERT_TRUE(relay().WaitAnswer("view", "view 3x2\t000001,平安银行"));
    ASSERT_EQ(currentTab(), 1);  // ExcelViewer in front since the fetch
    const QImage before = settledGrab();
    TestSupport::WriteFile(s_rig->data.file("quotes4.tsv"), "代码\t名称\n600000\t浦发银行\n000001\t平安银行\n600036\t招商银行\n");
    ASSERT_EQ(s_rig->lineAfter(std::string("sheet ") + QUOTES_BOOK + "\t行情\t" + s_rig->data.file("quotes4.tsv"), "sheet "),
              "sheet 4 2");
    // The other sheet's notice first: the next request is the shown sheet's.
    ASSERT_EQ(s_rig->lineAfter(std::string("notice-content ") + QUOTES_BOOK + "\t自选", "sent"), "sent");
    const auto lines = s_rig->linesAfter(std::string("notice-content ") + QUOTES_BOOK + "\t行情", {"sent", "asked "});
    ASSERT_EQ(lines[0], "sent");
    const std::string asked = lines[1];
    EXPECT_EQ(asked.rfind(std::string("asked MES_AI_GET_CONTENT ") + QUOTES_BOOK + "\t行情\t", 0), 0U) << asked;
    EXPECT_TRUE(relay().WaitAnswer("sheet", std::string("sheet ") + QUOTES_BOOK + "\t行情\t4x2"));
    // The view rebuilt on the GUI thread.
    EXPECT_TRUE(relay().WaitAnswer("view", "view 4x2\t600036,招商银行"));
    const QImage refetched = settledGrab();
    EXPECT_TRUE(refetched != before);  // the new row drawn
    WidgetTestSupport::SaveArtifact(refetched, "relay_program_refetched_sheet");
}

TEST_F(DVRelayProgramWindow, SaveAndClearOfALogPage)
{
    ASSERT_TRUE(showTab(2));
    ASSERT_EQ(windowFields().at(4), "1");
    const std::string log = relay().Ask("log ailog");  // the registration's lines at least
    ASSERT_EQ(log.rfind("log ", 0), 0U);
    ASSERT_NE(log, "log 0");

    ASSERT_TRUE(editMenuItem("保存"));
    ASSERT_TRUE(relay().WaitAnswer("dialog", "dialog 保存日志文件"));
    const auto dialogs = s_rig->x.MappedWindows("保存日志文件");
    ASSERT_EQ(dialogs.size(), 1U);
    const QImage dialog = grab(s_rig->x, dialogs.front());
    EXPECT_TRUE(DesktopTest::ShowsText(dialog, 200));
    WidgetTestSupport::SaveArtifact(dialog, "relay_program_save_dialog");
    // The dialog starts in the application folder; a name typed there.
    ASSERT_EQ(TestSupport::RunCommand({"xdotool", "type", "--delay", "30", "ailog.log"}).exitCode, 0);
    ASSERT_EQ(TestSupport::RunCommand({"xdotool", "key", "Return"}).exitCode, 0);
    const std::string saved = relay().File("ailog.log");
    ASSERT_TRUE(TestSupport::PollUntil([&] { return relay().Ask("dialog") == "dialog" && fs::exists(saved); }, WAIT_MS));
    const std::string text = TestSupport::ReadFile(saved);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_EQ(log, "log " + std::to_string(lines) + "\t" + text.substr(0, text.find('\n')) + "\t"
                       + text.substr(text.rfind('\n') + 1))
        << text;

    ASSERT_TRUE(editMenuItem("清除"));
    EXPECT_TRUE(relay().WaitAnswer("log ailog", "log 0"));
    const QImage cleared = settledGrab();
    // No text left on the page below its first line (the caret's).
    EXPECT_EQ(WidgetTestSupport::DarkPixels(cleared.copy(10, 80, cleared.width() - 20, cleared.height() - 90)), 0);
    WidgetTestSupport::SaveArtifact(cleared, "relay_program_cleared_log");
}

// On the window's channel, with its name locks: the box titled "error", on
// the server; the first relay goes on.
TEST_F(DVRelayProgramWindow, ASecondRelayShowsInitialFailedTitledError)
{
    RelayProgram second(RelayOptions{WindowRig::channelTag(), "", "", relay().File("runtime")});
    const XWindowClient::WindowId box = DesktopTest::WaitMapped(s_rig->x, "error", "", WAIT_MS);
    ASSERT_NE(box, 0U);
    // Its verbs answer inside the box's loop.
    EXPECT_EQ(second.Ask("dialog"), "dialog error");
    const QImage shot = grab(s_rig->x, box);
    EXPECT_TRUE(DesktopTest::ShowsText(shot, 40));
    WidgetTestSupport::SaveArtifact(shot, "relay_initial_failed");
    ASSERT_TRUE(s_rig->x.SendKey(box, XK_Return));
    const int status = second.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(windowFields().at(0), std::string("window ") + CHINESE_TITLE);  // the first one answers
    EXPECT_EQ(s_rig->x.MappedWindows(CHINESE_TITLE).size(), 1U);
    EXPECT_TRUE(s_rig->x.MappedWindows(TITLE).empty());
}

// A relay of its own with a spreadsheet host, at the default quit wait: one
// that ended without its time-out line ended on the confirmation.
TEST(DVRelayProgramClose, ClosingTheWindowTellsTheHostAndEndsOnItsConfirmation)
{
    const std::string tag = std::string(std::getenv("DV_CHANNEL_TAG")) + "-close";
    RelayProgram relay(RelayOptions{tag, "", "", ""});
    XWindowClient::Connection x;
    const XWindowClient::WindowId window = DesktopTest::WaitMapped(x, TITLE, "", WAIT_MS);
    ASSERT_NE(window, 0U);
    TestSupport::TempDir folder;
    ScopedVariable channel("DV_CHANNEL_TAG", tag);
    RelaySheetHost::Host host(folder.file("host"));
    ASSERT_TRUE(host.Ready());
    ASSERT_EQ(host.ClickRelayButton(), RelaySheetHost::Host::LinkedBox());

    ASSERT_TRUE(x.SendDeleteWindow(window));
    EXPECT_EQ(host.NextLine(), RelaySheetHost::Host::LeftBox());
    const int status = relay.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(TestSupport::ReadFile(relay.File("DVRelay_log/error.log")).find("AI dose not respond"), std::string::npos);
    EXPECT_EQ(host.Quit(), 0);
    EXPECT_EQ(host.Rest(), "unload: yes\n");
    RelayProgramTest::RemoveChannelNames(tag);
}

} // namespace
} // namespace DVRelayProgram_test
