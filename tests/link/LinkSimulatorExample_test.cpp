// The C example against the host over the real stock engine and its
// simulator: the names are the folder's, every quote it prints is one the
// host's simulator served (the host prints them, decoded as the terminal
// decodes its replies), the bars
// are the folder's day file with today's bar from that quote, and the
// time-share counts are those of a simulator of this test's own over the same
// folder at the same minute.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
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


TEST(LinkSimulatorExample, TheExamplesQuotesAreWhatTheSimulatorServes)
{
    if (LinkExample::SanitizedBuild())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    signal(SIGPIPE, SIG_IGN);
    const std::string hostDir = makeFolder();
    const std::string ownDir = makeFolder();
    ASSERT_FALSE(hostDir.empty());
    ASSERT_FALSE(ownDir.empty());
    const std::string example = std::string(DVLINK_BINARY_DIR) + "/dvlink_simulator_example";
    int status = 0;
    const std::string log = LinkExample::RunCommand("gcc -std=c11 -Wall -Wextra -pedantic -Werror " DVLINK_EXAMPLE
                                       " -I" DVLINK_INCLUDE " -L" DVLINK_LIBRARY_DIR " -lDVLink -o " + example,
                                       status);
    ASSERT_EQ(status, 0) << log;

    // Every stock notice takes a step.
    EPIFTest::HostProcess host({"--simulator", "--app-dir", hostDir, "--step-ms", "200"});
    char date[16] = {};
    int minute = 0;
    const std::string first = host.FirstLine();
    ASSERT_EQ(std::sscanf(first.c_str(), "simulator %15s %d", date, &minute), 2) << first;
    const std::string ready = host.NextLine(60000);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;

    std::string error;
    std::vector<GeneralInfo> securities;
    int tradeDate = 0;
    const std::wstring own(ownDir.begin(), ownDir.end());
    ASSERT_TRUE(StockDemo::WriteDemoFolder(own, error)) << error;
    ASSERT_TRUE(StockDemo::ReadStoredSecurities(own, securities, tradeDate, error)) << error;
    ASSERT_EQ(std::to_string(tradeDate), date);
    QuoteTest::SimulatorHarness simulator(own, securities, tradeDate, minute);
    ASSERT_TRUE(simulator.Started());

    // The host's lines while the example runs, and a second after.
    QuoteTest::SimulatorHostLog hostLog;
    std::atomic<bool> exampleDone{false};
    std::thread reader([&] {
        long long quietFrom = 0;
        while (true) {
            const std::string line = host.NextLine(100);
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
    const std::string run = LinkExample::RunCommand("DV_CHANNEL_TAG=" + ready.substr(6) + " LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR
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
    std::filesystem::remove_all(hostDir);
    std::filesystem::remove_all(ownDir);
}

} // namespace LinkSimulatorExample_test
