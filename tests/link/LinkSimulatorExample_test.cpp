// The C examples against the host over the real stock engine and its
// simulator: the names are the folder's, every quote it prints is one the
// host's simulator served (the host prints them, decoded as the terminal
// decodes its replies), the bars
// are the folder's day file with today's bar from that quote, and the
// time-share counts are those of a simulator of this test's own over the same
// folder at the same minute. The sheet feed's cells are the folder's names
// and quotes the simulator served.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodePage.h"
#include "EPIFHostProcess.h"
#include "RepositoryFiles.h"
#include "SimulatorHarness.h"
#include "SimulatorHostLines.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"

#include "LinkExampleSupport.h"

namespace LinkSimulatorExample_test {

namespace {


std::string makeFolder()
{
    char name[] = "/tmp/linksimXXXXXX";
    return mkdtemp(name) != nullptr ? std::string(name) : std::string();
}

struct PrintedQuote
{
    std::string code;
    double last = 0, open = 0, high = 0, low = 0, volume = 0;
};

struct PrintedBar
{
    std::string code;
    unsigned date = 0;
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

// Printed with three decimals.
bool samePrice(double printed, double value) { return std::fabs(printed - value) < 0.0005; }

bool served(const PrintedQuote& q, const QuoteTest::ServedQuote& s)
{
    return samePrice(q.last, s.last) && samePrice(q.open, s.open) && samePrice(q.high, s.high)
           && samePrice(q.low, s.low) && q.volume == s.volume;
}

} // namespace


// The host over its simulator (a step per stock notice) and a demo folder of
// the test's own with its securities, for the examples to run against.
class LinkSimulatorExample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (LinkExample::SanitizedBuild())
            GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
        signal(SIGPIPE, SIG_IGN);
        hostDir = makeFolder();
        ownDir = makeFolder();
        ASSERT_FALSE(hostDir.empty());
        ASSERT_FALSE(ownDir.empty());
        host = std::make_unique<EPIFTest::HostProcess>(
            std::vector<std::string>{"--simulator", "--app-dir", hostDir, "--step-ms", "200"});
        const std::string first = host->FirstLine();
        ASSERT_EQ(std::sscanf(first.c_str(), "simulator %15s %d", date, &minute), 2) << first;
        ready = host->NextLine(60000);
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
        std::string error;
        own = std::wstring(ownDir.begin(), ownDir.end());
        ASSERT_TRUE(StockDemo::WriteDemoFolder(own, error)) << error;
        ASSERT_TRUE(StockDemo::ReadStoredSecurities(own, securities, tradeDate, error)) << error;
    }
    void TearDown() override
    {
        host.reset();
        if (!hostDir.empty())
            std::filesystem::remove_all(hostDir);
        if (!ownDir.empty())
            std::filesystem::remove_all(ownDir);
    }
    // The channel tag the host serves, for the examples' environment.
    std::string channelTag() const { return ready.substr(6); }

    std::string hostDir, ownDir, ready;
    std::wstring own;
    std::unique_ptr<EPIFTest::HostProcess> host;
    char date[16] = {};
    int minute = 0;
    std::vector<GeneralInfo> securities;
    int tradeDate = 0;
};

TEST_F(LinkSimulatorExample, TheExamplesQuotesAreWhatTheSimulatorServes)
{
    const std::string example = std::string(DVLINK_BINARY_DIR) + "/dvlink_simulator_example";
    int status = 0;
    const std::string log = LinkExample::BuildStrictC11(DVLINK_EXAMPLE, example, status);
    ASSERT_EQ(status, 0) << log;

    ASSERT_EQ(std::to_string(tradeDate), date);
    QuoteTest::SimulatorHarness simulator(own, securities, tradeDate, minute);
    ASSERT_TRUE(simulator.Started());

    // The host's lines while the example runs, and a second after.
    QuoteTest::SimulatorHostLog hostLog;
    std::atomic<bool> exampleDone{false};
    std::thread reader([&] {
        long long quietFrom = 0;
        while (true) {
            const std::string line = host->NextLine(100);
            if (!line.empty())
                hostLog.Take(line);
            if (!exampleDone)
                continue;
            if (quietFrom == 0)
                quietFrom = QuoteTest::MonotonicMs();
            if (QuoteTest::MonotonicMs() - quietFrom > 1000)
                break;
        }
    });
    const std::string run = LinkExample::RunCommand("DV_CHANNEL_TAG=" + channelTag() + " LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR
                                       " " + example, status);
    exampleDone = true;
    reader.join();
    EXPECT_EQ(status, 0) << run;
    EXPECT_NE(run.find("DV_Link 0\n"), std::string::npos) << run;
    EXPECT_NE(run.find("DV_IsRtFreshed 1\n"), std::string::npos) << run;
    EXPECT_NE(run.find("DV_UnLink 0\n"), std::string::npos) << run;

    std::istringstream lines(run);
    std::string line;
    std::vector<PrintedQuote> quotes;
    std::vector<PrintedBar> bars;
    std::string barsOf;
    int seriesChecked = 0;
    int namesChecked = 0;
    while (std::getline(lines, line)) {
        char code[8] = {};
        int rc = -1;
        unsigned count = 0;
        if (std::sscanf(line.c_str(), "DV_GetKData %6s %d bars %u", code, &rc, &count) == 3) {
            EXPECT_EQ(rc, 0) << line;
            EXPECT_EQ(count, 5u) << line;
            barsOf = code;
        }
        char name[64] = {};
        if (std::sscanf(line.c_str(), "DV_GetName %6s %d %63s", code, &rc, name) == 3) {
            EXPECT_EQ(rc, 0) << line;
            const auto info = std::find_if(securities.begin(), securities.end(),
                                           [&](const GeneralInfo& g) { return g.code == code; });
            ASSERT_NE(info, securities.end()) << line;
            EXPECT_EQ(CodePage::UTF8ToWide(name), info->name) << line;
            ++namesChecked;
        }
        PrintedBar bar;
        if (std::sscanf(line.c_str(), "  %u open %lf high %lf low %lf close %lf volume %lf", &bar.date, &bar.open,
                        &bar.high, &bar.low, &bar.close, &bar.volume) == 6) {
            bar.code = barsOf;
            bars.push_back(bar);
        }
        if (std::sscanf(line.c_str(), "DV_GetTSPData %6s %d points %u", code, &rc, &count) == 3) {
            // Today's points up to the simulator's minute, as it serves them.
            const SecurityID_t id(code[0] == '6' ? SH : SZ, code);
            const std::vector<uint8_t> reply = simulator.Ask(QuoteTest::TimeShareRequest(id));
            std::list<TSPData_t> points;
            ASSERT_TRUE(StockReplies::ParseTSPReply(reply.data(), reply.size(), false, points));
            EXPECT_EQ(rc, 0) << line;
            EXPECT_GT(points.size(), 0u) << line;
            EXPECT_EQ(count, points.size()) << line;
            ++seriesChecked;
        }
        PrintedQuote q;
        if (std::sscanf(line.c_str(), "DV_GetRtData %6s %d last %lf open %lf high %lf low %lf volume %lf", code, &rc,
                        &q.last, &q.open, &q.high, &q.low, &q.volume) == 7) {
            EXPECT_EQ(rc, 0) << line;
            EXPECT_GT(q.volume, 0.0) << line;
            q.code = code;
            quotes.push_back(q);
        }
    }
    EXPECT_EQ(seriesChecked, 2) << run;
    EXPECT_EQ(namesChecked, 2) << run;
    // Two securities, each before and after the change it waited for: each
    // quote, day volume too, one the simulator served for a notice of it.
    ASSERT_EQ(quotes.size(), 4u) << run;
    EXPECT_GE(hostLog.steps, 1) << "the host took no step";
    for (const PrintedQuote& q : quotes) {
        const SecurityID_t id(q.code.front() == '6' ? SH : SZ, q.code);
        const bool found = std::any_of(hostLog.notices.begin(), hostLog.notices.end(), [&](const QuoteTest::HostNotice& n) {
            const auto s = n.served.find(id);
            return s != n.served.end() && served(q, s->second);
        });
        EXPECT_TRUE(found) << q.code << " last " << q.last << " volume " << q.volume << " was never served";
    }
    // Five bars each, newest first: today's from the quote asked just before,
    // then the day file's.
    ASSERT_EQ(bars.size(), 10u) << run;
    for (std::size_t s = 0; s < 2; ++s) {
        const PrintedQuote& q = quotes[s];
        const PrintedBar* five = &bars[5 * s];
        ASSERT_EQ(five[0].code, q.code);
        EXPECT_EQ(std::to_string(five[0].date), date) << q.code;
        EXPECT_TRUE(samePrice(five[0].open, q.open) && samePrice(five[0].high, q.high) && samePrice(five[0].low, q.low)
                    && samePrice(five[0].close, q.last) && five[0].volume == q.volume)
            << q.code << " today's bar";
        const SecurityID_t id(q.code.front() == '6' ? SH : SZ, q.code);
        std::list<DayData_t> stored;
        ASSERT_TRUE(RepositoryFiles::ReadDayBars(RepositoryFiles::FilePath(own + L"/vipdoc", id, RepositoryFiles::DAY),
                                                 false, stored));
        auto day = stored.begin();
        while (day != stored.end() && std::to_string(day->date) >= std::string(date))
            ++day;
        for (int b = 1; b < 5; ++b, ++day) {
            ASSERT_NE(day, stored.end()) << q.code;
            EXPECT_EQ(five[b].date, static_cast<unsigned>(day->date)) << q.code << " bar " << b;
            EXPECT_TRUE(samePrice(five[b].open, day->open) && samePrice(five[b].high, day->high)
                        && samePrice(five[b].low, day->low) && samePrice(five[b].close, day->close))
                << q.code << " bar " << b;
            EXPECT_EQ(five[b].volume, day->volume) << q.code << " bar " << b;
        }
    }
}

// The sheet feed against the same host: a header row, a row per security
// with the folder's name, every quote cell a value the simulator served for
// that security, and after that only cells whose text changed, at least one.
TEST_F(LinkSimulatorExample, TheSheetFeedsCellsAreWhatTheSimulatorServes)
{
    const std::string feed = std::string(DVLINK_BINARY_DIR) + "/dvlink_sheetfeed_example";
    int status = 0;
    const std::string log = LinkExample::BuildStrictC11(DVLINK_SHEETFEED, feed, status);
    ASSERT_EQ(status, 0) << log;

    QuoteTest::SimulatorHostLog hostLog;
    std::atomic<bool> feedDone{false};
    std::thread reader([&] {
        while (!feedDone)
            hostLog.Take(host->NextLine(100));
        for (std::string line; !(line = host->NextLine(1000)).empty();)
            hostLog.Take(line);
    });
    // The feed runs until it is stopped: its pid first, then its lines until
    // a cell has changed once after the first rows.
    FILE* lines = popen(("DV_CHANNEL_TAG=" + channelTag() + " LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR
                         " sh -c 'echo $$; exec \"$0\"' " + feed + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(lines, nullptr);
    char buffer[1024];
    ASSERT_NE(fgets(buffer, sizeof buffer, lines), nullptr);
    const pid_t feedPid = std::atoi(buffer);
    ASSERT_GT(feedPid, 0);
    struct Cell {
        int row = 0, column = 0;
        std::string command, value;
    };
    std::vector<Cell> cells;
    const std::size_t firstRows = 7 * 3;   // the header and two securities
    while (cells.size() <= firstRows && fgets(buffer, sizeof buffer, lines) != nullptr) {
        char command[16] = {}, value[256] = {};
        Cell cell;
        // set "行情.dvbook" "Sheet1" ROW COLUMN "VALUE"
        const std::string line = buffer;
        const std::string prefix = " \"行情.dvbook\" \"Sheet1\" ";
        const std::size_t at = line.find(prefix);
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.substr(0, at).c_str(), "%15s", command), 1) << line;
        ASSERT_EQ(std::sscanf(line.substr(at + prefix.size()).c_str(), "%d %d \"%255[^\"]\"", &cell.row, &cell.column,
                              value),
                  3)
            << line;
        cell.command = command;
        cell.value = value;
        cells.push_back(cell);
    }
    kill(feedPid, SIGTERM);
    pclose(lines);
    feedDone = true;
    reader.join();
    ASSERT_GT(cells.size(), firstRows) << "no cell changed";

    const char* header[] = {"代码", "名称", "最新", "开盘", "最高", "最低", "成交量"};
    const char* codes[] = {"000001", "600000"};
    std::map<std::pair<int, int>, std::string> shown;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.value);
        ASSERT_TRUE(c.row >= 1 && c.row <= 3 && c.column >= 1 && c.column <= 7);
        if (i < firstRows) {
            EXPECT_EQ(c.row, int(i / 7) + 1);   // row by row, in the columns' order
            EXPECT_EQ(c.column, int(i % 7) + 1);
        } else {
            EXPECT_NE(shown[std::make_pair(c.row, c.column)], c.value) << "printed again unchanged";
            EXPECT_GE(c.column, 3);
        }
        shown[std::make_pair(c.row, c.column)] = c.value;
        if (c.row == 1) {
            EXPECT_EQ(c.command, "set");
            EXPECT_EQ(c.value, header[c.column - 1]);
            continue;
        }
        const std::string code = codes[c.row - 2];
        if (c.column == 1) {
            EXPECT_EQ(c.command, "set");
            EXPECT_EQ(c.value, code);
            continue;
        }
        if (c.column == 2) {
            const auto info = std::find_if(securities.begin(), securities.end(),
                                           [&](const GeneralInfo& g) { return g.code == code; });
            ASSERT_NE(info, securities.end());
            EXPECT_EQ(c.command, "set");
            EXPECT_EQ(CodePage::UTF8ToWide(c.value), info->name);
            continue;
        }
        EXPECT_EQ(c.command, "setnum");
        const double value = std::atof(c.value.c_str());
        const SecurityID_t id(code[0] == '6' ? SH : SZ, code);
        const bool found = std::any_of(hostLog.notices.begin(), hostLog.notices.end(), [&](const QuoteTest::HostNotice& n) {
            const auto s = n.served.find(id);
            if (s == n.served.end())
                return false;
            const double fields[] = {s->second.last, s->second.open, s->second.high, s->second.low, s->second.volume};
            return c.column == 7 ? value == fields[4] : samePrice(value, fields[c.column - 3]);
        });
        EXPECT_TRUE(found) << "never served";
    }
}

} // namespace LinkSimulatorExample_test
