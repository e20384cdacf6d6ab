// The interface loop over a recording main loop and clients of this
// process: refused requests still get an answer, pushes per batch and per
// 500 ms, fills only where the data may be missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClientDBSheetAccess.h"
#include "DVEPIFMLoop.h"
#include "DVGeneralInfoHolder.h"
#include "DVFutuGenInfoHolder.h"
#include "DVRelay_Client.h"
#include "DVRelay_EPIFCoder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "EPIFPayloadPools.h"
#include "EPIFTestSupport.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "RecordArchive.h"
#include "RecordingLoop.h"

namespace DVEPIFMLoop_test {

namespace DVEPIFMLoopTest {

const SecurityID_t STOCK{SH, "600000"};
const SecurityID_t FUTURE{CHINA_FINANCIAL_FUTURES, "IF2412"};
// In neither code table that SetUp fills, which is what makes it the unknown one in a request for
// several securities.
const SecurityID_t UNKNOWN{SH, "688999"};

GeneralInfo Info(const SecurityID_t& id, uint32_t kind)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = kind;
    info.code = id.code;
    info.name = L"名";
    return info;
}

struct LoopClient
{
    DVRelay_Client relay;
    ~LoopClient() { Leave(); }
    // Unregisters and waits up to two seconds for the confirmation, so the loop must still be
    // running when a registered client leaves. TearDown calls this and the destructor calls it
    // again; the flag turns the second call into nothing.
    void Leave()
    {
        if (!left && relay.Registered() && relay.Unregister()) {
            DVAI_InterMessage_t confirm;
            relay.Receive(confirm, 2000);
        }
        left = true;
    }
    bool left = false;
    // The next message; its body's first bytes; the lock given back.
    bool Next(DVAI_InterMessage_t& message, std::string* body = nullptr, int timeoutMs = 20000)
    {
        // On a timeout the body is left as it was and no lock is given back, since no message came
        // with one.
        if (!relay.Receive(message, timeoutMs))
            return false;
        // The copy has to come before the lock is released, as the block may be written for
        // another reply afterwards. It takes a fixed 4096 bytes whatever the reply's length, so a
        // decoder must read from the front and expect unrelated bytes behind the reply.
        if (body != nullptr)
            body->assign(reinterpret_cast<const char*>(relay.Block()->Area()), 4096);
        relay.ReleaseSegmentLock();
        return true;
    }
};

class DVEPIFMLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps the tags of test processes running at the same time apart.
        const std::string tag = "epifloop-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        stocks.AppendSHCodeList({Info(STOCK, STOCKA)});
        stocks.BuildIndex1();
        stocks.BuildIndex2();
        futures.AddContract(CHINA_FINANCIAL_FUTURES, {Info(FUTURE, FUTURES)});
        futures.BuildIndex1();
        futures.BuildIndex2();
        g_GlobalConfig.SetGeneralInfoHolder(&stocks);
        g_GlobalConfig.SetFutuGenInfoHolder(&futures);
        g_GlobalConfig.SetSecurityPool(&pool);
        g_GlobalConfig.SetFurServerTime(0);
        main.KeepPayload<SecurityID_t>(FILLER_RT);
        ASSERT_TRUE(main.Start());
        // The loop is initialised by a direct call here but not started: each test calls Start
        // itself, so it can queue requests or set hosts and sheet access first. The clients
        // register only after the finish message with value 1 has arrived.
        ASSERT_TRUE(loop.SendMessage(INIT_RUN_EPIF, 0, nullptr));
        ASSERT_TRUE(main.WaitCount(INIT_FINISH_EPIF, 1, 20000));
        ASSERT_EQ(main.Of(INIT_FINISH_EPIF)[0].value, 1);
        ASSERT_EQ(main.Of(INIT_EPIF_STEP).size(), 1u);
        for (LoopClient& c : clients)
            ASSERT_TRUE(c.relay.Register(RelayChannelNames::InterfaceSharedMemory,
                                         RelayChannelNames::InterfaceQueuePrefix, 0));
    }
    // The order matters. The clients leave while the loop can still confirm it, then both loops
    // stop, and only then are the global pointers to this fixture's members cleared. The last
    // check finds any pooled payload that a test or the loop took and did not give back.
    void TearDown() override
    {
        for (LoopClient& c : clients)
            c.Leave();
        loop.SendMessage(PROGRAM_EXIT, 0, nullptr);
        loop.Stop();
        main.Stop();
        g_GlobalConfig.SetGeneralInfoHolder(nullptr);
        g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
        g_GlobalConfig.SetSecurityPool(nullptr);
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }

    // Posts a request as the decoder does, through the loop's own queue.
    void Post(int code, const LoopClient& c, void* data, int flags = 0)
    {
        // Client id and flags share one int by addition, so a flag must lie above the bits the id
        // uses: id 3 with flag 0x10000 gives 0x10003.
        loop.PostMessage(code, static_cast<int>(c.relay.Id()) + flags, data);
    }
    // Takes the payload from the pool; posting it hands it over, and the test must not use it
    // afterwards.
    SecurityID_t* Id(const SecurityID_t& id)
    {
        SecurityID_t* p = PayloadPool<SecurityID_t>().Acquire();
        *p = id;
        return p;
    }

    // The declaration order is needed: the pool is built from pointers to both holders and the
    // loop from a pointer to main, and members are destroyed in reverse, so each user goes before
    // what it points to.
    DVGeneralInfoHolder stocks{L"."};
    DVFutuGenInfoHolder futures;
    DVSecurityPool pool{&stocks, &futures, nullptr};
    RecordingLoop main;
    DVEPIFMLoop loop{&main};
    LoopClient clients[3];
};

TEST_F(DVEPIFMLoopTest, ARequestTheFullQueueRefusesIsAnsweredAsRefused)
{
    // Not started yet: the requests wait; the 22nd finds 21 waiting.
    for (int i = 0; i < 22; ++i)
        Post(AIMLOOP_EPIF_GET_FURSTIME, clients[0], nullptr);
    // Starting only now makes the count exact; a running loop would take requests out while they
    // are being posted, and the queue might never fill.
    ASSERT_TRUE(loop.Start());
    DVAI_InterMessage_t reply;
    int refused = 0;
    int answered = 0;
    // Ends after 22 replies or when one takes longer than the timeout, so a request left
    // unanswered shows in the counts below and does not hang the test. The place of the refusal
    // among the replies is left open.
    while (refused + answered < 22 && clients[0].Next(reply)) {
        EXPECT_EQ(reply.type, MES_EPIF_FURSTIME);
        if (reply.value == DVRelay_EPIFCoder::FAILURE) {
            ++refused;
        } else {
            ++answered;
            EXPECT_EQ(reply.value, 480u);  // a stored 0
        }
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(answered, 21);
}

TEST_F(DVEPIFMLoopTest, NoticesArePushedPerStockBatchAndAtMostOncePer500msForFutures)
{
    ASSERT_TRUE(loop.Start());
    std::atomic<int> stock{0};
    std::atomic<int> fur{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (LoopClient& c : clients)
        readers.emplace_back([&, client = &c] {
            DVAI_InterMessage_t m;
            // The short timeout on each receive lets a reader notice the stop flag within about
            // 100 ms even when no more notices come.
            while (!stop.load()) {
                // Whatever is not a stock notice counts as a futures one, so a stray message of
                // another type would also upset the futures count.
                if (client->Next(m, nullptr, 100))
                    (m.type == MES_EPIF_RTNOTIFY_STOCK ? stock : fur)++;
            }
        });
    // Builds a fresh pooled list at each call, because each posted message hands its payload over
    // and two messages must not share one.
    auto list = [] {
        auto* l = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *l = {STOCK};
        return l;
    };
    loop.PostMessage(FILLER_RT_NOTIFY, 0, list());
    loop.PostMessage(FUR_FILLER_RT_NOTIFY, 0, list());
    loop.PostMessage(FUR_FILLER_RT_NOTIFY, 0, list());
    // Polls every 5 ms until the condition holds or the time is up, and returns the condition's
    // final state, so success in the last moment still counts.
    const auto until = [&](std::function<bool()> done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // One stock batch to three clients makes 3. The two futures batches fall into one period and
    // are merged, so they also make 3 and not 6.
    EXPECT_TRUE(until([&] { return stock.load() == 3 && fur.load() == 3; }, 20000));
    // Without an update, two more periods bring nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The readers are joined before the last comparison, so the counts can no longer change, and
    // before the locals they hold by reference go out of scope.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(stock.load(), 3);
    EXPECT_EQ(fur.load(), 3);
}

TEST_F(DVEPIFMLoopTest, FillsOnlyWhereTheDataMayBeMissing)
{
    ASSERT_TRUE(loop.Start());
    DVAI_InterMessage_t reply;
    std::string body;

    // An unmonitored stock: one FILLER_RT, sent, with the identifier.
    Post(AIMLOOP_EPIF_GET_RTDATA, clients[0], Id(STOCK));
    ASSERT_TRUE(clients[0].Next(reply, &body));
    EXPECT_EQ(reply.type, MES_EPIF_RTDATA);
    ASSERT_EQ(main.Of(FILLER_RT).size(), 1u);
    EXPECT_TRUE(main.Of(FILLER_RT)[0].sync);
    EXPECT_EQ(PayloadOf<SecurityID_t>(main.Of(FILLER_RT)[0]), STOCK);

    // Several at once: an unknown one in the middle is a cleared record.
    auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    *ids = {STOCK, UNKNOWN, FUTURE};
    Post(AIMLOOP_EPIF_GET_RTDATA_MULTI, clients[0], ids);
    ASSERT_TRUE(clients[0].Next(reply, &body));
    EPIFIArchive in(body.data(), body.size());
    std::vector<RTData_t> records;
    ASSERT_TRUE(LoadVector(in, records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].code, "");
    // Still the one fill from the single request above: asking for several securities added none,
    // though STOCK was among them.
    EXPECT_EQ(main.Of(FILLER_RT).size(), 1u);

    // Bars: no refresh, no fill; a futures minute series fills ticks, then bars.
    auto kdata = [&](const SecurityID_t& id, int series, char refresh) {
        KDataRequest* r = EPIFPool<KDataRequest>().Acquire();
        r->security = id;
        r->series = series;
        r->refresh = refresh;
        r->option = 0;
        Post(AIMLOOP_EPIF_GET_KDATA, clients[0], r);
        EXPECT_TRUE(clients[0].Next(reply));
        EXPECT_EQ(reply.type, MES_EPIF_KDATA);
    };
    kdata(FUTURE, 2, 0);
    EXPECT_EQ(main.Count(FUR_FILLER_TDP) + main.Count(FUR_FILLER_K), 0u);
    kdata(FUTURE, 2, 1);
    // The whole recording is filtered, not fetched code by code, because the order between two
    // different codes is what gets checked.
    const auto fills = main.Messages();
    std::vector<RecordedMessage> futureFills;
    for (const auto& m : fills)
        if (m.code == FUR_FILLER_TDP || m.code == FUR_FILLER_K)
            futureFills.push_back(m);
    ASSERT_EQ(futureFills.size(), 2u);
    EXPECT_EQ(futureFills[0].code, FUR_FILLER_TDP);
    EXPECT_EQ(futureFills[0].value, 1);
    EXPECT_EQ(futureFills[1].code, FUR_FILLER_K);
    // The bar fill carries the series that was asked for, here 2.
    EXPECT_EQ(futureFills[1].value, 2);
    EXPECT_EQ(PayloadOf<SecurityID_t>(futureFills[1]), FUTURE);
    EXPECT_EQ(PayloadOf<SecurityID_t>(futureFills[0]), FUTURE);
}

// The fills of the market-data answers as tables: each row is one condition,
// and a row fails when its condition is taken out of the loop.
const int FILL_CODES[] = {FILLER_RT,         FUR_FILLER_RT, FILLER_K,      FUR_FILLER_K,  FILLER_TDP,
                          FUR_FILLER_TDP,    FILLER_TSPPACKAGE, FUR_FILLER_TSP, FILLER_HISTSP, FUR_FILLER_HISTSP};

using Fills = std::vector<std::pair<int, int>>;  // code, value

// The fills sent since the last Clear, each checked to carry the security.
Fills FillsSent(const RecordingLoop& main, const SecurityID_t& security)
{
    // Reads all that main has recorded, so the caller clears it before the request. A mismatch is
    // reported without ending the walk, and the full list is still returned for comparison.
    Fills sent;
    for (const RecordedMessage& m : main.Messages()) {
        if (std::find(std::begin(FILL_CODES), std::end(FILL_CODES), m.code) == std::end(FILL_CODES))
            continue;
        EXPECT_TRUE(m.sync) << MessageName(m.code);
        EXPECT_EQ(PayloadOf<SecurityID_t>(m), security) << MessageName(m.code);
        sent.emplace_back(m.code, m.value);
    }
    return sent;
}

std::string FillsText(const Fills& fills)
{
    std::string text;
    for (const auto& [code, value] : fills)
        text += MessageName(code) + "(" + std::to_string(value) + ") ";
    // An empty list becomes "none", so that a failure message does not end in a blank.
    return text.empty() ? "none" : text;
}

// Makes a series that can be recognised by its first price: Points(3, 13.0) gives prices 13, 14,
// 15 and volumes 100, 200, 300.
std::list<TSPData_t> Points(int count, double price)
{
    std::list<TSPData_t> points;
    for (int i = 0; i < count; ++i) {
        TSPData_t p;
        p.price = price + i;
        p.average = price;
        p.volume = 100 * (i + 1);
        points.push_back(p);
    }
    return points;
}

// GET_RTDATA: a monitored security (the package flag the real-time monitors
// set) has live data and is not filled; any other is filled once, by kind.
TEST_F(DVEPIFMLoopTest, RealTimeFillsOnlyASecurityThatIsNotMonitored)
{
    ASSERT_TRUE(loop.Start());
    struct Row
    {
        const char* name;
        SecurityID_t security;
        uint8_t monitored;
        Fills fills;
    };
    const Row rows[] = {
        {"stock, not monitored", STOCK, 0, {{FILLER_RT, 0}}},
        {"stock, monitored", STOCK, 1, {}},
        {"futures, not monitored", FUTURE, 0, {{FUR_FILLER_RT, 0}}},
        {"futures, monitored", FUTURE, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DVSecurity* security = pool.GetSecurity(row.security);
        ASSERT_NE(security, nullptr);
        // Written in each row, for 0 as well as 1, so that no row depends on what an earlier one
        // left on the same security.
        security->SetTSPPackageFlag(row.monitored);
        main.Clear();
        Post(AIMLOOP_EPIF_GET_RTDATA, clients[0], Id(row.security));
        DVAI_InterMessage_t reply;
        std::string body;
        ASSERT_TRUE(clients[0].Next(reply, &body));
        EXPECT_EQ(reply.type, MES_EPIF_RTDATA);
        EPIFIArchive in(body.data(), body.size());
        SecurityID_t answered;
        ASSERT_TRUE(LoadObject(in, answered));
        EXPECT_EQ(answered, row.security);
        // Looked at only after the reply has arrived: the fills are sent ones, so they have been
        // recorded before the answer goes out.
        const Fills sent = FillsSent(main, row.security);
        EXPECT_EQ(sent, row.fills) << "sent: " << FillsText(sent);
    }
}

// GET_TSPDATA: today is filled only with the refresh bit; a past day only
// when the security does not hold it, futures days packed by PackDate (for
// the fill's value and for the look-up), stock days plain; the refresh bit
// means nothing for a past day.
TEST_F(DVEPIFMLoopTest, TimeShareFillsFollowTheDayAndTheRefreshBit)
{
    ASSERT_TRUE(loop.Start());
    const auto packed = [](int day) { return static_cast<int>(PackDate(day)); };
    struct Row
    {
        const char* name;
        SecurityID_t security;
        int day;           // asked for; 0 today
        bool refresh;
        int storedUnder;   // the day word the security holds points under; 0 none
        int storedCount;
        Fills fills;
        int answered;      // points in the answer; -1 not looked at
    };
    // Points stored by one row stay with the security for the following rows. Each row for a past
    // day therefore uses a day of its own within its security; reusing a held day in a "missing"
    // row would make its expected fill disappear.
    const Row rows[] = {
        {"stock today, refresh", STOCK, 0, true, 0, 0, {{FILLER_TSPPACKAGE, 0}}, -1},
        {"stock today, no refresh", STOCK, 0, false, 0, 0, {}, -1},
        {"futures today, refresh", FUTURE, 0, true, 0, 0, {{FUR_FILLER_TSP, 0}}, -1},
        {"futures today, no refresh", FUTURE, 0, false, 0, 0, {}, -1},
        {"stock past day held", STOCK, 20241210, false, 20241210, 2, {}, 2},
        {"stock past day held, refresh ignored", STOCK, 20241205, true, 20241205, 1, {}, 1},
        {"stock past day missing", STOCK, 20241209, false, 0, 0, {{FILLER_HISTSP, 20241209}}, 0},
        {"stock past day held only packed: stock days are plain", STOCK, 20241204, false, packed(20241204), 3,
         {{FILLER_HISTSP, 20241204}}, 0},
        {"futures past day held packed", FUTURE, 20241210, false, packed(20241210), 3, {}, 3},
        {"futures past day held packed, refresh ignored", FUTURE, 20241205, true, packed(20241205), 2, {}, 2},
        {"futures past day missing", FUTURE, 20241209, false, 0, 0, {{FUR_FILLER_HISTSP, packed(20241209)}}, 0},
        {"futures past day held only plain: futures days are packed", FUTURE, 20241206, false, 20241206, 4,
         {{FUR_FILLER_HISTSP, packed(20241206)}}, 0},
    };
    // Sends one request and decodes the reply in its written order, the identifier first and then
    // the points. It uses EXPECT and not ASSERT because a fatal assertion can't return from a
    // lambda that has a result.
    const auto ask = [&](const Row& row) {
        auto* request = EPIFPool<TSPDataRequest>().Acquire();
        request->security = row.security;
        request->day = row.day;
        // The refresh bit travels in the message value above the client id, not in the request
        // itself.
        Post(AIMLOOP_EPIF_GET_TSPDATA, clients[0], request, row.refresh ? 0x10000 : 0);
        DVAI_InterMessage_t reply;
        std::string body;
        std::vector<TSPData_t> points;
        EXPECT_TRUE(clients[0].Next(reply, &body));
        EXPECT_EQ(reply.type, MES_EPIF_TSPDATA);
        EPIFIArchive in(body.data(), body.size());
        SecurityID_t answered;
        EXPECT_TRUE(LoadObject(in, answered) && LoadVector(in, points));
        EXPECT_EQ(answered, row.security);
        return points;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DVSecurity* security = pool.GetSecurity(row.security);
        ASSERT_NE(security, nullptr);
        // The starting price encodes the count: 3 stored points start at 13.0. The first price in
        // the answer thus tells whether it came from this row's series.
        if (row.storedUnder != 0)
            security->AddHistoryTSP(row.storedUnder, Points(row.storedCount, 10.0 + row.storedCount));
        main.Clear();
        const std::vector<TSPData_t> points = ask(row);
        const Fills sent = FillsSent(main, row.security);
        EXPECT_EQ(sent, row.fills) << "sent: " << FillsText(sent);
        // Rows with -1 are about today, where only the fills matter. A 0 demands an empty answer,
        // which shows that points stored under the wrong form of the day are not handed out.
        if (row.answered >= 0) {
            ASSERT_EQ(points.size(), static_cast<std::size_t>(row.answered));
            if (!points.empty()) {
                EXPECT_EQ(points.front().price, 10.0 + row.storedCount);
            }
        }
        // Applies to the rows whose day is held. Asking twice shows that answering does not use up
        // or alter the stored points.
        if (row.day != 0 && row.fills.empty()) {
            // A held day asked again: the same answer, still no fill.
            main.Clear();
            const std::vector<TSPData_t> again = ask(row);
            EXPECT_EQ(FillsSent(main, row.security), Fills{});
            ASSERT_EQ(again.size(), points.size());
            for (std::size_t i = 0; i < again.size(); ++i) {
                EXPECT_EQ(again[i].price, points[i].price);
                EXPECT_EQ(again[i].volume, points[i].volume);
            }
        }
    }
}

// A sheet of one row, "代码" and "600000", under fixed names.
class FixtureSheet final : public ClientDBSheetAccess
{
public:
    // The two calls keep a balance that is above zero while a request holds the sheet. It is
    // atomic because the loop's thread changes it while the test's thread polls it.
    void LockRequest() override { ++requestLocks; }
    void UnlockRequest() override { --requestLocks; }
    // Returns a view into this object's own members, so the sheet must outlive each use of the
    // view. The names come from the name member and not from the request, which lets a test
    // present a different sheet from the one asked for.
    EPIFSheetView LockCells(std::wstring& database, std::wstring& sheet) override
    {
        database = name.first;
        sheet = name.second;
        offsets[0][0] = 0;
        // The second cell starts at unit 3: two characters of "代码" and their terminator come
        // before it.
        offsets[0][1] = 3;
        EPIFSheetView v;
        v.rows = 1;
        v.columns = 2;
        v.offsets = offsets;
        v.text = text.data();
        v.textLength = static_cast<int64_t>(text.size());
        return v;
    }
    void UnlockCells() override {}

    std::pair<std::wstring, std::wstring> name{L"账簿", L"表一"};
    std::atomic<int> requestLocks{0};
    // Cells lie end to end, each closed by a null: 2 + 1 + 6 + 1 makes 10 units, and the length
    // given in the view includes both terminators.
    std::u16string text = std::u16string(u"代码") + u'\0' + u"600000" + u'\0';
    int32_t offsets[1][256] = {};
};

TEST_F(DVEPIFMLoopTest, ASheetComesOnlyFromAnAllowedHostAndOnlyAsAsked)
{
    FixtureSheet sheet;
    // Sheet access and hosts are set before the loop's thread starts, so it does not meet them
    // half changed.
    loop.SetSheetAccess(&sheet);
    loop.SetClientDBHosts({"127.0.0.1", "10.1.2.3"});
    ASSERT_TRUE(loop.Start());
    struct Case
    {
        const char* server;
        bool fetched;        // what the client-database loop answers
        bool sameNames;
        uint32_t rows;       // in the reply
        std::size_t fetches; // CDB_ASK_CONTENT sent
    };
    const Case cases[] = {
        {"127.0.0.1", true, true, 1, 1},   {"127.0.0.2", true, true, 1, 1}, {"10.1.2.3", true, true, 1, 1},
        {"10.1.2.4", true, true, 0, 0},    {"localhost", true, true, 0, 0}, {"127.0.0.1.", true, true, 0, 0},
        {"127.0.0.256", true, true, 0, 0}, {"", true, true, 0, 0},          {"127.0.0.1", false, true, 0, 1},
        {"127.0.0.1", true, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        main.Clear();
        main.SetAnswer(CDB_ASK_CONTENT, c.fetched);
        // The request below always names 表一, so 表二 here makes the sheet found differ from the one
        // asked for.
        sheet.name.second = c.sameNames ? L"表一" : L"表二";
        auto* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = ClientDBRequest{L"账簿", L"表一", c.server};
        Post(AIMLOOP_EPIF_GET_SELFDB, clients[0], request);
        DVAI_InterMessage_t reply;
        // Received directly and not through Next, because the row count and cells are read in the
        // shared block itself; the lock has to be held until those reads are done.
        ASSERT_TRUE(clients[0].relay.Receive(reply, 20000));
        const RelaySharedBlock* block = clients[0].relay.Block();
        EXPECT_EQ(reply.type, MES_EPIF_SELFDB);
        EXPECT_EQ(block->rowCount, c.rows);
        if (c.rows == 1) {
            const char16_t* text = reinterpret_cast<const char16_t*>(block->Area());
            // Cell entries count 16-bit units from the start of the area, not bytes, and the
            // string is read up to its terminator.
            EXPECT_EQ(std::u16string(text + block->cells[1]), u"600000");
        }
        clients[0].relay.ReleaseSegmentLock();
        EXPECT_EQ(main.Count(CDB_ASK_CONTENT), c.fetches);
        // The locks go after the reply is out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The reply can arrive before the loop has unlocked the sheet, so the test waits. This
        // also keeps the next row from changing the sheet's name while the loop still holds a
        // request on it.
        while (sheet.requestLocks.load() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(sheet.requestLocks.load(), 0);
    }
}

} // namespace DVEPIFMLoopTest

} // namespace DVEPIFMLoop_test
