// The terminal on a real X server, driven as a user and a window manager
// would: the run script as a new user, closed by WM_DELETE_WINDOW; the
// domain dialog answered from the keyboard; a full terminal beside the chat
// client alone; the crash box shown and closed, with and without a report
// the program may write.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTranslator>

#include "ChatPeers.h"
#include "DamagedFiles.h"
#include "DesktopTestSupport.h"
#include "HistoryFile.h"
#include "EPIFProbeChild.h"
#include "SanitizerBuild.h"
#include "ServiceBot.h"
#include "TerminalChat.h"
#include "TestChannelTag.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XWindowClient.h"

namespace DrovaneDesktop_test {

namespace {

// Deadlines only, generous for a loaded machine: on an idle one the run
// script's window maps within 10 s and a close ends it within 5 s; the test
// prints both times.
constexpr int WAIT_MS = 60000;
// Colours of the demo web site's style sheet (scripts/make_demo_data.py):
// the headings' red band and the dead link's box; and of the browser: the
// error page's background.
const QColor HEADING(0xb2, 0x22, 0x22);
const QColor DEAD_LINK(0x5b, 0x2c, 0x83);
const QColor DOWNLOAD_LINK(0x1e, 0x6b, 0x3a);
// The ad-blocking page's subscribe link, ad boxes and banner.
const QColor SUBSCRIBE_LINK(0xd2, 0x69, 0x1e);
const QColor AD_BOX(0xc0, 0x00, 0xc0);
const QColor AD_BANNER(0x00, 0x80, 0x80);
const QColor ERROR_PAGE(0xee, 0xee, 0xee);
// The web view's selection (the palette's highlight).
const QColor SELECTION(0x33, 0x8c, 0xc5);

long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string readIfThere(const std::string& path) { return exists(path) ? TestSupport::ReadFile(path) : ""; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of dark text (or lines) in a band of columns of a light
// window, top to bottom: their first and last rows and leftmost pixel.
struct TextRow
{
    int top = 0, bottom = 0, left = 0;
    int middle() const { return (top + bottom) / 2; }
};
std::vector<TextRow> textRows(const QImage& image, int fromX, int toX, int fromY = 0)
{
    std::vector<TextRow> rows;
    bool inRow = false;
    for (int y = fromY; y < image.height(); ++y) {
        int left = -1;
        for (int x = fromX; x < std::min(image.width(), toX) && left < 0; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 100 && c.green() < 100 && c.blue() < 100)
                left = x;
        }
        if (left >= 0 && !inRow)
            rows.push_back({y, y, left});
        else if (left >= 0) {
            rows.back().bottom = y;
            rows.back().left = std::min(rows.back().left, left);
        }
        inRow = left >= 0;
    }
    return rows;
}

// A variable of a running process's environment (one of ours).
std::string environmentValue(pid_t pid, const std::string& name)
{
    std::istringstream entries(readIfThere("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(entries, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0)
            return entry.substr(name.size() + 1);
    return std::string();
}

// What the demo's admin account was sent: the bodies of its "<-" lines, in
// order, each with its sender.
std::vector<std::pair<std::string, std::string>> adminCommands(const std::string& botLog)
{
    std::vector<std::pair<std::string, std::string>> commands;
    for (const TestSupport::ServiceBotLine& line : TestSupport::ReadServiceBotLog(botLog))
        if (line.account == "admin" && line.kind == "<-")
            commands.emplace_back(line.from, TestSupport::ServiceBotUnescape(line.body));
    return commands;
}

using DesktopTest::Child;
using DesktopTest::Ended;

// The processes whose program lies in the folder.
std::vector<pid_t> processesRunningFrom(const std::string& folder)
{
    std::vector<pid_t> found;
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const std::string program = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
        if (!linkError && program.rfind(prefix, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// The quote list's figures: red, green and yellow text on black, counted in
// the middle of the window, where the rows are: the tab labels and the status
// bar's index figures alone must not pass for a filled list.
bool showsQuoteFigures(const QImage& image)
{
    int coloured = 0;
    int black = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
            const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
            coloured += high > 150 && high - low > 100 ? 1 : 0;
            black += high < 16 ? 1 : 0;
        }
    }
    return coloured >= 2000 && black > image.width() * image.height() / 8;
}

// The 1-pixel dark red splitter handle between the tabs and the chat pane:
// the rightmost column with a run of at least minimumRun (128, 0, 0) pixels
// whose neighbours on that run are of another colour; -1 when none is.
struct Handle
{
    int x = -1;
    int run = 0;
};
Handle findSplitterHandle(const QImage& image, int minimumRun)
{
    const QColor red(128, 0, 0);
    auto isRed = [&](int x, int y) { return x >= 0 && x < image.width() && QColor(image.pixel(x, y)) == red; };
    Handle found;
    for (int x = 0; x < image.width(); ++x) {
        int run = 0;
        int longest = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = isRed(x, y) && !isRed(x - 1, y) && !isRed(x + 1, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= minimumRun)
            found = Handle{x, longest};
    }
    return found;
}

// A line edit's white field in a tool bar: the first band from the top of
// minimumRows to maximumRows rows whose longest white runs share a span of
// at least minimumWidth (an icon or button inside the field shortens some
// rows' runs; a blank web page below is taller); that shared span.
std::optional<QRect> findWhiteField(const QImage& image, int minimumWidth, int minimumRows, int maximumRows)
{
    std::optional<QRect> band;
    for (int y = 0; y <= image.height(); ++y) {
        int start = 0;
        int length = 0;
        for (int x = 0, run = 0; y < image.height() && x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            run = std::min({c.red(), c.green(), c.blue()}) >= 250 ? run + 1 : 0;
            if (run > length) {
                length = run;
                start = x - run + 1;
            }
        }
        const QRect row(start, y, length, 1);
        if (band && length > 0) {
            const int left = std::max(band->left(), row.left());
            const int right = std::min(band->right(), row.right());
            if (right - left + 1 >= minimumWidth) {
                band = QRect(left, band->top(), right - left + 1, band->height() + 1);
                continue;
            }
        }
        if (band && band->height() >= minimumRows && band->height() <= maximumRows)
            return band;
        band = length >= minimumWidth ? std::optional<QRect>(row) : std::nullopt;
    }
    return std::nullopt;
}

// Whether the bytes are UTF-8 throughout (a bad sequence would come back
// as U+FFFD, other bytes).
bool validUtf8(const std::string& bytes)
{
    const QByteArray raw = QByteArray::fromStdString(bytes);
    return QString::fromUtf8(raw).toUtf8() == raw;
}

// Seconds of the day of "HH:MM:SS"; -1 for another text.
int secondsOfDay(const std::string& text)
{
    int h = 0, m = 0, sec = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &tail) != 3)
        return -1;
    return h * 3600 + m * 60 + sec;
}

// How many pixels of the image pass the test.
int countPixels(const QImage& image, const std::function<bool(QRgb)>& passes)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += passes(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Whether the pixel is of this colour, within 8 in each channel.
bool nearColour(QRgb c, const QColor& colour)
{
    return std::abs(qRed(c) - colour.red()) <= 8 && std::abs(qGreen(c) - colour.green()) <= 8
        && std::abs(qBlue(c) - colour.blue()) <= 8;
}

// How many pixels of the image are of this colour, within 8 in each channel.
int countColour(const QImage& image, const QColor& colour)
{
    return countPixels(image, [&](QRgb c) { return nearColour(c, colour); });
}

// The box around every pixel of this colour (within 8 in each channel);
// none when no pixel is.
std::optional<QRect> boxOfColour(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (nearColour(image.pixel(x, y), colour))
                box |= QRect(x, y, 1, 1);
    return box.isNull() ? std::nullopt : std::optional<QRect>(box);
}

// Where the text shows in the image's rows above toY, drawn in this font as
// the tab bar draws its labels: a box where the pixels the colour test calls
// ink and the ink of the text drawn here by the test (the same fontconfig
// and dpi as the terminal's) overlap in at least 80 % of their union.
std::optional<QPoint> findText(const QImage& shot, const QString& text, const QFont& font, int toY,
                               const std::function<bool(QRgb)>& isInk)
{
    const QFontMetrics metrics(font);
    QImage drawn(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, 2 + metrics.ascent(), text);
    }
    std::vector<QPoint> inks;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) > 127)
                inks.emplace_back(x, y);
    if (inks.empty())
        return std::nullopt;
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const auto ink = [&](int x, int y) { return isInk(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]); };
    // At 80 % overlap, at most a fifth of the drawn ink may be missing.
    const std::size_t allowedMisses = inks.size() / 5;
    for (int top = 0; top + drawn.height() <= std::min(toY, image.height()); ++top)
        for (int left = 0; left + drawn.width() <= image.width(); ++left) {
            std::size_t misses = 0;
            for (const QPoint& p : inks)
                if (!ink(left + p.x(), top + p.y()) && ++misses > allowedMisses)
                    break;
            if (misses > allowedMisses)
                continue;
            // hits / (inks + extra) >= 4/5
            const std::size_t hits = inks.size() - misses;
            if (hits * 5 < inks.size() * 4)
                continue;
            const std::size_t allowedExtra = (hits * 5 - inks.size() * 4) / 4;
            std::size_t extra = 0;
            for (int y = 0; y < drawn.height() && extra <= allowedExtra; ++y)
                for (int x = 0; x < drawn.width() && extra <= allowedExtra; ++x)
                    extra += qAlpha(drawn.pixel(x, y)) <= 127 && ink(left + x, top + y) ? 1 : 0;
            if (extra <= allowedExtra)
                return QPoint(left, top);
        }
    return std::nullopt;
}

// One line of the main loop's message log: name, value or "answer", then
// "posted", "sent" or the answer.
struct Traced
{
    std::string name;
    std::string value;
    std::string how;
};
std::vector<Traced> readMessageLog(const std::string& path)
{
    std::vector<Traced> lines;
    if (!exists(path))
        return lines;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        lines.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return lines;
}
std::size_t countOf(const std::vector<Traced>& lines, const std::string& name, const std::string& value,
                    const std::string& how)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const Traced& t) {
        return t.name == name && t.value == value && t.how == how;
    }));
}

// Quoteforge's log page with lines on it: dark text in the white text view
// (the grey page and the label alone do not pass), on at least `lines`
// separate rows of text.
bool showsLogLines(const QImage& image, int lines)
{
    int viewRows = 0;
    int textRows = 0;
    bool inText = false;
    for (int y = 0; y < image.height(); ++y) {
        int white = 0;
        int dark = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            white += pixel == QColor(255, 255, 255) ? 1 : 0;
            dark += qGray(pixel.rgb()) < 96 ? 1 : 0;
        }
        const bool inView = white > image.width() / 2;
        viewRows += inView ? 1 : 0;
        const bool text = inView && dark > 0;
        textRows += text && !inText ? 1 : 0;
        inText = text;
    }
    return viewRows > image.height() / 3 && textRows >= lines;
}

// "[Thursday,2026/12/17 10:34:17][22044][INFO]:\t"
const std::regex HEADER(R"(^\[(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\[\d+\]\[(INFO|WARNNING|ERROR)?\]:\t)");

// What the quote list drew last, as the terminal records it for these tests
// (DV_TEST_PAINT_DIR): its place in the window, the header and the rows.
struct PaintedList
{
    unsigned long paint = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int sortKind = -1;
    bool sortDown = true;
    std::vector<std::string> titles;
    std::vector<std::pair<int, int>> columns;  // left and width in the view
    int headerTop = 0, headerHeight = 0;
    std::vector<std::vector<std::string>> rows;

    int column(const std::string& title) const
    {
        const auto found = std::find(titles.begin(), titles.end(), title);
        return found == titles.end() ? -1 : static_cast<int>(found - titles.begin());
    }
    std::vector<std::string> cells(const std::string& title) const
    {
        std::vector<std::string> out;
        const int k = column(title);
        for (const auto& row : rows)
            out.push_back(k >= 0 && k < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(k)] : "");
        return out;
    }
    std::vector<std::string> codes() const { return cells("代码"); }
};

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

PaintedList readPaintedList(const std::string& path)
{
    PaintedList list;
    if (!exists(path))
        return list;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        std::vector<std::string> parts = splitTabs(line);
        const std::string head = parts.front();
        parts.erase(parts.begin());
        if (head.rfind("paint ", 0) == 0)
            list.paint = std::stoul(head.substr(6));
        else if (head.rfind("view ", 0) == 0)
            std::sscanf(head.c_str(), "view %d %d %d %d", &list.x, &list.y, &list.width, &list.height);
        else if (head.rfind("sort ", 0) == 0)
            list.sortKind = std::atoi(head.c_str() + 5), list.sortDown = contains(head, "down");
        else if (head.rfind("headerrow ", 0) == 0)
            std::sscanf(head.c_str(), "headerrow %d %d", &list.headerTop, &list.headerHeight);
        else if (head == "header")
            list.titles = parts;
        else if (head == "columns")
            for (const std::string& c : parts) {
                int left = 0, width = 0;
                std::sscanf(c.c_str(), "%d %d", &left, &width);
                list.columns.emplace_back(left, width);
            }
        else if (head == "row")
            list.rows.push_back(parts);
    }
    return list;
}

// The paint records of a folder and each one's first lines, for a failure's message.
std::string paintRecords(const std::string& folder)
{
    std::string out = "\npaint records:";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out += "\n" + entry.path().filename().string() + ": " + readIfThere(entry.path().string()).substr(0, 80);
    return out;
}

// One real-time record as Quoteforge served it (DV_TEST_SERVED_LOG): the
// price and the previous close's difference in hundredths of the unit the
// repository keeps, the day's volume and amount.
struct Served
{
    int market = 0;
    std::string code;
    int price = 0;
    int closeDifference = 0;
    long volume = 0;
    double amount = 0;
};
std::vector<std::vector<Served>> readServed(const std::string& path)
{
    std::vector<std::vector<Served>> replies;
    if (!exists(path))
        return replies;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        if (line == "reply") {
            replies.emplace_back();
            continue;
        }
        Served s;
        char code[8] = {};
        if (replies.empty() || std::sscanf(line.c_str(), "served %d %6s %d %d %ld %lf", &s.market, code, &s.price,
                                           &s.closeDifference, &s.volume, &s.amount) != 6)
            continue;
        s.code = code;
        replies.back().push_back(s);
    }
    return replies;
}

// The demo's kinds whose files and served prices are ten times the price
// shown: funds, warrants, bonds and Shanghai B shares.
int unitsOf(const Served& s)
{
    static const std::vector<std::string> tenths = {"500", "510", "184", "159", "580", "031", "010", "122", "100", "111"};
    const std::string prefix = s.code.substr(0, 3);
    return std::find(tenths.begin(), tenths.end(), prefix) != tenths.end() || (prefix == "900" && s.market == 2)
        ? 10 : 1;
}

// A figure of the list ("10.93", "-1.20", "10.3万", "1.2亿") with the
// tolerance its last digit leaves; false for "--" or text that is no figure.
bool parseFigure(const std::string& text, double& value, double& tolerance)
{
    std::string digits = text;
    double scale = 1;
    for (const auto& [unit, factor] : {std::pair<std::string, double>{"万", 1e4}, {"亿", 1e8}})
        if (digits.size() > unit.size() && digits.compare(digits.size() - unit.size(), unit.size(), unit) == 0) {
            digits.erase(digits.size() - unit.size());
            scale = factor;
        }
    if (digits.empty() || digits.find_first_not_of("-0123456789.") != std::string::npos)
        return false;
    value = std::atof(digits.c_str()) * scale;
    const std::size_t point = digits.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(digits.size() - point - 1);
    tolerance = 0.5 * std::pow(10.0, -decimals) * scale + 1e-9;
    return true;
}

// The close of the day before the trade date in the security's day file, in
// the unit shown; 0 when the file has no such day.
double previousDayClose(const std::string& demoFolder, const Served& s)
{
    const std::string side = s.market == 2 ? "sh" : "sz";
    const std::string data = readIfThere(demoFolder + "/vipdoc/" + side + "/lday/" + side + s.code + ".day");
    constexpr std::size_t BAR = 32;
    if (data.size() < 2 * BAR)
        return 0;
    uint32_t close = 0;
    std::memcpy(&close, data.data() + data.size() - 2 * BAR + 16, sizeof(close));
    return close / 100.0 / unitsOf(s);
}

struct ColumnCheck
{
    const char* title;
    double expected;
    double slack;  // on top of the shown digits' rounding
};
// Where the row's figures under the checks' titles differ from what they
// expect; a column scrolled out of view is not checked.
std::string columnDifferences(const PaintedList& list, const std::vector<std::string>& row,
                              const std::vector<ColumnCheck>& checks)
{
    std::string out;
    for (const auto& check : checks) {
        const int k = list.column(check.title);
        if (k < 0 || k >= static_cast<int>(row.size()))
            continue;
        double shown = 0;
        double tolerance = 0;
        const std::string& text = row[static_cast<std::size_t>(k)];
        if (!parseFigure(text, shown, tolerance) || std::fabs(shown - check.expected) > tolerance + check.slack)
            out += std::string(" ") + check.title + " " + text + " for " + std::to_string(check.expected);
    }
    return out;
}

// Where a row's 现价, 昨收, 涨跌, 涨幅%, 总量 and 总金额 differ from one served
// record; empty when they all agree with it.
std::string differences(const PaintedList& list, const std::vector<std::string>& row, const Served& s)
{
    const double units = unitsOf(s);
    const double price = s.price / 100.0 / units;
    const double close = (s.price + s.closeDifference) / 100.0 / units;
    const double change = s.price != 0 ? price - close : 0;
    const std::vector<ColumnCheck> checks = {
        {"现价", price, 0},
        {"昨收", close, 0},
        {"涨跌", change, 0},
        {"涨幅%", close > 0 ? change / close * 100 : 0, 0},
        {"总量", static_cast<double>(s.volume), 0},
        {"总金额", s.amount, s.amount * 1e-6},
    };
    std::string out;
    // The day's average price, the amount over the volume, is the market's
    // own: a price off by a factor of ten stands far from it.
    double average = 0;
    double tolerance = 0;
    const int averageColumn = list.column("均价");
    if (averageColumn >= 0 && averageColumn < static_cast<int>(row.size())
        && parseFigure(row[static_cast<std::size_t>(averageColumn)], average, tolerance)
        && !(average > price * 0.8 && average < price * 1.25))
        out += " 均价 " + row[static_cast<std::size_t>(averageColumn)] + " far from the price " + std::to_string(price);
    return out + columnDifferences(list, row, checks);
}

// One real-time record as the futures server pushed it
// (DV_TEST_FUR_SERVED_LOG), prices in the unit shown.
struct FurServed
{
    std::string code;
    double last = 0, open = 0, high = 0, low = 0, volume = 0, openInterest = 0, bid = 0, ask = 0;
    double settlement = 0, previousSettlement = 0, bidVolume = 0, askVolume = 0;
};
std::vector<std::vector<FurServed>> readFurServed(const std::string& path)
{
    std::vector<std::vector<FurServed>> replies;
    if (!exists(path))
        return replies;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        if (line == "reply") {
            replies.emplace_back();
            continue;
        }
        std::istringstream in(line);
        std::string word;
        int market = 0;
        FurServed s;
        if (replies.empty() || !(in >> word >> market >> s.code >> s.last >> s.open >> s.high >> s.low >> s.volume
                                 >> s.openInterest >> s.bid >> s.bidVolume >> s.ask >> s.askVolume >> s.settlement
                                 >> s.previousSettlement)
            || word != "served-fur")
            continue;
        for (double* price : {&s.last, &s.open, &s.high, &s.low, &s.bid, &s.ask, &s.settlement, &s.previousSettlement})
            *price /= 1000;
        replies.back().push_back(s);
    }
    return replies;
}

// Where a futures row differs from one pushed record.
std::string futuresDifferences(const PaintedList& list, const std::vector<std::string>& row, const FurServed& s)
{
    const double change = s.last - s.previousSettlement;
    return columnDifferences(list, row,
                             {{"现价", s.last, 0},
                              {"涨跌", change, 0},
                              {"涨幅%", s.previousSettlement > 0 ? change / s.previousSettlement * 100 : 0, 0},
                              {"买入价", s.bid, 0},
                              {"卖出价", s.ask, 0},
                              {"买量", s.bidVolume, 0},
                              {"卖量", s.askVolume, 0},
                              {"总量", s.volume, 0},
                              // in whole 万 past 100,000, cut, not rounded
                              {"持仓量", s.openInterest, s.openInterest > 100000 ? 5000.0 : 0.0},
                              {"结算价", s.settlement, 0},
                              {"今开", s.open, 0},
                              {"最高", s.high, 0},
                              {"最低", s.low, 0},
                              {"昨结算", s.previousSettlement, 0}});
}

class DrovaneDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.IsOpen()) << "no X server at $DISPLAY";
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "TMPDIR", "PULSE_RUNTIME_PATH", "DV_TEST_BOX_LOG", "DV_LOCAL_QUOTE_PORT", "DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT",
                                 "DV_FUR_MONITOR_PORT", "DV_CHAT_PORT", "DV_LOCAL_BROKER_PORT", "DV_CDB_PORT",
                                 "DV_DEMO_WEB_PORT"}) {
            const char* now = std::getenv(name);
            m_saved.emplace_back(name, now != nullptr ? std::optional<std::string>(now) : std::nullopt);
        }
        unsetenv("DV_TEST_BOX_LOG");  // the boxes are real windows here
        m_port = TestSupport::FreeLoopbackPort();
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(m_port).c_str(), 1);
        // The futures server's three ports, the chat server's, the relay's form service's and the demo
        // web site's, free and apart from the stock one.
        std::vector<int> taken{m_port};
        for (const char* name :
             {"DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT", "DV_FUR_MONITOR_PORT", "DV_CHAT_PORT", "DV_LOCAL_BROKER_PORT",
              "DV_CDB_PORT", "DV_DEMO_WEB_PORT"}) {
            int port = 0;
            do
                port = TestSupport::FreeLoopbackPort();
            while (std::find(taken.begin(), taken.end(), port) != taken.end());
            taken.push_back(port);
            setenv(name, std::to_string(port).c_str(), 1);
        }
        m_furPort = taken[1];
        newUser();
    }
    // A user who never ran anything: every folder of theirs is new.
    void newUser()
    {
        m_user = std::make_unique<TestSupport::TempDir>();
        for (const char* folder : {"home", "runtime", "config", "data", "cache", "demo", "pulse", "tmp"})
            ASSERT_TRUE(std::filesystem::create_directory(m_user->file(folder)));
        ASSERT_EQ(chmod(m_user->file("runtime").c_str(), 0700), 0);
        // The sound system's client keeps its own state in the runtime folder
        // once the chat plays a sound: its folder, not ours to leave behind.
        setenv("PULSE_RUNTIME_PATH", m_user->file("pulse").c_str(), 1);
        setenv("HOME", m_user->file("home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_user->file("runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_user->file("config").c_str(), 1);
        setenv("XDG_DATA_HOME", m_user->file("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", m_user->file("cache").c_str(), 1);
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

    std::string demo(const std::string& name = "") const
    {
        return name.empty() ? m_user->file("demo") : m_user->file("demo/" + name);
    }
    std::string output() const { return m_user->file("output"); }
    std::string logs() const { return readIfThere(demo("DV_log/detail.log")) + readIfThere(output()); }
    std::vector<std::string> runtimeEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_user->file("runtime")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The demo folder as the run script lays it out, the programs beside it.
    void layOutDemo()
    {
        ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", demo()}).exitCode, 0);
        for (const char* program :
             {DV_DROVANE_PROGRAM, DV_DROVANE_CRASHTEST_PROGRAM, DV_QUOTEFORGE_PROGRAM, DV_FUR_QUOTE_SERVER_PROGRAM})
            std::filesystem::copy_file(program, demo(std::filesystem::path(program).filename().string()));
        std::filesystem::copy_file(DV_SEALKIT_LIBRARY, demo("libsealkit.so"));
        // The chat accounts of the demo's own settings and of writeUserConfig
        // on the program's prosody, never the demo's domain looked up.
        std::string chat;
        for (const auto& [user, password] : {std::pair{"demo", "demo"}, {"tester", "test-pw"}, {"other", "test-pw"}})
            chat = TestSupport::PrepareTerminalChat(demo(), user, password);
        ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
        TestSupport::WriteFile(demo("drovane.cf"), "stock_servers = 127.0.0.1\nfutures_servers = 127.0.0.1\n" + chat);
        m_chatLines = chat;
    }
    // Quoteforge on the demo, and the futures server beside it unless one
    // runs (the terminal's start-up needs both).
    std::unique_ptr<Child> serveDemo()
    {
        if (!m_furServer)
            m_furServer = serveFutures("10:00");
        auto server = std::make_unique<Child>(
            std::vector<std::string>{demo("Quoteforge"), "--serve", "10:00"},
            output());
        EXPECT_TRUE(TestSupport::WaitForPort(m_port, WAIT_MS)) << readIfThere(output());
        return server;
    }
    std::unique_ptr<Child> serveFutures(const std::string& minute)
    {
        auto server = std::make_unique<Child>(
            std::vector<std::string>{demo("fur_quote_server"), "--demo", demo(), "--serve", minute},
            m_user->file("fur_quote_server.log"));
        EXPECT_TRUE(TestSupport::WaitForPort(m_furPort, WAIT_MS)) << readIfThere(m_user->file("fur_quote_server.log"));
        return server;
    }
    // TMPDIR for the programs started while it lives: what they leave in
    // their temporary folder (the sheet's local copies among them) goes
    // with the user's folder.
    struct UserTmpdir
    {
        explicit UserTmpdir(const std::string& folder)
        {
            if (const char* now = std::getenv("TMPDIR"))
                before = now;
            setenv("TMPDIR", folder.c_str(), 1);
        }
        ~UserTmpdir() { before ? setenv("TMPDIR", before->c_str(), 1) : unsetenv("TMPDIR"); }
        std::optional<std::string> before;
    };
    // The run script over this user's demo folder with the programs of
    // this build (no build of its own), its output in the user's.
    std::unique_ptr<Child> runScript(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{"bash", DV_SOURCE_DIR "/scripts/run.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        setenv("DV_RUN_BUILT", DV_BUILD_DIR, 1);
        setenv("DV_RUN_DEMO", demo().c_str(), 1);
        const UserTmpdir tmp(m_user->file("tmp"));
        auto script = std::make_unique<Child>(argv, output());
        unsetenv("DV_RUN_BUILT");
        unsetenv("DV_RUN_DEMO");
        return script;
    }
    // The demo's settings with these entries; the futures account is the
    // demo's (scripts/make_demo_data.py), which its futures server takes.
    void writeUserConfig(const std::string& entries, const std::string& user = "tester")
    {
        TestSupport::WriteFile(demo("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n"
                               "<User>" + user + "</User><Password>test-pw</Password>\n"
                               "<FurQuoteLogin>demo</FurQuoteLogin><FurQuotePassword>demo</FurQuotePassword>\n"
                               "<FurQuoteLoginWords>1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17</FurQuoteLoginWords>\n"
                               "<FurQuoteLoginValues>0x1234,0x5678</FurQuoteLoginValues>\n"
                               "<LocalHost>1</LocalHost>\n<KLUDate_Stock>20240307</KLUDate_Stock>\n"
                               "<TSPLUDate_Stock>20240307</TSPLUDate_Stock>\n" +
                                   entries + "</UserConfig>\n");
    }
    // The one mapped window of this title and type, once there is exactly
    // one and the condition holds; 0 after timeoutMs.
    XWindowClient::WindowId waitMapped(const std::string& title, const std::string& type, int timeoutMs,
                                       const std::function<bool()>& also = [] { return true; })
    {
        return DesktopTest::WaitMapped(m_x, title, type, timeoutMs, also);
    }
    bool waitUnmapped(const std::string& title)
    {
        return TestSupport::PollUntil([&] { return m_x.MappedWindows(title).empty(); }, WAIT_MS);
    }
    // The window once it shows text (it is painted a moment after it is
    // mapped), saved as an artifact; false when it never did.
    bool screenshot(XWindowClient::WindowId window, const std::string& name, int minimumDark)
    {
        return screenshotShowing(window, name, [minimumDark](const QImage& image) { return DesktopTest::ShowsText(image, minimumDark); });
    }
    bool screenshotShowing(XWindowClient::WindowId window, const std::string& name,
                           const std::function<bool(const QImage&)>& shows)
    {
        QImage image;
        const bool drawn = TestSupport::PollUntil(
            [&] {
                image = DesktopTest::ToImage(m_x.Grab(window));
                return !image.isNull() && shows(image);
            },
            WAIT_MS);
        if (!image.isNull())
            std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, name) << std::endl;
        return drawn;
    }

    // The window raised above every other (no window manager stacks them)
    // until its picture shows what is asked; saved as an artifact. A grab
    // right after the raise may still hold what covered it.
    // Whether `window` lies above every other mapped window, raised if not.
    bool raisedAboveAll(XWindowClient::WindowId window)
    {
        for (const XWindowClient::WindowId other : m_x.AllMappedWindows())
            if (other != window && !m_x.IsAbove(window, other)) {
                m_x.Raise(window);
                return false;
            }
        return true;
    }
    bool raisedScreenshot(XWindowClient::WindowId window, const std::string& name,
                          const std::function<bool(const QImage&)>& shows, QImage* kept = nullptr)
    {
        QImage image;
        const bool drawn = TestSupport::PollUntil(
            [&] {
                if (!raisedAboveAll(window))
                    return false;
                image = DesktopTest::ToImage(m_x.Grab(window));
                return !image.isNull() && shows(image);
            },
            WAIT_MS);
        if (!image.isNull())
            std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, name) << std::endl;
        if (kept != nullptr)
            *kept = image;
        return drawn;
    }
    // The demo web site's access log: its length, and whether a line from
    // index `from` on answers this request ("GET /a.html") with 200.
    std::size_t webLogSize() const { return TestSupport::ReadLines(demo("web-server/access.log")).size(); }
    // Answered whole or, for a page the browser's disk cache holds from an
    // earlier run, as not modified.
    bool webLogGets(std::size_t from, const std::string& request) const
    {
        const std::string answered = "\"" + request + " HTTP/1.1\" 200 ";
        const std::string revalidated = "\"" + request + " HTTP/1.1\" 304 ";
        return TestSupport::PollUntil(
            [&] {
                const auto lines = TestSupport::ReadLines(demo("web-server/access.log"));
                return std::any_of(lines.begin() + std::min(from, lines.size()), lines.end(), [&](const std::string& l) {
                    return contains(l, answered) || contains(l, revalidated);
                });
            },
            WAIT_MS);
    }
    // A click into the web tab's address bar, what it holds selected (a
    // click alone only places the cursor), the address typed, Return.
    void typeAddress(XWindowClient::WindowId window, const QRect& bar, const std::string& address)
    {
        xdotool({"mousemove", "--window", std::to_string(window), std::to_string(bar.left() + 40),
                 std::to_string(bar.center().y()), "click", "1"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", address});
        xdotool({"key", "Return"});
    }
    // On the demo web site's index page, shown in the current web tab: its
    // dead link, a click away, shows the error page; back on the index (its
    // address typed again), a Ctrl tap labels its links, and the find page's
    // key opens that page; there "/" slides the find bar in and a word typed
    // is found, selected.
    void webSiteByKeyboard(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress,
                           const QImage& indexPage)
    {
        SCOPED_TRACE("the demo web site's dead link, access keys and find bar");
        const std::string id = std::to_string(window);
        // The word to find, bound to keys of its own long before it is
        // typed, so that the terminal reads the new keyboard map in time.
        const std::string word = "涨停";
        ASSERT_TRUE(m_x.MapText(word));
        const std::optional<QRect> deadLink = boxOfColour(indexPage, DEAD_LINK);
        ASSERT_TRUE(deadLink) << "no dead link on the index page";
        // Nothing listens there, so nothing of it reaches the site's log.
        const std::size_t before = webLogSize();
        xdotool({"mousemove", "--window", id, std::to_string(deadLink->center().x()),
                 std::to_string(deadLink->center().y()), "click", "1"});
        // The error page: its grey background where the index was white, its white box, no red heading.
        const int area = indexPage.width() * indexPage.height();
        const int greyBefore = countColour(indexPage, ERROR_PAGE);
        // Not the engine's own page, grey too: ours has a white box, 600
        // pixels wide and a padding of 60 each side, in the grey.
        const auto boxRows = [](const QImage& image) {
            int rows = 0;
            for (int y = 0; y < image.height(); ++y) {
                int longest = 0;
                for (int x = 0, run = 0; x < image.width(); ++x) {
                    run = nearColour(image.pixel(x, y), Qt::white) ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                rows += longest >= 600 && longest <= 760 ? 1 : 0;
            }
            return rows;
        };
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_web_error_page", [&](const QImage& image) {
            return countColour(image, HEADING) < 200 && countColour(image, ERROR_PAGE) > greyBefore + area / 8
                && boxRows(image) >= 100;
        })) << "no error page for the dead link";
        EXPECT_EQ(webLogSize(), before);

        typeAddress(window, bar, webAddress);
        const auto isLabel = [](QRgb c) {
            return qRed(c) >= 240 && qGreen(c) >= 240 && qBlue(c) >= 130 && qBlue(c) <= 200;
        };
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_web_back", [&](const QImage& image) {
            return countColour(image, HEADING) >= 200 * 30 && boxOfColour(image, DEAD_LINK);
        })) << "the index page did not come back";
        EXPECT_LT(countPixels(indexPage, isLabel), 20) << "the index page itself has the labels' colour";
        // Pressed and released at once: the labels come with the view's
        // 300 ms timer. Six links, some 80 pixels of a label's yellow each.
        xdotool({"key", "ctrl"});
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_web_access_keys", [&](const QImage& image) {
            return countPixels(image, isLabel) >= 6 * 50;
        })) << "no access-key labels after a Ctrl tap";
        // The find page's link has accesskey "f".
        const std::size_t beforeKey = webLogSize();
        xdotool({"key", "f"});
        EXPECT_TRUE(webLogGets(beforeKey, "GET /find.html")) << readIfThere(demo("web-server/access.log"));
        // Its heading's red band: where the view's top is, the labels gone.
        QImage findPage;
        int headingTop = -1;
        EXPECT_TRUE(raisedScreenshot(
            window, "drovane_demo_web_find_page",
            [&](const QImage& image) {
                const std::optional<QRect> heading = boxOfColour(image, HEADING);
                headingTop = heading ? heading->top() : -1;
                return heading && heading->height() >= 30 && countPixels(image, isLabel) < 20
                    && !boxOfColour(image, DEAD_LINK);
            },
            &findPage))
            << "the find page did not come with its key";
        xdotool({"key", "slash"});
        xdotool({"type", "--delay", "100", word});
        // The bar above the view pushes the page down by its height; the
        // word found is selected: the selection's blue behind both
        // characters (one alone has some 170 pixels of it), in the page only.
        const auto selected = [&](const QImage& image, const QRect& heading) {
            return countColour(
                image.copy(heading.left(), heading.top(), heading.width(), image.height() * 9 / 10 - heading.top()),
                SELECTION);
        };
        const std::optional<QRect> heading = boxOfColour(findPage, HEADING);
        ASSERT_TRUE(heading);
        EXPECT_EQ(selected(findPage, *heading), 0);
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_web_found", [&](const QImage& image) {
            const std::optional<QRect> moved = boxOfColour(image, HEADING);
            return moved && moved->top() >= headingTop + 20 && moved->top() <= headingTop + 60
                && selected(image, *moved) >= 250;
        })) << "no find bar, or " << word << " not selected";
        m_x.UnmapText();
    }
    // The one dialog mapped once `gone` is, when it comes; 0 when none does.
    XWindowClient::WindowId onlyDialogAfter(XWindowClient::WindowId gone)
    {
        XWindowClient::WindowId shown = 0;
        TestSupport::PollUntil(
            [&] {
                const auto dialogs = m_x.MappedWindowsOfType("DIALOG");
                shown = dialogs.size() == 1 && dialogs.front() != gone ? dialogs.front() : 0;
                return shown != 0;
            },
            WAIT_MS);
        return shown;
    }
    // "Block Image" on the ad-blocking page's banner (blocking still off, so
    // it is drawn): the AdBlock dialog opens with the banner's address as a
    // new custom rule in its editor (greyed with the rest of the tree while
    // the switch is off); Return takes Ok, and the custom rules file has the
    // rule a few seconds later.
    void adBlockBlockImageOnTheSite(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress)
    {
        SCOPED_TRACE("the demo site's ad blocking: Block Image on the banner");
        const std::string id = std::to_string(window);
        typeAddress(window, bar, webAddress + "adblock.html");
        QImage page;
        ASSERT_TRUE(raisedScreenshot(
            window, "drovane_demo_adblock_banner",
            [&](const QImage& image) { return countColour(image, AD_BANNER) >= 468 * 60 * 9 / 10; }, &page))
            << "no banner on the ad-blocking page";
        // Below the tab strip and left of the chat pane: the tab labels' frames
        // are of a near colour.
        const QRect content(0, bar.bottom() + 100, page.width() * 3 / 4, page.height() - bar.bottom() - 100);
        std::optional<QRect> banner = boxOfColour(page.copy(content), AD_BANNER);
        ASSERT_TRUE(banner);
        banner->translate(content.topLeft());
        ASSERT_LE(banner->width(), 480) << "more than the banner is of its colour";
        const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        const auto menus = [&] { return m_x.MappedWindowsOfType("POPUP_MENU"); };
        ASSERT_TRUE(dialogs().empty());
        xdotool({"mousemove", "--window", id, std::to_string(banner->center().x()),
                 std::to_string(banner->center().y()), "click", "3"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return !menus().empty(); }, WAIT_MS)) << "no context menu";
        // Keys only once the menu has painted, when it has the keyboard.
        EXPECT_TRUE(screenshot(menus().front(), "drovane_demo_adblock_image_menu", 20));
        // "Block Image" is the menu's last entry: Up reaches it whether or not
        // the pointer, at the menu's corner, made the first entry active.
        xdotool({"key", "Up", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().size() == 1; }, WAIT_MS)) << "no AdBlock dialog";
        const XWindowClient::WindowId adBlock = dialogs().front();
        EXPECT_TRUE(raisedScreenshot(adBlock, "drovane_demo_adblock_block_image",
                                     [](const QImage& image) { return DesktopTest::ShowsText(image, 100); }));
        xdotool({"windowfocus", "--sync", std::to_string(adBlock), "key", "Return"});
        const auto customRules = [&] {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user->file("data")))
                if (entry.path().filename() == "adblock_subscription_custom")
                    return readIfThere(entry.path().string());
            return std::string();
        };
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS)) << "the dialog stays open";
        EXPECT_TRUE(TestSupport::PollUntil([&] { return contains(customRules(), webAddress + "ads/"); }, WAIT_MS))
            << customRules();
    }
    // The demo site's ad-blocking page: its subscribe link asks, and Yes
    // fetches 演示规则 and opens the AdBlock dialog with that list as the
    // current row (white text on the selection); "Enable AdBlock" ticked,
    // the dialog closed and the page reloaded, nginx is asked for nothing
    // under /ads/ and neither the banner nor the ad boxes show.
    void adBlockOnTheSite(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress)
    {
        SCOPED_TRACE("the demo site's ad blocking: the subscribe link, the AdBlock dialog, the page reloaded");
        const std::string id = std::to_string(window);
        // The right edge of the navigation bar's reload button: the blue
        // arrows met first left of the address field once past the tool
        // bar's background between them; -1 while the page loads and the
        // red stop button stands there.
        const auto reloadButtonRight = [&](const QImage& image) {
            const QColor toolBar(0xec, 0xe9, 0xd8);
            bool pastField = false;
            for (int x = bar.left(); x > 0; --x) {
                const QRgb c = image.pixel(x, bar.center().y());
                if (nearColour(c, toolBar))
                    pastField = true;
                else if (pastField && qBlue(c) - qRed(c) > 40)
                    return x;
            }
            return -1;
        };
        typeAddress(window, bar, webAddress + "adblock.html");
        QImage page;
        ASSERT_TRUE(raisedScreenshot(
            window, "drovane_demo_adblock_page",
            [&](const QImage& image) {
                return boxOfColour(image, SUBSCRIBE_LINK) && countColour(image, AD_BOX) > 2 * 1000
                    && countColour(image, AD_BANNER) >= 468 * 60 * 9 / 10 && reloadButtonRight(image) > 8;
            },
            &page))
            << "no ad-blocking page with its link, ad boxes and banner";
        const std::optional<QRect> link = boxOfColour(page, SUBSCRIBE_LINK);
        ASSERT_TRUE(link);
        const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        ASSERT_TRUE(dialogs().empty());
        const std::size_t beforeYes = webLogSize();
        xdotool({"mousemove", "--window", id, std::to_string(link->center().x()), std::to_string(link->center().y()),
                 "click", "1"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().size() == 1; }, WAIT_MS)) << "no question";
        const XWindowClient::WindowId question = dialogs().front();
        EXPECT_TRUE(raisedScreenshot(question, "drovane_demo_adblock_question",
                                     [](const QImage& image) { return DesktopTest::ShowsText(image, 100); }));
        // Nothing is fetched before the answer.
        EXPECT_EQ(webLogSize(), beforeYes);
        xdotool({"windowfocus", "--sync", std::to_string(question), "key", "alt+y"});
        EXPECT_TRUE(webLogGets(beforeYes, "GET /adblock/filters.txt")) << readIfThere(demo("web-server/access.log"));
        const XWindowClient::WindowId adBlock = onlyDialogAfter(question);
        ASSERT_NE(adBlock, 0u) << "no AdBlock dialog after Yes";
        // The current row: a band of the highlight (grey while the switch is
        // off and the tree greyed, else the selection's blue) across the
        // tree, the first list's row (演示规则, added before the custom rules
        // the dialog makes), with the light text drawn on it.
        const auto currentRowShows = [&](const QImage& image) {
            const auto isHighlight = [](QRgb c) {
                const QColor colour(c);
                return nearColour(c, SELECTION)
                    || (colour.red() == colour.green() && colour.green() == colour.blue() && colour.red() >= 0x80
                        && colour.red() <= 0xa8);
            };
            int top = -1;
            int bottom = -1;
            for (int y = 0; y < image.height() / 3; ++y)
                if (isHighlight(image.pixel(image.width() / 2, y))) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            if (top < 0 || bottom - top < 10 || bottom - top > 30)
                return false;
            // Right of the branch sign and the check box.
            int light = 0;
            for (int y = top; y <= bottom; ++y)
                for (int x = 52; x < image.width() / 2; ++x)
                    light += qGray(image.pixel(x, y)) > 170 ? 1 : 0;
            return light >= 60;
        };
        EXPECT_TRUE(raisedScreenshot(adBlock, "drovane_demo_adblock_dialog", currentRowShows))
            << "演示规则 is not the dialog's current row";
        // "Enable AdBlock", the first row's check box: its text a click
        // away from the dialog's corner; then Return takes Ok.
        xdotool({"mousemove", "--window", std::to_string(adBlock), "40", "20", "click", "1"});
        xdotool({"windowfocus", "--sync", std::to_string(adBlock), "key", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS)) << "the dialog stays open";
        // A reload, so the engine asks again for the banner it holds: the
        // navigation bar's reload button (the terminal's menus have no
        // reload entry, so no F5).
        const int reloadRight = reloadButtonRight(page);
        ASSERT_GT(reloadRight, 8) << "no reload button left of the address field";
        const std::size_t beforeReload = webLogSize();
        m_x.Raise(window);
        xdotool({"mousemove", "--window", id, std::to_string(reloadRight - 8), std::to_string(bar.center().y()),
                 "click", "1"});
        EXPECT_TRUE(webLogGets(beforeReload, "GET /adblock.html")) << readIfThere(demo("web-server/access.log"));
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_adblock_blocked", [&](const QImage& image) {
            return boxOfColour(image, SUBSCRIBE_LINK) && countColour(image, AD_BOX) == 0
                && countColour(image, AD_BANNER) < 100;
        })) << "the ad boxes or the banner still show";
        const auto lines = TestSupport::ReadLines(demo("web-server/access.log"));
        for (std::size_t i = std::min(beforeReload, lines.size()); i < lines.size(); ++i)
            EXPECT_FALSE(contains(lines[i], " /ads/")) << lines[i];
    }
    // On the index page again: a click on its download link; with the
    // preferences' "use this location" (the default) nothing asks: the file
    // is saved as the offered name (行情数据.zip) in the folder they show, for
    // this new user without a desktop folder home (none is made), the
    // Downloads window shows the finished item and the saved file is the
    // served one.
    void downloadFromTheSite(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress)
    {
        SCOPED_TRACE("the demo site's download: saved where the preferences say, then the Downloads window");
        typeAddress(window, bar, webAddress);
        QImage indexPage;
        ASSERT_TRUE(raisedScreenshot(
            window, "drovane_demo_web_download_link",
            [&](const QImage& image) { return countColour(image, HEADING) >= 200 * 30 && boxOfColour(image, DOWNLOAD_LINK); },
            &indexPage))
            << "no download link on the index page";
        const std::optional<QRect> link = boxOfColour(indexPage, DOWNLOAD_LINK);
        ASSERT_TRUE(link);
        const std::size_t before = webLogSize();
        const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        ASSERT_TRUE(dialogs().empty());
        xdotool({"mousemove", "--window", std::to_string(window), std::to_string(link->center().x()),
                 std::to_string(link->center().y()), "click", "1"});
        EXPECT_TRUE(webLogGets(before, "GET /download/quotes.zip")) << readIfThere(demo("web-server/access.log"));
        const std::string saved = m_user->file("home") + "/行情数据.zip";
        ASSERT_TRUE(TestSupport::PollUntil([&] { return exists(saved); }, WAIT_MS)) << "nothing saved as " << saved;
        EXPECT_FALSE(exists(m_user->file("home") + "/Desktop"));
        const auto sha256 = [](const std::string& path) {
            return QCryptographicHash::hash(QByteArray::fromStdString(readIfThere(path)), QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        };
        EXPECT_EQ(sha256(saved), sha256(demo("web/download/quotes.zip")));
        const XWindowClient::WindowId downloads = onlyDialogAfter(0);
        ASSERT_NE(downloads, 0u) << "no Downloads window";
        // Painted (not what lay under it): its first row, the finished item,
        // light on the list (white, or the pale highlight once the row is
        // current), its buttons' bar along the bottom.
        const auto band = [](const QImage& image, int top, int rows, const QColor& colour) {
            const QImage strip = image.copy(0, top, image.width(), rows);
            return countColour(strip, colour) * 100 / std::max(1, strip.width() * strip.height());
        };
        const auto lightBand = [](const QImage& image, int top, int rows) {
            int light = 0;
            for (int y = top; y < top + rows && y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    light += qGray(image.pixel(x, y)) >= 220 ? 1 : 0;
            return light * 100 / std::max(1, image.width() * rows);
        };
        // The buttons' bar: the commonest colour along the bottom, the
        // dialogs' background, not the list's white.
        const auto barColour = [](const QImage& image) {
            std::map<QRgb, int> counts;
            for (int y = image.height() - 6; y < image.height() - 2; ++y)
                for (int x = 0; x < image.width(); ++x)
                    ++counts[image.pixel(x, y)];
            const auto most = std::max_element(counts.begin(), counts.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            return most == counts.end() ? QColor() : QColor(most->first);
        };
        EXPECT_TRUE(raisedScreenshot(downloads, "drovane_demo_downloads_window", [&](const QImage& image) {
            if (image.height() <= 40)
                return false;
            const QColor bar = barColour(image);
            return lightBand(image, 2, 4) >= 50 && band(image, image.height() - 6, 4, bar) >= 40 &&
                   qGray(bar.rgb()) < 250 && DesktopTest::ShowsText(image, 50);
        })) << "the Downloads window was not painted";
        ASSERT_TRUE(m_x.SendDeleteWindow(downloads));
        EXPECT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS));
    }
    // On the index page again: the magnifier of the navigation bar's search
    // field opens its menu, whose last entry but one adds the engine the
    // page links (行情搜索); Yes to the question; the same menu makes it the
    // current engine. 股 typed into the field asks the demo's suggestions,
    // which the popup shows; Return opens the engine's result page for it in
    // the tab.
    // WebB(&W) -> Options... sets the demo site's index, with a query of
    // its own so the engine's cache cannot answer, as the home page; OK, and
    // Home loads it. Then "/lang" shows the languages the terminal sends.
    // WebB(&W) -> Options...: the preferences dialog, or 0 when none came.
    XWindowClient::WindowId openPreferences(XWindowClient::WindowId window)
    {
        m_x.Raise(window);
        xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+w"});
        // Up with nothing chosen takes the menu's last entry, "Options...".
        xdotool({"key", "Up", "Return"});
        std::vector<XWindowClient::WindowId> shown;
        TestSupport::PollUntil([&] { return (shown = m_x.MappedWindowsOfType("DIALOG")).size() == 1; }, WAIT_MS);
        return shown.size() == 1 ? shown.front() : 0;
    }
    void preferencesOfTheSite(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress)
    {
        SCOPED_TRACE("the home page set in WebB(&W) -> Options..., OK; then Home loads it");
        const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        const XWindowClient::WindowId preferences = openPreferences(window);
        ASSERT_NE(preferences, 0u) << "no preferences";
        // The home page's field is the first white one across half
        // the dialog (the combo boxes above it are shaded).
        std::optional<QRect> field;
        EXPECT_TRUE(screenshotShowing(preferences, "drovane_demo_preferences", [&](const QImage& image) {
            field = findWhiteField(image, image.width() / 2, 14, 40);
            return DesktopTest::ShowsText(image, 200) && field;
        }));
        ASSERT_TRUE(field);
        // Its own query, so the engine's cache cannot answer.
        const std::string home = webAddress + "?home";
        xdotool({"mousemove", "--window", std::to_string(preferences), std::to_string(field->left() + 40),
                 std::to_string(field->center().y()), "click", "1"});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", home});
        xdotool({"key", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS))
            << "the preferences stay open";
        EXPECT_TRUE(contains(readIfThere(m_user->file("config") + "/Drovane/drovane.conf"), "home=" + home));
        const std::size_t before = webLogSize();
        xdotool({"windowfocus", "--sync", std::to_string(window), "key", "ctrl+shift+h"});
        EXPECT_TRUE(webLogGets(before, "GET /?home")) << readIfThere(demo("web-server/access.log"));
        const std::size_t beforeLang = webLogSize();
        typeAddress(window, bar, webAddress + "lang");
        EXPECT_TRUE(webLogGets(beforeLang, "GET /lang")) << readIfThere(demo("web-server/access.log"));
        // The user chose 中文 (zh_CN) before the run: the default list of
        // that language's countries, China first and bare.
        const std::vector<std::string> sent = TestSupport::ReadLines(demo("web-server/lang.log"));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().rfind("zh-cn, zh-", 0), 0u) << sent.back();
        EXPECT_TRUE(contains(sent.back(), ";q=0.9")) << sent.back();
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_lang", [](const QImage& image) {
            return DesktopTest::ShowsText(image, 200);
        }));
    }
    // WebB(&W) -> Options..., the Privacy page (two pages on), its eighth
    // control by Tab, "Cookies...": the cookie list shows a row for the demo
    // host (127.0.0.1) typed into its search field, and none for another
    // address of the same length. Escape closes both dialogs.
    void cookieListShowsTheDemoHost(XWindowClient::WindowId window, const std::string& shot)
    {
        SCOPED_TRACE("the demo host in WebB(&W) -> Options... -> Cookies...");
        const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        const XWindowClient::WindowId preferences = openPreferences(window);
        ASSERT_NE(preferences, 0u) << "no preferences";
        const std::vector<XWindowClient::WindowId> before = m_x.AllMappedWindows();
        xdotool({"windowfocus", "--sync", std::to_string(preferences), "key", "ctrl+Tab", "ctrl+Tab"});
        EXPECT_TRUE(screenshot(preferences, shot + "privacy", 200));
        xdotool({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        XWindowClient::WindowId list = 0;
        ASSERT_TRUE(TestSupport::PollUntil(
            [&] {
                for (const XWindowClient::WindowId shown : m_x.AllMappedWindows())
                    if (std::find(before.begin(), before.end(), shown) == before.end() && !m_x.OverrideRedirect(shown))
                        list = shown;
                return list != 0;
            },
            WAIT_MS))
            << "no cookie list";
        // The search field has the focus.
        xdotool({"windowfocus", "--sync", std::to_string(list), "type", "--delay", "20", "127.0.0.1"});
        int withHost = 0;
        EXPECT_TRUE(screenshotShowing(list, shot + "cookies", [&](const QImage& image) {
            withHost = WidgetTestSupport::DarkPixels(image);
            return DesktopTest::ShowsText(image, 400);
        }));
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", "127.0.0.2"});
        int withOther = 0;
        EXPECT_TRUE(screenshotShowing(list, shot + "cookies_other", [&](const QImage& image) {
            withOther = WidgetTestSupport::DarkPixels(image);
            return withOther + 150 < withHost;
        })) << "the demo host's row: " << withHost << " dark pixels, none: " << withOther;
        xdotool({"key", "Escape"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().size() == 1; }, WAIT_MS)) << "the list stays open";
        xdotool({"windowfocus", "--sync", std::to_string(preferences), "key", "Escape"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS)) << "the preferences stay open";
    }
    void searchEngineOfTheSite(XWindowClient::WindowId window, const QRect& bar, const std::string& webAddress)
    {
        SCOPED_TRACE("the demo site's search engine from the search field's menu");
        typeAddress(window, bar, webAddress);
        QImage indexPage;
        ASSERT_TRUE(raisedScreenshot(
            window, "drovane_demo_web_index_again",
            [&](const QImage& image) { return countColour(image, HEADING) >= 200 * 30 && boxOfColour(image, DEAD_LINK); },
            &indexPage))
            << "the index page did not come back";
        // The search field: the next white field right of the address bar, on its row.
        const int row = bar.center().y();
        int fieldLeft = -1;
        for (int x = bar.right() + 4, run = 0; x < indexPage.width() && fieldLeft < 0; ++x) {
            run = nearColour(indexPage.pixel(x, row), Qt::white) ? run + 1 : 0;
            if (run == 3)
                fieldLeft = x - 2;
        }
        ASSERT_GT(fieldLeft, 0) << "no search field right of the address bar";
        const std::string id = std::to_string(window);
        xdotool({"mousemove", "--window", id, std::to_string(fieldLeft + 7), std::to_string(row), "click", "1"});
        const auto menus = [&] { return m_x.MappedWindowsOfType("POPUP_MENU"); };
        ASSERT_TRUE(TestSupport::PollUntil([&] { return !menus().empty(); }, WAIT_MS)) << "no engine menu";
        std::cout << "screenshot: "
                  << WidgetTestSupport::SaveArtifact(DesktopTest::ToImage(m_x.Grab(menus().front())),
                                                     "drovane_demo_search_menu")
                  << std::endl;
        // Up with nothing chosen takes the last entry, the engine dialog's;
        // the page's engine is the one above it.
        xdotool({"key", "Up", "Up", "Return"});
        const auto boxes = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
        ASSERT_TRUE(TestSupport::PollUntil([&] { return boxes().size() == 1; }, WAIT_MS)) << "no question";
        EXPECT_TRUE(screenshot(boxes().front(), "drovane_demo_search_question", 100));
        xdotool({"windowfocus", "--sync", std::to_string(boxes().front()), "key", "y"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return boxes().empty(); }, WAIT_MS));
        // Saved a moment after the change, in the user's data folder.
        const auto saved = [&] {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     m_user->file("data"), std::filesystem::directory_options::skip_permission_denied, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                if (it->path().filename() == "行情搜索.xml" && it->path().parent_path().filename() == "searchengines")
                    return true;
            return false;
        };
        EXPECT_TRUE(TestSupport::PollUntil(saved, WAIT_MS)) << "the engine was not saved";

        // Made the current engine from the same menu: after the six built-in
        // ones (Chinese sorts after Latin), so no keystroke goes beyond the demo.
        // The word typed into it is bound to keys of its own meanwhile, so that
        // the terminal reads the new keyboard map in time.
        ASSERT_TRUE(m_x.MapText("股"));
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().empty(); }, WAIT_MS));
        xdotool({"mousemove", "--window", id, std::to_string(fieldLeft + 7), std::to_string(row), "click", "1"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return !menus().empty(); }, WAIT_MS)) << "no engine menu";
        xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().empty(); }, WAIT_MS));

        const std::size_t before = webLogSize();
        xdotool({"mousemove", "--window", id, std::to_string(fieldLeft + 60), std::to_string(row), "click", "1"});
        xdotool({"type", "--delay", "100", "股"});
        m_x.UnmapText();
        EXPECT_TRUE(webLogGets(before, "GET /suggest?q=%E8%82%A1")) << readIfThere(demo("web-server/access.log"));
        // The completer's popup: a window of ours past the window manager,
        // typed "NORMAL" by Qt; tool tips aside.
        const auto popups = [&] {
            std::vector<XWindowClient::WindowId> found;
            for (const XWindowClient::WindowId w : m_x.AllMappedWindows())
                if (w != window && m_x.OverrideRedirect(w) && m_x.WindowType(w) != "TOOLTIP")
                    found.push_back(w);
            return found;
        };
        QImage popup;
        std::string seen;
        const bool shown = TestSupport::PollUntil(
            [&] {
                seen.clear();
                for (const XWindowClient::WindowId candidate : popups()) {
                    const QImage image = DesktopTest::ToImage(m_x.Grab(candidate));
                    seen += m_x.WindowType(candidate) + " " + std::to_string(image.width()) + "x"
                        + std::to_string(image.height()) + "; ";
                    // The header, the demo's suggestions and the recent searches' header.
                    if (!image.isNull() && image.height() >= 60 && DesktopTest::ShowsText(image, 200)) {
                        popup = image;
                        return true;
                    }
                }
                return false;
            },
            WAIT_MS);
        ASSERT_TRUE(shown) << "no suggestions popup; windows: " << seen;
        std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(popup, "drovane_demo_search_suggestions")
                  << std::endl;
        // Enter with no row chosen searches the typed term and closes the popup.
        const std::size_t beforeSearch = webLogSize();
        xdotool({"key", "Return"});
        EXPECT_TRUE(webLogGets(beforeSearch, "GET /search?q=%E8%82%A1")) << readIfThere(demo("web-server/access.log"));
        EXPECT_TRUE(TestSupport::PollUntil([&] { return popups().empty(); }, WAIT_MS));
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_search_result", [&](const QImage& image) {
            return countColour(image, HEADING) >= 200 * 30 && !boxOfColour(image, DEAD_LINK);
        })) << "no result page";
    }
    // The title of the newest visit of each address in a history file, read
    // by the terminal's own reader; what went wrong under "".
    static std::map<std::string, std::string> historyFileTitles(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {{"", "cannot open " + path}};
        std::map<std::string, std::string> titles;
        const HistoryFile::ReadResult read = HistoryFile::read(file);
        // Newest first: the first title of an address stays.
        for (const HistoryEntry& entry : read.entries)
            titles.emplace(entry.url.toStdString(), entry.title.toStdString());
        return titles;
    }
    // A line of the demo web site's log from index `from` on that answers
    // this request ("GET /a.html") from the site or lets the cache keep its copy.
    bool webLogServes(std::size_t from, const std::string& request) const
    {
        return TestSupport::PollUntil(
            [&] {
                const auto lines = TestSupport::ReadLines(demo("web-server/access.log"));
                return std::any_of(lines.begin() + std::min(from, lines.size()), lines.end(), [&](const std::string& l) {
                    return contains(l, "\"" + request + " HTTP/1.1\" 200 ")
                        || contains(l, "\"" + request + " HTTP/1.1\" 304 ");
                });
            },
            WAIT_MS);
    }
    // The run script again in the same home, after a run that visited the
    // demo site's index, find and search pages: with a new web tab current,
    // "WebHis(&L)" lists those pages under its fixed actions, the find page
    // chosen from it loads, and the first letters of the site's address
    // typed into the location bar open the completion popup.
    void webHistoryOfTheLastRun(const std::string& webAddress)
    {
        SCOPED_TRACE("the run script again: the web history of the first run");
        // The first run's history file: the three pages with their titles.
        std::map<std::string, std::string> titles;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user->file("data")))
            if (entry.path().filename() == "history")
                titles = historyFileTitles(entry.path().string());
        const auto started = std::chrono::steady_clock::now();
        const std::string site = webAddress;
        EXPECT_EQ(titles[site], "行情演示") << "the index page";
        EXPECT_EQ(titles[site + "find.html"], "页内查找") << "the find page";
        EXPECT_EQ(titles[site + "search?q=股"], "搜索结果") << "the search result";
        const std::unique_ptr<Child> script = runScript();
        const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
            return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
        });
        ASSERT_NE(window, 0u) << logs();
        awaitGreeting();
        m_x.Raise(window);
        xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+w"});
        xdotool({"key", "t"});
        std::optional<QRect> bar;
        EXPECT_TRUE(raisedScreenshot(window, "drovane_demo_history_new_tab", [&](const QImage& image) {
            bar = findWhiteField(image, image.width() / 4, 14, 40);
            return countColour(image, Qt::white) > image.width() * image.height() / 4 && bar
                && bar->bottom() < image.height() / 3;
        })) << "no web tab with an address bar";
        ASSERT_TRUE(bar);

        // A menu of the menu bar.
        const auto menus = [&] { return m_x.MappedWindowsOfType("DROPDOWN_MENU"); };
        xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+l"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().size() == 1; }, WAIT_MS)) << "no history menu";
        // Back, forward, home, the closed tabs, restore; then the three
        // pages, newest first; then the two commands.
        EXPECT_TRUE(screenshotShowing(menus().front(), "drovane_demo_history_menu", [](const QImage& image) {
            return image.height() >= 200 && DesktopTest::ShowsText(image, 300);
        })) << "the history menu shows no pages";
        // Up from nothing chosen: "Clear History...", "Show All History",
        // then the oldest of the three, the find page.
        const std::size_t before = webLogSize();
        xdotool({"key", "Up", "Up", "Up", "Return"});
        EXPECT_TRUE(webLogServes(before, "GET /find.html")) << readIfThere(demo("web-server/access.log"));
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().empty(); }, WAIT_MS));

        const std::string id = std::to_string(window);
        xdotool({"mousemove", "--window", id, std::to_string(bar->left() + 40), std::to_string(bar->center().y()),
                 "click", "1"});
        xdotool({"key", "ctrl+a"});
        // The popup is a window of no type of its own: the one that maps
        // while the letters are typed.
        const std::vector<XWindowClient::WindowId> shownBefore = m_x.AllMappedWindows();
        xdotool({"type", "--delay", "30", webAddress.substr(0, 12)});
        const auto popups = [&] {
            std::vector<XWindowClient::WindowId> found;
            for (const XWindowClient::WindowId w : m_x.AllMappedWindows())
                if (std::find(shownBefore.begin(), shownBefore.end(), w) == shownBefore.end())
                    found.push_back(w);
            return found;
        };
        ASSERT_TRUE(TestSupport::PollUntil([&] { return popups().size() == 1; }, WAIT_MS))
            << "no completion popup for " << webAddress.substr(0, 12);
        // Three rows: the addresses and their titles.
        EXPECT_TRUE(screenshotShowing(popups().front(), "drovane_demo_history_completion", [](const QImage& image) {
            return image.height() >= 45 && DesktopTest::ShowsText(image, 200);
        })) << "the completion popup shows no addresses";
        xdotool({"key", "Escape"});
        EXPECT_TRUE(TestSupport::PollUntil([&] { return popups().empty(); }, WAIT_MS));

        ASSERT_TRUE(m_x.SendDeleteWindow(window));
        const Ended ended = script->Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << logs();
        EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
        EXPECT_EQ(processesRunningFrom(demo()), std::vector<pid_t>{});
        std::cout << "the second run took " << msSince(started) << " ms" << std::endl;
    }
    // xdotool with these arguments, as a user's keys and clicks reach the X server.
    static void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        EXPECT_EQ(TestSupport::RunCommand(arguments).exitCode, 0) << arguments[1];
    }
    // The demo trader's text as the demo's translation gives it, else its own.
    std::string traderText(const char* source)
    {
        QTranslator own;
        EXPECT_TRUE(own.load(QString::fromStdString(demo("DV_ch"))));
        const QString translated = own.translate("dvlink_trader", source);
        return (translated.isEmpty() ? QString::fromLatin1(source) : translated).toStdString();
    }
    // The demo trader (DV_TEST_TRADER_LOG) has shown a line that matches.
    static bool traderShows(const std::string& log, const std::function<bool(const std::string&)>& match)
    {
        return TestSupport::PollUntil(
            [&] {
                const auto lines = TestSupport::ReadLines(log);
                return std::any_of(lines.begin(), lines.end(), match);
            },
            WAIT_MS);
    }
    // How many refreshes the trader has reported with this end line.
    static std::ptrdiff_t traderRefreshes(const std::string& log, const std::string& endLine)
    {
        const auto lines = TestSupport::ReadLines(log);
        return std::count(lines.begin(), lines.end(), endLine);
    }
    // The Trade menu's entry (its keys after Alt+T) from the keyboard, the
    // account dialog typed into; the trader's window with that title, 0
    // when a window did not come.
    // The account is typed after a mouse click into the middle of the
    // dialog's empty account field. With `unknown` given, that account is
    // tried first: its box must name it (the trader's log, DV_TEST_TRADER_LOG
    // at `shownLog`, has each box), and the dialog comes again.
    XWindowClient::WindowId startTrader(XWindowClient::WindowId window, const std::vector<std::string>& entry,
                                        const std::string& account, const std::string& password,
                                        const std::string& title, const std::string& unknown = std::string(),
                                        const std::string& shownLog = std::string(),
                                        const std::string& loginBoxTitle = std::string())
    {
        xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+t"});
        std::vector<std::string> keys{"key"};
        keys.insert(keys.end(), entry.begin(), entry.end());
        xdotool(keys);
        const auto logIn = [&](const std::string& number) {
            const XWindowClient::WindowId login = waitMapped("输入账号", "DIALOG", WAIT_MS);
            EXPECT_NE(login, 0u) << logs();
            if (login == 0)
                return false;
            std::optional<QRect> field;
            EXPECT_TRUE(screenshotShowing(login, "drovane_demo_account_dialog", [&](const QImage& image) {
                field = findWhiteField(image, image.width() / 3, 14, 40);
                return field.has_value();
            })) << "no account field in the dialog";
            if (!field)
                return false;
            xdotool({"windowfocus", "--sync", std::to_string(login)});
            xdotool({"mousemove", "--window", std::to_string(login), std::to_string(field->center().x()),
                     std::to_string(field->center().y()), "click", "1"});
            xdotool({"type", "--delay", "50", number});
            xdotool({"key", "Tab"});
            xdotool({"type", "--delay", "50", password});
            xdotool({"key", "Return"});
            return true;
        };
        if (!unknown.empty()) {
            if (!logIn(unknown))
                return 0;
            const XWindowClient::WindowId box = waitMapped(loginBoxTitle, "DIALOG", WAIT_MS);
            EXPECT_NE(box, 0u) << "no box for the unknown account\n" << readIfThere(shownLog) << logs();
            if (box == 0)
                return 0;
            EXPECT_TRUE(traderShows(shownLog, [&](const std::string& l) {
                // Not the bare "通讯密码错误！": the broker's login cannot tell
                // an unknown account from a wrong password, the box says both.
                return l.rfind("box " + loginBoxTitle + ": ", 0) == 0 && contains(l, unknown)
                    && contains(l, "账号不存在");
            })) << readIfThere(shownLog);
            EXPECT_TRUE(screenshot(box, "drovane_demo_unknown_account", 50));
            xdotool({"windowfocus", "--sync", std::to_string(box), "key", "Return"});
            EXPECT_TRUE(waitUnmapped(loginBoxTitle));
        }
        if (!logIn(account))
            return 0;
        return waitMapped(title, "NORMAL", WAIT_MS);
    }
    // 张三 greets once the main window is up, and his chat window shows: a
    // step that types keys waits for it, or the new window may take them.
    void awaitGreeting()
    {
        EXPECT_NE(waitMapped("张三 - 聊天", "NORMAL", WAIT_MS), 0u) << "no greeting\n"
                                                                  << readIfThere(demo("chat-server/demo_contacts.log"));
    }
    // The demo trader's question before a cancel, answered with its default (Yes).
    void confirmCancel()
    {
        const XWindowClient::WindowId box = waitMapped("撤单", "DIALOG", WAIT_MS);
        ASSERT_NE(box, 0u) << "no question before the cancel\n" << logs();
        TestSupport::RunCommand({"xdotool", "windowfocus", "--sync", std::to_string(box), "key", "Return"});
        EXPECT_TRUE(waitUnmapped("撤单"));
    }
    // No demo trader runs from the demo folder any more.
    bool traderGone()
    {
        return TestSupport::PollUntil(
            [&] {
                for (const pid_t pid : processesRunningFrom(demo())) {
                    std::error_code gone;  // it may end between the listing and the look
                    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone).filename()
                        == "dvlink_trader")
                        return false;
                }
                return true;
            },
            WAIT_MS);
    }

    // The first record of the list's rows after paint `after` that passes
    // and agrees with what was served (disagreements is empty); an empty
    // one, the test failed with what differed, after the deadline.
    PaintedList nextAgreeingList(const std::string& listFile, unsigned long after, const std::string& what,
                                 const std::function<bool(const PaintedList&)>& passes,
                                 const std::function<std::string(const PaintedList&)>& disagreements)
    {
        const auto start = std::chrono::steady_clock::now();
        PaintedList found;
        unsigned long judged = after;
        std::string problems = " no record of its rows";
        const bool agreed = TestSupport::PollUntil(
            [&] {
                found = readPaintedList(listFile);
                if (found.paint <= judged || found.rows.empty() || !passes(found))
                    return false;
                judged = found.paint;
                problems = disagreements(found);
                return problems.empty();
            },
            WAIT_MS);
        EXPECT_TRUE(agreed) << what << ":" << problems << "\n" << logs();
        std::cout << what << ": " << (agreed ? "agrees " : "still differs ") << msSince(start) << " ms on" << std::endl;
        return agreed ? found : PaintedList{};
    }

    // Closed by the window manager, the program ends with 0 and leaves no lock.
    void closeAndEndCleanly(XWindowClient::WindowId window, Child& program)
    {
        ASSERT_TRUE(m_x.SendDeleteWindow(window));
        const Ended ended = program.Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << logs();
        EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
        EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
    }

    XWindowClient::Connection m_x;
    std::unique_ptr<TestSupport::TempDir> m_user;
    int m_port = 0;
    int m_furPort = 0;  // the futures server's login port
    std::unique_ptr<Child> m_furServer;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    std::string m_chatLines;  // layOutDemo's chat lines of "drovane.cf"
};

// The README's run command as a new user: the window comes up beside the
// demo's chat server and the service bot, which got the start-up commands
// of "demo"'s login in order while the stock list still fills from
// Quoteforge; advice published from the chat pane's Consulting menu shows
// "Advice sent" and reaches the advice account; the Trade menu's StockTrade
// and FurTrade start the demo trader on its stock and futures tabs, which
// log in (an account typed after a click into the field; an unknown one
// named in its box), order, cancel and fill against the demo's broker and
// the futures front inside the terminal, the futures at the market the
// terminal shows and on its clock, each refusal said in a box (the stock
// broker's in UTF-8 in error.log); WebB(&W) -> New Tab and the printed
// address typed into the tab's address bar show the demo web site's index
// page, served by the run's nginx; System -> Exit (the trader open: it says
// the terminal ended) or a SIGTERM to the terminal ends everything, the bot
// (logged out first), the chat server and nginx included, cleanly and
// leaves clean logs; run again (closed by the window manager), the terminal
// offers the pages of the first run from its web history.
TEST_F(DrovaneDesktopTest, TheRunScriptEndsCleanlyWhenTheTerminalIsClosed)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM to the terminal" : "ended from its menu, System -> Exit");
        if (bySignal)
            newUser();
        const auto started = std::chrono::steady_clock::now();
        const std::string messages = m_user->file("messages.log");
        const std::string traderShown = m_user->file("trader_shown.log");
        setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
        setenv("DV_TEST_TRADER_LOG", traderShown.c_str(), 1);
        const std::string furServed = m_user->file("fur_served.log");
        setenv("DV_TEST_FUR_SERVED_LOG", furServed.c_str(), 1);
        if (!bySignal) {
            // The browser's interface language as a user who chose 中文 has it.
            std::filesystem::create_directories(m_user->file("config") + "/Drovane");
            TestSupport::WriteFile(m_user->file("config") + "/Drovane/drovane.conf", "[LanguageManager]\nlanguage=zh_CN\n");
        }
        const std::unique_ptr<Child> run = runScript();
        unsetenv("DV_TEST_MESSAGE_LOG");
        unsetenv("DV_TEST_TRADER_LOG");
        unsetenv("DV_TEST_FUR_SERVED_LOG");
        Child& script = *run;
        const std::string chatLog = demo("chat-server/prosody.log");
        // The terminal's session; the script's and the test's probes bind "probe".
        const std::string demoJid = "demo_drovane@drovane.example/Drovane";

        const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
            return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
        });
        ASSERT_NE(window, 0u) << logs();
        std::cout << "window mapped " << msSince(started) << " ms after the start" << std::endl;
        awaitGreeting();
        m_x.Raise(window);
        // The chat server is up before the terminal starts.
        const pid_t chatServer = std::atoi(readIfThere(demo("chat-server/prosody.pid")).c_str());
        ASSERT_GT(chatServer, 0) << readIfThere(output());
        EXPECT_EQ(kill(chatServer, 0), 0) << "no chat server runs";
        // So is the demo web site's nginx, on the port asked, by the pid printed.
        std::smatch web;
        const std::string printed = readIfThere(output());
        ASSERT_TRUE(std::regex_search(printed, web,
                                      std::regex(R"(the demo web site is at (http://127\.0\.0\.1:([0-9]+)/) \(nginx, pid ([0-9]+);)")))
            << printed;
        EXPECT_EQ(web[2].str(), std::getenv("DV_DEMO_WEB_PORT"));
        const std::string webAddress = web[1].str();
        const pid_t webServer = std::stoi(web[3].str());
        EXPECT_EQ(std::atoi(readIfThere(demo("web-server/nginx.pid")).c_str()), webServer);
        EXPECT_EQ(kill(webServer, 0), 0) << "no nginx runs";
        // "demo" logged in through the pane before the terminal started.
        EXPECT_EQ(TestSupport::ChatLogins(chatLog, demoJid), 1) << readIfThere(chatLog);
        // The service bot plays the system accounts; the login asked the
        // admin account for the update and both server lists, in order.
        const std::string botLog = demo("chat-server/service_bot.log");
        const pid_t bot = std::atoi(readIfThere(demo("chat-server/service_bot.pid")).c_str());
        ASSERT_GT(bot, 0) << readIfThere(output());
        EXPECT_EQ(kill(bot, 0), 0) << "no service bot runs";
        const std::vector<std::pair<std::string, std::string>> startup = {
            {demoJid, "<check_update/>"}, {demoJid, "<get_servers_se/>"}, {demoJid, "<get_servers_fur/>"}};
        EXPECT_TRUE(TestSupport::PollUntil([&] { return adminCommands(botLog).size() >= startup.size(); }, WAIT_MS))
            << readIfThere(botLog);
        const auto commands = adminCommands(botLog);
        const decltype(startup) first(commands.begin(), commands.begin() + std::min(commands.size(), startup.size()));
        EXPECT_EQ(first, startup) << readIfThere(botLog);
        // Printed by the run too, marked.
        EXPECT_TRUE(contains(readIfThere(output()), "service_bot: admin <- " + demoJid + " <get_servers_fur/>"))
            << readIfThere(output());
        if (bySignal) {
            std::vector<pid_t> terminal;
            for (const pid_t pid : processesRunningFrom(demo()))
                if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "Drovane")
                    terminal.push_back(pid);
            ASSERT_EQ(terminal.size(), 1u);
            ASSERT_EQ(kill(terminal[0], SIGTERM), 0);
        } else {
            EXPECT_TRUE(screenshotShowing(window, "drovane_demo_window", showsQuoteFigures))
                << "the demo's securities are not listed";
            {
                SCOPED_TRACE("a second run beside this one");
                const std::string shown = readIfThere(demo("DV_log/info.log"));
                const TestSupport::CommandResult second = TestSupport::RunCommand(
                    {"env", "DV_RUN_BUILT=" DV_BUILD_DIR, "DV_RUN_DEMO=" + demo(), "bash", "-c",
                     "bash " DV_SOURCE_DIR "/scripts/run.sh 2>&1"});
                EXPECT_EQ(second.exitCode, 1) << second.output;
                EXPECT_TRUE(contains(second.output, "another run holds")) << second.output;
                // Nothing of the running demo was touched.
                EXPECT_EQ(readIfThere(demo("DV_log/info.log")).substr(0, shown.size()), shown);
                EXPECT_EQ(processesRunningFrom(demo()).size(), 3u);  // the terminal and both servers
                // Another demo folder and stock port: refused before anything
                // starts, by the running terminal's lock (it is named) or, with a
                // runtime folder and channel tag of its own, by the futures ports.
                TestSupport::TempDir other;
                TestSupport::TempDir runtime;
                ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
                const std::string login = std::getenv("DV_FUR_LOGIN_PORT");
                const std::string freePort = "DV_LOCAL_QUOTE_PORT=" + std::to_string(TestSupport::FreeLoopbackPort());
                const TestSupport::CommandResult locked = TestSupport::RunCommand(
                    {"env", "DV_RUN_BUILT=" DV_BUILD_DIR, "DV_RUN_DEMO=" + other.file("demo"), freePort, "bash", "-c",
                     "bash " DV_SOURCE_DIR "/scripts/run.sh 2>&1"});
                EXPECT_EQ(locked.exitCode, 1) << locked.output;
                EXPECT_TRUE(contains(locked.output, "a Drovane terminal of this user, Drovane (process "))
                    << locked.output;
                EXPECT_TRUE(contains(locked.output, "XDG_RUNTIME_DIR, DV_CHANNEL_TAG, DV_RUN_DEMO")) << locked.output;
                const TestSupport::CommandResult third = TestSupport::RunCommand(
                    {"env", "DV_RUN_BUILT=" DV_BUILD_DIR, "DV_RUN_DEMO=" + other.file("demo"), freePort,
                     "XDG_RUNTIME_DIR=" + runtime.path(), "DV_CHANNEL_TAG=beside", "bash", "-c",
                     "bash " DV_SOURCE_DIR "/scripts/run.sh 2>&1"});
                EXPECT_EQ(third.exitCode, 1) << third.output;
                EXPECT_TRUE(contains(third.output, "port " + login + " on 127.0.0.1 is in use by ")) << third.output;
                EXPECT_FALSE(exists(other.file("demo"))) << "the refused run laid out a demo";
                // A web site port that is no port number, or the one its dead
                // link must find closed: refused as early.
                const TestSupport::CommandResult closed =
                    TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", "--closed-port"});
                ASSERT_EQ(closed.exitCode, 0) << closed.output;
                const std::string closedPort = closed.output.substr(0, closed.output.find('\n'));
                for (const std::string& port : {closedPort, std::string("0"), std::string("65536"), std::string("80x")}) {
                    SCOPED_TRACE("DV_DEMO_WEB_PORT=" + port);
                    const TestSupport::CommandResult refused = TestSupport::RunCommand(
                        {"env", "DV_RUN_BUILT=" DV_BUILD_DIR, "DV_RUN_DEMO=" + other.file("demo"),
                         "DV_DEMO_WEB_PORT=" + port, "bash", "-c", "bash " DV_SOURCE_DIR "/scripts/run.sh 2>&1"});
                    EXPECT_EQ(refused.exitCode, 2) << refused.output;
                    EXPECT_TRUE(contains(refused.output, "DV_DEMO_WEB_PORT")) << refused.output;
                    EXPECT_FALSE(exists(other.file("demo"))) << "the refused run laid out a demo";
                }
            }
            {
                SCOPED_TRACE("the chat server: the demo account, its contact, the run's CA");
                std::smatch port;
                const std::string account = readIfThere(demo("messager/defaults/account.xml"));
                ASSERT_TRUE(std::regex_search(account, port, std::regex("<manual-port>([0-9]+)</manual-port>")))
                    << account;
                const TestSupport::CommandResult roster = TestSupport::RunCommand(
                    {"env", "XMPP_PROBE_PASSWORD=demo", "python3", DV_SOURCE_DIR "/scripts/xmpp_probe.py", "--mode",
                     "roster", "--port", port[1].str(), "--domain", "drovane.example", "--user", "demo_drovane",
                     "--ca", demo("chat-server/ca.crt")});
                EXPECT_EQ(roster.exitCode, 0) << roster.output;
                for (const char* item : {"item zhangsan_drovane@drovane.example both 张三",
                                         "item lisi_drovane@drovane.example both 李四",
                                         "item wangwu_drovane@drovane.example both 王五"})
                    EXPECT_TRUE(contains(roster.output, item)) << roster.output;
                EXPECT_TRUE(contains(readIfThere(demo("drovane.cf")), "\ntls_ca_file = chat-server/ca.crt\n"));
                // The system accounts: named in the configuration, in the
                // user's roster, their password in one file of the demo that
                // only its owner reads, in none other and not in the output.
                for (const char* entry : {"system_chat_domain = sys.drovane.example",
                                          "admin_account = admin@sys.drovane.example",
                                          "advice_account = advice@sys.drovane.example"})
                    EXPECT_TRUE(contains(readIfThere(demo("drovane.cf")), std::string("\n") + entry + "\n")) << entry;
                for (const char* account : {"admin", "advice"})
                    EXPECT_TRUE(contains(roster.output, std::string("item ") + account + "@sys.drovane.example both"))
                        << roster.output;
                const std::string passwordFile = demo("chat-server/system.password");
                const std::string password = readIfThere(passwordFile).substr(0, 32);
                ASSERT_GE(password.size(), 16u);
                EXPECT_EQ(std::filesystem::status(passwordFile).permissions() & std::filesystem::perms::all,
                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                EXPECT_EQ(environmentValue(bot, "SERVICE_BOT_PASSWORD"), "");
                for (const auto& entry : std::filesystem::recursive_directory_iterator(demo())) {
                    if (entry.is_regular_file() && entry.path() != passwordFile) {
                        EXPECT_FALSE(contains(readIfThere(entry.path().string()), password)) << entry.path();
                    }
                }
                EXPECT_FALSE(contains(readIfThere(output()), password));
            }
            {
                SCOPED_TRACE("Qt's own texts and the pictures laid out");
                QTranslator qt;
                ASSERT_TRUE(qt.load(QString::fromStdString(demo("qt_zh_CN"))));
                EXPECT_EQ(qt.translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
                EXPECT_FALSE(contains(readIfThere(demo("DV_log/warnning.log")), "background missing"));
            }
            // Quoteforge serves it, its window beside the terminal's, its
            // log page listing the terminal's requests (more lines than the
            // start and the script's port check give) once raised above the
            // terminal's window.
            const XWindowClient::WindowId forge = waitMapped("Quoteforge", "NORMAL", WAIT_MS);
            EXPECT_NE(forge, 0u) << logs();
            if (forge != 0) {
                m_x.Raise(forge);
                EXPECT_TRUE(screenshotShowing(forge, "drovane_demo_quoteforge",
                                              [](const QImage& image) { return showsLogLines(image, 8); }))
                    << "Quoteforge's log page shows no lines";
            }
            {
                SCOPED_TRACE("Consulting, Publish: the advice committed to the advice account");
                // As a user does it: the chat pane's menu from the keyboard,
                // the dialog's fields typed, its OK from the title field.
                m_x.Raise(window);
                xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+a"});
                xdotool({"key", "p"});
                const XWindowClient::WindowId dialog = waitMapped("发布建议", "DIALOG", WAIT_MS);
                ASSERT_NE(dialog, 0u) << logs();
                ASSERT_TRUE(m_x.MapText("市场周评关注蓝筹股第二行"));
                xdotool({"type", "--delay", "100", "市场周评"});
                xdotool({"key", "Tab"});
                xdotool({"type", "--delay", "100", "关注蓝筹股"});
                xdotool({"key", "Return"});
                xdotool({"type", "--delay", "100", "第二行"});
                xdotool({"key", "shift+Tab", "Return"});
                const XWindowClient::WindowId box = waitMapped("建议已发送", "DIALOG", WAIT_MS);
                ASSERT_NE(box, 0u) << logs();
                EXPECT_TRUE(screenshot(box, "drovane_demo_advice_sent", 100));
                const std::string commit = "<commit_advice title=\"市场周评\">关注蓝筹股\n第二行</commit_advice>\n";
                EXPECT_TRUE(TestSupport::PollUntil(
                    [&] {
                        for (const TestSupport::ServiceBotLine& line : TestSupport::ReadServiceBotLog(botLog))
                            if (line.account == "advice" && line.kind == "<-" && line.from == demoJid
                                && TestSupport::ServiceBotUnescape(line.body) == commit)
                                return true;
                        return false;
                    },
                    WAIT_MS))
                    << readIfThere(botLog);
                ASSERT_TRUE(m_x.SendKey(box, XK_Return));
                EXPECT_TRUE(waitUnmapped("建议已发送"));
                m_x.UnmapText();
            }
            {
                SCOPED_TRACE("Trade, StockTrade: the demo trader against Quoteforge's broker");
                m_x.Raise(window);
                // The trader's own title, as its translation gives it.
                QTranslator own;
                ASSERT_TRUE(own.load(QString::fromStdString(demo("DV_ch"))));
                QString traderTitle = own.translate("dvlink_trader", "Stock Trader");
                if (traderTitle.isEmpty())
                    traderTitle = QStringLiteral("Stock Trader");
                // An unknown account first: its box names it.
                const XWindowClient::WindowId trader =
                    startTrader(window, {"Return"}, "12345678", "888888", traderTitle.toStdString(), "12345679",
                                traderShown, traderText("Login"));
                ASSERT_NE(trader, 0u) << logs();
                const auto shows = [&](const std::function<bool(const std::string&)>& match) {
                    return traderShows(traderShown, match);
                };
                // The demo account's two positions after the login.
                ASSERT_TRUE(shows([](const std::string& l) { return l.rfind("position 600014 ", 0) == 0; }))
                    << readIfThere(traderShown) << logs();
                const auto refreshes = [&] { return traderRefreshes(traderShown, "shown"); };
                const auto order = [&](const char* key, const char* price, const char* amount) {
                    const auto before = refreshes();
                    xdotool({"windowfocus", "--sync", std::to_string(trader), "key", key});
                    const XWindowClient::WindowId dialog = waitMapped("委托", "DIALOG", WAIT_MS);
                    ASSERT_NE(dialog, 0u) << logs();
                    // It opens on the code's current price, selected, which the typed one replaces.
                    EXPECT_TRUE(screenshot(dialog, "drovane_demo_order_dialog", 50));
                    xdotool({"windowfocus", "--sync", std::to_string(dialog)});
                    xdotool({"type", "--delay", "50", price});
                    xdotool({"key", "Tab"});
                    xdotool({"type", "--delay", "50", amount});
                    xdotool({"key", "Return"});
                    EXPECT_TRUE(TestSupport::PollUntil([&] { return refreshes() > before; }, WAIT_MS))
                        << readIfThere(traderShown);
                };
                // A buy far below the market waits under its contract number.
                xdotool({"windowfocus", "--sync", std::to_string(trader)});
                xdotool({"type", "--delay", "50", "600014"});
                order("F2", "1.00", "100");
                EXPECT_TRUE(shows([](const std::string& l) {
                    return l.rfind("order 00000001 600014 ", 0) == 0 && contains(l, "未成交");
                })) << readIfThere(traderShown);
                // Cancel: the newest open order is the selected one; the
                // trader asks first, Yes the default.
                const auto beforeCancel = refreshes();
                xdotool({"windowfocus", "--sync", std::to_string(trader), "key", "F4"});
                confirmCancel();
                EXPECT_TRUE(TestSupport::PollUntil([&] { return refreshes() > beforeCancel; }, WAIT_MS));
                EXPECT_TRUE(shows([](const std::string& l) {
                    return l.rfind("order 00000001 600014 ", 0) == 0 && contains(l, "已撤");
                })) << readIfThere(traderShown);
                // A buy above the market fills at once into the position.
                order("F2", "99.00", "100");
                EXPECT_TRUE(shows([](const std::string& l) {
                    return l.rfind("position 600014 ", 0) == 0 && contains(l, " 1100 ");
                }))
                    << readIfThere(traderShown);
                EXPECT_TRUE(shows([](const std::string& l) {
                    return l.rfind("order 00000002 600014 ", 0) == 0 && contains(l, "已成");
                })) << readIfThere(traderShown);
                // With the price it filled at, the market's, not above the one bid.
                EXPECT_TRUE(shows([](const std::string& l) {
                    std::smatch m;
                    if (l.rfind("order 00000002 600014 ", 0) != 0
                        || !std::regex_search(l, m, std::regex(" 100 100 ([0-9]+\\.[0-9]{2}) 已成")))
                        return false;
                    const double filled = std::stod(m[1].str());
                    return filled > 0 && filled < 99.00;
                })) << readIfThere(traderShown);
                EXPECT_TRUE(screenshot(trader, "drovane_demo_trader", 100));
                // The broker's log lists the requests in order.
                std::vector<std::string> types;
                for (const std::string& line : TestSupport::ReadLines(demo("Quoteforge_log/info.log"))) {
                    std::smatch m;
                    if (std::regex_search(line, m, std::regex("Broker (greeting|request ([0-9]+)) ")))
                        types.push_back(m[2].matched ? m[2].str() : "greeting");
                }
                // The unknown account's try ends after the login information.
                const std::vector<std::string> loginAndFirstLook = {"greeting", "16", "greeting", "16", "4096", "1541",
                                                                    "2304", "1570", "1537", "50", "1570", "1537", "1539"};
                ASSERT_GE(types.size(), loginAndFirstLook.size()) << readIfThere(demo("Quoteforge_log/info.log"));
                EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + loginAndFirstLook.size()),
                          loginAndFirstLook);
                const std::vector<std::string> rest(types.begin() + loginAndFirstLook.size(), types.end());
                const std::vector<std::string> trading = {"1025", "1025", "258", "5",    "1570", "1537",
                                                          "1539", "4",    "1570", "1537", "1539", "1025",
                                                          "1025", "258",  "5",    "1570", "1537", "1539"};
                EXPECT_EQ(rest, trading) << readIfThere(demo("Quoteforge_log/info.log"));
                EXPECT_FALSE(contains(readIfThere(demo("Quoteforge_log/info.log")), "signature bad"));
                {
                    SCOPED_TRACE("a sell of more than is held: the broker's refusal in a box and in error.log");
                    const QString sellTitle = QString::fromStdString(traderText("Sell"));
                    xdotool({"windowfocus", "--sync", std::to_string(trader), "key", "F3"});
                    const XWindowClient::WindowId dialog = waitMapped("委托", "DIALOG", WAIT_MS);
                    ASSERT_NE(dialog, 0u) << logs();
                    xdotool({"windowfocus", "--sync", std::to_string(dialog)});
                    xdotool({"type", "--delay", "50", "10.00"});
                    xdotool({"key", "Tab"});
                    xdotool({"type", "--delay", "50", "99900"});
                    xdotool({"key", "Return"});
                    const XWindowClient::WindowId box = waitMapped(sellTitle.toStdString(), "DIALOG", WAIT_MS);
                    ASSERT_NE(box, 0u) << readIfThere(traderShown) << logs();
                    EXPECT_TRUE(shows([&](const std::string& l) {
                        return l == "box " + sellTitle.toStdString() + ": 可用股份不足！";
                    })) << readIfThere(traderShown);
                    EXPECT_TRUE(screenshot(box, "drovane_demo_stock_refusal", 50));
                    const auto before = refreshes();
                    xdotool({"windowfocus", "--sync", std::to_string(box), "key", "Return"});
                    EXPECT_TRUE(waitUnmapped(sellTitle.toStdString()));
                    EXPECT_TRUE(TestSupport::PollUntil([&] { return refreshes() > before; }, WAIT_MS));
                    // The log is UTF-8, the broker's GBK text converted.
                    const std::string errors = readIfThere(demo("DV_log/error.log"));
                    EXPECT_TRUE(validUtf8(errors)) << errors;
                    EXPECT_TRUE(contains(errors, "Server return error:可用股份不足！")) << errors;
                }
                // The communication password is in no log of the run.
                for (const char* folder : {"DV_log", "Quoteforge_log"})
                    for (const auto& entry : std::filesystem::directory_iterator(demo(folder)))
                        EXPECT_FALSE(contains(readIfThere(entry.path().string()), "888888")) << entry.path();
                ASSERT_TRUE(m_x.SendDeleteWindow(trader));
                EXPECT_TRUE(waitUnmapped(traderTitle.toStdString()));
                EXPECT_TRUE(traderGone()) << "the trader outlived its window";
            }
            {
                SCOPED_TRACE("Trade, FurTrade: the trader's futures tab against the front inside the terminal");
                m_x.Raise(window);
                const auto shownText = [&](const char* source) { return traderText(source); };
                // IF2412's price and limits, as the demo's front file has them.
                std::smatch priced;
                const std::string frontFile = readIfThere(demo("futures_front.cf"));
                ASSERT_TRUE(std::regex_search(
                    frontFile, priced,
                    std::regex("\ninstrument\\.IF2412 = CFFEX IF 300 0\\.2 ([0-9.]+) ([0-9.]+) ([0-9.]+) ")))
                    << frontFile;
                const std::string lower = priced[2].str();
                // The menu's second entry.
                const std::string title = shownText("Futures Trader");
                const XWindowClient::WindowId trader = startTrader(window, {"Down", "Return"}, "80012345", "qh8642", title);
                ASSERT_NE(trader, 0u) << logs();
                const auto shows = [&](const std::function<bool(const std::string&)>& match) {
                    return traderShows(traderShown, match);
                };
                const auto refreshes = [&] { return traderRefreshes(traderShown, "futures shown"); };
                const std::string buyOpen = " IF2412 " + shownText("Buy") + " " + shownText("Open") + " ";
                // Logged in, the first look: yesterday's two IF2503.
                ASSERT_TRUE(shows([&](const std::string& l) {
                    return l.rfind("futures position IF2503 " + shownText("Long") + " 2 0 ", 0) == 0;
                })) << readIfThere(traderShown) << logs();
                // An order from the dialog; a refusal's box, when `refusedBy`
                // names its title, is looked at and closed.
                const auto order = [&](const std::string& price, const char* key = "F2", const char* volume = "1",
                                       const std::string& refusedBy = std::string()) {
                    const auto before = refreshes();
                    xdotool({"windowfocus", "--sync", std::to_string(trader), "key", key});
                    const XWindowClient::WindowId dialog = waitMapped("委托", "DIALOG", WAIT_MS);
                    ASSERT_NE(dialog, 0u) << logs();
                    xdotool({"windowfocus", "--sync", std::to_string(dialog)});
                    xdotool({"type", "--delay", "50", price});
                    xdotool({"key", "Tab"});
                    xdotool({"type", "--delay", "50", volume});
                    xdotool({"key", "Return"});
                    if (!refusedBy.empty()) {
                        const XWindowClient::WindowId box = waitMapped(refusedBy, "DIALOG", WAIT_MS);
                        ASSERT_NE(box, 0u) << "no refusal box\n" << readIfThere(traderShown) << logs();
                        EXPECT_TRUE(screenshot(box, "drovane_demo_futures_refusal", 50));
                        xdotool({"windowfocus", "--sync", std::to_string(box), "key", "Return"});
                        EXPECT_TRUE(waitUnmapped(refusedBy));
                    }
                    EXPECT_TRUE(TestSupport::PollUntil([&] { return refreshes() > before; }, WAIT_MS))
                        << readIfThere(traderShown);
                };
                // The front trades at the market the terminal shows: IF2412's
                // records the server pushes once the front asked for them.
                const auto servedAsks = [&] {
                    std::vector<double> asks;
                    for (const auto& reply : readFurServed(furServed))
                        for (const FurServed& r : reply)
                            if (r.code == "IF2412" && r.ask > 0)
                                asks.push_back(r.ask);
                    return asks;
                };
                ASSERT_TRUE(TestSupport::PollUntil([&] { return !servedAsks().empty(); }, WAIT_MS))
                    << "IF2412 is never pushed\n" << readIfThere(furServed);
                // A buy at the lower limit waits under its BrokerOrderSeq.
                order(lower);
                std::string sequence;
                EXPECT_TRUE(shows([&](const std::string& l) {
                    std::smatch m;
                    if (!std::regex_match(l, m, std::regex("futures order ([0-9]+)" + buyOpen + ".*")))
                        return false;
                    if (!contains(l, " " + shownText("Queueing") + " "))
                        return false;
                    sequence = m[1].str();
                    return true;
                })) << readIfThere(traderShown);
                ASSERT_FALSE(sequence.empty());
                EXPECT_NE(sequence, "0");
                // Cancel: the newest open order is the selected one.
                const auto beforeCancel = refreshes();
                xdotool({"windowfocus", "--sync", std::to_string(trader), "key", "F4"});
                confirmCancel();
                EXPECT_TRUE(TestSupport::PollUntil([&] { return refreshes() > beforeCancel; }, WAIT_MS));
                EXPECT_TRUE(shows([&](const std::string& l) {
                    return l.rfind("futures order " + sequence + buyOpen, 0) == 0
                        && contains(l, " " + shownText("Cancelled") + " ");
                })) << readIfThere(traderShown);
                // A buy above the ask the list shows (by 2 points) fills at
                // once, at the market's ask, not at its limit: a trade, the
                // order all traded, a long position of one.
                const double ask = servedAsks().back();
                char limit[32];
                std::snprintf(limit, sizeof limit, "%.1f", ask + 2);
                order(limit);
                std::string tradePrice;
                EXPECT_TRUE(shows([&](const std::string& l) {
                    std::smatch m;
                    if (!std::regex_match(l, m, std::regex("futures trade .*" + buyOpen + "([0-9.]+) 1 .*")))
                        return false;
                    tradePrice = m[1].str();
                    return true;
                })) << readIfThere(traderShown);
                {
                    // The ask of one of the last steps served (one step on
                    // at most since it was read).
                    const std::vector<double> asks = servedAsks();
                    const bool atAnAsk = std::any_of(asks.end() - std::min<std::ptrdiff_t>(3, asks.size()), asks.end(),
                                                     [&](double a) { return std::fabs(a - std::atof(tradePrice.c_str())) < 1e-6; });
                    EXPECT_TRUE(atAnAsk) << "traded at " << tradePrice << ", the list's ask was " << ask << "\n"
                                         << readIfThere(furServed);
                    EXPECT_LT(std::atof(tradePrice.c_str()), ask + 2 - 1e-6) << "traded at its limit";
                }
                EXPECT_TRUE(shows([&](const std::string& l) {
                    return l.rfind("futures order ", 0) == 0 && l.rfind("futures order " + sequence + " ", 0) != 0
                        && contains(l, buyOpen) && contains(l, " " + shownText("All traded") + " ");
                })) << readIfThere(traderShown);
                EXPECT_TRUE(shows([&](const std::string& l) {
                    return l.rfind("futures position IF2412 " + shownText("Long") + " 1 1 ", 0) == 0;
                })) << readIfThere(traderShown);
                // One of yesterday's two IF2503 sold to close at its lower
                // limit: one lot left, none of it today's.
                ASSERT_TRUE(std::regex_search(
                    frontFile, priced,
                    std::regex("\ninstrument\\.IF2503 = CFFEX IF 300 0\\.2 ([0-9.]+) ([0-9.]+) ([0-9.]+) ")))
                    << frontFile;
                const std::string lowerIF2503 = priced[2].str();
                // The instrument field keeps the focus; the offset box follows it.
                xdotool({"windowfocus", "--sync", std::to_string(trader), "key", "ctrl+a"});
                xdotool({"type", "--delay", "50", "IF2503"});
                xdotool({"key", "Tab", "Down"});
                order(lowerIF2503, "F3");
                EXPECT_TRUE(shows([&](const std::string& l) {
                    return l.rfind("futures position IF2503 " + shownText("Long") + " 1 0 ", 0) == 0;
                })) << readIfThere(traderShown);
                // Closing five with one held: the front's refusal, said in Chinese.
                order(lowerIF2503, "F3", "5", shownText("Sell"));
                EXPECT_TRUE(shows([&](const std::string& l) {
                    return l == "box " + shownText("Sell") + ": 错误码(30) 平仓量超过持仓量";
                })) << readIfThere(traderShown);
                // Every order and trade is stamped with the market's clock, as
                // the futures server's log has it from its start to now.
                {
                    int first = -1, last = -1;
                    for (const std::string& line : TestSupport::ReadLines(demo("fur_quote_server.log"))) {
                        std::smatch m;
                        if (!std::regex_search(line, m, std::regex(R"(\[([0-9]{2}:[0-9]{2}:[0-9]{2})\])")))
                            continue;
                        const int t = secondsOfDay(m[1].str());
                        first = first < 0 ? t : std::min(first, t);
                        last = std::max(last, t);
                    }
                    ASSERT_GE(first, 0) << readIfThere(demo("fur_quote_server.log"));
                    int stamped = 0;
                    for (const std::string& l : TestSupport::ReadLines(traderShown)) {
                        if (l.rfind("futures order ", 0) != 0 && l.rfind("futures trade ", 0) != 0)
                            continue;
                        const int t = secondsOfDay(l.substr(l.rfind(' ') + 1));
                        EXPECT_TRUE(t >= first && t <= last + 5) << l << " outside the market's "
                                                                 << first << ".." << last;
                        ++stamped;
                    }
                    EXPECT_GT(stamped, 0);
                }
                EXPECT_TRUE(screenshot(trader, "drovane_demo_futures_trader", 100));
                // The investor's password is in no file of the run: not in
                // the demo folder (the front's file holds its salted hash,
                // the logs), not in the user's folders, not in the output.
                EXPECT_TRUE(contains(frontFile, "investor.9999.80012345 = pbkdf2-sha256 ")) << frontFile;
                for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user->path())) {
                    if (entry.is_regular_file()) {
                        EXPECT_FALSE(contains(readIfThere(entry.path().string()), "qh8642")) << entry.path();
                    }
                }
                ASSERT_TRUE(m_x.SendDeleteWindow(trader));
                EXPECT_TRUE(waitUnmapped(title));
                EXPECT_TRUE(traderGone()) << "the futures trader outlived its window";
            }
            {
                SCOPED_TRACE("the demo web site in a web tab: WebB(&W) -> New Tab, the printed address typed");
                m_x.Raise(window);
                xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+w"});
                xdotool({"key", "t"});
                // The new tab is current once its blank page, white, fills
                // the middle of the window where the quote list was black;
                // its address bar is the white field of the navigation bar.
                std::optional<QRect> bar;
                QImage newTab;
                EXPECT_TRUE(raisedScreenshot(
                    window, "drovane_demo_web_new_tab",
                    [&](const QImage& image) {
                        bar = findWhiteField(image, image.width() / 4, 14, 40);
                        return countColour(image, Qt::white) > image.width() * image.height() / 4 && bar
                            && bar->bottom() < image.height() / 3;
                    },
                    &newTab))
                    << "no web tab with an address bar";
                ASSERT_TRUE(bar);
                const QFont tabFont(QString::fromUtf8("宋体"), 12);
                const QString title = QString::fromUtf8("行情演示");
                const auto redInk = [](QRgb c) { return qRed(c) - qGreen(c) > 100; };
                // Not yet the page's title: a label the search below would
                // take for it is no label of the page.
                EXPECT_FALSE(findText(newTab, title, tabFont, newTab.height() / 3, redInk));
                const std::size_t before = webLogSize();
                typeAddress(window, *bar, webAddress);
                EXPECT_TRUE(webLogGets(before, "GET /")) << readIfThere(demo("web-server/access.log"));
                // The index page shows (its heading's red band, #b22222), and
                // the current tab's label is its title, in the tab bar's font
                // and red on light grey.
                std::optional<QPoint> label;
                QImage indexPage;
                EXPECT_TRUE(raisedScreenshot(
                    window, "drovane_demo_web_page",
                    [&](const QImage& image) {
                        if (countColour(image, HEADING) < 200 * 30)
                            return false;
                        label = findText(image, title, tabFont, image.height() / 3, redInk);
                        return label.has_value();
                    },
                    &indexPage))
                    << "the demo's index page is not shown, or its tab not labelled 行情演示";
                webSiteByKeyboard(window, *bar, webAddress, indexPage);
                searchEngineOfTheSite(window, *bar, webAddress);
                preferencesOfTheSite(window, *bar, webAddress);
                downloadFromTheSite(window, *bar, webAddress);
                adBlockBlockImageOnTheSite(window, *bar, webAddress);
                adBlockOnTheSite(window, *bar, webAddress);
            }
            {
                SCOPED_TRACE("System -> Exit with the trader open: the trader says at once that Drovane ended");
                m_x.Raise(window);
                const auto shownText = [&](const char* source) { return traderText(source); };
                const std::string title = shownText("Stock Trader");
                const auto shownBefore = traderRefreshes(traderShown, "shown");
                const XWindowClient::WindowId trader = startTrader(window, {"Return"}, "12345678", "888888", title);
                ASSERT_NE(trader, 0u) << logs();
                ASSERT_TRUE(TestSupport::PollUntil([&] { return traderRefreshes(traderShown, "shown") > shownBefore; },
                                                   WAIT_MS))
                    << readIfThere(traderShown);
                m_x.Raise(window);
                // 系统(S), its last entry 退出.
                xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+s"});
                xdotool({"key", "Up", "Return"});
                const auto exitChosen = std::chrono::steady_clock::now();
                const auto terminalRuns = [&] {
                    for (const pid_t pid : processesRunningFrom(demo())) {
                        std::error_code gone;
                        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone).filename()
                            == "Drovane")
                            return true;
                    }
                    return false;
                };
                const auto said = [&] {
                    const auto lines = TestSupport::ReadLines(traderShown);
                    return std::find(lines.begin(), lines.end(), "terminal ended") != lines.end();
                };
                std::optional<std::chrono::steady_clock::time_point> ended, told;
                EXPECT_TRUE(TestSupport::PollUntil(
                    [&] {
                        const auto now = std::chrono::steady_clock::now();
                        if (!ended && !terminalRuns())
                            ended = now;
                        if (!told && said())
                            told = now;
                        return ended && told;
                    },
                    WAIT_MS))
                    << "terminal ended: " << ended.has_value() << ", trader told: " << told.has_value() << "\n"
                    << readIfThere(traderShown) << logs();
                if (ended && told) {
                    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(*told - *ended).count();
                    std::cout << "the trader said so " << late << " ms after the terminal ended, "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(*told - exitChosen).count()
                              << " ms after 退出 was chosen" << std::endl;
                    EXPECT_LE(late, 2000);
                }
                // Its box says so, above figures no longer shown as live.
                const std::string boxTitle = title + " - " + shownText("Drovane has ended");
                const XWindowClient::WindowId box = waitMapped(boxTitle, "DIALOG", WAIT_MS);
                ASSERT_NE(box, 0u) << readIfThere(traderShown);
                EXPECT_TRUE(traderShows(traderShown, [&](const std::string& l) {
                    return l.rfind("box " + boxTitle + ": ", 0) == 0 && !contains(l, "DV_Link");
                })) << readIfThere(traderShown);
                EXPECT_TRUE(screenshot(box, "drovane_demo_trader_terminal_ended", 50));
                EXPECT_TRUE(screenshot(trader, "drovane_demo_trader_after_the_terminal", 50));
                xdotool({"windowfocus", "--sync", std::to_string(box), "key", "Return"});
                EXPECT_TRUE(traderGone()) << "the trader outlived the terminal";
            }
        }
        const auto closed = std::chrono::steady_clock::now();
        const Ended ended = script.Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << "still running " << WAIT_MS << " ms after the close\n" << logs();
        std::cout << "script ended " << msSince(closed) << " ms after the close" << std::endl;
        EXPECT_TRUE(ended.exited);
        EXPECT_EQ(ended.exitCode, 0) << logs();
        EXPECT_EQ(processesRunningFrom(demo()), std::vector<pid_t>{});
        EXPECT_NE(kill(chatServer, 0), 0) << "the chat server outlived the run";
        EXPECT_NE(kill(bot, 0), 0) << "the service bot outlived the run";
        EXPECT_NE(kill(webServer, 0), 0) << "the demo web site's nginx outlived the run";
        EXPECT_FALSE(exists(demo("web-server/nginx.pid")));
        // Its accounts logged out while the server still ran: it saw their
        // own "unavailable" come back.
        for (const char* account : {"admin", "advice"})
            EXPECT_TRUE(contains(readIfThere(botLog), std::string(account) + " presence " + account
                                                          + "@sys.drovane.example/bot unavailable\n"))
                << readIfThere(botLog);
        EXPECT_EQ(readIfThere(botLog).find("## closed"), std::string::npos) << readIfThere(botLog);
        // The close logged out, and the server heard it before it stopped.
        EXPECT_EQ(countOf(readMessageLog(messages), "CHAT_LOGOUT", "0", "done"), 1u) << readIfThere(messages);
        EXPECT_TRUE(TestSupport::ChatLastSessionWentUnavailable(chatLog, demoJid)) << readIfThere(chatLog);
        EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
        for (const char* file : {"detail.log", "info.log", "warnning.log", "error.log"})
            EXPECT_TRUE(exists(demo(std::string("DV_log/") + file))) << file;
        const std::vector<std::string> lines = TestSupport::ReadLines(demo("DV_log/detail.log"));
        EXPECT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_TRUE(std::regex_search(line, HEADER)) << line;
        if (bySignal) {
            EXPECT_EQ(readIfThere(demo("DV_log/error.log")), "");
        } else {
            // Only the unknown account's login and the broker's refusal of
            // the over-sell, in UTF-8.
            const std::string errors = readIfThere(demo("DV_log/error.log"));
            EXPECT_TRUE(validUtf8(errors)) << errors;
            const std::vector<std::string> errorLines = TestSupport::ReadLines(demo("DV_log/error.log"));
            EXPECT_EQ(errorLines.size(), 2u) << errors;
            for (const std::string& line : errorLines)
                EXPECT_TRUE(contains(line, "Communication password wrong!")
                            || contains(line, "]Server return error:可用股份不足！"))
                    << line;
        }
        EXPECT_FALSE(exists(demo("crash.dmp")));
        if (!bySignal)
            webHistoryOfTheLastRun(webAddress);
    }
}

// The demo's chat server killed and started again under a running terminal,
// down long enough (>= 30 s) that the service bot's back-off has grown to
// its longest, and started again at a moment when the terminal's own
// reconnect comes before the bot's next try: the terminal logs in first,
// and the server answers its probe with the admin account "unavailable".
// That is no loss of the admin (it was not seen in the new session yet):
// the terminal stays, no box is queued, the bots and 张三 come back, and the
// start-up commands are asked again.
TEST_F(DrovaneDesktopTest, TheDemoOutlivesARestartOfItsChatServer)
{
    const std::string messages = m_user->file("messages.log");
    setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
    const std::unique_ptr<Child> run = runScript();
    unsetenv("DV_TEST_MESSAGE_LOG");
    const std::string chatLog = demo("chat-server/prosody.log");
    const std::string botLog = demo("chat-server/service_bot.log");
    const std::string terminalLog = demo("DV_log/detail.log");
    const std::string demoJid = "demo_drovane@drovane.example/Drovane";
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    constexpr std::size_t STARTUP_COMMANDS = 3;  // the update and both server lists
    ASSERT_TRUE(TestSupport::PollUntil([&] { return adminCommands(botLog).size() >= STARTUP_COMMANDS; }, WAIT_MS))
        << readIfThere(botLog);
    const auto count = [&](const std::string& log, const std::string& line) {
        const std::string text = readIfThere(log);
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    // Any box a system account queued, and any box on the screen.
    const std::string BOX_QUEUED = "A box of the service's accounts is queued";
    const auto noBox = [&] {
        return count(terminalLog, BOX_QUEUED) == 0 && m_x.MappedWindowsOfType("DIALOG").empty();
    };
    ASSERT_TRUE(noBox()) << readIfThere(terminalLog);

    const pid_t chatServer = std::atoi(readIfThere(demo("chat-server/prosody.pid")).c_str());
    ASSERT_GT(chatServer, 0) << readIfThere(output());
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(chatServer, SIGKILL), 0);
    ASSERT_TRUE(TestSupport::PollUntil([&] { return count(botLog, "## closed admin\n") == 1; }, WAIT_MS))
        << readIfThere(botLog);

    // The terminal waits 30 s before each login (the line comes as each wait
    // starts); the bot 1, 2, 4, 8, then 16 s. Once the bot's wait is 16 s and
    // 30 s have passed, the server comes back right after a failed try of
    // the bot (its next in 16 s) when the terminal's next comes 3 to 14 s
    // later: the terminal first.
    const std::string TERMINAL_WAITS = "No chat connection: logging in again in 30 s";
    const std::string BOT_WAITS_LONGEST = "## retry admin 16\n";
    std::chrono::steady_clock::time_point terminalWaitFrom{};
    std::size_t terminalWaits = 0;
    std::size_t botWaits = 0;
    bool restartNow = false;
    const auto watch = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (const std::size_t n = count(terminalLog, TERMINAL_WAITS); n > terminalWaits) {
            terminalWaits = n;
            terminalWaitFrom = now;
        }
        if (const std::size_t n = count(botLog, BOT_WAITS_LONGEST); n > botWaits) {
            botWaits = n;
            const double terminalIn =
                30.0 - std::chrono::duration<double>(now - terminalWaitFrom).count();
            restartNow = terminalWaits > 0 && now - killedAt >= std::chrono::seconds(30) && terminalIn >= 3.0 &&
                         terminalIn <= 14.0;
        }
        return restartNow;
    };
    ASSERT_TRUE(TestSupport::PollUntil(watch, 4 * WAIT_MS)) << readIfThere(botLog) << readIfThere(terminalLog);
    const long downMs = msSince(killedAt);
    EXPECT_GE(downMs, 30000);
    // Started again as a user would, on the same folder; ours to stop.
    Child restarted({"python3", DV_SOURCE_DIR "/scripts/chat_peer_config.py", "serve", demo("chat-server")},
                    m_user->file("restarted-prosody.log"));
    long terminalBackMs = -1;
    long adminBackMs = -1;
    const auto restartedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] {
            if (terminalBackMs < 0 && TestSupport::ChatLogins(chatLog, demoJid) == 2)
                terminalBackMs = msSince(restartedAt);
            if (adminBackMs < 0 && count(botLog, "## ready admin\n") == 2)
                adminBackMs = msSince(restartedAt);
            return terminalBackMs >= 0 && adminBackMs >= 0;
        },
        2 * WAIT_MS))
        << readIfThere(chatLog) << readIfThere(botLog);
    std::cout << "the chat server was down " << downMs << " ms; after its start the terminal logged in at "
              << terminalBackMs << " ms, the admin account at " << adminBackMs << " ms" << std::endl;
    EXPECT_TRUE(TestSupport::PollUntil([&] { return count(botLog, "## ready advice\n") == 2; }, WAIT_MS))
        << readIfThere(botLog);
    // 张三 comes back online too.
    const std::string contactsLog = demo("chat-server/demo_contacts.log");
    EXPECT_TRUE(TestSupport::PollUntil([&] { return count(contactsLog, "## online ") == 2; }, WAIT_MS))
        << readIfThere(contactsLog);
    // The start-up commands asked again, and their answers back in the terminal.
    EXPECT_TRUE(TestSupport::PollUntil([&] { return adminCommands(botLog).size() >= 2 * STARTUP_COMMANDS; }, WAIT_MS))
        << readIfThere(botLog);
    const auto commands = adminCommands(botLog);
    ASSERT_GE(commands.size(), 2 * STARTUP_COMMANDS);
    EXPECT_EQ(commands[STARTUP_COMMANDS], (std::pair<std::string, std::string>{demoJid, "<check_update/>"}));
    const auto answers = [&] {
        std::size_t n = 0;
        for (const TestSupport::ServiceBotLine& line : TestSupport::ReadServiceBotLog(botLog))
            n += line.account == "admin" && line.kind == "->" ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(TestSupport::PollUntil([&] { return answers() >= 2 * STARTUP_COMMANDS; }, WAIT_MS))
        << readIfThere(botLog);
    // Still running, no box queued or shown, nothing asked it to close.
    EXPECT_EQ(kill(run->Pid(), 0), 0);
    EXPECT_TRUE(screenshotShowing(window, "drovane_demo_after_chat_restart", showsQuoteFigures));
    EXPECT_TRUE(noBox()) << readIfThere(terminalLog);
    for (const Traced& t : readMessageLog(messages))
        EXPECT_NE(t.name, "PROGRAM_CLOSE") << readIfThere(messages);

    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = run->Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
}

// Bookmarks, twice in one home: the first run shows the hidden bookmarks bar
// through the window's tool-bar menu, files the demo's index page with
// Ctrl+D and OK, imports the demo's HTML bookmark file through WebB(&W) and
// opens its first entry from "WebFav(&B)"; the second run shows the same bar
// and the same imported folder, whose entry opens again. Both runs then open
// the demo login form (the first saves a login, the second finds it filled)
// and the demo cookie page, whose cookie the second run brings back.
// The imported folder's title as the Chinese terminal shows it: "Imported %1".
const std::string IMPORTED_TITLE = "<title>导入于 ";

TEST_F(DrovaneDesktopTest, TheBookmarksBarAndAnImportedFolderOutliveARestart)
{
    // The tab bar's black strip, which the bookmarks bar pushes down by its
    // height: its top in the middle of the window.
    const auto tabStripTop = [](const QImage& image) {
        for (int y = 0; y < image.height() / 2; ++y)
            if (nearColour(image.pixel(image.width() / 2, y), Qt::black))
                return y;
        return -1;
    };
    int stripWithoutBar = -1;
    int stripWithBar = -1;
    // The saved file, once it holds the text.
    const auto savedFile = [&] {
        std::string saved;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_user->file("data")))
            if (entry.path().filename() == "bookmarks.xbel")
                saved = readIfThere(entry.path().string());
        return saved;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first run" : "the second run, in the same home");
        const std::string shot = run == 0 ? "drovane_bookmarks_first_" : "drovane_bookmarks_second_";
        const std::unique_ptr<Child> script = runScript();
        const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
            return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
        });
        ASSERT_NE(window, 0u) << logs();
        // 张三's greeting opens his chat window, which takes the keys: first that.
        awaitGreeting();
        std::smatch web;
        const std::string printed = readIfThere(output());
        ASSERT_TRUE(std::regex_search(printed, web, std::regex(R"(the demo web site is at (http://127\.0\.0\.1:[0-9]+/))")))
            << printed;
        const std::string webAddress = web[1].str();
        const std::string id = std::to_string(window);

        m_x.Raise(window);
        xdotool({"windowfocus", "--sync", id, "key", "alt+w"});
        xdotool({"key", "t"});
        std::optional<QRect> bar;
        ASSERT_TRUE(raisedScreenshot(window, shot + "new_tab", [&](const QImage& image) {
            bar = findWhiteField(image, image.width() / 4, 14, 40);
            return countColour(image, Qt::white) > image.width() * image.height() / 4 && bar
                && bar->bottom() < image.height() / 3;
        })) << "no web tab with an address bar";
        const std::size_t beforeIndex = webLogSize();
        typeAddress(window, *bar, webAddress);
        EXPECT_TRUE(webLogGets(beforeIndex, "GET /")) << readIfThere(demo("web-server/access.log"));
        // The strip's top once it is the expected one, or below `below` when given.
        const auto stripTop = [&](const std::string& name, int expected = -1, int below = -1) {
            int top = -1;
            raisedScreenshot(window, shot + name, [&](const QImage& image) {
                top = tabStripTop(image);
                return countColour(image, HEADING) >= 200 * 30 && top > 0 && (expected < 0 || top == expected)
                    && top > below;
            });
            return top;
        };
        const auto showBarThroughTheToolBarMenu = [&] {
            // A right click on the navigation bar's handle: the window's menu
            // of its tool bars, the bookmarks bar second.
            xdotool({"mousemove", "--window", id, "4", std::to_string(bar->center().y()), "click", "3"});
            const auto menus = [&] { return m_x.MappedWindowsOfType("POPUP_MENU"); };
            ASSERT_TRUE(TestSupport::PollUntil([&] { return !menus().empty(); }, WAIT_MS)) << "no tool-bar menu";
            EXPECT_TRUE(screenshot(menus().front(), shot + "toolbar_menu", 20));
            xdotool({"key", "Down", "Down", "Return"});
            ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().empty(); }, WAIT_MS));
        };
        const int shownAt = stripTop("page");
        ASSERT_GT(shownAt, 0) << "the index page is not shown";
        if (run == 0) {
            // Hidden at first.
            stripWithoutBar = shownAt;
            showBarThroughTheToolBarMenu();
            // The bar is laid out a moment after the menu closed.
            stripWithBar = stripTop("bar_shown", -1, stripWithoutBar + 10);
            EXPECT_GT(stripWithBar, stripWithoutBar + 10) << "the bookmarks bar did not show";

            // Ctrl+D on the page, OK: a button of its title on the bar.
            xdotool({"windowfocus", "--sync", id, "key", "ctrl+d"});
            const auto dialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
            ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().size() == 1; }, WAIT_MS)) << "no add dialog";
            EXPECT_TRUE(screenshot(dialogs().front(), shot + "add_dialog", 100));
            xdotool({"windowfocus", "--sync", std::to_string(dialogs().front()), "key", "Return"});
            ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS));
            // Saved a moment later, in the bar folder, before the menu folder.
            EXPECT_TRUE(TestSupport::PollUntil([&] { return contains(savedFile(), "<title>行情演示</title>"); }, WAIT_MS));
            stripTop("bar_with_page", stripWithBar);

            // WebB(&W) -> Import Bookmarks..., the demo's file typed into the file dialog.
            xdotool({"windowfocus", "--sync", id, "key", "alt+w"});
            xdotool({"key", "i"});
            ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().size() == 1; }, WAIT_MS)) << "no file dialog";
            xdotool({"windowfocus", "--sync", std::to_string(dialogs().front())});
            xdotool({"type", "--delay", "20", demo("demo-bookmarks.html")});
            xdotool({"key", "Return"});
            ASSERT_TRUE(TestSupport::PollUntil([&] { return dialogs().empty(); }, WAIT_MS)) << "the import asked more";
            EXPECT_TRUE(TestSupport::PollUntil([&] { return contains(savedFile(), IMPORTED_TITLE); }, WAIT_MS))
                << "nothing imported";
            if (!dialogs().empty())
                screenshot(dialogs().front(), shot + "import_box", 20);
        } else {
            // The bar comes back as the window left it, or through the same menu.
            if (shownAt == stripWithoutBar)
                showBarThroughTheToolBarMenu();
            EXPECT_EQ(stripTop("bar_again", stripWithBar), stripWithBar) << "the bookmarks bar did not show";
        }
        // "WebFav(&B)": its last entry is the imported folder; its first row
        // is the index page. The menu bar's menu is a drop-down, its submenu
        // a pop-up.
        const auto menus = [&] {
            std::vector<XWindowClient::WindowId> shown = m_x.MappedWindowsOfType("DROPDOWN_MENU");
            for (const XWindowClient::WindowId menu : m_x.MappedWindowsOfType("POPUP_MENU"))
                shown.push_back(menu);
            return shown;
        };
        xdotool({"windowfocus", "--sync", id, "key", "alt+b"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().size() == 1; }, WAIT_MS)) << "no WebFav(&B) menu";
        EXPECT_TRUE(screenshot(menus().front(), shot + "webfav_menu", 100));
        xdotool({"key", "Up", "Right"});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().size() == 2; }, WAIT_MS)) << "no imported folder";
        for (const XWindowClient::WindowId menu : menus())
            EXPECT_TRUE(screenshot(menu, shot + "imported_" + std::to_string(menu), 100));
        const std::size_t beforeEntry = webLogSize();
        xdotool({"key", "Return"});
        EXPECT_TRUE(webLogGets(beforeEntry, "GET /index.html")) << readIfThere(demo("web-server/access.log"));

        // Saved logins: the first run types 张三 and a password into the demo
        // login form, sends it and answers the save question with Yes (its
        // default button); the second run's page reports both fields filled
        // on load (the user name and the password's length) with no key typed.
        {
            const std::string loginPassword = "Demo#Pass42";
            const auto webLogHas = [&](std::size_t from, const std::string& text) {
                return TestSupport::PollUntil(
                    [&] {
                        const auto lines = TestSupport::ReadLines(demo("web-server/access.log"));
                        return std::any_of(lines.begin() + std::min(from, lines.size()), lines.end(),
                                           [&](const std::string& l) { return contains(l, text); });
                    },
                    WAIT_MS);
            };
            // The name bound to keys of its own before the page loads, so that
            // the terminal reads the new keyboard map in time: a key bound only
            // while xdotool types it can reach the terminal as no key at all.
            if (run == 0) {
                ASSERT_TRUE(m_x.MapText("张三"));
            }
            const std::size_t beforeLogin = webLogSize();
            typeAddress(window, *bar, webAddress + "login.html");
            ASSERT_TRUE(webLogHas(beforeLogin, "\"GET /login-filled?ready=1 HTTP/1.1\" 204 "))
                << readIfThere(demo("web-server/access.log"));
            const auto loginDialogs = [&] { return m_x.MappedWindowsOfType("DIALOG"); };
            if (run == 0) {
                xdotool({"type", "--delay", "100", "张三"});
                m_x.UnmapText();
                xdotool({"key", "Tab"});
                xdotool({"type", "--delay", "50", loginPassword});
                xdotool({"key", "Return"});
                ASSERT_TRUE(TestSupport::PollUntil([&] { return loginDialogs().size() == 1; }, WAIT_MS))
                    << "no save question";
                EXPECT_TRUE(webLogHas(beforeLogin, "\"POST /login HTTP/1.1\" 200 "));
                EXPECT_TRUE(screenshot(loginDialogs().front(), shot + "save_login", 20));
                xdotool({"windowfocus", "--sync", std::to_string(loginDialogs().front()), "key", "Return"});
                ASSERT_TRUE(TestSupport::PollUntil([&] { return loginDialogs().empty(); }, WAIT_MS));
            } else {
                EXPECT_TRUE(webLogHas(beforeLogin, "\"GET /login-filled?user=%E5%BC%A0%E4%B8%89&length=" +
                                                       std::to_string(loginPassword.size()) + " HTTP/1.1\" 204 "))
                    << readIfThere(demo("web-server/access.log"));
                EXPECT_TRUE(loginDialogs().empty());
                EXPECT_TRUE(raisedScreenshot(window, shot + "login_filled", [](const QImage& image) { return !image.isNull(); }));
            }
            // The password never reaches a log of the run.
            for (const char* log : {"DV_log/info.log", "DV_log/error.log", "DV_log/detail.log", "web-server/access.log"})
                EXPECT_FALSE(contains(readIfThere(demo(log)), loginPassword)) << log;
            EXPECT_FALSE(contains(readIfThere(output()), loginPassword));
        }
        // The demo cookie page: the first run's request brings no cookie and
        // gets demo_visit, the second run's brings it back from "cookies.ini"
        // (nginx logs each request's Cookie header alone in cookies.log).
        {
            SCOPED_TRACE("the demo cookie page");
            const std::string cookieLog = demo("web-server/cookies.log");
            const std::size_t beforeCookies = TestSupport::ReadLines(cookieLog).size();
            const std::size_t beforePage = webLogSize();
            typeAddress(window, *bar, webAddress + "cookie.html");
            EXPECT_TRUE(webLogGets(beforePage, "GET /cookie.html")) << readIfThere(demo("web-server/access.log"));
            std::vector<std::string> received;
            EXPECT_TRUE(TestSupport::PollUntil(
                [&] { return (received = TestSupport::ReadLines(cookieLog)).size() > beforeCookies; }, WAIT_MS));
            if (received.size() > beforeCookies) {
                EXPECT_EQ(contains(received.back(), "demo_visit=1"), run == 1) << received.back();
            }
            // The cookie page has no heading band: the login page before it has.
            EXPECT_TRUE(raisedScreenshot(window, shot + "cookie_page", [&](const QImage& image) {
                return countColour(image, Qt::white) > image.width() * image.height() / 4
                    && countColour(image, HEADING) < 200 * 30;
            }));
        }

        // The second run's cookie list has the demo host's cookie.
        if (run == 1)
            cookieListShowsTheDemoHost(window, shot);

        ASSERT_TRUE(m_x.SendDeleteWindow(window));
        const Ended ended = script->Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << logs();
        EXPECT_EQ(ended.exitCode, 0) << logs();
        // The file holds the page on the bar and the imported folder in the menu folder.
        const std::string saved = savedFile();
        const std::size_t menuFolder = saved.find("<title>Bookmarks Menu</title>");
        EXPECT_LT(saved.find("<title>行情演示</title>"), menuFolder) << saved;
        EXPECT_NE(saved.find(IMPORTED_TITLE, menuFolder), std::string::npos) << saved;
        EXPECT_EQ(saved.find(IMPORTED_TITLE, saved.find(IMPORTED_TITLE, menuFolder) + 1), std::string::npos)
            << "imported twice:\n" << saved;
    }
}

// The README's run: the main loop gets the window's seven build steps in
// order, then the build's end; the window shows the tabs and the chat pane
// side by side with the dark red handle between them.
TEST_F(DrovaneDesktopTest, TheRunScriptBuildsTheWindowInSevenStepsBesideTheChatPane)
{
    const std::string messages = m_user->file("messages.log");
    const std::string paints = m_user->file("paints");
    ASSERT_TRUE(std::filesystem::create_directory(paints));
    setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
    setenv("DV_TEST_PAINT_DIR", paints.c_str(), 1);
    // The demo's time server on a socket of ours that no start on the local
    // server may ask.
    uint16_t timePort = 0;
    const int timeServer = TestSupport::BindLoopbackUdp(&timePort);
    ASSERT_GE(timeServer, 0);
    setenv("DV_NTP_PORT", std::to_string(timePort).c_str(), 1);
    const std::unique_ptr<Child> run = runScript();
    Child& script = *run;
    unsetenv("DV_TEST_MESSAGE_LOG");
    unsetenv("DV_TEST_PAINT_DIR");
    unsetenv("DV_NTP_PORT");
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();

    std::vector<std::string> steps;
    int finishes = 0;
    for (const Traced& line : readMessageLog(messages)) {
        if (line.name == "INIT_GUI_STEP") {
            EXPECT_EQ(finishes, 0) << "a step after the build's end";
            EXPECT_EQ(line.how, "posted");
            steps.push_back(line.value);
        } else if (line.name == "INIT_FINISH_GUI") {
            EXPECT_EQ(steps.size(), 7u) << "the build ended before its seventh step";
            EXPECT_EQ(line.value, "1");
            ++finishes;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"})) << readIfThere(messages);
    EXPECT_EQ(finishes, 1) << readIfThere(messages);
    {
        // The system loop's steps: 1 and 2, then 4 at once on the local
        // server, then the fill's 3 and the finish; no time server asked.
        std::vector<std::string> system;
        for (const Traced& line : readMessageLog(messages))
            if (line.name == "INIT_SYSTEM_STEP" || line.name == "INIT_FINISH_SYSTEM")
                system.push_back(line.name.substr(5, 6) + line.value);
        EXPECT_EQ(system, (std::vector<std::string>{"SYSTEM1", "SYSTEM2", "SYSTEM4", "SYSTEM3", "FINISH1"}))
            << readIfThere(messages);
        pollfd request{timeServer, POLLIN, 0};
        EXPECT_EQ(::poll(&request, 1, 0), 0) << "a time server was asked";
        ::close(timeServer);
    }

    QImage image;
    Handle handle;
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            image = DesktopTest::ToImage(m_x.Grab(window));
            handle = findSplitterHandle(image, 440);
            // The quote list's rows, between its header and its block tabs.
            return !image.isNull() && handle.x >= 0 &&
                   showsQuoteFigures(image.copy(0, 130, handle.x, image.height() - 200));
        },
        WAIT_MS));
    std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, "drovane_main_window") << std::endl;
    std::cout << "window " << image.width() << " x " << image.height() << ", handle at x " << handle.x << ", "
              << handle.run << " high" << std::endl;
    EXPECT_GE(image.width(), 840);
    EXPECT_GE(image.height(), 580);
    // It opens over the screen, not at that minimum.
    const auto [screenWidth, screenHeight] = m_x.ScreenSize();
    EXPECT_EQ(image.width(), screenWidth);
    EXPECT_GE(image.height(), screenHeight * 9 / 10);
    // The tabs fill the splitter's left, from the window's left edge; the
    // handle is as high as the splitter.
    EXPECT_GE(handle.x, 610);
    EXPECT_GE(handle.run, 440);
    EXPECT_GE(image.width() - handle.x - 1, 230);

    // The chat pane's roster, as the demo server keeps it: 张三 (online) and
    // 李四 in "同事", 李四 and 王五 in "朋友", below "我的好友".
    std::string roster;
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            roster = readIfThere(paints + "/chat_roster");
            return contains(roster, "\n我的好友\t") && contains(roster, "\n  同事 (1/2)\t") &&
                contains(roster, "\n  朋友 (0/2)\t") && contains(roster, "\n    张三 - 在线\t");
        },
        WAIT_MS))
        << roster;
    image = DesktopTest::ToImage(m_x.Grab(window));
    std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, "drovane_chat_roster") << std::endl;
    // Each row's text drawn in its colour inside the row, right of the
    // handle: groups dark blue, contacts black. The CJK strokes are
    // antialiased against the white, so a pixel of the text is told by its
    // hue: blue well above red and green, which stay equal (dark blue
    // thinned by white), or grey dark enough to be black's.
    const auto inkOf = [&](const QRect& row, auto&& matches) {
        int found = 0;
        for (int y = std::max(row.top(), 0); y <= std::min(row.bottom(), image.height() - 1); ++y)
            for (int x = std::max(row.left(), 0); x <= std::min(row.right(), image.width() - 1); ++x)
                found += matches(image.pixelColor(x, y)) ? 1 : 0;
        return found;
    };
    const auto darkBlue = [](const QColor& c) {
        return std::abs(c.red() - c.green()) <= 8 && c.blue() - c.red() >= 60 && c.blue() <= 200;
    };
    const auto black = [](const QColor& c) {
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) <= 8 &&
            c.red() <= 80;
    };
    std::istringstream rows(roster);
    std::string line;
    int groups = 0, contacts = 0;
    while (std::getline(rows, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("( *)(.+)\t(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+)")))
            continue;
        const QRect row(std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]));
        const std::size_t depth = m[1].length() / 2;
        if (depth == 0)
            continue;
        EXPECT_GT(row.left(), handle.x) << line;
        if (depth == 1) {
            ++groups;
            EXPECT_GT(inkOf(row, darkBlue), 10) << line;
            EXPECT_EQ(inkOf(row, black), 0) << line;
        } else {
            ++contacts;
            EXPECT_GT(inkOf(row, black), 10) << line;
            EXPECT_EQ(inkOf(row, darkBlue), 0) << line;
        }
    }
    EXPECT_EQ(groups, 2) << roster;
    EXPECT_EQ(contacts, 4) << roster;

    // 张三 greets the demo user once it logged in and the main window is up
    // (never over the start-up): his chat window opens shown with the
    // greeting under his header; what is typed into it goes to him, and his
    // answer comes back under his header.
    const XWindowClient::WindowId zhang = waitMapped("张三 - 聊天", "NORMAL", WAIT_MS);
    ASSERT_NE(zhang, 0u) << logs();
    EXPECT_TRUE(contains(readIfThere(demo("DV_log/info.log")), "Main window shown")) << "greeted during the start-up";
    // Shown, not minimized: a minimized one asks a window manager for the
    // iconic state in its hints.
    const std::string hints = TestSupport::RunCommand({"xprop", "-id", std::to_string(zhang), "WM_HINTS"}).output;
    EXPECT_TRUE(contains(hints, "Client accepts input") && !contains(hints, "Iconic")) << hints;
    const std::string chatFile = paints + "/chat_window";
    // The message line under 张三's last header.
    const auto lastFromZhang = [](const std::string& record) {
        const std::string header = "张三 说：";
        std::istringstream in(record);
        std::string line, last;
        bool under = false;
        while (std::getline(in, line)) {
            if (under)
                last = line;
            under = line.size() > header.size() &&
                line.compare(line.size() - header.size(), header.size(), header) == 0;
        }
        return last;
    };
    std::string chat;
    // Whether the window's record comes to show `message` as 张三's last.
    const auto zhangSays = [&](const std::string& message) {
        return TestSupport::PollUntil(
            [&] {
                chat = readIfThere(chatFile);
                return lastFromZhang(chat) == message;
            },
            WAIT_MS);
    };
    EXPECT_TRUE(zhangSays("你好，我是张三")) << chat;
    m_x.Raise(zhang);
    EXPECT_TRUE(screenshot(zhang, "drovane_chat_window", 100));
    const auto xdotool = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(TestSupport::RunCommand(command).exitCode, 0) << arguments.front();
    };
    ASSERT_TRUE(m_x.MapText("好的"));
    xdotool({"windowfocus", "--sync", std::to_string(zhang)});
    xdotool({"type", "--delay", "100", "好的"});
    xdotool({"key", "Return"});
    m_x.UnmapText();
    EXPECT_TRUE(zhangSays("收到：好的")) << chat;
    EXPECT_TRUE(contains(chat, "\n好的\n")) << chat;
    // Nothing of the conversation or the login reaches the run's output or
    // the program's logs: the chat's stanza copies are off by default.
    {
        std::string written = readIfThere(output());
        for (const auto& entry : std::filesystem::directory_iterator(demo("DV_log")))
            written += readIfThere(entry.path().string());
        const QByteArray credentials = QByteArray(1, 0) + "demo_drovane" + QByteArray(1, 0) + "demo";
        const std::string plain = credentials.toBase64().toStdString();
        for (const std::string& secret : {std::string("你好，我是张三"), std::string("收到：好的"),
                                          std::string("XmppStream"), std::string("<body>"), plain})
            EXPECT_FALSE(contains(written, secret)) << secret;
    }

    // A double click on 李四's row opens his window. The row is found on
    // the screen: inside the tree, the bands of black ink are the root's
    // and the contacts' names in their order (我的好友, 张三, 李四 under
    // 同事, then 李四 and 王五), the groups' being dark blue; the record
    // only bounds the tree.
    m_x.Raise(window);
    roster = readIfThere(paints + "/chat_roster");
    const QImage pane = DesktopTest::ToImage(m_x.Grab(window));
    QRect tree;
    {
        std::istringstream all(roster);
        while (std::getline(all, line)) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex(" *.+\t(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+)")))
                tree |= QRect(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
        }
    }
    ASSERT_FALSE(tree.isEmpty()) << roster;
    std::vector<QRect> bands;
    for (int y = std::max(tree.top(), 0); y <= std::min(tree.bottom(), pane.height() - 1); ++y) {
        QRect ink;
        for (int x = std::max(tree.left(), 0); x <= std::min(tree.right(), pane.width() - 1); ++x) {
            if (black(pane.pixelColor(x, y)))
                ink |= QRect(x, y, 1, 1);
        }
        if (ink.isEmpty())
            continue;
        if (!bands.empty() && bands.back().bottom() >= y - 1)
            bands.back() |= ink;
        else
            bands.push_back(ink);
    }
    std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(pane, "drovane_chat_roster_click") << std::endl;
    ASSERT_EQ(bands.size(), 5u) << roster;
    const QPoint li = bands[2].center();
    ASSERT_TRUE(m_x.SendDoubleClick(window, li.x(), li.y()));
    EXPECT_NE(waitMapped("李四 - 聊天", "NORMAL", WAIT_MS), 0u) << roster << logs();

    // The status button's menu: its "Personal &Settings..." opens the
    // options; a status message set there shows under the user's name and
    // reaches 张三.
    const std::string buttonFile = paints + "/chat_status_button";
    std::string button;
    std::smatch place;
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] {
            button = readIfThere(buttonFile);
            return std::regex_search(button, place, std::regex("\nbutton\t(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+)\n"));
        },
        WAIT_MS))
        << button;
    const QRect buttonRect(std::stoi(place[1]), std::stoi(place[2]), std::stoi(place[3]), std::stoi(place[4]));
    // The rows under the middle of the lower half, where no name is drawn
    // while there is no status text: grey ink (the label's dark grey, the
    // status's) against the white and the pale blue waves.
    const auto lowerInk = [&buttonRect](const QImage& shot) {
        int found = 0;
        const int top = buttonRect.top() + buttonRect.height() * 2 / 3;
        for (int y = top; y < buttonRect.bottom() - 4 && y < shot.height(); ++y)
            for (int x = buttonRect.left() + 28; x < buttonRect.right() - 5 && x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int high = std::max({c.red(), c.green(), c.blue()});
                const int low = std::min({c.red(), c.green(), c.blue()});
                found += high - low <= 16 && high <= 170 ? 1 : 0;
            }
        return found;
    };
    m_x.Raise(window);
    const int inkBefore = lowerInk(DesktopTest::ToImage(m_x.Grab(window)));
    EXPECT_FALSE(contains(button, "\nstatus\t")) << button;
    xdotool({"mousemove", "--window", std::to_string(window), std::to_string(buttonRect.center().x()),
             std::to_string(buttonRect.center().y()), "click", "1"});
    // Drawn, so it holds the keyboard by then.
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] {
            const auto menus = m_x.MappedWindowsOfType("POPUP_MENU");
            return menus.size() == 1 && DesktopTest::ShowsText(DesktopTest::ToImage(m_x.Grab(menus.front())), 50);
        },
        WAIT_MS))
        << "the status menu did not open";
    // "个人设置(&S)...": its mnemonic in the open menu.
    xdotool({"key", "s"});
    const XWindowClient::WindowId options = waitMapped("选项", "DIALOG", WAIT_MS);
    ASSERT_NE(options, 0u) << logs();
    EXPECT_TRUE(screenshot(options, "drovane_chat_options", 100));
    // The display name field has the focus; the status message is the next.
    ASSERT_TRUE(m_x.MapText("开会中"));
    xdotool({"windowfocus", "--sync", std::to_string(options)});
    xdotool({"key", "Tab"});
    xdotool({"type", "--delay", "100", "开会中"});
    m_x.UnmapText();
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitUnmapped("选项")) << "OK did not close the options";
    std::smatch status;
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            button = readIfThere(buttonFile);
            return std::regex_search(button, status,
                                     std::regex("\nstatus\t开会中\t(-?[0-9]+),(-?[0-9]+),([0-9]+),([0-9]+)\n"));
        },
        WAIT_MS))
        << button;
    if (!status.empty()) {
        // In the button's lower half.
        EXPECT_GE(std::stoi(status[2]), buttonRect.top() + buttonRect.height() / 2 - 1) << button;
        EXPECT_LE(std::stoi(status[2]) + std::stoi(status[4]), buttonRect.top() + buttonRect.height()) << button;
    }
    m_x.Raise(window);
    QImage shot;
    int inkAfter = 0;
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            shot = DesktopTest::ToImage(m_x.Grab(window));
            inkAfter = lowerInk(shot);
            return inkAfter > inkBefore + 20;
        },
        WAIT_MS))
        << inkBefore << " grey pixels before, " << inkAfter << " after";
    std::cout << "screenshot: "
              << WidgetTestSupport::SaveArtifact(shot.copy(buttonRect.adjusted(0, 0, 0, 40)), "drovane_chat_status")
              << "; lower half ink " << inkBefore << " -> " << inkAfter << std::endl;
    // 张三's process saw the presence with that status.
    const std::string contactsLog = demo("chat-server/demo_contacts.log");
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            return contains(readIfThere(contactsLog), "## presence demo_drovane@drovane.example/Drovane available 开会中\n");
        },
        WAIT_MS))
        << readIfThere(contactsLog);
    // The accounts the login stored: a password, where one is kept, only
    // protected ("dvp1:"), never the demo's in clear or as plain Base64.
    {
        const std::string accounts = readIfThere(demo("messager/cfg/accounts.xml"));
        EXPECT_TRUE(contains(accounts, "<jid>demo_drovane@drovane.example</jid>")) << accounts;
        const std::regex secret("<(password|pass)(/>|>([^<]*)</(password|pass)>)");
        for (auto it = std::sregex_iterator(accounts.begin(), accounts.end(), secret); it != std::sregex_iterator();
             ++it) {
            const std::string value = (*it)[3];
            EXPECT_TRUE(value.empty() || value.rfind("dvp1:", 0) == 0) << (*it)[0];
        }
        for (const char* clear : {">demo<", "\"demo\"", "ZGVtbw"})
            EXPECT_FALSE(contains(accounts, clear)) << clear << " in\n" << accounts;
    }

    // The window's icon, which the tray shows as well: a picture of more
    // than one colour, not the blank patch of an icon the program lacks.
    const XWindowClient::Pixels icon = m_x.WindowIcon(window);
    std::set<uint32_t> colours;
    int opaque = 0;
    for (const uint32_t pixel : icon.argb) {
        opaque += pixel >> 24 == 0xFF ? 1 : 0;
        colours.insert(pixel);
    }
    EXPECT_GE(icon.width, 16) << "the window offers no icon";
    EXPECT_GE(opaque, icon.width * icon.height / 2);
    EXPECT_GE(colours.size(), 3u);

    closeAndEndCleanly(window, script);
}

// The run command as a user who touches nothing, then clicks through the
// block tabs: every list shows what the market served, moves with it, and
// keeps its rows through a sort; the bond pages have every demo bond.
TEST_F(DrovaneDesktopTest, TheDemoListsShowWhatTheMarketServes)
{
    const std::string paints = m_user->file("paints");
    const std::string served = m_user->file("served.log");
    ASSERT_TRUE(std::filesystem::create_directory(paints));
    setenv("DV_TEST_PAINT_DIR", paints.c_str(), 1);
    setenv("DV_TEST_SERVED_LOG", served.c_str(), 1);
    const std::unique_ptr<Child> run = runScript();
    Child& script = *run;
    unsetenv("DV_TEST_PAINT_DIR");
    unsetenv("DV_TEST_SERVED_LOG");
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    // 张三's greeting opens his chat window, which takes the keys: first that.
    awaitGreeting();
    const std::string listFile = paints + "/quotelist";

    // Where the shown rows differ from the records served for their codes
    // and from their day files; empty when every row agrees.
    auto disagreements = [&](const PaintedList& list) {
        std::map<std::string, std::vector<Served>> byCode;
        for (const auto& reply : readServed(served))
            for (const Served& s : reply)
                byCode[s.code].push_back(s);
        const int codeColumn = list.column("代码");
        const int closeColumn = list.column("昨收");
        std::string out;
        for (const auto& row : list.rows) {
            const std::string code = row.at(static_cast<std::size_t>(codeColumn));
            const auto& records = byCode[code];
            if (records.empty()) {
                out += "\n" + code + " was never served";
                continue;
            }
            std::string newest;
            const bool agrees = std::any_of(records.rbegin(), records.rend(), [&](const Served& s) {
                const std::string found = differences(list, row, s);
                newest = newest.empty() ? found : newest;
                return found.empty();
            });
            if (!agrees)
                out += "\n" + code + ": the newest record served differs:" + newest;
            if (closeColumn < 0)
                continue;  // scrolled out
            const double dayClose = previousDayClose(demo(), records.back());
            double shown = 0;
            double tolerance = 0;
            const std::string& text = row.at(static_cast<std::size_t>(closeColumn));
            if (!(dayClose > 0 && parseFigure(text, shown, tolerance) && std::fabs(shown - dayClose) <= tolerance))
                out += "\n" + code + ": 昨收 " + text + ", the day file's " + std::to_string(dayClose);
        }
        return out;
    };
    auto nextList = [&](unsigned long after, const std::string& block,
                        const std::function<bool(const PaintedList&)>& passes) {
        return nextAgreeingList(listFile, after, block, passes, disagreements);
    };
    auto allStartWith = [](const std::vector<std::string>& prefixes) {
        return [prefixes](const PaintedList& list) {
            const std::vector<std::string> codes = list.codes();
            return std::all_of(codes.begin(), codes.end(), [&](const std::string& code) {
                return std::any_of(prefixes.begin(), prefixes.end(),
                                   [&](const std::string& p) { return code.rfind(p, 0) == 0; });
            });
        };
    };
    auto click = [&](int x, int y) { ASSERT_TRUE(m_x.SendClick(window, x, y)); };
    auto clickBar = [&](const PaintedList& list, int bar) {
        click(list.x + bar * list.width / 7 + 20, list.y + list.height + 8);
    };
    auto clickTitle = [&](const PaintedList& list, const std::string& title) {
        const int k = list.column(title);
        ASSERT_GE(k, 0) << title;
        const auto [left, width] = list.columns.at(static_cast<std::size_t>(k));
        click(list.x + left + width / 2, list.y + list.headerTop + list.headerHeight / 2);
    };

    // 沪深A股 untouched: the rows move with the market.
    const PaintedList first = nextList(0, "沪深A股", allStartWith({"000"}));
    ASSERT_FALSE(first.rows.empty());
    const PaintedList moved = nextList(first.paint, "沪深A股 changed", [&](const PaintedList& list) {
        return allStartWith({"000"})(list) && list.rows != first.rows;
    });
    ASSERT_FALSE(moved.rows.empty());

    // 上证B股, a server block, in three decimals; a sort by 涨幅% keeps its
    // rows in the order the server gives.
    clickBar(moved, 1);
    const PaintedList shanghaiB = nextList(moved.paint, "上证B股", allStartWith({"900"}));
    ASSERT_FALSE(shanghaiB.rows.empty());
    clickTitle(shanghaiB, "涨幅%");
    const PaintedList sortedB = nextList(shanghaiB.paint, "上证B股 by 涨幅%", [&](const PaintedList& list) {
        return allStartWith({"900"})(list) && list.sortKind == 14;
    });
    ASSERT_FALSE(sortedB.rows.empty());
    EXPECT_EQ(sortedB.rows.size(), shanghaiB.rows.size());
    {
        const std::vector<std::string> codes = sortedB.codes();
        bool inServedOrder = false;
        for (const auto& reply : readServed(served)) {
            std::vector<std::string> replied;
            for (const Served& s : reply)
                replied.push_back(s.code);
            inServedOrder = inServedOrder || std::search(replied.begin(), replied.end(), codes.begin(), codes.end()) != replied.end();
        }
        EXPECT_TRUE(inServedOrder) << "the sorted rows are in no order the server gave";
    }

    // 上证国债, a local block of bonds.
    clickBar(sortedB, 2);
    PaintedList bonds = nextList(sortedB.paint, "上证国债", allStartWith({"010"}));
    ASSERT_FALSE(bonds.rows.empty());
    // Scrolled right a page at a time until 均价 shows, whose bond average
    // is a bond's price, then back.
    const int groove = bonds.y + bonds.height + 8;
    int pages = 0;
    for (; pages < 4 && bonds.column("均价") < 0; ++pages) {
        click(bonds.x + bonds.width - 30, groove);
        bonds = nextList(bonds.paint, "上证国债 scrolled", allStartWith({"010"}));
        ASSERT_FALSE(bonds.rows.empty());
    }
    ASSERT_GE(bonds.column("均价"), 0) << "均价 never came into view";
    for (; pages > 0 || bonds.column("涨幅%") < 0; --pages) {
        ASSERT_GT(pages, -4) << "涨幅% never came back";
        click(bonds.x + bonds.width * 6 / 7 + 30, groove);
        bonds = nextList(bonds.paint, "上证国债 scrolled back", allStartWith({"010"}));
        ASSERT_FALSE(bonds.rows.empty());
    }
    ASSERT_GE(bonds.column("涨幅%"), 0);

    // 上证ETF, a local block, sorted here by the columns the filler sorts by,
    // each in its first order: codes and names up, prices and rises down.
    clickBar(bonds, 3);
    PaintedList funds = nextList(bonds.paint, "上证ETF", allStartWith({"510"}));
    ASSERT_FALSE(funds.rows.empty());
    const std::size_t fundRows = funds.rows.size();
    const struct
    {
        const char* title;
        int kind;
    } sorts[] = {{"代码", 0}, {"名称", 1}, {"现价", 6}, {"涨幅%", 14}};
    for (const auto& sort : sorts) {
        SCOPED_TRACE(std::string("上证ETF sorted by ") + sort.title);
        clickTitle(funds, sort.title);
        const PaintedList sorted = nextList(funds.paint, std::string("上证ETF by ") + sort.title, [&](const PaintedList& list) {
            if (!allStartWith({"510"})(list) || list.sortKind != sort.kind || list.rows.size() != fundRows)
                return false;
            const std::vector<std::string> cells = list.cells(sort.title);
            for (std::size_t i = 1; i < cells.size(); ++i) {
                double a = 0, b = 0, t = 0;
                const bool inOrder = sort.kind == 0 ? cells[i - 1] < cells[i]
                    : sort.kind == 1 ? QString::fromStdString(cells[i - 1]) < QString::fromStdString(cells[i])
                    : parseFigure(cells[i - 1], a, t) && parseFigure(cells[i], b, t) && a >= b;
                if (!inOrder)
                    return false;
            }
            return true;
        });
        ASSERT_FALSE(sorted.rows.empty());
        funds = sorted;
    }

    // 上证指数 and the user's block, whose kinds the other tabs do not show.
    clickBar(funds, 4);
    const PaintedList indexes = nextList(funds.paint, "上证指数", allStartWith({"999"}));
    ASSERT_FALSE(indexes.rows.empty());
    std::vector<std::string> mine;
    {
        const std::string blocks = readIfThere(demo("blocks/sdef.xml"));
        const std::regex member("代码=\"(\\d{6})\"");
        for (auto it = std::sregex_iterator(blocks.begin(), blocks.end(), member); it != std::sregex_iterator(); ++it)
            mine.push_back((*it)[1]);
        std::sort(mine.begin(), mine.end());
    }
    ASSERT_GE(mine.size(), 13u);
    clickBar(indexes, 5);
    const PaintedList user = nextList(indexes.paint, "自定义", [&](const PaintedList& list) {
        std::vector<std::string> codes = list.codes();
        std::sort(codes.begin(), codes.end());
        return codes == mine;
    });
    ASSERT_FALSE(user.rows.empty());

    // The bond charts: each demo bond a point, its bond information loaded.
    EXPECT_TRUE(contains(readIfThere(demo("DV_log/info.log")), "Bond info of 8 Shanghai and 6 Shenzhen bonds loaded"))
        << readIfThere(demo("DV_log/info.log"));
    const std::string chartFile = paints + "/bondchart";
    const struct
    {
        int downs;  // the item's place in the menu
        const char* title;
        std::vector<std::string> prefixes;
    } charts[] = {{1, "国债", {"010", "100"}}, {4, "全部债券", {"122", "111"}}};
    for (const auto& chart : charts) {
        SCOPED_TRACE(chart.title);
        const int downs = chart.downs;
        const std::vector<std::string>& expected = chart.prefixes;
        const std::string before = readIfThere(chartFile);
        click(155, 10);  // 固定收益
        for (int i = 0; i < downs; ++i)
            ASSERT_TRUE(m_x.SendKey(window, XK_Down));
        ASSERT_TRUE(m_x.SendKey(window, XK_Return));
        std::vector<std::string> points;
        EXPECT_TRUE(TestSupport::PollUntil(
            [&] {
                const std::string drawn = readIfThere(chartFile);
                points.clear();
                std::istringstream lines(drawn);
                for (std::string line; std::getline(lines, line);)
                    if (line.rfind("point ", 0) == 0)
                        points.push_back(line.substr(8, 6));
                return drawn != before && points.size() == 7
                    && std::all_of(points.begin(), points.end(), [&](const std::string& code) {
                           return code.rfind(expected[0], 0) == 0 || code.rfind(expected[1], 0) == 0;
                       });
            },
            WAIT_MS))
            << readIfThere(chartFile);
    }

    // 000001's time-share page: its summary shows the base financial data
    // that Quoteforge's page shows from the same file, 换手 the served
    // volume over the circulating shares, 总股本 the total.
    {
        SCOPED_TRACE("the time-share summary of 000001");
        std::smatch base;
        const std::string fina = readIfThere(demo("data/base_fina"));
        ASSERT_TRUE(std::regex_search(fina, base, std::regex("SZ  000001 0 ([0-9.e+]+)(?: [0-9.e+-]+){5} ([0-9.e+]+) ")))
            << "no base financial data of 000001";
        const double total = std::stod(base[1]) * 10000;
        const double circulating = std::stod(base[2]);
        ASSERT_EQ(TestSupport::RunCommand({"xdotool", "windowfocus", "--sync", std::to_string(window), "type",
                                           "--delay", "100", "000001"}).exitCode, 0);
        ASSERT_EQ(TestSupport::RunCommand({"xdotool", "key", "Return"}).exitCode, 0);
        const std::string summaryFile = paints + "/financeinfo_drovane";
        std::string problems = " never painted";
        const auto valueAfter = [](const std::string& record, const std::string& label) {
            const std::string key = "cell\t" + label + "\ncell\t";
            const std::size_t at = record.find(key);
            return at == std::string::npos ? std::string()
                                           : record.substr(at + key.size(), record.find('\n', at + key.size()) - at - key.size());
        };
        EXPECT_TRUE(TestSupport::PollUntil(
            [&] {
                const std::string record = readIfThere(summaryFile);
                if (!contains(record, "security 000001\n"))
                    return false;
                problems.clear();
                double shown = 0, tolerance = 0;
                const std::string equity = valueAfter(record, "总股本");
                if (!parseFigure(equity, shown, tolerance) || std::fabs(shown - total) > 2 * tolerance)
                    problems += " 总股本 " + equity + " for " + std::to_string(total);
                std::string turnover = valueAfter(record, "换手");
                if (turnover.size() > 1 && turnover.back() == '%')
                    turnover.pop_back();
                bool matched = false;
                for (const auto& reply : readServed(served))
                    for (const Served& s : reply)
                        matched = matched || (s.code == "000001" && parseFigure(turnover, shown, tolerance)
                                              && std::fabs(shown - s.volume / circulating) <= tolerance);
                if (!matched)
                    problems += " 换手 " + turnover + "% is no served volume of 000001 over its circulating shares";
                return problems.empty();
            },
            WAIT_MS))
            << problems << "\n" << readIfThere(summaryFile) << paintRecords(paints);
        EXPECT_TRUE(screenshotShowing(window, "drovane_timeshare_000001", showsQuoteFigures));
    }

    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = script.Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_EQ(ended.exitCode, 0) << logs();
}

// The quote server lost and back, as the user meets it: the count-down over
// the window with the looping alarm; a reconnection while the server is away
// fails and leaves the offline title; once it serves again the next one
// succeeds and the title is the normal one. Lost again, a cancel of the
// count-down ends the terminal through the logout.
// The futures side of the run script's demo as a user meets it: 市场 → 期货
// lists the demo's contracts, every row what the futures server pushed for
// it, moving with the market; Enter opens a contract's time-share page, F5
// its K-line of years of bars, and the quick search finds a contract by its
// code and by its name's initials. The futures server killed under the
// running terminal: the futures side counts down while the stock side goes
// on, and comes back, with no restart, once the server is back on its ports.
TEST_F(DrovaneDesktopTest, TheFuturesTabShowsWhatItsServerPushesAndOutlivesTheServer)
{
    const std::string paints = m_user->file("paints");
    const std::string served = m_user->file("fur-served.log");
    const std::string messages = m_user->file("messages.log");
    ASSERT_TRUE(std::filesystem::create_directory(paints));
    setenv("DV_TEST_PAINT_DIR", paints.c_str(), 1);
    setenv("DV_TEST_FUR_SERVED_LOG", served.c_str(), 1);
    setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
    const std::unique_ptr<Child> script = runScript();
    for (const char* name : {"DV_TEST_PAINT_DIR", "DV_TEST_MESSAGE_LOG"})
        unsetenv(name);
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    // 张三's greeting opens his chat window, which takes the keys: first that.
    awaitGreeting();
    const std::string listFile = paints + "/quotelist";
    const std::string serverLog = demo("fur_quote_server.log");
    auto click = [&](int x, int y) { ASSERT_TRUE(m_x.SendClick(window, x, y)); };
    auto key = [&](unsigned long keysym) { ASSERT_TRUE(m_x.SendKey(window, keysym)); };
    // The quick search is up: a popup of its fixed size (DVKBGhost, 173 x 228).
    auto quickSearchUp = [&] {
        for (const XWindowClient::WindowId w : m_x.AllMappedWindows()) {
            if (!m_x.OverrideRedirect(w))
                continue;
            const XWindowClient::Pixels shown = m_x.Grab(w);
            if (shown.width == 173 && shown.height == 228)
                return true;
        }
        return false;
    };
    // Typed as a user types, to the focused window: the first key opens
    // the quick search's own window (a popup, by way of the main loop),
    // which takes the rest once it is up; keys typed before then reach the
    // page, as a user's would on a loaded machine.
    auto type = [&](const std::string& text) {
        // The last search's popup gone first, so the one this key opens is seen.
        EXPECT_TRUE(TestSupport::PollUntil([&] { return !quickSearchUp(); }, WAIT_MS));
        EXPECT_EQ(TestSupport::RunCommand({"xdotool", "type", text.substr(0, 1)}).exitCode, 0);
        EXPECT_TRUE(TestSupport::PollUntil(quickSearchUp, WAIT_MS)) << "no quick search opened by " << text.substr(0, 1);
        EXPECT_EQ(TestSupport::RunCommand({"xdotool", "type", "--delay", "100", text.substr(1)}).exitCode, 0);
        EXPECT_EQ(TestSupport::RunCommand({"xdotool", "key", "Return"}).exitCode, 0);
    };
    // The server's lines after `from` bytes of its log, once one holds `part`.
    auto answered = [&](std::size_t from, const std::string& part) {
        return TestSupport::PollUntil(
            [&] {
                const std::string log = readIfThere(serverLog);
                return log.size() > from && contains(log.substr(from), part);
            },
            WAIT_MS);
    };
    auto futuresRows = [](const PaintedList& list) {
        const std::vector<std::string> codes = list.codes();
        return std::all_of(codes.begin(), codes.end(), [](const std::string& code) {
            return !code.empty() && std::isupper(static_cast<unsigned char>(code[0]));
        });
    };
    auto disagreements = [&](const PaintedList& list) {
        std::map<std::string, std::vector<FurServed>> byCode;
        for (const auto& reply : readFurServed(served))
            for (const FurServed& s : reply)
                byCode[s.code].push_back(s);
        std::string out;
        for (const auto& row : list.rows) {
            const std::string code = row.at(static_cast<std::size_t>(list.column("代码")));
            const auto& records = byCode[code];
            std::string newest = " never pushed";
            const bool agrees = std::any_of(records.rbegin(), records.rend(), [&](const FurServed& s) {
                const std::string found = futuresDifferences(list, row, s);
                newest = &s == &records.back() ? found : newest;
                return found.empty();
            });
            if (!agrees)
                out += "\n" + code + ": the newest record pushed differs:" + newest;
        }
        return out;
    };
    auto nextList = [&](unsigned long after, const std::string& what,
                        const std::function<bool(const PaintedList&)>& passes) {
        return nextAgreeingList(listFile, after, what, passes, disagreements);
    };
    auto showFutures = [&] {
        click(86, 10);  // 市场
        key(XK_Down);
        key(XK_Down);  // 期货
        key(XK_Return);
    };

    // 市场 → 期货: the first exchange's contracts, each a month and its
    // series, as pushed, and moving with the market.
    showFutures();
    const PaintedList first = nextList(0, "期货", futuresRows);
    ASSERT_FALSE(first.rows.empty());
    EXPECT_EQ(first.rows.size(), 12u);
    // Each contract's own queue at the best bid, not one for the block.
    {
        const std::vector<std::string> bids = first.cells("买量");
        EXPECT_GT(std::set<std::string>(bids.begin(), bids.end()).size(), 1u) << "one 买量 for every contract";
    }
    EXPECT_TRUE(screenshotShowing(window, "drovane_futures_list", showsQuoteFigures));
    const PaintedList moved = nextList(first.paint, "期货 moved", [&](const PaintedList& list) {
        return futuresRows(list) && list.rows != first.rows;
    });
    ASSERT_FALSE(moved.rows.empty());

    // Enter on the first row: its time-share page and ticks; F5: its day
    // bars, years of them for a series.
    const std::string code = moved.codes().front();
    std::size_t from = readIfThere(serverLog).size();
    click(moved.x + 60, moved.y + moved.headerTop + moved.headerHeight + 10);
    key(XK_Return);
    EXPECT_TRUE(answered(from, "-> time-share of " + code + ":")) << readIfThere(serverLog);
    EXPECT_TRUE(answered(from, "-> recent ticks of " + code + ":")) << readIfThere(serverLog);
    EXPECT_TRUE(screenshotShowing(window, "drovane_futures_timeshare", showsQuoteFigures));
    from = readIfThere(serverLog).size();
    key(XK_F5);
    EXPECT_TRUE(answered(from, "-> K day of " + code + ": ")) << readIfThere(serverLog);
    {
        const std::string log = readIfThere(serverLog).substr(from);
        std::smatch bars;
        ASSERT_TRUE(std::regex_search(log, bars, std::regex("-> K day of " + code + ": ([0-9]+) bars"))) << log;
        std::cout << code << ": " << bars[1] << " day bars" << std::endl;
        EXPECT_GE(std::stoi(bars[1]), 3 * 240) << "not years of bars";
    }
    EXPECT_TRUE(screenshotShowing(window, "drovane_futures_kline", showsQuoteFigures));

    // The quick search: by the initials of 沪铜连续, then by a code.
    for (const auto& [typed, found] : {std::pair<std::string, std::string>{"htlx", "CU0"}, {"zn2404", "ZN2404"}}) {
        SCOPED_TRACE(typed);
        from = readIfThere(serverLog).size();
        type(typed);
        EXPECT_TRUE(answered(from, " of " + found + ":")) << readIfThere(serverLog);
    }
    key(XK_Escape);  // back to the list

    // 中金期货 from the first bar's menu (its arrow at the bar's right end):
    // the futures trader's contracts are listed with what the server pushed.
    {
        const PaintedList list = readPaintedList(listFile);
        ASSERT_GT(list.width, 0);
        click(list.x + list.width / 7 - 6, list.y + list.height + 8);
        for (int i = 0; i < 4; ++i)
            key(XK_Down);
        key(XK_Return);
        const PaintedList financial = nextList(list.paint, "中金期货", [](const PaintedList& l) {
            const std::vector<std::string> codes = l.codes();
            return std::find(codes.begin(), codes.end(), "IF2412") != codes.end();
        });
        ASSERT_FALSE(financial.rows.empty()) << "IF2412 is not listed";
        const std::vector<std::string> codes = financial.codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), "IF2503"), codes.end());
        // A paint later, so the screenshot has the new rows whole.
        nextList(financial.paint, "中金期货 repainted", [](const PaintedList& l) {
            const std::vector<std::string> codes = l.codes();
            return std::find(codes.begin(), codes.end(), "IF2412") != codes.end();
        });
        EXPECT_TRUE(screenshotShowing(window, "drovane_futures_financial", showsQuoteFigures));
    }

    // The futures server killed: the futures side counts down, the stock
    // side is untouched; back on the same ports, a reconnect brings the
    // pushes again.
    std::vector<pid_t> furServers;
    for (const pid_t pid : processesRunningFrom(demo()))
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "fur_quote_server")
            furServers.push_back(pid);
    ASSERT_EQ(furServers.size(), 1u);
    ASSERT_EQ(kill(furServers[0], SIGKILL), 0);
    // The count-down in Chinese: the run script lays out the catalogue.
    XWindowClient::WindowId dialog = waitMapped("重新连接", "DIALOG", WAIT_MS);
    ASSERT_NE(dialog, 0u) << logs() << readIfThere(messages);
    const auto lines = [&] { return readMessageLog(messages); };
    EXPECT_GE(countOf(lines(), "FUR_QUOTE_CONNECTION_ERROR", "0", "posted"), 1u) << readIfThere(messages);
    EXPECT_TRUE(screenshot(dialog, "drovane_futures_reconnect", 100));
    m_furServer = serveFutures("10:05");  // its records go to the same file
    unsetenv("DV_TEST_FUR_SERVED_LOG");
    const unsigned long beforeReconnect = readPaintedList(listFile).paint;
    ASSERT_TRUE(m_x.SendKey(dialog, XK_Return));
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return countOf(lines(), "FUR_QUOTE_RECONNECT", "answer", "1") == 1; }, WAIT_MS))
        << readIfThere(messages);
    EXPECT_TRUE(waitUnmapped("重新连接"));
    EXPECT_NE(waitMapped("Drovane", "NORMAL", WAIT_MS), 0u) << logs();
    const PaintedList back = nextList(beforeReconnect, "期货 after the outage", [&](const PaintedList& list) {
        return futuresRows(list) && list.rows != moved.rows;
    });
    EXPECT_FALSE(back.rows.empty());
    // The stock side never lost its server.
    EXPECT_EQ(countOf(lines(), "QUOTE_CONNECTION_ERROR", "0", "posted"), 0u) << readIfThere(messages);
    EXPECT_EQ(countOf(lines(), "QUOTE_RECONNECT", "0", "sent"), 0u) << readIfThere(messages);

    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = script->Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
}

TEST_F(DrovaneDesktopTest, ALostQuoteServerCountsDownAndReconnectsOnceItIsBack)
{
    layOutDemo();
    std::unique_ptr<Child> server = serveDemo();
    const std::string messages = m_user->file("messages.log");
    const std::string sounds = m_user->file("sounds.log");
    setenv("DV_TEST_MESSAGE_LOG", messages.c_str(), 1);
    setenv("DV_TEST_SOUND_LOG", sounds.c_str(), 1);
    Child terminal({demo("Drovane"), "-a"}, output());
    unsetenv("DV_TEST_MESSAGE_LOG");
    unsetenv("DV_TEST_SOUND_LOG");
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    const std::string alarm = std::filesystem::canonical(demo()).string() + "/sounds/alarm.wav\t100";

    auto stopServer = [&] {
        ASSERT_EQ(kill(server->Pid(), SIGTERM), 0);
        ASSERT_TRUE(server->Wait(WAIT_MS).ended);
        server.reset();
    };
    auto countDown = [&] { return waitMapped("Reconnect", "DIALOG", WAIT_MS); };
    auto lines = [&] { return readMessageLog(messages); };

    stopServer();
    XWindowClient::WindowId dialog = countDown();
    ASSERT_NE(dialog, 0u) << logs() << readIfThere(messages);
    EXPECT_GE(countOf(lines(), "QUOTE_CONNECTION_ERROR", "0", "posted"), 1u) << readIfThere(messages);
    EXPECT_TRUE(contains(readIfThere(sounds), alarm + "\n")) << readIfThere(sounds);
    EXPECT_TRUE(screenshot(dialog, "drovane_reconnect_countdown", 100));
    EXPECT_TRUE(m_x.IsAbove(dialog, window));

    // Reconnect with the server still away: refused, the offline title, and
    // the count-down again with the alarm.
    ASSERT_TRUE(m_x.SendKey(dialog, XK_Return));
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return countOf(lines(), "QUOTE_RECONNECT", "answer", "0") == 1; }, WAIT_MS))
        << readIfThere(messages);
    EXPECT_EQ(countOf(lines(), "QUOTE_RECONNECT", "0", "sent"), 1u);
    EXPECT_EQ(countOf(lines(), "QUOTE_RECONNECT", "0", "posted"), 0u);
    EXPECT_NE(waitMapped("Drovane(offline)", "NORMAL", WAIT_MS), 0u) << logs();
    dialog = countDown();
    ASSERT_NE(dialog, 0u) << logs();
    EXPECT_TRUE(TestSupport::PollUntil(
        [&] {
            const std::string played = readIfThere(sounds);
            return played.find(alarm) != played.rfind(alarm);
        },
        WAIT_MS))
        << readIfThere(sounds);
    // One count-down at a time.
    EXPECT_EQ(m_x.MappedWindows("Reconnect").size(), 1u);

    server = serveDemo();
    ASSERT_TRUE(m_x.SendKey(dialog, XK_Return));
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return countOf(lines(), "QUOTE_RECONNECT", "answer", "1") == 1; }, WAIT_MS))
        << readIfThere(messages);
    EXPECT_EQ(countOf(lines(), "QUOTE_RECONNECT", "0", "sent"), 2u);
    EXPECT_NE(waitMapped("Drovane", "NORMAL", WAIT_MS), 0u) << logs();
    EXPECT_TRUE(waitUnmapped("Reconnect"));
    EXPECT_TRUE(m_x.MappedWindows("Drovane(offline)").empty());
    std::cout << "connection errors: " << countOf(lines(), "QUOTE_CONNECTION_ERROR", "0", "posted") << std::endl;

    // Lost again: a click on the count-down's own Cancel/Quit button ends
    // the terminal through the chat logout. The button is the right one of
    // the bottom row, so a point just inside the dialog's lower right corner
    // is on it.
    stopServer();
    dialog = countDown();
    ASSERT_NE(dialog, 0u) << logs();
    ASSERT_TRUE(screenshot(dialog, "drovane_reconnect_cancel", 100));
    const XWindowClient::Pixels shown = m_x.Grab(dialog);
    ASSERT_GT(shown.width, 60);
    ASSERT_GT(shown.height, 40);
    EXPECT_EQ(countOf(lines(), "CHAT_LOGOUT", "0", "done"), 0u);
    const std::vector<std::string> click{"xdotool", "mousemove", "--window", std::to_string(dialog),
                                         std::to_string(shown.width - 30), std::to_string(shown.height - 18),
                                         "click", "1"};
    EXPECT_EQ(TestSupport::RunCommand(click).exitCode, 0);
    const Ended ended = terminal.Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
    EXPECT_EQ(countOf(lines(), "CHAT_LOGOUT", "0", "done"), 1u) << readIfThere(messages);
    // Ended by the button, not by a reconnection attempt.
    EXPECT_EQ(countOf(lines(), "QUOTE_RECONNECT", "0", "sent"), 2u) << readIfThere(messages);
    EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
}

// "run.sh quoteforge" as a new user: Quoteforge alone on SZ 000001's
// time-share page, its chart black and its splitter handles dark red.
TEST_F(DrovaneDesktopTest, QuoteforgeAloneOpensOnTheTimeSharePage)
{
    const std::unique_ptr<Child> run = runScript({"quoteforge"});
    Child& script = *run;
    const XWindowClient::WindowId window = waitMapped("Quoteforge", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("Quoteforge_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    QImage image;
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] {
            image = DesktopTest::ToImage(m_x.Grab(window));
            return WidgetTestSupport::HasPixel(image, image.rect(), QColor(128, 0, 0));
        },
        WAIT_MS));
    std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(image, "quoteforge_timeshare_window") << std::endl;
    EXPECT_GE(image.width(), 650);
    EXPECT_GE(image.height(), 450);
    // The chart's background, well inside the price area.
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, image.width() / 3, image.height() / 2 + 40), QColor(0, 0, 0));
    closeAndEndCleanly(window, script);
}

// "run.sh sheet" as a new user: beside the terminal and the relay, the spreadsheet host's
// window on a new "行情.dvbook" whose rows are fed by dvlink_sheetfeed from
// the terminal: each security's name and last price as dvlink_quotes prints
// them at that moment, then the prices of the simulator's next minute.
// Registered with DVRelay from its menu, the sheet shows in the relay's
// AIManager and ExcelViewer (fetched again after a change), its form service
// serves it, a second sheet window copies it through the add-in's dialogs
// and the copy follows the feed (the lag printed), and the terminal's
// client-database command shows the same tree and sheet. Closing the
// windows ends the run and everything it started.
TEST_F(DrovaneDesktopTest, TheSheetRunShowsTheTerminalsLiveQuotes)
{
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<Child> run = runScript({"sheet"});
    Child& script = *run;
    const XWindowClient::WindowId window = waitMapped("行情.dvbook - 表格", "NORMAL", WAIT_MS);
    ASSERT_NE(window, 0u) << readIfThere(output()) << readIfThere(demo("sheethost.log"));
    std::smatch fed;
    const std::string said = readIfThere(output());
    ASSERT_TRUE(std::regex_search(said, fed, std::regex("fed by dvlink_sheetfeed \\(([^)]*)\\)"))) << said;
    std::vector<std::string> securities;
    {
        std::istringstream words(fed[1].str());
        for (std::string word; words >> word;)
            securities.push_back(word);
    }
    ASSERT_EQ(securities.size(), 8u) << fed[1];

    // Every value the feed sent to each cell, in order.
    const std::regex cellLine("^(set|setnum) \"行情\\.dvbook\" \"Sheet1\" ([0-9]+) ([0-9]+) \"([^\"]*)\"$");
    auto cellsSent = [&] {
        std::map<std::pair<int, int>, std::vector<std::string>> cells;
        std::istringstream lines(readIfThere(demo("sheet_feed.lines")));
        std::smatch m;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, m, cellLine))
                cells[{std::stoi(m[2]), std::stoi(m[3])}].push_back(m[4]);
        return cells;
    };
    const int lastRow = int(securities.size()) + 1;
    // A name comes on a later pass when the terminal was still loading its
    // securities as the feed linked.
    ASSERT_TRUE(TestSupport::PollUntil([&] {
        const auto cells = cellsSent();
        for (int row = 2; row <= lastRow; ++row)
            if (cells.count({row, 2}) == 0)
                return false;
        return cells.count({lastRow, 7}) == 1;
    }, WAIT_MS))
        << readIfThere(demo("sheet_feed.log")) << readIfThere(demo("sheet_feed.lines"));
    std::cout << "all rows fed " << msSince(started) << " ms after the start" << std::endl;
    // Raised above the terminal's windows (which map after it and pop up
    // on a chat message) until it has painted itself there: a grab right
    // after the raise still holds what covered it. Painted, the grid's left
    // columns show a line of text per row: the column letters, the header
    // and one row per security.
    auto textLines = [](const QImage& image) {
        int lines = 0;
        bool inLine = false;
        for (int y = 0; y < std::min(image.height(), 400); ++y) {
            bool dark = false;
            for (int x = 30; x < std::min(image.width(), 660) && !dark; ++x) {   // past the row numbers
                const QColor c = image.pixelColor(x, y);
                dark = c.red() < 100 && c.green() < 100 && c.blue() < 100;
            }
            lines += dark && !inLine;
            inLine = dark;
        }
        return lines;
    };
    auto showsRows = [&](const QImage& image) { return textLines(image) >= int(securities.size()) + 2; };
    auto shot = [&](const std::string& name) { return raisedScreenshot(window, name, showsRows); };
    EXPECT_TRUE(shot("sheet_live_quotes")) << "the sheet window shows no text";

    // The add-in's menu, opened by its mnemonic; its first button registers
    // with the relay, which the run started beside the sheet window: the
    // add-in's box says it connected.
    const XWindowClient::WindowId relay = waitMapped("VURezezavo 表格数据中继", "NORMAL", WAIT_MS);
    ASSERT_NE(relay, 0u) << readIfThere(demo("DVRelay.log"));
    {
        SCOPED_TRACE("Drovane(&M), 注册为数据源 with the relay");
        std::vector<XWindowClient::WindowId> menus;
        ASSERT_TRUE(TestSupport::PollUntil(
            [&] {
                m_x.Raise(window);
                xdotool({"windowfocus", "--sync", std::to_string(window)});
                xdotool({"key", "alt+m"});
                return TestSupport::PollUntil([&] { return !(menus = m_x.MappedWindowsOfType("DROPDOWN_MENU")).empty(); },
                                              2000);
            },
            WAIT_MS))
            << "the add-in's menu did not open";
        EXPECT_TRUE(screenshot(menus[0], "sheet_addin_menu", 20)) << "the menu shows no text";
        // And the whole screen, the menu open over the sheet window, as a user sees it.
        const std::string screen = m_user->file("screen.png");
        if (TestSupport::RunCommand({"import", "-window", "root", screen}).exitCode == 0) {
            const QImage whole(QString::fromStdString(screen));
            if (!whole.isNull())
                std::cout << "screenshot: " << WidgetTestSupport::SaveArtifact(whole, "sheet_addin_menu_screen") << std::endl;
        }
        xdotool({"key", "Return"});
        const XWindowClient::WindowId box = waitMapped("Drovane", "DIALOG", WAIT_MS);
        ASSERT_NE(box, 0u) << readIfThere(demo("sheethost.log"));
        EXPECT_TRUE(screenshot(box, "sheet_relay_connected_box", 20));
        ASSERT_TRUE(m_x.SendKey(box, XK_Return));
        EXPECT_TRUE(TestSupport::PollUntil([&] { return m_x.MappedWindows("Drovane", "DIALOG").empty(); }, WAIT_MS));
    }

    // dvlink_quotes at this moment: the same names, a last price the cell had.
    std::vector<std::string> quotesArgs{"env", "LD_LIBRARY_PATH=" + demo(), demo("dvlink_quotes")};
    quotesArgs.insert(quotesArgs.end(), securities.begin(), securities.end());
    const TestSupport::CommandResult quotes = TestSupport::RunCommand(quotesArgs);
    ASSERT_EQ(quotes.exitCode, 0) << quotes.output;
    const std::string firstQuotes = quotes.output.substr(0, quotes.output.find("DV_AddMonitor"));
    auto cells = cellsSent();
    const std::vector<std::string> header{"代码", "名称", "最新", "开盘", "最高", "最低", "成交量"};
    for (int column = 1; column <= 7; ++column)
        EXPECT_EQ(cells[std::make_pair(1, column)], std::vector<std::string>(1, header[column - 1])) << column;
    for (std::size_t i = 0; i < securities.size(); ++i) {
        const int row = int(i) + 2;
        const std::string code = securities[i].substr(securities[i].find(':') + 1);
        SCOPED_TRACE(code);
        EXPECT_EQ(cells[std::make_pair(row, 1)], std::vector<std::string>(1, code));
        std::smatch name, last;
        ASSERT_TRUE(std::regex_search(firstQuotes, name, std::regex("DV_GetName " + code + " 0 ([^\n]+)\n")))
            << firstQuotes;
        EXPECT_EQ(cells[std::make_pair(row, 2)], std::vector<std::string>(1, name[1].str()));
        ASSERT_TRUE(std::regex_search(firstQuotes, last, std::regex("DV_GetRtData " + code + " 0 last ([0-9.]+) ")))
            << firstQuotes;
        const auto& sent = cells[{row, 3}];
        EXPECT_NE(std::find(sent.begin(), sent.end(), last[1].str()), sent.end()) << last[1];
    }

    // The relay serves what it learnt: its form service's tree and sheet on
    // 127.0.0.1, as the terminal and a second window's add-in ask for them.
    const std::string cdbPort = std::getenv("DV_CDB_PORT");
    auto cdbProbe = [&](const std::vector<std::string>& request) {
        const std::string dump = m_user->file("cdb-probe.tsv");
        std::filesystem::remove(dump);
        std::vector<std::string> argv{DV_CDB_PROBE_PROGRAM};
        argv.insert(argv.end(), request.begin(), request.end());
        argv.insert(argv.end(), {"--dump", dump, "--port", cdbPort});
        return TestSupport::RunCommand(argv).exitCode == 0 ? readIfThere(dump) : std::string();
    };
    const std::vector<std::string> treeAsked{"tree", "127.0.0.1"};
    const std::vector<std::string> sheetAsked{"sheet", "127.0.0.1", "行情.dvbook", "Sheet1"};
    const std::string relayTree = "IP: 127.0.0.1\n\t行情.dvbook\n\t\tSheet1\n";
    ASSERT_TRUE(TestSupport::PollUntil([&] { return cdbProbe(treeAsked) == relayTree; }, WAIT_MS))
        << cdbProbe(treeAsked) << readIfThere(demo("DVRelay.log"));
    // Each cell's last value the feed sent, and a sheet's TSV against it:
    // the same texts, numbers equal as numbers.
    auto latestSheet = [&] {
        std::vector<std::vector<std::string>> rows(std::size_t(lastRow), std::vector<std::string>(7));
        for (const auto& [cell, values] : cellsSent())
            if (cell.first <= lastRow && cell.second <= 7)
                rows[std::size_t(cell.first - 1)][std::size_t(cell.second - 1)] = values.back();
        return rows;
    };
    auto sameCell = [](const std::string& want, const std::string& got) {
        if (want == got)
            return true;
        char* wantEnd = nullptr;
        char* gotEnd = nullptr;
        const double a = std::strtod(want.c_str(), &wantEnd), b = std::strtod(got.c_str(), &gotEnd);
        return !want.empty() && !got.empty() && *wantEnd == '\0' && *gotEnd == '\0' && a == b;
    };
    auto differences = [&](const std::vector<std::string>& tsvLines) {
        const auto want = latestSheet();
        std::string found;
        if (tsvLines.size() != want.size())
            return "rows: " + std::to_string(tsvLines.size());
        for (std::size_t r = 0; r < want.size(); ++r) {
            std::vector<std::string> fields;
            std::istringstream line(tsvLines[r]);
            for (std::string field; std::getline(line, field, '\t');)
                fields.push_back(field);
            fields.resize(want[r].size());
            for (std::size_t c = 0; c < want[r].size(); ++c)
                if (!sameCell(want[r][c], fields[c]))
                    found += "R" + std::to_string(r + 1) + "C" + std::to_string(c + 1) + ": " + fields[c] +
                             " (sent " + want[r][c] + ") ";
        }
        return found;
    };
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    EXPECT_TRUE(TestSupport::PollUntil([&] { return differences(linesOf(cdbProbe(sheetAsked))).empty(); }, WAIT_MS))
        << differences(linesOf(cdbProbe(sheetAsked)));

    // DVRelay's AIManager as a user sees it: the add-in "ID: 1", its
    // workbook and sheet below the menu bar and the tabs (lines of text at
    // least a few pixels high: an underline or a frame is not one).
    auto tallRows = [](const QImage& image, int fromX, int toX) {
        std::vector<TextRow> rows;
        for (const TextRow& row : textRows(image, fromX, toX))
            if (row.bottom - row.top >= 4)
                rows.push_back(row);
        return rows;
    };
    QImage relayImage;
    EXPECT_TRUE(raisedScreenshot(relay, "sheet_relay_aimanager",
                                 [&](const QImage& image) { return tallRows(image, 20, 300).size() == 5; }, &relayImage))
        << "the relay's tree does not show the add-in, its workbook and its sheet";
    {
        // A double click on the sheet shows it in ExcelViewer: a line per row
        // below the grid's header.
        SCOPED_TRACE("the relay's ExcelViewer");
        const std::vector<TextRow> rows = tallRows(relayImage, 20, 300);
        ASSERT_EQ(rows.size(), 5u);
        ASSERT_TRUE(m_x.SendDoubleClick(relay, rows[4].left + 10, rows[4].middle()));
        EXPECT_TRUE(raisedScreenshot(relay, "sheet_relay_excelviewer",
                                     [&](const QImage& image) {
                                         return int(tallRows(image, 20, 700).size()) >= lastRow + 3;
                                     },
                                     &relayImage))
            << "ExcelViewer does not show the sheet\n" << readIfThere(demo("DVRelay.log"));
    }

    // A second sheet window (scripts/sheet-window.sh, its script on the
    // standard input) synchronises 行情.dvbook from 127.0.0.1 through the
    // add-in's dialogs: the address, the tree, a double click on the sheet.
    setenv("DV_RUN_DEMO", demo().c_str(), 1);
    std::optional<UserTmpdir> tmp(std::in_place, m_user->file("tmp"));
    ChannelTest::Probe second("/bin/bash", {DV_SOURCE_DIR "/scripts/sheet-window.sh", "-"});
    tmp.reset();
    unsetenv("DV_RUN_DEMO");
    const XWindowClient::WindowId secondWindow = waitMapped("表格", "NORMAL", WAIT_MS);
    ASSERT_NE(secondWindow, 0u);
    auto secondUntil = [&](const std::string& prefix) {
        std::vector<std::string> lines;
        for (;;) {
            const std::string line = second.Read(WAIT_MS);
            lines.push_back(line);
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return lines;
        }
    };
    second.Tell("click 与数据源同步");
    second.Tell("dialog caption");
    EXPECT_EQ(secondUntil("caption: ").back(), "caption: IP地址输入");
    second.Tell("dialog fill 127 0 0 1");
    second.Tell("dialog press 确定");
    second.Tell("dialog expand");
    second.Tell("dialog texts");
    EXPECT_EQ(secondUntil("button: 关闭"),
              (std::vector<std::string>{"tree:", "  IP: 127.0.0.1", "    行情.dvbook", "      Sheet1", "button: 关闭"}));
    const XWindowClient::WindowId treeDialog = waitMapped("数据库选择", "DIALOG", WAIT_MS);
    EXPECT_NE(treeDialog, 0u);
    if (treeDialog != 0) {
        EXPECT_TRUE(raisedScreenshot(treeDialog, "sheet_second_window_tree",
                                     [&](const QImage& image) { return tallRows(image, 5, 400).size() >= 4; }));
    }
    second.Tell("dialog dblclick \"IP: 127.0.0.1\" 行情.dvbook Sheet1");
    second.Tell("dialog press 关闭");
    const std::string copy = "行情.dvbook@127_0_0_1.xls";
    ASSERT_NE(waitMapped(copy + " - 表格", "NORMAL", WAIT_MS), 0u);
    // The copy's cells, as the host dumps them (a line per row).
    auto copyLines = [&] {
        second.Tell("dump \"" + copy + "\" Sheet1");
        std::vector<std::string> lines;
        for (int r = 0; r < lastRow; ++r) {
            lines.push_back(second.Read(WAIT_MS));
            if (lines.back().empty())
                break;
        }
        return lines;
    };
    EXPECT_TRUE(TestSupport::PollUntil([&] { return differences(copyLines()).empty(); }, WAIT_MS))
        << differences(copyLines());
    EXPECT_TRUE(raisedScreenshot(secondWindow, "sheet_second_window_copy", showsRows));

    // The next changes the feed sends reach the copy at its next refresh
    // (every 2 s): the time from the feed's line to the copy holding it,
    // for three changes (a volume changes every few seconds).
    {
        long longest = 0;
        for (int change = 1; change <= 3; ++change) {
            const auto synced = cellsSent();
            auto changedSince = [&] {
                for (const auto& [cell, values] : cellsSent()) {
                    const auto before = synced.find(cell);
                    if (before == synced.end() || values.size() > before->second.size())
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(TestSupport::PollUntil(changedSince, 2 * WAIT_MS)) << readIfThere(demo("sheet_feed.lines"));
            const auto fed = std::chrono::steady_clock::now();
            ASSERT_TRUE(TestSupport::PollUntil([&] { return differences(copyLines()).empty(); }, WAIT_MS))
                << differences(copyLines());
            const long lag = msSince(fed);
            longest = std::max(longest, lag);
            std::cout << "the copy followed the feed's change " << change << " " << lag << " ms after it was sent"
                      << std::endl;
        }
        RecordProperty("copy_lag_ms", int(longest));
        EXPECT_TRUE(raisedScreenshot(secondWindow, "sheet_second_window_copy_changed", showsRows));
        // The relay's ExcelViewer fetched the changed sheet again.
        EXPECT_TRUE(raisedScreenshot(relay, "sheet_relay_excelviewer_refetched",
                                     [&](const QImage& image) { return image != relayImage; }))
            << "ExcelViewer still shows the sheet before the change";
    }

    // The terminal's client-database command (市场(&M), its third entry)
    // on 127.0.0.1: the same tree on its 数据表 tab, and a double click on
    // the sheet shows it on 表格查看. Their lines of text lie below the
    // black tab bar and above the status bar at the window's foot.
    {
        SCOPED_TRACE("the terminal's client database");
        const XWindowClient::WindowId terminal = waitMapped("Drovane", "NORMAL", WAIT_MS);
        ASSERT_NE(terminal, 0u);
        auto belowTabs = [&](const QImage& image) {
            std::vector<TextRow> rows;
            bool pastTabs = false;
            for (const TextRow& row : tallRows(image, 20, 300)) {
                const bool bar = row.bottom - row.top >= 20;
                if (row.bottom >= image.height() - 40 || (pastTabs && bar))
                    break;
                if (pastTabs)
                    rows.push_back(row);
                pastTabs = pastTabs || bar;
            }
            return rows;
        };
        std::vector<XWindowClient::WindowId> menus;
        ASSERT_TRUE(TestSupport::PollUntil(
            [&] {
                m_x.Raise(terminal);
                xdotool({"windowfocus", "--sync", std::to_string(terminal), "key", "alt+m"});
                return TestSupport::PollUntil(
                    [&] { return !(menus = m_x.MappedWindowsOfType("DROPDOWN_MENU")).empty(); }, 2000);
            },
            WAIT_MS))
            << "the terminal's Market menu did not open";
        xdotool({"key", "Down", "Down", "Return"});
        const XWindowClient::WindowId address = waitMapped("设置IP地址", "DIALOG", WAIT_MS);
        ASSERT_NE(address, 0u);
        xdotool({"windowfocus", "--sync", std::to_string(address), "type", "--delay", "50", "127.0.0.1"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitUnmapped("设置IP地址"));
        QImage treeImage;
        EXPECT_TRUE(raisedScreenshot(terminal, "sheet_terminal_client_database",
                                     [&](const QImage& image) { return belowTabs(image).size() == 3; }, &treeImage))
            << "the terminal's tree does not show 127.0.0.1, the workbook and its sheet";
        const std::vector<TextRow> rows = belowTabs(treeImage);
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_TRUE(m_x.SendDoubleClick(terminal, rows[2].left + 10, rows[2].middle()));
        EXPECT_TRUE(raisedScreenshot(terminal, "sheet_terminal_excelviewer",
                                     [&](const QImage& image) { return int(belowTabs(image).size()) == lastRow + 1; }))
            << "the terminal's ExcelViewer does not show the sheet";
    }

    // The simulator's next minute: a last price changes in the window.
    auto changedPrices = [&] {
        int changed = 0;
        for (const auto& [cell, values] : cellsSent())
            changed += cell.second == 3 && cell.first > 1 && values.size() > cells[cell].size();
        return changed;
    };
    ASSERT_TRUE(TestSupport::PollUntil([&] { return changedPrices() > 0; }, 2 * WAIT_MS))
        << readIfThere(demo("sheet_feed.lines"));
    std::cout << changedPrices() << " last prices changed " << msSince(started) << " ms after the start" << std::endl;
    EXPECT_TRUE(shot("sheet_live_quotes_next_minute"));

    // The second window closes by its close box, its add-in disconnected.
    ASSERT_TRUE(m_x.SendDeleteWindow(secondWindow));
    const int secondStatus = second.Finish();
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;

    // Closing the window ends the run: the terminal, the feed, the servers.
    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = script.Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << readIfThere(output());
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << readIfThere(output());
    EXPECT_EQ(processesRunningFrom(demo()), std::vector<pid_t>{});
    EXPECT_FALSE(contains(readIfThere(demo("sheethost.log")), "sheethost:")) << readIfThere(demo("sheethost.log"));
}

// The other way "run.sh sheet" ends: the terminal closes (SIGTERM, as on
// Ctrl+C of its own) and the sheet window, its feed and the servers go too.
TEST_F(DrovaneDesktopTest, TheSheetRunEndsWithTheTerminal)
{
    const std::unique_ptr<Child> run = runScript({"sheet"});
    Child& script = *run;
    const XWindowClient::WindowId window = waitMapped("行情.dvbook - 表格", "NORMAL", WAIT_MS);
    ASSERT_NE(window, 0u) << readIfThere(output()) << readIfThere(demo("sheethost.log"));
    ASSERT_TRUE(TestSupport::PollUntil([&] { return contains(readIfThere(demo("sheet_feed.log")), "linked"); }, WAIT_MS))
        << readIfThere(demo("sheet_feed.log"));
    std::vector<pid_t> terminal;
    for (const pid_t pid : processesRunningFrom(demo()))
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "Drovane")
            terminal.push_back(pid);
    ASSERT_EQ(terminal.size(), 1u);
    ASSERT_EQ(kill(terminal[0], SIGTERM), 0);
    const Ended ended = script.Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << readIfThere(output());
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << readIfThere(output());
    EXPECT_EQ(processesRunningFrom(demo()), std::vector<pid_t>{});
    EXPECT_TRUE(m_x.MappedWindows("行情.dvbook - 表格").empty());
    EXPECT_FALSE(contains(readIfThere(demo("sheethost.log")), "sheethost:")) << readIfThere(demo("sheethost.log"));
}

// The run script lays the demo out once and keeps it, with what the programs
// wrote into it, while the generator and the files it reads are unchanged;
// a stamp that differs, as an edited generator gives, lays it out again.
TEST_F(DrovaneDesktopTest, TheRunScriptKeepsItsDemoWhileTheGeneratorIsUnchanged)
{
    const TestSupport::CommandResult stamp =
        TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", "--stamp"});
    ASSERT_EQ(stamp.exitCode, 0) << stamp.output;
    const std::string stampFile = demo() + ".stamp";
    const std::string marker = demo("kept by the run");
    // Quoteforge alone, up (its window shown since this run started: an
    // older run's lines stay at the start of a kept log) and ended again by
    // SIGTERM, as the desktop ends a session (the window's own close has
    // its test above; here only the folder matters).
    auto runOnce = [&](const char* name) {
        SCOPED_TRACE(name);
        const std::string log = demo("Quoteforge_log/info.log");
        const std::string before = readIfThere(log);
        const std::unique_ptr<Child> script = runScript({"quoteforge"});
        const XWindowClient::WindowId window = waitMapped("Quoteforge", "NORMAL", WAIT_MS, [&] {
            const std::string now = readIfThere(log);
            const std::size_t from = now.compare(0, before.size(), before) == 0 ? before.size() : 0;
            return now != before && now.find("Main window shown", from) != std::string::npos;
        });
        ASSERT_NE(window, 0u) << logs();
        ASSERT_EQ(kill(script->Pid(), SIGTERM), 0);  // the script is Quoteforge by now (exec)
        const Ended ended = script->Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << logs();
        EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
        EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
    };

    runOnce("the first run lays it out");
    EXPECT_EQ(readIfThere(stampFile), stamp.output);
    TestSupport::WriteFile(marker, "a file of the user's\n");
    runOnce("a second run keeps it");
    EXPECT_TRUE(exists(marker)) << "the unchanged demo was laid out again";
    EXPECT_EQ(readIfThere(stampFile), stamp.output);
    TestSupport::WriteFile(stampFile, "the stamp of another generator\n");
    runOnce("a changed generator lays it out again");
    EXPECT_FALSE(exists(marker)) << "the demo of another generator was kept";
    EXPECT_EQ(readIfThere(stampFile), stamp.output);
    // The old folder, with the user's files, moved aside whole and named.
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(m_user->path()))
        if (entry.path().filename().string().rfind("demo.before-", 0) == 0)
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readIfThere(aside[0] + "/kept by the run"), "a file of the user's\n");
    EXPECT_TRUE(contains(readIfThere(output()), "the old folder kept whole as " + aside[0])) << readIfThere(output());
    // Its settings file lost: moved aside as well, never deleted.
    TestSupport::WriteFile(marker, "another file of the user's\n");
    std::filesystem::remove(demo("user.xml"));
    runOnce("a demo without its settings file is laid out again");
    EXPECT_TRUE(exists(demo("user.xml")));
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_user->path()))
        kept += entry.path().filename().string().rfind("demo.before-", 0) == 0 &&
                        readIfThere(entry.path().string() + "/kept by the run") == "another file of the user's\n"
                    ? 1
                    : 0;
    EXPECT_EQ(kept, 1u);
}

// The run script over a demo whose files were damaged with everything
// stopped, one file at a time: the demo still starts (the main window, or
// the log-in dialog that says the settings were lost), the file is kept
// beside once with its damaged bytes, one line of each program that reads
// it says so, and every other file of the demo, the configuration and the
// data folders is as a run without damage leaves it (the files every run
// writes, its logs and the chat's settings among them, found by two such
// runs first, aside).
TEST_F(DrovaneDesktopTest, TheRunScriptStartsOverADamagedFileAndKeepsIt)
{
    namespace fs = std::filesystem;
    const std::vector<std::string> folders{demo(), m_user->file("config"), m_user->file("data")};
    using Snapshot = std::map<std::string, std::string>;
    const auto snapshot = [&](const std::string& except) {
        Snapshot all;
        for (const std::string& folder : folders)
            for (auto& [name, bytes] : TestSupport::FolderBytes(folder, except))
                all[folder + "/" + name] = std::move(bytes);
        return all;
    };
    const auto errorLines = [&](const std::string& log, const std::string& what) {
        std::size_t lines = 0;
        for (const std::string& line : TestSupport::ReadLines(log))
            lines += contains(line, "Could not read " + what + " from ") ? 1 : 0;
        return lines;
    };
    // One run: up until the window or the log-in dialog shows, then the
    // terminal ended as Ctrl+C would, and the script with it.
    const auto runOnce = [&](bool dialog) {
        fs::remove(output());
        // An earlier run's log says its window was shown.
        fs::remove_all(demo("DV_log"));
        const std::string info = demo("DV_log/info.log");
        const std::unique_ptr<Child> script = runScript();
        const bool up = TestSupport::PollUntil(
            [&] {
                return contains(readIfThere(info), "Main window shown") ||
                       (dialog && (!m_x.MappedWindows("登录").empty() || !m_x.MappedWindows("Log in").empty()));
            },
            WAIT_MS);
        EXPECT_TRUE(up) << logs();
        EXPECT_TRUE(TestSupport::PollUntil(
            [&] {
                bool ended = false;
                for (const pid_t pid : processesRunningFrom(demo())) {
                    std::error_code error;
                    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename() == "Drovane")
                        ended = kill(pid, SIGTERM) == 0 || ended;
                }
                return ended;
            },
            WAIT_MS))
            << "no terminal to end";
        const Ended ended = script->Wait(WAIT_MS);
        EXPECT_TRUE(ended.ended) << logs();
        EXPECT_FALSE(contains(readIfThere(output()), "Traceback")) << readIfThere(output());
        return up && ended.ended;
    };

    ASSERT_TRUE(runOnce(false)) << "the first run, which lays the demo out";
    const Snapshot first = snapshot("");
    ASSERT_TRUE(runOnce(false)) << "a second run without damage";
    const Snapshot second = snapshot("");
    std::set<std::string> rewritten;
    for (const auto& [path, bytes] : second) {
        const auto before = first.find(path);
        if (before == first.end() || before->second != bytes)
            rewritten.insert(path);
    }
    for (const auto& entry : first)
        if (second.count(entry.first) == 0)
            rewritten.insert(entry.first);
    // The chat client keeps its window's place at every end, which two runs
    // may leave alike.
    rewritten.insert(demo("messager/cfg/config.xml"));
    // The logs, which say what a run met.
    const auto isLog = [&](const std::string& path) {
        for (const char* folder : {"DV_log/", "Quoteforge_log/"})
            if (path.rfind(demo(folder), 0) == 0)
                return true;
        const std::string name = fs::path(path).filename().string();
        return name.size() > 4 && (name.compare(name.size() - 4, 4, ".log") == 0 || name == "Quoteforge.err");
    };

    using Kind = TestSupport::DamageKind;
    const std::string forgeLog = demo("Quoteforge_log/error.log");
    const std::string terminalLog = demo("DV_log/error.log");
    struct Row
    {
        const char* name;
        std::string path;
        Kind kind;
        std::string what;                  // as the log line names the file
        std::vector<std::string> readers;  // the logs of the programs that read it
        bool dialog;                       // the terminal stops at its log-in dialog
    } const rows[] = {
        {"user.xml of random bytes", demo("user.xml"), Kind::Random, "the user settings", {terminalLog, forgeLog}, true},
        {"a folder in user.xml's place", demo("user.xml"), Kind::Folder, "the user settings", {terminalLog, forgeLog},
         true},
        {"the chat accounts of random bytes", demo("messager/cfg/accounts.xml"), Kind::Random, "the chat accounts",
         {terminalLog}, false},
        {"the chat settings of random bytes", demo("messager/cfg/config.xml"), Kind::Random, "the chat settings",
         {terminalLog}, false},
        {"saved logins of random bytes", m_user->file("data/Drovane/drovane/autofill.dat"), Kind::Random,
         "the saved logins", {terminalLog}, false},
        {"the browser's settings of random bytes", m_user->file("config/Drovane/drovane.conf"), Kind::Random,
         "the settings", {terminalLog}, false},
        {"a day file cut in half", demo("vipdoc/sz/lday/sz000001.day"), Kind::Half, "the day bars of 000001",
         {forgeLog}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool existed = fs::is_regular_file(row.path);
        const std::string good = existed ? TestSupport::FileBytes(row.path) : std::string();
        TestSupport::ApplyDamage(row.path, row.kind);
        // Half of an even number of day records is whole ones: cut inside one.
        if (row.kind == Kind::Half && fs::file_size(row.path) % 32 == 0 && fs::file_size(row.path) > 13)
            fs::resize_file(row.path, fs::file_size(row.path) - 13);
        const std::string damaged = row.kind == Kind::Folder ? std::string() : TestSupport::FileBytes(row.path);
        const Snapshot before = snapshot(row.path);

        EXPECT_TRUE(runOnce(row.dialog)) << "the demo did not start";

        const auto copies = TestSupport::KeptCopies(row.path);
        if (row.kind == Kind::Folder) {
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(fs::is_directory(row.path)) << "the folder in its place was removed";
        } else {
            EXPECT_EQ(copies.size(), 1u) << "copies beside " << row.path;
            if (!copies.empty()) {
                EXPECT_TRUE(copies.begin()->second == damaged) << copies.begin()->first << " is not the damaged bytes";
            }
        }
        for (const std::string& log : row.readers)
            EXPECT_EQ(errorLines(log, row.what), 1u) << log << ":\n" << readIfThere(log);
        if (row.path == demo("user.xml")) {
            // The script's own line, before the programs.
            EXPECT_TRUE(contains(readIfThere(output()), "run.sh: could not read the user settings from " + row.path))
                << readIfThere(output());
        }
        const Snapshot after = snapshot(row.path);
        for (const auto& [path, bytes] : after) {
            if (rewritten.count(path) != 0 || isLog(path))
                continue;
            const auto was = before.find(path);
            EXPECT_TRUE(was != before.end() && was->second == bytes) << path << " was written";
        }
        for (const auto& entry : before) {
            if (rewritten.count(entry.first) == 0 && !isLog(entry.first)) {
                EXPECT_EQ(after.count(entry.first), 1u) << entry.first << " was removed";
            }
        }

        // The file as it was, for the next row.
        for (const auto& copy : copies)
            fs::remove(copy.first);
        fs::remove_all(row.path);
        if (existed)
            TestSupport::WriteFile(row.path, good);
    }
}

// Without "-a" the start-up dialog waits; Esc does not leave it, closing it
// by the window manager cancels the start: no box, exit 0, nothing left behind.
TEST_F(DrovaneDesktopTest, ClosingTheStartupDialogCancelsTheStart)
{
    layOutDemo();
    for (const bool escFirst : {false, true}) {
        SCOPED_TRACE(escFirst ? "Esc, then closed" : "closed by the window manager");
        Child terminal({demo("Drovane")}, output());
        const XWindowClient::WindowId dialog = waitMapped("Log in", "DIALOG", WAIT_MS);
        ASSERT_NE(dialog, 0u) << logs();
        if (escFirst) {
            ASSERT_TRUE(m_x.SendKey(dialog, XK_Escape));
            // Nothing to wait for but time: the dialog must still be there after it.
            EXPECT_FALSE(terminal.Wait(1500).ended) << "Esc left the start-up dialog";
        }
        ASSERT_TRUE(m_x.SendDeleteWindow(dialog));
        const Ended ended = terminal.Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << "a box or the dialog still waits\n" << logs();
        EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
        EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
        EXPECT_EQ(readIfThere(demo("DV_log/error.log")), "");
    }
}

// Two domains: the dialog asks, the keyboard picks the second, the terminal
// says which it uses.
TEST_F(DrovaneDesktopTest, TwoDomainsAskWhichOneToUse)
{
    layOutDemo();
    // Both hosted by the program's prosody; the demo's user on the second.
    ASSERT_TRUE(TestSupport::ChatPeers::Shared().prosodyRegister("demo_sys", "sys.example.test", "demo",
                                                                 TestSupport::ChatPeers::ProsodyMode::TlsRequired));
    std::string chat = m_chatLines;
    chat.replace(chat.find("example.test"), std::string("example.test").size(), "example.test sys.example.test");
    TestSupport::WriteFile(demo("drovane.cf"), "stock_servers = 127.0.0.1\nfutures_servers = 127.0.0.1\n" + chat);
    const std::unique_ptr<Child> server = serveDemo();
    Child terminal({demo("Drovane"), "-a"}, output());
    const XWindowClient::WindowId dialog = waitMapped("Domain Select", "DIALOG", WAIT_MS);
    ASSERT_NE(dialog, 0u) << logs();
    EXPECT_TRUE(screenshot(dialog, "drovane_domain_dialog", 100));
    ASSERT_TRUE(m_x.SendKey(dialog, XK_Down));
    ASSERT_TRUE(m_x.SendKey(dialog, XK_Return));
    ASSERT_TRUE(waitUnmapped("Domain Select"));
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS);
    ASSERT_NE(window, 0u) << logs();
    EXPECT_TRUE(contains(readIfThere(demo("DV_log/info.log")), "]:\tUse domain: sys.example.test\n")) << logs();
    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = terminal.Wait(WAIT_MS);
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
}

// The chat client alone lets go of "Drovane": a full terminal starts beside
// it, finds the log folder taken and writes nothing there. Both close.
TEST_F(DrovaneDesktopTest, AFullTerminalRunsBesideTheChatClientAndLogsNothing)
{
    layOutDemo();
    const std::unique_ptr<Child> server = serveDemo();
    writeUserConfig("<KavoOnly>1</KavoOnly>\n");
    Child chat({demo("Drovane"), "-a"}, output());
    const XWindowClient::WindowId chatWindow = waitMapped("Kavo", "NORMAL", WAIT_MS);
    ASSERT_NE(chatWindow, 0u) << logs();
    // The chat client read its settings at start; the next start is a full
    // one, of another account (the server keeps a session's resource).
    writeUserConfig("", "other");
    const std::string chatLogs = readIfThere(demo("DV_log/detail.log"));

    Child full({demo("Drovane"), "-a"}, output());
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS);
    ASSERT_NE(window, 0u) << logs();
    EXPECT_EQ(readIfThere(demo("DV_log/detail.log")), chatLogs);
    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended fullEnded = full.Wait(WAIT_MS);
    EXPECT_TRUE(fullEnded.exited && fullEnded.exitCode == 0) << logs();
    EXPECT_EQ(readIfThere(demo("DV_log/detail.log")), chatLogs);

    ASSERT_TRUE(m_x.SendDeleteWindow(chatWindow));
    const Ended chatEnded = chat.Wait(WAIT_MS);
    EXPECT_TRUE(chatEnded.exited && chatEnded.exitCode == 0) << logs();
    // Quoteforge, asked to end, lets go of its lock too.
    kill(server->Pid(), SIGTERM);
    EXPECT_TRUE(server->Wait(WAIT_MS).exited) << logs();
    EXPECT_EQ(runtimeEntries(), std::vector<std::string>{});
}

// Every file under the folder, by its path inside it, with its bytes.
std::map<std::string, std::string> folderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            files[std::filesystem::relative(entry.path(), folder).string()] = readIfThere(entry.path().string());
    }
    return files;
}

// A second terminal started by hand on the folder of the one the run script
// runs, with a runtime folder of its own (so the user-wide "Drovane" lock is
// another): it shows one box that names the running terminal and ends, and
// the first one's chat session, its logs of this run and the last and every
// file of its settings stay as they were. Only the servers the script runs
// from the folder go on adding lines to their logs.
TEST_F(DrovaneDesktopTest, ASecondTerminalOnARunningTerminalsFolderDisturbsNothing)
{
    // The demo laid out as the script keeps it, with a log folder of an
    // earlier run that the first start moves to DV_log.1.
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", demo()}).exitCode, 0);
    const TestSupport::CommandResult stamp =
        TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", "--stamp"});
    ASSERT_EQ(stamp.exitCode, 0) << stamp.output;
    TestSupport::WriteFile(demo() + ".stamp", stamp.output);
    ASSERT_TRUE(std::filesystem::create_directory(demo("DV_log")));
    TestSupport::WriteFile(demo("DV_log/info.log"), "the run before\n");

    const std::unique_ptr<Child> run = runScript();
    const std::string chatLog = demo("chat-server/prosody.log");
    const std::string botLog = demo("chat-server/service_bot.log");
    const std::string demoJid = "demo_drovane@drovane.example/Drovane";
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    // Settled: logged in to the chat, its start-up commands answered.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return adminCommands(botLog).size() >= 3; }, WAIT_MS))
        << readIfThere(botLog);
    ASSERT_EQ(TestSupport::ChatLogins(chatLog, demoJid), 1) << readIfThere(chatLog);
    ASSERT_EQ(readIfThere(demo("DV_log.1/info.log")), "the run before\n");
    pid_t first = 0;
    for (const pid_t pid : processesRunningFrom(demo())) {
        std::error_code error;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename() == "Drovane")
            first = pid;
    }
    ASSERT_GT(first, 0);
    const std::map<std::string, std::string> before = folderFiles(demo());
    ASSERT_TRUE(before.count("user.xml") && before.count("messager/cfg/accounts.xml")) << logs();

    const std::string otherRuntime = m_user->file("other-runtime");
    ASSERT_TRUE(std::filesystem::create_directory(otherRuntime));
    ASSERT_EQ(chmod(otherRuntime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", otherRuntime.c_str(), 1);
    const std::string boxLog = m_user->file("second-boxes");
    // Once on the screen, once with its box written down to read its text.
    for (const bool onScreen : {true, false}) {
        SCOPED_TRACE(onScreen ? "the box on the screen" : "the box written down");
        if (!onScreen)
            setenv("DV_TEST_BOX_LOG", boxLog.c_str(), 1);
        Child second({demo("Drovane"), "-a"}, m_user->file("second-output"));
        unsetenv("DV_TEST_BOX_LOG");
        if (onScreen) {
            const XWindowClient::WindowId box = waitMapped("运行中", "DIALOG", WAIT_MS);
            ASSERT_NE(box, 0u) << readIfThere(m_user->file("second-output"));
            EXPECT_TRUE(screenshot(box, "drovane_second_terminal_on_the_folder", 100));
            ASSERT_TRUE(m_x.SendDeleteWindow(box));
        }
        const Ended ended = second.Wait(WAIT_MS);
        ASSERT_TRUE(ended.ended) << "the box stays\n" << readIfThere(m_user->file("second-output"));
        EXPECT_TRUE(ended.exited && ended.exitCode == 1) << readIfThere(m_user->file("second-output"));
    }
    setenv("XDG_RUNTIME_DIR", m_user->file("runtime").c_str(), 1);
    EXPECT_EQ(readIfThere(boxLog), "运行中\t此文件夹的Drovane已经在运行中（进程 " + std::to_string(first) + "）！\n" +
                                       std::filesystem::canonical(demo()).string() + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(otherRuntime));

    // The first one is still logged in, on its only session, and shows no box.
    EXPECT_EQ(TestSupport::ChatLogins(chatLog, demoJid), 1) << readIfThere(chatLog);
    EXPECT_FALSE(TestSupport::ChatLastSessionWentUnavailable(chatLog, demoJid)) << readIfThere(chatLog);
    EXPECT_EQ(kill(first, 0), 0);
    EXPECT_EQ(m_x.MappedWindowsOfType("DIALOG").size(), 0u);
    const std::map<std::string, std::string> after = folderFiles(demo());
    // The first terminal's threads: the only writers of its log folder.
    std::set<std::string> firstThreads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(first) + "/task"))
        firstThreads.insert(task.path().filename().string());
    for (const auto& [path, bytes] : before) {
        const auto now = after.find(path);
        ASSERT_NE(now, after.end()) << path << " is gone";
        // The chat server's own data is its to change; the session is checked above.
        if (path.rfind("chat-server/", 0) == 0)
            continue;
        const bool serversLog = path.rfind("web-server/", 0) == 0 || path.rfind("Quoteforge_log/", 0) == 0 ||
                                (path.find('/') == std::string::npos && path.size() > 4 &&
                                 path.compare(path.size() - 4, 4, ".log") == 0);
        if (serversLog || path.rfind("DV_log/", 0) == 0) {
            // Neither rotated nor truncated: the running programs only add lines.
            ASSERT_EQ(now->second.compare(0, bytes.size(), bytes), 0) << path << " was written over";
        } else {
            EXPECT_TRUE(now->second == bytes) << path << " changed";
        }
        if (path.rfind("DV_log/", 0) != 0)
            continue;
        std::istringstream added(now->second.substr(bytes.size()));
        for (std::string line; std::getline(added, line);) {
            const std::size_t open = line.find("][");
            const std::string thread =
                open == std::string::npos ? "" : line.substr(open + 2, line.find(']', open + 2) - open - 2);
            EXPECT_TRUE(firstThreads.count(thread)) << path << ": a line not of the running terminal: " << line;
        }
    }
    for (const auto& entry : after)
        EXPECT_TRUE(before.count(entry.first)) << entry.first << " is new";

    ASSERT_TRUE(m_x.SendDeleteWindow(window));
    const Ended ended = run->Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
}

// The boxes that end a run show and close as any window: the quote server
// down ends in the network error box and exit 0; a crash on a loop thread
// ends in the crash box and by the signal, with its report where the
// program may write and without one where it may not; without its
// cryptographic library the terminal ends in its box and exit 1.
TEST_F(DrovaneDesktopTest, TheBoxesThatEndARunShowAndClose)
{
    layOutDemo();
    struct Row
    {
        const char* name;
        const char* program;
        bool readOnly;
        int signal;  // 0: exit with exitCode
        bool report;
        const char* title = "出错";
        int exitCode = 0;
        bool withoutSealkit = false;
        const char* shot = nullptr;  // else drovane_box_ and the program
    } const rows[] = {
        {"quote server down", "Drovane", false, 0, false},
        {"crash", "Drovane_crashtest", false, SIGSEGV, true},
        {"crash in a read-only folder", "Drovane_crashtest", true, SIGSEGV, false},
        {"no cryptographic library", "Drovane", false, 0, false, "初始化失败！", 1, true, "drovane_box_no_sealkit"},
    };
    std::unique_ptr<Child> server;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.signal != 0 && !server)
            server = serveDemo();
        std::filesystem::remove(demo("crash.dmp"));
        if (row.withoutSealkit)
            std::filesystem::rename(demo("libsealkit.so"), demo("libsealkit.so.away"));
        ASSERT_EQ(chmod(demo().c_str(), row.readOnly ? 0555 : 0755), 0);
        Child program({demo(row.program), "-a"}, output(), row.readOnly);
        const XWindowClient::WindowId box = waitMapped(row.title, "DIALOG", WAIT_MS);
        if (row.withoutSealkit)
            std::filesystem::rename(demo("libsealkit.so.away"), demo("libsealkit.so"));
        ASSERT_NE(box, 0u) << logs();
        EXPECT_TRUE(screenshot(box,
                               row.shot != nullptr ? std::string(row.shot)
                                                   : std::string("drovane_box_") + row.program +
                                       (row.readOnly ? "_read_only" : ""),
                               100));
        ASSERT_TRUE(m_x.SendDeleteWindow(box));
        const Ended ended = program.Wait(WAIT_MS);
        chmod(demo().c_str(), 0755);
        ASSERT_TRUE(ended.ended) << (m_x.MappedWindows(row.title).empty() ? "the box closed" : "the box stays")
                                 << "\n" << logs();
        EXPECT_EQ(ended.signal, row.signal) << logs();
        if (row.signal == 0) {
            EXPECT_TRUE(ended.exited && ended.exitCode == row.exitCode) << logs();
        } else {
            // Ended by the signal, it left its channel for the next master of
            // the names; the last one of the test would leave it in /dev/shm.
            TestChannelTag::RemoveObjectsOf(std::getenv("DV_CHANNEL_TAG"));
        }
        const std::string report = readIfThere(demo("crash.dmp"));
        if (row.report) {
            EXPECT_TRUE(contains(report, "signal: 11 (SIGSEGV)")) << report;
            EXPECT_TRUE(contains(report, "Drovane_CrashTestOnLoop")) << report;
        } else {
            EXPECT_FALSE(exists(demo("crash.dmp"))) << report;
        }
    }
}

// A program on libDVLink.so links to the running demo terminal and unlinks
// again ten thousand times (two thousand in a sanitizer build): the
// terminal's descriptors and the channel's names in /dev/shm end as they
// began, it still serves a new link; out of descriptors it refuses one and
// still paints; 系统 → 退出 from the keyboard ends it within 5 s.
TEST_F(DrovaneDesktopTest, TenThousandLinksLeaveTheTerminalAsItWasAndItsExitEndsIt)
{
    const std::unique_ptr<Child> run = runScript();
    const XWindowClient::WindowId window = waitMapped("Drovane", "NORMAL", WAIT_MS, [&] {
        return contains(readIfThere(demo("DV_log/info.log")), "Main window shown");
    });
    ASSERT_NE(window, 0u) << logs();
    awaitGreeting();
    pid_t terminal = 0;
    for (const pid_t pid : processesRunningFrom(demo()))
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "Drovane")
            terminal = pid;
    ASSERT_GT(terminal, 0);
    const std::string tag = std::getenv("DV_CHANNEL_TAG");
    const auto descriptors = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(terminal) + "/fd"))
            ++n;
        return n;
    };
    const auto channelNames = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
            if (contains(entry.path().filename().string(), tag))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto cycles = [&](const std::string& count) {
        return TestSupport::RunCommand({DV_DVLINK_CYCLES_PROGRAM, count});
    };
    // A first link settles what the terminal makes once (its decoder's pools).
    ASSERT_EQ(cycles("3").output, "cycles 3 0\n");
    const auto settled = [&](std::size_t fds, const std::vector<std::string>& names) {
        return TestSupport::PollUntil([&] { return descriptors() == fds && channelNames() == names; }, 20000);
    };
    // The last link's queues go once the terminal sees it closed them.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return channelNames().size() == 3; }, 5000))
        << channelNames().size() << " names, not the segment and the public queues";
    const std::size_t before = descriptors();
    const std::vector<std::string> names = channelNames();
    const auto started = std::chrono::steady_clock::now();
    // The sanitizer build (several times slower per link) runs a fifth.
#ifdef DV_TEST_SANITIZED
    const std::string count = "2000";
#else
    const std::string count = "10000";
#endif
    const TestSupport::CommandResult many = cycles(count);
    EXPECT_EQ(many.output, "cycles " + count + " 0\n");
    std::cout << count << " links and unlinks in " << msSince(started) << " ms" << std::endl;
    EXPECT_TRUE(settled(before, names)) << descriptors() << " descriptors, " << before << " before; "
                                        << channelNames().size() << " names";
    EXPECT_EQ(cycles("1").output, "cycles 1 0\n");

    // Running out of descriptors (its limit cut to a few more than it has
    // open, under the master's reserve): a new link is refused with a line,
    // and the window still paints its menu and ends.
    rlimit limit {};
    ASSERT_EQ(prlimit(terminal, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = descriptors() + 16;
    ASSERT_EQ(prlimit(terminal, RLIMIT_NOFILE, &limit, nullptr), 0);
    const TestSupport::CommandResult refused = cycles("1");
    EXPECT_EQ(refused.output, "cycles 0 1\nfirst failure 3: Drovane app is not running\n");
    EXPECT_TRUE(contains(readIfThere(demo("DV_log/error.log")), "REGIST refused: ")) << logs();

    // 系统(S), its last entry 退出.
    m_x.Raise(window);
    xdotool({"windowfocus", "--sync", std::to_string(window), "key", "alt+s"});
    const auto menus = [&] { return m_x.MappedWindowsOfType("DROPDOWN_MENU"); };
    ASSERT_TRUE(TestSupport::PollUntil([&] { return menus().size() == 1; }, WAIT_MS)) << "no System menu";
    xdotool({"key", "Up", "Return"});
    const auto asked = std::chrono::steady_clock::now();
    const auto gone = [&] {
        const std::string stat = readIfThere("/proc/" + std::to_string(terminal) + "/stat");
        const std::size_t paren = stat.rfind(')');
        return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
    };
    EXPECT_TRUE(TestSupport::PollUntil(gone, 5000)) << "the terminal runs 5 s after 退出\n" << logs();
    std::cout << "the terminal ended " << msSince(asked) << " ms after 退出" << std::endl;
    const Ended ended = run->Wait(WAIT_MS);
    ASSERT_TRUE(ended.ended) << logs();
    EXPECT_TRUE(ended.exited && ended.exitCode == 0) << logs();
    EXPECT_EQ(channelNames(), std::vector<std::string>{});
}

} // namespace

} // namespace DrovaneDesktop_test
