// The terminal's stock quote connection against the simulator's server loop:
// a fixture repository written by the repository's own file code, the server
// at a fixed simulated time, and every command it answers decoded into the
// fixture's values at that time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QuoteTestSupport.h"
#include "SimulatorHarness.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace StockRoundTrip_test {

using namespace QuoteTest;

namespace {

// Checks each kind of answer the simulated quote server gives against data the test wrote itself.
// SetUp builds eight securities, writes them to a temporary repository, starts the server on it
// and moves its clock to 10:00:35. Tests send a request through ask or realTime, decode the reply
// with StockReplies and compare it with m_fixture. Values the server makes up, such as ticks and
// order volumes, are compared with the server's own pool instead. The repository has to be written
// before the server starts, and the clock moved before the first request.
constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;  // 10:00
constexpr int TICKS = 7;           // 35 seconds into the minute
// Each tick counts as five simulated seconds. Positions inside a minute's group follow from this:
// 12 entries give 12 * 35 / 60 = 7 in integer division, the eighth entry.
constexpr int SECONDS = TICKS * 5;

// gtest builds a new fixture object for each test, so a test may overwrite the server's pool
// without disturbing the others.
class RoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir = Wide(dir.path());
        // Code 000001 appears in both markets, once as an index and once as a stock, so a lookup
        // that ignored the market would return the wrong values.
        const std::vector<GeneralInfo> infos = {
            Info(SH, "600000", STOCKA), Info(SH, "600001", STOCKA), Info(SH, "600004", STOCKA),
            Info(SH, "000001", INDEX),  Info(SZ, "000001", STOCKA), Info(SZ, "000002", STOCKA),
            Info(SZ, "002001", MSMALL), Info(SZ, "200001", STOCKB),
        };
        std::vector<FixtureSecurity> fixture;
        // The seed gives each security its own prices: the first stock has a base of 9, the last
        // one 16. A reply that mixed up two stocks would therefore not match.
        int seed = 1;
        for (const GeneralInfo& info : infos) {
            const double base = info.kind == INDEX ? 3021.07 : 8 + seed;
            // The order of the days matters: expectRecordOfFixture takes days[1], the day before
            // DAY, as the previous close.
            fixture.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(DAY, base)},
                               MakePoints(base, 240, seed)});
            ++seed;
        }
        WriteRepository(appDir, fixture);
        for (const FixtureSecurity& s : fixture)
            m_fixture[SecurityIDFromInfo(s.info)] = s;
        server = std::make_unique<SimulatorHarness>(appDir, infos, DAY, START_MINUTE);
        // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences a
        // server that did not start.
        ASSERT_TRUE(server->Started());
        server->Tick(TICKS);
    }

    std::vector<uint8_t> ask(const std::string& request) { return server->Ask(request); }

    // The real-time reply's records in reply order.
    std::vector<RTData_t> realTime(const std::string& request, std::list<SecurityID_t>* order = nullptr)
    {
        const std::vector<uint8_t> reply = ask(request);
        // The map loses the order of the reply, so the parser hands the order back separately in
        // ids and the records are lined up by it again below.
        RTRecordMap records;
        std::list<SecurityID_t> ids;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
        // function has to return one. Callers notice a failed parse by the number of records.
        EXPECT_TRUE(StockReplies::ParseRTReply(reply.data(), reply.size(), records, ids));
        std::vector<RTData_t> out;
        for (const SecurityID_t& id : ids)
            out.push_back(records.at(id));
        if (order)
            *order = ids;
        return out;
    }

    // The points of the fixture's file up to and including index m.
    std::vector<TSPData_t> pointsUpTo(const SecurityID_t& id, int m) const
    {
        const auto& points = m_fixture.at(id).points;
        // The end is exclusive, hence m + 1. The index m must lie within the security's 240
        // points.
        return std::vector<TSPData_t>(points.begin(), std::next(points.begin(), m + 1));
    }

    // The simulator's snapshot at the clock: minute m's group at position
    // floor(n x seconds / 60).
    RTData_t snapshotAtClock(const SecurityID_t& id)
    {
        TSPPackage group;
        server->Pool().GetSecurity(id)->GetTSPPackageFrom(StockMinuteToIndex(START_MINUTE), group);
        // With SECONDS below 60 the position stays under the group's size, but the group must hold
        // at least one entry.
        return *std::next(group.begin(), static_cast<std::ptrdiff_t>(group.size() * SECONDS / 60));
    }

    // Checks one decoded record in two parts: what follows from the files against m_fixture, and
    // what the simulator generates against snapshotAtClock.
    void expectRecordOfFixture(const RTData_t& got, const SecurityID_t& id)
    {
        SCOPED_TRACE(id.code);
        const int m = StockMinuteToIndex(START_MINUTE);
        const FixtureSecurity& f = m_fixture.at(id);
        const std::vector<TSPData_t> points = pointsUpTo(id, m);
        const bool index = f.info.kind == INDEX;
        EXPECT_EQ(got.market, id.market);
        EXPECT_EQ(got.code, id.code);
        // Deterministic from the files: the open, range and the close before;
        // the price on its way from the minute before to this minute's.
        const RTData_t s = snapshotAtClock(id);
        // The minute before that traded.
        double before = points.front().price;
        // Stops one short of the last point, which is the current minute. If none of the earlier
        // minutes traded, the first point's price stays in place.
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            if (points[i].volume > 0)
                before = points[i].price;
        EXPECT_NEAR(got.lastPrice, s.lastPrice, 1e-9);
        // The price may move either way within the minute, so the bounds are the smaller and the
        // larger of the two ends, with 1e-9 for floating-point noise.
        EXPECT_GE(got.lastPrice, std::min(before, points.back().price) - 1e-9);
        EXPECT_LE(got.lastPrice, std::max(before, points.back().price) + 1e-9);
        EXPECT_NEAR(got.openPrice, points.front().price, 1e-9);
        double high = 0, low = 1e9;
        for (const TSPData_t& p : points) {
            // A minute without volume does not widen the range, except the first, which sets the
            // open. The first is recognised by its address, so the loop variable has to stay a
            // reference.
            if (p.volume > 0 || &p == &points.front()) {
                high = std::max(high, p.price);
                low = std::min(low, p.price);
            }
        }
        EXPECT_NEAR(got.highPrice, high, 1e-9);
        EXPECT_NEAR(got.lowPrice, low, 1e-9);
        EXPECT_NEAR(got.block.stock.prevClose, f.days[1].close, 1e-9);
        // The best bid equals the last price and the best ask is one cent above it. At 9.00 the
        // bids run from 9.00 down to 8.96 and the asks from 9.01 up to 9.05.
        for (int l = 0; l < 5; ++l) {
            EXPECT_NEAR(got.block.stock.bid[l].price, got.lastPrice - l * 0.01, 1e-9);
            EXPECT_NEAR(got.block.stock.ask[l].price, got.lastPrice + (l + 1) * 0.01, 1e-9);
        }
        // Made up by the simulator's repository: equal to the snapshot it serves.
        EXPECT_DOUBLE_EQ(got.volume, index ? std::round(s.volume * 100) : std::round(s.volume));
        EXPECT_DOUBLE_EQ(got.curVolume, s.curVolume);
        // The factor is the reverse of the volume's: here the stocks are multiplied by 100 and the
        // index is taken as it is. Both sides are narrowed to float, so only single precision is
        // asked for.
        EXPECT_FLOAT_EQ(static_cast<float>(got.block.stock.amount),
                        static_cast<float>(s.block.stock.amount * (index ? 1 : 100)));
        EXPECT_EQ(got.block.stock.updateCounter, s.block.stock.updateCounter);
        EXPECT_DOUBLE_EQ(got.block.stock.bid[0].volume, std::round(s.block.stock.bid[0].volume));
        EXPECT_DOUBLE_EQ(got.block.stock.ask[4].volume, std::round(s.block.stock.ask[4].volume));
        if (index) {
            // The lead line: the minute's average against the price, in hundredths.
            EXPECT_DOUBLE_EQ(got.block.stock.value32, std::round((points.back().average - got.lastPrice) * 100));
        }
    }

    // Declared before the server and therefore destroyed after it, so the directory object
    // outlives the server working on it.
    TestSupport::TempDir dir;
    std::wstring appDir;
    std::unique_ptr<SimulatorHarness> server;
    // Read with at(), so asking for a security that SetUp did not create throws and does not
    // compare against an empty one.
    std::map<SecurityID_t, FixtureSecurity> m_fixture;
};

// The reply is compared as one string, so a missing or extra byte fails as well as a changed one.
TEST_F(RoundTrip, Command4IsTheFixedReply)
{
    const std::vector<uint8_t> reply = ask(IndexRequest());
    EXPECT_EQ(std::string(reply.begin(), reply.end()),
              Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x03, 0x00, 0x28, 0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x01,
                     0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RoundTrip, TimeShareIsTheFixtureUpToTheMinute)
{
    for (const SecurityID_t& id : {SecurityID_t(SH, "600000"), SecurityID_t(SH, "000001"), SecurityID_t(SZ, "000002")}) {
        SCOPED_TRACE(id.code);
        const std::vector<uint8_t> reply = ask(TimeShareRequest(id));
        std::list<TSPData_t> points;
        ASSERT_TRUE(StockReplies::ParseTSPReply(reply.data(), reply.size(), false, points));
        const std::vector<TSPData_t> expected = pointsUpTo(id, StockMinuteToIndex(START_MINUTE));
        // Must be fatal: the loop below advances e along with the reply and has no end check of
        // its own.
        ASSERT_EQ(points.size(), expected.size());
        auto e = expected.begin();
        for (const TSPData_t& p : points) {
            EXPECT_EQ(p.price, e->price);  // bit for bit: whole cents
            EXPECT_EQ(p.average, e->average);
            EXPECT_EQ(p.volume, e->volume);
            ++e;
        }
    }
}

// Prices that climb by 0.4 of a cent a minute (a curve drawn in the
// simulator's window): each point and tick comes back within half a cent
// and each average within half its unit, not drifting off by the rounding
// of every step.
TEST_F(RoundTrip, PricesOffTheCentGridComeBackWithinHalfAStepEach)
{
    const SecurityID_t id(SZ, "000002");
    // Minute 1 is 9.004 and should come back as 9.00, minute 2 is 9.008 and should come back as
    // 9.01. Rounding each 0.4 cent step by itself would send zeros and stay at 9.00, which is 0.12
    // off by minute 30.
    auto priceAt = [](std::size_t i) { return 9.0 + 0.004 * static_cast<double>(i); };
    // Climbs by 0.4 of the average's unit of 0.0001 a minute, the same proportion as the price to
    // its cent.
    auto averageAt = [](std::size_t i) { return 9.0 + 0.00004 * static_cast<double>(i); };
    std::list<TSPData_t> points;
    std::list<RawTSPPackage> groups;
    for (std::size_t i = 0; i < 240; ++i) {
        TSPData_t point;
        point.price = priceAt(i);
        point.average = averageAt(i);
        point.volume = 100;
        points.push_back(point);
        TDPData_t tick;
        tick.price = point.price;
        tick.volume = 100;
        tick.time = static_cast<uint16_t>(StockIndexToMinute(static_cast<unsigned>(i)));
        // One tick to a group keeps the group's position equal to the point's, so priceAt serves
        // for both replies.
        groups.push_back({tick});
    }
    const std::shared_ptr<DVSecurity> security = server->Pool().GetSecurity(id);
    // Points and raw groups are both replaced, because the time-share reply and the tick reply are
    // each held against the new curve.
    security->SetTSPData(points);
    security->SetRawTSPPackage(groups);

    std::vector<uint8_t> reply = ask(TimeShareRequest(id));
    std::list<TSPData_t> served;
    ASSERT_TRUE(StockReplies::ParseTSPReply(reply.data(), reply.size(), false, served));
    ASSERT_EQ(served.size(), static_cast<std::size_t>(StockMinuteToIndex(START_MINUTE) + 1));
    std::size_t i = 0;
    for (const TSPData_t& p : served) {
        EXPECT_NEAR(p.price, priceAt(i), 0.005 + 1e-9) << i;
        EXPECT_NEAR(p.average, averageAt(i), 0.00005 + 1e-9) << i;
        ++i;
    }
    reply = ask(TickRequest(id));
    std::list<TDPData_t> ticks;
    ASSERT_TRUE(StockReplies::ParseTDPReply(reply.data(), reply.size(), ticks));
    ASSERT_FALSE(ticks.empty());
    for (const TDPData_t& t : ticks) {
        // The index comes from the tick's own time and not its place in the list, so the check
        // holds wherever the reply starts.
        const std::size_t at = static_cast<std::size_t>(StockMinuteToIndex(t.time));
        EXPECT_NEAR(t.price, priceAt(at), 0.005 + 1e-9) << at;
    }
}

TEST_F(RoundTrip, RealTimeRepliesOfEveryRequestForm)
{
    const SecurityID_t a(SH, "600000"), b(SZ, "000001"), index(SH, "000001");
    std::vector<RTData_t> got = realTime(OneRecordRequest(a));
    ASSERT_EQ(got.size(), 1u);
    expectRecordOfFixture(got[0], a);

    got = realTime(ListRequest({b}));
    ASSERT_EQ(got.size(), 1u);
    expectRecordOfFixture(got[0], b);

    // The index record stands between two stocks, so the decoder has to find its start after a
    // stock record.
    got = realTime(ListRequest({a, index, b}));
    ASSERT_EQ(got.size(), 3u);
    expectRecordOfFixture(got[1], index);

    // Asked in the reverse of the fixture's order, which shows that the reply follows the request.
    got = realTime(BatchRequest({b, a}));
    ASSERT_EQ(got.size(), 2u);
    expectRecordOfFixture(got[0], b);
    expectRecordOfFixture(got[1], a);
}

TEST_F(RoundTrip, QuoteTablesOfTheMarketGroups)
{
    // The second row skips one security and takes one, so it tests both start and count. 002001 is
    // expected in group 12 alone, and group 5 must give an empty table.
    const struct
    {
        int group, start, count;
        std::vector<SecurityID_t> ids;
    } cases[] = {
        {0, 0, 10, {SecurityID_t(SH, "600000"), SecurityID_t(SH, "600001"), SecurityID_t(SH, "600004")}},
        {0, 1, 1, {SecurityID_t(SH, "600001")}},
        {2, 0, 10, {SecurityID_t(SZ, "000001"), SecurityID_t(SZ, "000002")}},
        {6, 0, 10, {SecurityID_t(SZ, "000001"), SecurityID_t(SZ, "000002")}},
        {3, 0, 10, {SecurityID_t(SZ, "200001")}},
        {12, 0, 10, {SecurityID_t(SZ, "002001")}},
        {5, 0, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " from " << c.start);
        std::list<SecurityID_t> order;
        const std::vector<RTData_t> got = realTime(TableRequest(c.group, c.start, c.count), &order);
        EXPECT_EQ(std::vector<SecurityID_t>(order.begin(), order.end()), c.ids);
        for (std::size_t i = 0; i < got.size(); ++i)
            expectRecordOfFixture(got[i], c.ids[i]);
    }
}

TEST_F(RoundTrip, TicksUpToTheSecondOfTheMinute)
{
    const SecurityID_t id(SZ, "000002");
    const std::vector<uint8_t> reply = ask(TickRequest(id));
    std::list<TDPData_t> ticks;
    ASSERT_TRUE(StockReplies::ParseTDPReply(reply.data(), reply.size(), ticks));
    std::list<RawTSPPackage> groups;
    // The ticks inside a minute are generated by the simulator, so the expected ones come from its
    // pool and not from the fixture.
    server->Pool().GetSecurity(id)->GetRawTSPPackage(groups);
    const int m = StockMinuteToIndex(START_MINUTE);
    const std::vector<TSPData_t> points = pointsUpTo(id, m);
    // The stored ticks up to the clock: every earlier minute whole, this one
    // up to the second; the reply carries the newest 180 of them.
    struct Stored
    {
        TDPData_t tick;
        int group;
    };
    std::vector<Stored> expected;
    int g = 0;
    for (const RawTSPPackage& group : groups) {
        if (g > m)
            break;
        // The + 1 includes the tick at the clock's position: a group of 12 gives 7 + 1 = 8. The
        // minimum keeps an empty group at zero.
        const std::size_t take = g < m ? group.size() : std::min(group.size(), group.size() * SECONDS / 60 + 1);
        auto stored = group.begin();
        for (std::size_t j = 0; j < take; ++j, ++stored)
            expected.push_back({*stored, g});
        ++g;
    }
    constexpr std::size_t ASKED = 180;
    ASSERT_EQ(ticks.size(), std::min(expected.size(), ASKED));
    // Skips the oldest ticks that the reply leaves out: with 200 stored and 180 served the
    // comparison starts at position 20. The size check above keeps the difference from going
    // negative.
    auto want = std::next(expected.begin(), static_cast<std::ptrdiff_t>(expected.size() - ticks.size()));
    for (auto tick = ticks.begin(); tick != ticks.end(); ++tick, ++want) {
        // The served time is that of the group's minute, so it is worked out from the group's
        // index.
        EXPECT_EQ(tick->time, StockIndexToMinute(static_cast<unsigned>(want->group)));
        EXPECT_NEAR(tick->price, want->tick.price, 1e-9);
        EXPECT_EQ(tick->volume, want->tick.volume);
        EXPECT_EQ(tick->direction, want->tick.direction);
    }
    // Sums all stored ticks up to the clock, not just the newest 180, so that the total can be
    // held against whole minutes of the fixture.
    int volume = 0;
    for (const Stored& t : expected)
        volume += t.tick.volume;
    int fixtureVolume = 0;
    for (int i = 0; i < m; ++i)
        fixtureVolume += points[static_cast<std::size_t>(i)].volume;
    EXPECT_GE(volume, fixtureVolume);  // every earlier minute whole, this one in part
    EXPECT_LE(volume, fixtureVolume + points.back().volume);
}

TEST_F(RoundTrip, CompanyInformationHasNoItems)
{
    const std::vector<uint8_t> reply = ask(F10Request(SecurityID_t(SH, "600000")));
    // Starts with one item in the list, so an empty list afterwards proves that the parser cleared
    // it.
    std::list<F10Item> items{F10Item()};
    ASSERT_TRUE(StockReplies::ParseF10ListReply(reply.data(), reply.size(), items));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(reply.size(), 18u);
}

} // namespace

} // namespace StockRoundTrip_test
