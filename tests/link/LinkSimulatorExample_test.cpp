// The C example against the host over the real stock engine and its
// simulator: every quote it prints is checked against the reply of a
// simulator of this test's own over the same demo folder at the same minute.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SimulatorHarness.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"

namespace LinkSimulatorExample_test {

namespace {

std::string runExample(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    status = pclose(pipe);
    return output;
}

std::string makeFolder()
{
    char name[] = "/tmp/linksimXXXXXX";
    return mkdtemp(name) != nullptr ? std::string(name) : std::string();
}

// The host program with --simulator; its lines read one by one.
struct SimulatorHostProgram
{
    explicit SimulatorHostProgram(const std::string& appDir)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string tag = "linksim-" + std::to_string(getpid());
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
            execl(EPIF_HOST_PATH, EPIF_HOST_PATH, "--simulator", "--app-dir", appDir.c_str(), "--step-ms", "2000",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        fd = out[0];
    }
    ~SimulatorHostProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0)
            close(fd);
    }
    std::string Line(int timeoutMs)
    {
        std::string line;
        char c = 0;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    pid_t pid = -1;
    int fd = -1;
};

struct PrintedQuote
{
    std::string code;
    double last = 0, open = 0, high = 0, low = 0;
};

} // namespace

// The sanitizer build's library calls into the sanitizer runtime, which a
// plain C program does not bring.
constexpr bool exampleSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST(LinkSimulatorExample, TheExamplesQuotesAreWhatTheSimulatorServes)
{
    if (exampleSanitized())
        GTEST_SKIP() << "the sanitizer build's library needs the sanitizer runtime";
    signal(SIGPIPE, SIG_IGN);
    const std::string hostDir = makeFolder();
    const std::string ownDir = makeFolder();
    ASSERT_FALSE(hostDir.empty());
    ASSERT_FALSE(ownDir.empty());
    const std::string example = std::string(DVLINK_BINARY_DIR) + "/dvlink_simulator_example";
    int status = 0;
    const std::string log = runExample("gcc -std=c11 -Wall -Wextra -pedantic -Werror " DVLINK_EXAMPLE
                                       " -I" DVLINK_INCLUDE " -L" DVLINK_LIBRARY_DIR " -lDVLink -o " + example,
                                       status);
    ASSERT_EQ(status, 0) << log;

    SimulatorHostProgram host(hostDir);
    char date[16] = {};
    int minute = 0;
    const std::string first = host.Line(60000);
    ASSERT_EQ(std::sscanf(first.c_str(), "simulator %15s %d", date, &minute), 2) << first;
    const std::string ready = host.Line(60000);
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

    const std::string run = runExample("DV_CHANNEL_TAG=" + ready.substr(6) + " LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR
                                       " " + example, status);
    EXPECT_EQ(status, 0) << run;
    EXPECT_NE(run.find("DV_Link 0\n"), std::string::npos) << run;
    EXPECT_NE(run.find("DV_IsRtFreshed 1\n"), std::string::npos) << run;
    EXPECT_NE(run.find("DV_UnLink 0\n"), std::string::npos) << run;

    std::istringstream lines(run);
    std::string line;
    std::vector<PrintedQuote> quotes;
    int seriesChecked = 0;
    while (std::getline(lines, line)) {
        char code[8] = {};
        int rc = -1;
        unsigned count = 0;
        if (std::sscanf(line.c_str(), "DV_GetKData %6s %d bars %u", code, &rc, &count) == 3) {
            EXPECT_EQ(rc, 0) << line;
            EXPECT_EQ(count, 5u) << line;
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
        double volume = 0;
        if (std::sscanf(line.c_str(), "DV_GetRtData %6s %d last %lf open %lf high %lf low %lf volume %lf", code, &rc,
                        &q.last, &q.open, &q.high, &q.low, &volume) == 7) {
            EXPECT_EQ(rc, 0) << line;
            EXPECT_GT(volume, 0.0) << line;
            q.code = code;
            quotes.push_back(q);
        }
    }
    EXPECT_EQ(seriesChecked, 2) << run;
    // Two securities, each before and after the step.
    ASSERT_EQ(quotes.size(), 4u) << run;
    for (const PrintedQuote& q : quotes) {
        const SecurityID_t id(q.code.front() == '6' ? SH : SZ, q.code);
        const std::vector<uint8_t> reply = simulator.Ask(QuoteTest::OneRecordRequest(id));
        RTRecordMap records;
        std::list<SecurityID_t> order;
        ASSERT_TRUE(StockReplies::ParseRTReply(reply.data(), reply.size(), records, order));
        const RTData_t& served = records[id];
        EXPECT_GT(served.lastPrice, 0.0) << q.code;
        EXPECT_NEAR(q.last, served.lastPrice, 0.0005) << q.code;
        EXPECT_NEAR(q.open, served.openPrice, 0.0005) << q.code;
        EXPECT_NEAR(q.high, served.highPrice, 0.0005) << q.code;
        EXPECT_NEAR(q.low, served.lowPrice, 0.0005) << q.code;
    }
    std::filesystem::remove_all(hostDir);
    std::filesystem::remove_all(ownDir);
}

} // namespace LinkSimulatorExample_test
