// Prices of every stock-side kind from the repository files through the
// simulator's server into the terminal's own classes: the quote, the
// time-share and the ticks the terminal keeps are in the unit its K-line
// shows of the same day file.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DVDataFiller.h"
#include "DVRepository_ZS.h"
#include "DVTDXTransport.h"
#include "FixedClock.h"
#include "QuoteTestSupport.h"
#include "SecurityContext.h"
#include "SimulatorHarness.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace KindPriceRoundTrip_test {

using namespace QuoteTest;

namespace {

constexpr int DAY = 20240307;
constexpr int START_MINUTE = 600;  // 10:00
constexpr int TICKS = 7;           // 35 seconds into the minute

// The terminal's filler with its reply buffer opened, unconnected.
class TerminalFiller final : public DVDataFiller
{
public:
    using DVDataFiller::DVDataFiller;
    using DVDataFiller::ApplyRTData;
    using DVDataFiller::ParseRTReply;
    using DVDataFiller::StoreTDPData;
    using DVDataFiller::StoreTSPData;

    // Stands in for receiving a reply: the parser works on m_reply and m_replyLength, so both are
    // set together. The buffer is cleared first so that nothing of a longer earlier reply remains
    // behind a shorter one. It is not resized, so the packet must be no longer than the buffer.
    void SetReply(const std::vector<uint8_t>& packet)
    {
        std::fill(m_reply.begin(), m_reply.end(), 0);
        std::copy(packet.begin(), packet.end(), m_reply.begin());
        m_replyLength = packet.size();
    }
};

// Ties one security to the price the terminal must show and the factor between that and the files:
// 0.292 shown with 10 file units is stored as 2.92.
struct KindCase
{
    const char* name;
    GeneralInfo info;
    double shown;  // the day's close as the terminal shows it
    int fileUnits;  // the repository keeps this many times the shown price
};

// Each close times its factor must be a whole number of hundredths, so a price with three decimals
// needs the factor 10: 1.234 becomes 12.34. The bonds have two decimals here and still use 10, so
// the factor belongs to the kind and cannot be read off the digits.
const KindCase KINDS[] = {
    {"Shanghai A share", Info(SH, "600000", STOCKA), 10.52, 1},
    {"Shanghai B share", Info(SH, "900912", STOCKB), 0.292, 10},
    {"Shenzhen B share", Info(SZ, "200011", STOCKB), 2.15, 1},
    {"warrant", Info(SH, "580001", WARRANT), 1.234, 10},
    {"government bond", Info(SH, "010052", GOVBOND), 98.31, 10},
    {"corporate bond", Info(SZ, "111107", CORPBOND), 102.41, 10},
    {"closed fund", Info(SH, "500001", CLOSEFUND), 1.056, 10},
    {"ETF", Info(SH, "510087", ETFFUND), 2.023, 10},
    {"repo", Info(SH, "201000", GC), 2.51, 10},
};

// A range test on the enum, which relies on the bond kinds standing next to each other from
// GOVBOND to CONVERBOND; a kind inserted between them would count as a bond.
bool isBond(const GeneralInfo& info) { return info.kind >= GOVBOND && info.kind <= CONVERBOND; }

class KindPrices : public ::testing::Test
{
protected:
    // Builds one set of files and reads it from two sides: the simulator serves it, and the
    // terminal's repository loads the day files from the same directory. Any difference in unit
    // between the two paths then shows in the terminal's securities.
    void SetUp() override
    {
        clock.Set(DAY, 10, 0, 35);
        SecurityContext::SetClock(&clock);
        appDir = Wide(dir.path());
        std::vector<GeneralInfo> infos;
        std::vector<FixtureSecurity> fixture;
        int seed = 1;
        for (const KindCase& k : KINDS) {
            infos.push_back(k.info);
            // For the 0.292 share the three days close at 2.89, 2.90 and 2.92 in the file, so the
            // previous close the terminal must show is 0.290.
            const double close = k.shown * k.fileUnits;  // whole hundredths in the file
            fixture.push_back({k.info,
                               {MakeDay(20240305, close - 0.03), MakeDay(20240306, close - 0.02), MakeDay(DAY, close)},
                               MakePoints(close, 240, seed++)});
            // The terminal's pool registers bonds through a call of their own, so a new bond kind
            // in the table must also satisfy isBond().
            if (isBond(k.info))
                terminalPool.KnowBond(k.info);
            else
                terminalPool.Know(k.info);
        }
        WriteRepository(appDir, fixture);
        // Kept in file units for the whole day; the test divides by the factor itself when it
        // compares them with what the terminal holds.
        for (const FixtureSecurity& s : fixture)
            m_points[SecurityIDFromInfo(s.info)] = std::vector<TSPData_t>(s.points.begin(), s.points.end());
        server = std::make_unique<SimulatorHarness>(appDir, infos, DAY, START_MINUTE);
        ASSERT_TRUE(server->Started());
        server->Tick(TICKS);
        codes = std::make_unique<TestCodeTable>(infos);
        // Created after the files are written and after the code table it points to. It is
        // declared last, so it is destroyed before the pool, table and configuration it uses.
        repository = std::make_unique<DVRepository_ZS>(appDir, nullptr, &terminalPool, codes.get(), &config);
    }
    void TearDown() override { SecurityContext::SetClock(nullptr); }

    TestSupport::TempDir dir;
    TestSupport::FixedClock clock;
    std::wstring appDir;
    std::unique_ptr<SimulatorHarness> server;
    std::map<SecurityID_t, std::vector<TSPData_t>> m_points;  // as the files hold them

    // The terminal's side: its pool, its filler and its repository over the same files.
    ELThread owner;
    TestQuoteConfig config;
    // Default initializers run in declaration order, so owner and config must stay above the
    // transport, and the transport and pool above the filler.
    DVTDXTransport transport{&owner, &config};
    TestSecurityPool terminalPool;
    TerminalFiller filler{&transport, &terminalPool};
    std::unique_ptr<TestCodeTable> codes;
    std::unique_ptr<DVRepository_ZS> repository;
};

// Takes the K-line as the reference for each kind, then sends the quote, time-share and tick
// replies through the terminal's parsing and storing steps and checks that each lands in the same
// unit.
TEST_F(KindPrices, QuoteTimeShareAndTicksAgreeWithTheKLineOfTheDayFile)
{
    const int m = StockMinuteToIndex(START_MINUTE);
    for (const KindCase& k : KINDS) {
        SCOPED_TRACE(k.name);
        const SecurityID_t id = SecurityIDFromInfo(k.info);
        const std::shared_ptr<DVSecurity> security = terminalPool.GetSecurity(id);
        ASSERT_NE(security, nullptr);
        const double unit = k.fileUnits;
        const std::vector<TSPData_t>& filed = m_points.at(id);

        // The K-line, read from the repository as the terminal reads it.
        ASSERT_TRUE(repository->LoadDayFile(id, false));
        // With the newest bar first, front() is the served day and bars[1] the day before, which
        // the quote's previous close is checked against further down.
        std::vector<DayData_t> bars;  // newest first
        security->CopyKData(bars, 0, false);
        ASSERT_EQ(bars.size(), 3u);
        EXPECT_NEAR(bars.front().close, k.shown, 1e-9);

        // The packet goes straight from the simulator into the filler's buffer, so parsing and
        // applying are exercised without a connection.
        filler.SetReply(server->Ask(OneRecordRequest(id)));
        RTRecordMap records;
        std::list<SecurityID_t> order;
        ASSERT_TRUE(filler.ParseRTReply(records, order));
        filler.ApplyRTData(records, DAY);
        RTData_t rt;
        security->GetRTData(rt);
        EXPECT_NEAR(rt.block.stock.prevClose, bars[1].close, 1e-9);
        // On its way from the minute before that traded to this minute's price.
        double before = filed.front().price;
        // Finds the last traded price before 10:00 in file units. A minute without volume does not
        // count, and the day's first price is used when nothing traded.
        for (int i = 0; i < m; ++i)
            if (filed[static_cast<std::size_t>(i)].volume > 0)
                before = filed[static_cast<std::size_t>(i)].price;
        const double now = filed[static_cast<std::size_t>(m)].price;
        // The bounds are divided by the factor, so a price left in file units fails: for a kind
        // with factor 10 it would be ten times too large.
        EXPECT_GE(rt.lastPrice, std::min(before, now) / unit - 1e-9);
        EXPECT_LE(rt.lastPrice, std::max(before, now) / unit + 1e-9);
        EXPECT_NEAR(rt.openPrice, filed.front().price / unit, 1e-9);

        const std::vector<uint8_t> tsp = server->Ask(TimeShareRequest(id));
        std::list<TSPData_t> points;
        ASSERT_TRUE(StockReplies::ParseTSPReply(tsp.data(), tsp.size(), false, points));
        filler.StoreTSPData(id, points);
        std::vector<TSPData_t> held;
        security->GetTSPDataVector(held);
        // The day is served only up to the simulator's time, so the 240 filed points are not
        // expected, but those before 10:00 are. This check also comes before held[10] is read.
        ASSERT_GE(held.size(), static_cast<std::size_t>(m));
        EXPECT_NEAR(held.front().price, filed.front().price / unit, 1e-9);
        // The average is converted separately from the price, so it gets its own check, with a
        // wider tolerance.
        EXPECT_NEAR(held[10].average, filed[10].average / unit, 1e-6);

        const std::vector<uint8_t> tdp = server->Ask(TickRequest(id));
        std::list<TDPData_t> ticks;
        ASSERT_TRUE(StockReplies::ParseTDPReply(tdp.data(), tdp.size(), ticks));
        filler.StoreTDPData(id, ticks);
        std::list<TDPData_t> kept;
        security->GetTDPData(kept);
        ASSERT_FALSE(kept.empty());
        // The newest tick and the quote describe the same simulated moment, so their prices must
        // be equal once both are in the terminal's unit.
        EXPECT_NEAR(kept.back().price, rt.lastPrice, 1e-9);
    }
}

} // namespace

} // namespace KindPriceRoundTrip_test
