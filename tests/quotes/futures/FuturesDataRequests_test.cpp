// The data fills through the real security pool, against a server of the
// test that answers each request: the frames, what the contract holds when
// the fill returns, and what the receive loop posts.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVF10Filler_Fur.h"
#include "DVFurFillerLoop.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutures.h"
#include "DVKDataFiller_Fur.h"
#include "DVSecurityPool.h"
#include "DVTDPDataFiller_Fur.h"
#include "DVTSPDataFiller_Fur.h"
#include "DVZoruTransport.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "FuturesTestDoubles.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "SecurityPoolAccessImpl.h"

namespace FuturesDataRequests_test {

namespace {

using namespace FuturesTest;
using QuoteTest::ScriptedServer;
using QuoteTest::WireBody;

const SecurityID_t CU(SH_FUTURES, "cu2406");
const SecurityID_t LONG_CODE(SH_FUTURES, "cu2406abc");  // nine characters

GeneralInfo contract(const SecurityID_t& id, int16_t number)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = FUTURES;
    info.code = id.code;
    info.contractNo = number;
    return info;
}

// Eighty-eight patterned bytes, from 0xA0 up to 0xD1 and then from the start again at byte 50, so
// a descriptor cut at the wrong offset or length shows in the frame comparison.
std::string descriptor()
{
    std::string d;
    for (int i = 0; i < 88; ++i)
        d.push_back(static_cast<char>(0xA0 + i % 50));
    return d;
}

// The hand-written replies of the server, by request type.
std::string answer(const std::string& frame, bool shortF10List)
{
    const std::string code = "cu2406";
    WireBody b;
    switch (static_cast<uint8_t>(frame[1])) {
    case 0x28:
        // Without the descriptor and the tail the body ends after 1 + 8 + 80 = 89 bytes. The tail
        // follows the descriptor so that a test can see that only the 88 bytes before it are sent
        // back.
        b.U8(0).Text(code, 8).Raw(std::string(80, '\x22'));
        if (!shortF10List)
            b.Raw(descriptor()).Raw("tail");
        return Packet(0x28, b.Str());
    case 0x29:
        b.U8(0).Text(code, 8).Raw(std::string(89, '\x33')).Raw(CodePage::WideToGBK(L"交割月份：6月"));
        return Packet(0x29, b.Str());
    case 0x0C:
        // Two bars, the older first, with prices in thousandths: 3522000 in the second is the
        // close of 3522.0 that the K test reads from its newest bar.
        b.U8(8).U8(0).Text(code, 6).U16(0).U32(2);
        b.U32(PackDate(20240603)).U32(3512000).U32(3500000).U32(3520000).U32(3490000).F32(100).F32(5000).U32(3511000);
        b.U32(PackDate(20240604)).U32(3522000).U32(3512000).U32(3530000).U32(3510000).F32(120).F32(5100).U32(3521000);
        return Packet(0x0C, b.Str());
    case 0x0A:
        b.U16(0).Text(code, 12).F32(1).F32(2).U32(3).F32(4);
        b.U32(3512000).F32(10).F32(700).U32(0).U32(0).U32(0);
        return Packet(0x0A, b.Str());
    case 0x1F:
        // The asked day starts at byte 20 of the request: ten bytes of header, two more, then the
        // eight-byte code.
        b.U16(0).Text(code, 6).U16(0).Raw(frame.substr(20, 4));  // the day as asked
        b.U32(3400000).F32(20).F32(600);
        return Packet(0x1F, b.Str());
    case 0x0B:
    case 0x14: {
        const bool whole = frame[1] == 0x14;
        b.U8(0);
        if (whole)
            b.U8(0);
        b.Text(code, 6).U16(0).U32(1).U32(PackDateTime(2024, 6, 4, 10, 15)).U32(3515000).F32(whole ? 77 : 55).F32(900).U32(0);
        return Packet(frame[1], b.Str());
    }
    default: return std::string();
    }
}

// Everything a fill needs, wired to a server on this machine. The members are declared in the
// order they depend on each other: the fillers after the connection and the pool access they point
// to, the loop after the fillers. Destruction runs in reverse and so takes the users away before
// what they use.
struct Rig
{
    explicit Rig(bool shortF10List = false)
        : server(Answering([this, shortF10List](const std::string& frame) {
              return silent.load() ? std::string() : answer(frame, shortF10List);
          }))
    {
        // Both contracts are made known here, so a refusal of LONG_CODE comes from its length and
        // not from a failed lookup.
        holder.ReplaceContracts({{SH_FUTURES, {contract(CU, 7), contract(LONG_CODE, 8)}}}, L"");
        // The F10 filler is not handed to the loop, so its tests wait for a post or a log line
        // instead of relying on the return of Fill.
        loop.SetFillers(&k, &tsp, &tdp);
        // A constructor cannot use the ASSERT macros, so the result is kept for the tests to
        // assert.
        connected = connection.ConnectTo("127.0.0.1", server.Port());
        loop.Start();
    }
    ~Rig()
    {
        loop.Stop();
        connection.Disconnect();
    }
    // The frames the server has read, once there are n.
    std::vector<std::string> frames(std::size_t n, int timeoutMs = 3000)
    {
        // Asking for one frame more than expected, with a short timeout, is how the tests show
        // that nothing further was sent: frames(3, 300) gives back the two there are after 300 ms.
        std::vector<std::string> out;
        for (const auto& r : server.WaitRequests(n, timeoutMs))
            out.push_back(r.bytes);
        return out;
    }
    // The posts once there are n (the loop posts after it wakes the filler).
    std::vector<Posted> posted(std::size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (main.Waiting() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return main.Drain();
    }
    DVFutures& futures() { return dynamic_cast<DVFutures&>(*pool.GetSecurity(CU)); }

    // Set by the test while the server's callback reads it, hence atomic; declared before the
    // server so that it exists before the callback can run.
    std::atomic<bool> silent{false};
    ScriptedServer server;
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool{nullptr, &holder, nullptr};
    SecurityPoolAccessImpl access{&pool};
    TestFuturesConfig config;
    RecordingMainLoop main;
    DVZoruTransport connection{nullptr, nullptr};
    DVKDataFiller_Fur k{&connection, &access};
    DVTSPDataFiller_Fur tsp{&connection, &access};
    DVTDPDataFiller_Fur tdp{&connection, &access};
    DVF10Filler_Fur f10{&connection, &access};
    DVFurFillerLoop loop{&connection, &main, &access, &holder, &config};
    bool connected = false;
};

const std::string CU_FIELD8 = HexBytes("63 75 32 34 30 36 00 00");

// Runs the K fill twice. With no bars held the request ends in four zero bytes, and with two held
// it ends in the packed time of the oldest.
TEST(FuturesDataRequests, KFillsSendTheOldestBarTimeAndFindTheBarsStored)
{
    Rig rig;
    ASSERT_TRUE(rig.connected);
    EXPECT_EQ(rig.k.Fill(CU, 0), FILLER_DONE);
    // Stored before the fill returned.
    std::vector<DayData_t> bars;
    rig.futures().CopyKData(bars, 0, false);
    ASSERT_EQ(bars.size(), 2u);
    // The bars come back newest first, the reverse of the order in the reply, so index 1 is June
    // 3.
    EXPECT_EQ(bars[0].tradeDate, 20240604);
    EXPECT_DOUBLE_EQ(bars[0].close, 3522.0);
    EXPECT_DOUBLE_EQ(bars[1].refPrice, 3511.0);
    EXPECT_DOUBLE_EQ(bars[1].amount, 5000.0);
    std::vector<Posted> posted = rig.posted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, FUR_FILLER_K_NOTIFY);
    EXPECT_EQ(posted[0].value, 0);
    EXPECT_EQ(posted[0].id, CU);

    // Two bars held now: the next request carries the oldest one's time.
    EXPECT_EQ(rig.k.Fill(CU, 0), FILLER_DONE);
    const auto frames = rig.frames(2);
    ASSERT_EQ(frames.size(), 2u);
    // The length field 0x16 is 22: two bytes, a sixteen-byte code and the four bytes of the time.
    const std::string head = HexBytes("40 0C 01 00 00 00 16 00 00 00 08 03") + HexBytes("63 75 32 34 30 36") + Zeros(10);
    EXPECT_EQ(frames[0], head + Zeros(4));
    EXPECT_EQ(frames[1], head + Le32(PackDateTime(2024, 6, 3, 0, 0)));

    // Complete periods and periods outside 0-3 send nothing.
    rig.futures().SetKReady(true, 0);
    EXPECT_EQ(rig.k.Fill(CU, 0), FILLER_DONE);
    EXPECT_EQ(rig.k.Fill(CU, 7), FILLER_DONE);
    EXPECT_EQ(rig.k.Fill(CU, -1), FILLER_DONE);
    EXPECT_EQ(rig.frames(3, 300).size(), 2u);
}

TEST(FuturesDataRequests, TimeShareAndTickFillsSendTheirFramesAndStoreTheReplies)
{
    Rig rig;
    ASSERT_TRUE(rig.connected);
    EXPECT_EQ(rig.tsp.Fill(CU), FILLER_DONE);
    std::list<TSPData_t> points;
    rig.futures().GetTSPData(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points.front().price, 3512.0);
    EXPECT_EQ(points.front().volume, 10);
    EXPECT_EQ(points.front().openInterest, 700);

    EXPECT_EQ(rig.tsp.FillHistory(CU, 20240603), FILLER_DONE);
    HistoryTSP history;
    ASSERT_TRUE(rig.futures().GetHistoryTSP(20240603, history));
    ASSERT_EQ(history.points.size(), 1u);
    EXPECT_DOUBLE_EQ(history.points.front().price, 3400.0);
    EXPECT_EQ(history.points.front().totalVolume, 20);

    EXPECT_EQ(rig.tdp.Fill(CU, false), FILLER_DONE);
    std::list<TDPData_t> ticks;
    rig.futures().GetTDPData(ticks);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks.front().volume, 55);
    // Tick times are minutes of the day: 10:15 becomes 615.
    EXPECT_EQ(ticks.front().time, 10 * 60 + 15);

    EXPECT_EQ(rig.tdp.Fill(CU, true), FILLER_DONE);
    rig.futures().GetTDPData(ticks);
    // One tick again, not two: the whole reply takes the place of the tick stored before, and the
    // list passed in is not added to.
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks.front().volume, 77);

    const auto frames = rig.frames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], HexBytes("40 0A 01 00 00 00 0E 00 00 00 01 03") + CU_FIELD8 + Zeros(4));
    EXPECT_EQ(frames[1], HexBytes("40 1F 01 00 00 00 0E 00 00 00 01 03") + CU_FIELD8 + HexBytes("DB D8 34 01"));
    // The length 0x0D is 13, one less than in the other three frames, since a single byte stands
    // before the code here: 1 + 8 + 4.
    EXPECT_EQ(frames[2], HexBytes("40 0B 01 00 00 00 0D 00 00 00 03") + CU_FIELD8 + HexBytes("1E 00 00 00"));
    EXPECT_EQ(frames[3], HexBytes("40 14 01 00 00 00 0E 00 00 00 00 03") + CU_FIELD8 + Zeros(4));

    std::vector<int> codes;
    for (const Posted& p : rig.posted(4)) {
        codes.push_back(p.code);
        EXPECT_EQ(p.value, 0);
        EXPECT_EQ(p.id, CU);
    }
    EXPECT_EQ(codes, (std::vector<int>{FUR_FILLER_TSP_NOTIFY, FUR_FILLER_HISTSP_NOTIFY, FUR_FILLER_TDP_NOTIFY,
                                       FUR_FILLER_TDP_NOTIFY}));
}

// One Fill leads to two requests: the reply to the list request 0x28 brings the descriptor that
// the item request 0x29 must carry. Fill may return before the item has arrived, so the test waits
// for the post before it reads the text.
TEST(FuturesDataRequests, AnF10ListReplyAsksForTheItemWithItsDescriptor)
{
    Rig rig;
    ASSERT_TRUE(rig.connected);
    EXPECT_EQ(rig.f10.Fill(CU), FILLER_DONE);
    const std::vector<Posted> posted = rig.posted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, FUR_FILLER_F10_NOTIFY);
    const auto frames = rig.frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], HexBytes("40 28 01 00 00 00 0E 00 00 00 03") + CU_FIELD8 + HexBytes("01 00 00 00 00"));
    // The length 0x62 is 98: one byte, the eight-byte code, one byte and the 88 of the descriptor,
    // without the tail.
    EXPECT_EQ(frames[1], HexBytes("40 29 01 00 00 00 62 00 00 00 03") + CU_FIELD8 + HexBytes("01") + descriptor());
    std::list<F10Item> items;
    rig.futures().GetF10Items(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().title, L"合约信息");
    EXPECT_EQ(rig.futures().GetF10Text(items.front()), L"交割月份：6月");
}

// A reply of 89 bytes has no descriptor to copy, so the chain stops after the first request with
// one log line and no post.
TEST(FuturesDataRequests, AShortF10ListReplyAsksForNothing)
{
    Rig rig(true);
    TestSupport::LogCapture log;
    ASSERT_TRUE(rig.connected);
    EXPECT_EQ(rig.f10.Fill(CU), FILLER_DONE);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The log line marks the point where the reply has been handled; looking for a missing second
    // request before it would prove nothing.
    while (log.Starting("F10 list reply of ").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(log.Starting("F10 list reply of ").size(), 1u);
    EXPECT_EQ(rig.frames(2, 300).size(), 1u);
    EXPECT_TRUE(rig.main.Drain().empty());
}

TEST(FuturesDataRequests, FillsRefuseWhatTheyCannotAskAndReportSilenceAndFailure)
{
    Rig rig;
    ASSERT_TRUE(rig.connected);
    TestSupport::LogCapture log;
    const SecurityID_t unknown(SH_FUTURES, "zz9999");
    EXPECT_EQ(rig.k.Fill(unknown, 0), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.tsp.Fill(unknown), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.tsp.FillHistory(unknown, 20240603), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.tdp.Fill(unknown, false), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.f10.Fill(unknown), FILLER_NO_SECURITY);
    // Nine characters fit K's sixteen bytes but no eight-byte field.
    EXPECT_EQ(rig.f10.Fill(LONG_CODE), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.tdp.Fill(LONG_CODE, false), FILLER_NO_SECURITY);
    EXPECT_EQ(rig.tsp.FillHistory(LONG_CODE, 1), FILLER_NO_SECURITY);
    EXPECT_TRUE(rig.frames(1, 300).empty());

    rig.silent = true;
    rig.tsp.TEST_SetWaitTimeout(200);
    // The same long code is not refused by this TSP fill, which waits out its shortened 200 ms
    // instead.
    EXPECT_EQ(rig.tsp.Fill(LONG_CODE), FILLER_TIMED_OUT);
    EXPECT_EQ(log.Starting("TSP fill had no reply within 200 ms").size(), 1u);

    rig.connection.Disconnect();
    EXPECT_EQ(rig.tdp.Fill(CU, true), FILLER_CONNECTION_FAILED);
    EXPECT_TRUE(log.Contains(3, "TDP fill failed: Exception trace"));
}

// The history fill has no kind check, so a stock gets its request sent and then times out for want
// of a reply; the K and TSP fills stop at the kind.
TEST(FuturesDataRequests, StockSecuritiesGetOnlyTheRequestsWithoutAKindCheck)
{
    QuoteTest::TestSecurityPool stocks;
    stocks.Know(QuoteTest::Info(SH, "600000", STOCKA));
    ScriptedServer server(Answering([](const std::string&) { return std::string(); }));
    DVZoruTransport connection(nullptr, nullptr);
    ASSERT_TRUE(connection.ConnectTo("127.0.0.1", server.Port()));
    DVKDataFiller_Fur k(&connection, &stocks);
    DVTSPDataFiller_Fur tsp(&connection, &stocks);
    tsp.TEST_SetWaitTimeout(50);
    const SecurityID_t stock(SH, "600000");
    EXPECT_EQ(k.Fill(stock, 0), FILLER_NO_SECURITY);
    EXPECT_EQ(tsp.Fill(stock), FILLER_NO_SECURITY);
    EXPECT_EQ(tsp.FillHistory(stock, 20240603), FILLER_TIMED_OUT);
    const auto requests = server.WaitRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, HexBytes("40 1F 01 00 00 00 0E 00 00 00 01 00 36 30 30 30 30 30 00 00 DB D8 34 01"));
    connection.Disconnect();
}

// A reply that is decoded before the fill begins to wait still ends it.
TEST(FuturesDataRequests, AnEarlyReplyIsNotLost)
{
    DVFutuGenInfoHolder holder;
    holder.ReplaceContracts({{SH_FUTURES, {contract(CU, 7)}}}, L"");
    DVSecurityPool pool(nullptr, &holder, nullptr);
    SecurityPoolAccessImpl access(&pool);
    // The server must run before the connection can be made and the filler needs the connection,
    // so the callback gets the filler through a pointer that is null until it is set below.
    std::atomic<DVTDPDataFiller_Fur*> target{nullptr};
    // The server wakes the filler as soon as it reads the request, which may
    // be before or after the fill begins to wait.
    ScriptedServer waker(Answering([&target](const std::string&) {
        if (DVTDPDataFiller_Fur* filler = target.load())
            filler->NotifyReply();
        return std::string();
    }));
    DVZoruTransport connection(nullptr, nullptr);
    ASSERT_TRUE(connection.ConnectTo("127.0.0.1", waker.Port()));
    DVTDPDataFiller_Fur tdp(&connection, &access);
    target = &tdp;
    // Twenty rounds over both kinds of request give the race a chance to fall either way; a
    // wake-up that came too early and was dropped would show as FILLER_TIMED_OUT.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(tdp.Fill(CU, i % 2 == 0), FILLER_DONE) << i;
    // The session ends with the connection; only then is the filler let go.
    connection.Disconnect();
    EXPECT_EQ(waker.WaitSessions(1).size(), 1u);
    target = nullptr;
}

// The server hangs up after one request, so the fill times out without a reply while the receive
// loop meets the failure, the connection closes, the loss is reported once and the loop ends by
// itself.
TEST(FuturesDataRequests, ALostConnectionStopsTheReceiveLoop)
{
    DVFutuGenInfoHolder holder;
    holder.ReplaceContracts({{SH_FUTURES, {contract(CU, 7)}}}, L"");
    DVSecurityPool pool(nullptr, &holder, nullptr);
    SecurityPoolAccessImpl access(&pool);
    // Reads one request, then closes the connection.
    ScriptedServer closer([](int fd, QuoteTest::SessionLog& requests) {
        std::string frame;
        if (ReadFrame(fd, frame))
            requests.push_back(frame);
    });
    RecordingMainLoop main;
    DVZoruTransport connection(nullptr, nullptr);
    std::atomic<int> lost{0};
    // Declared after the counter, so the slot is disconnected before the counter it refers to is
    // destroyed.
    boost::signals2::scoped_connection c = connection.ConnectConnectionLost([&] { ++lost; });
    ASSERT_TRUE(connection.ConnectTo("127.0.0.1", closer.Port()));
    DVKDataFiller_Fur k(&connection, &access);
    k.TEST_SetWaitTimeout(100);
    DVFurFillerLoop loop(&connection, &main, &access, &holder, nullptr);
    loop.SetFillers(&k, nullptr, nullptr);
    TestSupport::LogCapture log;
    ASSERT_TRUE(loop.Start());
    EXPECT_EQ(k.Fill(CU, 0), FILLER_TIMED_OUT);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop notices the closing in its own time, so the test polls for the end and calls Stop
    // only after it has seen the loop stop unasked.
    while (!loop.IsStopped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(loop.IsStopped());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(lost.load(), 1);
    EXPECT_TRUE(log.Contains(3, "Exception trace"));
    loop.Stop();
    EXPECT_TRUE(main.Drain().empty());
}

} // namespace

} // namespace FuturesDataRequests_test
