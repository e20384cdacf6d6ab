// The spreadsheet host's quit on an X server, the host in Chinese (the
// catalogues beside a copy of it): a value typed by hand into its grid (X
// clicks and keys), then the window's close asks (Escape cancels, Return
// saves); a SIGTERM keeps what was typed beside the file. Over a Calc with
// windows the same, typed through the office's own editing commands; what a
// feed writes alone is nobody's change; and closing Calc's window ends the
// host and the office. Screenshots in build/artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CalcOffice.h"
#include "DesktopTestSupport.h"
#include "EPIFProbeChild.h"
#include "SheetBookFile.h"
#include "SheetHostLines.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XWindowClient.h"

namespace SheetHostQuit_test {
namespace {

namespace fs = std::filesystem;
using TestSupport::TempDir;

constexpr int WAIT_MS = 20000;   // bounds a failure only

std::vector<std::string> until(ChannelTest::Probe& host, const std::string& prefix)
{
    return SheetHostLines::Until(host, prefix, WAIT_MS);
}

long millisecondsSince(std::chrono::steady_clock::time_point then)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count());
}

// The cell's text in a workbook file of ours, "" when it cannot be read.
std::string cellOfBook(const std::string& path, int row, int column)
{
    sheetapp::BookData book;
    std::string error;
    if (sheetapp::Failed(sheetapp::ReadBookFile(path, &book, &error)) || book.sheets.empty())
        return "unreadable: " + error;
    const std::vector<std::string> rows = SheetHostLines::LinesOf(sheetapp::SheetToTsv(book.sheets[0].cells));
    if (row > static_cast<int>(rows.size()))
        return "";
    std::string line = rows[static_cast<std::size_t>(row - 1)] + "\t";
    for (int c = 1; c < column; ++c)
        line.erase(0, line.find('\t') + 1);
    return line.substr(0, line.find('\t'));
}

// The sheet's XML of an .ods file.
std::string contentOfOds(const std::string& path)
{
    return TestSupport::RunCommand({"/usr/bin/python3", "-c",
                                    "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('content.xml').decode())",
                                    path})
        .output;
}

class SheetHostQuit : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::signal(SIGPIPE, SIG_IGN);
        s_dir = new TempDir;
        // The host and the catalogues it loads from its own folder.
        fs::create_directories(s_dir->file("program"));
        fs::copy_file(DV_SHEETHOST_PROGRAM, s_dir->file("program/sheethost"));
        fs::copy_file(DV_TRANSLATION_QM, s_dir->file("program/DV_ch.qm"));
        if (fs::exists("/usr/share/qt5/translations/qtbase_zh_CN.qm"))
            fs::copy_file("/usr/share/qt5/translations/qtbase_zh_CN.qm", s_dir->file("program/qt_zh_CN.qm"));
        fs::create_directories(s_dir->file("config"));
        fs::create_directories(s_dir->file("books"));
        setenv("XDG_CONFIG_HOME", s_dir->file("config").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("XDG_CONFIG_HOME");
        delete s_office;
        s_office = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    // One office with windows for the program's Calc cases, started at the first.
    static CalcOffice::Office& office()
    {
        if (!s_office)
            s_office = new CalcOffice::Office(true);
        return *s_office;
    }

    // The host with its window (no add-in), its error lines among its lines.
    static std::unique_ptr<ChannelTest::Probe> startHost(const std::string& officePipe = "")
    {
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", s_dir->file("program/sheethost")};
        if (!officePipe.empty())
            arguments.insert(arguments.end(), {"--calc", officePipe});
        arguments.push_back("-");
        return std::make_unique<ChannelTest::Probe>("/bin/sh", arguments);
    }
    // A workbook file of ours made by a host of its own, then a host over
    // the office with it open there.
    static std::unique_ptr<ChannelTest::Probe> openInCalc(const std::string& officePipe, const std::string& dvbook)
    {
        auto maker = startHost();
        maker->Tell("new");
        maker->Tell("set Book1 Sheet1 1 1 代码");
        maker->Tell("save Book1 \"" + dvbook + "\"");
        maker->Tell("quit");
        EXPECT_EQ(maker->Finish(), 0);
        auto host = startHost(officePipe);
        host->Tell("open \"" + dvbook + "\"");
        return host;
    }
    static XWindowClient::WindowId waitWindow(XWindowClient::Connection& x, const std::string& title,
                                              const std::string& type)
    {
        return DesktopTest::WaitMapped(x, title, type, WAIT_MS,
                                       [&] { return x.MappedWindows(title, type).size() == 1; });
    }
    // A click into the cell of the host's grid, the text typed key by key, Return.
    static void typeIntoGrid(XWindowClient::Connection& x, XWindowClient::WindowId window, ChannelTest::Probe& host,
                             const std::string& sheet, int row, int column, const std::string& digits)
    {
        host.Tell("cellat " + sheet + " " + std::to_string(row) + " " + std::to_string(column));
        const std::string at = until(host, "at ").back();
        int cx = 0, cy = 0;
        ASSERT_EQ(std::sscanf(at.c_str(), "at %d %d", &cx, &cy), 2) << at;
        ASSERT_TRUE(x.SendClick(window, cx, cy));
        for (const char c : digits)
            ASSERT_TRUE(x.SendKey(window, static_cast<unsigned long>(c)));
        ASSERT_TRUE(x.SendKey(window, XK_Return));
    }

    static TempDir* s_dir;
    static CalcOffice::Office* s_office;
};

TempDir* SheetHostQuit::s_dir = nullptr;
CalcOffice::Office* SheetHostQuit::s_office = nullptr;

// Our own host: typed into the grid; the close asks, Escape keeps the window,
// Return saves into the file. Again typed, a SIGTERM keeps it beside the file.
TEST_F(SheetHostQuit, OurHostAsksBeforeItClosesAndKeepsWhatWasTypedAtASigterm)
{
    const std::string book = s_dir->file("books/手输.dvbook");
    XWindowClient::Connection x;
    ASSERT_TRUE(x.IsOpen());
    {
        auto host = startHost();
        host->Tell("new");
        host->Tell("set Book1 Sheet1 1 1 代码");
        host->Tell("save Book1 \"" + book + "\"");
        const auto window = waitWindow(x, "手输.dvbook - 表格", "NORMAL");
        ASSERT_NE(window, 0u);
        typeIntoGrid(x, window, *host, "Sheet1", 2, 1, "600000");
        host->Tell("waitcell 手输.dvbook Sheet1 2 1 600000");
        EXPECT_EQ(until(*host, "cell ").back(), "cell 2 1: 600000");

        // The close box: the question, in Chinese; Escape is its Cancel.
        ASSERT_TRUE(x.SendDeleteWindow(window));
        QImage question;
        const auto box = DesktopTest::WaitMapped(x, "表格", "DIALOG", WAIT_MS, [&] {
            const auto boxes = x.MappedWindows("表格", "DIALOG");
            question = boxes.size() == 1 ? DesktopTest::ToImage(x.Grab(boxes.front())) : QImage();
            return DesktopTest::ShowsText(question, 50);
        });
        ASSERT_NE(box, 0u);
        WidgetTestSupport::SaveArtifact(question, "sheethost_quit_question");
        ASSERT_TRUE(x.SendKey(box, XK_Escape));
        host->Tell("dump 手输.dvbook Sheet1");   // still there, the change too
        EXPECT_EQ(until(*host, "600000").back(), "600000");
        EXPECT_EQ(cellOfBook(book, 2, 1), "");

        // Return: its default, 保存.
        ASSERT_TRUE(x.SendDeleteWindow(window));
        const auto again = waitWindow(x, "表格", "DIALOG");
        ASSERT_NE(again, 0u);
        ASSERT_TRUE(x.SendKey(again, XK_Return));
        const int status = host->Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(cellOfBook(book, 2, 1), "600000");
        EXPECT_FALSE(fs::exists(s_dir->file("books/手输.unsaved.dvbook")));
    }
    {
        auto host = startHost();
        host->Tell("open \"" + book + "\"");
        const auto window = waitWindow(x, "手输.dvbook - 表格", "NORMAL");
        ASSERT_NE(window, 0u);
        typeIntoGrid(x, window, *host, "Sheet1", 3, 1, "600036");
        host->Tell("waitcell 手输.dvbook Sheet1 3 1 600036");
        EXPECT_EQ(until(*host, "cell ").back(), "cell 3 1: 600036");
        // What a feed writes is not the user's: it alone would keep nothing.
        host->Tell("set 手输.dvbook Sheet1 4 1 feed");
        ASSERT_EQ(kill(host->Pid(), SIGTERM), 0);
        const std::string kept = s_dir->file("books/手输.unsaved.dvbook");
        EXPECT_EQ(until(*host, "sheethost: the changes").back(),
                  "sheethost: the changes made by hand to 手输.dvbook were not saved: kept in " + kept);
        const int status = host->Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(cellOfBook(kept, 3, 1), "600036");
        EXPECT_EQ(cellOfBook(kept, 2, 1), "600000");
        EXPECT_EQ(cellOfBook(book, 3, 1), "");   // the file as the user saved it
    }
}

// Over Calc: typed through the office's own editing; the host window's close
// asks about that workbook (answered Cancel by the script: printed); a SIGTERM
// keeps it beside its .ods. A workbook only the feed wrote keeps nothing.
TEST_F(SheetHostQuit, OverCalcWhatWasTypedInTheOfficeIsAskedForAndKeptAtASigterm)
{
    const std::string dvbook = s_dir->file("books/calcbook.dvbook");
    const std::string typed = s_dir->file("books/手输.ods"), fed = s_dir->file("books/fed.ods");
    XWindowClient::Connection x;
    ASSERT_TRUE(x.IsOpen());
    auto host = openInCalc(office().Pipe(), dvbook);
    host->Tell("save calcbook.dvbook \"" + typed + "\"");
    host->Tell("new");
    const std::string fresh = until(*host, "Book").back();
    ASSERT_EQ(fresh.rfind("Book", 0), 0u) << fresh;
    host->Tell("save " + fresh + " \"" + fed + "\"");
    host->Tell("set fed.ods Sheet1 1 1 feed");
    host->Tell("set 手输.ods Sheet1 3 1 feed");
    const auto type = TestSupport::RunCommand({DV_CALC_USER, office().Pipe(), "type", typed, "Sheet1", "B2", "手输"});
    ASSERT_EQ(type.exitCode, 0) << type.output;
    host->Tell("waitcell 手输.ods Sheet1 2 2 手输");
    EXPECT_EQ(until(*host, "cell ").back(), "cell 2 2: 手输");

    host->Tell("answer boxes cancel");
    // Titled after the office's active workbook.
    XWindowClient::WindowId window = 0;
    TestSupport::PollUntil([&] {
        for (const char* title : {"手输.ods - 表格", "fed.ods - 表格", "表格"})
            if (const auto found = x.MappedWindows(title, "NORMAL"); found.size() == 1)
                window = found.front();
        return window != 0;
    }, WAIT_MS);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x.SendDeleteWindow(window));
    EXPECT_EQ(until(*host, "box ").back(), "box \"表格\" \"关闭前是否保存对“手输.ods”的更改？\": cancel");

    ASSERT_EQ(kill(host->Pid(), SIGTERM), 0);
    const std::string kept = s_dir->file("books/手输.unsaved.ods");
    const auto lines = until(*host, "sheethost: the changes");
    EXPECT_EQ(lines.back(), "sheethost: the changes made by hand to 手输.ods were not saved: kept in " + kept);
    const int status = host->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string content = contentOfOds(kept);
    EXPECT_NE(content.find("手输"), std::string::npos) << content.substr(0, 400);
    EXPECT_FALSE(fs::exists(s_dir->file("books/fed.unsaved.ods")));
    // The workbooks the host opened are closed with it, the office stays.
    EXPECT_FALSE(office().Ended());
}

// Closing Calc's window ends the host, which ends the office (no Start
// Center stays); an office of its own, since it goes.
TEST_F(SheetHostQuit, ClosingCalcsWindowEndsTheHostAndTheOffice)
{
    CalcOffice::Office closing(true, "-closing");
    const std::string dvbook = s_dir->file("books/closing.dvbook");
    XWindowClient::Connection x;
    ASSERT_TRUE(x.IsOpen());
    auto host = openInCalc(closing.Pipe(), dvbook);
    host->Tell("save closing.dvbook \"" + s_dir->file("books/closing.ods") + "\"");
    host->Tell("dump closing.ods Sheet1");
    until(*host, "");
    const auto calc = waitWindow(x, "closing.ods - LibreOffice Calc", "");
    ASSERT_NE(calc, 0u);
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(x.SendDeleteWindow(calc));
    EXPECT_EQ(until(*host, "sheethost: the office").back(),
              "sheethost: the office was closed (its last window with a document was closed): the host ends");
    const int status = host->Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(millisecondsSince(closed), 5000);
    while (!closing.Ended() && millisecondsSince(closed) < WAIT_MS)
        usleep(20000);
    EXPECT_TRUE(closing.Ended());
    EXPECT_LT(millisecondsSince(closed), 5000);
    EXPECT_TRUE(x.MappedWindows("LibreOffice", "").empty());
}

} // namespace
} // namespace SheetHostQuit_test
