// Round trips against the epif_host program: a client of this process
// registers on the host's channel and asks as the interface library does.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DVGBBQHolder.h"
#include "DVRelay_Client.h"
#include "EPIFHostProcess.h"
#include "EPIFTestSupport.h"
#include "EPIFArchive.h"
#include "EPIFHost.h"
#include "InterMessageCodes.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"
#include "RelaySharedBlock.h"
#include "RepositoryFiles.h"
#include "BrokerFixture.h"
#include "SimulatorHarness.h"
#include "SimulatorHostLines.h"
#include "StockDemoFolder.h"

namespace EPIFHost_test {

namespace EPIFHostTest {

using EPIFTest::HostProcess;

using EPIFTest::Reply;

// Each test gets its own host process and one registered client. Construction starts the host;
// SetUp waits for its ready line and then registers, so a test body can ask at once.
class EPIFHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With SIGPIPE ignored, writing to a pipe whose host has died gives an error instead of
        // killing the test program.
        signal(SIGPIPE, SIG_IGN);
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test. The whole line is printed when the host said something else.
        ASSERT_EQ(host.FirstLine().rfind("ready ", 0), 0u) << host.FirstLine();
        // The tag is what follows the six characters of "ready ": "ready abc" gives "abc". It has
        // to be in the environment before Register, which must land on this host's channel.
        setenv("DV_CHANNEL_TAG", host.FirstLine().substr(6).c_str(), 1);
        ASSERT_TRUE(asking.Register());
    }

    Reply Ask(uint64_t type, uint64_t value, const std::function<void(EPIFOArchive&)>& body)
    {
        return asking.Ask(type, value, body);
    }
    // Reads the id before the name, the order in which the reply carries them. It uses EXPECT
    // because ASSERT needs a function returning void. A body that fails to load still returns an
    // empty name, so for the unknown code only this EXPECT tells a broken reply from a right one.
    static std::wstring NameIn(const Reply& reply, SecurityID_t& id)
    {
        EPIFIArchive in(reply.body.data(), reply.body.size());
        std::wstring name;
        EXPECT_TRUE(LoadObject(in, id) && in.WideText(name));
        return name;
    }

    // The order of these members matters: asking is destroyed before host, so the client goes
    // while the process object still exists, and the reference client binds to a relay that is
    // already constructed.
    HostProcess host{100};
    EPIFTest::AskingClient asking;
    DVRelay_Client& client = asking.relay;
};

TEST_F(EPIFHost, NamesComeFromTheStockThenTheFuturesHolder)
{
    const GeneralInfo stock = StockDemo::DemoSecurities().at(1);
    struct Case
    {
        SecurityID_t id;
        std::wstring name;
    };
    // One case per source of a name: a demo stock, a futures contract, and a code neither knows,
    // whose name comes back empty.
    for (const Case& c : {Case{SecurityID_t(static_cast<int>(stock.market), stock.code), stock.name},
                          Case{SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF2412"), L"沪深300指数2412"},
                          Case{SecurityID_t(SH, "688999"), L""}}) {
        SCOPED_TRACE(c.id.code);
        const Reply reply = Ask(MES_EPIF_GET_NAME, 0, [&](EPIFOArchive& out) { SaveObject(out, c.id); });
        EXPECT_EQ(reply.type, MES_EPIF_NAME);
        SecurityID_t id;
        EXPECT_EQ(NameIn(reply, id), c.name);
        // The reply repeats the id asked for, also when the name is empty, so a client can match
        // the answer to its request.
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
    // Set to something other than zero beforehand, so a load that leaves the record untouched
    // fails the comparison below.
    field.integer1 = 7;
    ASSERT_TRUE(LoadObject(dbfIn, id) && LoadObject(dbfIn, field));
    const DBFField_t zero{};
    EXPECT_EQ(std::memcmp(&field, &zero, sizeof(field)), 0);

    reply = Ask(MES_EPIF_GET_BONDINFO, 0, idBody);
    EPIFIArchive bondIn(reply.body.data(), reply.body.size());
    BondInfo_t bond;
    // Spoiled in the same way as the field above: the load has to overwrite the 9 for the check to
    // pass.
    bond.status = 9;
    ASSERT_TRUE(LoadObject(bondIn, id) && LoadObject(bondIn, bond));
    EXPECT_EQ(bond.status, BondInfo_t{}.status);
    // The empty bond record is not all zeros: the issue price is expected at 100 even when nothing
    // is known of the security.
    EXPECT_EQ(bond.issuePrice, 100.0);

    reply = Ask(MES_EPIF_GET_FURSTIME, 0, nullptr);
    EXPECT_EQ(reply.type, MES_EPIF_FURSTIME);
    EXPECT_EQ(reply.value, 480u);

    // No login was made in this test, so 0x1234 names no session. The failure shows in the value,
    // all ones instead of the 0 of a good answer, and the body then carries a wide text in place
    // of the funds and positions.
    reply = Ask(MES_EPIF_THS_GET_ZJGP, 0x1234, nullptr);
    EXPECT_EQ(reply.type, MES_EPIF_THS_ZJGP);
    EXPECT_EQ(reply.value, ~uint64_t{0});
    EPIFIArchive textIn(reply.body.data(), reply.body.size());
    std::wstring text;
    ASSERT_TRUE(textIn.WideText(text));
    EXPECT_EQ(text, L"无效句柄！");
}

TEST_F(EPIFHost, TheSheetIsTheClientDatabasesForItsNamesOnly)
{
    struct Case
    {
        const char* server;
        const wchar_t* sheet;
        uint32_t rows;
        uint32_t columns;
    };
    // The first case names the sheet rightly, the second asks for another sheet and the third for
    // another server; both of those must answer with 0 rows and 0 columns. The leading :: is
    // needed because the fixture of the same name hides the global EPIFHost here.
    for (const Case& c : {Case{"127.0.0.1", ::EPIFHost::SHEET_NAME, ::EPIFHost::SHEET_ROWS, ::EPIFHost::SHEET_COLUMNS},
                          Case{"127.0.0.1", L"表二", 0, 0}, Case{"10.0.0.1", ::EPIFHost::SHEET_NAME, 0, 0}}) {
        SCOPED_TRACE(c.server);
        // This exchange is written out by hand because the answer lies in the block's own counts
        // and cell table, not in an archived body. The lock has to be held before the request is
        // written, since the area is shared with the host and its other clients.
        ASSERT_TRUE(asking.TakeLock());
        EPIFOArchive out(client.Block()->Area(), client.Block()->AreaSize());
        out.Text(c.server);
        out.WideText(::EPIFHost::SHEET_DATABASE);
        out.WideText(c.sheet);
        DVAI_InterMessage_t request;
        request.type = MES_EPIF_GET_SELFDB;
        request.value = 0;
        ASSERT_TRUE(client.Send(request));
        DVAI_InterMessage_t reply;
        // Pushes can arrive ahead of the answer. Each holds the segment lock until it is released,
        // so it is given back and the wait goes on; the first message of another type ends the
        // loop with the lock still held.
        do {
            ASSERT_TRUE(client.Receive(reply, 20000));
            if (reply.type == MES_EPIF_RTNOTIFY_STOCK)
                client.ReleaseSegmentLock();
        } while (reply.type == MES_EPIF_RTNOTIFY_STOCK);
        // Read while the reply holds the lock.
        const RelaySharedBlock* block = client.Block();
        EXPECT_EQ(reply.type, static_cast<uint64_t>(MES_EPIF_SELFDB));
        EXPECT_EQ(block->rowCount, c.rows);
        EXPECT_EQ(block->columnCount, c.columns);
        // A cell holds an offset into the area counted in char16_t units, not bytes, and the text
        // there runs to its terminating zero.
        const auto* text = reinterpret_cast<const char16_t*>(block->Area());
        // The smaller of the two counts bounds the loops, so a wrong count is reported above
        // without reading cells that were never expected. Rows are MAX_COLUMNS apart whatever
        // columnCount says: row 1, column 2 is at index MAX_COLUMNS + 2.
        for (uint32_t r = 0; r < std::min(block->rowCount, c.rows); ++r)
            for (uint32_t col = 0; col < std::min(block->columnCount, c.columns); ++col)
                EXPECT_EQ(std::u16string(text + block->cells[r * RelaySharedBlock::MAX_COLUMNS + col]),
                          ::EPIFHost::SheetCell(static_cast<int>(r), static_cast<int>(col)))
                    << r << "," << col;
        // Released only after the last cell is compared; once the lock is free, others may write
        // over the area.
        client.ReleaseSegmentLock();
    }
}

// The host's stock trading loop against its simulated broker: a login and
// the broker's funds and positions, carried whole.
TEST_F(EPIFHost, TheHostsBrokerAccountTrades)
{
    // The host names its broker's address itself; without one the login below would have nowhere
    // to go.
    ASSERT_FALSE(host.BrokerServer().empty());
    Reply reply = Ask(MES_EPIF_THS_LOGIN, 0, [&](EPIFOArchive& out) {
        for (const std::string& text : {host.BrokerServer(), std::string(BrokerFixture::ACCOUNT), std::string(),
                                        std::string(BrokerFixture::PASSWORD)})
            out.Text(text);
    });
    ASSERT_EQ(reply.type, MES_EPIF_THS_HANDLE);
    ASSERT_EQ(reply.value, 0u);
    EPIFIArchive in(reply.body.data(), reply.body.size());
    // The handle travels in the body, while the reply's value only says whether the login worked,
    // 0 meaning it did.
    int32_t handle = 0;
    ASSERT_TRUE(in.I32(handle));
    // The cast to 32 bits keeps a negative handle from being sign-extended: -1 would go out as
    // 0xFFFFFFFF and not as 64 one bits.
    reply = Ask(MES_EPIF_THS_GET_ZJGP, static_cast<uint32_t>(handle), nullptr);
    ASSERT_EQ(reply.value, 0u);
    EPIFIArchive body(reply.body.data(), reply.body.size());
    THSZJ_t funds;
    std::vector<THSGP_t> positions;
    // Funds and positions share one body and are read in the order written. The && stops at the
    // first that fails, so positions are never read from a wrong place.
    ASSERT_TRUE(LoadObject(body, funds) && LoadVector(body, positions));
    EXPECT_EQ(funds.value1, 100000);
    EXPECT_EQ(funds.value5, 2800.0);  // the positions at the market, 800 and 2000
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].text1, "600000");
    EXPECT_EQ(positions[1].text1, "000001");
    EXPECT_EQ(positions[1].int1, 200);
}

TEST_F(EPIFHost, EachStepPushesAndTermEndsTheHostCleanly)
{
    DVAI_InterMessage_t message;
    int pushes = 0;
    // Every message is released, whatever its type, because the next cannot come while this one
    // holds the lock. A receive that times out ends the loop early, and the count below then
    // reports it.
    while (pushes < 3 && client.Receive(message, 20000)) {
        if (message.type == MES_EPIF_RTNOTIFY_STOCK)
            ++pushes;
        client.ReleaseSegmentLock();
    }
    EXPECT_EQ(pushes, 3);
    // The host tells its clients to leave; this one does.
    host.Term();
    bool told = false;
    // Pushes sent before the host heard the request to end may still be waiting, so they are
    // released and passed over until the quit message comes.
    while (!told && client.Receive(message, 20000)) {
        told = message.type == MES_GEN_MASTER_QUIT;
        if (!told)
            client.ReleaseSegmentLock();
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(client.Unregister());
    const int status = host.Wait();
    // The exit code means something only if the process exited by itself; a host killed by a
    // signal fails here and not at the code.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

using EPIFTest::TempFolder;

// The host over the stock demo folder: answers as the folder's files say.
class EPIFHostFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_FALSE(folder.path.empty());
        ASSERT_EQ(host.FirstLine().rfind("ready ", 0), 0u) << host.FirstLine();
        setenv("DV_CHANNEL_TAG", host.FirstLine().substr(6).c_str(), 1);
        ASSERT_TRUE(asking.Register());
        // Makes room for 1 << 20 = 1048576 bytes of body, as whole bar histories are carried.
        // Expected uses the same figure, so both sides are archived under the same limit.
        asking.bodyBytes = 1 << 20;
    }
    // Archives what the test read from the files with the same functions as a reply, so answers
    // can be compared byte for byte, including order, counts and any surplus at the end.
    std::string Expected(const EPIFTest::BodyFn& body) { return EPIFTest::ArchiveBytes(body, asking.bodyBytes); }
    std::wstring Root() const { return folder.Wide() + L"/vipdoc"; }

    // Declared before host because host's initializer reads folder.path. Destruction runs the
    // other way, so the host object goes before the folder it was given.
    TempFolder folder;
    HostProcess host{100000, folder.path};
    EPIFTest::AskingClient asking;
};

TEST_F(EPIFHostFolder, BarsPointsAndCapitalChangesAreTheFolders)
{
    const SecurityID_t id(SH, "600000");  // the one with a dividend
    std::list<DayData_t> newestFirst;
    ASSERT_TRUE(RepositoryFiles::ReadDayBars(RepositoryFiles::FilePath(Root(), id, RepositoryFiles::DAY), false,
                                             newestFirst));
    // Keeps the order the reader gave, since the replies are compared as bytes and the same bars
    // in another order would not match.
    const std::vector<DayData_t> plain(newestFirst.begin(), newestFirst.end());
    ASSERT_GT(plain.size(), 5u);
    // The body is the id, a 32-bit zero and two single bytes: the first asks for a refresh, the
    // second, when 1, for adjusted prices.
    auto kdata = [&](char refresh, char option) {
        return asking.Ask(MES_EPIF_GET_KDATA, 0, [&](EPIFOArchive& out) {
            SaveObject(out, id);
            out.I32(0);
            out.U8(static_cast<uint8_t>(refresh));
            out.U8(static_cast<uint8_t>(option));
        });
    };
    // No refresh: nothing was filled, nothing comes.
    Reply reply = kdata(0, 0);
    EXPECT_EQ(reply.type, MES_EPIF_KDATA);
    EXPECT_TRUE(reply.body == Expected([&](EPIFOArchive& out) {
                  SaveObject(out, id);
                  SaveVector(out, std::vector<DayData_t>());
              }));
    // This refresh has to come before the adjusted ask below. That one passes no refresh and
    // relies on the bars filled here; without them it would come back empty like the first.
    reply = kdata(1, 0);
    EXPECT_TRUE(reply.body == Expected([&](EPIFOArchive& out) {
                  SaveObject(out, id);
                  SaveVector(out, plain);
              }));

    // Adjusted: the bars before the dividend as they are, those from it on
    // (all of the folder's) raised by it, 4.1 per 10 shares.
    reply = kdata(0, 1);
    EPIFIArchive in(reply.body.data(), reply.body.size());
    SecurityID_t got;
    std::vector<DayData_t> adjusted;
    ASSERT_TRUE(LoadObject(in, got) && LoadVector(in, adjusted));
    ASSERT_EQ(adjusted.size(), plain.size());
    int before = 0;
    int after = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].date);
        EXPECT_EQ(adjusted[i].date, plain[i].date);
        // Dates are integers in year, month, day order, so < compares them as dates. A bar of
        // 20230710 itself already counts as adjusted. 4.1 per 10 shares is 0.41 a share, so a
        // close of 7.50 is expected as 7.91 from that day on.
        if (plain[i].date < 20230710) {
            EXPECT_DOUBLE_EQ(adjusted[i].close, plain[i].close);
            ++before;
        } else {
            EXPECT_NEAR(adjusted[i].close, plain[i].close + 0.41, 1e-6);  // the record holds a float
            ++after;
        }
    }
    EXPECT_EQ(before + after, static_cast<int>(plain.size()));
    // Makes sure the adjusted branch ran at least once; otherwise the loop could pass on unchanged
    // prices alone.
    EXPECT_GT(after, 0);

    // Today's points, filled when asked with the refresh bit.
    std::list<TSPData_t> points;
    ASSERT_TRUE(RepositoryFiles::ReadTSPFile(RepositoryFiles::FilePath(Root(), id, RepositoryFiles::TSP), false,
                                             points));
    // Without this, an empty file and an empty reply would agree and prove nothing.
    ASSERT_FALSE(points.empty());
    reply = asking.Ask(MES_EPIF_GET_TSPDATA, 0, [&](EPIFOArchive& out) {
        SaveObject(out, id);
        out.I32(0);
        out.U8(1);  // refresh
    });
    EXPECT_EQ(reply.type, MES_EPIF_TSPDATA);
    EXPECT_TRUE(reply.body == Expected([&](EPIFOArchive& out) {
                  SaveObject(out, id);
                  SaveVector(out, std::vector<TSPData_t>(points.begin(), points.end()));
              }));

    DVGBBQHolder gbbq(folder.Wide());
    ASSERT_TRUE(gbbq.Load());
    for (const SecurityID_t& asked : {id, SecurityID_t(SH, "600004")}) {
        SCOPED_TRACE(asked.code);
        std::vector<GBBQ_t> records;
        gbbq.GetRecords(asked, records);
        // Fixes the counts apart from the reply: one record for the stock with the dividend, none
        // for the other. A loader that found nothing would otherwise make both sides match as
        // empty.
        EXPECT_EQ(records.size(), asked == id ? 1u : 0u);
        reply = asking.Ask(MES_EPIF_GET_GBBQDATA, 0, [&](EPIFOArchive& out) { SaveObject(out, asked); });
        EXPECT_EQ(reply.type, MES_EPIF_GBBQDATA);
        EXPECT_TRUE(reply.body == Expected([&](EPIFOArchive& out) {
                      SaveObject(out, asked);
                      SaveVector(out, records);
                  }));
    }
}

TEST_F(EPIFHostFolder, CodeListsComeFromTheBlocksAndTheRightHolderAndThePageFromTheWindow)
{
    std::list<SecurityID_t> shBlock;
    for (std::size_t i = 1; i <= 3; ++i) {
        const GeneralInfo info = StockDemo::DemoSecurities().at(i);
        shBlock.emplace_back(static_cast<int>(info.market), info.code);
    }
    // Sorted because the block cases compare membership and not order; the reply is sorted the
    // same way before the comparison.
    shBlock.sort();
    // Kept in the order of the demo list and compared unsorted, so the host has to answer in that
    // order too.
    std::list<SecurityID_t> szSixes;
    for (const GeneralInfo& info : StockDemo::DemoSecurities())
        if (info.market == SZ && std::regex_match(info.code, std::regex("00000[0-9]")))
            szSixes.emplace_back(static_cast<int>(info.market), info.code);
    ASSERT_FALSE(szSixes.empty());
    // Written in ascending order on purpose: the block case compares it with a sorted reply, the
    // code case with the reply as it came.
    const std::list<SecurityID_t> contracts{SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF2412"),
                                            SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF2503")};
    // The inner lambda copies kind and name because it is called long after this one has returned;
    // references would dangle.
    auto block = [](int kind, const std::wstring& name) {
        return [=](EPIFOArchive& out) {
            out.I32(kind);
            out.WideText(name);
        };
    };
    std::list<SecurityID_t> shBanks;
    for (const GeneralInfo& info : StockDemo::DemoSecurities())
        if (info.market == SH && std::regex_match(info.name, std::wregex(L".*银行")))
            shBanks.emplace_back(static_cast<int>(info.market), info.code);
    auto regex = [](int market, const std::wstring& pattern) {
        return [=](EPIFOArchive& out) {
            out.I32(market);
            out.WideText(pattern);
        };
    };
    struct Case
    {
        const char* what;
        uint64_t request;
        EPIFTest::BodyFn body;
        std::list<SecurityID_t> ids;
        bool sorted;  // compare as a set
    };
    // An empty list is still a full answer of the usual type. The last two cases belong together:
    // "IF2.*" finds both contracts, while "IF" finds none, since it covers only the start of
    // "IF2412".
    const Case cases[] = {
        {"stock block", MES_EPIF_GET_CODELIST_BLOCK, block(0, L"自选"), shBlock, true},
        {"futures block", MES_EPIF_GET_CODELIST_BLOCK, block(1, L"期货"), contracts, true},
        {"a stock block asked as futures", MES_EPIF_GET_CODELIST_BLOCK, block(1, L"自选"), {}, false},
        {"no such block", MES_EPIF_GET_CODELIST_BLOCK, block(0, L"没有"), {}, false},
        {"codes of market 2: the stock holder", MES_EPIF_GET_CODELIST_CODE, regex(SZ, L"00000[0-9]"), szSixes, false},
        {"names of market 1", MES_EPIF_GET_CODELIST_NAME, regex(SH, L".*银行"), shBanks, false},
        {"codes of a futures market: the futures holder", MES_EPIF_GET_CODELIST_CODE,
         regex(CHINA_FINANCIAL_FUTURES, L"IF2.*"), contracts, false},
        {"the whole code must match", MES_EPIF_GET_CODELIST_CODE, regex(CHINA_FINANCIAL_FUTURES, L"IF"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = asking.Ask(c.request, 0, c.body);
        EXPECT_EQ(reply.type, MES_EPIF_CODELIST);
        EPIFIArchive in(reply.body.data(), reply.body.size());
        std::list<SecurityID_t> got;
        ASSERT_TRUE(LoadList(in, got));
        if (c.sorted)
            got.sort();
        EXPECT_EQ(got, c.ids);
    }

    const Reply page = asking.Ask(MES_EPIF_GET_GUIPAGE, 0, nullptr);
    EXPECT_EQ(page.type, MES_EPIF_GUIPAGE);
    const GeneralInfo shown = StockDemo::DemoSecurities().at(1);
    EXPECT_EQ(page.body, Expected([&](EPIFOArchive& out) {
                  SaveObject(out, SecurityID_t(static_cast<int>(shown.market), shown.code));
                  out.I32(2);
              }));
}

// The host over the real stock engine against its simulator. The host prints
// what its simulator serves for each notice, decoded as the terminal decodes
// the reply, and when each notice went out; a thread here reads the pushes
// of three clients and asks through a fourth, so no push waits on the test.
class EPIFHostSimulator : public ::testing::Test
{
protected:
    // The allowance in milliseconds given to the check that pairs each notice with its push.
    static constexpr long long LATENCY_MS = 400;

    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        ASSERT_FALSE(hostFolder.path.empty());
        // The process is made here and not in a member initializer because StepMs is virtual:
        // during construction of this class the call would reach the version here, 600000, and
        // never the 200 of the derived fixture.
        hostProcess = std::make_unique<HostProcess>(std::vector<std::string>{
            "--simulator", "--app-dir", hostFolder.path, "--step-ms", std::to_string(StepMs()) });
        char date[16] = {};
        int minute = 0;
        // The result 2 means that both the date and the number were converted. %15s leaves the
        // sixteenth character of the buffer for the terminator.
        ASSERT_EQ(std::sscanf(Host().FirstLine().c_str(), "simulator %15s %d", date, &minute), 2) << Host().FirstLine();
        const std::string ready = Host().NextLine(60000);
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
        std::string error;
        std::vector<GeneralInfo> securities;
        int tradeDate = 0;
        // Read only after the ready line, from the folder the host was given, so the tests pick
        // from the same list. The trade date must match the one the simulator announced.
        ASSERT_TRUE(StockDemo::ReadStoredSecurities(hostFolder.Wide(), securities, tradeDate, error)) << error;
        ASSERT_EQ(std::to_string(tradeDate), date);
        for (const GeneralInfo& info : securities)
            if (info.kind != INDEX)
                stocks.emplace_back(static_cast<int>(info.market), info.code);
        // The tests use both the first and the second stock.
        ASSERT_GE(stocks.size(), 2u);
        setenv("DV_CHANNEL_TAG", ready.substr(6).c_str(), 1);
        for (EPIFTest::AskingClient& client : clients)
            ASSERT_TRUE(client.Register());
        ASSERT_TRUE(asker.Register());
        // The threads start last, once every client is registered, as they receive on those relays
        // at once.
        reader = std::thread([this] { readPushes(); });
        askerThread = std::thread([this] { serveAsks(); });
    }
    // Runs even when SetUp stopped half way, hence the joinable checks. The flag is set before the
    // joins; both threads look at it between short receives. They must be joined here, because
    // destroying a thread that is still joinable ends the program.
    void TearDown() override
    {
        stopReading = true;
        if (reader.joinable())
            reader.join();
        if (askerThread.joinable())
            askerThread.join();
    }

    HostProcess& Host() { return *hostProcess; }
    // Reads host lines until `done` holds; false when a line is late.
    bool ReadUntil(const std::function<bool()>& done, int timeoutMs)
    {
        // The end is fixed once, so a steady flow of lines cannot stretch the wait: of 20000 ms
        // with 5000 used, the next line gets 15000. The condition is tested before each read, so
        // one that already holds consumes nothing.
        const long long end = QuoteTest::MonotonicMs() + timeoutMs;
        while (!done()) {
            const long long left = end - QuoteTest::MonotonicMs();
            if (left <= 0 || !log.Take(Host().NextLine(static_cast<int>(left))))
                return false;
        }
        return true;
    }
    // The fourth client's answer, asked on its own thread.
    Reply AskOnAsker(uint64_t type, const std::function<void(EPIFOArchive&)>& body)
    {
        // Hands the request to serveAsks through the shared fields and sleeps until that thread
        // clears asked. The caller stays blocked meanwhile, so a body that captures its locals by
        // reference remains valid. There is room for one request at a time.
        std::unique_lock<std::mutex> lock(askMutex);
        askType = type;
        askBody = body;
        asked = true;
        askDone.wait(lock, [this] { return !asked; });
        return answer;
    }
    RTData_t AskQuote(const SecurityID_t& id)
    {
        const Reply reply = AskOnAsker(MES_EPIF_GET_RTDATA, [&](EPIFOArchive& out) { SaveObject(out, id); });
        RTData_t data;
        EXPECT_EQ(reply.type, static_cast<uint64_t>(MES_EPIF_RTDATA));
        EPIFIArchive in(reply.body.data(), reply.body.size());
        SecurityID_t got;
        EXPECT_TRUE(LoadObject(in, got) && LoadObject(in, data));
        EXPECT_EQ(got, id);
        return data;
    }
    std::vector<long long> PushTimes(std::size_t client)
    {
        // Returns a copy taken under the lock, since the reader thread may be appending to the
        // same vector.
        std::lock_guard<std::mutex> lock(askMutex);
        return pushTimes[client];
    }
    // The notices and steps as read, for a failure to show where they fell.
    std::string DumpLog() const
    {
        std::string out = "\nfills:";
        for (const std::string& f : log.fills)
            out += " [" + f + "]";
        for (const QuoteTest::HostNotice& n : log.notices) {
            out += "\nnotice " + std::to_string(n.ms) + " after step " + std::to_string(n.stepsBefore) + ":";
            for (const SecurityID_t& id : n.ids)
                out += " " + std::to_string(id.market) + ":" + id.code;
        }
        out += "\nsteps read at:";
        for (long long ms : log.stepMs)
            out += " " + std::to_string(ms);
        return out;
    }
    static void ExpectServed(const RTData_t& got, const QuoteTest::ServedQuote& served, const std::string& what)
    {
        // Checked first so that two blank records cannot pass as equal. The update counter at the
        // end tells one fill from another even where the prices happen to agree.
        EXPECT_GT(served.last, 0.0) << what;
        EXPECT_EQ(got.lastPrice, served.last) << what;
        EXPECT_EQ(got.openPrice, served.open) << what;
        EXPECT_EQ(got.highPrice, served.high) << what;
        EXPECT_EQ(got.lowPrice, served.low) << what;
        EXPECT_EQ(got.volume, served.volume) << what;
        EXPECT_EQ(got.block.stock.updateCounter, served.counter) << what;
    }
    void ExpectOnePushPerNotice(long long fromMs, long long toMs, std::size_t atLeast)
    {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // Counts the notices that fell within the time window. Without the minimum below, a
            // window holding none would pass.
            std::size_t checked = 0;
            EXPECT_TRUE(QuoteTest::OnePushPerNotice(PushTimes(i), log.notices, fromMs, toMs, LATENCY_MS, checked))
                << "client " << i;
            EXPECT_GE(checked, atLeast) << "client " << i;
        }
    }

    TempFolder hostFolder;
    std::vector<SecurityID_t> stocks;
    std::unique_ptr<HostProcess> hostProcess;
    // Filled by ReadUntil and read by the checks on the test's own thread only; the two helper
    // threads never touch it, so it needs no lock.
    QuoteTest::SimulatorHostLog log;
    std::array<EPIFTest::AskingClient, 3> clients;
    EPIFTest::AskingClient asker;

    // Ten minutes, longer than the waits written in the test that uses it, so the simulator does
    // not keep moving under the comparisons.
    virtual int StepMs() const { return 600000; }

private:
    void readPushes()
    {
        while (!stopReading)
            for (std::size_t i = 0; i < clients.size(); ++i) {
                DVAI_InterMessage_t message;
                while (clients[i].relay.Receive(message, 2)) {
                    // Timed before askMutex is taken, so waiting for that mutex does not make a
                    // push look late.
                    const long long at = QuoteTest::MonotonicMs();
                    if (message.type == MES_EPIF_RTNOTIFY_STOCK) {
                        std::lock_guard<std::mutex> lock(askMutex);
                        pushTimes[i].push_back(at);
                    }
                    // Given back for every message, of whatever type; a lock kept here would hold
                    // up the host and the other clients.
                    clients[i].relay.ReleaseSegmentLock();
                }
            }
    }
    // A push holds the segment lock until its client reads it, so the
    // fourth client reads its own on a thread of its own too.
    void serveAsks()
    {
        while (!stopReading) {
            DVAI_InterMessage_t message;
            // Empties this client's own pushes first; a push left unread would keep the segment
            // lock that the next ask needs.
            while (asker.relay.Receive(message, 5))
                asker.relay.ReleaseSegmentLock();
            std::unique_lock<std::mutex> lock(askMutex);
            if (!asked)
                continue;
            const uint64_t type = askType;
            const std::function<void(EPIFOArchive&)> body = askBody;
            // The mutex must be free during the ask. The reader takes it while it still holds the
            // segment lock of a push, so keeping it here could leave the reader waiting for the
            // mutex and the ask waiting for the segment lock.
            lock.unlock();
            const Reply reply = asker.Ask(type, 0, body);
            lock.lock();
            // The answer is stored before asked is cleared, both under the lock, so the waiting
            // caller cannot wake to an old reply.
            answer = reply;
            asked = false;
            askDone.notify_all();
        }
    }

    std::thread reader;
    std::thread askerThread;
    std::atomic<bool> stopReading{false};
    // Guards the request fields, the answer and pushTimes, which pass between the test's thread
    // and the two helpers.
    std::mutex askMutex;
    std::condition_variable askDone;
    bool asked = false;
    uint64_t askType = 0;
    std::function<void(EPIFOArchive&)> askBody;
    Reply answer;
    std::array<std::vector<long long>, 3> pushTimes;
};

TEST_F(EPIFHostSimulator, RealTimeOfAnUnmonitoredStockIsFilledOnceAndPushedToEveryClient)
{
    const SecurityID_t id = stocks.front();
    // Counts over the lines read so far, so it grows only when ReadUntil takes in more of the
    // host's output.
    auto listings = [&] {
        return std::count_if(log.notices.begin(), log.notices.end(),
                             [&](const QuoteTest::HostNotice& n) { return n.Lists(id); });
    };
    // Taken before the ask, so the notice of the fill falls inside the window checked later.
    const long long asked = QuoteTest::MonotonicMs();
    // An unmonitored stock is filled at each ask, before the answer: the
    // reply is what the simulator served for that fill, and the fill brings
    // one push to every client.
    const RTData_t first = AskQuote(id);
    ASSERT_TRUE(ReadUntil([&] { return log.LastListing(id) != nullptr; }, 20000)) << "no notice of the fill";
    // A copy, so it still describes the first fill after later lines have been added to the log.
    const QuoteTest::HostNotice fill = *log.LastListing(id);
    ASSERT_EQ(fill.served.count(id), 1u);
    // Nothing more for it: the notices of the index rounds only.
    ReadUntil([] { return false; }, 1500);
    // The condition of the read above is never true: it only collects lines for 1.5 seconds, so a
    // second fill or notice would be in the log by now.
    EXPECT_EQ(log.fills, std::vector<std::string>{std::to_string(id.market) + " " + id.code});
    EXPECT_EQ(listings(), 1);
    ExpectOnePushPerNotice(asked, QuoteTest::MonotonicMs(), 1);
    // What the simulator served for the fill, day volume and update counter too.
    ExpectServed(first, fill.served.at(id), "first ask");
    // The host took a step at that notice, which moves the demo one trade
    // on; a reply of the record as the first fill left it would show.
    const RTData_t again = AskQuote(id);
    ASSERT_TRUE(ReadUntil([&] { return listings() == 2; }, 20000)) << "no notice of the second fill" << DumpLog();
    const QuoteTest::HostNotice refill = *log.LastListing(id);
    ASSERT_EQ(refill.served.count(id), 1u);
    EXPECT_EQ(log.fills.size(), 2u);
    EXPECT_NE(refill.served.at(id).counter, fill.served.at(id).counter) << "the step moved nothing" << DumpLog();
    ExpectServed(again, refill.served.at(id), id.code);
    // Several at once: an unknown one in the middle is a cleared record.
    const SecurityID_t unknown(SH, "688999");
    const Reply multi = AskOnAsker(MES_EPIF_GET_RTDATA_MULTI, [&](EPIFOArchive& out) {
        SaveList(out, std::list<SecurityID_t>{id, unknown, stocks.at(1)});
    });
    EXPECT_EQ(multi.type, static_cast<uint64_t>(MES_EPIF_RTDATA_MULTI));
    EPIFIArchive in(multi.body.data(), multi.body.size());
    std::vector<RTData_t> records;
    ASSERT_TRUE(LoadVector(in, records));
    ASSERT_EQ(records.size(), 3u);
    // Asking for several must give the same figures as the single ask just before it.
    ExpectServed(records[0], refill.served.at(id), "first of three");
    // The unknown security keeps its place as an empty record, so the third answer still belongs
    // to the third id asked for.
    EXPECT_EQ(records[1].code, "");
    EXPECT_EQ(records[1].lastPrice, 0.0);
    EXPECT_EQ(records[2].code, stocks.at(1).code);
}

class EPIFHostSimulatorSteps : public EPIFHostSimulator
{
protected:
    // Every stock notice takes a step.
    int StepMs() const override { return 200; }
};

TEST_F(EPIFHostSimulatorSteps, AfterAddingANoticeEachStepPushesOnceToEachClient)
{
    const SecurityID_t id = stocks.at(1);
    // The request has no reply: the terminal gives the lock back once it has
    // read the body, as for any request (it reads a body only while the lock
    // is still held for its client), and the next client waits for it.
    for (EPIFTest::AskingClient& client : clients) {
        ASSERT_TRUE(client.TakeLock());
        EPIFOArchive out(client.relay.Block()->Area(), client.relay.Block()->AreaSize());
        SaveList(out, std::list<SecurityID_t>{id});
        DVAI_InterMessage_t request;
        request.type = MES_EPIF_ADD_RTNOTIFY;
        request.value = 0;
        ASSERT_TRUE(client.relay.Send(request));
    }
    ASSERT_TRUE(ReadUntil([&] { return log.LastListing(id) != nullptr; }, 20000)) << "the stock is not monitored";
    // Taken after the first notice of the stock, which leaves the time of the additions out of the
    // push check.
    const long long from = QuoteTest::MonotonicMs();
    // The base for the counts below. The additions fall around this step, so the final count
    // covers only the three full intervals after it: with firstStep 5, those after steps 6, 7 and
    // 8.
    const int firstStep = log.steps;
    // After each step the quote is what the simulator served for the sweep
    // that came before it.
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(ReadUntil([&] { return log.steps == firstStep + step; }, 20000)) << "step " << step;
        // The log has been read just up to the step line, so the latest notice listing the stock
        // is the sweep before that step.
        const QuoteTest::HostNotice* sweep = log.LastListing(id);
        ASSERT_NE(sweep, nullptr);
        ASSERT_EQ(sweep->served.count(id), 1u);
        ExpectServed(AskQuote(id), sweep->served.at(id), "step " + std::to_string(step));
    }
    // Waits until the last notice is more than 1000 ms old, well past the 400 ms allowance, so its
    // pushes have had time to arrive.
    ASSERT_TRUE(ReadUntil([&] { return QuoteTest::MonotonicMs() > log.notices.back().ms + 1000; }, 20000));
    // Between two steps the stock's sweep comes once: the three clients'
    // additions may fall on either side of the monitor's merge, and one made
    // after it must not fill the swept stock again.
    for (int step = firstStep + 1; step < firstStep + 4; ++step)
        EXPECT_EQ(std::count_if(log.notices.begin(), log.notices.end(),
                                [&](const QuoteTest::HostNotice& n) { return n.stepsBefore == step && n.Lists(id); }),
                  1)
            << "after step " << step << DumpLog();
    ExpectOnePushPerNotice(from, QuoteTest::MonotonicMs(), 3);
}

} // namespace EPIFHostTest

} // namespace EPIFHost_test
