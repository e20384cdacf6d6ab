// Quoteforge on a real X server over the demo market, driven only through
// the X server as a user would (Debian's xdotool for keys and clicks): a day
// bar edited on the K-line chart and served to the terminal's transport, kept
// over a restart and recovered; and the "failed" box of a repository without
// a complete day, shown for real.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "DesktopTestSupport.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XWindowClient.h"

namespace QuoteforgeDesktop_test {

namespace quoteforge_desktop {
namespace {

// Deadlines only, generous for a loaded machine under ASan: on an idle one
// the window maps within 5 s and every step below takes well under 1 s.
constexpr int QFD_WAIT_MS = 90000;

bool qfdExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string qfdReadIfThere(const std::string& path)
{
    return qfdExists(path) ? TestSupport::ReadFile(path) : "";
}

// One day-file record of a file, counted from the newest (0).
DayFileRecord qfdDayRecord(const std::string& path, std::size_t fromNewest)
{
    std::vector<DayFileRecord> records;
    if (!RepositoryFiles::ReadDayFile(std::wstring(path.begin(), path.end()), false, records) ||
        records.size() <= fromNewest)
        return DayFileRecord();
    return records[records.size() - 1 - fromNewest];
}

std::string qfdHundredths(double price)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", price);
    return text;
}

// The log page's time label as the window draws it: the text in the
// program's font (SimSun, 11 points) centred on the page's grey, rendered
// here on the same X server and cut to the pixels the text touches.
QImage qfdRenderedTimeLabel(const QString& text)
{
    const QColor ground(230, 230, 230);
    QWidget page;
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, ground);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    QLabel label(text, &page);
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    font.setPointSize(11);
    label.setFont(font);
    label.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    page.resize(400, 40);
    label.resize(page.size());
    const QImage image = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) != ground)
                ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? QImage() : image.copy(ink);
}

// Whether the part appears somewhere in the image, pixel for pixel.
bool qfdContains(const QImage& image, const QImage& part)
{
    if (image.isNull() || part.isNull())
        return false;
    const QImage whole = image.convertToFormat(QImage::Format_RGB32);
    const QImage piece = part.convertToFormat(QImage::Format_RGB32);
    for (int top = 0; top + piece.height() <= whole.height(); ++top) {
        for (int left = 0; left + piece.width() <= whole.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < piece.height(); ++y) {
                const QRgb* a = reinterpret_cast<const QRgb*>(whole.constScanLine(top + y)) + left;
                const QRgb* b = reinterpret_cast<const QRgb*>(piece.constScanLine(y));
                same = std::equal(b, b + piece.width(), a,
                                  [](QRgb p, QRgb q) { return (p & RGB_MASK) == (q & RGB_MASK); });
            }
            if (same)
                return true;
        }
    }
    return false;
}

// The demo market written once for the whole suite; each test works on a copy.
std::unique_ptr<TestSupport::TempDir> g_qfdMarket;

class QuoteforgeDesktopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_qfdMarket = std::make_unique<TestSupport::TempDir>();
        const std::string demo = g_qfdMarket->file("demo");
        ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", demo}).exitCode, 0);
        // Laid out as the run script lays it out: the program and the two
        // Chinese catalogues beside the data.
        std::filesystem::copy_file(DV_QUOTEFORGE_PROGRAM, demo + "/Quoteforge");
        std::filesystem::copy_file(DV_TRANSLATION_QM, demo + "/DV_ch.qm");
        if (qfdExists("/usr/share/qt5/translations/qt_zh_CN.qm"))
            std::filesystem::copy_file("/usr/share/qt5/translations/qt_zh_CN.qm", demo + "/qt_zh_CN.qm");
    }
    static void TearDownTestSuite() { g_qfdMarket.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_x.IsOpen()) << "no X server at $DISPLAY";
        ASSERT_TRUE(g_qfdMarket && qfdExists(g_qfdMarket->file("demo/Quoteforge")));
        std::filesystem::copy(g_qfdMarket->file("demo"), m_dir.file("demo"), std::filesystem::copy_options::recursive);
        ASSERT_TRUE(std::filesystem::create_directory(m_dir.file("runtime")));
        ASSERT_EQ(chmod(m_dir.file("runtime").c_str(), 0700), 0);
        for (const char* name : {"XDG_RUNTIME_DIR", "DV_TEST_BOX_LOG", "DV_LOCAL_QUOTE_PORT"}) {
            const char* now = std::getenv(name);
            m_saved.emplace_back(name, now != nullptr ? std::optional<std::string>(now) : std::nullopt);
        }
        setenv("XDG_RUNTIME_DIR", m_dir.file("runtime").c_str(), 1);
        unsetenv("DV_TEST_BOX_LOG");  // the boxes are real windows here
        m_port = TestSupport::FreeLoopbackPort();
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(m_port).c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    std::string demo(const std::string& name) const { return m_dir.file("demo/" + name); }
    std::string output() const { return m_dir.file("output"); }
    std::string logs() const
    {
        return qfdReadIfThere(demo("Quoteforge_log/info.log")) + qfdReadIfThere(demo("Quoteforge_log/error.log")) +
               qfdReadIfThere(output());
    }

    std::unique_ptr<DesktopTest::Child> start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{demo("Quoteforge")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Each start writes its log afresh: a line found is the new run's.
        std::error_code ignored;
        std::filesystem::remove(demo("Quoteforge_log/info.log"), ignored);
        return std::make_unique<DesktopTest::Child>(argv, output(), false, m_dir.file("demo"));
    }
    // The one mapped window of this title and type; 0 after the deadline.
    XWindowClient::WindowId waitMapped(const std::string& title, const std::string& type,
                                       const std::function<bool()>& also = [] { return true; })
    {
        return DesktopTest::WaitMapped(m_x, title, type, QFD_WAIT_MS, also);
    }
    // The window of the program started last once it is shown and painted
    // (the time-share page's dark red splitter handles, or the log page's
    // text on its light ground while serving), with the input focus as a
    // window manager gives it.
    XWindowClient::WindowId waitMainWindow(bool serving)
    {
        const XWindowClient::WindowId window =
            waitMapped("Quoteforge", "NORMAL", [&] {
                return qfdReadIfThere(demo("Quoteforge_log/info.log")).find("Main window shown") != std::string::npos;
            });
        if (window == 0)
            return 0;
        const bool painted = TestSupport::PollUntil(
            [&] {
                const QImage image = DesktopTest::ToImage(m_x.Grab(window));
                if (image.isNull())
                    return false;
                if (!serving)
                    return WidgetTestSupport::HasPixel(image, image.rect(), QColor(128, 0, 0));
                int light = 0;
                int dark = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        const int gray = qGray(image.pixel(x, y));
                        light += gray > 200 ? 1 : 0;
                        dark += gray < 96 ? 1 : 0;
                    }
                return light > image.width() * image.height() / 2 && dark > 200;
            },
            QFD_WAIT_MS);
        return painted && focus(window) ? window : 0;
    }
    // The focus given back to a window, as a window manager does when a
    // dialog or menu in front of it goes.
    bool focus(XWindowClient::WindowId window)
    {
        xdotool({"windowfocus", std::to_string(window)});
        return TestSupport::PollUntil([&] { return m_x.FocusedWindow() == window; }, QFD_WAIT_MS);
    }
    void xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(TestSupport::RunCommand(argv).exitCode, 0) << argv[1];
    }
    // A menu of the menu bar opened by its mnemonic, the item `downs` below
    // the first enabled one chosen with the arrow keys and Return.
    void chooseFromMenu(XWindowClient::WindowId window, const std::string& mnemonic, int downs)
    {
        ASSERT_TRUE(focus(window));
        xdotool({"key", "alt+" + mnemonic});
        ASSERT_NE(waitMapped("Quoteforge", "DROPDOWN_MENU"), 0u) << "the menu did not open";
        for (int i = 0; i < downs; ++i)
            xdotool({"key", "Down"});
        xdotool({"key", "Return"});
    }
    // The dialog of this title once it is mapped and has the input focus.
    XWindowClient::WindowId waitDialog(const std::string& title)
    {
        XWindowClient::WindowId dialog = 0;
        TestSupport::PollUntil(
            [&] {
                const auto windows = m_x.MappedWindows(title, "DIALOG");
                dialog = windows.size() == 1 && m_x.FocusedWindow() == windows.front() ? windows.front() : 0;
                return dialog != 0;
            },
            QFD_WAIT_MS);
        return dialog;
    }
    void screenshot(XWindowClient::WindowId window, const std::string& name)
    {
        const QImage image = DesktopTest::ToImage(m_x.Grab(window));
        if (!image.isNull())
            std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, name) << std::endl;
    }
    // What the terminal's transport reads for SZ 000001 from the server, as
    // "prevClose=..." and the rest; empty when the probe failed.
    std::string probe()
    {
        const TestSupport::CommandResult result =
            TestSupport::RunCommand({DV_STOCK_RT_PROBE, std::to_string(m_port), "sz", "000001"});
        return result.exitCode == 0 ? result.output : std::string();
    }
    std::string probedPrevClose()
    {
        const std::string line = probe();
        static const std::regex PREV(R"(^sz000001 prevClose=(\d+\.\d\d) )");
        std::smatch match;
        return std::regex_search(line, match, PREV) ? match[1].str() : "probe failed: " + line;
    }
    // Quit from the System menu; the program ends with 0.
    void quit(XWindowClient::WindowId window, std::unique_ptr<DesktopTest::Child>& program, int quitDowns)
    {
        chooseFromMenu(window, "s", quitDowns);
        const DesktopTest::Ended ended = program->Wait(QFD_WAIT_MS);
        EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
        program.reset();
    }
    // Started with "--serve 10:00" (as the run script starts it) until its
    // port answers; then its window.
    XWindowClient::WindowId startServing(std::unique_ptr<DesktopTest::Child>& program)
    {
        program = start({"--serve", "10:00"});
        const XWindowClient::WindowId window = waitMainWindow(true);
        EXPECT_TRUE(TestSupport::WaitForPort(m_port, QFD_WAIT_MS)) << logs();
        return window;
    }

    XWindowClient::Connection m_x;
    TestSupport::TempDir m_dir;
    int m_port = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The System menu's items from the first enabled one: with the server
// stopped Set STime is first, Start Sever below it; while it runs Stop
// Server is first and Quit below it.
constexpr int QFD_START_SERVER_DOWNS = 1;
constexpr int QFD_QUIT_WHILE_RUNNING_DOWNS = 1;
// K-line menu: JP Date, Edit K, Recover K.
constexpr int QFD_EDIT_K_DOWNS = 1;
constexpr int QFD_RECOVER_K_DOWNS = 2;

TEST_F(QuoteforgeDesktopTest, ADayBarEditedOnTheChartIsServedKeptAndRecovered)
{
    const std::string dayFile = demo("vipdoc/sz/lday/sz000001.day");
    const std::string editFile = demo("vipdoc/sz/lday_ED/sz000001.ek");
    const DayFileRecord newest = qfdDayRecord(dayFile, 0);
    const DayFileRecord stored = qfdDayRecord(dayFile, 1);
    const DayFileRecord older = qfdDayRecord(dayFile, 2);
    ASSERT_NE(older.date, 0u);
    // +5 % on the close of the day before, in the hundredths the files keep.
    const double editedClose = std::round(older.close * 1.05) / 100;
    ASSERT_NE(qfdHundredths(editedClose), qfdHundredths(stored.close / 100.0));

    std::unique_ptr<DesktopTest::Child> program = start();
    XWindowClient::WindowId window = waitMainWindow(false);
    ASSERT_NE(window, 0u) << logs();

    // F5 to the K-line chart; the first Left shows the cursor on the newest
    // day, the second moves it to the day before.
    xdotool({"key", "F5", "Left", "Left"});
    chooseFromMenu(window, "k", QFD_EDIT_K_DOWNS);
    const XWindowClient::WindowId editDialog = waitDialog("K线编辑");
    ASSERT_NE(editDialog, 0u) << "no K edit dialog\n" << logs();
    // From the day field down its rows to the close's percent field (every
    // field takes Tab in the order of its row), "5", then Return for Sure.
    for (int i = 0; i < 8; ++i)
        xdotool({"key", "Tab"});
    xdotool({"type", "5"});
    screenshot(editDialog, "quoteforge_kedit_dialog");
    const long closeHundredths = std::lround(editedClose * 100);
    const bool aboveHigh = closeHundredths > static_cast<long>(stored.high);
    if (aboveHigh) {
        // A close above the day's high is refused with a box (titled as the
        // dialog); nothing is saved. Its OK, and the user raises the high:
        // back from the close's percent to the high's field.
        xdotool({"key", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return m_x.MappedWindows("K线编辑").size() == 2; }, QFD_WAIT_MS))
            << "no refusal\n" << logs();
        for (XWindowClient::WindowId w : m_x.MappedWindows("K线编辑"))
            if (w != editDialog)
                screenshot(w, "quoteforge_kedit_refused");
        EXPECT_FALSE(qfdExists(editFile));
        xdotool({"key", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return m_x.MappedWindows("K线编辑").size() == 1; }, QFD_WAIT_MS));
        xdotool({"windowfocus", "--sync", std::to_string(editDialog)});
        for (int i = 0; i < 5; ++i)
            xdotool({"key", "shift+Tab"});
        xdotool({"key", "ctrl+a"});
        char high[32];
        std::snprintf(high, sizeof(high), "%.2f", editedClose);
        xdotool({"type", high});
        screenshot(editDialog, "quoteforge_kedit_high_raised");
    }
    xdotool({"key", "Return"});
    ASSERT_TRUE(TestSupport::PollUntil([&] { return qfdExists(editFile); }, QFD_WAIT_MS)) << logs();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return qfdDayRecord(editFile, 0).date != 0; }, QFD_WAIT_MS));
    const DayFileRecord edit = qfdDayRecord(editFile, 0);
    EXPECT_EQ(edit.date, stored.date) << "the newest is " << newest.date;
    EXPECT_EQ(edit.close, static_cast<uint32_t>(std::lround(editedClose * 100)));
    EXPECT_EQ(edit.open, stored.open);
    EXPECT_EQ(edit.high, aboveHigh ? static_cast<uint32_t>(closeHundredths) : stored.high);

    // Set STime (its dialog "起始时间") "10-00", Sure; Start Sever.
    chooseFromMenu(window, "s", 0);
    ASSERT_NE(waitDialog("起始时间"), 0u) << logs();
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "1000"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(TestSupport::PollUntil([&] { return m_x.MappedWindows("起始时间").empty(); }, QFD_WAIT_MS));
    chooseFromMenu(window, "s", QFD_START_SERVER_DOWNS);
    ASSERT_TRUE(TestSupport::WaitForPort(m_port, QFD_WAIT_MS)) << logs();
    // The time label over the log page, as the user sees it in the first
    // simulated minute (one real minute); a minute later it would not match.
    const QImage label = qfdRenderedTimeLabel(QStringLiteral("服务器时间：10:00"));
    ASSERT_FALSE(label.isNull());
    std::cout << "reference: " << WidgetTestSupport::SaveArtifact(label, "quoteforge_time_label_reference")
              << std::endl;
    QImage serving;
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            serving = DesktopTest::ToImage(m_x.Grab(window));
            return qfdContains(serving, label);
        },
        QFD_WAIT_MS))
        << "no \"服务器时间：10:00\" on the window";
    if (!serving.isNull())
        std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(serving, "quoteforge_serving_time_label")
                  << std::endl;
    EXPECT_FALSE(qfdContains(serving, qfdRenderedTimeLabel(QStringLiteral("服务器时间：10:01"))));
    EXPECT_EQ(probedPrevClose(), qfdHundredths(editedClose));

    // The log page: its text copied as a user copies it (a click into it,
    // Ctrl+A, Ctrl+C) and read from the clipboard.
    ASSERT_TRUE(focus(window));
    xdotool({"mousemove", "--window", std::to_string(window), "300", "300", "click", "1"});
    xdotool({"key", "ctrl+a", "ctrl+c"});
    std::string logText;
    TestSupport::PollUntil(
        [&] {
            logText = m_x.ClipboardText(2000);
            return logText.find("收到实时数据请求：") != std::string::npos;
        },
        QFD_WAIT_MS);
    EXPECT_TRUE(std::regex_search(logText, std::regex(R"(\[10:00\]: 收到实时数据请求：)"))) << logText;
    EXPECT_TRUE(std::regex_search(logText, std::regex(R"(\[10:00\]: SZ 000001)"))) << logText;
    screenshot(window, "quoteforge_serving_log_page");
    quit(window, program, QFD_QUIT_WHILE_RUNNING_DOWNS);

    // After a restart the edit is still what is served.
    window = startServing(program);
    ASSERT_NE(window, 0u) << logs();
    EXPECT_EQ(probedPrevClose(), qfdHundredths(editedClose));
    quit(window, program, QFD_QUIT_WHILE_RUNNING_DOWNS);

    // Recover K on the K-line chart deletes the edit; the next start serves
    // the stored close.
    program = start();
    window = waitMainWindow(false);
    ASSERT_NE(window, 0u) << logs();
    ASSERT_TRUE(qfdExists(editFile));
    xdotool({"key", "F5"});
    chooseFromMenu(window, "k", QFD_RECOVER_K_DOWNS);
    EXPECT_TRUE(TestSupport::PollUntil([&] { return !qfdExists(editFile); }, QFD_WAIT_MS)) << logs();
    screenshot(window, "quoteforge_recovered_kline");
    // Stopped, Quit is the last item of the System menu: Up from the first.
    ASSERT_TRUE(focus(window));
    xdotool({"key", "alt+s"});
    ASSERT_NE(waitMapped("Quoteforge", "DROPDOWN_MENU"), 0u);
    xdotool({"key", "Up", "Return"});
    const DesktopTest::Ended ended = program->Wait(QFD_WAIT_MS);
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
    program.reset();

    window = startServing(program);
    ASSERT_NE(window, 0u) << logs();
    EXPECT_EQ(probedPrevClose(), qfdHundredths(stored.close / 100.0));
    quit(window, program, QFD_QUIT_WHILE_RUNNING_DOWNS);
}

// A repository whose two update dates differ: the "failed" box is shown
// (no main window), and OK ends the program with 0.
TEST_F(QuoteforgeDesktopTest, UnequalUpdateDatesShowTheFailedBoxAndNoWindow)
{
    std::string user = TestSupport::ReadFile(demo("user.xml"));
    const std::string tspDate = "<TSPLUDate_Stock>";
    const std::size_t at = user.find(tspDate);
    ASSERT_NE(at, std::string::npos);
    user.replace(at + tspDate.size(), 8, "20240306");
    TestSupport::WriteFile(demo("user.xml"), user);

    std::unique_ptr<DesktopTest::Child> program = start();
    const XWindowClient::WindowId box = waitMapped("failed", "DIALOG");
    ASSERT_NE(box, 0u) << logs();
    QImage image;
    // Painted: the light box with its dark text.
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] {
            image = DesktopTest::ToImage(m_x.Grab(box));
            return !image.isNull() && DesktopTest::ShowsText(image, 200);
        },
        QFD_WAIT_MS));
    std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, "quoteforge_failed") << std::endl;
    EXPECT_TRUE(m_x.MappedWindows("Quoteforge", "NORMAL").empty());
    ASSERT_TRUE(focus(box));
    xdotool({"key", "Return"});
    const DesktopTest::Ended ended = program->Wait(QFD_WAIT_MS);
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
    EXPECT_NE(qfdReadIfThere(demo("Quoteforge_log/error.log")).find("The repository holds no complete day"),
              std::string::npos)
        << logs();
}

// A window manager's close, sent the moment the window is mapped while two
// threads keep the machine busy, ends the program every time: a close that
// came before the event loop ran was lost and the program ran on unseen.
TEST_F(QuoteforgeDesktopTest, AWindowManagerCloseRightAfterTheShowEndsTheProgram)
{
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i)
        load.emplace_back([&busy] {
            volatile unsigned long spin = 0;
            while (busy.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    constexpr int ROUNDS = 20;
    int ended = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<DesktopTest::Child> program = start({"--serve", "10:00"});
        bool sent = false;
        EXPECT_TRUE(TestSupport::PollUntil(
            [&] {
                for (const XWindowClient::WindowId window : m_x.MappedWindows("Quoteforge", "NORMAL"))
                    sent = m_x.SendDeleteWindow(window) || sent;
                return sent;
            },
            QFD_WAIT_MS))
            << logs();
        const DesktopTest::Ended end = program->Wait(20000);
        EXPECT_TRUE(end.exited && end.exitCode == 0) << "the close was lost; " << logs();
        ended += end.exited ? 1 : 0;
    }
    busy = false;
    for (std::thread& t : load)
        t.join();
    EXPECT_EQ(ended, ROUNDS);
}

} // namespace
} // namespace quoteforge_desktop

} // namespace QuoteforgeDesktop_test
