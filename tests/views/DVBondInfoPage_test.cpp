// The bond information window and its quote panel over bonds of a real pool:
// the cells of one quote copy (levels without a price, colours against the
// previous close, truncated volumes, the yields as cached when set), and the
// window's buttons and Escape against a scripted set of dialogs.

#include "DVBondInfoPage.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "BondPageFixture.h"
#include "CommonFunction.h"
#include "DVBondQuote.h"
#include "WidgetTestSupport.h"

namespace DVBondInfoPage_test {

namespace {

using namespace BondPageTest;

// The colours expected of a cell: grey for a price equal to the previous close or for no price,
// red above it, green below it.
const QColor GREY(230, 230, 230);
const QColor RED(255, 60, 60);
const QColor GREEN(0, 200, 0);

TEST(DVBondQuote, CellsFromOneQuote)
{
    BondBlock block;
    const SecurityID_t id = block.Ids().front();
    // The lines below overwrite single levels of this quote. Sell levels 2, 4 and 5 stay as
    // ServerQuote made them and are not checked.
    RTData_t q = ServerQuote(id, 100, 100.2, 100);
    // Server tenths: the bond keeps a tenth of each price.
    q.block.stock.bid[0] = {1000.0, 1234.9};   // 100.00: the previous close, grey
    q.block.stock.bid[1] = {1000.1, 10};       // 100.01 red
    q.block.stock.bid[2] = {999.9, 20};        // 99.99 green
    q.block.stock.bid[3] = {0.009, 30};        // below 0.001 after the tenth: no price
    q.block.stock.bid[4] = {1000.009, 40};     // 100.0009: inside the band, grey
    q.block.stock.ask[0] = {1002.0, 5};        // 100.20 red
    q.block.stock.ask[2] = {0, 500};           // sell level 3: no price, volume 500
    block.Quote(id, q);

    DVBondQuote panel(nullptr);
    // The quote has to be in the block before this call, because the panel shows the copy it takes
    // when the bond is set.
    panel.SetBond(block.Bond(id));
    struct Row
    {
        int row;
        const char* price;
        QColor colour;
        const char* volume;
    };
    // Sell levels run upwards from row 4 and buy levels downwards from row 5: ask[i] is in row 4 -
    // i and bid[i] in row 5 + i, so ask[2] is row 2 and bid[4] is row 9. The volume 1234.9 is cut
    // to 1234, not rounded to 1235.
    const Row rows[] = {
        {2, "--.--", GREY, "--.--"},  // Sell3
        {4, "100.20", RED, "5"},      // Sell1
        {5, "100.00", GREY, "1234"},  // Buy1
        {6, "100.01", RED, "10"},
        {7, "99.99", GREEN, "20"},
        {8, "--.--", GREY, "--.--"},
        {9, "100.00", GREY, "40"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(panel.PriceCell(r.row).text, QString::fromLatin1(r.price));
        EXPECT_EQ(panel.PriceCell(r.row).colour, r.colour);
        // A level without a price hides its volume too: Sell3 has a volume of 500 and still shows
        // dashes.
        EXPECT_EQ(panel.VolumeCell(r.row).text, QString::fromLatin1(r.volume));
        EXPECT_EQ(panel.VolumeCell(r.row).colour, r.colour);
    }
    EXPECT_EQ(panel.size(), QSize(195, 290));
    EXPECT_EQ(panel.sizeHint(), QSize(195, 290));
}

TEST(DVBondQuote, ValuesAsCachedWhenTheBondWasSet)
{
    std::vector<BondSpec> specs = TwentyBonds();
    // Changed before the block is built from the specs. The bond taken as matured must be the one
    // made from specs[0], so the test relies on the first identifier belonging to the first spec.
    specs[0].maturity = L"20240302";  // five days past maturity
    BondBlock block(specs);
    const SecurityID_t matured = block.Ids().front();
    const SecurityID_t live = *std::next(block.Ids().begin());

    DVBondQuote panel(nullptr);
    panel.SetBond(block.Bond(matured));
    EXPECT_EQ(panel.ValueCell(0).text, QStringLiteral("-5")) << "a signed day count";

    DVBond* bond = block.Bond(live);
    panel.SetBond(bond);
    // Both texts are taken before the quote changes, as the bond's own yields move with it and
    // could no longer tell what the panel should still show.
    const QString buy = QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetBuyIR()));
    const QString sell = QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetSellIR()));
    EXPECT_EQ(panel.ValueCell(0).text, QString::number(bond->GetDaysToMaturity()));
    EXPECT_EQ(panel.ValueCell(1).text, buy);
    EXPECT_EQ(panel.ValueCell(2).text, sell);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(panel.ValueCell(j).colour, GREY);
    // A yield of zero would also match a bond that had computed nothing, so the test stops here in
    // that case.
    ASSERT_NE(bond->GetBuyIR(), 0.0);

    // A new quote moves the bond's yields, not the panel, until a refresh.
    block.Quote(live, ServerQuote(live, 90, 90.5, 90));
    // Compared as shown text: if the new yield gave the same text, the unchanged panel in the next
    // check would prove nothing.
    ASSERT_NE(QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetBuyIR())), buy);
    EXPECT_EQ(panel.ValueCell(1).text, buy);
    EXPECT_EQ(panel.PriceCell(5).text, QStringLiteral("99.05"));
    // Refresh takes the yields and the quote anew, so Buy1 moves from 99.05 to 90.00 together with
    // the yield.
    panel.Refresh();
    EXPECT_EQ(panel.ValueCell(1).text, QString::fromStdString(CommonFunction::DoubleToStr2(bond->GetBuyIR())));
    EXPECT_EQ(panel.PriceCell(5).text, QStringLiteral("90.00"));
}

TEST(DVBondInfoPage, ButtonsAndEscape)
{
    BondBlock block;
    const SecurityID_t id = block.Ids().front();
    DVBond* bond = block.Bond(id);
    // Kept to compare with the record after all rows have run: opening the dialogs must leave the
    // bond as it was.
    BondInfo_t before;
    bond->GetBondInfo(before);

    struct Row
    {
        const char* name;
        bool withBond;
        int button;  // 0 RTChart, 1 BaseInfo, 2 CalIR, 3 Escape
        int emitted;
        bool visibleAfter;
        int records;
        int calculations;
    };
    // A missing bond matters differently to each button. RTChart hides the window either way but
    // emits only with a bond, BaseInfo shows no record without one, and CalIR opens the
    // calculation even then, with a null bond.
    const Row rows[] = {
        {"RTChart with a bond", true, 0, 1, false, 0, 0},
        {"RTChart without a bond", false, 0, 0, false, 0, 0},
        {"BaseInfo with a bond", true, 1, 0, true, 1, 0},
        {"BaseInfo without a bond", false, 1, 0, true, 0, 0},
        {"CalIR with a bond", true, 2, 0, true, 0, 1},
        {"CalIR without a bond", false, 2, 0, true, 0, 1},
        {"Escape", true, 3, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Dialogs and window are new for each row, so the counts start at zero. The dialogs are
        // declared first and so outlive the window that holds their address.
        ScriptedDialogs dialogs;
        DVBondInfoPage window(nullptr);
        // Set before show, since changing the flags of a visible widget hides it.
        window.setWindowFlags(Qt::Tool);
        window.SetDialogs(&dialogs);
        EXPECT_EQ(window.size(), QSize(224, 367));
        if (row.withBond)
            window.SetBond(bond);
        window.show();
        QSignalSpy rt(&window, &DVBondInfoPage::RTChart_SIGNAL);
        QSignalSpy k(&window, &DVBondInfoPage::KChart_SIGNAL);
        switch (row.button) {
        case 0: window.RTChartButton()->click(); break;
        case 1: window.BaseInfoButton()->click(); break;
        case 2: window.CalIRButton()->click(); break;
        default: QTest::keyClick(&window, Qt::Key_Escape); break;
        }
        // ASSERT rather than EXPECT, because the next step reads the first recorded signal; the
        // same holds for the two sizes checked below.
        ASSERT_EQ(rt.count(), row.emitted);
        if (row.emitted) {
            EXPECT_EQ(rt.at(0).at(0).value<SecurityID_s>(), id);
        }
        // KChart_SIGNAL belongs to none of the buttons pressed here, nor to Escape.
        EXPECT_EQ(k.count(), 0);
        EXPECT_EQ(window.isVisible(), row.visibleAfter);
        ASSERT_EQ(static_cast<int>(dialogs.shown.size()), row.records);
        if (row.records) {
            EXPECT_EQ(dialogs.shown[0].maturityDate, before.maturityDate);
        }
        ASSERT_EQ(static_cast<int>(dialogs.calculated.size()), row.calculations);
        if (row.calculations) {
            // The pointer itself is compared, so the calculation gets the bond that was set and
            // not a copy.
            EXPECT_EQ(dialogs.calculated[0], row.withBond ? bond : nullptr);
        }
    }
    BondInfo_t after;
    bond->GetBondInfo(after);
    EXPECT_EQ(after.maturityDate, before.maturityDate);
    EXPECT_EQ(after.couponRate, before.couponRate);
}

} // namespace

} // namespace DVBondInfoPage_test
