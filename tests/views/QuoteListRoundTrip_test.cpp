// Round trip: the simulator serves a repository of the fixture's stock
// securities; their real-time quotes, asked one by one over the terminal's
// connection and decoded by the real-time filler, go into the fixture pool;
// every visible cell of the stock page equals what this test computes from
// the record by the column formulas.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "BlockPar.h"
#include "DVBlockQuoteStock.h"
#include "DVQuoteMLoop.h"
#include "DVRTDataFiller.h"
#include "DVSecurity.h"
#include "DVVSDataBase.h"
#include "FillerResult.h"
#include "FixedClock.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "QuoteTestSupport.h"
#include "SecurityPoolAccessImpl.h"
#include "SimulatorHarness.h"
#include "StockDemoFolder.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace QuoteListRoundTrip_test {

namespace {

using namespace QuoteTest;
using namespace ShowItem;

// Follows quotes from a simulated server into the cells of the stock page by two routes. The first
// test fills the pool itself with the real-time filler and gives the page a list by hand; the
// second lets the page ask a running engine and installs the list that comes back. Both walk the
// shown rows and compare each laid-out cell with expected(), which formats the record with this
// file's own helpers so that the page's formatting is not checked against itself. Data folders
// must be written before the server or engine starts, and the quotes must be in the pool before
// the cells are read.
constexpr int DAY = 20240307;
constexpr int WAIT_MS = 20000;

// Formats with a fixed number of decimals. With two decimals, -0.004 is below 0.005 in magnitude
// and becomes "0.00"; without the reset to zero, snprintf would give "-0.00".
QString fixed(double v, int decimals)
{
    // Magnitudes below half the last digit print as zero without a sign.
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

// Prices nearer to zero than 0.0001 stand for no price and show as dashes.
QString priceOrDash(double v, int decimals)
{
    return std::fabs(v) < 0.0001 ? QStringLiteral("--") : fixed(v, decimals);
}

// The shortened form starts strictly above 100000: 150000 gives "15.0W", while 100000 stays
// "100000".
QString volume(double v)
{
    if (v > 100000)
        return fixed(v / 10000, 1) + QStringLiteral("W");
    // The detour through int64_t matters for negative values: a direct cast of a negative double
    // to uint32_t is undefined, while the second integer cast wraps in a defined way. The fraction
    // is dropped, so 99999.9 gives 99999.
    return QString::number(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// The cell as the column formulas give it for a stock record.
QString expected(const DVSecurity& s, const RTData_t& rt, int kind, int serial)
{
    const int d = s.GetPriceDecimals();
    const double r = rt.block.stock.prevClose;
    // The eleven kinds handled here are as many as the columns the tests expect at 700 pixels. A
    // column that newly fits needs its own case.
    switch (kind) {
    case SerNum: return QString::number(serial);
    case Code: return QString::fromStdString(s.GetCode());
    case Name: return QString::fromStdWString(s.GetName());
    case UpRate:
        // The reference is the divisor, so a zero one must give dashes before the division is
        // reached.
        return std::fabs(r) < 0.0001 || std::fabs(rt.lastPrice) < 0.0001 ? QStringLiteral("--")
                                                                          : fixed((rt.lastPrice - r) / r * 100, 2);
    case CurPrice: return priceOrDash(rt.lastPrice, d);
    // Unlike the up rate, the day change only subtracts the reference, so just a missing last
    // price turns it into dashes.
    case DayUp: return std::fabs(rt.lastPrice) < 0.0001 ? QStringLiteral("--") : fixed(rt.lastPrice - r, d);
    case BuyPrice: return priceOrDash(rt.bidPrice, d);
    case SellPrice: return priceOrDash(rt.askPrice, d);
    case ToQuantity: return volume(rt.volume);
    case CurQuantity: return volume(rt.curVolume);
    // The speed has no dash form, because zero is a normal value here and shows as "0.00".
    case UpSpeed: return fixed(rt.block.stock.value224, 2);
    // An unlisted kind yields an empty string, so the comparison fails as soon as such a cell
    // shows text.
    default: return QString();
    }
}

TEST(QuoteListRoundTrip, VisibleCellsEqualTheServedQuotes)
{
    ViewFixturePool fixture;
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    std::vector<FixtureSecurity> repository;
    int seed = 1;
    for (const SecurityID_t& id : fixture.StockIds()) {
        GeneralInfo info;
        ASSERT_TRUE(fixture.Stocks().GetGeneralInfo(id, info));
        infos.push_back(info);
        // Runs from 5 to 21 as the seed counts up, so neighbouring securities get different prices
        // and none comes near zero: seed 1 gives 6, seed 17 gives 5.
        const double base = 5 + seed % 17;
        repository.push_back({info, {MakeDay(20240305, base - 0.3), MakeDay(20240306, base - 0.2), MakeDay(DAY, base)},
                              MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, repository);
    // 10:00:35 is minute 10 * 60 = 600 and second 35. The same moment is repeated for the harness,
    // for Served() and in the expected time text, so they have to be changed together.
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);
    ASSERT_TRUE(server.Transport().IsConnected());

    SecurityPoolAccessImpl access(&fixture.Pool());
    DVRTDataFiller filler(&server.Transport(), &access);
    for (const SecurityID_t& id : fixture.StockIds())
        ASSERT_EQ(filler.Fill({id}), FILLER_DONE) << id.code;  // one identifier: command 49

    // Without a main loop to talk to, the page gets no list from an engine; the test installs one
    // itself below.
    DVBlockQuoteStock page(&fixture.Pool(), nullptr, nullptr);
    page.resize(700, 420);
    page.show();
    // Takes the first 40 identifiers, so the fixture must hold at least that many; std::next past
    // the end is undefined.
    std::list<SecurityID_t> window(fixture.StockIds().begin(), std::next(fixture.StockIds().begin(), 40));
    page.SetSecurityList(window);
    DVSecurityTreeView* view = page.ListView();
    // Guards the loop below, which would pass without checking anything if no row were shown.
    ASSERT_GT(view->ShownRows(), 5);
    int checked = 0;
    for (int i = 0; i < view->ShownRows(); ++i) {
        DVSecurityLine* row = view->Row(i);
        DVSecurity* security = row->Security();
        ASSERT_NE(security, nullptr);
        SCOPED_TRACE(security->GetCode());
        RTData_t rt;
        security->GetRTData(rt);
        // Ties the pool's record to what the server sent. The cells are computed from that same
        // record afterwards, so without this step a wrongly decoded quote could still agree with
        // its own cells.
        ExpectServedQuote(rt, server.Served(security->GetSecurityID(), 600, 35), 600, "10:00:35");
        // A zero price would give dashes in both the cell and expected(), and the two would agree.
        // This rules that out.
        EXPECT_NE(row->ColumnText(CurPrice), QStringLiteral("--")) << "every fixture security trades";
        const auto cells = row->Layout();
        ASSERT_EQ(cells.size(), 11u) << "the columns that fit 700 pixels";
        for (const DVLineBase::Cell& cell : cells) {
            EXPECT_EQ(row->ColumnText(cell.kind), expected(*security, rt, cell.kind, i + 1)) << cell.kind;
            ++checked;
        }
    }
    EXPECT_EQ(checked, view->ShownRows() * 11);
    WidgetTestSupport::SaveArtifact(page.grab().toImage(), "quote_list_roundtrip");
}

// The window from the engine: the page's BLOCK_SETPAR and BLOCK_RUN go, as
// the main loop routes them, to the stock quote loop in local mode, whose block
// manager asks the simulator for the block's page (command 61) and answers with
// BLOCK_CUR_LIST, which the page installs as the top page hands it over. The
// simulator's block 6 is the Shenzhen codes from "000" in code-list order; the
// test takes that window from the fixture itself.
TEST(QuoteListRoundTrip, WindowFromTheBlockManager)
{
    ViewFixturePool fixture;
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    // Keeps the order of StockIds(), because the later comparison with the received list is
    // sensitive to order.
    std::list<SecurityID_t> block;
    for (const SecurityID_t& id : fixture.StockIds()) {
        GeneralInfo info;
        ASSERT_TRUE(fixture.Stocks().GetGeneralInfo(id, info));
        infos.push_back(info);
        if (id.market == SZ && id.code.compare(0, 3, "000") == 0)
            block.push_back(id);
    }
    ASSERT_GT(block.size(), 10u);
    std::string error;
    ASSERT_TRUE(StockDemo::WriteAppFolder(appDir, infos, error)) << error;

    // Taken before the engine and the page exist, so the final check compares against this count
    // and not against zero.
    const std::size_t parsInUse = BlockParPool().InUse();
    LocalStockEngine engine(appDir, infos, DAY);
    LocalStockEngine::Options options;
    options.clockRuns = false;  // every record stays what the simulator serves now
    ASSERT_TRUE(engine.Start(options, error)) << error;
    // The routes must stand before the page is shown, since show() already sends BLOCK_SETPAR and
    // BLOCK_RUN; hide() sends BLOCK_PAUSE.
    for (int code : {BLOCK_SETPAR, BLOCK_RUN, BLOCK_PAUSE})
        engine.Main().Route(code, &engine.Loop());

    {
        // The page lives in an inner scope so that it is hidden and destroyed while the engine is
        // still running.
        DVBlockQuoteStock page(&engine.Pool(), &engine.Main(), nullptr);
        page.resize(700, 420);
        page.show();  // BLOCK_SETPAR of kind 6 from row 0, then BLOCK_RUN
        ASSERT_TRUE(engine.Main().WaitFor(
            [](const std::vector<RecordedMessage>& all) {
                // Empty lists do not end the wait; the test goes on once a list with members has
                // been recorded.
                for (const RecordedMessage& m : all)
                    if (m.code == BLOCK_CUR_LIST && !PayloadOf<std::list<SecurityID_t>>(m).empty())
                        return true;
                return false;
            },
            WAIT_MS));
        std::list<SecurityID_t> window;
        // More than one list may have been recorded. Each non-empty one replaces the one before,
        // so the latest is used.
        for (const RecordedMessage& m : engine.Main().Of(BLOCK_CUR_LIST))
            if (!PayloadOf<std::list<SecurityID_t>>(m).empty())
                window = PayloadOf<std::list<SecurityID_t>>(m);
        EXPECT_EQ(window, block) << "the block's members from the first row, as the server lists them";
        page.SetSecurityList(window);

        DVSecurityTreeView* view = page.ListView();
        ASSERT_GT(view->ShownRows(), 5);
        // Read once, so that the rows are all compared with the market at the same moment.
        const DVVSDataBase::Reading clock = engine.Market().Now();
        auto expectedId = block.begin();
        int checked = 0;
        for (int i = 0; i < view->ShownRows(); ++i, ++expectedId) {
            DVSecurityLine* row = view->Row(i);
            DVSecurity* security = row->Security();
            ASSERT_NE(security, nullptr);
            ASSERT_EQ(security->GetSecurityID(), *expectedId);
            SCOPED_TRACE(security->GetCode());
            RTData_t rt;
            security->GetRTData(rt);
            RTData_t served;
            // Asks the market directly for the record, past the connection and the pool, which
            // makes it an independent source for the comparisons below.
            engine.Market().RealTimeAt(served, *expectedId, clock);
            ASSERT_EQ(served.code, expectedId->code) << "served";
            // Comparing the records before the cells shows whether a failure lies in the delivery
            // of the quote or in its formatting.
            EXPECT_DOUBLE_EQ(rt.lastPrice, served.lastPrice);
            EXPECT_DOUBLE_EQ(rt.bidPrice, served.bidPrice);
            EXPECT_DOUBLE_EQ(rt.askPrice, served.askPrice);
            EXPECT_DOUBLE_EQ(rt.block.stock.prevClose, served.block.stock.prevClose);
            EXPECT_DOUBLE_EQ(rt.volume, served.volume);
            EXPECT_EQ(rt.block.stock.updateCounter, served.block.stock.updateCounter);
            EXPECT_NE(row->ColumnText(CurPrice), QStringLiteral("--")) << "every fixture security trades";
            const auto cells = row->Layout();
            ASSERT_EQ(cells.size(), 11u) << "the columns that fit 700 pixels";
            for (const DVLineBase::Cell& cell : cells) {
                // Here the expected text comes from the served record, not from the pool's copy as
                // in the first test.
                EXPECT_EQ(row->ColumnText(cell.kind), expected(*security, served, cell.kind, i + 1)) << cell.kind;
                ++checked;
            }
        }
        EXPECT_EQ(checked, view->ShownRows() * 11);
        WidgetTestSupport::SaveArtifact(page.grab().toImage(), "quote_list_blockmanager");
        page.hide();  // BLOCK_PAUSE
    }
    engine.Stop();
    EXPECT_EQ(BlockParPool().InUse(), parsInUse) << "every BLOCK_SETPAR payload back in its pool";
}

} // namespace

} // namespace QuoteListRoundTrip_test
