// Round trips against the epif_host program: a client of this process
// registers on the host's channel and asks as the interface library does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DVRelay_Client.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"
#include "StockDemoFolder.h"

namespace EPIFHost_test {

namespace EPIFHostTest {

// The host program, its first line read.
class HostProcess
{
public:
    explicit HostProcess(int stepMs)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string tag = "epifhosttest-" + std::to_string(getpid());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
            const std::string step = std::to_string(stepMs);
            execl(EPIF_HOST_PATH, EPIF_HOST_PATH, "--step-ms", step.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        m_line = readLine(60000);
    }
    ~HostProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    const std::string& FirstLine() const { return m_line; }
    void Term() { kill(m_pid, SIGTERM); }
    // The exit status.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    std::string readLine(int timeoutMs)
    {
        std::string line;
        char c = 0;
        pollfd p{m_out, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && read(m_out, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_line;
};

struct Reply
{
    uint64_t type = 0;
    uint64_t value = 0;
    std::string body;  // the first bytes of the area
};

class EPIFHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(host.FirstLine().rfind("ready ", 0), 0u) << host.FirstLine();
        setenv("DV_CHANNEL_TAG", host.FirstLine().substr(6).c_str(), 1);
        ASSERT_TRUE(client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix,
                                    0));
    }

    // One request and the next reply that is not a push.
    // A push holds the lock for this client until it is read: read pushes
    // while waiting for the lock, as the interface library's reader does.
    bool TakeLock()
    {
        DVRelay_Client::Timeouts t;
        t.lockMs = 50;
        client.SetTimeouts(t);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (client.TakeSegmentLock())
                return true;
            DVAI_InterMessage_t push;
            while (client.Receive(push, 0))
                client.ReleaseSegmentLock();
        }
        return false;
    }

    Reply Ask(uint64_t type, uint64_t value, const std::function<void(EPIFOArchive&)>& body)
    {
        EXPECT_TRUE(TakeLock());
        if (body) {
            EPIFOArchive out(client.Block()->Area(), client.Block()->AreaSize());
            body(out);
        }
        DVAI_InterMessage_t request;
        request.type = type;
        request.value = value;
        EXPECT_TRUE(client.Send(request));
        Reply reply;
        DVAI_InterMessage_t message;
        while (client.Receive(message, 20000)) {
            if (message.type == MES_EPIF_RTNOTIFY_STOCK || message.type == MES_EPIF_RTNOTIFY_FUR) {
                client.ReleaseSegmentLock();
                continue;
            }
            reply.type = message.type;
            reply.value = message.value;
            reply.body.assign(reinterpret_cast<const char*>(client.Block()->Area()), 4096);
            client.ReleaseSegmentLock();
            break;
        }
        return reply;
    }
    static std::wstring NameIn(const Reply& reply, SecurityID_t& id)
    {
        EPIFIArchive in(reply.body.data(), reply.body.size());
        std::wstring name;
        EXPECT_TRUE(LoadObject(in, id) && in.WideText(name));
        return name;
    }

    HostProcess host{100};
    DVRelay_Client client;
};

TEST_F(EPIFHost, NamesComeFromTheStockThenTheFuturesHolder)
{
    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    struct Case
    {
        SecurityID_t id;
        std::wstring name;
    };
    for (const Case& c : {Case{SecurityID_t(static_cast<int>(stock.market), stock.code), stock.name},
                          Case{SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF2412"), L"沪深300指数2412"},
                          Case{SecurityID_t(SH, "688999"), L""}}) {
        SCOPED_TRACE(c.id.code);
        const Reply reply = Ask(MES_EPIF_GET_NAME, 0, [&](EPIFOArchive& out) { SaveObject(out, c.id); });
        EXPECT_EQ(reply.type, MES_EPIF_NAME);
        SecurityID_t id;
        EXPECT_EQ(NameIn(reply, id), c.name);
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(EPIFHost, ReferenceAnswersOfAnUnknownSecurityAreTheEmptyRecords)
{
    const SecurityID_t unknown(SH, "688999");
    auto idBody = [&](EPIFOArchive& out) { SaveObject(out, unknown); };
    Reply reply = Ask(MES_EPIF_GET_DBF, 0, idBody);
    EXPECT_EQ(reply.type, MES_EPIF_DBF);
    EPIFIArchive dbfIn(reply.body.data(), reply.body.size());
    SecurityID_t id;
    DBFField_t field;
    field.integer1 = 7;
    ASSERT_TRUE(LoadObject(dbfIn, id) && LoadObject(dbfIn, field));
    const DBFField_t zero{};
    EXPECT_EQ(std::memcmp(&field, &zero, sizeof(field)), 0);

    reply = Ask(MES_EPIF_GET_BONDINFO, 0, idBody);
    EPIFIArchive bondIn(reply.body.data(), reply.body.size());
    BondInfo_t bond;
    bond.status = 9;
    ASSERT_TRUE(LoadObject(bondIn, id) && LoadObject(bondIn, bond));
    EXPECT_EQ(bond.status, BondInfo_t{}.status);
    EXPECT_EQ(bond.issuePrice, 100.0);

    reply = Ask(MES_EPIF_GET_FURSTIME, 0, nullptr);
    EXPECT_EQ(reply.type, MES_EPIF_FURSTIME);
    EXPECT_EQ(reply.value, 480u);

    reply = Ask(MES_EPIF_THS_GET_ZJGP, 0x1234, nullptr);
    EXPECT_EQ(reply.type, MES_EPIF_THS_ZJGP);
    EXPECT_EQ(reply.value, ~uint64_t{0});
    EPIFIArchive textIn(reply.body.data(), reply.body.size());
    std::wstring text;
    ASSERT_TRUE(textIn.WideText(text));
    EXPECT_EQ(text, L"无效句柄！");
}

TEST_F(EPIFHost, EachStepPushesAndTermEndsTheHostCleanly)
{
    DVAI_InterMessage_t message;
    int pushes = 0;
    while (pushes < 3 && client.Receive(message, 20000)) {
        if (message.type == MES_EPIF_RTNOTIFY_STOCK)
            ++pushes;
        client.ReleaseSegmentLock();
    }
    EXPECT_EQ(pushes, 3);
    // The host tells its clients to leave; this one does.
    host.Term();
    bool told = false;
    while (!told && client.Receive(message, 20000)) {
        told = message.type == MES_GEN_MASTER_QUIT;
        if (!told)
            client.ReleaseSegmentLock();
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(client.Unregister());
    const int status = host.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace EPIFHostTest

} // namespace EPIFHost_test
