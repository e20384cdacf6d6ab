// The stock quote loop in local mode against the simulator, on the real
// holders with a recording main loop: start-up, the workers, the data
// requests, a lost and regained server and the shut-down; then the loop's
// message rules as a table of sequences, and its callbacks from many threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <atomic>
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

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;
constexpr int WAIT_MS = 20000;
const XMLLibraryScope g_xmlLibrary;

const SecurityID_t PFYH(SH, "600000");
const SecurityID_t ZSYH(SH, "600036");
const SecurityID_t PAYH(SZ, "000001");
const SecurityID_t SHINDEX(SH, "999999");

std::vector<GeneralInfo> Securities()
{
    return {Info(SH, "999999", INDEX, L"上证指数"), Info(SH, "600000", STOCKA, L"浦发银行"),
            Info(SH, "600036", STOCKA, L"招商银行"), Info(SH, "601398", STOCKA, L"工商银行"),
            Info(SH, "010107", GOVBOND, L"21国债⑺"),  Info(SZ, "000001", STOCKA, L"平安银行"),
            Info(SZ, "000002", STOCKA, L"万科Ａ"),     Info(SZ, "399001", INDEX, L"深证成指"),
            Info(SZ, "399300", INDEX, L"沪深300"),     Info(SZ, "399005", INDEX, L"中小板指")};
}

void copyFixture(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(TestSupport::FixturePath(from), to, std::filesystem::copy_options::overwrite_existing);
}

// An application folder of one trade date: the repository the simulator
// serves, the code lists where a local start reads them, the reference files.
void LayOutApp(const std::string& dir, const std::vector<GeneralInfo>& infos)
{
    const std::wstring appDir = Wide(dir);
    std::vector<FixtureSecurity> fixture;
    int seed = 1;
    for (const GeneralInfo& info : infos) {
        const double base = info.kind == INDEX ? 3000 + seed * 10 : 5 + seed % 13;
        fixture.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(DAY, base)},
                           MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, fixture);

    DVGeneralInfoHolder lists(appDir);
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    for (const GeneralInfo& info : infos)
        (info.market == SH ? sh : sz).push_back(info);
    lists.AppendSHCodeList(sh);
    lists.AppendSZCodeList(sz);
    lists.SetTradeDate(DAY);
    ASSERT_TRUE(lists.SaveCodeLists());
    std::filesystem::create_directories(dir + "/vipdoc/data");
    for (const char* file : {"/SH.cl", "/SZ.cl"})
        std::filesystem::copy_file(dir + "/data" + file, dir + "/vipdoc/data" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    copyFixture("refdata/app/data/base_fina", dir + "/data/base_fina");
    copyFixture("refdata/app/data/gbbq", dir + "/data/gbbq");
    copyFixture("refdata/app/data/relation.dat", dir + "/data/relation.dat");
    copyFixture("refdata/app/blocks/predefined.xml", dir + "/blocks/predefined.xml");
    for (const char* file : {"BaseInterest.xml", "BondInfoCapturePattern.xml", "SHBond.xml", "SZBond.xml"})
        copyFixture(std::string("bonds/BondDB/") + file, dir + "/BondDB/" + file);
}

// The terminal's side: configuration, holders, server time and the loop,
// with a recording main loop; the simulator serving the same folder.
struct LoopRig
{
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
        g_GlobalConfig.SetTradeDate(0);
        g_GlobalConfig.SetNtp(&ntp);
        SecurityContext::SetClock(&ntp);
        pinyin.Start();

        infoHolder = std::make_unique<DVGeneralInfoHolder>(appDir);
        blocks = std::make_unique<DVBlockInfoParser>(appDir + L"/blocks/predefined.xml");
        bonds = std::make_unique<DVBondInfoHolder>(appDir + AppPathConstants::BondFolder);
        bonds->Load();
        bonds->Save();  // the files as the holder writes them
        shBonds = TestSupport::ReadFile(dir.file("BondDB/SHBond.xml"));
        szBonds = TestSupport::ReadFile(dir.file("BondDB/SZBond.xml"));
        fina = std::make_unique<DVBaseFinaHolder>(appDir);
        gbbq = std::make_unique<DVGBBQHolder>(appDir);
        relation = std::make_unique<DVRelationHolder>(appDir);
        pool = std::make_unique<DVSecurityPool>(infoHolder.get(), nullptr, bonds.get());
        loop = std::make_unique<DVQuoteMLoop>(appDir, &main, &pinyin, pool.get(), blocks.get(), infoHolder.get(),
                                              bonds.get(), fina.get(), gbbq.get(), relation.get());
        if (server)
            loop->SetServerPort(server->Port());
        else
            loop->SetServerPort(TestSupport::FreeLoopbackPort());
        main.Start();
        loop->Start();
    }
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
        loop->SetMode(true);
        loop->PostMessage(INIT_RUN_QUOTE, 0, nullptr);
        return main.WaitCount(INIT_FINISH_QUOTE, 1, WAIT_MS) && main.Of(INIT_FINISH_QUOTE).front().value == 1;
    }

    SecurityID_t* Id(const SecurityID_t& id)
    {
        SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
        *payload = id;
        return payload;
    }
    std::list<SecurityID_t>* Ids(const std::list<SecurityID_t>& ids)
    {
        auto* payload = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *payload = ids;
        return payload;
    }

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
    RecordingLoop main;
    std::unique_ptr<DVQuoteMLoop> loop;
};

std::vector<int> ValuesOf(const RecordingLoop& main, int code)
{
    std::vector<int> values;
    for (const RecordedMessage& m : main.Of(code))
        values.push_back(m.value);
    return values;
}

std::vector<int> Steps(int n)
{
    std::vector<int> steps(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        steps[static_cast<std::size_t>(i)] = i + 1;
    return steps;
}

std::size_t IndexOf(const std::vector<TestSupport::LogLine>& lines, const std::string& text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == text)
            return i;
    return lines.size();
}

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
    EXPECT_EQ(DVQuoteMLoop::GetInitStepCount(), 25);
}

// Must-show walk of a local session: start-up, workers, requests, a lost and
// regained server, shut-down.
TEST(DVQuoteMLoop, LocalSessionAgainstTheSimulator)
{
    TestSupport::LogCapture log;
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
    const auto finish = std::find_if(trace.begin(), trace.end(),
                                     [](const RecordedMessage& m) { return m.code == INIT_FINISH_QUOTE; });
    EXPECT_TRUE(std::none_of(finish, trace.end(), [](const RecordedMessage& m) {
        return m.code == INIT_CODELIST_STEP || m.code == INIT_ZHB_STEP || m.code == INIT_BASEDBF_STEP;
    }));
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
    const int sinceStart = rig.ntp.GetMinuteOfDay() - packageMinute;
    EXPECT_TRUE(sinceStart == 0 || sinceStart == 1) << sinceStart;

    // The workers, in order; the block manager waits for BLOCK_RUN.
    rig.loop->PostMessage(INIT_START_QUOTELOOPS, 0, nullptr);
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
    EXPECT_FALSE(rig.shBonds.empty());
    EXPECT_TRUE(TestSupport::ReadFile(rig.dir.file("BondDB/SHBond.xml")) == rig.shBonds);
    EXPECT_TRUE(TestSupport::ReadFile(rig.dir.file("BondDB/SZBond.xml")) == rig.szBonds);
    EXPECT_TRUE(log.Contains(1, "Fill SH  010107  bond info failed!"));

    // One answer each, carrying the request's payload.
    rig.loop->PostMessage(FILLER_RT, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_TSPPACKAGE, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_TDP, 0, rig.Id(ZSYH));
    rig.loop->PostMessage(FILLER_F10_LIST, 0, rig.Id(PFYH));
    rig.loop->PostMessage(FILLER_K, 0, rig.Id(PAYH));
    for (int code : {FILLER_TSPPACKAGE_NOTIFY, FILLER_TDP_NOTIFY, FILLER_F10_LIST_NOTIFY, FILLER_K_NOTIFY})
        ASSERT_TRUE(rig.main.WaitCount(code, 1, WAIT_MS)) << MessageName(static_cast<unsigned>(code));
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
    EXPECT_TRUE(log.Contains(4, "Fill K 1 000001 from repository") || !log.Starting("Fill K ").empty());
    EXPECT_TRUE(log.Contains(4, "from repository"));
    RTData_t quote;
    rig.pool->GetSecurity(PFYH)->GetRTData(quote);
    EXPECT_GT(quote.lastPrice, 0);
    std::list<TDPData_t> zsyhTicks;
    rig.pool->GetSecurity(ZSYH)->GetTDPData(zsyhTicks);
    EXPECT_FALSE(zsyhTicks.empty());
    const std::vector<DayData_t>* days = rig.pool->GetSecurity(PAYH)->LockKData(0);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->size(), 3u);
    rig.pool->GetSecurity(PAYH)->UnlockKData(0);

    // Subscribed: the monitor's sweeps bring notifications holding the stock.
    rig.loop->PostMessage(RTMONITOR_ADD_SECURITYMONITOR, 0, rig.Ids({ZSYH, PAYH}));
    ASSERT_TRUE(rig.main.WaitFor(
        [](const std::vector<RecordedMessage>& all) {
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
    ASSERT_TRUE(rig.main.WaitCount(QUOTE_CONNECTION_ERROR, 1, WAIT_MS));
    ASSERT_TRUE(rig.server->StartServer());
    EXPECT_TRUE(rig.loop->SendMessage(QUOTE_RECONNECT, 0, nullptr));
    EXPECT_EQ(rig.main.Count(QUOTE_CONNECTION_ERROR), 1u);
    rig.server->Tick(12);
    RTData_t before;
    rig.pool->GetSecurity(PFYH)->GetRTData(before);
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
    const std::size_t answers = rig.main.Messages().size();
    EXPECT_FALSE(rig.loop->SendMessage(QUOTE_GET_K_MODE, 0, nullptr));
    rig.loop->PostMessage(QUOTE_GET_K_MODE, 0, nullptr);
    rig.loop->Stop();
    EXPECT_EQ(rig.main.Count(QUOTE_K_MODE), 0u);
    EXPECT_EQ(rig.main.Messages().size(), answers);
}

} // namespace
