// Round trip: the simulator serves a repository of the fixture's stocks; the
// F10 list and the ticks are asked over the terminal's connection and decoded
// by the fillers into the fixture pool, the day bars read from the same
// repository files; the F10 page, the trade detail and the K detail then show
// what this test computes from the served data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include <QTest>
#include <QTextEdit>

#include "DVF10Filler.h"
#include "DVF10Page.h"
#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVTDPDataFiller.h"
#include "DVTDPPage.h"
#include "DetailFixtures.h"
#include "FillerResult.h"
#include "FixedClock.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PlainF10Buttons.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "RepositoryFiles.h"
#include "SecurityPoolAccessImpl.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DetailRoundTrip_test {

namespace {

using namespace QuoteTest;

// Shared by the fixed clock, the simulator and the last day bar, so all three agree on the day. It
// must stay later than the 40 bars counted up from 20240101, which end at 20240209.
constexpr int DAY = 20240307;

// Computes the expected cell text without calling the pages' own formatting, so a mistake there
// can't cancel itself out here.
QString fixed(double v, int decimals)
{
    // A value that would round to zero becomes plain 0, or printf would keep its sign: -0.004 with
    // two decimals is under the 0.005 limit and gives "0.00", not "-0.00".
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

// Expected colour of a price: red above the reference, green below, light grey when they differ by
// no more than 0.0001, so floating-point noise doesn't colour an unchanged price.
QColor against(double v, double reference)
{
    if (v > reference + 0.0001)
        return QColor(255, 60, 60);
    if (v < reference - 0.0001)
        return QColor(0, 200, 0);
    return QColor(230, 230, 230);
}

TEST(DetailRoundTrip, PagesShowWhatTheSimulatorServed)
{
    // Declared first and so destroyed last: the access object and the pages below work on the
    // pool's securities until they go out of scope.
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
        // Gives neighbouring stocks different price levels, from 5 to 21: seed 1 gives 6, seed 17
        // gives 5.
        const double base = 5 + seed % 17;
        std::vector<DayData_t> days;
        // The offset runs from -0.2 to +0.15 in steps of 0.07 and then falls back, so successive
        // bars both rise and fall while even the lowest base stays positive at 4.8.
        for (int d = 0; d < 40; ++d)
            days.push_back(MakeDay(std::stoi(TimeUtil::DateAddDays("20240101", d)), base + (d % 6) * 0.07 - 0.2));
        days.push_back(MakeDay(DAY, base));
        repository.push_back({info, days, MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(appDir, repository);
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);
    ASSERT_TRUE(server.Transport().IsConnected());

    // A Shanghai A share of the fixture: two-decimal prices.
    SecurityID_t id;
    // The empty-code test makes the first match stick; later Shanghai A shares don't replace it.
    for (const GeneralInfo& info : infos)
        if (info.market == SH && info.kind == STOCKA && id.code.empty())
            id = SecurityID_t(SH, info.code);
    ASSERT_FALSE(id.code.empty());
    DVSecurity* security = fixture.Pool().GetSecurity(id);
    ASSERT_NE(security, nullptr);
    SecurityPoolAccessImpl access(&fixture.Pool());
    // The pages hold a pointer to this loop, so it is declared before them and outlives them.
    RecordingLoop loop;
    ASSERT_TRUE(loop.Start());

    // F10: the simulator answers an empty list.
    DVF10Page f10(&loop, std::make_unique<PlainF10Buttons>(), nullptr);
    // Setting the security makes the page post a list request, which the loop records. The test
    // waits for it, runs the filler itself over the simulator's connection and then delivers the
    // notification by hand.
    f10.SetSecurity(security);
    ASSERT_TRUE(loop.WaitCount(FILLER_F10_LIST, 1, 5000));
    DVF10Filler f10Filler(&server.Transport(), &access);
    ASSERT_EQ(f10Filler.FillList(id), FILLER_DONE);
    {
        // Capturing starts only here, so the warning found must come from F10ListNotify and not
        // from the filler.
        TestSupport::LogCapture log;
        f10.F10ListNotify();
        EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "F10 list is empty!"));
    }
    EXPECT_TRUE(static_cast<PlainF10Buttons*>(f10.Buttons())->Buttons().empty());
    EXPECT_TRUE(f10.TextArea()->toPlainText().isEmpty());

    // Ticks.
    DVTDPDataFiller tickFiller(&server.Transport(), &access);
    ASSERT_EQ(tickFiller.Fill(id), FILLER_DONE);
    std::vector<TDPData_t> ticks;
    security->GetTDPDataVector(ticks);
    // Guards the comparisons below against passing on an almost empty answer.
    ASSERT_GT(ticks.size(), 5u);
    RTData_t rt;
    security->GetRTData(rt);
    const double reference = rt.block.stock.prevClose;
    DVTDPPage tdp(&loop, nullptr);
    tdp.resize(790 + 20, 420);
    tdp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tdp));
    tdp.SetSecurity(security);
    // repaint() paints at once, so the page has laid out its rows before its first row and row
    // count are read.
    tdp.repaint();
    // With nothing shown the loop below would run zero times and check nothing.
    ASSERT_GT(tdp.ShownCount(), 0);
    for (int t = tdp.FirstShown(); t < tdp.FirstShown() + tdp.ShownCount(); ++t) {
        SCOPED_TRACE(t);
        const TDPData_t& tick = ticks[static_cast<std::size_t>(t)];
        const DVTDPPage::Row row = DVTDPPage::RowCells(tick, reference, security->GetKind());
        char time[8];
        // The tick's time counts minutes from midnight: 605 prints as "10:05".
        std::snprintf(time, sizeof time, "%02d:%02d", tick.time / 60, tick.time % 60);
        EXPECT_EQ(row[0].text, QString::fromLatin1(time));
        EXPECT_EQ(row[1].text, fixed(tick.price, 2));
        EXPECT_EQ(row[1].colour, against(tick.price, reference));
        EXPECT_EQ(row[2].text, fixed(tick.price - reference, 2));
        EXPECT_EQ(row[3].text, QString::number(tick.volume)) << "the fixture's volumes are below 10,000";
    }

    // Day bars from the repository file.
    std::vector<DayFileRecord> records;
    ASSERT_TRUE(RepositoryFiles::ReadDayFile(
        RepositoryFiles::FilePath(appDir + L"/vipdoc", id, RepositoryFiles::DAY), false, records));
    // The 40 generated bars plus the one for DAY.
    ASSERT_EQ(records.size(), 41u);
    std::list<DayData_t> bars;
    for (const DayFileRecord& record : records) {
        DayData_t bar;
        RepositoryFiles::DayFileRecordToBar(record, bar);
        // The file runs from oldest to newest; pushing to the front turns it round, so index 0 is
        // the newest bar and index + 1 the one before it.
        bars.push_front(bar);
    }
    // Drops any day bars already held, so the page shows just those read from the file.
    security->ClearKData(DVSecurity::PERIOD_DAY);
    security->AddKData(bars, DVSecurity::PERIOD_DAY, true);
    DVKDetail k(&loop, nullptr);
    // A 47-pixel header and 16 rows of 15 pixels, which the RowsPerPage check below relies on.
    k.resize(980, 47 + 15 * 16);
    k.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&k));
    k.SetSecurity(security);
    k.repaint();
    ASSERT_EQ(k.RowsPerPage(), 16);
    // The pointer leads to the security's own bars and is used only up to the matching UnlockKData
    // after the loop.
    const std::vector<DayData_t>* shown = security->LockKData(DVSecurity::PERIOD_DAY);
    ASSERT_NE(shown, nullptr);
    const int n = static_cast<int>(shown->size());
    // Top() is one past the oldest bar shown. With Top() at 16 and 16 rows, the loop walks indexes
    // 15 down to 0, from the oldest row to the newest.
    for (int index = k.Top() - 1; index >= k.Top() - k.RowsPerPage(); --index) {
        SCOPED_TRACE(index);
        const DayData_t& bar = (*shown)[static_cast<std::size_t>(index)];
        // Each row is compared with the bar before it, so the oldest bar of all, index 40 here,
        // can't be a checked row.
        ASSERT_LT(index + 1, n);
        const DayData_t& older = (*shown)[static_cast<std::size_t>(index + 1)];
        const DVKDetail::Row row = DVKDetail::RowCells(bar, &older, security->GetKind(), -1);
        const std::string date = std::to_string(bar.date);
        EXPECT_EQ(row[0].text, QString::fromStdString(date) + QLatin1Char('(')
                                   + QString::number(TimeUtil::DateWeekday(date)) + QLatin1Char(')'));
        EXPECT_EQ(row[4].text, fixed(bar.close, 2));
        EXPECT_EQ(row[4].colour, against(bar.close, older.close));
        EXPECT_EQ(row[5].text, fixed(bar.close - older.close, 2));
        // The change in percent of the older close: 10.50 after 10.00 gives "5.00".
        EXPECT_EQ(row[6].text, fixed((bar.close - older.close) / older.close * 100, 2));
        // Keeps the volume in the range where the cell is given in units of 10,000 with one
        // decimal: 250,000 reads "25.0" followed by the unit. The unit goes through the page's own
        // tr(), so the check holds with or without a translation loaded.
        ASSERT_GT(bar.volume, 10000);
        ASSERT_LE(bar.volume, 100000000);
        EXPECT_EQ(row[8].text, fixed(bar.volume / 10000, 1) + DVKDetail::tr("Wan"));
    }
    security->UnlockKData(DVSecurity::PERIOD_DAY);
    loop.Stop();
}

} // namespace

} // namespace DetailRoundTrip_test
