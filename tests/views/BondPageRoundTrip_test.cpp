// Round trip: the bonds of the fixture bond files in a real pool; their
// quotes served by the simulator from a repository and asked one by one over
// the terminal's connection (command 49) into UpdateRTData; yields by the
// bonds themselves. The page's points, the window's cells and the interest
// file's lines equal what this test computes from those quotes and yields.

#include <gtest/gtest.h>

#include <QTest>

#include "BondInterestFile.h"
#include "BondPageFixture.h"
#include "CommonFunction.h"
#include "DVBondChartPage.h"
#include "DVBondFilterMeta.h"
#include "DVBondInfoHolder.h"
#include "DVBondInfoPage.h"
#include "DVBondQuote.h"
#include "DVRTDataFiller.h"
#include "FillerResult.h"
#include "MetaXMLParser.h"
#include "QuoteTestSupport.h"
#include "SecurityPoolAccessImpl.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"

namespace BondPageRoundTrip_test {

namespace {

using namespace QuoteTest;

const XMLLibraryScope g_xmlLibrary;
constexpr int DAY = 20240307;
constexpr int W = 800;
constexpr int H = 420;

TEST(BondPageRoundTrip, PointsCellsAndFileFromServedQuotes)
{
    TestSupport::ScopedFixedClock clock(DAY, 10, 0, 35);
    DVBondInfoHolder bonds(Wide(TestSupport::FixturePath("bonds/BondDB")));
    ASSERT_TRUE(bonds.Load());
    const std::pair<int, const char*> codes[] = {{2, "019001"}, {2, "019002"}, {2, "019003"}, {2, "122001"},
                                                 {2, "122002"}, {2, "122003"}, {2, "122009"}, {2, "122010"},
                                                 {2, "122011"}, {2, "010999"}, {1, "101001"}, {1, "108001"}};
    BondPageTest::InfoTable table;
    std::vector<GeneralInfo> infos;
    std::vector<FixtureSecurity> repository;
    std::list<SecurityID_t> ids;
    double base = 985;  // the server's tenths: about 98.5 as the bond keeps it
    for (const auto& [market, code] : codes) {
        const SecurityID_t id(market, code);
        BondInfo_t record;
        // The files hold a few damaged bonds on purpose; they are not read.
        if (!bonds.GetBondInfo(id, record))
            continue;
        const int kind = record.category == BondInfo_t::CATEGORY_GOVERNMENT ? GOVBOND : CORPBOND;
        table.Add(market, kind, code, record.shortName);
        const GeneralInfo info = Info(market, code, kind, record.shortName);
        infos.push_back(info);
        repository.push_back({info, {MakeDay(20240305, base - 3), MakeDay(20240306, base - 2), MakeDay(DAY, base)},
                              MakePoints(base, 240, static_cast<int>(base))});
        ids.push_back(id);
        base += 2.5;
    }
    ASSERT_GE(ids.size(), 9u);
    DVSecurityPool pool(&table, nullptr, &bonds);
    TestSupport::TempDir dir;
    const std::wstring appDir = Wide(dir.path());
    WriteRepository(appDir, repository);
    SimulatorHarness server(appDir, infos, DAY, 600);
    ASSERT_TRUE(server.Started());
    server.Tick(7);
    ASSERT_TRUE(server.Transport().IsConnected());
    SecurityPoolAccessImpl access(&pool);
    DVRTDataFiller filler(&server.Transport(), &access);
    for (const SecurityID_t& id : ids)
        ASSERT_EQ(filler.Fill({id}), FILLER_DONE) << id.code;

    DVBondChartPage page(&pool, nullptr, nullptr);
    page.resize(W, H);
    page.SetBlockList(ids);
    page.show();
    page.grab();
    page.grab();

    double largest = 0;
    int plotted = 0;
    for (const SecurityID_t& id : ids) {
        auto* bond = dynamic_cast<DVBond*>(pool.GetSecurity(id));
        ASSERT_NE(bond, nullptr);
        RTData_t rt;
        bond->GetRTData(rt);
        SCOPED_TRACE(id.code);
        // The server's bond keeps its price as the terminal's does.
        ExpectServedQuote(rt, server.Served(id, 600, 35), 600, "10:00:35");
        ASSERT_GT(rt.askPrice, 0);
        if (bond->GetSellIR() >= 0) {
            ++plotted;
            largest = std::max(largest, std::min(bond->GetSellIR(), 15.0));
        }
    }
    ASSERT_GE(plotted, 8);
    EXPECT_DOUBLE_EQ(page.LargestYield(), largest);
    const double perUnit = (H - 35) / largest;
    for (const SecurityID_t& id : ids) {
        auto* bond = dynamic_cast<DVBond*>(pool.GetSecurity(id));
        SCOPED_TRACE(id.code);
        if (bond->GetSellIR() < 0) {
            EXPECT_EQ(page.HitRects().count(id), 0u);
            continue;
        }
        ASSERT_EQ(page.HitRects().count(id), 1u);
        const QPointF c = page.HitRects().at(id).center();
        EXPECT_NEAR(c.x(), 40 + (W - 40) * BondPageTest::TermFraction(bond->GetDaysToMaturity()), 1e-6);
        EXPECT_NEAR(c.y(), (H - 20) - std::min(bond->GetSellIR(), 15.0) * perUnit, 1e-6);
    }

    // The window of the first plotted bond: its cells from its own quote.
    const auto opened = std::find_if(ids.begin(), ids.end(), [&](const SecurityID_t& id) {
        return page.HitRects().count(id) > 0;
    });
    QTest::mouseDClick(&page, Qt::LeftButton, {}, page.HitRects().at(*opened).center().toPoint());
    ASSERT_TRUE(page.InfoPage()->isVisible());
    auto* bond = dynamic_cast<DVBond*>(pool.GetSecurity(*opened));
    RTData_t rt;
    bond->GetRTData(rt);
    const DVBondQuote* panel = page.InfoPage()->QuotePanel();
    for (int row = 0; row < 10; ++row) {
        const RTLevel& level = row < 5 ? rt.block.stock.ask[4 - row] : rt.block.stock.bid[row - 5];
        SCOPED_TRACE(row);
        if (level.price < 0.001) {
            EXPECT_EQ(panel->PriceCell(row).text, QStringLiteral("--.--"));
            continue;
        }
        EXPECT_EQ(panel->PriceCell(row).text, QString::fromStdString(CommonFunction::DoubleToStr2(level.price)));
        EXPECT_EQ(panel->VolumeCell(row).text, QString::number(static_cast<uint32_t>(level.volume)));
    }
    EXPECT_EQ(panel->ValueCell(1).text, QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetBuyIR())));
    EXPECT_EQ(panel->ValueCell(2).text, QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetSellIR())));

    // The file: every bond, from its own figures.
    std::vector<BondInterestLine> lines;
    for (const SecurityID_t& id : ids) {
        auto* b = dynamic_cast<DVBond*>(pool.GetSecurity(id));
        BondInfo_t record;
        ASSERT_TRUE(bonds.GetBondInfo(id, record));
        lines.push_back(BondPageTest::InterestLineOf(*b, record.shortName, record.maturityDate));
    }
    const std::string file = dir.file("BondInterest.dat");
    ASSERT_TRUE(page.PrintBondInterest(Wide(file)));
    EXPECT_EQ(TestSupport::ReadFile(file), BondInterestText(lines, pool.GetBondIRType()));
    BondFilterByIndex(3)->SetSecurity(nullptr);
}

} // namespace

} // namespace BondPageRoundTrip_test
