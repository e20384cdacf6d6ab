// Round trip: the simulator serves SH 600000 at 10:00:35; its real-time
// record, today's time-share points and ticks are asked over the terminal's
// connection, decoded and stored in the fixture pool's security; the page's
// panels then show what this test computes from the served data. Then the
// same through the stock quote loop in local mode: the page's own
// subscription and request reach it through the main-loop stand-in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <QTest>

#include "DVQuote.h"
#include "DVQuoteMLoop.h"
#include "DVSecurity.h"
#include "DVSummaryInfo.h"
#include "DVTDP.h"
#include "DVTSPPage.h"
#include "DVTradeTimeHolder.h"
#include "DVVSDataBase.h"
#include "FixedClock.h"
#include "GlobalConfigHolder.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "QuoteTestSupport.h"
#include "RecordingCharts.h"
#include "RecordingLoop.h"
#include "SimulatorHarness.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TSPPageFixture.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace TSPPageRoundTrip_test {

namespace {

using namespace QuoteTest;
using TSPPageFixture::STOCK;

// Dates are yyyymmdd. This one is also the newest of the three daily bars in the first test's
// repository and the day given to the fixed clock, the simulator and UpdateRTData, so change them
// together.
constexpr int DAY = 20240307;
constexpr int WAIT_MS = 20000;

// Prints a fixed number of decimals without a negative zero. With 2 decimals the cutoff is 0.005,
// so -0.004 becomes 0 and prints "0.00", where snprintf alone would give "-0.00".
QString fixed(double v, int decimals)
{
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

// Takes minutes since midnight: 605 gives 605 / 60 = 10 and 605 % 60 = 5, hence "10:05".
QString hhmm(int minutes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return QString::fromLatin1(text);
}

// The stock volume format, computed here.
QString volumeText(double v)
{
    if (v < 0.0001)
        return QStringLiteral("--");
    // The bound is inclusive: 100000 prints in full, while 123456 is divided by 10000 and prints
    // "12.3W". Below the bound the cast drops any fraction instead of rounding.
    if (v <= 100000)
        return QString::number(static_cast<int>(v));
    return fixed(v / 10000, 1) + QStringLiteral("W");
}

// Every cell of both order books, the summary's prices and volumes and the
// tick list's rows, against the record and ticks the security holds.
void expectPanelsShow(DVTSPPage& page, DVSecurity& security, const RTData_t& served, const std::list<TDPData_t>& ticks)
{
    const QuotePanelCells::Source source = QuotePanelCells::Source::Of(security);
    const RTStockBlock& b = served.block.stock;
    // The previous close is the divisor of UpRate further down, so zero must stop the check here.
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_GT(b.prevClose, 0);
    for (DVQuote* book : {page.BidBook(), page.AskBook()}) {
        const auto cells = book->Cells(source, 230, 97);
        // Five price levels of three cells each. In row r the price is cell 3r + 1 and the volume
        // cell 3r + 2; cell 3r is not compared.
        ASSERT_EQ(cells.size(), 15u);
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(r);
            // The bid book lists level 0 first. The ask book is reversed: row 0 shows ask[4] and
            // row 4 shows ask[0], which puts both level 0 rows next to each other when the ask
            // book is stacked above the bid book.
            const RTLevel& level = book->Side() == 1 ? b.bid[r] : b.ask[4 - r];
            EXPECT_EQ(cells[static_cast<size_t>(3 * r + 1)].text,
                      level.price >= 0.0001 ? fixed(level.price, 2) : QStringLiteral("--"));
            EXPECT_EQ(cells[static_cast<size_t>(3 * r + 2)].text,
                      level.volume >= 0.0001 ? QString::number(static_cast<int>(level.volume)) : QStringLiteral("--"));
        }
    }
    const auto summary = page.Summary()->Cells(source, {}, 230, 97);
    using TSPPageFixture::ValueOf;
    ASSERT_GT(served.lastPrice, 0);
    EXPECT_EQ(ValueOf(summary, QStringLiteral("Current")).text, fixed(served.lastPrice, 2));
    EXPECT_EQ(ValueOf(summary, QStringLiteral("Open")).text, fixed(served.openPrice, 2));
    EXPECT_EQ(ValueOf(summary, QStringLiteral("High")).text, fixed(served.highPrice, 2));
    EXPECT_EQ(ValueOf(summary, QStringLiteral("Low")).text, fixed(served.lowPrice, 2));
    EXPECT_EQ(ValueOf(summary, QStringLiteral("UpDown")).text, fixed(served.lastPrice - b.prevClose, 2));
    // With a previous close of 9.80 and a last price of 10.00 this is 0.20 * 100 / 9.80, shown as
    // "2.04%".
    EXPECT_EQ(ValueOf(summary, QStringLiteral("UpRate")).text,
              fixed((served.lastPrice - b.prevClose) * 100 / b.prevClose, 2) + QStringLiteral("%"));
    EXPECT_EQ(ValueOf(summary, QStringLiteral("Quan")).text, volumeText(served.volume));

    // The ticks that fit 230 x 160: the last 10 (or all), oldest on top.
    const int n = static_cast<int>(std::min<std::size_t>(ticks.size(), 10));
    const auto rows = page.Ticks()->Cells(source, ticks, 230, 160);
    // Four cells per row, of which the first three (time, price, volume) are compared. Since n
    // never exceeds the list's size, std::prev below stays inside the list; with no ticks it
    // yields end() and the loop does not run.
    ASSERT_EQ(rows.size(), 4u * n);
    auto tick = std::prev(ticks.end(), n);
    for (int r = 0; r < n; ++r, ++tick) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[static_cast<size_t>(4 * r)].text, hhmm(tick->time));
        EXPECT_EQ(rows[static_cast<size_t>(4 * r + 1)].text, fixed(tick->price, 2));
        EXPECT_EQ(rows[static_cast<size_t>(4 * r + 2)].text, QString::number(tick->volume));
    }
}

TEST(TSPPageRoundTrip, PanelsShowWhatTheSimulatorServed)
{
    DVTradeTimeHolder times;
    // The global configuration is given the address of a local, so it is reset to nullptr at the
    // end of the test, before the holder goes out of scope.
    g_GlobalConfig.SetTradeTimeHolder(&times);
    ViewFixturePool fixture;
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    const GeneralInfo pf = Info(SH, "600000", STOCKA, L"浦发银行");
    WriteRepository(appDir, {{pf, {MakeDay(20240305, 9.7), MakeDay(20240306, 9.8), MakeDay(DAY, 10.0)},
                              MakePoints(10.0, 240, 5)}});
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    // 600 is 10:00 in minutes since midnight, the same minute as the fixed clock. The repository
    // has to be on disk before this, as the harness is given its folder.
    SimulatorHarness server(appDir, std::vector<GeneralInfo>{pf}, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);

    const std::vector<uint8_t> rtReply = server.Ask(OneRecordRequest(STOCK));
    RTRecordMap records;
    std::list<SecurityID_t> order;
    ASSERT_TRUE(StockReplies::ParseRTReply(rtReply.data(), rtReply.size(), records, order));
    ASSERT_EQ(records.count(STOCK), 1u);
    RTData_t served = records.at(STOCK);
    // Sets the record's time to the 10:00 minute before it is stored in the security. The panel
    // checks compare prices and volumes, not this field.
    served.time = 600;
    const std::vector<uint8_t> tspReply = server.Ask(TimeShareRequest(STOCK));
    std::list<TSPData_t> points;
    ASSERT_TRUE(StockReplies::ParseTSPReply(tspReply.data(), tspReply.size(), false, points));
    const std::vector<uint8_t> tdpReply = server.Ask(TickRequest(STOCK));
    std::list<TDPData_t> ticks;
    ASSERT_TRUE(StockReplies::ParseTDPReply(tdpReply.data(), tdpReply.size(), ticks));
    // Ten ticks fill the tick panel, so the later check covers n = 10 rows and 40 cells.
    ASSERT_GE(ticks.size(), 10u);

    DVSecurity* security = fixture.Pool().GetSecurity(STOCK);
    ASSERT_NE(security, nullptr);
    RecordingLoop loop;
    ASSERT_TRUE(loop.Start());
    DVTSPPage page(&loop, &fixture.Pool(), false, nullptr);
    page.resize(1024, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.SetSecurity(security);
    // The test stores the decoded replies itself, after the page has its security. Notify comes
    // last, when the record, points and ticks are all in place for the panels to read.
    security->UpdateRTData(served, DAY);
    security->SetTSPData(points);
    security->SetTDPData(ticks);
    page.Notify(STOCK, 0);
    // Expected rows come from the ticks read back out of the security, not from the decoded reply,
    // because the security is what the page was given.
    std::list<TDPData_t> stored;
    security->GetTDPData(stored);
    expectPanelsShow(page, *security, served, stored);
    QTest::qWait(100);  // the column's layout after the new heights
    // The ask book is on top and the bid book starts 98 pixels lower, at y = 147.
    EXPECT_EQ(page.AskBook()->mapTo(&page, QPoint(0, 0)).y(), 49);
    EXPECT_EQ(page.BidBook()->mapTo(&page, QPoint(0, 0)).y(), 49 + 98);
    WidgetTestSupport::SaveArtifact(page.grab().toImage(), "tsppage_roundtrip");
    g_GlobalConfig.SetTradeTimeHolder(nullptr);
}

// The page's RTMONITOR_ADD and FILLER_TSPPACKAGE go, as the main loop routes
// them, to the stock quote loop in local mode: its monitor and package filler
// fill the pool's security from the simulator, and the panels show the
// record the simulator serves now.
TEST(TSPPageRoundTrip, ThePagesOwnRequestsThroughTheStockLoop)
{
    ViewFixturePool fixture;
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    // The engine gets the same securities as the fixture's stock holder, and the folder written
    // below is built from that same list.
    for (const SecurityID_t& id : fixture.StockIds()) {
        GeneralInfo info;
        ASSERT_TRUE(fixture.Stocks().GetGeneralInfo(id, info));
        infos.push_back(info);
    }
    std::string error;
    ASSERT_TRUE(StockDemo::WriteAppFolder(appDir, infos, error)) << error;
    LocalStockEngine engine(appDir, infos, DAY);
    LocalStockEngine::Options options;
    // The expected record is read at the market's Now() only after the page has made its requests,
    // so the market must not move on between the two.
    options.clockRuns = false;
    ASSERT_TRUE(engine.Start(options, error)) << error;
    // The routes are set before the page exists, since its requests go out through this main loop
    // once it has a security.
    for (int code : {RTMONITOR_ADD_SECURITYMONITOR, RTMONITOR_DEL_SECURITYMONITOR, FILLER_TSPPACKAGE})
        engine.Main().Route(code, &engine.Loop());

    auto log = std::make_shared<ChartLog>();
    {
        // The inner scope destroys the page before engine.Stop(), while the loop and pool it
        // points to are still in use.
        DVTSPPage page(&engine.Main(), &engine.Pool(), false, nullptr, RecordingChartFactory(log));
        page.resize(1024, 700);
        page.show();
        DVSecurity* security = engine.Pool().GetSecurity(STOCK);
        ASSERT_NE(security, nullptr);
        page.SetSecurity(security);
        ASSERT_TRUE(engine.Main().WaitCount(FILLER_TSPPACKAGE_NOTIFY, 1, WAIT_MS));
        RTData_t served;
        engine.Market().RealTimeAt(served, STOCK, engine.Market().Now());
        ASSERT_EQ(served.code, STOCK.code);
        // The package notification does not show that the real-time record has arrived too, so the
        // security is polled until both last price and volume match, for at most WAIT_MS.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil(
            [&] {
                RTData_t rt;
                security->GetRTData(rt);
                return rt.lastPrice == served.lastPrice && rt.volume == served.volume;
            },
            WAIT_MS));
        std::list<TDPData_t> stored;
        security->GetTDPData(stored);
        EXPECT_GE(stored.size(), 10u) << "the package's ticks of the morning";
        // Has the page take up the matched record before its panels are compared.
        page.Notify(STOCK, 0);
        expectPanelsShow(page, *security, served, stored);
    }
    engine.Stop();
}

} // namespace

} // namespace TSPPageRoundTrip_test
