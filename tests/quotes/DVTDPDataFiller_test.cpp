// The tick filler against a scripted server: paging by 180 under one request
// number and where it ends (a short page, an empty one, a server that sends
// the whole day to every page, the 16-bit start index), the trading-minute
// filter, the warrants' scale and pages that do not decode.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "DVTDPDataFiller.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"
#include "TradingMinute.h"

namespace DVTDPDataFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// Sent low byte first, so it shows up as 0xC5, 0x0F in the request bytes checked below.
constexpr uint16_t CMD_TICKS = 0x0FC5;

// A tick as the scripted server sends it, before the filler's scaling: a price of 1234 becomes
// 12.34 for a stock and 1.234 for a warrant.
struct WireTick
{
    uint16_t minute;
    int32_t price;  // hundredths
    int32_t volume;
    uint8_t direction;
};

// Encodes the ticks from first up to but not including end as one reply. Each price is written as
// the difference from the record before and the running price starts at 0 for each reply, so the
// first record of every page carries its full price: 1000, 1001 goes out as 1000, 1.
std::string tickReply(const std::vector<WireTick>& ticks, std::size_t first = 0, std::size_t end = SIZE_MAX)
{
    WireBody b;
    b.U16(0);
    int32_t previous = 0;
    // The default end is larger than any list and is cut here to its size, which makes a call
    // without a range send everything.
    end = std::min(end, ticks.size());
    for (std::size_t i = first; i < end; ++i) {
        const WireTick& t = ticks[i];
        b.U16(t.minute).N(t.price - previous).N(t.volume).N(0).U8(t.direction).U8(0);
        previous = t.price;
    }
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_TICKS, Bytes({0x02, 0x08, 0x00, 0x03}));
}

// n ticks of the trading day, oldest first, each a different price.
std::vector<WireTick> day(int n)
{
    std::vector<WireTick> ticks;
    // Spreads the ticks over the 240 trading minutes: of 400 ticks the last has index 399 * 240 /
    // 400 = 239, the final minute. Price and volume grow by one per tick, so a lost, doubled or
    // misplaced page shows up at once.
    for (int i = 0; i < n; ++i)
        ticks.push_back({static_cast<uint16_t>(StockIndexToMinute(static_cast<unsigned>(i * 240 / std::max(n, 1)))),
                         1000 + i, 100 + i, static_cast<uint8_t>(i % 3)});
    return ticks;
}

int le16(const std::string& request, std::size_t at)
{
    // The casts to unsigned keep bytes from 0x80 up positive. The page size 180 is 0xB4, which
    // would read as -76 where char is signed.
    return static_cast<uint8_t>(request[at]) | (static_cast<uint8_t>(request[at + 1]) << 8);
}

// Answers a page as the simulator does: the c ticks before the newest s.
ScriptedServer::Responder paged(std::vector<WireTick> ticks)
{
    // Bytes 20 and 22 of a request hold the start and the count. For 400 ticks the starts 0, 180
    // and 360 give the ranges 220 to 400, 40 to 220 and 0 to 40, so pages come newest first while
    // each runs oldest first inside.
    return [ticks = std::move(ticks)](const std::string& request) {
        const std::size_t s = static_cast<std::size_t>(le16(request, 20));
        const std::size_t c = static_cast<std::size_t>(le16(request, 22));
        // Both subtractions are capped, since the indexes are unsigned: a start at or beyond the
        // size gives an empty page instead of wrapping round.
        const std::size_t end = ticks.size() - std::min(s, ticks.size());
        return tickReply(ticks, end - std::min(c, end), end);
    };
}

// Ties one scripted server, a connection to it and a filler together. The server is declared first
// because the connection needs its port, and the filler after the transport and pool whose
// addresses it takes.
struct TickFill
{
    explicit TickFill(ScriptedServer::Responder responder, int kind = STOCKA)
        : server(std::move(responder)), c(server.Port()), filler(&c.transport, &pool)
    {
        pool.Know(Info(SZ, "000002", kind));
        connection = filler.ConnectFormatError([this] { ++formatErrors; });
    }
    std::list<TDPData_t> stored()
    {
        std::list<TDPData_t> ticks;
        pool.GetSecurity(ID)->GetTDPData(ticks);
        return ticks;
    }
    // The start index of every request in the order received, which is how the tests see where
    // paging went and where it stopped.
    std::vector<int> starts()
    {
        std::vector<int> s;
        for (const auto& r : server.Requests())
            s.push_back(le16(r.bytes, 20));
        return s;
    }

    const SecurityID_t ID{SZ, "000002"};
    ScriptedServer server;
    Connected c;
    TestSecurityPool pool;
    DVTDPDataFiller filler;
    boost::signals2::scoped_connection connection;
    int formatErrors = 0;
};

// The sizes are compared first, so the second iterator cannot run past its end. A failed assertion
// leaves only this helper; the calling test goes on.
void expectDay(const std::list<TDPData_t>& got, const std::vector<WireTick>& want)
{
    ASSERT_EQ(got.size(), want.size());
    auto w = want.begin();
    for (const TDPData_t& t : got) {
        ASSERT_EQ(t.time, w->minute);
        ASSERT_NEAR(t.price, w->price / 100.0, 1e-9);
        ASSERT_EQ(t.volume, w->volume);
        ASSERT_EQ(t.direction, w->direction);
        ++w;
    }
}

// A page under 180 ends the fill at once. With 360 ticks both pages are full, so only a third,
// empty one can tell the filler that it has reached the end.
TEST(DVTDPDataFiller, PagesOf180UnderOneRequestNumberEndOnAShortOrEmptyPage)
{
    const struct
    {
        int ticks;
        std::vector<int> starts;
    } cases[] = {{400, {0, 180, 360}}, {360, {0, 180, 360}}, {179, {0}}, {0, {0}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ticks);
        TickFill f(paged(day(k.ticks)));
        ASSERT_TRUE(f.c.connected);
        ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
        EXPECT_EQ(f.starts(), k.starts);
        for (const auto& r : f.server.Requests()) {
            ASSERT_EQ(r.bytes.size(), DVTDPDataFiller::REQUEST_SIZE);
            EXPECT_EQ(r.bytes.substr(0, 20),
                      Bytes({0x0C, 0x01, 0x00, 0x01, 0x01, 0x01, 14, 0, 14, 0, 0xC5, 0x0F, 0x00, 0x00}) + "000002");
            EXPECT_EQ(le16(r.bytes, 22), 180);
        }
        expectDay(f.stored(), day(k.ticks));
    }
}

TEST(DVTDPDataFiller, AServerSendingTheWholeDayToEveryPageIsAskedOnce)
{
    const std::vector<WireTick> ticks = day(400);
    // The responder holds a reference to the ticks, so they have to be declared before the fixture
    // and outlive its server.
    TickFill f([&](const std::string&) { return tickReply(ticks); });
    ASSERT_TRUE(f.c.connected);
    LogCapture log;
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    // The reply has 400 records where 180 were asked for. Going on to page through it would store
    // the same day again for each request.
    EXPECT_EQ(f.server.Requests().size(), 1u);
    expectDay(f.stored(), ticks);
    EXPECT_TRUE(log.Contains(Logger::LOG_INFO, "taken as the whole day"));
}

TEST(DVTDPDataFiller, PagingStopsBeforeTheStartIndexPasses65535)
{
    // Every page full: a server that never runs out.
    TickFill f([](const std::string&) { return tickReply(day(180)); });
    ASSERT_TRUE(f.c.connected);
    LogCapture log;
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    const std::vector<int> starts = f.starts();
    // 65520 is 364 * 180, so with the request at 0 there are 365 requests. The next start would be
    // 65700, which does not fit in 16 bits.
    ASSERT_EQ(starts.size(), 65520u / 180 + 1);
    EXPECT_EQ(starts.back(), 65520);
    EXPECT_EQ(f.stored().size(), starts.size() * 180);
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "the start index would pass 65,535"));
}

TEST(DVTDPDataFiller, TicksOutsideTheTradingMinutesAreDroppedButMoveThePrice)
{
    // A page of 180 records, one of them outside the trading minutes: it
    // counts 179 and ends the paging after the first request.
    std::vector<WireTick> late = day(180);
    // Only the last record is moved out of hours, so the newest tick kept is the one at index 178.
    late.back().minute = 901;
    std::vector<WireTick> early = day(180);
    early.front().minute = 565;  // 9:25
    const struct
    {
        const char* name;
        std::vector<WireTick> ticks;
        uint16_t firstMinute, lastMinute;
    } cases[] = {{"one at 15:01", late, 570, late[178].minute}, {"one at 9:25", early, early[1].minute, early[179].minute}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<WireTick> ticks = k.ticks;
        TickFill f([&](const std::string&) { return tickReply(ticks); });
        ASSERT_TRUE(f.c.connected);
        ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
        EXPECT_EQ(f.server.Requests().size(), 1u);
        const std::list<TDPData_t> got = f.stored();
        ASSERT_EQ(got.size(), 179u);
        EXPECT_EQ(got.front().time, k.firstMinute);
        EXPECT_EQ(got.back().time, k.lastMinute);
        // Every kept tick at its own price: the dropped one still moved the running price.
        EXPECT_NEAR(got.front().price, (k.ticks[0].minute == 565 ? 1001 : 1000) / 100.0, 1e-9);
    }
}

TEST(DVTDPDataFiller, WarrantAndFundPricesAreTenthsOfTheWire)
{
    for (const int kind : {WARRANT, ETFFUND, STOCKA}) {
        SCOPED_TRACE(kind);
        TickFill f([](const std::string&) { return tickReply({{600, 1234, 7, 0}}); }, kind);
        ASSERT_TRUE(f.c.connected);
        ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
        const std::list<TDPData_t> got = f.stored();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_DOUBLE_EQ(got.front().price, kind == STOCKA ? 12.34 : 1.234);
        EXPECT_EQ(got.front().volume, 7);
    }
}

TEST(DVTDPDataFiller, APageThatDoesNotDecodeStoresNothingOfTheFill)
{
    const std::vector<WireTick> ticks = day(400);
    // The second page's last record ends inside its volume.
    std::string cut = tickReply(ticks, 40, 220);
    cut.resize(cut.size() - 4);
    cut += Bytes({0x80});
    // The header takes 16 bytes. The new body length goes into both length fields, low byte first,
    // so the reply still frames correctly and the failure comes from decoding its records.
    const uint16_t body = static_cast<uint16_t>(cut.size() - 16);
    cut[12] = cut[14] = static_cast<char>(body & 0xFF);
    cut[13] = cut[15] = static_cast<char>(body >> 8);
    int pages = 0;
    TickFill f([&](const std::string& request) { return ++pages == 2 ? cut : paged(ticks)(request); });
    ASSERT_TRUE(f.c.connected);
    // One placeholder tick marks the list from before. Still finding exactly one shows that the
    // 180 good ticks of the first page were not stored either.
    f.pool.GetSecurity(f.ID)->SetTDPData({TDPData_t{}});
    LogCapture log;
    EXPECT_EQ(f.filler.Fill(f.ID), FILLER_BAD_REPLY);
    EXPECT_EQ(f.formatErrors, 1);
    EXPECT_EQ(f.server.Requests().size(), 2u);
    EXPECT_EQ(f.stored().size(), 1u) << "the list before the fill stays";
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "Tick reply record"));
}

// Two ways to be turned away before anything is sent: a security the pool does not know, and one
// it does know whose market cannot be put into a request.
TEST(DVTDPDataFiller, NoSecurityOrNoWireMarketSendsNothing)
{
    TickFill f([](const std::string&) { return tickReply({}); });
    ASSERT_TRUE(f.c.connected);
    f.pool.Know(Info(3, "IF2403", STOCKA));
    EXPECT_EQ(f.filler.Fill(SecurityID_t(SH, "600000")), FILLER_NO_SECURITY);
    EXPECT_EQ(f.filler.Fill(SecurityID_t(3, "IF2403")), FILLER_NO_SECURITY);
    EXPECT_TRUE(f.server.Requests().empty());
}

} // namespace

} // namespace DVTDPDataFiller_test
