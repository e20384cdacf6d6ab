// The real-time filler against a scripted server (the request bytes of the
// tables, batching, failures) and against the simulator (the quotes it
// serves end up in the terminal's securities at display scale).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DVRTDataFiller.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "FixedClock.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "ScriptedServer.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"

namespace DVRTDataFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// Drives DVRTDataFiller over a live connection and checks both ends of it: the bytes that reach
// the server and the values that land in the pool. In the scripted tests echoQuotes answers
// whatever identifiers a request names with one fixed quote, so the expected prices can be worked
// out by hand. The SimulatorFill fixture writes a small repository instead, starts a simulator on
// it and compares the filled securities with the quotes it served. A test that reads a security
// back first registers it with the pool, because its type decides the price scale.
constexpr int DAY = 20240307;


std::string code(int n) { return std::to_string(600000 + n); }

// Codes run upward from 600000 without gaps, so code(n) is the identifier at position n, and
// batches of 80 start at code(0), code(80) and code(160).
std::list<SecurityID_t> shIds(int count)
{
    std::list<SecurityID_t> ids;
    for (int i = 0; i < count; ++i)
        ids.emplace_back(SH, code(i));
    return ids;
}

// Answers every real-time request with one record per identifier asked.
std::string echoQuotes(const std::string& request)
{
    std::vector<WireQuote> quotes;
    // The last price goes in whole and the next two values as offsets from it: 1234 with -10 means
    // a previous close of 1224, and with -4 an open of 1230. A stock shows them as 12.34, 12.24
    // and 12.30.
    for (const auto& [market, c] : RequestedIds(request))
        quotes.push_back({market, c, 1234, -10, -4});
    return RealTimeReply(quotes);
}

TEST(DVRTDataFiller, RequestsAreTheTablesBytes)
{
    ScriptedServer server(echoQuotes);
    Connected c(server.Port());
    ASSERT_TRUE(c.connected);
    TestSecurityPool pool;
    DVRTDataFiller filler(&c.transport, &pool);

    // One identifier takes the single form, 15 bytes and the six digits, 21 in all. The two of the
    // next call take the list form, 22 bytes and 7 per identifier, 36 in all. The pool was told of
    // no security here, and Fill still returns FILLER_DONE.
    EXPECT_EQ(filler.Fill({SecurityID_t(SH, "600000")}), FILLER_DONE);
    EXPECT_EQ(filler.Fill({SecurityID_t(SZ, "000001"), SecurityID_t(SH, "600036")}), FILLER_DONE);
    const auto log = server.WaitRequests(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, Bytes({0x0C, 0x01, 0x00, 0x29, 0x00, 0x02, 0x0B, 0x00, 0x0B, 0x00, 0x31, 0x05, 0x01, 0x00,
                                   0x01}) + "600000");
    // The second byte has gone from 1 to 2, the request number. Each code has its market byte in
    // front, 0 for SZ and 1 for SH.
    EXPECT_EQ(log[1].bytes, Bytes({0x0C, 0x02, 0x00, 0x0A, 0x00, 0x02, 26, 0x00, 26, 0x00, 0x3E, 0x05, 0x05, 0, 0, 0, 0,
                                   0, 0, 0, 0x02, 0x00, 0x00}) + "000001" + Bytes({0x01}) + "600036");
}

TEST(DVRTDataFiller, LongListsGoEightyARequestTheLastAloneAsASingle)
{
    ScriptedServer server(echoQuotes);
    Connected c(server.Port());
    ASSERT_TRUE(c.connected);
    TestSecurityPool pool;
    DVRTDataFiller filler(&c.transport, &pool);

    std::list<SecurityID_t> ids = shIds(161);
    // Sits sixth, inside the first batch. A skipped identifier must not use up one of the 80
    // places: if it did, the first request would carry 79 codes and the second would start at
    // code(79).
    ids.emplace(std::next(ids.begin(), 5), 3, "IF2403");  // no wire byte: skipped
    EXPECT_EQ(filler.Fill(ids), FILLER_DONE);
    const auto log = server.WaitRequests(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].bytes.size(), 22u + 7 * 80);
    EXPECT_EQ(log[1].bytes.size(), 22u + 7 * 80);
    // 161 splits into 80, 80 and 1. The one left over goes out in the single form; a list of one
    // would be 22 + 7 = 29 bytes.
    EXPECT_EQ(log[2].bytes.size(), 21u);
    EXPECT_EQ(RequestedIds(log[0].bytes).front().second, code(0));
    EXPECT_EQ(RequestedIds(log[1].bytes).front().second, code(80));
    EXPECT_EQ(RequestedIds(log[2].bytes).front().second, code(160));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<uint8_t>(log[i].bytes[1]), i + 1) << "request number";
}

TEST(DVRTDataFiller, QuotesAreStampedAndFundsBackAtDisplayScale)
{
    // The expected stamp follows from this clock: 10 * 60 + 0 = 600 for the time, while the text
    // keeps the seconds.
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    ScriptedServer server(echoQuotes);
    Connected c(server.Port());
    ASSERT_TRUE(c.connected);
    TestSecurityPool pool;
    // The replies carry the same numbers for all three securities, so the type registered here
    // makes the difference: 1234 becomes 12.34 for STOCKA but 1.234 for CLOSEFUND and WARRANT.
    pool.Know(Info(SH, "600000", STOCKA));
    pool.Know(Info(SZ, "150001", CLOSEFUND));
    pool.Know(Info(SZ, "031001", WARRANT));
    DVRTDataFiller filler(&c.transport, &pool);
    ASSERT_EQ(filler.Fill({SecurityID_t(SH, "600000"), SecurityID_t(SZ, "150001"), SecurityID_t(SZ, "031001")}),
              FILLER_DONE);

    const struct
    {
        SecurityID_t id;
        double last, open, prevClose, bid1;
    } cases[] = {
        {SecurityID_t(SH, "600000"), 12.34, 12.30, 12.24, 12.33},
        {SecurityID_t(SZ, "150001"), 1.234, 1.230, 1.224, 1.233},
        {SecurityID_t(SZ, "031001"), 1.234, 1.230, 1.224, 1.233},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id.code);
        RTData_t rt;
        pool.GetSecurity(k.id)->GetRTData(rt);
        EXPECT_DOUBLE_EQ(rt.lastPrice, k.last);
        EXPECT_DOUBLE_EQ(rt.openPrice, k.open);
        EXPECT_DOUBLE_EQ(rt.block.stock.prevClose, k.prevClose);
        // The first bid is one wire unit below the last price, 1233, and has to appear both in the
        // depth block and in the top-level bidPrice.
        EXPECT_DOUBLE_EQ(rt.block.stock.bid[0].price, k.bid1);
        EXPECT_DOUBLE_EQ(rt.bidPrice, k.bid1);
        EXPECT_DOUBLE_EQ(rt.volume, 1000);  // volumes are not rescaled
        EXPECT_EQ(rt.time, 600);
        EXPECT_EQ(rt.timeText, "10:00:35");
    }
}

// 170 identifiers make batches of 80, 80 and 10, and the server spoils its second answer in one of
// three ways. The failure must neither undo the first batch nor let the third go out.
TEST(DVRTDataFiller, AFailingBatchEndsTheFillWithTheEarlierOnesApplied)
{
    // A packed number that never ends.
    const std::string endless = ReplyPacket(Bytes({0xB1, 0xCB, 0x01, 0x00, 0x01}) + "600080"
                                                + Bytes({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                                            0x0C, -1, 0x0531);
    // A compressed body that does not unpack to its declared length.
    const std::string unpackable = ReplyPacket("not zlib at all", 0x1C, 400);
    const struct
    {
        const char* what;
        std::string second;  // empty: the server hangs up
        int result;
        // A bad reply raises the format-error signal once; a lost connection is no format error
        // and raises none.
        int formatErrors;
        const char* line;
    } cases[] = {
        {"reply does not decode", endless, FILLER_BAD_REPLY, 1, "does not decode"},
        {"body does not unpack", unpackable, FILLER_BAD_REPLY, 1, "In function DVRTDataFiller::Fill()"},
        {"connection lost", "", FILLER_CONNECTION_FAILED, 0, "In function DVRTDataFiller::Fill()"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Declared ahead of the server, whose handler holds it by reference, so that it outlives
        // the server.
        int served = 0;
        ScriptedServer server([&](int fd, SessionLog& requests) {
            std::string packet;
            while (ReadRequest(fd, packet)) {
                // Logged before it is answered, so the request that gets a bad answer or none
                // counts as well, and a total of 2 means that no third arrived.
                requests.push_back(packet);
                // Only the second answer is spoiled. A third request would get a good reply and
                // show up in the log.
                if (++served != 2) {
                    WriteAll(fd, echoQuotes(packet));
                    continue;
                }
                if (k.second.empty())
                    return;
                WriteAll(fd, k.second);
            }
        });
        Connected c(server.Port());
        ASSERT_TRUE(c.connected);
        TestSecurityPool pool;
        for (const SecurityID_t& id : shIds(170))
            pool.Know(Info(SH, id.code, STOCKA));
        DVRTDataFiller filler(&c.transport, &pool);
        int formatErrors = 0;
        auto connection = filler.ConnectFormatError([&] { ++formatErrors; });
        // Opened anew for each case, before Fill, so that the line found below comes from this
        // case's failure.
        LogCapture log;

        EXPECT_EQ(filler.Fill(shIds(170)), k.result);
        EXPECT_EQ(formatErrors, k.formatErrors);
        EXPECT_EQ(server.Requests().size(), 2u) << "the third batch is not sent";
        RTData_t rt;
        // code(79) is the last of the first batch and code(80) the first of the second, so the two
        // checks stand on either side of the boundary.
        pool.GetSecurity(SecurityID_t(SH, code(79)))->GetRTData(rt);
        EXPECT_DOUBLE_EQ(rt.lastPrice, 12.34) << "the first batch stays applied";
        pool.GetSecurity(SecurityID_t(SH, code(80)))->GetRTData(rt);
        EXPECT_DOUBLE_EQ(rt.lastPrice, 0) << "nothing of the failing batch";
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, k.line));
    }
}

TEST(DVRTDataFiller, ALockTimeOutSendsNothing)
{
    ScriptedServer server(echoQuotes);
    Connected c(server.Port());
    ASSERT_TRUE(c.connected);
    TestSecurityPool pool;
    DVRTDataFiller filler(&c.transport, &pool);
    // Far shorter than the 300 ms the holder keeps the lock: Fill starts at about 50 ms and gives
    // up at about 100, well before the release.
    c.transport.TEST_SetLockTimeout(50);
    std::thread holder([&] {
        ASSERT_TRUE(c.transport.Lock(__FILE__, __LINE__));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.transport.Unlock(__FILE__, __LINE__);
    });
    // Gives the holder time to take the lock first. If Fill got there before it, the request would
    // be sent and the test would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    LogCapture log;
    EXPECT_EQ(filler.Fill(shIds(1)), FILLER_CONNECTION_FAILED);
    holder.join();
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "DeadLock!"));
    // An empty list is done without a request. It runs after the join, with the lock free again,
    // so the empty log below speaks for both calls.
    EXPECT_EQ(filler.Fill({}), FILLER_DONE);
    EXPECT_TRUE(server.Requests().empty());
}

// The simulator at 10:00:35 and the terminal's own pool at the same clock.
class SimulatorFill : public ::testing::Test
{
protected:
    // The order matters: the repository is written before the harness is built on its directory,
    // and the pool knows the securities before a test fills them. The result is 172 securities:
    // 150 SH stocks, 20 SZ stocks and 2 funds.
    void SetUp() override
    {
        appDir = Wide(dir.path());
        for (int i = 0; i < 150; ++i)
            infos.push_back(Info(SH, code(i), STOCKA));
        // Adding 1000000 and dropping the first digit keeps the leading zeros: 7 gives 000007.
        for (int i = 1; i <= 20; ++i)
            infos.push_back(Info(SZ, std::to_string(1000000 + i).substr(1), STOCKA));
        infos.push_back(Info(SZ, "150001", CLOSEFUND));
        infos.push_back(Info(SH, "500001", CLOSEFUND));
        std::vector<FixtureSecurity> fixture;
        int seed = 1;
        for (const GeneralInfo& info : infos) {
            // Bases run from 5 to 21 and differ between neighbours. Seed 1 gives 6, with 5.7 and
            // 5.8 on the two earlier days; seed 17 gives 5.
            const double base = 5 + seed % 17;
            fixture.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(DAY, base)},
                               MakePoints(base, 240, seed)});
            ++seed;
        }
        WriteRepository(appDir, fixture);
        server = std::make_unique<SimulatorHarness>(appDir, infos, DAY, 600);
        ASSERT_TRUE(server->Started());
        server->Tick(7);
        for (const GeneralInfo& info : infos)
            pool.Know(info);
        ASSERT_TRUE(server->Transport().IsConnected());
    }

    // Declared first, so it is destroyed last, after the harness that works in this directory.
    TestSupport::TempDir dir;
    std::wstring appDir;
    std::vector<GeneralInfo> infos;
    std::unique_ptr<SimulatorHarness> server;
    TestSecurityPool pool;
    // As a member it is fixed before SetUp runs, so the harness already starts under it.
    TestSupport::ScopedFixedClock clock{DAY, 10, 0, 35};
};

TEST_F(SimulatorFill, FillsLeaveTheServedQuotesInTheSecurities)
{
    DVRTDataFiller filler(&server->Transport(), &pool);
    std::list<SecurityID_t> all;
    for (const GeneralInfo& info : infos)
        all.push_back(SecurityIDFromInfo(info));
    // 1, 2, 81 and 161 identifiers; the funds in every list.
    const std::list<SecurityID_t> funds = {SecurityID_t(SZ, "150001"), SecurityID_t(SH, "500001")};
    // 1 goes out in the single form and 2 as a list; 81 and 161 leave one identifier over after
    // full batches of 80.
    for (const std::size_t n : {1, 2, 81, 161}) {
        SCOPED_TRACE(n);
        std::list<SecurityID_t> ids(funds.begin(), std::next(funds.begin(), std::min<std::size_t>(n, 2)));
        // Fills up from the front of all, where the stocks are. For 161 that takes 150 SH and 9 SZ
        // stocks and stops short of the funds at the end, so no identifier comes twice. The loop
        // has no end check: a larger n needs enough entries in infos.
        for (auto it = all.begin(); ids.size() < n; ++it)
            ids.push_back(*it);
        ASSERT_EQ(filler.Fill(ids), FILLER_DONE);
        for (const SecurityID_t& id : ids) {
            SCOPED_TRACE(id.code);
            RTData_t got;
            pool.GetSecurity(id)->GetRTData(got);
            ExpectServedQuote(got, server->Served(id, 600, 35), 600, "10:00:35");
        }
    }
}

} // namespace

} // namespace DVRTDataFiller_test
