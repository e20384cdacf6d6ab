// The time-share package filler against a scripted server: the three
// requests byte for byte, what a package stores and in which order, the
// package time, and replies that end it (no record of the security, a
// time-share body cut inside a number).

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "DVTSPPackageFiller.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"

namespace DVTSPPackageFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// The scripted clock and the connection both take this day, so they cannot disagree about the
// date.
constexpr int DAY = 20240307;

// The command sits low byte first at offsets 10 and 11: 0xC5, 0x0F gives 0x0FC5. Without the
// casts, a byte above 0x7F would be sign-extended where char is signed, and the value would match
// no command.
int command(const std::string& request)
{
    return static_cast<uint8_t>(request[10]) | (static_cast<uint8_t>(request[11]) << 8);
}

std::string oneRecordReply(const WireQuote& quote)
{
    return ReplyPacket(WireRecord(quote), 0x0C, -1, 0x0530, Bytes({0x02, 0x08, 0x00, 0x02}));
}

// Three points: price change, average change, volume.
std::string timeShareReply(const std::vector<std::array<int32_t, 3>>& points)
{
    // Prices and averages accumulate. The points {1000, 25}, {5, -2}, {-10, 1} read back as prices
    // 10.00, 10.05, 9.95 and averages 10.0025, 10.0023, 10.0024: the first average is
    // ten-thousandths on top of the first price, each later one a change to the average before it.
    // The leading 240 stays the same however few points follow.
    WireBody b;
    b.U16(240).U16(0);
    for (const auto& p : points)
        b.N(p[0]).N(p[1]).N(p[2]);
    return ReplyPacket(b.Str(), 0x0C, -1, 0x051D, Bytes({0x02, 0x08, 0x00, 0x01}));
}

// n ticks from 10:00 on, one a minute, the last at 10:00 + n - 1.
std::string tickReply(int n, int firstMinute = 600)
{
    WireBody b;
    // This field stays 0 whatever n is, so only the body's length shows how many ticks it holds; n
    // = 0 leaves just these two bytes. The first price is 1234 and each later tick adds 1, so tick
    // i trades at 1234 + i.
    b.U16(0);
    for (int i = 0; i < n; ++i)
        b.U16(firstMinute + i).N(i == 0 ? 1234 : 1).N(10 + i).N(0).U8(i % 3).U8(0);
    return ReplyPacket(b.Str(), 0x0C, -1, 0x0FC5, Bytes({0x02, 0x08, 0x00, 0x03}));
}

// The defaults make a fill succeed; a test replaces just the reply it is about. The quote's 1234
// differs from the newest tick's 1236, so a stored last price shows which reply it came from.
struct Replies
{
    std::string rt = oneRecordReply({SZ, "000001", 1234, -10, -4});
    std::string tsp = timeShareReply({{1000, 25, 300}, {5, -2, 120}, {-10, 1, 80}});
    std::string ticks = tickReply(3);
};

struct PackageFill
{
    // The handler captures the replies by value: tests pass a temporary Replies() that is gone
    // before Fill sends its first request.
    explicit PackageFill(const Replies& r, int kind = STOCKA)
        : server([r](const std::string& request) {
              switch (command(request)) {
              case 0x0530: return r.rt;
              case 0x051D: return r.tsp;
              default: return r.ticks;
              }
          }),
          c(server.Port(), DAY),
          filler(&c.transport, &pool)
    {
        pool.Know(Info(SZ, "000001", kind));
        connection = filler.ConnectFormatError([this] { ++formatErrors; });
    }
    std::shared_ptr<DVSecurity> security() { return pool.GetSecurity(ID); }

    const SecurityID_t ID{SZ, "000001"};
    // One minute past the newest default tick, so 603 stands for the clock and 602 for the tick.
    ClockAt clock{DAY, 10, 3, 20};
    // Members are built in the order they are declared, and the constructor relies on it: the
    // connection needs the server's port, the filler the addresses of the transport and the pool.
    ScriptedServer server;
    Connected c;
    TestSecurityPool pool;
    DVTSPPackageFiller filler;
    boost::signals2::scoped_connection connection;
    int formatErrors = 0;
};

TEST(DVTSPPackageFiller, RequestsAreTheTablesBytes)
{
    PackageFill f{Replies()};
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    const auto log = f.server.WaitRequests(6);
    ASSERT_EQ(log.size(), 6u);
    // Both 10s equal the number of bytes from the command to the end: 2 of command, 2 more and 6
    // of code. The other two requests carry 4 bytes more, hence their 14.
    EXPECT_EQ(log[0].bytes, Bytes({0x0C, 0x01, 0x08, 0x00, 0x02, 0x01, 10, 0, 10, 0, 0x30, 0x05, 0, 0}) + "000001");
    EXPECT_EQ(log[1].bytes,
              Bytes({0x0C, 0x00, 0x08, 0x00, 0x01, 0x01, 14, 0, 14, 0, 0x1D, 0x05, 0, 0}) + "000001" + Bytes({0, 0, 0, 0}));
    EXPECT_EQ(log[2].bytes,
              Bytes({0x0C, 0x00, 0x08, 0x00, 0x03, 0x01, 14, 0, 14, 0, 0xC5, 0x0F, 0, 0}) + "000001" + Bytes({0, 0, 20, 0}));
    EXPECT_EQ(static_cast<uint8_t>(log[3].bytes[1]), 2) << "only the real-time request is numbered";
    EXPECT_EQ(log[4].bytes, log[1].bytes);
    EXPECT_EQ(log[5].bytes, log[2].bytes);
}

TEST(DVTSPPackageFiller, StoresPointsTicksAndTheQuoteAtTheNewestTicksMinute)
{
    PackageFill f{Replies()};
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);

    std::list<TSPData_t> points;
    f.security()->GetTSPData(points);
    const double prices[] = {10.00, 10.05, 9.95};
    const double averages[] = {10.0025, 10.0023, 10.0024};
    const int volumes[] = {300, 120, 80};
    ASSERT_EQ(points.size(), 3u) << "the quote's update does not stay in the time-share";
    auto p = points.begin();
    for (int i = 0; i < 3; ++i, ++p) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(p->price, prices[i], 1e-9);
        EXPECT_NEAR(p->average, averages[i], 1e-9);
        EXPECT_EQ(p->volume, volumes[i]);
    }
    std::list<TDPData_t> ticks;
    f.security()->GetTDPData(ticks);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks.back().time, 602);
    RTData_t rt;
    f.security()->GetRTData(rt);
    EXPECT_DOUBLE_EQ(rt.lastPrice, 12.34);
    EXPECT_EQ(rt.time, 602) << "the newest tick's minute, not the clock's";
    uint16_t minute = 0;
    std::tm at{};
    f.filler.GetPackageTime(minute, at);
    EXPECT_EQ(minute, 602);
    // The broken-down time is the clock's 10:03:20, although the minute returned beside it is the
    // newest tick's.
    EXPECT_EQ(at.tm_hour, 10);
    EXPECT_EQ(at.tm_min, 3);
    EXPECT_EQ(at.tm_sec, 20);
}

TEST(DVTSPPackageFiller, APackageWithoutTicksKeepsThePackageTime)
{
    Replies r;
    PackageFill f{r};
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    // A second filler with its own server works on the same pool. Its quote of 1240 has to replace
    // the 12.34 of the first fill, and with no tick to give a minute the quote keeps the clock's
    // 10 * 60 + 3 = 603.
    ScriptedServer none([](const std::string& request) {
        Replies empty;
        empty.ticks = tickReply(0);
        empty.rt = oneRecordReply({SZ, "000001", 1240, -10, -4});
        return command(request) == 0x0530 ? empty.rt : command(request) == 0x051D ? empty.tsp : empty.ticks;
    });
    Connected c2(none.Port(), DAY);
    ASSERT_TRUE(c2.connected);
    DVTSPPackageFiller again(&c2.transport, &f.pool);
    ASSERT_EQ(again.Fill(f.ID), FILLER_DONE);
    std::list<TDPData_t> ticks;
    f.security()->GetTDPData(ticks);
    RTData_t rt;
    f.security()->GetRTData(rt);
    EXPECT_DOUBLE_EQ(rt.lastPrice, 12.40);
    EXPECT_EQ(rt.time, 603) << "the minute the real-time reply was stamped with";
    // 77 is not a minute of either reply, so the 0 expected below must have been written by the
    // call.
    uint16_t minute = 77;
    std::tm at{};
    again.GetPackageTime(minute, at);
    EXPECT_EQ(minute, 0) << "no fill of this filler received ticks";
    EXPECT_EQ(at.tm_hour, 0);
    // The package time belongs to the filler and not to the security: the first filler still
    // returns 602 after the second one has filled the same security.
    f.filler.GetPackageTime(minute, at);
    EXPECT_EQ(minute, 602);
}

TEST(DVTSPPackageFiller, APackageHoldsAtMostTheTwentyNewestTicks)
{
    Replies r;
    // Minutes 580 to 629 arrive. The newest 20 begin at index 30, which is minute 610 and price
    // 1264; a warrant divides by 1000, giving 1.264, where the stock's quote is divided by 100.
    r.ticks = tickReply(50, 580);  // a server that ignores the count
    PackageFill f{r, WARRANT};
    ASSERT_TRUE(f.c.connected);
    // A hundred blank ticks stored beforehand show that a package replaces the ticks instead of
    // adding to them.
    std::list<TDPData_t> before(100);
    f.security()->SetTDPData(before);
    ASSERT_EQ(f.filler.Fill(f.ID), FILLER_DONE);
    std::list<TDPData_t> ticks;
    f.security()->GetTDPData(ticks);
    ASSERT_EQ(ticks.size(), 20u) << "the quote's trade is the newest tick, not one more";
    EXPECT_EQ(ticks.front().time, 580 + 30);
    EXPECT_DOUBLE_EQ(ticks.front().price, (1234 + 30) / 1000.0) << "a warrant's tenths";
}

TEST(DVTSPPackageFiller, RepliesThatEndThePackageStoreNothingOfThemselves)
{
    WireBody cut;
    // The first point is complete and must still not be stored: the time-share is taken whole or
    // not at all.
    cut.U16(240).U16(0).N(1000).N(25).N(300).U8(0x85);  // the second point's price runs off the body
    const struct
    {
        const char* name;
        std::string rt, tsp;
        // How far the fill got: 1 means the time-share was not asked for, 2 that the ticks were
        // not.
        std::size_t requests;
        int formatErrors;
        const char* line;
    } cases[] = {
        {"no record of the security", oneRecordReply({SH, "600000", 1234, -10, -4}), Replies().tsp, 1, 0,
         "holds no record of it"},
        {"a time-share point cut inside a number", Replies().rt,
         ReplyPacket(cut.Str(), 0x0C, -1, 0x051D, Bytes({0x02, 0x08, 0x00, 0x01})), 2, 1, "Time-share reply point"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Replies r;
        r.rt = k.rt;
        r.tsp = k.tsp;
        PackageFill f{r};
        ASSERT_TRUE(f.c.connected);
        // With one blank point in place, the count below would change if the time-share were
        // cleared.
        f.security()->SetTSPData({TSPData_t{}});
        LogCapture log;
        EXPECT_EQ(f.filler.Fill(f.ID), FILLER_BAD_REPLY);
        EXPECT_EQ(f.formatErrors, k.formatErrors);
        EXPECT_EQ(f.server.WaitRequests(k.requests, 200).size(), k.requests);
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, k.line));
        EXPECT_EQ(f.security()->GetTSPCount(), 1) << "the time-share before the fill";
        RTData_t rt;
        f.security()->GetRTData(rt);
        // In the second case a good real-time reply had already arrived, so this shows that the
        // quote is not applied before the time-share has been read.
        EXPECT_EQ(rt.lastPrice, 0) << "no quote applied";
        EXPECT_EQ(f.security()->GetTDPCount(), 0);
        EXPECT_FALSE(f.pool.Contains(SecurityID_t(SH, "600000")));
    }
}

TEST(DVTSPPackageFiller, NoSecurityOrNoWireMarketSendsNothing)
{
    PackageFill f{Replies()};
    ASSERT_TRUE(f.c.connected);
    // This security is in the pool, but its market has none on the wire; the result is the same as
    // for a security the pool lacks.
    f.pool.Know(Info(3, "IF2403", STOCKA));
    EXPECT_EQ(f.filler.Fill(SecurityID_t(SH, "600000")), FILLER_NO_SECURITY);
    EXPECT_EQ(f.filler.Fill(SecurityID_t(3, "IF2403")), FILLER_NO_SECURITY);
    EXPECT_TRUE(f.server.Requests().empty());
}

} // namespace

} // namespace DVTSPPackageFiller_test
