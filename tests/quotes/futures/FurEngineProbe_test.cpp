// The probe program against the scripted server program pushing quotes:
// the probe's trace shows the start-up, the block's page, pushed quotes and
// the K fill by message name.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FuturesFixture.h"
#include "TestSupport.h"

namespace FurEngineProbe_test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the child's output until the needle shows, it closes or 20 s pass.
bool readUntil(int fd, std::string& output, const std::string& needle)
{
    char buffer[4096];
    // Each pass searches all the output gathered so far, so a needle split over two reads is still
    // found.
    for (const auto until = Clock::now() + std::chrono::seconds(20);
         Clock::now() < until && output.find(needle) == std::string::npos;) {
        pollfd p{fd, POLLIN, 0};
        // The poll gives up after 100 ms, so a silent child cannot hold the loop past its
        // deadline; a timeout or an interrupted poll just goes round again.
        if (::poll(&p, 1, 100) != 1)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // Zero is the end of the output and a negative value a failed read; text gathered before
        // it still counts in the search below.
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    return output.find(needle) != std::string::npos;
}

// Reads the digits after the first "word ", so "login 7001" with the word login gives 7001. A
// missing word gives 0.
int portAfter(const std::string& output, const std::string& word)
{
    const std::size_t at = output.find(word + " ");
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + word.size() + 1);
}

TEST(FurEngineProbe, PrintsTheEngineTraceByName)
{
    // Port 0 leaves the choice of port open; the ports in use are read back from the server's
    // first line, hence the wait for a newline before they are parsed.
    const TestSupport::StartedCommand server = TestSupport::StartCommand(
        {DV_FUR_QUOTE_SERVER, "--login-port", "0", "--request-port", "0", "--monitor-port", "0", "--fixtures",
         FuturesTest::FuturesFixturePath(), "--push-rt", "100"});
    ASSERT_GT(server.pid, 0);
    std::string served;
    ASSERT_TRUE(readUntil(server.output, served, "\n")) << served;

    // The probe inherits the login.
    ::setenv("DV_FUR_LOGIN", "futuser", 1);
    ::setenv("DV_FUR_PASSWORD", "s3cret", 1);
    const TestSupport::StartedCommand probe = TestSupport::StartCommand(
        {DV_FUR_ENGINE_PROBE, "--login-port", std::to_string(portAfter(served, "login")), "--request-port",
         std::to_string(portAfter(served, "request")), "--monitor-port", std::to_string(portAfter(served, "monitor")),
         "--seconds", "2"});
    ASSERT_GT(probe.pid, 0);
    std::string trace;
    // A failed expectation here does not leave the test, so both children are still waited for and
    // their outputs closed.
    EXPECT_TRUE(readUntil(probe.output, trace, "probe: ")) << trace;
    int status = 0;
    ::waitpid(probe.pid, &status, 0);
    ::close(probe.output);
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    ::close(server.output);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << trace;
    for (const char* line : {"INIT_FUTURE_TRANSPORT_STEP 5", "INIT_FUTURE_CODELIST_STEP 19", "INIT_FINISH_FURQUOTE 1 sent",
                             "BLOCK_CUR_LIST_FUR 0 [", "FUR_FILLER_RT_NOTIFY 0 [CU1105 AL1105 RU1105]",
                             "FUR_FILLER_K_NOTIFY 0 CU1105", "probe: engine ran"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

} // namespace

} // namespace FurEngineProbe_test
