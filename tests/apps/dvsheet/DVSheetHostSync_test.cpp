// The synchronise command through libDVSheet.so in the spreadsheet host on an
// X server, against the relay program and its sheet hosts (RelayHostsRig.h,
// started once for the program): the address dialog, the tree dialog with
// the workbooks and sheets, a double click that makes, writes and refreshes
// the local copy (in the private folder only) as the source host's cells
// change, double clicks that do nothing, and the failed fetches' boxes. The
// formservice-fixture program stands in only where no honest service would
// do it: the notice while it stalls the tree fetch, and hostile names.
// Screenshots in build/artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>

#ifdef DV_WITH_CALC
#include "CalcOffice.h"
#endif
#include "DesktopTestSupport.h"
#include "EPIFProbeChild.h"
#include "HostileNames.h"
#include "RelayHostsRig.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XWindowClient.h"

namespace DVSheetHostSync_test {

namespace {

using TestSupport::TempDir;
using TestSupport::WriteFile;

constexpr int WAIT_MS = 20000;   // bounds a failure only
const std::string LOCAL = "行情表.dvbook@127_0_0_1.xls";

// The host's lines through the one that starts with the prefix; the last is
// empty when it did not come.
std::vector<std::string> until(ChannelTest::Probe& host, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (;;) {
        const std::string line = host.Read(WAIT_MS);
        lines.push_back(line);
        if (line.empty() || line.rfind(prefix, 0) == 0)
            return lines;
    }
}

// A control of a template in dialog units.
struct TemplateControl
{
    std::string name;
    int x, y, width, height;
};

int scaled(int units, int pixels, int templateUnits)
{
    return static_cast<int>(std::lround(static_cast<double>(units) * pixels / templateUnits));
}

// "dialog geometry"'s lines against the template: every control in the
// template's proportions of the dialog's size, within 2 px; the CJK face.
void expectTemplate(const std::vector<std::string>& lines, int width, int height,
                    const std::vector<TemplateControl>& controls)
{
    ASSERT_GE(lines.size(), controls.size() + 2);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "size: %d %d", &w, &h), 2) << lines[0];
    for (const TemplateControl& c : controls) {
        const std::string prefix = "control " + c.name + ": ";
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_NE(line, lines.end()) << c.name;
        int x = 0, y = 0, cw = 0, ch = 0;
        ASSERT_EQ(std::sscanf(line->c_str() + prefix.size(), "%d %d %d %d", &x, &y, &cw, &ch), 4) << *line;
        EXPECT_NEAR(x, scaled(c.x, w, width), 2) << *line;
        EXPECT_NEAR(y, scaled(c.y, h, height), 2) << *line;
        EXPECT_NEAR(cw, scaled(c.width, w, width), 2) << *line;
        EXPECT_NEAR(ch, scaled(c.height, h, height), 2) << *line;
    }
    EXPECT_EQ(lines.back(), "font: " + WidgetTestSupport::SimSunFace().toStdString());
}

// A form service over a folder of workbooks, its port printed at the start.
struct Service
{
    Service(const std::string& books, const std::vector<std::string>& switches)
    {
        std::vector<std::string> arguments = {"--port", "0", "--books", books};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        program = std::make_unique<ChannelTest::Probe>(DV_FIXTURE_PROGRAM, arguments);
        const std::string line = program->Read(WAIT_MS);
        port = line.rfind("listening on ", 0) == 0 ? std::stoi(line.substr(13)) : 0;
    }
    std::unique_ptr<ChannelTest::Probe> program;
    int port = 0;
};

class DVSheetHostSync : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::signal(SIGPIPE, SIG_IGN);
        s_dir = new TempDir;
        writeSheet("行情表.dvbook", "小表", "代码\t名称\n600000\t浦发银行\n");
        writeSheet("行情表.dvbook", "第二", "x\n");
        writeSheet("持仓.dvbook", "持仓", "600000\t100\n");
#ifdef DV_WITH_CALC
        s_office = new CalcOffice::Office;
#endif
        s_hostile = new Service(s_dir->file("books"), {"--hostile"});
        std::filesystem::create_directories(s_dir->file("config/Drovane"));
        std::filesystem::create_directories(s_dir->file("product"));
        std::filesystem::create_directories(s_dir->file("tmp"));
        WriteFile(s_dir->file("config/Drovane/registry.ini"),
                  "[Software/Drovane]\nInstall_Dir=" + s_dir->file("product") + "\n");
        WriteFile(s_dir->file("tmp/canary"), "untouched\n");
        setenv("XDG_CONFIG_HOME", s_dir->file("config").c_str(), 1);
        setenv("TMPDIR", s_dir->file("tmp").c_str(), 1);
        setenv("DV_TEST_BOX_LOG", s_dir->file("boxes.txt").c_str(), 1);
        setenv("DV_CHANNEL_TAG", ("dvsheet-sync-" + std::to_string(getpid())).c_str(), 1);
        ChannelTest::Probe registering(DV_SHEETHOST_PROGRAM, {"--register", DV_SHEET_LIBRARY});
        ASSERT_EQ(registering.Read(WAIT_MS).rfind("registered: ", 0), 0u);
        registering.Finish();
        // The sources: 持仓 on a host of its own, so the relay's lines tell its fetches apart.
        RelayHostsRig::Rig& rig = RelayHostsRig::Get();
        ASSERT_TRUE(rig.Ready()) << rig.Error();
        s_source = rig.AddHost("sync", {{"行情表.dvbook", {{"小表", "代码\t名称\n600000\t浦发银行\n"}, {"第二", "x\n"}}}});
        ASSERT_NE(s_source, nullptr) << rig.Error();
        s_holdings = rig.AddHost("holdings", {{"持仓.dvbook", {{"持仓", "600000\t100\n"}}}});
        ASSERT_NE(s_holdings, nullptr) << rig.Error();
        s_port = rig.Port();
    }
    static void TearDownTestSuite()
    {
        for (RelayHostsRig::Host* host : {s_source, s_holdings})
            if (host != nullptr)
                RelayHostsRig::Get().RemoveHost(host);
        s_source = s_holdings = nullptr;
        delete s_hostile;
#ifdef DV_WITH_CALC
        delete s_office;
        s_office = nullptr;
#endif
        for (const char* name : {"XDG_CONFIG_HOME", "TMPDIR", "DV_TEST_BOX_LOG", "DV_CHANNEL_TAG", "DV_TEST_CDB_PORT"})
            unsetenv(name);
        delete s_dir;
    }
    static void writeSheet(const std::string& book, const std::string& sheet, const std::string& tsv)
    {
        std::filesystem::create_directories(s_dir->file("books/" + book));
        WriteFile(s_dir->file("books/" + book + "/" + sheet + ".tsv"), tsv);
    }

    // The host on the X server, its errors among its lines, its client-database
    // loop pointed at the service.
    // officePipe: over that Calc, else over our own application.
    std::unique_ptr<ChannelTest::Probe> startHost(int port, const std::string& officePipe = "")
    {
        setenv("DV_TEST_CDB_PORT", std::to_string(port).c_str(), 1);
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", DV_SHEETHOST_PROGRAM, "--hidden",
                                              "--addin", "DV_Sheet.Connect"};
        if (!officePipe.empty())
            arguments.insert(arguments.end(), {"--calc", officePipe});
        arguments.push_back("-");
        return std::make_unique<ChannelTest::Probe>("/bin/sh", arguments);
    }
    // Each case over our own application (officePipe empty) or over that Calc.
    void copyAndFollow(const std::string& officePipe);
    void stallAndFail(const std::string& officePipe);
    void closeACopy(const std::string& officePipe);
    void failDialogVerbs(const std::string& officePipe);
    void writeHostileNames(const std::string& officePipe);
    // Waits for the window of that title to show text, saves it as an artifact.
    QImage shoot(const std::string& title, const std::string& artifact)
    {
        XWindowClient::Connection x;
        EXPECT_TRUE(x.IsOpen());
        QImage image;
        const auto window = DesktopTest::WaitMapped(x, title, "", WAIT_MS, [&] {
            const auto windows = x.MappedWindows(title);
            if (windows.size() != 1)
                return false;
            image = DesktopTest::ToImage(x.Grab(windows.front()));
            return DesktopTest::ShowsText(image, 50);
        });
        EXPECT_NE(window, 0u) << title;
        if (window != 0)
            WidgetTestSupport::SaveArtifact(image, artifact);
        return image;
    }
    std::vector<std::string> boxes() const { return TestSupport::ReadLines(s_dir->file("boxes.txt")); }

    // The relay's lines of content answers, from the line after `cursor` on:
    // the next one's add-in id (0 when none came); `cursor` moves past it.
    static unsigned nextContentAnswer(std::size_t& cursor)
    {
        const std::string answer = "Receive input message MES_AI_CONTENT from message queue ";
        RelayHostsRig::Child& relay = RelayHostsRig::Get().Relay();
        const long at = relay.WaitLine(cursor, [&](const std::string& line) { return line.rfind(answer, 0) == 0; });
        if (at < 0)
            return 0;
        cursor = static_cast<std::size_t>(at) + 1;
        return static_cast<unsigned>(std::stoul(relay.Lines()[static_cast<std::size_t>(at)].substr(answer.size())));
    }

    static TempDir* s_dir;
    static RelayHostsRig::Host* s_source;
    static RelayHostsRig::Host* s_holdings;
    static int s_port;
    static Service* s_hostile;
#ifdef DV_WITH_CALC
    static CalcOffice::Office* s_office;
#endif
};

TempDir* DVSheetHostSync::s_dir = nullptr;
RelayHostsRig::Host* DVSheetHostSync::s_source = nullptr;
RelayHostsRig::Host* DVSheetHostSync::s_holdings = nullptr;
int DVSheetHostSync::s_port = 0;
Service* DVSheetHostSync::s_hostile = nullptr;
#ifdef DV_WITH_CALC
CalcOffice::Office* DVSheetHostSync::s_office = nullptr;
#endif

// A script word holding the text whatever it is.
std::string quoted(const std::string& text)
{
    std::string word = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

// Every path below the folder, relative to it.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().string().substr(folder.size()));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The same over both hosts: over Calc the copy is a real .xls file.
void DVSheetHostSync::copyAndFollow(const std::string& officePipe)
{
    ASSERT_GT(s_port, 0);
    // The source as the fixture made it (an earlier run changed it).
    ASSERT_TRUE(s_source->Show("行情表.dvbook", "小表", "代码\t名称\n600000\t浦发银行\n"));
    const std::vector<std::string> before = filesBelow(s_dir->file("tmp"));
    auto host = startHost(s_port, officePipe);
    host->Tell("click 与数据源同步");
    host->Tell("dialog caption");
    EXPECT_EQ(until(*host, "caption: ").back(), "caption: IP地址输入");
    host->Tell("dialog geometry");
    expectTemplate(until(*host, "font: "), 120, 52, {{"202", 10, 9, 100, 15}, {"1", 4, 32, 50, 14}, {"2", 65, 32, 50, 14}});
    // 256 cannot be typed; the second field stays blank.
    host->Tell("dialog fill 127 \"\" 256 1");
    host->Tell("dialog texts");
    EXPECT_EQ(until(*host, "button: Cancel"),
              (std::vector<std::string>{"address: 127..25.1", "button: OK [default]", "button: Cancel"}));
    host->Tell("dialog fill 127 \"\" 0 1");
    host->Tell("dialog texts");
    EXPECT_EQ(until(*host, "button: Cancel").front(), "address: 127..0.1");
    shoot("IP地址输入", "dvsheet_host_ip_input");
    host->Tell("dialog press OK");
    host->Tell("dialog caption");
    EXPECT_EQ(until(*host, "caption: ").back(), "caption: 数据库选择");
    host->Tell("dialog geometry");
    expectTemplate(until(*host, "font: "), 272, 186, {{"201", 7, 6, 258, 149}, {"2", 215, 163, 50, 14}});
    host->Tell("dialog expand");
    host->Tell("dialog texts");
    EXPECT_EQ(until(*host, "button: 关闭"),
              (std::vector<std::string>{"tree:", "  IP: 127.0.0.1", "    历史.dvbook", "      日线", "    持仓.dvbook",
                                        "      持仓", "    行情.dvbook", "      自选", "      行情", "    行情表.dvbook",
                                        "      小表", "      第二", "button: 关闭"}));
    shoot("数据库选择", "dvsheet_host_db_tree");

    // The server and a workbook do nothing; the sheet is copied.
    host->Tell("dialog dblclick \"IP: 127.0.0.1\"");
    host->Tell("dialog dblclick \"IP: 127.0.0.1\" 行情表.dvbook");
    host->Tell("dialog dblclick \"IP: 127.0.0.1\" 行情表.dvbook 小表");
    host->Tell("dialog press 关闭");
    host->Tell("dump " + LOCAL + " 小表");
    EXPECT_EQ(until(*host, "600000"), (std::vector<std::string>{"代码\t名称", "600000\t浦发银行"}));

    // The source host's next change reaches the copy at a refresh.
    ASSERT_TRUE(s_source->Show("行情表.dvbook", "小表", "代码\t名称\n600000\t改了\n"));
    const auto changed = std::chrono::steady_clock::now();
    std::string row;
    while (row != "600000\t改了" && std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(WAIT_MS)) {
        host->Tell("wait 100");
        host->Tell("dump " + LOCAL + " 小表");
        row = until(*host, "600000").back();
    }
    EXPECT_EQ(row, "600000\t改了");
    RecordProperty("refresh_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - changed).count()));

    // The copy lives in the private folder under the temporary one; nothing else was written there.
    // (An earlier run's folder stays; Calc keeps its lock file beside the open copy.)
    std::vector<std::string> made;
    for (const std::string& path : filesBelow(s_dir->file("tmp")))
        if (std::find(before.begin(), before.end(), path) == before.end())
            made.push_back(path);
    ASSERT_EQ(made.size(), officePipe.empty() ? 2u : 3u) << ::testing::PrintToString(made);
    EXPECT_EQ(made[0], "/DVSheet-" + made[0].substr(9, 6));
    if (!officePipe.empty()) {
        EXPECT_EQ(made[1], made[0] + "/.~lock." + LOCAL + "#");
    }
    EXPECT_EQ(made.back(), made[0] + "/" + LOCAL);
    EXPECT_NE(std::find(before.begin(), before.end(), "/canary"), before.end());
    EXPECT_EQ(TestSupport::ReadFile(s_dir->file("tmp/canary")), "untouched\n");

    host->Tell("quit");
    EXPECT_EQ(until(*host, "unload: ").back(), "unload: yes");
    EXPECT_EQ(host->Finish(), 0);
}

TEST_F(DVSheetHostSync, TheDialogsCopyASheetThatThenFollowsTheSourceHost) { copyAndFollow(""); }

#ifdef DV_WITH_CALC
TEST_F(DVSheetHostSync, InCalcTheDialogsCopyASheetThatThenFollowsTheSourceHost) { copyAndFollow(s_office->Pipe()); }
#endif

// A service of its own for each run: it goes in the middle.
void DVSheetHostSync::stallAndFail(const std::string& officePipe)
{
    auto stalled = std::make_unique<Service>(s_dir->file("books"), std::vector<std::string>{"--stall", "600"});
    ASSERT_GT(stalled->port, 0);
    const std::size_t before = boxes().size();
    auto host = startHost(stalled->port, officePipe);
    host->Tell("click 与数据源同步");
    host->Tell("dialog fill 127 \"\" 0 1");
    host->Tell("dialog press OK");
    const QImage notice = shoot("连接数据库", "dvsheet_host_connect_notice");
    EXPECT_FALSE(notice.isNull());
    // The stalled service goes: the tree fetch fails.
    stalled.reset();
    host->Tell("waitbox " + std::to_string(before + 1));
    host->Tell("dialog caption");   // no dialog: the command has ended
    EXPECT_EQ(until(*host, "sheethost: line").back().rfind("sheethost: line", 0), 0u);
    ASSERT_EQ(boxes().size(), before + 1);
    EXPECT_EQ(boxes().back(), "出错\t连接数据库失败！");
    const int status = host->Finish();   // the failed verb ended the script
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    // A tree fetched, then the sheet's fetch fails: the sheet is gone from its host.
    auto again = startHost(s_port, officePipe);
    again->Tell("click 与数据源同步");
    again->Tell("dialog fill 127 0 0 1");
    again->Tell("dialog press OK");
    again->Tell("dialog caption");
    EXPECT_EQ(until(*again, "caption: ").back(), "caption: 数据库选择");
    s_holdings->Script().Tell("rename 持仓.dvbook 持仓 旧仓");
    ASSERT_TRUE(s_holdings->Dump("持仓.dvbook", "旧仓", "600000\t100").back() == "600000\t100");
    again->Tell("dialog dblclick \"IP: 127.0.0.1\" 持仓.dvbook 持仓");
    again->Tell("waitbox " + std::to_string(before + 2));
    again->Tell("dialog caption");   // the tree dialog stays open
    EXPECT_EQ(until(*again, "caption: ").back(), "caption: 数据库选择");
    EXPECT_EQ(boxes().back(), "出错\t获取数据失败！");
    again->Tell("dialog press 关闭");
    again->Tell("quit");
    EXPECT_EQ(until(*again, "unload: ").back(), "unload: yes");
    EXPECT_EQ(again->Finish(), 0);
    s_holdings->Script().Tell("rename 持仓.dvbook 旧仓 持仓");
    EXPECT_TRUE(RelayHostsRig::Get().WaitTreeHolds({"\t持仓.dvbook", "\t\t持仓"}));
}

TEST_F(DVSheetHostSync, TheNoticeShowsWhileTheTreeFetchStallsAndEachFailureHasItsBox) { stallAndFail(""); }

// The refresh fetches each watched sheet every pass; a closed copy's sheet is
// fetched no more. Passes run on the application thread, like the close, and
// fetch their sheets in the entries' order (持仓 before 行情表), so after the
// first 小表 fetch read past the close no 持仓 fetch may come. The relay's
// line for each content answer names the add-in: 持仓's host is not 行情表's.
void DVSheetHostSync::closeACopy(const std::string& officePipe)
{
    ASSERT_GT(s_port, 0);
    const unsigned holdings = s_holdings->Id(), quotes = s_source->Id();
    ASSERT_NE(holdings, 0u);
    ASSERT_NE(quotes, 0u);
    std::size_t cursor = RelayHostsRig::Get().Relay().LineCount();
    auto host = startHost(s_port, officePipe);
    host->Tell("click 与数据源同步");
    host->Tell("dialog fill 127 0 0 1");
    host->Tell("dialog press OK");
    host->Tell("dialog dblclick \"IP: 127.0.0.1\" 持仓.dvbook 持仓");
    host->Tell("dialog dblclick \"IP: 127.0.0.1\" 行情表.dvbook 小表");
    host->Tell("dialog press 关闭");
    // The two copies' fetches, then a refresh of both.
    EXPECT_EQ(nextContentAnswer(cursor), holdings);
    EXPECT_EQ(nextContentAnswer(cursor), quotes);
    EXPECT_EQ(nextContentAnswer(cursor), holdings);
    host->Tell("close 持仓.dvbook@127_0_0_1.xls");
    host->Tell("new");
    EXPECT_EQ(until(*host, "Book").back().rfind("Book", 0), 0u);
    cursor = RelayHostsRig::Get().Relay().LineCount();
    unsigned id = 0;
    while ((id = nextContentAnswer(cursor)) != quotes && id != 0) {
    }
    ASSERT_EQ(id, quotes);
    EXPECT_EQ(nextContentAnswer(cursor), quotes);
    EXPECT_EQ(nextContentAnswer(cursor), quotes);
    host->Tell("quit");
    EXPECT_EQ(until(*host, "unload: ").back(), "unload: yes");
    EXPECT_EQ(host->Finish(), 0);
}

TEST_F(DVSheetHostSync, ClosingACopyForgetsItsEntry) { closeACopy(""); }

// A dialog verb that cannot act is one clear error line; the open dialog is
// closed, so the click that opened it ends, and the script ends with exit 1.
void DVSheetHostSync::failDialogVerbs(const std::string& officePipe)
{
    struct Case
    {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"dialog", "sheethost: dialog needs a verb: caption, texts, geometry, fill, press, expand, dblclick, close"},
        {"dialog frobnicate", "sheethost: unknown dialog verb \"frobnicate\""},
        {"dialog press 确定", "sheethost: no button \"确定\" to press"},
        {"dialog fill 1 2 3 4 5", "sheethost: the dialog has 4 fields, not 5"},
        {"dialog dblclick \"IP: 127.0.0.1\"", "sheethost: the dialog has no tree"},
        {"dialog caption extra", "sheethost: unknown dialog verb \"caption\""},
    };
    for (const Case& c : cases) {
        auto host = startHost(s_port, officePipe);
        host->Tell("click 与数据源同步");
        host->Tell(c.line);
        EXPECT_EQ(until(*host, "sheethost: ").back(), c.error) << c.line;
        EXPECT_EQ(until(*host, "sheethost: line").back(), std::string("sheethost: line 2: ") + c.line);
        EXPECT_EQ(until(*host, "unload: ").back(), "unload: yes") << c.line;
        const int status = host->Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.line << " " << status;
    }
    // In the tree dialog: a path that names no item.
    auto host = startHost(s_port, officePipe);
    host->Tell("click 与数据源同步");
    host->Tell("dialog fill 127 0 0 1");
    host->Tell("dialog press OK");
    host->Tell("dialog dblclick \"IP: 127.0.0.1\" 行情表.dvbook 没有");
    EXPECT_EQ(until(*host, "sheethost: ").back(), "sheethost: no tree item at that path");
    EXPECT_EQ(until(*host, "unload: ").back(), "unload: yes");
    const int status = host->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // No dialog open at all.
    auto idle = startHost(s_port, officePipe);
    idle->Tell("dialog caption");
    EXPECT_EQ(until(*idle, "sheethost: ").back(), "sheethost: no dialog is open");
    idle->Finish();
}

TEST_F(DVSheetHostSync, ADialogVerbThatCannotActEndsTheScriptWithItsError) { failDialogVerbs(""); }

void DVSheetHostSync::writeHostileNames(const std::string& officePipe)
{
    ASSERT_GT(s_hostile->port, 0);
    const std::vector<std::string> before = filesBelow(s_dir->file("tmp"));
    auto host = startHost(s_hostile->port, officePipe);
    host->Tell("click 与数据源同步");
    host->Tell("dialog fill 127 0 0 1");
    host->Tell("dialog press OK");
    host->Tell("dialog texts");
    const std::vector<std::string> tree = until(*host, "button: 关闭");
    auto shown = [&](const std::string& line) { return std::find(tree.begin(), tree.end(), line) != tree.end(); };
    // Each hostile workbook's sheet, and each hostile sheet of the plain workbook, that the tree shows.
    int clicked = 0;
    for (const std::wstring& wide : TestSupport::HostileNames()) {
        const std::string name = QString::fromStdWString(wide).toUtf8().toStdString();
        if (shown("    " + name)) {
            host->Tell("dialog dblclick \"IP: 127.0.0.1\" " + quoted(name) + " 表");
            ++clicked;
        }
        if (shown("      " + name)) {
            host->Tell("dialog dblclick \"IP: 127.0.0.1\" book.xls " + quoted(name));
            ++clicked;
        }
    }
    EXPECT_GE(clicked, 10);
    host->Tell("dialog press 关闭");
    host->Tell("quit");
    EXPECT_EQ(until(*host, "unload: ").back(), "unload: yes");
    EXPECT_EQ(host->Finish(), 0);

    // What is new is files directly in one new private folder.
    std::vector<std::string> added;
    for (const std::string& path : filesBelow(s_dir->file("tmp")))
        if (std::find(before.begin(), before.end(), path) == before.end())
            added.push_back(path);
    ASSERT_GE(added.size(), 2u);
    const std::string folder = added.front();
    EXPECT_EQ(folder.rfind("/DVSheet-", 0), 0u) << folder;
    for (std::size_t i = 1; i < added.size(); ++i) {
        EXPECT_EQ(added[i].rfind(folder + "/", 0), 0u) << added[i];
        EXPECT_EQ(added[i].find('/', folder.size() + 1), std::string::npos) << added[i];
    }
    EXPECT_EQ(TestSupport::ReadFile(s_dir->file("tmp/canary")), "untouched\n");
}

TEST_F(DVSheetHostSync, HostileNamesWriteOnlyInsideThePrivateFolder) { writeHostileNames(""); }

#ifdef DV_WITH_CALC
TEST_F(DVSheetHostSync, InCalcTheNoticeShowsWhileTheTreeFetchStallsAndEachFailureHasItsBox)
{
    stallAndFail(s_office->Pipe());
}
TEST_F(DVSheetHostSync, InCalcClosingACopyForgetsItsEntry) { closeACopy(s_office->Pipe()); }
TEST_F(DVSheetHostSync, InCalcADialogVerbThatCannotActEndsTheScriptWithItsError)
{
    failDialogVerbs(s_office->Pipe());
}
TEST_F(DVSheetHostSync, InCalcHostileNamesWriteOnlyInsideThePrivateFolder) { writeHostileNames(s_office->Pipe()); }
#endif

} // namespace

} // namespace DVSheetHostSync_test
