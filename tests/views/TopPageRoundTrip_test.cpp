// Round trip: the simulator serves a repository of the fixture's stocks; their
// quotes, time-share points and ticks are asked over the terminal's connection
// and decoded into the fixture pool, the day bars read from the repository
// files. Then a user's run on the stock page built as the main window builds
// it: the list shows the block, Enter on 浦发银行 opens the time-share page
// with the served figures, F5, F1 opens the K detail of the repository's
// bars, Escape, F10, Escape, Escape back to the list; then the same run
// through the stock quote loop in local mode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <QTest>

#include "DVBlockQuoteStock.h"
#include "DVF10Page.h"
#include "DVKDetail.h"
#include "DVQuoteMLoop.h"
#include "DVRTDataFiller.h"
#include "DVSecurity.h"
#include "DVSecurityLine.h"
#include "DVSecurityTreeView.h"
#include "DVSummaryInfo.h"
#include "DVTSPPage.h"
#include "DVTopPageStock.h"
#include "DVVSDataBase.h"
#include "DVFutuGenInfoHolder.h"
#include "FillerResult.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "FixedClock.h"
#include "QuotePanelCells.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "RepositoryFiles.h"
#include "SecurityPoolAccessImpl.h"
#include "SimulatorHarness.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TSPPageFixture.h"
#include "TopPageFixture.h"
#include "WidgetTestSupport.h"

namespace TopPageRoundTrip_test {

namespace {

using namespace QuoteTest;
using TopPageTest::PF;

// The day is shared by the fixed clock, the servers of both runs and the newest bar of the first
// run's repository. They have to agree for the quotes to belong to the current session.
constexpr int DAY = 20240307;

// Gives the text a panel is expected to show, so the checks compare what the user reads and not
// raw doubles.
QString fixedText(double v, int decimals)
{
    // A value that rounds to zero is made a true zero, as printf would keep its sign: with two
    // decimals the limit is 0.005, so -0.001 gives "0.00" and not "-0.00".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

// The expected figures come from the simulator and its files, and the pool is filled through the
// terminal's own decoders, so a wrong price on a page points to the chain between server and
// screen. The steps build on one another, which is why most of the early checks are fatal.
TEST(TopPageRoundTrip, AUsersRunShowsTheServedData)
{
    TopPageTest::Fixture f;
    const std::wstring appDir = Wide(f.dir.path() + "/served");
    std::vector<GeneralInfo> infos;
    std::vector<FixtureSecurity> repository;
    int seed = 1;
    for (const SecurityID_t& id : f.pool.StockIds()) {
        GeneralInfo info;
        ASSERT_TRUE(f.pool.Stocks().GetGeneralInfo(id, info));
        infos.push_back(info);
        // The base price differs between neighbouring stocks and stays within 5 to 21: the first
        // stock gets 6, the seventeenth 5. A quote stored under the wrong code therefore tends to
        // show.
        const double base = 5 + seed % 17;
        std::vector<DayData_t> days;
        // Dates must rise and be real: d = 0 to 27 gives 20240101 to 20240128, d = 28 and 29 give
        // 20240201 and 20240202. The price offset repeats every five days, from -0.15 to +0.09.
        for (int d = 0; d < 30; ++d)
            days.push_back(MakeDay(20240101 + (d / 28) * 100 + d % 28, base + (d % 5) * 0.06 - 0.15));
        // The session's own day comes last, which keeps the list oldest first and makes 31 bars
        // for a stock.
        days.push_back(MakeDay(DAY, base));
        repository.push_back({info, days, MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, repository);
    // The clock is fixed before the server is built and agrees with its minute 600, which is 10 x
    // 60; the quote is later expected to read 10:00:35.
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);
    // Checked before the first request, so a failed connection is reported as such and not as a
    // missing quote.
    ASSERT_TRUE(server.Transport().IsConnected());

    SecurityPoolAccessImpl access(&f.pool.Pool());
    DVRTDataFiller filler(&server.Transport(), &access);
    // The stocks are asked for one by one, so a failure names the code that was not filled.
    for (const SecurityID_t& id : f.pool.StockIds())
        ASSERT_EQ(filler.Fill({id}), FILLER_DONE) << id.code;
    DVSecurity* pf = f.pool.Pool().GetSecurity(PF);
    ASSERT_NE(pf, nullptr);
    RTData_t served;
    pf->GetRTData(served);
    // Once checked against the simulator's own figures, this copy is the expected value for the
    // list and the summary panel further down.
    ExpectServedQuote(served, server.Served(PF, 600, 35), 600, "10:00:35");
    const std::vector<uint8_t> tspReply = server.Ask(TimeShareRequest(PF));
    std::list<TSPData_t> points;
    ASSERT_TRUE(StockReplies::ParseTSPReply(tspReply.data(), tspReply.size(), false, points));
    // A reply can be well formed and still hold no points, which the parser's result alone would
    // not show.
    ASSERT_FALSE(points.empty());
    pf->SetTSPData(points);
    std::vector<DayFileRecord> records;
    ASSERT_TRUE(RepositoryFiles::ReadDayFile(
        RepositoryFiles::FilePath(appDir + L"/vipdoc", PF, RepositoryFiles::DAY), false, records));
    std::list<DayData_t> bars;
    for (const DayFileRecord& record : records) {
        DayData_t bar;
        RepositoryFiles::DayFileRecordToBar(record, bar);
        // The file runs from the oldest day to the newest, while the security keeps the newest
        // first, so each bar is put in front of those read before it.
        bars.push_front(bar);
    }
    // Bars already held for the period are dropped first; otherwise the count could differ from
    // the number of records in the file, which is compared below.
    pf->ClearKData(DVSecurity::PERIOD_DAY);
    pf->AddKData(bars, DVSecurity::PERIOD_DAY, true);

    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    // The list shows the block the engine sent: the Shanghai codes.
    std::list<SecurityID_t> block;
    for (const SecurityID_t& id : f.pool.StockIds())
        if (id.market == SH)
            block.push_back(id);
    // The block is handed to side 0, the stock page's side, and the rows are read only after the
    // flush.
    f.harness->RelayBlockList(0, block);
    f.harness->Flush();
    DVSecurityTreeView* list = page.QuoteListPage()->ListView();
    ASSERT_GT(list->ShownRows(), 3);
    int pfRow = -1;
    // The row is found by the identity of the security and not by its text, so the column texts
    // can then be checked independently. The index counts from 0, and -1 is left if the stock is
    // not listed.
    for (int i = 0; i < list->ShownRows(); ++i)
        if (list->Row(i)->Security() == pf)
            pfRow = i;
    ASSERT_GE(pfRow, 0);
    EXPECT_EQ(list->Row(pfRow)->ColumnText(ShowItem::Name), QStringLiteral("浦发银行"));
    EXPECT_EQ(list->Row(pfRow)->ColumnText(ShowItem::CurPrice), fixedText(served.lastPrice, 2));

    // Enter on 浦发银行 (the current row counts from 1).
    for (int i = 0; i < 64 && list->CurrentRow() != pfRow + 1; ++i)
        QTest::keyClick(list, list->CurrentRow() < pfRow + 1 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list->CurrentRow(), pfRow + 1);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(page.State(), 1);
    ASSERT_EQ(page.TSPPage()->Security(), pf);
    const QuotePanelCells::Source source = QuotePanelCells::Source::Of(*pf);
    std::vector<TSPData_t> shownPoints;
    pf->GetTSPDataVector(shownPoints);
    // The cells are computed for the panel's size, 230 by 97, from the security the page is
    // showing, and looked up by their label.
    const auto summary = page.TSPPage()->Summary()->Cells(source, shownPoints, 230, 97);
    EXPECT_EQ(TSPPageFixture::ValueOf(summary, QStringLiteral("Current")).text, fixedText(served.lastPrice, 2));
    EXPECT_EQ(TSPPageFixture::ValueOf(summary, QStringLiteral("High")).text, fixedText(served.highPrice, 2));
    EXPECT_EQ(TSPPageFixture::ValueOf(summary, QStringLiteral("Low")).text, fixedText(served.lowPrice, 2));
    WidgetTestSupport::SaveArtifact(f.harness->Window().grab().toImage(), "top_page_roundtrip_timeshare");

    QTest::keyClick(page.TSPPage(), Qt::Key_F5);
    EXPECT_EQ(page.State(), 2);
    // F1 depends on the chart in view: from the K-line chart, state 2, it opens the K detail,
    // state 5, so the F5 before it is needed.
    QTest::keyClick(page.TSPPage(), Qt::Key_F1);
    ASSERT_EQ(page.State(), 5);
    DVKDetail* k = page.KDetailPage();
    ASSERT_EQ(k->Security(), pf);
    // repaint draws at once where update would wait for the event loop; the page has to be drawn
    // before its row count is read.
    k->repaint();
    ASSERT_GT(k->RowsPerPage(), 5);
    // The bars are read in place, so the pointer is to be used only until the matching unlock
    // after the loop.
    const std::vector<DayData_t>* shown = pf->LockKData(DVSecurity::PERIOD_DAY);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->size(), records.size());
    // Walks one screen from the top row towards newer bars: with Top 31 and 20 rows a page it
    // checks indexes 30 down to 11. The bound of 1 keeps the index from going below the vector
    // when the page holds more rows than there are bars.
    for (int index = k->Top() - 1; index >= std::max(1, k->Top() - k->RowsPerPage()); --index) {
        SCOPED_TRACE(index);
        const DayData_t& bar = (*shown)[static_cast<std::size_t>(index)];
        // The bar of the day before is one index further on. The oldest bar has none, so it stands
        // in for itself: with 31 bars, index 30 is compared with index 30.
        const DayData_t& older = (*shown)[static_cast<std::size_t>(index + 1 < static_cast<int>(shown->size()) ? index + 1 : index)];
        const DVKDetail::Row row = DVKDetail::RowCells(bar, &older, pf->GetKind(), -1);
        EXPECT_EQ(row[1].text, fixedText(bar.open, 2));
        EXPECT_EQ(row[4].text, fixedText(bar.close, 2));
    }
    pf->UnlockKData(DVSecurity::PERIOD_DAY);
    WidgetTestSupport::SaveArtifact(f.harness->Window().grab().toImage(), "top_page_roundtrip_kdetail");

    // Escape goes back to the chart the detail was opened from, and the same holds for the F10
    // page below.
    QTest::keyClick(k, Qt::Key_Escape);
    EXPECT_EQ(page.State(), 2);
    QTest::keyClick(page.TSPPage(), Qt::Key_F10);
    EXPECT_EQ(page.State(), 3);
    EXPECT_EQ(page.F10Page()->Security(), pf);
    EXPECT_EQ(page.TSPPage()->Security(), nullptr) << "the F10 page ends the chart's subscription";
    QTest::keyClick(page.F10Page(), Qt::Key_Escape);
    EXPECT_EQ(page.State(), 2);
    // Coming back gives the chart its security again, which it had lost while the F10 page was
    // open.
    EXPECT_EQ(page.TSPPage()->Security(), pf);
    QTest::keyClick(page.TSPPage(), Qt::Key_Escape);
    EXPECT_EQ(page.State(), 7);
    // The state is recorded for the side as well as held by the page, so both have to say 7.
    EXPECT_EQ(f.harness->Recorded(0).viewState, 7);
    // The list shows the block's rows again.
    f.harness->RelayBlockList(0, block);
    f.harness->Flush();
    // Guards the row access below: the list must be longer than the remembered index.
    ASSERT_GT(list->ShownRows(), pfRow);
    EXPECT_EQ(list->Row(pfRow)->ColumnText(ShowItem::CurPrice), fixedText(served.lastPrice, 2));
}

// The same run through the stock quote loop in local mode: the pages' own
// block, subscription and data requests go, as the main loop routes them, to
// the loop, whose answers the harness relays as the window does. The engine's
// first block is the Shenzhen codes from "000", so the user picks 平安银行.
TEST(TopPageRoundTrip, TheSameRunThroughTheStockLoop)
{
    // This pool only supplies the general information of the stocks; the pages run on the engine's
    // own pool, so every security pointer below has to come from there.
    ViewFixturePool fixture;
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    std::vector<GeneralInfo> infos;
    for (const SecurityID_t& id : fixture.StockIds()) {
        GeneralInfo info;
        ASSERT_TRUE(fixture.Stocks().GetGeneralInfo(id, info));
        infos.push_back(info);
    }
    std::string error;
    ASSERT_TRUE(StockDemo::WriteAppFolder(appDir, infos, error)) << error;
    LocalStockEngine engine(appDir, infos, DAY);
    LocalStockEngine::Options options;
    // The quote expected below is computed for the market's present time, so that time must not
    // move on between the loop's answer and the comparison.
    options.clockRuns = false;
    ASSERT_TRUE(engine.Start(options, error)) << error;
    // The routes are laid before the window exists, since the list sends its first request as soon
    // as it is shown.
    for (int code : {BLOCK_SETPAR, BLOCK_RUN, BLOCK_PAUSE, RTMONITOR_ADD_SECURITYMONITOR,
                     RTMONITOR_DEL_SECURITYMONITOR, FILLER_RT, FILLER_K, FILLER_TSPPACKAGE, FILLER_TDP,
                     FILLER_F10_LIST})
        engine.Main().Route(code, &engine.Loop());
    const SecurityID_t pa(SZ, "000001");
    // The harness takes a futures holder as well; an empty one will do for a run on stocks, but it
    // has to outlive the harness.
    DVFutuGenInfoHolder noContracts;
    {
        TopPageHarness::Parts parts;
        parts.pool = &engine.Pool();
        parts.stocks = &engine.InfoHolder();
        parts.futures = &noContracts;
        parts.loop = &engine.Main();
        parts.appDir = appDir;
        parts.bondPage = false;
        TopPageHarness harness(parts);
        harness.ShowSide(0);
        harness.Window().show();  // the list asks for its block when shown
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.Window()));
        DVTopPageStock& page = harness.Stock();
        DVSecurityTreeView* list = page.QuoteListPage()->ListView();
        // The answers come from a running loop, so the test waits for the result with a limit,
        // where the first run could simply flush the harness.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return list->ShownRows() > 3; }, 20000));
        DVSecurity* security = engine.Pool().GetSecurity(pa);
        ASSERT_NE(security, nullptr);
        int row = -1;
        for (int i = 0; i < list->ShownRows(); ++i)
            if (list->Row(i)->Security() == security)
                row = i;
        ASSERT_GE(row, 0);
        for (int i = 0; i < 64 && list->CurrentRow() != row + 1; ++i)
            QTest::keyClick(list, list->CurrentRow() < row + 1 ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_EQ(page.State(), 1);
        ASSERT_EQ(page.TSPPage()->Security(), security);
        RTData_t served;
        engine.Market().RealTimeAt(served, pa, engine.Market().Now());
        // Shows that the market filled in the quote for this code before its figures are used as
        // the expected ones.
        ASSERT_EQ(served.code, pa.code);
        // Price and volume both have to match, as the price alone could also be that of an earlier
        // quote. The cells are taken from the security only after this.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil(
            [&] {
                RTData_t rt;
                security->GetRTData(rt);
                return rt.lastPrice == served.lastPrice && rt.volume == served.volume;
            },
            20000));
        const QuotePanelCells::Source source = QuotePanelCells::Source::Of(*security);
        std::vector<TSPData_t> points;
        security->GetTSPDataVector(points);
        const auto summary = page.TSPPage()->Summary()->Cells(source, points, 230, 97);
        EXPECT_EQ(TSPPageFixture::ValueOf(summary, QStringLiteral("Current")).text, fixedText(served.lastPrice, 2));

        QTest::keyClick(page.TSPPage(), Qt::Key_F5);
        EXPECT_EQ(page.State(), 2);
        // The day bars are asked for when the K-line chart opens and arrive later; F1 is held back
        // until there are some to list.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return security->GetKCount(DVSecurity::PERIOD_DAY) > 2; },
                                                 20000));
        QTest::keyClick(page.TSPPage(), Qt::Key_F1);
        ASSERT_EQ(page.State(), 5);
        DVKDetail* k = page.KDetailPage();
        k->repaint();
        std::vector<DayFileRecord> records;
        ASSERT_TRUE(RepositoryFiles::ReadDayFile(
            RepositoryFiles::FilePath(appDir + L"/vipdoc", pa, RepositoryFiles::DAY), false, records));
        ASSERT_FALSE(records.empty());
        DayData_t oldest;
        // The first record of the file is the oldest day, which must turn up as the last bar held
        // by the security. This checks the content and the reversed order together.
        RepositoryFiles::DayFileRecordToBar(records.front(), oldest);
        const std::vector<DayData_t>* bars = security->LockKData(DVSecurity::PERIOD_DAY);
        ASSERT_NE(bars, nullptr);
        ASSERT_FALSE(bars->empty());
        EXPECT_EQ(bars->back().date, oldest.date) << "the repository's oldest bar";
        EXPECT_EQ(fixedText(bars->back().close, 2), fixedText(oldest.close, 2));
        security->UnlockKData(DVSecurity::PERIOD_DAY);
        EXPECT_GT(k->RowsPerPage(), 5);

        QTest::keyClick(k, Qt::Key_Escape);
        EXPECT_EQ(page.State(), 2);
        QTest::keyClick(page.TSPPage(), Qt::Key_F10);
        EXPECT_EQ(page.State(), 3);
        // The page is kept open until the answer to its list request has arrived, so that the
        // round trip is seen to finish before Escape.
        EXPECT_TRUE(engine.Main().WaitCount(FILLER_F10_LIST_NOTIFY, 1, 20000));
        QTest::keyClick(page.F10Page(), Qt::Key_Escape);
        EXPECT_EQ(page.State(), 2);
        QTest::keyClick(page.TSPPage(), Qt::Key_Escape);
        EXPECT_EQ(page.State(), 7);
        EXPECT_EQ(harness.Recorded(0).viewState, 7);
        // Back on the list the block comes from the loop once more, so its rows need a wait again.
        EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return list->ShownRows() > 3; }, 20000));
        WidgetTestSupport::SaveArtifact(harness.Window().grab().toImage(), "top_page_roundtrip_engine_list");
    }
    // Comes after the harness is gone, so no page is left to send a request to a stopped loop.
    engine.Stop();
}

} // namespace

} // namespace TopPageRoundTrip_test
