// The library against the epif_host program: names, quotes, bars and
// time-share from its holders, a push after a simulated step, the C example
// run as a user would, and the host's SIGTERM ending the link at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "DVLinkState.h"
#include "FuturesFrontFixture.h"
#include "LinkTestSupport.h"
#include "MessageCodes.h"
#include "StockDemoFolder.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DVLINK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DVLINK_TEST_SANITIZED 1
#endif
#endif

namespace LinkHost_test {

namespace LinkHostTest {

namespace FFF = FuturesFrontFixture;

#if defined(__SANITIZE_THREAD__)
#define LINKHOST_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LINKHOST_TEST_TSAN 1
#endif
#endif

// The host's step, a push to every client each time. Under ThreadSanitizer
// the host handles a push several times slower: at the plain build's steps
// its pushes to a client follow each other so closely that the segment lock
// is hardly ever free for the client's own request, whose wait for it (two
// seconds) then runs out on a loaded machine.
#ifdef LINKHOST_TEST_TSAN
constexpr int FLOOD_STEP_MS = 50;
constexpr int UNLINK_STEP_MS = 20;
#else
constexpr int FLOOD_STEP_MS = 25;
constexpr int UNLINK_STEP_MS = 5;
#endif
#undef LINKHOST_TEST_TSAN

// epif_host as a child; its first line is "ready <tag>".
class HostChild
{
public:
    // Extra arguments after --step-ms: "--log-dir" with a folder, "--futures".
    explicit HostChild(int stepMs, std::vector<std::string> extra = {})
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string tag = "linkhost-" + std::to_string(getpid());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
            std::vector<std::string> args{EPIF_HOST_PATH, "--step-ms", std::to_string(stepMs)};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(EPIF_HOST_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        // Lines up to "ready <tag>"; "broker <server>" and "futures
        // <host>:<port>" lines may come first.
        std::string text;
        pollfd p{out[0], POLLIN, 0};
        char chunk[256];
        while (text.find("ready ") == std::string::npos || text.back() != '\n') {
            ssize_t n = 0;
            if (poll(&p, 1, 60000) <= 0 || (n = read(out[0], chunk, sizeof(chunk))) <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        close(out[0]);
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end - at);
            if (line.rfind("broker ", 0) == 0)
                m_broker = line.substr(7);
            else if (line.rfind("futures ", 0) == 0)
                m_futures = line.substr(8);
            else if (m_first.empty())
                m_first = line;
        }
    }
    ~HostChild()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_first.rfind("ready ", 0) == 0; }
    // The host's simulated broker, with "--broker".
    const std::string& Broker() const { return m_broker; }
    // The host's simulated futures front, "host:port", with "--broker".
    const std::string& FuturesFront() const { return m_futures; }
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
    std::string m_broker;
    std::string m_futures;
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
#ifndef DVLINK_TEST_SANITIZED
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

// The host program's trading across processes: a login to its simulated
// broker, the funds and positions, a refused sell with the broker's words,
// and a futures record of zeros for a handle that is not this client's.
// (The futures day through the host's front: FuturesDayThroughTheHostsFront.)
TEST(LinkHost, TradingWithTheHostProgramsAccounts)
{
    HostChild host(1000, {"--broker"});
    ASSERT_TRUE(host.Ready());
    ASSERT_FALSE(host.Broker().empty());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    ASSERT_EQ(DV_Link(), 0);
    int stock = 0;
    // The account of the host's broker (BrokerFixture.h).
    ASSERT_EQ(DV_STraderLogin(host.Broker().c_str(), "12345678", "", "135790", &stock), 0);
    DV_THSFunds funds;
    DV_THSPosition positions[4];
    int got = 0;
    ASSERT_EQ(DV_STraderRequire_ZJGP(stock, &funds, positions, 4, &got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(funds.values[0], 100000);
    EXPECT_EQ(funds.values[4], 2800.0);
    EXPECT_EQ(std::u16string(positions[0].text2), u"浦发银行");
    EXPECT_EQ(DV_STraderSell(stock, LinkTest::Security(2, "600000"), 8.0f, 1000), 10);
    char16_t error[32] = {};
    ASSERT_EQ(DV_STraderLastError(error, 31), 0);
    EXPECT_EQ(std::u16string(error), u"可用股份不足！");
    EXPECT_EQ(DV_STraderBuy(stock, LinkTest::Security(2, "600000"), 7.5f, 100), 0);
    int futures = 0;
    const std::string front = host.FuturesFront();
    const std::string frontPort = front.substr(front.find(':') + 1);
    ASSERT_EQ(DV_FTraderLogin(FFF::HOST, frontPort.c_str(), FFF::BROKER, FFF::INVESTOR, FFF::PASSWORD, &futures), 0);
    DV_ThostInvestor investor;
    std::memset(&investor, 0xEE, sizeof(investor));
    EXPECT_EQ(DV_FTrader_QryInvestor(futures ^ 0x10101, &investor), 10);
    EXPECT_EQ(std::count(reinterpret_cast<unsigned char*>(&investor), reinterpret_cast<unsigned char*>(&investor) + sizeof(investor), 0),
              static_cast<std::ptrdiff_t>(sizeof(investor)));
    EXPECT_EQ(DV_FTrader_QryInvestor(futures, &investor), 0);
    EXPECT_STREQ(investor.InvestorID, FFF::INVESTOR);
    EXPECT_EQ(DV_STraderLogout(stock), 0);
    EXPECT_EQ(DV_FTraderLogout(futures), 0);
    EXPECT_EQ(host.Term(), 0);
    EXPECT_EQ(DV_UnLink(), 0);
}

// A futures day through the library, the host's interface loop and its
// futures trading loop to the host's simulated front: login; investor,
// trading account, instruments (an empty id answered once per instrument:
// the last one stays), margin and commission rates, the maximum volume; an
// order below the price queued under its BrokerOrderSeq (its OrderRef the
// front's) and cancelled by that number; an order crossing the price filled
// into a trade and a third position beside yesterday's two, and their
// details; the statement in three pieces joined, the same again when asked
// again; the notice; logout, after which the handle is gone.
TEST(LinkHost, FuturesDayThroughTheHostsFront)
{
    HostChild host(1000, {"--broker"});
    ASSERT_TRUE(host.Ready());
    const std::string front = host.FuturesFront();
    ASSERT_EQ(front.rfind(std::string(FFF::HOST) + ":", 0), 0u) << front;
    const std::string port = front.substr(front.find(':') + 1);
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    ASSERT_EQ(DV_Link(), 0);
    int h = 0;
    ASSERT_EQ(DV_FTraderLogin(FFF::HOST, port.c_str(), FFF::BROKER, FFF::INVESTOR, FFF::PASSWORD, &h), 0);
    ASSERT_NE(h, 0);

    DV_ThostInvestor investor{};
    ASSERT_EQ(DV_FTrader_QryInvestor(h, &investor), 0);
    EXPECT_STREQ(investor.InvestorID, FFF::INVESTOR);
    EXPECT_STREQ(investor.BrokerID, FFF::BROKER);
    DV_ThostTradingAccount account{};
    ASSERT_EQ(DV_FTrader_QryTradingAccount(h, &account), 0);
    EXPECT_STREQ(account.AccountID, FFF::INVESTOR);
    EXPECT_EQ(account.PreBalance, FFF::PRE_BALANCE);
    DV_ThostInstrument instrument{};
    ASSERT_EQ(DV_FTrader_QryInstrument(h, "", &instrument), 0);
    const std::set<std::string> instruments{"IF2412", "IF2503", "IH2412"};
    EXPECT_EQ(instruments.count(instrument.InstrumentID), 1u) << instrument.InstrumentID;
    ASSERT_EQ(DV_FTrader_QryInstrument(h, "IF2412", &instrument), 0);
    EXPECT_STREQ(instrument.InstrumentID, "IF2412");
    EXPECT_DOUBLE_EQ(instrument.PriceTick, 0.2);
    DV_ThostInstrumentMarginRate margin{};
    ASSERT_EQ(DV_FTrader_QryInstrumentMarginRate(h, "IF2412", '1', &margin), 0);
    EXPECT_STREQ(margin.InstrumentID, "IF2412");
    EXPECT_GT(margin.LongMarginRatioByMoney, 0);
    DV_ThostInstrumentCommissionRate commission{};
    ASSERT_EQ(DV_FTrader_QryInstrumentCommissionRate(h, "IF2412", &commission), 0);
    EXPECT_STREQ(commission.InstrumentID, "IF2412");
    DV_ThostMaxOrderVolume volume{};
    ASSERT_EQ(DV_FTrader_QryMaxOrderVolume(h, "IF2412", '0', '0', '1', &volume), 0);
    EXPECT_STREQ(volume.InstrumentID, "IF2412");
    EXPECT_GT(volume.MaxVolume, 0);

    // Below the price: queued.
    const double below = FFF::IF2412_PRICE - 100;
    ASSERT_EQ(DV_FTrader_OrderInsert(h, "IF2412", '0', '0', '1', below, 1), 0);
    DV_ThostOrder orders[8];
    int got = 0;
    ASSERT_EQ(DV_FTrader_QryOrder(h, orders, 8, &got), 0);
    ASSERT_EQ(got, 1);
    const int sequence = orders[0].BrokerOrderSeq;
    EXPECT_GT(sequence, 0);
    EXPECT_STREQ(orders[0].InstrumentID, "IF2412");
    EXPECT_NE(orders[0].OrderRef[0], '\0');  // the front's: the session sends it empty
    EXPECT_EQ(orders[0].OrderStatus, '3');
    EXPECT_EQ(orders[0].LimitPrice, below);
    ASSERT_EQ(DV_FTrader_OrderAction(h, sequence), 0);
    ASSERT_EQ(DV_FTrader_QryOrder(h, orders, 8, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(orders[0].BrokerOrderSeq, sequence);
    EXPECT_EQ(orders[0].OrderStatus, '5');
    // A number the latest order list does not hold: the session's text.
    EXPECT_EQ(DV_FTrader_OrderAction(h, sequence + 1000), 10);
    char16_t error[64] = {};
    ASSERT_EQ(DV_STraderLastError(error, 63), 0);
    EXPECT_EQ(std::u16string(error), u"委托单未找到！");

    // Above the price: filled at the price.
    ASSERT_EQ(DV_FTrader_OrderInsert(h, "IF2412", '0', '0', '1', FFF::IF2412_PRICE + 100, 1), 0);
    DV_ThostTrade trades[8];
    ASSERT_EQ(DV_FTrader_QryTrade(h, trades, 8, &got), 0);
    ASSERT_EQ(got, 1);
    EXPECT_STREQ(trades[0].InstrumentID, "IF2412");
    EXPECT_EQ(trades[0].Price, FFF::IF2412_PRICE);
    EXPECT_EQ(trades[0].Volume, 1);
    EXPECT_EQ(trades[0].BrokerOrderSeq, sequence + 1);
    DV_ThostInvestorPosition positions[8];
    ASSERT_EQ(DV_FTrader_QryInvestorPosition(h, positions, 8, &got), 0);
    ASSERT_EQ(got, 3);
    std::map<std::string, std::pair<char, int>> held;
    for (int i = 0; i < got; ++i)
        held[positions[i].InstrumentID] = {positions[i].PosiDirection, positions[i].Position};
    EXPECT_EQ(held, (std::map<std::string, std::pair<char, int>>{
                        {"IF2412", {'2', 1}}, {"IF2503", {'2', 2}}, {"IH2412", {'3', 1}}}));
    DV_ThostInvestorPositionDetail details[8];
    ASSERT_EQ(DV_FTrader_QryInvestorPositionDetail(h, details, 8, &got), 0);
    EXPECT_GE(got, 3);

    // The statement: three pieces joined; asked again, the same, not twice.
    const std::string day = FFF::SETTLEMENT_DAY;
    const std::wstring statement = FFF::SettlementText();
    const std::u16string expected(statement.begin(), statement.end());
    for (int round = 0; round < 2; ++round) {
        std::vector<char16_t> text(expected.size() + 16, u'#');
        int gotLen = -1;
        ASSERT_EQ(DV_FTrader_QrySettlementInfo(h, day.c_str(), text.data(), static_cast<unsigned>(text.size()),
                                               &gotLen),
                  0);
        EXPECT_EQ(std::u16string(text.data(), static_cast<std::size_t>(gotLen)), expected) << round;
    }
    const std::wstring notice = FFF::NoticeText();
    std::vector<char16_t> text(notice.size() + 16, u'#');
    int gotLen = -1;
    ASSERT_EQ(DV_FTrader_QryNotice(h, text.data(), static_cast<unsigned>(text.size()), &gotLen), 0);
    EXPECT_EQ(std::u16string(text.data(), static_cast<std::size_t>(gotLen)),
              std::u16string(notice.begin(), notice.end()));

    EXPECT_EQ(DV_FTraderLogout(h), 0);
    EXPECT_EQ(DV_FTrader_QryInvestor(h, &investor), 10);
    EXPECT_EQ(host.Term(), 0);
    EXPECT_EQ(DV_UnLink(), 0);
}

// One client process: links, has three threads ask for names, quotes and
// bars of different securities (two sharing the real-time slot), counts
// the pushes; exits with 0 when every answer was for what it asked.
int clientProcess(int calls, int resultFd)
{
    if (DV_Link() != 0)
        return 10;
    static std::atomic<int> pushes{0};
    if (DV_RegiRtFresh([](int kind) { pushes += kind == 0; }) != 0)
        return 11;
    const std::vector<GeneralInfo> stocks = StockDemo::DemoSecurities();
    std::vector<DV_SecurityID> ids;
    for (const GeneralInfo& info : stocks)
        ids.push_back(LinkTest::Security(static_cast<int>(info.market), info.code.c_str()));
    if (DV_AddMonitor(ids.data(), static_cast<unsigned>(ids.size())) != 0)
        return 12;
    std::atomic<int> wrong{0};
    auto worker = [&](int kind, std::size_t offset) {
        for (int i = 0; i < calls; ++i) {
            const std::size_t n = (offset + static_cast<std::size_t>(i)) % ids.size();
            if (kind == 0) {
                char16_t name[64] = {};
                wrong += DV_GetName(ids[n], name, 63) != 0 || DVLinkText::FromUTF16(name) != stocks[n].name;
            } else if (kind == 1) {
                DV_RtData rt;
                const int rc = DV_GetRtData(ids[n], &rt);
                wrong += rc != 0 || std::string(rt.code, 6) != stocks[n].code;
            } else {
                DV_KData bars[4];
                unsigned got = 0;
                wrong += DV_GetKData(ids[n], bars, 4, 0, 0, 0, &got) != 0;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(worker, 0, 0);
    threads.emplace_back(worker, 1, 1);
    threads.emplace_back(worker, 1, 2);  // the same slot as the one before
    threads.emplace_back(worker, 2, 3);
    for (std::thread& t : threads)
        t.join();
    const unsigned id = [] {
        DVLinkState::Use use;
        return use.Core() ? use.Core()->TEST_Attendant().ClientId() : 0u;
    }();
    const std::string line = std::to_string(id) + " " + std::to_string(wrong.load()) + " " + std::to_string(pushes.load()) + "\n";
    if (write(resultFd, line.data(), line.size()) < 0)
        return 13;
    DV_UnLink();
    return 0;
}

TEST(LinkHost, TwoClientProcessesWithThreadsGetTheirOwnAnswersAndEveryPush)
{
    const int calls = std::getenv("DV_LINK_THREAD_CALLS") ? std::atoi(std::getenv("DV_LINK_THREAD_CALLS")) : 300;
    HostChild host(100);
    ASSERT_TRUE(host.Ready());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(results[0]);
            _exit(clientProcess(calls, results[1]));
        }
        children.push_back(pid);
    }
    close(results[1]);
    for (pid_t pid : children) {
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(results[0], chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    close(results[0]);
    std::istringstream lines(text);
    std::set<unsigned> ids;
    unsigned id = 0;
    int wrong = 0;
    int pushes = 0;
    int clients = 0;
    while (lines >> id >> wrong >> pushes) {
        ++clients;
        ids.insert(id);
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(pushes, 0);
    }
    EXPECT_EQ(clients, 2) << text;
    EXPECT_EQ(ids.size(), 2u) << text;
    EXPECT_EQ(host.Term(), 0);
}

// The body of a victim process (started by the test below through this same
// program): links and asks without end until it is killed.
TEST(LinkHostVictim, AsksUntilKilled)
{
    if (!std::getenv("DV_LINK_VICTIM"))
        GTEST_SKIP() << "only as a victim process";
    if (DV_Link() != 0)
        _exit(3);
    if (write(1, "linked\n", 7) != 7)
        _exit(4);
    const GeneralInfo stock = StockDemo::DemoSecurities().at(2);
    const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
    DV_AddMonitor(&id, 1);
    for (;;) {
        DV_RtData rt;
        DV_GetRtData(id, &rt);
        char16_t name[32];
        DV_GetName(id, name, 32);
    }
}

// Waits for "linked" on a victim's output (gtest writes its banner first);
// false when the victim ended or stayed silent.
bool waitForLinked(int fd, int timeoutMs)
{
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find("linked\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0)
            return false;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// How many of these requests the host's interface loop refused on a full
// queue: each got the "busy" answer (value all ones).
int droppedRequests(const std::string& log, std::initializer_list<unsigned> codes)
{
    int count = 0;
    std::istringstream lines(TestSupport::ReadFile(log));
    std::string line;
    while (std::getline(lines, line))
        for (const unsigned code : codes) {
            const std::string mark = "Message queue over length, drop message " + std::to_string(code);
            count += line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
        }
    return count;
}

// How often the host's log names each process as ended.
std::map<pid_t, int> endedLines(const std::string& log)
{
    std::map<pid_t, int> count;
    const std::string mark = "Client process ";
    std::istringstream lines(TestSupport::ReadFile(log));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(mark);
        if (at != std::string::npos && line.find(" has ended, ID(") != std::string::npos)
            ++count[static_cast<pid_t>(std::atol(line.c_str() + at + mark.size()))];
    }
    return count;
}

// 200 victims (DV_LINK_VICTIMS) in turn, each this program in victim mode
// asking without pause, are SIGKILLed somewhere in their requests: holding
// the segment lock before the send, while a reply for them holds it, inside
// a queue operation; every tenth already while it registers. A survivor
// thread asks for names all along: none of its calls may fail (a lock left
// by the dead is freed inside its 2,000 ms wait, the host's threads never
// wait on the dead). The host names each linked victim once, and a process
// started afterwards links and gets an answer.
TEST(LinkHost, ASurvivorKeepsWorkingWhileOtherClientsAreKilledAtAnyPoint)
{
    const int victims = std::getenv("DV_LINK_VICTIMS") ? std::atoi(std::getenv("DV_LINK_VICTIMS")) : 200;
    TestSupport::TempDir logs;
    HostChild host(50, {"--log-dir", logs.file("log")});
    ASSERT_TRUE(host.Ready());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<int> lastFailure{0};
    std::atomic<long long> slowest{0};
    ASSERT_EQ(DV_Link(), 0);
    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
    std::thread survivor([&] {
        while (!done.load()) {
            char16_t name[64] = {};
            const auto start = std::chrono::steady_clock::now();
            const int rc = DV_GetName(id, name, 63);
            const long long took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest.load(), took);
            ++calls;
            if (rc != 0 || DVLinkText::FromUTF16(name) != stock.name) {
                ++failures;
                lastFailure = rc;
            }
        }
    });
    std::vector<pid_t> linkedVictims;
    unsigned seed = 20231217;
    for (int v = 0; v < victims; ++v) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            setenv("DV_LINK_VICTIM", "1", 1);
            execl("/proc/self/exe", "victim", "--gtest_filter=LinkHostVictim.*", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        seed = seed * 1103515245u + 12345u;
        const bool whileRegistering = v % 10 == 9;
        if (whileRegistering) {
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + seed % 30000));
        } else {
            const bool linked = waitForLinked(out[0], 20000);
            EXPECT_TRUE(linked) << "victim " << v;
            if (linked)
                linkedVictims.push_back(pid);
            std::this_thread::sleep_for(std::chrono::microseconds(seed % 20000));
        }
        close(out[0]);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    done.store(true);
    survivor.join();
    EXPECT_EQ(failures.load(), 0) << "of " << calls.load() << ", the last with " << lastFailure.load();
    EXPECT_GT(calls.load(), victims);
    EXPECT_LT(slowest.load(), 2000);
    EXPECT_EQ(DV_UnLink(), 0);

    // A new process links and works.
    int status = -1;
    const pid_t fresh = fork();
    if (fresh == 0) {
        char16_t name[64] = {};
        const int linked = DV_Link();
        const int named = linked == 0 ? DV_GetName(id, name, 63) : -1;
        _exit(linked * 16 + (named < 0 ? 15 : named));
    }
    waitpid(fresh, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "link " << WEXITSTATUS(status) / 16 << ", name " << WEXITSTATUS(status) % 16;
    EXPECT_EQ(host.Term(), 0);

    // Each victim that linked is named once; nobody twice.
    const std::map<pid_t, int> ended = endedLines(logs.file("log/error.log"));
    for (const pid_t pid : linkedVictims) {
        const auto it = ended.find(pid);
        EXPECT_TRUE(it != ended.end() && it->second == 1) << "victim " << pid;
    }
    for (const auto& [pid, count] : ended)
        EXPECT_EQ(count, 1) << pid;
}

// A client of the flood below: once every security's quote has been
// filled (the first asks, all clients at once, may find the loop's queue
// full), it says so on readyFd; then two threads ask for names and quotes
// for runMs; pushes of both kinds are counted, those after lateMs apart.
// A call answered 5 (busy: the loop's full queue refused it) is asked
// again. One line: calls, failures, asked again, slowest call (ms), stock
// and futures pushes after lateMs, then each call not answered 0: its kind,
// code and time taken.
int floodClient(int runMs, int lateMs, int readyFd, int resultFd)
{
    if (DV_Link() != 0)
        return 10;
    const std::vector<GeneralInfo> stocks = StockDemo::DemoSecurities();
    for (const GeneralInfo& stock : stocks) {
        const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
        DV_RtData rt;
        if (!LinkTest::WaitUntil([&] { return DV_GetRtData(id, &rt) == 0; }, 20000))
            return 12;
    }
    if (write(readyFd, "r", 1) != 1)
        return 13;
    static std::atomic<bool> late{false};
    static std::atomic<int> stockLate{0};
    static std::atomic<int> futuresLate{0};
    if (DV_RegiRtFresh([](int kind) {
            if (late.load())
                ++(kind == 0 ? stockLate : futuresLate);
        }) != 0)
        return 11;
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};
    std::atomic<int> again{0};
    std::atomic<long long> slowest{0};
    // Each call not answered 0, with what and after how long: "name 5 2001ms".
    std::mutex failedMutex;
    std::string failed;
    const auto start = std::chrono::steady_clock::now();
    auto worker = [&](int kind) {
        for (std::size_t i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(runMs);) {
            const GeneralInfo& stock = stocks[(i + static_cast<std::size_t>(kind)) % stocks.size()];
            const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
            const auto before = std::chrono::steady_clock::now();
            int rc = 0;
            if (kind == 0) {
                char16_t name[64] = {};
                rc = DV_GetName(id, name, 63);
            } else {
                DV_RtData rt;
                rc = DV_GetRtData(id, &rt);
            }
            const long long took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
            slowest = std::max(slowest.load(), took);
            ++calls;
            if (rc == 0)
                ++i;
            else if (rc == 5)
                ++again;
            else
                ++failures;
            if (rc != 0) {
                std::lock_guard<std::mutex> lock(failedMutex);
                failed += std::string(kind == 0 ? " name " : " quote ") + std::to_string(rc) + " "
                          + std::to_string(took) + "ms";
            }
            late = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(lateMs);
        }
    };
    std::thread names(worker, 0);
    std::thread quotes(worker, 1);
    names.join();
    quotes.join();
    const std::string line = std::to_string(calls.load()) + " " + std::to_string(failures.load()) + " "
                             + std::to_string(again.load()) + " " + std::to_string(slowest.load()) + " "
                             + std::to_string(stockLate.load()) + " " + std::to_string(futuresLate.load()) + failed
                             + "\n";
    if (write(resultFd, line.data(), line.size()) < 0)
        return 13;
    return DV_UnLink() == 0 ? 0 : 14;
}

// Four client processes ask while stock and futures notices flood in (a
// step of each every 25 ms, 50 under the thread sanitizer: each stock step
// is a push to every client, so the host's loop, push timer and master
// threads are all busy); one is SIGKILLed a second in. The other three get
// every answer, none waits anything near the 20 s of a send to the dead,
// and pushes of both kinds keep coming after the kill. On a loaded machine
// the loop can fall behind by more than its queue's 20 messages (notices
// and requests alike): a request dropped there is answered busy (5) at
// once, as designed, and the client asks again. Every such answer must be
// one of the drops the host logged, so a lock wait run out or a reply lost
// still fails. Under the thread sanitizer a race in the host or a client
// fails its exit status.
TEST(LinkHost, ClientsKeepTheirAnswersAndPushesWhenOneIsKilledInAFlood)
{
    TestSupport::TempDir logs;
    HostChild host(FLOOD_STEP_MS, {"--futures", "--log-dir", logs.file("log")});
    ASSERT_TRUE(host.Ready());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    const int runMs = 4000;
    int results[2];
    int ready[2];
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(results[0]);
            close(ready[0]);
            _exit(floodClient(runMs, 2000, ready[1], results[1]));
        }
        children.push_back(pid);
    }
    close(results[1]);
    close(ready[1]);
    char mark[4];
    std::size_t marks = 0;
    ssize_t got = 0;
    while (marks < 4 && (got = read(ready[0], mark, sizeof(mark) - marks)) > 0)
        marks += static_cast<std::size_t>(got);
    close(ready[0]);
    EXPECT_EQ(marks, 4u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    kill(children.back(), SIGKILL);
    for (pid_t pid : children) {
        int status = -1;
        waitpid(pid, &status, 0);
        if (pid != children.back()) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while ((n = read(results[0], chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    close(results[0]);
    std::istringstream lines(text);
    std::string line;
    int clients = 0;
    int askedAgain = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int calls = 0, failures = 0, again = 0, stockLate = 0, futuresLate = 0;
        long long slowest = 0;
        if (!(fields >> calls >> failures >> again >> slowest >> stockLate >> futuresLate))
            break;
        ++clients;
        askedAgain += again;
        EXPECT_GT(calls, again);
        EXPECT_EQ(failures, 0) << line;
        EXPECT_LT(slowest, 2500) << line;
        EXPECT_GT(stockLate, 0);
        EXPECT_GT(futuresLate, 0);
    }
    EXPECT_EQ(clients, 3) << text;
    EXPECT_EQ(host.Term(), 0);
    // The killed client's and the first asks' drops are in the log too.
    const int dropped =
        droppedRequests(logs.file("log/warnning.log"), {AIMLOOP_EPIF_GET_NAME, AIMLOOP_EPIF_GET_RTDATA});
    EXPECT_LE(askedAgain, dropped) << text;
}

// DV_UnLink while pushes arrive every few milliseconds: the host's
// confirmation and any push in flight are taken before the link closes, so
// no segment lock stays held for this (living) process and the master never
// waits on its queue. Each new link of the same process gets an answer at
// once; a process started afterwards too.
TEST(LinkHost, UnlinkingWhilePushesFlowLeavesNoLockAndNoWaitBehind)
{
    HostChild host(UNLINK_STEP_MS);
    ASSERT_TRUE(host.Ready());
    setenv("DV_CHANNEL_TAG", host.Tag().c_str(), 1);
    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    const DV_SecurityID id = LinkTest::Security(static_cast<int>(stock.market), stock.code.c_str());
    unsigned seed = 7;
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(DV_Link(), 0) << round;
        char16_t name[64] = {};
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(DV_GetName(id, name, 63), 0) << round;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << round;
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(seed % 5000));
        ASSERT_EQ(DV_UnLink(), 0) << round;
    }
    int status = -1;
    const pid_t fresh = fork();
    if (fresh == 0) {
        char16_t name[64] = {};
        const int linked = DV_Link();
        _exit(linked * 16 + (linked == 0 ? DV_GetName(id, name, 63) : 15));
    }
    waitpid(fresh, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(host.Term(), 0);
}

} // namespace LinkHostTest

#undef DVLINK_TEST_SANITIZED

} // namespace LinkHost_test
