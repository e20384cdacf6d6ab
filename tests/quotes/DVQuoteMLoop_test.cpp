// The stock quote loop in local mode against the simulator, on the real
// holders with a recording main loop: start-up, the workers, the data
// requests, a lost and regained server and the shut-down; then the loop's
// message rules as a table of sequences, and its callbacks from many threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "AppPathConstants.h"
#include "BlockPar.h"
#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVBlockManager.h"
#include "DVBondInfoHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVQuoteMLoop.h"
#include "DVRTMonitor.h"
#include "DVRelationHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDXTransport.h"
#include "DVTSPPackageFiller.h"
#include "DVUnBondFiller.h"
#include "ELNtp.h"
#include "F10ItemRequest.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PayloadPools.h"
#include "PinyinTable.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"
#include "UserConfig.h"

namespace DVQuoteMLoop_test {

using namespace QuoteTest;

namespace {

// The trade day as yyyymmdd. The simulator serves it and the files are laid out for it, so the
// dates checked after a start compare with this one value.
constexpr int DAY = 20240307;
// A minute of the day, not a clock time: 600 is 10:00. Tick times and GetMinuteOfDay() are
// compared with it directly.
constexpr int START_MINUTE = 600;
// The upper limit for one wait, in milliseconds. It is there to end a hanging test, not to pace a
// passing one.
constexpr int WAIT_MS = 20000;
// Has namespace scope so that it is constructed before the tests run and lasts until the process
// ends; the tests themselves never have to set it up.
const XMLLibraryScope g_xmlLibrary;

const SecurityID_t PFYH(SH, "600000");
const SecurityID_t ZSYH(SH, "600036");
const SecurityID_t PAYH(SZ, "000001");
// The index whose newest tick must agree with the package time after a local start.
const SecurityID_t SHINDEX(SH, "999999");

std::vector<GeneralInfo> Securities() { return DemoSecurities(); }

void LayOutApp(const std::string& dir, const std::vector<GeneralInfo>& infos) { LayOutAppFolder(dir, infos, DAY); }

// The terminal's side: configuration, holders, server time and the loop,
// with a recording main loop; the simulator serving the same folder.
struct LoopRig
{
    // The order matters. The folder is filled first, because the server and the holders are all
    // given its path; the globals are set before the loop exists; the recording loop starts before
    // the quote loop, so the first answer already has a running receiver. With withServer false
    // the server pointer stays null, and a test must not touch it.
    explicit LoopRig(bool withServer = true)
        : appDir(Wide(dir.path())), ntp(std::vector<std::string>{})
    {
        LayOutApp(dir.path(), Securities());
        if (withServer) {
            server = std::make_unique<SimulatorHarness>(appDir, Securities(), DAY, START_MINUTE, false);
            EXPECT_TRUE(server->Started());
        }
        g_GlobalConfig.SetAppDir(appDir);
        g_GlobalConfig.SetUserConfig(&userConfig);
        g_GlobalConfig.SetKLUDate_Stock(DAY);
        // Cleared on purpose: a trade date of DAY seen later can then only have come from the
        // start-up, not from the rig or an earlier test.
        g_GlobalConfig.SetTradeDate(0);
        // The global configuration and SecurityContext are handed pointers to members of this rig.
        // They share one clock, the one the tests read through rig.ntp, and the destructor has to
        // take the pointers back.
        g_GlobalConfig.SetNtp(&ntp);
        SecurityContext::SetClock(&ntp);
        pinyin.Start();

        infoHolder = std::make_unique<DVGeneralInfoHolder>(appDir);
        blocks = std::make_unique<DVBlockInfoParser>(appDir + L"/blocks/predefined.xml");
        bonds = std::make_unique<DVBondInfoHolder>(appDir + AppPathConstants::BondFolder);
        bonds->Load();
        bonds->Save();  // the files as the holder writes them
        // The baseline for the session test, which compares the bond files byte for byte after the
        // bond thread has run. It must be read after the Save above, otherwise a mere difference
        // in formatting would count as a change.
        shBonds = TestSupport::ReadFile(dir.file("BondDB/SHBond.xml"));
        szBonds = TestSupport::ReadFile(dir.file("BondDB/SZBond.xml"));
        fina = std::make_unique<DVBaseFinaHolder>(appDir);
        gbbq = std::make_unique<DVGBBQHolder>(appDir);
        relation = std::make_unique<DVRelationHolder>(appDir);
        // The pool and the loop get raw pointers to the holders, so the unique_ptrs keep ownership
        // and must outlive both.
        pool = std::make_unique<DVSecurityPool>(infoHolder.get(), nullptr, bonds.get());
        loop = std::make_unique<DVQuoteMLoop>(appDir, &main, &pinyin, pool.get(), blocks.get(), infoHolder.get(),
                                              bonds.get(), fina.get(), gbbq.get(), relation.get());
        // Without a simulator the loop gets a port on which nothing listens, so a connection
        // attempt is refused instead of reaching some other program.
        if (server)
            loop->SetServerPort(server->Port());
        else
            loop->SetServerPort(TestSupport::FreeLoopbackPort());
        // Receiver first, sender second; the destructor stops them the other way round.
        main.Start();
        loop->Start();
    }
    // Works for a loop in any state: a test may already have sent PROGRAM_EXIT or called Stop. The
    // loop is destroyed while the recording loop still runs, since it holds a pointer to it. The
    // global pointers are cleared last, because ntp and userConfig die with the rig and the next
    // rig sets its own.
    ~LoopRig()
    {
        if (loop->IsRunning() || loop->IsNew())
            loop->SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop->Stop();
        loop.reset();
        main.Stop();
        SecurityContext::SetClock(nullptr);
        g_GlobalConfig.SetNtp(nullptr);
        g_GlobalConfig.SetUserConfig(nullptr);
    }

    // Posted, so the trace keeps the order in which the loop posted.
    bool StartLocal()
    {
        // The mode has to be set before INIT_RUN_QUOTE is handled, as it decides which start-up is
        // run.
        loop->SetMode(true);
        loop->PostMessage(INIT_RUN_QUOTE, 0, nullptr);
        // True only if an answer came in time and its value is 1. The && keeps front() from being
        // called on an empty list after a timeout. False therefore means either a timeout or a
        // failed start; a test that must tell them apart counts INIT_FINISH_QUOTE itself.
        return main.WaitCount(INIT_FINISH_QUOTE, 1, WAIT_MS) && main.Of(INIT_FINISH_QUOTE).front().value == 1;
    }

    // Takes a payload from the pool for one message. Ownership goes to the loop with the message,
    // so each result is to be sent or posted exactly once; one that is kept would show up as still
    // in use in PoolCounts.
    SecurityID_t* Id(const SecurityID_t& id)
    {
        SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
        *payload = id;
        return payload;
    }
    // The list counterpart of Id, with the same ownership rule. The assignment replaces whatever a
    // recycled list may still hold.
    std::list<SecurityID_t>* Ids(const std::list<SecurityID_t>& ids)
    {
        auto* payload = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *payload = ids;
        return payload;
    }

    // Declared first because appDir is initialised from it, and so destroyed last, after the
    // server and the holders that work in the folder.
    TestSupport::TempDir dir;
    const std::wstring appDir;
    std::unique_ptr<SimulatorHarness> server;
    UserConfig userConfig;
    std::string shBonds;
    std::string szBonds;
    ELNtp ntp;
    PinyinTable pinyin;
    std::unique_ptr<DVGeneralInfoHolder> infoHolder;
    std::unique_ptr<DVBlockInfoParser> blocks;
    std::unique_ptr<DVBondInfoHolder> bonds;
    std::unique_ptr<DVBaseFinaHolder> fina;
    std::unique_ptr<DVGBBQHolder> gbbq;
    std::unique_ptr<DVRelationHolder> relation;
    std::unique_ptr<DVSecurityPool> pool;
    // Declared before the loop, which posts to it, so that it is also destroyed after it.
    RecordingLoop main;
    std::unique_ptr<DVQuoteMLoop> loop;
};

// The values of one message code in the order they were recorded, so a comparison with Steps finds
// missing, doubled and swapped steps alike.
std::vector<int> ValuesOf(const RecordingLoop& main, int code)
{
    std::vector<int> values;
    for (const RecordedMessage& m : main.Of(code))
        values.push_back(m.value);
    return values;
}

// The expected progress values, counted from 1: Steps(3) gives {1, 2, 3}.
std::vector<int> Steps(int n)
{
    std::vector<int> steps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        steps[static_cast<std::size_t>(i)] = i + 1;
    return steps;
}

// Gives the position of the first line with exactly this text, or lines.size() if there is none. A
// chain of EXPECT_LT ending in size() thus fails for a missing line as well as for a wrong order.
std::size_t IndexOf(const std::vector<TestSupport::LogLine>& lines, const std::string& text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == text)
            return i;
    return lines.size();
}

// Polls the condition every 5 ms. It is tested before the deadline, so one that already holds
// succeeds whatever the timeout, and it gets a last try after the final sleep. The steady clock
// keeps the limit independent of changes to the system time.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = WAIT_MS)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool HoldsId(const RecordedMessage& m, const SecurityID_t& id)
{
    const auto ids = PayloadOf<std::list<SecurityID_t>>(m);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(DVQuoteMLoop, StepCountIsTheConnectionsAndTheThreeFillersSteps)
{
    // A fixed total: whoever adds or removes a start-up step has to change this number as well.
    EXPECT_EQ(DVQuoteMLoop::GetInitStepCount(), 25);
}

// Quoteforge started again at an earlier minute: after the reconnect the
// minute follows the server's newest tick again, and the day from that
// minute on is dropped, so no trade comes twice or with the later minute.
TEST(DVQuoteMLoop, ALocalServerStartedAgainEarlierDropsTheDayFromItsMinute)
{
    LoopRig rig;
    ASSERT_TRUE(rig.server->Started());
    ASSERT_TRUE(rig.StartLocal());
    rig.server->Tick(12);
    // Sent, not posted: the fill runs on this thread, so the ticks are in the pool when the call
    // returns.
    ASSERT_TRUE(rig.loop->SendMessage(FILLER_TDP, 0, rig.Id(ZSYH)));
    std::list<TDPData_t> ticks;
    rig.pool->GetSecurity(ZSYH)->GetTDPData(ticks);
    ASSERT_FALSE(ticks.empty());
    // Makes sure there is something to drop. Without a tick at minute 600 or later, the check
    // after the reconnect would hold even if nothing had been removed.
    ASSERT_GE(ticks.back().time, START_MINUTE);

    // 600 - 15 = 585, or 09:45, well before the ticks already held.
    constexpr int EARLIER = START_MINUTE - 15;
    // The start minute is changed while the server is down, so the loop meets the earlier time
    // only through the reconnect.
    rig.server->StopServer();
    rig.server->Loop().SendMessage(VS_SET_STARTTIME, EARLIER, nullptr);
    ASSERT_TRUE(rig.server->StartServer());
    ASSERT_TRUE(rig.loop->SendMessage(QUOTE_RECONNECT, 0, nullptr));
    const int minute = rig.ntp.GetMinuteOfDay();
    // A minute of tolerance on both sides, 584 to 586, since the clock can pass a minute boundary
    // between the reconnect and this reading.
    EXPECT_GE(minute, EARLIER - 1);
    EXPECT_LE(minute, EARLIER + 1);
    rig.pool->GetSecurity(ZSYH)->GetTDPData(ticks);
    for (const TDPData_t& tick : ticks)
        EXPECT_LT(tick.time, minute);

    // The replayed trades come at the server's minute, after what was kept.
    rig.server->Tick(6);
    // New trades are fetched with a real-time fill this time, so they are added to the day that
    // was just cut.
    ASSERT_TRUE(rig.loop->SendMessage(FILLER_RT, 0, rig.Id(ZSYH)));
    rig.pool->GetSecurity(ZSYH)->GetTDPData(ticks);
    ASSERT_FALSE(ticks.empty());
    // At most minute 587. A tick from the first run, at 600 or later, would break this limit.
    EXPECT_LE(ticks.back().time, EARLIER + 2);
    // Several trades may share a minute; the check only rejects a tick that is earlier than the
    // one before it.
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end(),
                               [](const TDPData_t& a, const TDPData_t& b) { return a.time < b.time; }));
}

// A whole local session, step by step: start-up, workers, requests, a lost
// and regained server, shut-down.
TEST(DVQuoteMLoop, LocalSessionAgainstTheSimulator)
{
    // Created before the rig, so that it records the start-up and is still there while the rig
    // shuts down.
    TestSupport::LogCapture log;
    // Prints the captured log up to level 4 if the test has failed. As a local object it also runs
    // when an ASSERT leaves the test early, and being declared before the rig it prints after the
    // rig's shut-down, so those lines are included.
    struct DumpOnFailure {
        TestSupport::LogCapture& log;
        ~DumpOnFailure()
        {
            if (::testing::Test::HasFailure())
                for (const auto& line : log.Lines())
                    if (line.level <= 4)
                        std::cerr << line.level << " " << line.tag << ": " << line.text << "\n";
        }
    } dump{log};
    LoopRig rig;
    ASSERT_TRUE(rig.server->Started());
    ASSERT_TRUE(rig.StartLocal());

    // The stored reference data, every step posted once, before the answer.
    EXPECT_EQ(ValuesOf(rig.main, INIT_CODELIST_STEP), Steps(3));
    EXPECT_EQ(ValuesOf(rig.main, INIT_ZHB_STEP), Steps(5));
    EXPECT_EQ(ValuesOf(rig.main, INIT_BASEDBF_STEP), Steps(10));
    const auto trace = rig.main.Messages();
    // Everything from the final answer onwards must be free of step messages. StartLocal has
    // already shown that the answer exists, so the range is not empty.
    const auto finish = std::find_if(trace.begin(), trace.end(),
                                     [](const RecordedMessage& m) { return m.code == INIT_FINISH_QUOTE; });
    EXPECT_TRUE(std::none_of(finish, trace.end(), [](const RecordedMessage& m) {
        return m.code == INIT_CODELIST_STEP || m.code == INIT_ZHB_STEP || m.code == INIT_BASEDBF_STEP;
    }));
    // The date has to reach three places: the holder, the global configuration, which the rig had
    // set to 0, and the transport.
    EXPECT_EQ(rig.infoHolder->GetTradeDate(), static_cast<uint32_t>(DAY));
    EXPECT_EQ(g_GlobalConfig.GetTradeDate(), DAY);
    EXPECT_EQ(rig.loop->TEST_Transport().GetTradeDate(), DAY);

    // The server time continues from the newest tick of the index package.
    uint16_t packageMinute = 0;
    std::tm packageTime{};
    rig.loop->TEST_PackageFiller().GetPackageTime(packageMinute, packageTime);
    std::list<TDPData_t> ticks;
    rig.pool->GetSecurity(SHINDEX)->GetTDPData(ticks);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(packageMinute, ticks.back().time);
    EXPECT_GE(packageMinute, START_MINUTE - 1);
    // The clock runs on between the tick and this line, so one passed minute is accepted; a
    // negative difference is not.
    const int sinceStart = rig.ntp.GetMinuteOfDay() - packageMinute;
    EXPECT_TRUE(sinceStart == 0 || sinceStart == 1) << sinceStart;

    // The workers, in order; the block manager waits for BLOCK_RUN.
    rig.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
    // The post returns at once, so the test waits for the line of the last worker to start. The
    // snapshot taken after it then holds the earlier lines too.
    ASSERT_TRUE(waitUntil([&] { return !log.Starting("Start DVBlockManager").empty(); }, WAIT_MS));
    const auto lines = log.Lines();
    const std::size_t index = IndexOf(lines, "Start DVIndexMonitor");
    const std::size_t rt = IndexOf(lines, "Start DVRTMonitor");
    const std::size_t bond = IndexOf(lines, "Start DVUnBondFiller");
    const std::size_t block = IndexOf(lines, "Start DVBlockManager");
    EXPECT_LT(index, rt);
    EXPECT_LT(rt, bond);
    EXPECT_LT(bond, block);
    EXPECT_LT(block, lines.size());

    // The bond thread's one pass: the server has no F10 lists, so both
    // bond files are written back as they were.
    ASSERT_TRUE(waitUntil([&] { return rig.loop->TEST_BondThread().IsStopped(); }));
    // Guards the comparison below: two files that could not be read would both give an empty text
    // and look equal.
    EXPECT_FALSE(rig.shBonds.empty());
    EXPECT_TRUE(TestSupport::ReadFile(rig.dir.file("BondDB/SHBond.xml")) == rig.shBonds);
    EXPECT_TRUE(TestSupport::ReadFile(rig.dir.file("BondDB/SZBond.xml")) == rig.szBonds);
    // Shows that the pass really tried a bond and failed, so unchanged files do not simply mean
    // that nothing ran.
    EXPECT_TRUE(log.Contains(1, "Fill SH  010107  bond info failed!"));

    // One answer each, carrying the request's payload.
    rig.loop->PostMessage(FILLER_RT, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_TSPPACKAGE, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_TDP, 0, rig.Id(ZSYH));
    rig.loop->PostMessage(FILLER_F10_LIST, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_K, 0, rig.Id(PAYH));
    for (int code : {FILLER_TSPPACKAGE_NOTIFY, FILLER_TDP_NOTIFY, FILLER_F10_LIST_NOTIFY, FILLER_K_NOTIFY})
        ASSERT_TRUE(rig.main.WaitCount(code, 1, WAIT_MS)) << MessageName(static_cast<unsigned>(code));
    // Real-time notifications can also come from the monitor, which is already running. A plain
    // count would prove nothing, so the test looks for one whose list is exactly the requested
    // stock.
    ASSERT_TRUE(rig.main.WaitFor(
        [](const std::vector<RecordedMessage>& all) {
            return std::any_of(all.begin(), all.end(), [](const RecordedMessage& m) {
                return m.code == FILLER_RT_NOTIFY && PayloadOf<std::list<SecurityID_t>>(m) ==
                                                         std::list<SecurityID_t>{PFYH};
            });
        },
        WAIT_MS));
    EXPECT_EQ(PayloadOf<SecurityID_t>(rig.main.Of(FILLER_TDP_NOTIFY).front()), ZSYH);
    EXPECT_EQ(PayloadOf<SecurityID_t>(rig.main.Of(FILLER_K_NOTIFY).front()), PAYH);
    EXPECT_TRUE(log.Contains(4, "Fill K SZ  000001  from repository"));
    RTData_t quote;
    rig.pool->GetSecurity(PFYH)->GetRTData(quote);
    EXPECT_GT(quote.lastPrice, 0);
    std::list<TDPData_t> zsyhTicks;
    rig.pool->GetSecurity(ZSYH)->GetTDPData(zsyhTicks);
    EXPECT_FALSE(zsyhTicks.empty());
    // The vector belongs to the security and may be read only until UnlockKData. The size check is
    // an EXPECT because a failing ASSERT would return with the data still locked.
    const std::vector<DayData_t>* days = rig.pool->GetSecurity(PAYH)->LockKData(0);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->size(), 3u);
    rig.pool->GetSecurity(PAYH)->UnlockKData(0);

    // Subscribed: the monitor's sweeps bring notifications holding the stock.
    rig.loop->PostMessage(RTMONITOR_ADD_SECURITYMONITOR, 0, rig.Ids({ZSYH, PAYH}));
    ASSERT_TRUE(rig.main.WaitFor(
        [](const std::vector<RecordedMessage>& all) {
            // Both stocks have to be in the same list, as they were subscribed together.
            return std::any_of(all.begin(), all.end(), [](const RecordedMessage& m) {
                return m.code == FILLER_RT_NOTIFY && HoldsId(m, ZSYH) && HoldsId(m, PAYH);
            });
        },
        WAIT_MS));

    // A server-sorted page of group 0 once the block manager runs.
    const std::size_t listsBefore = rig.main.Count(BLOCK_CUR_LIST);
    BlockPar* par = BlockParPool().Acquire();
    *par = BlockPar();
    par->blockKind = 0;
    par->firstRow = 0;
    par->rowCount = 10;
    // Queued ahead of BLOCK_RUN, so the parameters are in place when the manager begins to work.
    rig.loop->PostMessage(BLOCK_SETPAR, 0, par);
    rig.loop->PostMessage(BLOCK_RUN, 0, nullptr);
    ASSERT_TRUE(rig.main.WaitFor(
        [&](const std::vector<RecordedMessage>& all) {
            std::size_t lists = 0;
            for (const RecordedMessage& m : all)
                if (m.code == BLOCK_CUR_LIST && !PayloadOf<std::list<SecurityID_t>>(m).empty())
                    ++lists;
            return lists > 0 && all.size() > listsBefore;
        },
        WAIT_MS));

    // The server goes: one connection error; back, a reconnect succeeds and
    // fills work again.
    rig.server->StopServer();
    // The test sends no request while the server is down; the error has to come from the running
    // loop and its workers.
    ASSERT_TRUE(rig.main.WaitCount(QUOTE_CONNECTION_ERROR, 1, WAIT_MS));
    ASSERT_TRUE(rig.server->StartServer());
    EXPECT_TRUE(rig.loop->SendMessage(QUOTE_RECONNECT, 0, nullptr));
    // Still one: neither further failing workers nor the reconnect may add a second error.
    EXPECT_EQ(rig.main.Count(QUOTE_CONNECTION_ERROR), 1u);
    rig.server->Tick(12);
    RTData_t before;
    rig.pool->GetSecurity(PFYH)->GetRTData(before);
    // Only a lower bound, because the monitor's notifications are counted too. The update counter
    // below is what shows that the quote was filled again.
    const std::size_t rtBefore = rig.main.Count(FILLER_RT_NOTIFY);
    ASSERT_TRUE(rig.loop->SendMessage(FILLER_RT, 0, rig.Id(PFYH)));
    EXPECT_TRUE(rig.main.WaitCount(FILLER_RT_NOTIFY, rtBefore + 1, WAIT_MS));
    RTData_t after;
    rig.pool->GetSecurity(PFYH)->GetRTData(after);
    EXPECT_NE(after.block.stock.updateCounter, before.block.stock.updateCounter);

    // Shut-down: the workers stop in order, then nothing is handled.
    ASSERT_TRUE(rig.loop->SendMessage(PROGRAM_EXIT, 0, nullptr));
    const auto stopLines = log.Lines();
    const std::size_t s1 = IndexOf(stopLines, "Stop DVBlockManager");
    const std::size_t s2 = IndexOf(stopLines, "Stop DVUnBondFiller");
    const std::size_t s3 = IndexOf(stopLines, "Stop DVRTMonitor");
    const std::size_t s4 = IndexOf(stopLines, "Stop DVIndexMonitor");
    EXPECT_LT(s1, s2);
    EXPECT_LT(s2, s3);
    EXPECT_LT(s3, s4);
    EXPECT_LT(s4, stopLines.size());
    EXPECT_FALSE(rig.loop->TEST_RTMonitor().IsRunning());
    EXPECT_FALSE(rig.loop->TEST_BlockManager().IsRunning());
    // The total after the exit. A sent request must then be refused and a posted one dropped; Stop
    // lets the queue run out before the total is compared again.
    const std::size_t answers = rig.main.Messages().size();
    EXPECT_FALSE(rig.loop->SendMessage(QUOTE_GET_K_MODE, 0, nullptr));
    rig.loop->PostMessage(QUOTE_GET_K_MODE, 0, nullptr);
    rig.loop->Stop();
    EXPECT_EQ(rig.main.Count(QUOTE_K_MODE), 0u);
    EXPECT_EQ(rig.main.Messages().size(), answers);
}

} // namespace

namespace {

// One message of a sequence: its payload is taken from its pool. A sent
// message runs at once on the test's thread, ahead of any still queued, so a
// sequence mixes the two only where the order does not matter.
enum class Payload { NONE, ID, IDS, F10_ITEM, K_PAR, BLOCK_PAR };
// Only the code is required: {QUOTE_GET_K_MODE} is posted with value 0 and no payload, while
// {FILLER_K, 0, Payload::NONE, true, false} is sent and must be refused. For a posted step the
// result is not looked at.
struct Step
{
    int code;
    int value = 0;
    Payload payload = Payload::NONE;
    bool sync = false;
    bool result = true;  // what the loop returns for a sent message
};
// An answer the main loop must have received, with its count (0: none).
struct Answer
{
    int code;
    std::size_t count = 1;
    int value = -1;  // -1: any
};
struct Sequence
{
    const char* name;
    bool local;
    std::vector<Step> steps;
    std::vector<Answer> answers;  // and nothing else
    std::vector<const char*> logLines = {};
    // Called with the loop still in existence, after its messages have been handled, to look at
    // state that no answer shows.
    std::function<void(DVQuoteMLoop&)> check = nullptr;
};

// The member initialisers read the pools, so constructing an object takes a snapshot. Tests
// compare two snapshots instead of expecting zero, as the pools are shared by the whole process
// and others may hold payloads.
struct PoolCounts
{
    std::size_t ids = PayloadPool<SecurityID_t>().InUse();
    std::size_t lists = PayloadPool<std::list<SecurityID_t>>().InUse();
    std::size_t items = F10ItemRequestPool().InUse();
    std::size_t kPars = RepositoryKParPool().InUse();
    std::size_t blockPars = BlockParPool().InUse();
    bool operator==(const PoolCounts& o) const
    {
        return ids == o.ids && lists == o.lists && items == o.items && kPars == o.kPars && blockPars == o.blockPars;
    }
};

// Returns a void pointer as the loop takes it, so the kind named in a step has to be the type its
// code expects. The caller must hand the result over with a message; NONE gives null. Both PFYH
// and the resets matter: the log lines in the table name 600000, and a recycled object could carry
// old values.
void* TakePayload(Payload kind)
{
    switch (kind) {
    case Payload::ID: {
        auto* id = PayloadPool<SecurityID_t>().Acquire();
        *id = PFYH;
        return id;
    }
    case Payload::IDS: {
        auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *ids = {PFYH, PAYH};
        return ids;
    }
    case Payload::F10_ITEM: {
        auto* item = F10ItemRequestPool().Acquire();
        item->id = PFYH;
        item->item = F10Item();
        return item;
    }
    case Payload::K_PAR: {
        auto* par = RepositoryKParPool().Acquire();
        *par = RepositoryKPar_t();
        return par;
    }
    case Payload::BLOCK_PAR: {
        auto* par = BlockParPool().Acquire();
        *par = BlockPar();
        return par;
    }
    case Payload::NONE:
        break;
    }
    return nullptr;
}

// The last answer of every sequence, posted after its steps, so the main
// loop has everything once it arrives.
constexpr int MARKER = REPOSITORY_GET_TSPSTEP;
// The check for unexpected messages skips this code, so a sequence cannot use it as an answer of
// its own.
constexpr int MARKER_ANSWER = REPOSITORY_TSP_STEP;

// Built once, on the first call. Rows do not depend on each other, since every one runs on a fresh
// rig.
const std::vector<Sequence>& Sequences()
{
    static const std::vector<Sequence> table = {
        {"K mode asked, posted", false, {{QUOTE_GET_K_MODE}}, {{QUOTE_K_MODE, 1, 0}}},
        {"K mode asked, sent", false, {{QUOTE_GET_K_MODE, 0, Payload::NONE, true}}, {{QUOTE_K_MODE, 1, 0}}},
        {"K mode set, then asked", false, {{QUOTE_SET_K_MODE, 1, Payload::NONE, true}, {QUOTE_GET_K_MODE, 0, Payload::NONE, true}},
         {{QUOTE_K_MODE, 1, 1}}},
        {"K mode set and cleared", false, {{QUOTE_SET_K_MODE, 1}, {QUOTE_SET_K_MODE, 0}, {QUOTE_GET_K_MODE}},
         {{QUOTE_K_MODE, 1, 0}}},
        {"local server: K mode reads on though off", true, {{QUOTE_GET_K_MODE}}, {{QUOTE_K_MODE, 1, 1}}},
        {"real-time fill, route running", false, {{FILLER_RT, 0, Payload::ID}}, {{FILLER_RT_NOTIFY, 1, 0}}},
        {"real-time fill, route stopped: filled, nothing posted, list back",
         false,
         {{QUOTE_STOP_NORMAL_ROUTE}, {FILLER_RT, 0, Payload::ID}},
         {},
         {},
         [](DVQuoteMLoop& loop) {
             // Stopping the route pauses the notifications with it, which is why the fill in this
             // sequence has no answer.
             EXPECT_TRUE(loop.TEST_RoutePaused());
             EXPECT_TRUE(loop.TEST_NotificationsPaused());
         }},
        {"route stopped and resumed",
         false,
         {{QUOTE_STOP_NORMAL_ROUTE}, {QUOTE_RESUME_NORMAL_ROUTE}, {FILLER_RT, 0, Payload::ID}},
         {{FILLER_RT_NOTIFY, 1, 0}},
         {},
         [](DVQuoteMLoop& loop) {
             // Resuming has to lift both pauses; the single notification of this row depends on
             // it.
             EXPECT_FALSE(loop.TEST_RoutePaused());
             EXPECT_FALSE(loop.TEST_NotificationsPaused());
         }},
        {"local server: K download answered at once, nothing paused",
         true,
         {{REPOSITORY_START_KDOWNLOAD}},
         {{REPOSITORY_K_RESULT, 1, 0}},
         {},
         [](DVQuoteMLoop& loop) { EXPECT_FALSE(loop.TEST_RoutePaused()); }},
        {"local server: time-share download answered at once",
         true,
         {{REPOSITORY_START_TSPDOWNLOAD, 0, Payload::NONE, true}},
         {{REPOSITORY_TSP_RESULT, 1, 0}},
         {},
         [](DVQuoteMLoop& loop) { EXPECT_FALSE(loop.TEST_RoutePaused()); }},
        {"block list right after start-up is empty", false, {{BLOCK_ASK_LIST}}, {{BLOCK_CUR_LIST, 1, 0}}},
        {"block parameters and pauses answer nothing",
         false,
         {{BLOCK_SETPAR, 0, Payload::BLOCK_PAR}, {BLOCK_PAUSE}, {BLOCK_RUN}, {BLOCK_PAUSE}},
         {}},
        {"subscriptions answer nothing; their lists go back",
         false,
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, Payload::IDS}, {RTMONITOR_FLUSHCHANGE},
          {RTMONITOR_DEL_SECURITYMONITOR, 0, Payload::IDS}},
         {}},
        {"local server: K from the repository",
         true,
         {{FILLER_K, 0, Payload::ID}},
         {{FILLER_K_NOTIFY, 1, 0}},
         {"Fill K SH  600000  from repository"}},
        {"K mode on: K from the repository",
         false,
         {{QUOTE_SET_K_MODE, 1}, {FILLER_K, 0, Payload::ID}},
         {{FILLER_K_NOTIFY, 1, 0}},
         {"Fill K SH  600000  from repository"}},
        {"K mode off: K from the net, answered though the fill fails",
         false,
         {{FILLER_K, 0, Payload::ID, true}},
         {{FILLER_K_NOTIFY, 1, 0}},
         {"Fill K SH  600000  from net"}},
        {"local server: history time-share answered without a request",
         true,
         {{FILLER_HISTSP, 20240306, Payload::ID}},
         {{FILLER_HISTSP_NOTIFY, 1, 0}},
         {"not served by local server"}},
        {"local server: F10 item answered without a request",
         true,
         {{FILLER_F10_ITEM, 0, Payload::F10_ITEM}},
         {{FILLER_F10_ITEM_NOTIFY, 1, 0}},
         {"not served by local server"}},
        {"series requests answered once each, connection down",
         false,
         {{FILLER_TSPPACKAGE, 0, Payload::ID}, {FILLER_TDP, 0, Payload::ID, true}, {FILLER_F10_LIST, 0, Payload::ID},
          {FILLER_HISTSP, 20240306, Payload::ID}, {FILLER_F10_ITEM, 0, Payload::F10_ITEM, true}},
         {{FILLER_TSPPACKAGE_NOTIFY}, {FILLER_TDP_NOTIFY}, {FILLER_F10_LIST_NOTIFY}, {FILLER_HISTSP_NOTIFY},
          {FILLER_F10_ITEM_NOTIFY}}},
        {"repository steps asked",
         false,
         {{REPOSITORY_SET_KPAR, 0, Payload::K_PAR}, {REPOSITORY_GET_K_OPSTEP}, {REPOSITORY_GET_K_TOTALSTEP, 0,
                                                                                  Payload::NONE, true}},
         {{REPOSITORY_K_OPSTEP, 1, 0}, {REPOSITORY_K_TOTALSTEP, 1}}},
        {"a request without its payload is refused and answered by nothing",
         false,
         {{FILLER_K, 0, Payload::NONE, true, false}, {FILLER_RT, 0, Payload::NONE, true, false},
          {BLOCK_SETPAR, 0, Payload::NONE, true, false}, {RTMONITOR_ADD_SECURITYMONITOR, 0, Payload::NONE, true, false}},
         {}},
        {"unknown and foreign codes are ignored", false, {{0x0777, 0, Payload::NONE, true}, {FILLER_RT_NOTIFY}}, {}},
        {"after the exit nothing is handled or answered",
         false,
         {{PROGRAM_EXIT, 0, Payload::NONE, true}, {QUOTE_GET_K_MODE, 0, Payload::NONE, true, false},
          {QUOTE_GET_K_MODE}, {FILLER_RT, 0, Payload::ID}},
         {}},
    };
    return table;
}

// Runs each row on a new rig without a server: feed the steps, wait until all are handled, then
// compare the answers in both directions, the log lines, the state and the payload pools.
TEST(DVQuoteMLoop, MessageSequences)
{
    for (const Sequence& sequence : Sequences()) {
        SCOPED_TRACE(sequence.name);
        LoopRig fresh(false);
        TestSupport::LogCapture log;
        // Taken before the first payload, so everything the steps take out must be back at the
        // end.
        const PoolCounts before;
        fresh.loop->SetMode(sequence.local);
        bool exited = false;
        for (const Step& step : sequence.steps) {
            void* data = TakePayload(step.payload);
            if (step.sync) {
                EXPECT_EQ(fresh.loop->SendMessage(step.code, step.value, data), step.result)
                    << MessageName(static_cast<unsigned>(step.code));
            } else {
                fresh.loop->PostMessage(step.code, step.value, data);
            }
            exited = exited || step.code == PROGRAM_EXIT;
        }
        // After an exit the marker would be dropped like any other message and the wait would time
        // out. Stop is used there instead.
        if (exited) {
            fresh.loop->Stop();  // the queue drains, every message dropped
        } else {
            // Queued behind the steps, so its answer shows that all posted ones have been handled.
            fresh.loop->PostMessage(MARKER, 0, nullptr);
            ASSERT_TRUE(fresh.main.WaitCount(MARKER_ANSWER, 1, WAIT_MS));
        }
        // Stopped before the results are read, so that nothing more is recorded while they are
        // compared.
        fresh.main.Stop();
        std::map<int, std::size_t> expected;
        for (const Answer& answer : sequence.answers) {
            expected[answer.code] = answer.count;
            const auto got = fresh.main.Of(answer.code);
            EXPECT_EQ(got.size(), answer.count) << MessageName(static_cast<unsigned>(answer.code));
            for (const RecordedMessage& m : got) {
                // Negative stands for any value, so a row cannot demand a particular negative one.
                if (answer.value >= 0) {
                    EXPECT_EQ(m.value, answer.value) << MessageName(static_cast<unsigned>(answer.code));
                }
            }
        }
        // The reverse direction: each recorded message must be of a code the row lists. A row with
        // no answers therefore demands silence.
        for (const RecordedMessage& m : fresh.main.Messages()) {
            if (m.code == MARKER_ANSWER)
                continue;
            EXPECT_TRUE(expected.count(m.code)) << "unexpected " << MessageName(static_cast<unsigned>(m.code));
        }
        for (const char* line : sequence.logLines)
            EXPECT_TRUE(log.Contains(4, line)) << line;
        if (sequence.check)
            sequence.check(*fresh.loop);
        // Covers refused, dropped and ignored messages too: whatever happens to a message, its
        // payload has to go back.
        EXPECT_TRUE(PoolCounts() == before) << "a payload was not given back";
    }
}

// Two fillers failing at the same moment on two threads, and more: one
// QUOTE_FORMAT_ERROR in the life of the loop.
TEST(DVQuoteMLoop, FormatErrorPostedOnceFromManyThreads)
{
    // No server is needed, because the callback is called directly, as a filler on a foreign
    // thread would do.
    LoopRig rig(false);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 100; ++i)
                rig.loop->OnFormatError();
        });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    // Posted after the join, so whatever the 800 calls posted comes before the marker's answer and
    // the count is final.
    rig.loop->PostMessage(MARKER, 0, nullptr);
    ASSERT_TRUE(rig.main.WaitCount(MARKER_ANSWER, 1, WAIT_MS));
    EXPECT_EQ(rig.main.Count(QUOTE_FORMAT_ERROR), 1u);
}

// A local start whose stored files do not load fails without going on to
// the server's data.
TEST(DVQuoteMLoop, LocalStartWithoutStoredFilesFails)
{
    // One new rig per file, so each file is the only one missing in its run.
    for (const char* missing : {"vipdoc/data/SH.cl", "data/base_fina", "data/gbbq"}) {
        SCOPED_TRACE(missing);
        LoopRig rig;
        ASSERT_TRUE(rig.server->Started());
        // Removed once the rig stands: the holders are already constructed, and it is the start-up
        // that has to notice the loss.
        std::filesystem::remove(rig.dir.file(missing));
        EXPECT_FALSE(rig.StartLocal());
        // StartLocal also returns false on a timeout. Exactly one answer with value 0 proves that
        // the start failed and said so.
        ASSERT_EQ(rig.main.Count(INIT_FINISH_QUOTE), 1u);
        EXPECT_EQ(rig.main.Of(INIT_FINISH_QUOTE).front().value, 0);
        // No step of the code list or the base data was reported, so the start ended before it
        // came to them.
        EXPECT_EQ(rig.main.Count(INIT_CODELIST_STEP), 0u);
        EXPECT_EQ(rig.main.Count(INIT_BASEDBF_STEP), 0u);
    }
}

// Nothing listens: the start-up answers 0.
TEST(DVQuoteMLoop, RefusedConnectionFailsTheStart)
{
    LoopRig rig(false);
    rig.loop->SetMode(true);
    // Sent, so the start runs on this thread and its failure is seen in the return value as well
    // as in the answer.
    EXPECT_FALSE(rig.loop->SendMessage(INIT_RUN_QUOTE, 0, nullptr));
    ASSERT_EQ(rig.main.Count(INIT_FINISH_QUOTE), 1u);
    EXPECT_EQ(rig.main.Of(INIT_FINISH_QUOTE).front().value, 0);
}

} // namespace

namespace {

// The running time from the environment: "30" gives 30 seconds. Unset, zero, negative or
// non-numeric text all give 2, as atoi returns 0 for text without a leading number.
int stressSeconds()
{
    const char* text = std::getenv("DV_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

// The loop and all its workers against the simulator while four threads
// post and send requests of every kind; run under ThreadSanitizer as well.
// Every request is answered once, and every payload comes back.
TEST(DVQuoteMLoop, FourThreadsPostAndSendWhileTheWorkersRun)
{
    TestSupport::LogCapture log;
    LoopRig rig;
    ASSERT_TRUE(rig.server->Started());
    ASSERT_TRUE(rig.StartLocal());
    rig.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
    const PoolCounts before;

    const std::vector<SecurityID_t> ids = {PFYH, ZSYH, PAYH, SecurityID_t(SZ, "000002"), SecurityID_t(SH, "601398")};
    // The order is shared with requests and notifies: index i means the same kind of request in
    // all three, so a new kind must be added to each.
    const std::vector<int> answered = {FILLER_TSPPACKAGE, FILLER_TDP, FILLER_K, FILLER_F10_LIST};
    std::atomic<int> requests[4] = {};
    std::atomic<bool> stop{false};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Starts each thread at another point of the pattern. Thread 1 begins with n = 7920:
            // remainder 0 by 9, so an answered request; 7920 / 9 = 880, remainder 0 by 4, so
            // FILLER_TSPPACKAGE; remainder 0 by 5, so the first stock.
            unsigned n = static_cast<unsigned>(t) * 7919u;
            while (std::chrono::steady_clock::now() < until) {
                ++n;
                // Tied to the switch below, since 3 divides 9: cases 0, 3 and 6 are always sent,
                // the others always posted. Cases 0 and 1 share a body, so the counted requests go
                // both ways.
                const bool sync = (n % 3) == 0;
                const auto send = [&](int code, int value, void* data) {
                    if (sync)
                        rig.loop->SendMessage(code, value, data);
                    else
                        rig.loop->PostMessage(code, value, data);
                };
                const SecurityID_t& id = ids[n % ids.size()];
                switch (n % 9) {
                case 0:
                case 1: {
                    const std::size_t which = (n / 9) % answered.size();
                    // Counted per kind for the comparison at the end; atomic because four threads
                    // add to it.
                    requests[which].fetch_add(1);
                    send(answered[which], 0, rig.Id(id));
                    break;
                }
                case 2:
                    // Not counted: a stopped route suppresses its notification, and the monitor
                    // posts the same code on its own.
                    send(FILLER_RT, 0, rig.Id(id));
                    break;
                case 3:
                    send(RTMONITOR_ADD_SECURITYMONITOR, 0, rig.Ids({id}));
                    break;
                case 4:
                    send(RTMONITOR_DEL_SECURITYMONITOR, 0, rig.Ids({id}));
                    break;
                case 5: {
                    BlockPar* par = BlockParPool().Acquire();
                    *par = BlockPar();
                    // The round n / 9 selects the variant. n = 14 is round 1: kind 0, then
                    // BLOCK_RUN. n = 5 is round 0: kind 6, then BLOCK_PAUSE.
                    par->blockKind = (n / 9) % 2 ? 0 : 6;
                    par->rowCount = 10;
                    send(BLOCK_SETPAR, 0, par);
                    send((n / 9) % 3 ? BLOCK_RUN : BLOCK_PAUSE, 0, nullptr);
                    break;
                }
                case 6:
                    // Odd rounds stop the route and even ones resume it, so fills and monitor
                    // sweeps meet both states.
                    send((n / 9) % 2 ? QUOTE_STOP_NORMAL_ROUTE : QUOTE_RESUME_NORMAL_ROUTE, 0, nullptr);
                    break;
                case 7:
                    send(BLOCK_ASK_LIST, 0, nullptr);
                    break;
                default:
                    send(QUOTE_SET_K_MODE, static_cast<int>(n % 2), nullptr);
                    break;
                }
                // Moves the market on now and then, so the workers and fills find new data while
                // the requests come in.
                if (n % 5 == 0)
                    rig.server->Tick(1);
                // Both pumps handle one message a millisecond: four threads
                // at this pace leave room for the workers' notifications.
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    (void)stop;
    // All threads have been joined, so every request is ahead of the marker in the queue. The wait
    // is longer than WAIT_MS because a backlog may have to be worked off first.
    rig.loop->PostMessage(MARKER, 0, nullptr);
    ASSERT_TRUE(rig.main.WaitCount(MARKER_ANSWER, 1, 60000));
    const int notifies[] = {FILLER_TSPPACKAGE_NOTIFY, FILLER_TDP_NOTIFY, FILLER_K_NOTIFY, FILLER_F10_LIST_NOTIFY};
    // Equality, not a minimum: a lost answer and a doubled one both fail.
    for (std::size_t i = 0; i < answered.size(); ++i)
        EXPECT_EQ(rig.main.Count(notifies[i]), static_cast<std::size_t>(requests[i].load()))
            << MessageName(static_cast<unsigned>(notifies[i]));
    // Workers, loop and recorder are stopped in this order before the last checks, so no payload
    // is still on its way when the pools are compared.
    ASSERT_TRUE(rig.loop->SendMessage(PROGRAM_EXIT, 0, nullptr));
    rig.loop->Stop();
    rig.main.Stop();
    EXPECT_EQ(rig.main.Count(QUOTE_CONNECTION_ERROR), 0u);
    // The pace of the threads must keep the queues within their length; an overflow would cost
    // messages and make the counts above meaningless.
    EXPECT_TRUE(log.Starting("Message queue over length").empty());
    EXPECT_TRUE(PoolCounts() == before) << "a payload was not given back";
}

} // namespace

} // namespace DVQuoteMLoop_test
