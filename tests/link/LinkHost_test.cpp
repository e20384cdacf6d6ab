// The library against the epif_host program: names, quotes, bars and
// time-share from its holders, a push after a simulated step, the C example
// run as a user would, and the host's SIGTERM ending the link at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include "DVLinkState.h"
#include "LinkTestSupport.h"
#include "StockDemoFolder.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DVLINK_TEST_SANITIZED 1
#endif
#endif

namespace LinkHostTest {

// epif_host as a child; its first line is "ready <tag>".
class HostChild
{
public:
    explicit HostChild(int stepMs)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string tag = "linkhost-" + std::to_string(getpid());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
            const std::string step = std::to_string(stepMs);
            execl(EPIF_HOST_PATH, EPIF_HOST_PATH, "--step-ms", step.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char chunk[256] = {};
        if (poll(&p, 1, 60000) > 0 && read(out[0], chunk, sizeof(chunk) - 1) > 0)
            m_first = chunk;
        close(out[0]);
        if (!m_first.empty() && m_first.back() == '\n')
            m_first.pop_back();
    }
    ~HostChild()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_first.rfind("ready ", 0) == 0; }
    std::string Tag() const { return m_first.substr(6); }
    int Term()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    std::string m_first;
};

std::string runExample(const std::string& tag, const std::string& args)
{
    const std::string command = "DV_CHANNEL_TAG=" + tag + " LD_LIBRARY_PATH=" DVLINK_LIBRARY_DIR " " DVLINK_EXAMPLE_BINARY " " + args + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

TEST(LinkHost, RoundTripsAgainstTheHostProgram)
{
    HostChild host(300);
    ASSERT_TRUE(host.Ready());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    ASSERT_EQ(DV_Link(), 0);

    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
    char16_t name[64] = {};
    ASSERT_EQ(DV_GetName(id, name, 63), 0);
    EXPECT_EQ(DVLinkText::FromUTF16(name), stock.name);
    EXPECT_EQ(DV_GetName(LinkTest::Security(1, "999998"), name, 63), 9);
    DV_RtData rt;
    const int rtCode = DV_GetRtData(id, &rt);
    EXPECT_TRUE(rtCode == 0 || rtCode == 9) << rtCode;
    DV_KData bars[5];
    unsigned got = 0;
    EXPECT_EQ(DV_GetKData(id, bars, 5, 0, 0, 0, &got), 0);
    DV_TSPData points[10];
    EXPECT_EQ(DV_GetTSPData(id, 0, 0, points, 10, &got), 0);

    // A push after the next step.
    ASSERT_EQ(DV_AddMonitor(&id, 1), 0);
    ASSERT_EQ(DV_RegiInterFun(), 0);
    while (DV_IsRtFreshed(0) == 1) {
    }
    EXPECT_TRUE(LinkTest::WaitUntil([] { return DV_IsRtFreshed(0) == 1; }, 10000));
    ASSERT_EQ(DV_DelMonitor(&id, 1), 0);

    // The example, as a user runs it, beside this client (not in the
    // sanitizer build, whose library needs the sanitizer runtime).
#if !defined(__SANITIZE_ADDRESS__) && !defined(DVLINK_TEST_SANITIZED)
    const std::string args = std::to_string(stock.market) + ":" + stock.code;
    const std::string output = runExample(host.Tag(), args);
    EXPECT_NE(output.find("DV_Link 0"), std::string::npos) << output;
    EXPECT_NE(output.find("DV_GetName " + stock.code + " 0"), std::string::npos) << output;
    EXPECT_NE(output.find("DV_IsRtFreshed 1"), std::string::npos) << output;
    EXPECT_NE(output.find("DV_UnLink 0"), std::string::npos) << output;
#endif

    EXPECT_EQ(host.Term(), 0);
    EXPECT_TRUE(LinkTest::WaitUntil([&] { return DV_GetName(id, name, 63) == 4; }, 3000));
    EXPECT_EQ(DV_UnLink(), 0);
}

} // namespace LinkHostTest

#undef DVLINK_TEST_SANITIZED
