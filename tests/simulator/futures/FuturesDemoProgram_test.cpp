// The program fur_quote_server serving the demo folder (ports from the
// environment, the clock from --serve, the served record on) and the
// terminal's whole futures engine against it (fur_engine_probe): the
// start-up succeeds, the market-5 block comes sorted by the pushed prices,
// pushes and a K fill arrive; a wrong account is refused without its
// password in the server's lines; SIGTERM ends the server cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DemoMarketRig.h"
#include "FuturesDemoFolder.h"
#include "TestSupport.h"

namespace FuturesDemoProgram_test {

namespace {

constexpr int OUTPUT_WAIT_MS = 30000;

// Callers pass the same string again for a later read of the same stream: portAfter still has to
// find the start-up ports in s_output after further reads.
bool readUntil(int fd, std::string& output, const std::string& needle)
{
    return TestSupport::ReadOutputUntil(fd, output, needle, OUTPUT_WAIT_MS);
}

// Takes the first match and lets atoi stop at the first non-digit, so "login 40123," gives 40123.
// A missing word gives 0, as does text without a number, and the fixture's start-up asserts reject
// 0.
int portAfter(const std::string& output, const std::string& word)
{
    const std::size_t at = output.find(word + " ");
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + word.size() + 1);
}

// The trace may show the block many times as prices move; rfind picks the final one. With the mark
// (22 characters) at 100 and the bracket at 135, the substring starts at 122 and is 13 long:
// "CU2404 AL2404", two codes. No mark gives an empty list.
std::vector<std::string> codesOfLastBlock(const std::string& trace)
{
    const std::string mark = "BLOCK_CUR_LIST_FUR 0 [";
    const std::size_t at = trace.rfind(mark);
    std::vector<std::string> codes;
    if (at == std::string::npos)
        return codes;
    std::istringstream in(trace.substr(at + mark.size(), trace.find(']', at) - at - mark.size()));
    for (std::string code; in >> code;)
        codes.push_back(code);
    return codes;
}

// The last price of each contract in the served record's last reply.
std::map<std::string, double> lastServed(const std::string& path)
{
    std::map<std::string, double> last;
    for (const std::string& line : TestSupport::ReadLines(path)) {
        if (line == "reply") {
            // Starting over at each reply leaves only contracts of the final one, so a price from
            // an earlier push can't fill in for a contract missing there.
            last.clear();
            continue;
        }
        std::istringstream in(line);
        std::string word, code;
        int market = 0;
        double price = 0;
        // The price stays in the record's thousandths, since only its order matters here. Fields
        // after it are ignored, and a line that doesn't parse this far is skipped.
        if (in >> word >> market >> code >> price && word == "served-fur")
            last[code] = price;
    }
    return last;
}

// One server process is shared by the tests of the suite, and s_output gathers its lines across
// them.
class DemoProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(FuturesTest::DemoFolder().empty()) << FuturesTest::DemoFolderError();
        s_dir = new TestSupport::TempDir();
        ::setenv("DV_TEST_FUR_SERVED_LOG", s_dir->file("served.txt").c_str(), 1);
        // No port options: the server takes the ports from the environment.
        for (const char* name : {"DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT", "DV_FUR_MONITOR_PORT"})
            ::setenv(name, "0", 1);
        // The child gets its copy of the environment here, so the variables must be set before
        // this call and can be removed right after it, which keeps them from the probe started
        // later.
        s_server = TestSupport::StartCommand(
            {DV_FUR_QUOTE_SERVER, "--demo", FuturesTest::DemoFolder(), "--serve", "10:00"});
        for (const char* name : {"DV_TEST_FUR_SERVED_LOG", "DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT", "DV_FUR_MONITOR_PORT"})
            ::unsetenv(name);
        ASSERT_GT(s_server.pid, 0);
        // The start-up line carries the clock and the ports; waiting for its newline keeps a port
        // number from being read half-written.
        ASSERT_TRUE(readUntil(s_server.output, s_output, "\n")) << s_output;
        ASSERT_NE(s_output.find("demo market from"), std::string::npos) << s_output;
        ASSERT_NE(s_output.find("at 10:00:00"), std::string::npos) << s_output;
        for (const char* port : {"login", "request", "monitor"})
            ASSERT_GT(portAfter(s_output, port), 0) << s_output;
    }
    static void TearDownTestSuite()
    {
        // Without this guard, kill with pid 0 would signal the test's own process group, and with
        // -1 every process it may signal.
        if (s_server.pid > 0) {
            ::kill(s_server.pid, SIGTERM);
            int status = 0;
            ::waitpid(s_server.pid, &status, 0);
            // Ended by the signal's handling, not by the signal.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ::close(s_server.output);
        }
        // The folder goes only after the server has ended, as the server writes its record there.
        delete s_dir;
        s_dir = nullptr;
        s_server = {};
        // If the suite runs again in this process, portAfter would otherwise find the old server's
        // ports first.
        s_output.clear();
    }

    // Runs the probe with the login of the environment given; its trace.
    static std::string runProbe(const FuturesLogin& login, bool& exitedZero)
    {
        // Joins numbers with commas and no trailing one: 1, 2, 3 becomes "1,2,3".
        auto words = [](const auto& list) {
            std::string text;
            for (const auto n : list)
                text += (text.empty() ? "" : ",") + std::to_string(n);
            return text;
        };
        ::setenv("DV_FUR_LOGIN", login.name.c_str(), 1);
        ::setenv("DV_FUR_PASSWORD", login.password.c_str(), 1);
        ::setenv("DV_FUR_LOGIN_WORDS", words(login.words).c_str(), 1);
        ::setenv("DV_FUR_LOGIN_VALUES", (std::to_string(login.value1) + "," + std::to_string(login.value2)).c_str(), 1);
        const TestSupport::StartedCommand probe = TestSupport::StartCommand(
            {DV_FUR_ENGINE_PROBE, "--login-port", std::to_string(portAfter(s_output, "login")), "--request-port",
             std::to_string(portAfter(s_output, "request")), "--monitor-port",
             std::to_string(portAfter(s_output, "monitor")), "--seconds", "1", "--k-code", "CU2404"});
        for (const char* name : {"DV_FUR_LOGIN", "DV_FUR_PASSWORD", "DV_FUR_LOGIN_WORDS", "DV_FUR_LOGIN_VALUES"})
            ::unsetenv(name);
        std::string trace;
        EXPECT_GT(probe.pid, 0);
        // Both endings the tests look for, "probe: engine ran" and "probe: start-up failed", begin
        // with this text, so the wait ends on success and on refusal.
        EXPECT_TRUE(readUntil(probe.output, trace, "probe: ")) << trace;
        int status = 0;
        ::waitpid(probe.pid, &status, 0);
        ::close(probe.output);
        // WEXITSTATUS means something only after a normal exit, so a probe killed by a signal
        // counts as failed.
        exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return trace;
    }

    static TestSupport::TempDir* s_dir;
    static TestSupport::StartedCommand s_server;
    static std::string s_output;
};

TestSupport::TempDir* DemoProgram::s_dir = nullptr;
TestSupport::StartedCommand DemoProgram::s_server;
std::string DemoProgram::s_output;

TEST_F(DemoProgram, TheEngineStartsAndShowsTheBlockByThePushedPrices)
{
    // Starts as the opposite of the expected result, so the check holds only if runProbe sets it.
    bool ok = false;
    const std::string trace = runProbe(DemoMarketRig::DemoLogin(), ok);
    EXPECT_TRUE(ok) << trace;
    for (const char* line : {"INIT_FUTURE_TRANSPORT_STEP 5", "INIT_FUTURE_CODELIST_STEP 19",
                             "INIT_FINISH_FURQUOTE 1 sent", "FUR_FILLER_RT_NOTIFY 0 [", "FUR_FILLER_K_NOTIFY 0 CU2404",
                             "probe: engine ran"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;

    // The whole market-5 block, by price from the highest, as last pushed.
    const std::vector<std::string> block = codesOfLastBlock(trace);
    const std::map<std::string, double> served = lastServed(s_dir->file("served.txt"));
    ASSERT_EQ(block.size(), 12u) << trace;
    ASSERT_EQ(served.size(), 12u);
    // Equal prices may stand in either order: 70000, 70000, 19000 passes, 19000 before 70000
    // fails. The count check comes first because at() throws on an unknown code.
    for (std::size_t i = 0; i < block.size(); ++i) {
        ASSERT_TRUE(served.count(block[i])) << block[i];
        if (i > 0) {
            EXPECT_GE(served.at(block[i - 1]), served.at(block[i])) << block[i - 1] << " " << block[i];
        }
    }

    // One line a request: the K fill's among them.
    ASSERT_TRUE(readUntil(s_server.output, s_output, "K day of CU2404 -> K day of CU2404: ")) << s_output;
    EXPECT_NE(s_output.find("request #"), std::string::npos);
    EXPECT_NE(s_output.find("subscription of 12 contracts -> quotes at 10:00"), std::string::npos) << s_output;
}

TEST_F(DemoProgram, AWrongAccountIsRefusedWithoutItsPasswordShown)
{
    FuturesLogin login = DemoMarketRig::DemoLogin();
    // Only the password differs from the demo login, so the refusal can have no other cause.
    login.password = "Wr0ngPw";
    bool ok = true;
    const std::string trace = runProbe(login, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(trace.find("INIT_FINISH_FURQUOTE 0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("probe: start-up failed"), std::string::npos) << trace;
    // The refusal must be read before the search below, which would otherwise pass merely because
    // the server's lines had not arrived yet.
    ASSERT_TRUE(readUntil(s_server.output, s_output, "refused: wrong password; connection closed")) << s_output;
    EXPECT_EQ(s_output.find("Wr0ngPw"), std::string::npos) << s_output;
}

} // namespace

} // namespace FuturesDemoProgram_test
