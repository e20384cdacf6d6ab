// The server-sorted block filler: its request byte for byte against the
// protocol table, the page and quotes of a reply, the failures that send
// nothing or decode nothing, and a page of the simulator's market table.

#include "DVBlockFiller_S.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlockTestSupport.h"
#include "FillerResult.h"
#include "FixedClock.h"
#include "LogCapture.h"
#include "SimulatorHarness.h"

namespace DVBlockFiller_S_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

const XMLLibraryScope g_xmlLibrary;

// Written as year, month and day digits. The fixed clocks and the repository's latest day record
// share it, so quotes and clock fall on the same day.
constexpr int DAY = 20240307;

// The request as the protocol table lays it out, written apart from the filler.
std::string blockRequest(int option, int kind, int column, int first, int count, int order)
{
    // Byte 5 holds the option, 1 for a block's first request and 2 for a later one. The Le16
    // fields start at byte 12: kind 12, column 14, first row 16, count 18, order 20. Low byte goes
    // first, so a first row of 0x1234 travels as 34 12.
    return Bytes({0x0C, 0x01, 0x04, 0x0A, 0x00, option, 0x14, 0x00, 0x14, 0x00, 0x3D, 0x05}) + Le16(kind) + Le16(column)
           + Le16(first) + Le16(count) + Le16(order) + Le16(5) + std::string(6, '\0');
}

TEST(DVBlockFiller_S, RequestsFollowTheTableAndMarkTheFirstOfABlock)
{
    BlockTest::Rig rig;
    ASSERT_TRUE(rig.connected);
    DVBlockFiller_S filler(&rig.transport, &rig.pool);
    struct Call
    {
        bool reset;
        int kind, column, order;
        uint16_t first, count;
        std::string expected;
    };
    // The rows share one filler and run in order, since the option depends on what was sent
    // before: 1 for a fresh filler, then 2, then 1 again after ResetFirst, then 2.
    const Call calls[] = {
        // Only the low bytes of kind, column and order travel.
        {false, 0x0106, 0x010E, 0x0102, 10, 20, blockRequest(1, 0x06, 0x0E, 10, 20, 0x02)},
        {false, 0, 6, 1, 0x1234, 0xFFFF, blockRequest(2, 0, 6, 0x1234, 0xFFFF, 1)},
        {true, 12, 0, 0, 0, 64, blockRequest(1, 12, 0, 0, 64, 0)},
        {false, 12, 0, 0, 64, 64, blockRequest(2, 12, 0, 64, 64, 0)},
    };
    std::size_t n = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(n);
        if (c.reset)
            filler.ResetFirst();
        ASSERT_EQ(filler.FillBlock(c.kind, c.column, c.order, c.first, c.count), FILLER_DONE);
        // The log is cumulative, so waiting for n and then requiring exactly n shows that each
        // fill sent a single request, and back() is the one just made.
        const auto log = rig.server.WaitRequests(++n);
        ASSERT_EQ(log.size(), n);
        EXPECT_EQ(log.back().bytes, c.expected);
    }
}

TEST(DVBlockFiller_S, ThePageInServerOrderAndItsQuotesInTheSecurities)
{
    // 10:00:35 is minute 10 * 60 = 600 of the day, the value expected in rt.time; the seconds are
    // dropped there.
    const TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    BlockTest::Rig rig;
    ASSERT_TRUE(rig.connected);
    // The unknown identifier sits between the two known ones in the page, so a decoder that
    // stopped at it or lost its place would miss b or misprice it.
    const SecurityID_t a(SZ, "125002"), b(SH, "113001"), unknown(SH, "114001");
    // Prices are in hundredths, and the second number is added to the last price to give the
    // previous close: 1234 - 34 = 1200, read back as 12.00.
    rig.SetPrice(a.code, 1234, -34);
    rig.SetPrice(b.code, 999);
    rig.SetPage({a, unknown, b});
    DVBlockFiller_S filler(&rig.transport, &rig.pool);
    ASSERT_EQ(filler.FillBlock(3, 14, 2, 0, 3), FILLER_DONE);

    std::list<SecurityID_t> page;
    filler.GetList(page);
    // The server's order, an identifier the pool does not know included.
    EXPECT_EQ(page, BlockTest::Ids({a, unknown, b}));
    RTData_t rt;
    rig.pool.GetSecurity(a)->GetRTData(rt);
    EXPECT_DOUBLE_EQ(rt.lastPrice, 12.34);
    EXPECT_DOUBLE_EQ(rt.block.stock.prevClose, 12.0);
    EXPECT_EQ(rt.time, 600);
    rig.pool.GetSecurity(b)->GetRTData(rt);
    EXPECT_DOUBLE_EQ(rt.lastPrice, 9.99);
    // Listing an identifier must not create a security for it in the pool.
    EXPECT_FALSE(rig.pool.Contains(unknown));
}

TEST(DVBlockFiller_S, FailuresSendNothingOrKeepNothing)
{
    BlockTest::Rig rig;
    ASSERT_TRUE(rig.connected);
    const SecurityID_t a(SH, "113001");
    rig.SetPage({a});
    DVBlockFiller_S filler(&rig.transport, &rig.pool);
    int formatErrors = 0;
    const boost::signals2::scoped_connection c = filler.ConnectFormatError([&] { ++formatErrors; });
    std::list<SecurityID_t> page;
    // A successful fill first, so that the list holds a row and the empty lists below prove that a
    // failed fill clears it.
    ASSERT_EQ(filler.FillBlock(3, 0, 0, 0, 1), FILLER_DONE);
    filler.GetList(page);
    ASSERT_EQ(page.size(), 1u);
    // Makes the next request a first one again; the lock failure below must not use up that mark.
    filler.ResetFirst();

    {
        SCOPED_TRACE("the connection lock times out");
        LogCapture log;
        rig.transport.TEST_SetLockTimeout(50);
        ASSERT_TRUE(rig.transport.Lock(__FILE__, __LINE__));  // not recursive: the filler waits in vain
        EXPECT_EQ(filler.FillBlock(3, 0, 0, 0, 1), FILLER_CONNECTION_FAILED);
        // Released before the retry below, which needs the same lock.
        rig.transport.Unlock(__FILE__, __LINE__);
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "DeadLock!"));
        EXPECT_EQ(rig.BlockRequests().size(), 1u) << "nothing sent";
        filler.GetList(page);
        EXPECT_TRUE(page.empty());
        // Still the block's first request.
        ASSERT_EQ(filler.FillBlock(3, 0, 0, 0, 1), FILLER_DONE);
        // The opening fill and this retry; the attempt that timed out added none.
        ASSERT_EQ(rig.BlockRequests().size(), 2u);
        EXPECT_EQ(rig.BlockRequests().back()[5], 1);
    }
    {
        SCOPED_TRACE("a reply that does not decode");
        LogCapture log;
        rig.SetPage({a}, true);
        EXPECT_EQ(filler.FillBlock(3, 0, 0, 0, 1), FILLER_BAD_REPLY);
        EXPECT_EQ(formatErrors, 1);
        filler.GetList(page);
        EXPECT_TRUE(page.empty());
        // This request did go out, after a successful one of the same block, so it is marked as a
        // later one even though its reply fails to decode.
        EXPECT_EQ(rig.BlockRequests().back()[5], 2);
    }
    {
        SCOPED_TRACE("no connection");
        LogCapture log;
        // A second transport that the test never connects, so the fill fails before any reply can
        // exist.
        DVTDXTransport down(&rig.owner, &rig.config);
        DVBlockFiller_S unconnected(&down, &rig.pool);
        EXPECT_EQ(unconnected.FillBlock(3, 0, 0, 0, 1), FILLER_CONNECTION_FAILED);
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "In function DVBlockFiller_S::FillBlock()"));
        unconnected.GetList(page);
        EXPECT_TRUE(page.empty());
        EXPECT_EQ(formatErrors, 1);
    }
}

// The simulator serving 35 Shanghai A shares at 10:00:35; the terminal side
// with its own pool at the same clock.
TEST(DVBlockFiller_S, APageOfTheSimulatorsMarketTable)
{
    const TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    for (int i = 34; i >= 0; --i)  // listed against code order
        infos.push_back(Info(SH, std::to_string(600000 + i * 3), STOCKA));
    // Sorts after the last "600" code, 600102, and so cannot shift rows 10 to 29. The Shenzhen
    // share below would move them all by one if it were counted into this block.
    infos.push_back(Info(SH, "601000", STOCKA));
    infos.push_back(Info(SZ, "000001", STOCKA));
    std::vector<FixtureSecurity> fixture;
    int seed = 1;
    for (const GeneralInfo& info : infos) {
        // Runs from 5 to 17: seed 1 gives 6, seed 13 gives 5. Neighbouring codes get different
        // prices, so a quote stored under the next security shows up.
        const double base = 5 + seed % 13;
        fixture.push_back({info, {MakeDay(20240306, base - 0.2), MakeDay(DAY, base)}, MakePoints(base, 240, seed)});
        ++seed;
    }
    // Written before the simulator is built on the same directory.
    WriteRepository(appDir, fixture);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);

    TestSecurityPool terminal;
    // Know makes an identifier resolvable without filling it, which is why Contains can still be
    // false for 600000 at the end.
    for (const GeneralInfo& info : infos)
        terminal.Know(info);
    DVBlockFiller_S filler(&server.Transport(), &terminal);
    // Rows count from 0, so 10 and 20 ask for rows 10 to 29, codes 600030 to 600087.
    ASSERT_EQ(filler.FillBlock(0, 14, 0, 10, 20), FILLER_DONE);

    std::list<SecurityID_t> page;
    filler.GetList(page);
    std::list<SecurityID_t> expected;  // the 11th to 30th "600" codes in code order
    for (int i = 10; i < 30; ++i)
        expected.emplace_back(SH, std::to_string(600000 + i * 3));
    EXPECT_EQ(page, expected);

    for (const SecurityID_t& id : page) {
        SCOPED_TRACE(id.code);
        const RTData_t served = server.Served(id, 600, 35);
        // Makes sure the simulator really has this security before its quote serves as the
        // expected value.
        ASSERT_EQ(served.code, id.code);
        RTData_t got;
        terminal.GetSecurity(id)->GetRTData(got);
        ExpectServedQuote(got, served, 600, "10:00:35");
    }
    // Code 600000 is row 0, known to the terminal but outside the page.
    EXPECT_FALSE(terminal.Contains(SecurityID_t(SH, "600000"))) << "only the page's securities are filled";
}

} // namespace

} // namespace DVBlockFiller_S_test
