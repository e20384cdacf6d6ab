// The history time-share filler against a scripted server: the request
// bytes, the past-date body, a day stored once and kept, and a body that
// does not decode.

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "DVHistoryTSPFiller.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"

namespace DVHistoryTSPFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// Past-date form: a count, the float reference price, then the points.
std::string pastReply(const std::string& points)
{
    // The count says 240 whatever `points` holds, yet the tests below expect two points or an
    // empty day from it, so the filler must take the points from the bytes that are there and not
    // from this count.
    return ReplyPacket(WireBody().U16(240).F32(9.87f).Str() + points, 0x0C, -1, 0x0FB4);
}

// Each point is price, average, volume, with the first two as differences. The prices are 1000 and
// 1000 + 5 hundredths, so 10.00 and 10.05. The averages start from the first price and run in
// ten-thousandths: 10.00 + 0.0025 = 10.0025, then 0.0002 less, 10.0023. The volumes, 300 and 120,
// stand as they are.
const std::string TWO_POINTS = WireBody().N(1000).N(25).N(300).N(5).N(-2).N(120).Str();

struct HistoryFill
{
    // The member order matters: `c` needs the port of a server already built, and `filler` keeps
    // the addresses of the transport and the pool, so it is declared after both and destroyed
    // before them.
    explicit HistoryFill(ScriptedServer::Responder responder, int kind = STOCKA)
        : server(std::move(responder)), c(server.Port()), filler(&c.transport, &pool)
    {
        pool.Know(Info(SZ, "000001", kind));
        // Known to the pool but in a market the request cannot express, so a refusal for it cannot
        // come from a failed lookup.
        pool.Know(Info(3, "IF2403", STOCKA));
        connection = filler.ConnectFormatError([this] { ++formatErrors; });
    }
    // True once the day has been stored, even with no points; false means nothing was ever stored
    // for that date.
    bool stored(int date, std::list<TSPData_t>& points)
    {
        double reference = 0;
        return pool.GetSecurity(ID)->GetHistoryTSPList(date, reference, points);
    }

    const SecurityID_t ID{SZ, "000001"};
    ScriptedServer server;
    Connected c;
    TestSecurityPool pool;
    DVHistoryTSPFiller filler;
    boost::signals2::scoped_connection connection;
    int formatErrors = 0;
};

TEST(DVHistoryTSPFiller, TheRequestCarriesTheDateMarketAndCode)
{
    HistoryFill f([](const std::string&) { return pastReply(TWO_POINTS); });
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.Fill(f.ID, 20100728), FILLER_DONE);
    ASSERT_EQ(f.filler.Fill(f.ID, 20100729), FILLER_DONE);
    const auto log = f.server.WaitRequests(2);
    ASSERT_EQ(log.size(), 2u);
    // The length 13, given twice, covers what follows it: command 0x0FB4 (2), date (4), market (1)
    // and code (6). The date is a little-endian number: 0x0132B678 is 20100728.
    EXPECT_EQ(log[0].bytes, Bytes({0x0C, 0x01, 0x30, 0x00, 0x01, 0x01, 13, 0, 13, 0, 0xB4, 0x0F, 0x78, 0xB6, 0x32, 0x01,
                                   0x00}) + "000001");
    EXPECT_EQ(log[1].bytes[1], 0x01) << "no request number";
    EXPECT_EQ(log[1].bytes[12], 0x79);

    std::list<TSPData_t> points;
    ASSERT_TRUE(f.stored(20100728, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points.front().price, 10.00, 1e-9);
    EXPECT_NEAR(points.front().average, 10.0025, 1e-9);
    EXPECT_NEAR(points.back().price, 10.05, 1e-9);
    EXPECT_NEAR(points.back().average, 10.0023, 1e-9);
    EXPECT_EQ(points.back().volume, 120);
}

TEST(DVHistoryTSPFiller, ADayIsStoredOnceEvenWhenItCameEmpty)
{
    int asked = 0;
    HistoryFill f([&](const std::string&) { return pastReply(++asked == 1 ? std::string() : TWO_POINTS); });
    ASSERT_TRUE(f.c.connected);
    ASSERT_EQ(f.filler.Fill(f.ID, 20100728), FILLER_DONE);
    // Starts with one element, so that an empty list afterwards proves the call replaced the
    // contents.
    std::list<TSPData_t> points(1);
    ASSERT_TRUE(f.stored(20100728, points));
    EXPECT_TRUE(points.empty());
    ASSERT_EQ(f.filler.Fill(f.ID, 20100728), FILLER_DONE);
    ASSERT_TRUE(f.stored(20100728, points));
    EXPECT_TRUE(points.empty()) << "the first list stays";
}

TEST(DVHistoryTSPFiller, ABodyCutInsideANumberStoresNothing)
{
    // The volume 120 takes the last two bytes. They give way to a single 0x81, which announces a
    // further byte that never comes, so the second point breaks off after its price and average.
    // The first point is whole, yet it must not be stored either.
    const std::string cut = TWO_POINTS.substr(0, TWO_POINTS.size() - 2) + Bytes({0x81});
    HistoryFill f([&](const std::string&) { return pastReply(cut); });
    ASSERT_TRUE(f.c.connected);
    LogCapture log;
    EXPECT_EQ(f.filler.Fill(f.ID, 20100728), FILLER_BAD_REPLY);
    EXPECT_EQ(f.formatErrors, 1);
    std::list<TSPData_t> points;
    EXPECT_FALSE(f.stored(20100728, points));
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "Time-share reply point"));
}

TEST(DVHistoryTSPFiller, NoSecurityOrNoWireMarketSendsNothing)
{
    HistoryFill f([](const std::string&) { return pastReply(TWO_POINTS); });
    ASSERT_TRUE(f.c.connected);
    EXPECT_EQ(f.filler.Fill(SecurityID_t(SH, "600000"), 20100728), FILLER_NO_SECURITY);
    EXPECT_EQ(f.filler.Fill(SecurityID_t(3, "IF2403"), 20100728), FILLER_NO_SECURITY);
    EXPECT_TRUE(f.server.Requests().empty());
}

} // namespace

} // namespace DVHistoryTSPFiller_test
