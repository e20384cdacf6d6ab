// The K-line filler against a scripted server: the request bytes and the
// paging back through the history, the decoding of the bars (an index's
// extra bytes, the worked examples), and replies that do not decode.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "DVKDataFiller.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"

namespace DVKDataFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

constexpr uint16_t CMD_K = 0x052C;

// One bar in absolute values; kReply turns them into the differences sent on the wire. The prices
// stand in wire order, with the close before the high and the low.
struct WireBar
{
    uint32_t date;
    int32_t open, close, high, low;  // thousandths
    int32_t volume;                  // hundredths
    float amount;
};

// Bars newest first; `extra` gives each the index's four further bytes.
std::string kReply(const std::vector<WireBar>& bars, bool extra, int count = -1)
{
    WireBody b;
    // A count of -1 means the true number of bars; any other value is sent as given, so a test can
    // announce more bars than the body holds.
    b.U16(count < 0 ? static_cast<int>(bars.size()) : count);
    int32_t previousClose = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const WireBar& bar = bars[i];
        // Only the first open is absolute. Each later one is relative to the close of the bar sent
        // before it, and close, high and low are relative to their own bar's open. After a close
        // of 10000, a bar of 10120, 10200, 10300, 10050 goes out as 120, 80, 180, -70.
        b.U32(bar.date).N(i == 0 ? bar.open : bar.open - previousClose).N(bar.close - bar.open)
            .N(bar.high - bar.open).N(bar.low - bar.open).N(bar.volume).F32(bar.amount);
        // A value that is not zero, so a decoder that fails to step over these bytes reads the
        // next bar wrongly.
        if (extra)
            b.U32(0xDEADBEEF);
        previousClose = bar.close;
    }
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_K);
}

// n bars counting back from the newest index `first`: dates fall by one a bar.
std::vector<WireBar> page(int first, int n)
{
    // An `n` of 0 gives an empty page, which is how the scripted history answers beyond its end.
    std::vector<WireBar> bars;
    for (int i = first; i < first + n; ++i) {
        const int32_t close = 10000 + (i % 97) * 10;
        // The dates are not calendar days; they only have to be distinct and falling, so that a
        // lost, repeated or misplaced bar shows. The close depends on the bar's index alone: bar
        // 536 has 536 % 97 = 51 and so 10510, or 10.51.
        bars.push_back({static_cast<uint32_t>(30000000 - i), close - 50, close, close + 100, close - 100, 1000 + i,
                        1.0e6f + static_cast<float>(i)});
    }
    return bars;
}

// Reads the little-endian index of the newest bar wanted, bytes 24 and 25 of the request: 0x04
// 0x01 is 260. The casts keep a byte above 0x7F from turning negative where char is signed. The
// request must have at least 26 bytes.
int firstBarOf(const std::string& request)
{
    return static_cast<uint8_t>(request[24]) | (static_cast<uint8_t>(request[25]) << 8);
}

// A history of `total` bars, served a page at the index the request asks.
ScriptedServer::Responder history(int total, bool extra = false)
{
    return [total, extra](const std::string& request) {
        const int first = firstBarOf(request);
        // At most 260 bars a page. Of 537 bars, index 520 gets the last 17; an index at or past
        // the total gets none, the max keeping the number from going negative.
        return kReply(page(first, std::max(0, std::min(260, total - first))), extra);
    };
}

// The server, connection and filler are pointers because each test brings its own responder to
// start(). Declared in this order, the filler is destroyed before the connection and the pool it
// points to.
class KFill : public ::testing::Test
{
protected:
    // Call it before using `filler`. It returns void because ASSERT_TRUE leaves the function it
    // stands in with a plain return.
    void start(ScriptedServer::Responder responder)
    {
        server = std::make_unique<ScriptedServer>(std::move(responder));
        c = std::make_unique<Connected>(server->Port());
        ASSERT_TRUE(c->connected);
        filler = std::make_unique<DVKDataFiller>(&c->transport, &pool);
        connection = filler->ConnectFormatError([this] { ++formatErrors; });
    }
    std::shared_ptr<DVSecurity> security(const SecurityID_t& id) { return pool.GetSecurity(id); }

    TestSecurityPool pool;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<Connected> c;
    std::unique_ptr<DVKDataFiller> filler;
    boost::signals2::scoped_connection connection;
    int formatErrors = 0;
};

TEST_F(KFill, PagesWalkBackUntilAShortOneAndTheRequestsAreTheTablesBytes)
{
    // 537 is 260 + 260 + 17: two full pages and a short one, which marks the oldest end of the
    // history. Each Fill fetches one page, hence the three calls.
    start(history(537));
    const SecurityID_t id(SH, "600036");
    pool.Know(Info(SH, "600036", STOCKA));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(filler->Fill(id), FILLER_DONE);
    EXPECT_EQ(security(id)->GetKState(), 3);
    EXPECT_TRUE(security(id)->IsKReady(DVSecurity::PERIOD_DAY));
    EXPECT_EQ(filler->Fill(id), FILLER_DONE) << "a complete history";

    const auto log = server->WaitRequests(3);
    ASSERT_EQ(log.size(), 3u) << "nothing is sent once the history is complete";
    // The length 18 covers everything from the command 0x052C on. The market (1 for Shanghai) and
    // the code come next, and the last four bytes are the first bar's index, 0, and the page size,
    // 0x0104 = 260.
    EXPECT_EQ(log[0].bytes, Bytes({0x0C, 0x01, 0x00, 0x00, 0x01, 0x01, 18, 0, 18, 0, 0x2C, 0x05, 0x01, 0x00}) + "600036"
                                + Bytes({4, 0, 1, 0, 0, 0, 0x04, 0x01}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(log[i].bytes.size(), DVKDataFiller::REQUEST_SIZE);
        EXPECT_EQ(static_cast<uint8_t>(log[i].bytes[1]), i + 1) << "request number";
        // Byte 3 tells the first page of a history (0) from the later ones (1).
        EXPECT_EQ(log[i].bytes[3], i == 0 ? 0 : 1);
        EXPECT_EQ(firstBarOf(log[i].bytes), 260 * i);
    }

    std::vector<DayData_t> bars;
    security(id)->CopyKData(bars, DVSecurity::PERIOD_DAY, false);
    ASSERT_EQ(bars.size(), 537u);
    for (std::size_t i = 0; i < bars.size(); ++i)
        ASSERT_EQ(bars[i].date, 30000000 - static_cast<int>(i)) << "newest first, pages in order";
    EXPECT_DOUBLE_EQ(bars[536].close, (10000 + (536 % 97) * 10) / 1000.0);
}

TEST_F(KFill, AFullLastPageEndsTheHistoryOnTheEmptyPageAfterIt)
{
    // A full page cannot show that it is the last, so the history is not ready after the first
    // Fill. The request at index 260 brings no bars and completes it; the K state still counts
    // that empty page, while the bar count stays at 260.
    start(history(260));
    const SecurityID_t id(SZ, "000001");
    pool.Know(Info(SZ, "000001", STOCKA));
    ASSERT_EQ(filler->Fill(id), FILLER_DONE);
    EXPECT_EQ(security(id)->GetKState(), 1);
    EXPECT_FALSE(security(id)->IsKReady(DVSecurity::PERIOD_DAY));
    ASSERT_EQ(filler->Fill(id), FILLER_DONE);
    EXPECT_EQ(security(id)->GetKState(), 2);
    EXPECT_TRUE(security(id)->IsKReady(DVSecurity::PERIOD_DAY));
    EXPECT_EQ(security(id)->GetKCount(DVSecurity::PERIOD_DAY), 260);
    const auto log = server->WaitRequests(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].bytes[12], 0) << "Shenzhen";
    EXPECT_EQ(firstBarOf(log[1].bytes), 260);
}

TEST_F(KFill, BarsDecodeByKindAnIndexCarryingFourBytesMore)
{
    // Close 10.00, then an open field of 120: 10.12; volume 12345: 123.45.
    const std::vector<WireBar> bars = {{20240307, 9900, 10000, 10100, 9800, 500000, 2.5e7f},
                                       {20240306, 10120, 10200, 10300, 10050, 12345, 1.25e6f}};
    const struct
    {
        const char* code;
        int kind;
        bool extra;
        // Both cases send the same 12345, so only the security's kind can account for the
        // different result.
        double volume;  // an index's own scale gives it in shares
    } cases[] = {{"999999", INDEX, true, 12345}, {"600000", STOCKA, false, 123.45}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        const std::vector<WireBar> served = bars;
        ScriptedServer server([&](const std::string&) { return kReply(served, k.extra); });
        Connected conn(server.Port());
        ASSERT_TRUE(conn.connected);
        TestSecurityPool own;
        own.Know(Info(SH, k.code, k.kind));
        DVKDataFiller kFiller(&conn.transport, &own);
        ASSERT_EQ(kFiller.Fill(SecurityID_t(SH, k.code)), FILLER_DONE);
        std::vector<DayData_t> got;
        own.GetSecurity(SecurityID_t(SH, k.code))->CopyKData(got, DVSecurity::PERIOD_DAY, false);
        ASSERT_EQ(got.size(), 2u);
        // The second bar is the one to check, because its open depends on the close before it:
        // 10000 + 120 = 10120, or 10.12. The first bar's open, checked last, is absolute.
        EXPECT_EQ(got[1].date, 20240306);
        EXPECT_NEAR(got[1].open, 10.12, 1e-9);
        EXPECT_NEAR(got[1].close, 10.2, 1e-9);
        EXPECT_NEAR(got[1].high, 10.3, 1e-9);
        EXPECT_NEAR(got[1].low, 10.05, 1e-9);
        EXPECT_NEAR(got[1].volume, k.volume, 1e-9);
        EXPECT_DOUBLE_EQ(got[1].amount, 1.25e6);
        EXPECT_NEAR(got[0].open, 9.9, 1e-9);
    }
}

TEST_F(KFill, RepliesThatDoNotDecodeStoreNothingAndKeepTheKState)
{
    // The first bar's open ends on a byte that says another follows.
    const std::string body = WireBody().U16(1).U32(20240307).U8(0x80).Str();
    const struct
    {
        const char* name;
        std::string reply;
    } cases[] = {
        {"a count beyond the body", kReply(page(0, 3), false, 4)},
        {"a bar cut inside a number", ReplyPacket(body, 0x0C, -1, CMD_K)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string reply = k.reply;
        ScriptedServer server([&](const std::string&) { return reply; });
        Connected conn(server.Port());
        ASSERT_TRUE(conn.connected);
        TestSecurityPool own;
        own.Know(Info(SH, "999999", INDEX));
        DVKDataFiller kFiller(&conn.transport, &own);
        int errors = 0;
        auto signal = kFiller.ConnectFormatError([&] { ++errors; });
        LogCapture log;
        EXPECT_EQ(kFiller.Fill(SecurityID_t(SH, "999999")), FILLER_BAD_REPLY);
        EXPECT_EQ(errors, 1);
        const auto index = own.GetSecurity(SecurityID_t(SH, "999999"));
        EXPECT_EQ(index->GetKCount(DVSecurity::PERIOD_DAY), 0);
        // A stored page raises the state by one, so 0 shows that the failed page was not counted
        // as fetched.
        EXPECT_EQ(index->GetKState(), 0);
        EXPECT_FALSE(index->IsKReady(DVSecurity::PERIOD_DAY));
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "K reply"));
    }
}

TEST_F(KFill, NoSecurityOrNoWireMarketSendsNothingAndALostConnectionGivesFour)
{
    // This reply is never needed: both fills must be refused before anything is sent, one for a
    // security the pool lacks, the other for a market without a wire value.
    start([](const std::string&) { return std::string(); });
    pool.Know(Info(3, "IF2403", STOCKA));
    EXPECT_EQ(filler->Fill(SecurityID_t(SH, "600000")), FILLER_NO_SECURITY);
    EXPECT_EQ(filler->Fill(SecurityID_t(3, "IF2403")), FILLER_NO_SECURITY);
    EXPECT_TRUE(server->Requests().empty());

    // The request is read before the connection closes, so the failure comes while waiting for the
    // reply and not while connecting.
    ScriptedServer closing([](int fd, SessionLog& requests) {
        std::string packet;
        if (ReadRequest(fd, packet))
            requests.push_back(packet);  // and close without a reply
    });
    Connected conn(closing.Port());
    ASSERT_TRUE(conn.connected);
    // The code refused above is now known, so this fill gets past the lookup and reaches the
    // connection.
    pool.Know(Info(SH, "600000", STOCKA));
    DVKDataFiller kFiller(&conn.transport, &pool);
    LogCapture log;
    EXPECT_EQ(kFiller.Fill(SecurityID_t(SH, "600000")), FILLER_CONNECTION_FAILED);
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "In function DVKDataFiller::Fill()"));
    EXPECT_EQ(pool.GetSecurity(SecurityID_t(SH, "600000"))->GetKState(), 0);
}

} // namespace

} // namespace DVKDataFiller_test
