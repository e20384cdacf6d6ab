// The time-share page's quote panels: each panel's cells (rectangle, text,
// colour, alignment) as tables of records, the visibility and heights over a
// run of security kinds, bad numbers, and a few pixel probes of the painted
// panels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QEvent>

#include "DVFinanceInfo.h"
#include "DVIndexDetail.h"
#include "DVIndexQuantum.h"
#include "DVQuote.h"
#include "DVSecurity.h"
#include "DVSubmitRate.h"
#include "DVSummaryInfo.h"
#include "DVTDP.h"
#include "DVUpLowNum.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "TSPPageFixture.h"
#include "WidgetTestSupport.h"

namespace QuotePanels_test {

using namespace TSPPageFixture;
using QuotePanelCells::Cells;
using QuotePanelCells::Source;

namespace {

// Expected pens, compared exactly with the cells' colours. In the price cells red stands for above
// the reference or a positive difference, green for below or negative, and grey for at the
// reference or no value; labels are grey too.
const QColor RED(255, 60, 60);
const QColor GREEN(0, 200, 0);
const QColor GREY(230, 230, 230);
const QColor VOLUME(200, 200, 0);
// The index detail's volume and turnover rows use this full yellow, which is a different colour
// from the (200, 200, 0) of VOLUME. UP_COUNT and DOWN_COUNT are likewise the rising and falling
// counts' own red and green, not the price colours above.
const QColor COUNT(255, 255, 0);
const QColor UP_COUNT(255, 0, 0);
const QColor DOWN_COUNT(0, 128, 0);
// A NaN compares false with everything, so a check such as v <= 0 lets it through where !(v > 0)
// stops it. The bad-number cases below feed it and the infinities to the formatting to catch the
// first form.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Decodes as UTF-8 so that the literals of the tables compare directly with the cells' QString
// texts.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// A stock record: previous close 10, the given levels.
RTData_t stockRecord(std::array<double, 5> bids = {}, std::array<double, 5> asks = {})
{
    RTData_t rt;
    rt.market = SH;
    rt.code = "600000";
    rt.block.stock.prevClose = 10;
    for (int i = 0; i < 5; ++i) {
        // Bids step down a cent per level, 9.99 to 9.95, and asks step up, 10.01 to 10.05. A level
        // whose volume is not above 0, NaN included, gets price 0 but keeps the volume as given,
        // so bad volumes still reach the panel.
        rt.block.stock.bid[i] = RTLevel{bids[i] > 0 ? 10 - 0.01 * (i + 1) : 0, bids[i]};
        rt.block.stock.ask[i] = RTLevel{asks[i] > 0 ? 10 + 0.01 * (i + 1) : 0, asks[i]};
    }
    return rt;
}

// The average of 50 a minute is the base of the volume ratio: 6000 traded in 60 minutes gives 6000
// / 60 / 50 = 2.00. Kind 1 is treated as a stock; the tick list test passes 6 for an index.
Source stockSource(const RTData_t& rt, int kind = 1)
{
    Source s;
    s.id = SecurityID_t(rt.market, rt.code);
    s.rt = rt;
    s.kind = kind;
    s.market = rt.market;
    s.decimals = 2;
    s.avgMinuteVolume = 50;
    return s;
}

// The reference is 3500 in refPrice2: a last price of 3510 shows as a change of 10.00, or 0.29%,
// and a bid of 3499 is green. The market is a parameter because the tick list's columns depend on
// it.
Source futuresSource(int market = CHINA_FINANCIAL_FUTURES)
{
    Source s;
    s.rt.market = market;
    s.rt.code = "IF2403";
    s.rt.block.futures.refPrice2 = 3500;
    s.kind = 21;
    s.market = market;
    s.decimals = 2;
    return s;
}

// Searches the lower-cased texts, so NaN, INF or 1E+300 are found in either case. Labels are
// searched along with the values, so a label containing one of these fragments would count as a
// hit too.
bool hasBadNumberText(const Cells& cells)
{
    for (const auto& c : cells) {
        const QString t = c.text.toLower();
        if (t.contains(S("nan")) || t.contains(S("inf")) || t.contains(S("e+")))
            return true;
    }
    return false;
}

// Googletest builds a new fixture object for each test, so the pool a test updates or extends is
// its own. Most tests pass hand-made records straight to a panel's Cells() and need neither a
// security nor a shown window; the last two drive whole widgets through SetSecurity and grab().
class QuotePanels : public ::testing::Test
{
protected:
    ViewFixturePool fixture;
};

// The rate is (bids - asks) / (bids + asks) and the difference is bids - asks, over the five
// levels' volumes. 300 against 100 gives 200 / 400 = 50.00% and 200. With both sides empty the
// divisor is 0, so both values are "--"; with equal sides the rate is "0.00" without a percent
// sign and the difference is "--".
TEST_F(QuotePanels, OrderImbalanceRateAndDifference)
{
    struct Case
    {
        const char* name;
        std::array<double, 5> bids, asks;
        const char* rate;
        QColor rateColour;
        const char* diff;
        QColor diffColour;
    };
    // Far beyond the range of an int, where a plain cast of the double is undefined behaviour in
    // C++. The panel must clamp it to 2147483647, while an infinity counts as no volume at all.
    const double big = 1e300;
    const Case cases[] = {
        {"300 against 100", {100, 100, 100, 0, 0}, {100, 0, 0, 0, 0}, "50.00%", RED, "200", RED},
        {"100 against 300", {100, 0, 0, 0, 0}, {50, 50, 50, 50, 100}, "-50.00%", GREEN, "-200", GREEN},
        {"all empty", {}, {}, "--", GREY, "--", GREY},
        {"balanced", {100, 0, 0, 0, 0}, {40, 60, 0, 0, 0}, "0.00", GREY, "--", GREY},
        {"each level truncated", {100.9, 100.9, 0, 0, 0}, {100.9, 0, 0, 0, 0}, "33.33%", RED, "100", RED},
        {"bad: NaN volumes count 0", {NaN, NaN, 100, 0, 0}, {}, "100.00%", RED, "100", RED},
        {"bad: 1e300 saturates", {big, 0, 0, 0, 0}, {}, "100.00%", RED, "2147483647", RED},
        {"bad: negative volumes count 0", {-100, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, "-100.00%", GREEN, "-100", GREEN},
        {"bad: infinite volumes count 0", {INF, 0, 0, 0, 0}, {-INF, 0, 0, 0, 0}, "--", GREY, "--", GREY},
    };
    // One panel serves all the cases: Cells() takes the record and the size as arguments, so no
    // security has to be set.
    DVSubmitRate panel(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cells cells = panel.Cells(stockRecord(c.bids, c.asks), 230, 20);
        // The order is label, value, label, value. The size is asserted, not just expected,
        // because the lines after it index into the cells and would read past the end of a shorter
        // list. Truncation is per level: 100.9 + 100.9 counts as 200, so the difference is 100,
        // where truncating the sums would give 201 - 100 = 101.
        ASSERT_EQ(cells.size(), 4u);
        EXPECT_EQ(cells[0].text, S("SMRate"));
        EXPECT_EQ(cells[1].text, S(c.rate));
        EXPECT_EQ(cells[1].colour, c.rateColour);
        EXPECT_EQ(cells[2].text, S("SMDiff"));
        EXPECT_EQ(cells[3].text, S(c.diff));
        EXPECT_EQ(cells[3].colour, c.diffColour);
    }
    // Whole-pixel quarters of 230: 57 each.
    const Cells cells = panel.Cells(stockRecord(), 230, 20);
    // Four columns of 57 cover 228 pixels; the remaining two at the right edge belong to no cell.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cells[static_cast<size_t>(i)].rect, QRectF(57 * i, 0, 57, 20));
    EXPECT_EQ(cells[0].align, QuotePanelCells::LEFT);
    EXPECT_EQ(cells[1].align, QuotePanelCells::RIGHT);
    EXPECT_EQ(cells[0].colour, GREY);
}

// Cells come row by row as label, price, volume, so row r starts at index 3 * r. The bid side runs
// from Buy1 at the top to Buy5; the ask side runs from Sell5 down to Sell1, with the best ask in
// the bottom row.
TEST_F(QuotePanels, OrderBookRowsBySide)
{
    RTData_t rt = stockRecord({100, 200, 300, 400, 500}, {110, 220, 330, 440, 550});
    // The volume of 300 stays, which shows that price and volume are judged separately: the price
    // cell becomes a grey "--" while the volume cell still prints 300.
    rt.block.stock.bid[2].price = 0;  // a level without a price
    rt.block.stock.ask[0].price = 10;  // at the previous close
    DVQuote bid(nullptr, 1, nullptr);
    DVQuote ask(nullptr, 2, nullptr);
    const Cells b = bid.Cells(stockSource(rt), 230, 97);
    const Cells a = ask.Cells(stockSource(rt), 230, 97);
    ASSERT_EQ(b.size(), 15u);
    ASSERT_EQ(a.size(), 15u);
    // Rows of 97 / 5 = 19 pixels, columns of 230 / 3 = 76.
    EXPECT_EQ(a[0].text, S("Sell5"));
    EXPECT_EQ(a[0].rect, QRectF(0, 0, 76, 19));
    EXPECT_EQ(a[1].text, S("10.05"));
    EXPECT_EQ(a[1].colour, RED);
    EXPECT_EQ(a[1].align, QuotePanelCells::CENTRE);
    EXPECT_EQ(a[2].text, S("550"));
    EXPECT_EQ(a[2].colour, VOLUME);
    EXPECT_EQ(a[2].rect, QRectF(152, 0, 76, 19));
    EXPECT_EQ(a[12].text, S("Sell1"));
    EXPECT_EQ(a[12].rect.y(), 76);
    EXPECT_EQ(a[13].text, S("10.00"));
    EXPECT_EQ(a[13].colour, GREY);
    EXPECT_EQ(b[0].text, S("Buy1"));
    EXPECT_EQ(b[1].text, S("9.99"));
    EXPECT_EQ(b[1].colour, GREEN);
    EXPECT_EQ(b[6].text, S("Buy3"));
    EXPECT_EQ(b[7].text, S("--"));
    EXPECT_EQ(b[7].colour, GREY);
    EXPECT_EQ(b[8].text, S("300"));
    EXPECT_EQ(b[8].colour, VOLUME);
    EXPECT_EQ(b[12].text, S("Buy5"));

    // Empty levels and bad numbers: "--" in the level's own colours.
    RTData_t bad = stockRecord();
    // Rows 0 to 2 hold a NaN, an infinite and a negative level, and both of their values must turn
    // into "--". The 1e300 of row 3 is finite, so its volume, at index 3 * 3 + 2 = 11, is clamped
    // to the largest int, and its price must merely avoid exponent form.
    bad.block.stock.bid[0] = RTLevel{NaN, NaN};
    bad.block.stock.bid[1] = RTLevel{INF, -INF};
    bad.block.stock.bid[2] = RTLevel{-10, -5};
    bad.block.stock.bid[3] = RTLevel{1e300, 1e300};
    const Cells badCells = bid.Cells(stockSource(bad), 230, 97);
    EXPECT_FALSE(hasBadNumberText(badCells));
    for (int r : {0, 1, 2}) {
        EXPECT_EQ(badCells[static_cast<size_t>(3 * r + 1)].text, S("--")) << r;
        EXPECT_EQ(badCells[static_cast<size_t>(3 * r + 1)].colour, GREY) << r;
        EXPECT_EQ(badCells[static_cast<size_t>(3 * r + 2)].text, S("--")) << r;
        EXPECT_EQ(badCells[static_cast<size_t>(3 * r + 2)].colour, VOLUME) << r;
    }
    EXPECT_EQ(badCells[11].text, S("2147483647"));

    // Futures: one row of the best bid or ask against the previous settlement.
    Source f = futuresSource();
    // For futures the panel reads the record's own bid and ask fields instead of the five levels.
    // 3499 and 3501 lie on either side of the reference 3500, hence green and red, and the ask
    // volume of 0 becomes "--".
    f.rt.bidPrice = 3499;
    f.rt.buyVolume = 12;
    f.rt.askPrice = 3501;
    f.rt.sellVolume = 0;
    const Cells fb = bid.Cells(f, 230, 20);
    const Cells fa = ask.Cells(f, 230, 20);
    ASSERT_EQ(fb.size(), 3u);
    EXPECT_EQ(Texts(fb), (std::vector<QString>{S("Buy1"), S("3499.00"), S("12")}));
    EXPECT_EQ(fb[1].colour, GREEN);
    EXPECT_EQ(fb[1].rect, QRectF(76, 0, 76, 20));
    EXPECT_EQ(Texts(fa), (std::vector<QString>{S("Sell1"), S("3501.00"), S("--")}));
    EXPECT_EQ(fa[1].colour, RED);

    // Built without a side, the panel has no rows to list, even for a record with full levels.
    DVQuote none(nullptr);
    EXPECT_TRUE(none.Cells(stockSource(rt), 230, 97).empty());
}

// W divides by 10000 and Yi by 100000000, and a bound itself still belongs to the smaller unit.
// The stock form stays whole up to 100000 and has no Yi; the futures form switches to W above
// 10000 and to Yi above 100000000. So 10001 is "10001" for a stock and "1.0W" for futures.
TEST_F(QuotePanels, SummaryVolumeFormatsAtTheirBounds)
{
    struct Case
    {
        double v;
        const char* stock;
        const char* futures;
    };
    const Case cases[] = {
        {0, "--", "--"},
        {0.00005, "--", "--"},
        {10000, "10000", "10000"},
        {10001, "10001", "1.0W"},
        {100000, "100000", "10.0W"},
        {100001, "10.0W", "10.0W"},
        {100000000, "10000.0W", "10000.0W"},
        {100000001, "10000.0W", "1.0Yi"},
        {NaN, "--", "--"},
        {INF, "--", "--"},
        {-INF, "--", "--"},
        {-5, "--", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DVSummaryInfo::VolumeText(c.v), S(c.stock)) << c.v;
        EXPECT_EQ(DVSummaryInfo::FuturesVolumeText(c.v), S(c.futures)) << c.v;
    }
    // 1e300 is finite: a long text, never a number in exponent form.
    EXPECT_TRUE(DVSummaryInfo::VolumeText(1e300).endsWith(S("W")));
    EXPECT_TRUE(DVSummaryInfo::FuturesVolumeText(1e300).endsWith(S("Yi")));
}

// The ratio is volume / elapsed minutes / base, with the time in minutes from midnight. At 810,
// which is 13:30, 120 morning minutes and 30 afternoon ones have passed: 6000 / 150 / 50 = 0.80.
// No elapsed minutes, a base of 0 or of 0xFFFFFFFF, or a volume that is not a positive number
// gives "--" in place of a division.
TEST_F(QuotePanels, SummaryVolumeRatioByMinute)
{
    struct Case
    {
        int t;
        int elapsed;
        double v;
        uint32_t base;
        const char* ratio;
    };
    const Case cases[] = {
        {630, 60, 6000, 50, "2.00"},    // 10:30
        {810, 150, 6000, 50, "0.80"},   // 13:30: 150 minutes
        {570, 0, 6000, 50, "--"},       // 9:30: no minute has passed
        {569, 0, 6000, 50, "--"},
        {690, 120, 6000, 50, "1.00"},   // 11:30
        {691, 120, 6000, 50, "1.00"},   // the lunch break counts the morning
        {779, 120, 6000, 50, "1.00"},
        {780, 120, 6000, 50, "1.00"},   // 13:00
        {900, 240, 6000, 50, "0.50"},   // 15:00
        {901, 0, 6000, 50, "--"},
        {1500, 0, 6000, 50, "--"},      // beyond the day
        {630, 60, 6000, 0, "--"},
        {630, 60, 6000, 0xFFFFFFFFu, "--"},
        {630, 60, 0, 50, "--"},
        {630, 60, NaN, 50, "--"},
        {630, 60, -6000, 50, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(DVSummaryInfo::ElapsedMinutes(c.t), c.elapsed);
        EXPECT_EQ(DVSummaryInfo::VolumeRatioText(c.v, c.base, c.t), S(c.ratio));
    }
}

TEST_F(QuotePanels, SummaryStockGrid)
{
    // The record is chosen so that the rows differ in state: the last price and the high above the
    // close of 10, the open below it, no low yet, no buy volume, and a sell volume large enough
    // for the W unit. At time 630 the volume of 6000 gives the ratio 2.00.
    DVSummaryInfo panel(nullptr);
    RTData_t rt = stockRecord();
    rt.lastPrice = 10.5;
    rt.openPrice = 9.8;
    rt.highPrice = 10.6;
    rt.lowPrice = 0;
    rt.volume = 6000;
    rt.buyVolume = 0;
    rt.sellVolume = 250000;
    rt.time = 630;
    Cells cells = panel.Cells(stockSource(rt), {}, 230, 97);
    ASSERT_EQ(cells.size(), 20u);
    // Five rows of two label and value pairs, read from left to right, so row r starts at index 4
    // * r. The change is 10.5 - 10 = 0.50, and 0.5 / 10 gives 5.00%.
    EXPECT_EQ(Texts(cells),
              (std::vector<QString>{S("Current"), S("10.50"), S("Open"), S("9.80"), S("UpDown"), S("0.50"), S("High"),
                                    S("10.60"), S("UpRate"), S("5.00%"), S("Low"), S("--"), S("Quan"), S("6000"),
                                    S("QuanRate"), S("2.00"), S("BuyOrder"), S("--"), S("SellOrder"), S("25.0W")}));
    // Price cells follow the close, but the last two values have fixed colours: the buy volume is
    // red even as "--" and the sell volume green. The quantity has the volume yellow, and the
    // ratio stays grey.
    const QColor colours[20] = {GREY, RED, GREY, GREEN, GREY, RED, GREY, RED, GREY, RED,
                                GREY, GREY, GREY, VOLUME, GREY, GREY, GREY, RED, GREY, GREEN};
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(cells[i].colour, colours[i]) << i;
    // Rows of 97 / 5 pixels as doubles; the four columns of 230.
    EXPECT_EQ(cells[4].rect, QRectF(0, 97.0 / 5, 46, 97.0 / 5));
    // A label takes a fifth of the width and a value three tenths: 46 + 69 + 46 + 69 = 230. The
    // row height keeps its fraction here, unlike the whole-pixel rows of the order book.
    EXPECT_EQ(cells[5].rect, QRectF(46, 97.0 / 5, 69, 97.0 / 5));
    EXPECT_EQ(cells[6].rect, QRectF(115, 97.0 / 5, 46, 97.0 / 5));
    EXPECT_EQ(cells[6].align, QuotePanelCells::CENTRE);
    EXPECT_EQ(cells[7].rect, QRectF(161, 97.0 / 5, 69, 97.0 / 5));

    // Before the first trade; at the previous close; without a previous close.
    rt.lastPrice = 0;
    // A last price of 0 means no trade. Taken as a price it would show a fall of 10.00, or 100%,
    // so all three dependent values must turn into a grey "--".
    cells = panel.Cells(stockSource(rt), {}, 230, 97);
    for (const char* label : {"Current", "UpDown", "UpRate"}) {
        EXPECT_EQ(ValueOf(cells, S(label)).text, S("--")) << label;
        EXPECT_EQ(ValueOf(cells, S(label)).colour, GREY) << label;
    }
    rt.lastPrice = 10;
    cells = panel.Cells(stockSource(rt), {}, 230, 97);
    EXPECT_EQ(ValueOf(cells, S("UpDown")).text, S("0.00"));
    EXPECT_EQ(ValueOf(cells, S("UpRate")).text, S("0.00%"));
    EXPECT_EQ(ValueOf(cells, S("UpRate")).colour, GREY);
    // The rate would divide by this 0 and becomes "--". The difference needs no division and still
    // shows 10 - 0 = 10.00.
    rt.block.stock.prevClose = 0;
    cells = panel.Cells(stockSource(rt), {}, 230, 97);
    EXPECT_EQ(ValueOf(cells, S("UpRate")).text, S("--"));
    EXPECT_EQ(ValueOf(cells, S("UpDown")).text, S("10.00"));
}

TEST_F(QuotePanels, SummaryFuturesGrid)
{
    DVSummaryInfo panel(nullptr);
    Source f = futuresSource();
    // Ten above the reference of 3500 gives 10 / 3500 = 0.29%. The volume set below is one past
    // the Yi bound, so it prints as "1.0Yi". The six rows of four cells make 24, against 20 for a
    // stock.
    f.rt.lastPrice = 3510;
    f.rt.openPrice = 3490;
    f.rt.highPrice = 3520;
    f.rt.lowPrice = 3480;
    f.rt.volume = 100000001;
    f.rt.curVolume = 12;
    f.rt.block.futures.openInterest = 150000;
    // No points: the average is "--" and the change is the whole position.
    Cells cells = panel.Cells(f, {}, 230, 116);
    ASSERT_EQ(cells.size(), 24u);
    EXPECT_EQ(Texts(cells),
              (std::vector<QString>{S("Current"), S("3510.00"), S("Average"), S("--"), S("UpDown"), S("10.00"),
                                    S("Settle_Yes"), S("3500.00"), S("UpRate"), S("0.29%"), S("Open"), S("3490.00"),
                                    S("TotalQuan"), S("1.0Yi"), S("High"), S("3520.00"), S("CurQuan"), S("12"),
                                    S("Low"), S("3480.00"), S("Position"), S("15.0W"), S("PositionDif"), S("15W")}));
    EXPECT_EQ(ValueOf(cells, S("Settle_Yes")).colour, GREY);
    EXPECT_EQ(ValueOf(cells, S("Position")).colour, VOLUME);
    EXPECT_EQ(ValueOf(cells, S("PositionDif")).colour, GREY);
    EXPECT_EQ(cells[4].rect.height(), 116.0 / 6);

    // The newest point with volume gives the average; the oldest point with
    // a position the base.
    std::vector<TSPData_t> points(4);
    // Points 0 and 3 set neither volume nor position, so the searches from both ends have
    // something to skip. The newest point with volume is point 2, average 3499; the oldest with a
    // position is point 1, base 149000, and 150000 - 149000 gives the change of 1000.
    points[0].average = 3495;
    points[1].average = 3497;
    points[1].totalVolume = 10;
    points[1].openInterest = 149000;
    points[2].average = 3499;
    points[2].totalVolume = 20;
    points[2].openInterest = 149500;
    points[3].average = 3501;
    cells = panel.Cells(f, points, 230, 116);
    EXPECT_EQ(ValueOf(cells, S("Average")).text, S("3499.00"));
    EXPECT_EQ(ValueOf(cells, S("Average")).colour, GREEN);
    EXPECT_EQ(ValueOf(cells, S("PositionDif")).text, S("1000"));
    // Without volume at any point: the oldest point's average.
    for (auto& p : points)
        p.totalVolume = 0;
    // With no volume anywhere the search for the average finds nothing and falls back to point 0,
    // hence 3495.
    cells = panel.Cells(f, points, 230, 116);
    EXPECT_EQ(ValueOf(cells, S("Average")).text, S("3495.00"));
    // No position: "--" and no change; a fall below the base stays whole.
    f.rt.block.futures.openInterest = 0;
    // The points still hold a base of 149000, so a plain subtraction would show -149000. A missing
    // position must be taken as no news and give "0".
    cells = panel.Cells(f, points, 230, 116);
    EXPECT_EQ(ValueOf(cells, S("Position")).text, S("--"));
    EXPECT_EQ(ValueOf(cells, S("PositionDif")).text, S("0"));
    // 100000 - 149000 = -49000 is printed in full: the short units start above +10000, and
    // negative changes are not shortened. The three direct calls below check the bounds on the
    // positive side, without the decimal that the position itself has.
    f.rt.block.futures.openInterest = 100000;
    cells = panel.Cells(f, points, 230, 116);
    EXPECT_EQ(ValueOf(cells, S("PositionDif")).text, S("-49000"));
    EXPECT_EQ(DVSummaryInfo::PositionChangeText(100000001), S("1Yi"));
    EXPECT_EQ(DVSummaryInfo::PositionChangeText(10001), S("1W"));
    EXPECT_EQ(DVSummaryInfo::PositionChangeText(10000), S("10000"));
}

TEST_F(QuotePanels, FinanceFiguresAndPeriodMarks)
{
    // The panel combines a live record, for price and volume, with an optional finance record.
    // Every value that needs the finance record must cope with its absence, so the first pass
    // gives none.
    DVFinanceInfo panel(nullptr);
    EXPECT_EQ(panel.height(), 59);
    RTData_t rt = stockRecord();
    rt.lastPrice = 10.4;
    rt.volume = 12000;
    // Without a record: six "--" and no mark.
    Cells cells = panel.Cells(rt, std::nullopt, 230, 59);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(Texts(cells), (std::vector<QString>{S("Change"), S("--"), S("Equity"), S("--"), S("Assets"), S("--"),
                                                  S("Circle"), S("--"), S("Income"), S("--"), S("PE(Dyn)"), S("--")}));
    for (const auto& c : cells)
        EXPECT_EQ(c.colour, GREY);
    EXPECT_EQ(cells[0].rect, QRectF(0, 0, 57.5, 59.0 / 3));
    // The first value is 46 wide while the next label starts at 115, half the width, so 11.5
    // pixels between the two halves stay empty.
    EXPECT_EQ(cells[1].rect, QRectF(57.5, 0, 46, 59.0 / 3));
    EXPECT_EQ(cells[2].rect, QRectF(115, 0, 57.5, 59.0 / 3));
    EXPECT_EQ(cells[3].rect, QRectF(172.5, 0, 57.5, 59.0 / 3));

    // In the expected texts shares count in ten thousands and money in thousands: 10000 shares
    // print as "10000Wan", and assets per share are 200000 * 1000 / (10000 * 10000) = 2.00. Income
    // per share is 0.500 in the same way, and the turnover rate is 12000 / 5000 = 2.40%.
    DBFField_t record;
    record.values[DVFinanceInfo::TOTAL_SHARES] = 10000;
    record.values[DVFinanceInfo::CIRCULATING_SHARES] = 5000;
    record.values[DVFinanceInfo::NET_ASSETS] = 200000;
    record.values[DVFinanceInfo::NET_PROFIT] = 50000;
    struct Case
    {
        uint32_t month;
        const char* income;
        const char* pe;
    };
    // The PE scales the income to a full year: price / (income * 12 / month). For month 3 that is
    // 10.4 / (0.5 * 4) = 5.20 and for month 5 it is 10.4 / 1.2 = 8.67. Months that end a quarter
    // put its number in the label; month 0 has no year to scale to and gives "--".
    const Case cases[] = {{3, "Income(1)", "5.20"}, {6, "Income(2)", "10.40"}, {9, "Income(3)", "15.60"},
                          {12, "Income(4)", "20.80"}, {5, "Income", "8.67"},   {0, "Income", "--"}};
    for (const Case& c : cases) {
        record.reportMonth = c.month;
        cells = panel.Cells(rt, record, 230, 59);
        EXPECT_EQ(Texts(cells),
                  (std::vector<QString>{S("Change"), S("2.40%"), S("Equity"), S("10000Wan"), S("Assets"), S("2.00"),
                                        S("Circle"), S("5000Wan"), S(c.income), S("0.500"), S("PE(Dyn)"), S(c.pe)}))
            << c.month;
    }
    // No shares: nothing per share or per circulating share; bad numbers.
    record.reportMonth = 12;
    // Zero shares is a figure and prints as "0", but as a divisor it turns the turnover rate, the
    // per-share values and the PE into "--". The quarter mark depends on the month alone and
    // stays.
    record.values[DVFinanceInfo::TOTAL_SHARES] = 0;
    record.values[DVFinanceInfo::CIRCULATING_SHARES] = 0;
    cells = panel.Cells(rt, record, 230, 59);
    EXPECT_EQ(Texts(cells), (std::vector<QString>{S("Change"), S("--"), S("Equity"), S("0"), S("Assets"), S("--"),
                                                  S("Circle"), S("0"), S("Income(4)"), S("--"), S("PE(Dyn)"), S("--")}));
    record.values[DVFinanceInfo::TOTAL_SHARES] = NaN;
    record.values[DVFinanceInfo::CIRCULATING_SHARES] = -INF;
    record.values[DVFinanceInfo::NET_PROFIT] = 1e300;
    rt.volume = INF;
    cells = panel.Cells(rt, record, 230, 59);
    EXPECT_FALSE(hasBadNumberText(cells));
    EXPECT_EQ(Texts(cells), (std::vector<QString>{S("Change"), S("--"), S("Equity"), S("--"), S("Assets"), S("--"),
                                                  S("Circle"), S("--"), S("Income(4)"), S("--"), S("PE(Dyn)"), S("--")}));
    // As with the volumes, 10000 itself is still written in full and the unit starts one above it.
    // The units have no decimals here, and a negative count becomes "--".
    EXPECT_EQ(DVFinanceInfo::SharesText(10000), S("10000"));
    EXPECT_EQ(DVFinanceInfo::SharesText(10001), S("1Wan"));
    EXPECT_EQ(DVFinanceInfo::SharesText(100000001), S("1Yi"));
    EXPECT_EQ(DVFinanceInfo::SharesText(-1), S("--"));
}

TEST_F(QuotePanels, IndexTurnoverCategories)
{
    DVIndexQuantum panel(nullptr, nullptr, nullptr);
    RTData_t main = stockRecord();
    main.lastPrice = 0.5;
    // The record's price fields carry turnover here, offset by the last price: a category is (its
    // price - lastPrice) * 1000000. Government bonds are (0.75 - 0.5) * 1000000 = 250000, and
    // warrants, below the last price, come out negative.
    main.block.stock.bid[2].price = 0.75;   // government bonds: 250000
    main.block.stock.bid[0].price = 1.5;    // funds: 1000000
    main.block.stock.ask[0].price = 0.25;   // warrants: -250000
    main.block.stock.bid[1].price = 0.5;    // bonds: 0
    main.block.stock.ask[1].price = 3.0;    // others: 2500000
    RTData_t a = stockRecord();
    a.block.stock.amount = 1000000;
    RTData_t b = stockRecord();
    // One of the two share amounts lies at the bound and one above it: 1000000 is written in full,
    // while 1234567 loses its fraction and becomes "123wan".
    b.block.stock.amount = 1234567;
    const Cells cells = panel.Cells(main, a, b, 230, 136);
    ASSERT_EQ(cells.size(), 14u);
    EXPECT_EQ(Texts(cells),
              (std::vector<QString>{S("AStock_Quan"), S("1000000"), S("BStock_Quan"), S("123wan"), S("GovBond_Quan"),
                                    S("250000"), S("Fund_Quan"), S("1000000"), S("Warrant_Quan"), S("-250000"),
                                    S("Bond_Quan"), S("0"), S("Other_Quan"), S("250wan")}));
    EXPECT_EQ(cells[0].colour, GREY);
    EXPECT_EQ(cells[1].colour, VOLUME);
    // Rows of 136 / 7 = 19; the value column from 76, 153 wide.
    EXPECT_EQ(cells[2].rect, QRectF(0, 19, 76, 19));
    EXPECT_EQ(cells[3].rect, QRectF(76, 19, 153, 19));
    EXPECT_EQ(DVIndexQuantum::MainIndexOf(SH), SH_INDEX);
    EXPECT_EQ(DVIndexQuantum::MainIndexOf(SZ), SZ_INDEX);
    // A market without a main index yields an empty optional instead of a default index.
    EXPECT_FALSE(DVIndexQuantum::MainIndexOf(SH_FUTURES).has_value());

    RTData_t bad = stockRecord();
    // The last price is subtracted in all five categories, so a NaN here spoils each of them. The
    // government bond row at index 5 stands for the group; the A share row at index 1 fails
    // through its own infinite amount.
    bad.lastPrice = NaN;
    bad.block.stock.bid[0].price = 1e300;
    a.block.stock.amount = INF;
    const Cells badCells = panel.Cells(bad, a, b, 230, 136);
    EXPECT_FALSE(hasBadNumberText(badCells));
    EXPECT_EQ(badCells[1].text, S("--"));
    EXPECT_EQ(badCells[5].text, S("--"));
}

TEST_F(QuotePanels, IndexDetailRows)
{
    DVIndexDetail panel(nullptr);
    RTData_t rt = stockRecord();
    // Reference for the whole panel: the change is 2970 - 3000 = -30.00, the rate -30 / 3000 =
    // -1.00%, and the surge rate is the day's span, (3015 - 2955) / 3000 = 2.00%.
    rt.block.stock.prevClose = 3000;
    rt.lastPrice = 2970;
    rt.openPrice = 3010;
    rt.highPrice = 3015;
    rt.lowPrice = 2955;
    rt.volume = 1000000;
    rt.block.stock.amount = 1234567;
    Cells cells = panel.Cells(rt, 230, 212);
    ASSERT_EQ(cells.size(), 20u);
    EXPECT_EQ(Texts(cells),
              (std::vector<QString>{S("Cur_Index"), S("2970.00"), S("Open_Index"), S("3010.00"), S("YClose_Index"),
                                    S("3000.00"), S("UpDown"), S("-30.00"), S("UpDown_Rate"), S("-1.00%"),
                                    S("Surge_Rate"), S("2.00%"), S("Volume"), S("1000000"), S("CapTurnover"),
                                    S("123wan"), S("High_Index"), S("3015.00"), S("Low_Index"), S("2955.00")}));
    const QColor colours[10] = {GREEN, RED, GREY, GREEN, GREEN, GREY, COUNT, COUNT, RED, GREEN};
    // Labels sit at the even indices and values at the odd ones, so row r has its value at 2 * r +
    // 1.
    for (size_t r = 0; r < 10; ++r)
        EXPECT_EQ(cells[2 * r + 1].colour, colours[r]) << r;
    EXPECT_EQ(cells[3].rect, QRectF(76, 21, 153, 21));
    // A previous close of 0: no rates.
    rt.block.stock.prevClose = 0;
    // The two rates divide by the previous close, so both must turn into "--" when it is 0.
    cells = panel.Cells(rt, 230, 212);
    EXPECT_EQ(ValueOf(cells, S("UpDown_Rate")).text, S("--"));
    EXPECT_EQ(ValueOf(cells, S("Surge_Rate")).text, S("--"));
    EXPECT_EQ(ValueOf(cells, S("YClose_Index")).colour, GREY);
    rt.lastPrice = NaN;
    rt.volume = -INF;
    cells = panel.Cells(rt, 230, 212);
    EXPECT_FALSE(hasBadNumberText(cells));
    EXPECT_EQ(ValueOf(cells, S("Cur_Index")).text, S("--"));
    EXPECT_EQ(ValueOf(cells, S("Volume")).text, S("--"));
}

TEST_F(QuotePanels, RisingAndFallingCounts)
{
    DVUpLowNum panel(nullptr);
    RTData_t rt = stockRecord();
    Cells cells = panel.Cells(rt, 230, 22);
    EXPECT_EQ(Texts(cells), (std::vector<QString>{S("Up_Num"), S("0"), S("Down_Num"), S("0")}));
    EXPECT_EQ(cells[1].colour, UP_COUNT);
    EXPECT_EQ(cells[3].colour, DOWN_COUNT);
    EXPECT_EQ(cells[3].rect, QRectF(171, 0, 57, 22));
    // The counts come from the volumes of the best bid and the best ask. A fraction is cut, 612.9
    // to 612, and 1e300 is clamped to the largest 64-bit integer. Unlike other panels, this one
    // shows a missing or NaN count as "0", not "--".
    rt.block.stock.bid[0].volume = 612.9;
    rt.block.stock.ask[0].volume = 1e300;
    cells = panel.Cells(rt, 230, 22);
    EXPECT_EQ(cells[1].text, S("612"));
    EXPECT_EQ(cells[3].text, S("9223372036854775807"));
    rt.block.stock.bid[0].volume = NaN;
    EXPECT_EQ(panel.Cells(rt, 230, 22)[1].text, S("0"));
}

// Tick i: 9:30 + i minutes, price around 10, volume 100 + i.
std::list<TDPData_t> ticks(int n)
{
    std::list<TDPData_t> list;
    for (int i = 0; i < n; ++i) {
        TDPData_t t;
        t.time = static_cast<uint16_t>(570 + i);
        // The time is stored twice, as minutes from midnight above and as hour and minute here,
        // because the lists read different ones: the tests below break the stock list's time
        // through the time field and the futures list's through the hour.
        t.hour = (570 + i) / 60;
        t.minute = (570 + i) % 60;
        // The price runs through 9.99, 10.00 and 10.01 in step with the directions 0, 1 and 2, so
        // a tick's number gives both its colour and its mark.
        t.price = 10 + (i % 3 - 1) * 0.01;
        t.volume = 100 + i;
        t.direction = i % 3;
        t.openInterestChange = -i;
        list.push_back(t);
    }
    return list;
}

TEST_F(QuotePanels, TickListRows)
{
    DVTDP panel(nullptr);
    const Source stock = stockSource(stockRecord());
    // 160 / 15.6 = 10 rows: ticks 90 to 99, the newest at the bottom.
    Cells cells = panel.Cells(stock, ticks(100), 230, 160);
    // Four cells per row. Tick 90 comes at 570 + 90 = 660 minutes, 11:00, in the top row, and tick
    // 99 starts at index 36 with volume 100 + 99 = 199.
    ASSERT_EQ(cells.size(), 40u);
    EXPECT_EQ(cells[0].text, S("11:00"));
    EXPECT_EQ(cells[36].text, S("11:09"));
    EXPECT_DOUBLE_EQ(cells[36].rect.y(), 9 * 15.6);
    EXPECT_EQ(cells[38].text, S("199"));
    // The line is W - 12 = 218 wide, the mark in the last 12 pixels.
    EXPECT_EQ(cells[0].rect, QRectF(0, 0, 54.5, 15.6));
    // The 218 pixels are divided into a quarter for the time and three eighths each for price and
    // volume: 54.5 + 81.75 + 81.75.
    EXPECT_EQ(cells[1].rect, QRectF(54.5, 0, 81.75, 15.6));
    EXPECT_EQ(cells[2].rect, QRectF(136.25, 0, 81.75, 15.6));
    EXPECT_EQ(cells[3].rect, QRectF(218, 0, 12, 15.6));
    // Tick 90: direction 0, price 9.99.
    EXPECT_EQ(cells[1].text, S("9.99"));
    EXPECT_EQ(cells[1].colour, GREEN);
    // Direction 0 is a red B and 1 a green S; 2 leaves a grey blank. Ticks 90, 91 and 92 have
    // these directions in turn, and their marks sit at indices 3, 7 and 11.
    EXPECT_EQ(cells[3].text, S("B"));
    EXPECT_EQ(cells[3].colour, RED);
    EXPECT_EQ(cells[7].text, S("S"));
    EXPECT_EQ(cells[7].colour, GREEN);
    EXPECT_EQ(cells[11].text, S(" "));
    EXPECT_EQ(cells[11].colour, GREY);
    EXPECT_EQ(cells[2].colour, VOLUME);

    // Three ticks fill the top three rows.
    cells = panel.Cells(stock, ticks(3), 230, 160);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[0].text, S("09:30"));
    EXPECT_EQ(cells[0].rect.y(), 0);
    EXPECT_DOUBLE_EQ(cells[8].rect.y(), 2 * 15.6);
    // Too narrow (10 x 12 > 100), too low, or nothing to show.
    EXPECT_TRUE(panel.Cells(stock, ticks(3), 100, 160).empty());
    EXPECT_TRUE(panel.Cells(stock, ticks(3), 230, 11).empty());
    EXPECT_TRUE(panel.Cells(stock, {}, 230, 160).empty());
    // An index: no mark, the whole width.
    cells = panel.Cells(stockSource(stockRecord(), 6), ticks(3), 230, 160);
    // Without the mark a row has three cells, and the same proportions apply to all 230 pixels:
    // 57.5, 86.25 and 86.25.
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[2].rect, QRectF(143.75, 0, 86.25, 15.6));

    // Volumes at the bound of the unit; minutes beyond the day.
    std::list<TDPData_t> odd = ticks(3);
    auto it = odd.begin();
    it->volume = 1000000;
    (++it)->volume = 1234567;
    // 1440 is the first minute after 23:59, so it has no clock time and shows "--". The last
    // tick's volume of -1 reads as 4294967295 when unsigned, hence "429496wan".
    it->time = 1440;
    (++it)->volume = -1;  // read unsigned, as the engine stores it
    it->time = 65535;
    cells = panel.Cells(stock, odd, 230, 160);
    EXPECT_EQ(cells[2].text, S("1000000"));
    EXPECT_EQ(cells[6].text, S("123wan"));
    EXPECT_EQ(cells[4].text, S("--"));
    EXPECT_EQ(cells[8].text, S("--"));
    EXPECT_EQ(cells[10].text, S("429496wan"));
}

TEST_F(QuotePanels, FuturesTickListByMarket)
{
    DVTDP panel(nullptr);
    struct Case
    {
        int market;
        bool position;
    };
    // The four markets marked true get a fourth column for the change in position. The other three
    // share the futures layout without it, and their volume column takes the freed width, 90
    // instead of 45.
    const Case cases[] = {{SH_FUTURES, true},       {DL_COMMODITY, true},   {ZZ_COMMODITY, true},
                          {CHINA_FINANCIAL_FUTURES, true}, {MONEY_EXCHANGE, false}, {SZ_FUR, false},
                          {SH_FUR, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.market);
        EXPECT_EQ(DVTDP::ShowsPositionChange(c.market), c.position);
        // (160 - 15) / 15.6 = 9 rows under the header.
        std::list<TDPData_t> list = ticks(20);
        // Lifts the ticks from around 10 to around the reference of 3500, so that tick 11, at
        // 10.01, becomes 3500.01 and is red.
        for (TDPData_t& t : list)
            t.price += 3490;
        const Cells cells = panel.Cells(futuresSource(c.market), list, 240, 160);
        // The header is a row of cells at the front of the same list, so the data start at this
        // index and not at 0. With 9 of 20 ticks shown, the first is tick 11.
        const size_t header = c.position ? 4 : 3;
        const size_t perRow = c.position ? 4 : 3;
        ASSERT_EQ(cells.size(), header + 9 * perRow);
        EXPECT_EQ(cells[0].text, S("Time"));
        EXPECT_EQ(cells[0].rect, QRectF(0, 0, 60, 15));
        EXPECT_EQ(cells[2].text, S("CQuan"));
        EXPECT_EQ(cells[2].rect, QRectF(150, 0, c.position ? 45 : 90, 15));
        // Without the position column, index 3 is already the time of the first data row, so the
        // header text must be absent there.
        EXPECT_EQ(c.position, cells[3].text == S("PDif"));
        // Tick 11 first: 9:41, its row 12 high at y 15.
        EXPECT_EQ(cells[header].text, S("09:41"));
        EXPECT_EQ(cells[header].rect, QRectF(0, 15, 60, 12));
        EXPECT_EQ(cells[header + 1].text, S("3500.01"));
        EXPECT_EQ(cells[header + 1].colour, RED);
        if (c.position) {
            EXPECT_EQ(cells[header + 3].text, S("-11"));
            EXPECT_EQ(cells[header + 3].rect, QRectF(195, 15, 45, 12));
        }
    }
    // The list's first tick carries the day's running volume and position,
    // not its own: its time and price show, those two do not.
    std::list<TDPData_t> odd = ticks(2);
    odd.front().volume = 23726;
    odd.front().openInterestChange = 13784;
    // Only the hour is broken while the time field stays valid, so the "--" at index 8 shows that
    // the futures list formats the hour and minute.
    odd.back().hour = 25;
    odd.back().openInterestChange = 1234567;
    const Cells cells = panel.Cells(futuresSource(), odd, 240, 160);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[4].text, S("09:30"));
    EXPECT_EQ(cells[6].text, S("--"));
    EXPECT_EQ(cells[7].text, S("--"));
    EXPECT_EQ(cells[8].text, S("--"));
    EXPECT_EQ(cells[11].text, S("123wan"));
}

// In these cases a notification for the shown security counts for kinds 0 and 4 whichever the
// flag, for kind 3 only when the panel shows ticks, and not for kinds 1 and 2. Another security's
// id or no shown security rules it out even for kind 0.
TEST_F(QuotePanels, NotifyConcernsTheShownSecurityAndItsKinds)
{
    DVSecurity* stock = fixture.Pool().GetSecurity(STOCK);
    ASSERT_TRUE(stock);
    struct Case
    {
        DVSecurity* shown;
        SecurityID_t id;
        int kind;
        bool ticks;
        bool concerns;
    };
    const Case cases[] = {
        {stock, STOCK, 0, false, true},  {stock, STOCK, 4, false, true},  {stock, STOCK, 3, false, false},
        {stock, STOCK, 3, true, true},   {stock, STOCK, 1, true, false},  {stock, STOCK, 2, false, false},
        {stock, SH_INDEX, 0, true, false}, {nullptr, STOCK, 0, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuotePanelCells::NotifyConcerns(c.shown, c.id, c.kind, c.ticks), c.concerns)
            << c.id.code << " kind " << c.kind << " ticks " << c.ticks;
}

// Counts the show and hide events of a panel.
class VisibilityCount final : public QObject
{
public:
    int shows = 0;
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        shows += event->type() == QEvent::Show ? 1 : 0;
        hides += event->type() == QEvent::Hide ? 1 : 0;
        // False passes the event on to the panel; true would swallow it and change the behaviour
        // being counted.
        return false;
    }
};

TEST_F(QuotePanels, VisibilityAndHeightsOverAKindRun)
{
    // Declared before the column so that it outlives the turnover panel, which holds a pointer to
    // it. The panels belong to the column, their parent, and are deleted with it.
    RecordingLoop loop;
    ASSERT_TRUE(loop.Start());
    AddShareIndices(fixture);
    QWidget column;
    auto* rate = new DVSubmitRate(&column);
    auto* book = new DVQuote(nullptr, 1, &column);
    auto* summary = new DVSummaryInfo(&column);
    auto* finance = new DVFinanceInfo(&column);
    auto* quantum = new DVIndexQuantum(&loop, &fixture.Pool(), &column);
    auto* detail = new DVIndexDetail(&column);
    auto* upLow = new DVUpLowNum(&column);
    auto* tdp = new DVTDP(&column);
    // This order is the key to the test: the flags of each step and the expected pairs further
    // down are matched to the panels by index, so a panel moved here must be moved there as well.
    std::vector<DVSecurityWidget*> panels{rate, book, summary, finance, quantum, detail, upLow, tdp};
    // The column is shown before the counters are installed. Children of a hidden window get no
    // show or hide events when their own state changes, and the events of this first showing must
    // not be counted.
    column.show();
    std::vector<std::unique_ptr<VisibilityCount>> counts;
    for (DVSecurityWidget* p : panels) {
        counts.push_back(std::make_unique<VisibilityCount>());
        p->installEventFilter(counts.back().get());
    }

    DVSecurity* index = fixture.Pool().GetSecurity(SH_INDEX);
    DVSecurity* stock = fixture.Pool().GetSecurity(STOCK);
    DVSecurity* futures = fixture.Pool().GetSecurity(fixture.FuturesIds().front());
    ASSERT_TRUE(index && stock && futures);
    struct Step
    {
        DVSecurity* security;
        std::array<bool, 8> shown;
        int bookHeight, summaryHeight;
    };
    // The heights follow the rows: 97 for five, 20 for the single futures level and 116 for the
    // six of the futures summary. The null step expects the same as the futures step before it:
    // losing the security neither hides a panel nor resizes it.
    const Step steps[] = {
        {index, {false, false, false, false, true, true, true, true}, 97, 97},
        {stock, {true, true, true, true, false, false, false, true}, 97, 97},
        {futures, {false, true, true, false, false, false, false, true}, 20, 116},
        {nullptr, {false, true, true, false, false, false, false, true}, 20, 116},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.security ? step.security->GetCode() : "null");
        for (DVSecurityWidget* p : panels)
            p->SetSecurity(step.security);
        // isHidden() reports the panel's own hidden state, so the result does not depend on
        // whether the column is visible on the screen.
        for (size_t i = 0; i < panels.size(); ++i)
            EXPECT_EQ(!panels[i]->isHidden(), step.shown[i]) << i;
        EXPECT_EQ(book->height(), step.bookHeight);
        EXPECT_EQ(summary->height(), step.summaryHeight);
        EXPECT_EQ(finance->height(), 59);
    }
    // Each panel changed state only where its visibility changed: the
    // imbalance and finance panels hid, showed and hid; the book and summary
    // hid and showed; the index panels hid once; the tick list never.
    const std::array<std::pair<int, int>, 8> expected{
        {{1, 2}, {1, 1}, {1, 1}, {1, 2}, {0, 1}, {0, 1}, {0, 1}, {0, 0}}};
    for (size_t i = 0; i < panels.size(); ++i) {
        EXPECT_EQ(counts[i]->shows, expected[i].first) << i;
        EXPECT_EQ(counts[i]->hides, expected[i].second) << i;
    }
    // The turnover panel was shown from the start, then hidden by the stock.
    ASSERT_TRUE(loop.WaitCount(RTMONITOR_DEL_SECURITYMONITOR, 1, 5000));
    // Once the removal message has reached the loop, the hidden panel must also have dropped its
    // own record of the subscription.
    EXPECT_FALSE(quantum->Subscribed());
    for (size_t i = 0; i < panels.size(); ++i)
        panels[i]->removeEventFilter(counts[i].get());
}

// A glyph pixel of this colour on black: the colour at 50 % coverage or more.
bool HasPixel(const QImage& image, const QRect& rect, const QColor& colour)
{
    // The strongest channel gives the scale: a pixel's strongest channel divided by this one
    // estimates its coverage, and all three channels must then match the colour at that coverage
    // within 25. RED at half coverage is about (128, 30, 30) and passes, while a grey pixel fails
    // on green and blue. The colour must not be black, which would make the divisor 0.
    const double top = std::max({colour.red(), colour.green(), colour.blue()});
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = WidgetTestSupport::PixelAt(image, x, y);
            const double alpha = std::max({p.red(), p.green(), p.blue()}) / top;
            if (alpha >= 0.5 && alpha <= 1.01 && std::abs(p.red() - colour.red() * alpha) <= 25
                && std::abs(p.green() - colour.green() * alpha) <= 25
                && std::abs(p.blue() - colour.blue() * alpha) <= 25)
                return true;
        }
    return false;
}

TEST_F(QuotePanels, PaintedPixels)
{
    DVSecurity* stock = fixture.Pool().GetSecurity(STOCK);
    ASSERT_TRUE(stock);
    // The same volumes as the first imbalance case, 300 against 100, so the painted texts are
    // known to be 50.00% and 200. The areas probed below are the cell rectangles that the tests
    // above establish.
    RTData_t rt = stockRecord({100, 100, 100, 0, 0}, {100, 0, 0, 0, 0});
    rt.lastPrice = 10.2;
    stock->UpdateRTData(rt, 20240307);

    DVSubmitRate rate(stock, nullptr);
    rate.resize(230, 20);
    // grab() renders the widget into a pixmap without showing it on the screen, so the panels here
    // need no window.
    QImage image = rate.grab().toImage();
    EXPECT_TRUE(HasPixel(image, QRect(57, 0, 57, 20), RED)) << "50.00% in red";
    EXPECT_TRUE(HasPixel(image, QRect(171, 0, 57, 20), RED)) << "200 in red";
    EXPECT_TRUE(HasPixel(image, QRect(0, 0, 57, 20), GREY)) << "the label";
    EXPECT_FALSE(HasPixel(image, QRect(0, 0, 57, 20), RED));

    DVQuote ask(stock, 2, nullptr);
    ask.resize(230, 97);
    image = ask.grab().toImage();
    // Only the best ask has a price and volume: the bottom row.
    EXPECT_TRUE(HasPixel(image, QRect(76, 76, 76, 19), RED));
    EXPECT_TRUE(HasPixel(image, QRect(152, 76, 76, 19), VOLUME));
    // The four upper ask rows are empty and print a grey "--", so red in their price column would
    // mean a level drawn in the wrong row.
    EXPECT_FALSE(HasPixel(image, QRect(76, 0, 76, 76), RED));
    ask.SetSide(0);
    image = ask.grab().toImage();
    EXPECT_FALSE(HasPixel(image, QRect(0, 0, 230, 97), GREY)) << "side 0 paints nothing";

    DVUpLowNum upLow(nullptr);
    upLow.resize(230, 22);
    // A stock hides this panel, but grab() paints a hidden widget too, so its colours can still be
    // checked.
    upLow.SetSecurity(stock);
    image = upLow.grab().toImage();
    EXPECT_TRUE(HasPixel(image, QRect(57, 0, 57, 22), UP_COUNT)) << "0 rising in red";
    EXPECT_TRUE(HasPixel(image, QRect(171, 0, 57, 22), DOWN_COUNT)) << "0 falling in dark green";
    // The colour match alone cannot tell the two greens apart: the price green (0, 200, 0) at 64%
    // coverage is also (0, 128, 0). Fully covered glyph pixels would reach 200 with the price
    // green, so the maximum over the cell decides.
    int greenest = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 171; x < 228; ++x)
            greenest = std::max(greenest, WidgetTestSupport::PixelAt(image, x, y).green());
    EXPECT_EQ(greenest, 128) << "the dark green, not the price green";

    // The turnover panel draws nothing while the pool lacks the share indices.
    DVIndexQuantum quantum(nullptr, &fixture.Pool(), nullptr);
    quantum.resize(230, 136);
    quantum.SetSecurity(fixture.Pool().GetSecurity(SZ_INDEX));
    image = quantum.grab().toImage();
    EXPECT_FALSE(HasPixel(image, QRect(0, 0, 230, 136), GREY));
    AddShareIndices(fixture);
    // Nothing tells the panel about the added indices; the second grab() finds them because the
    // pool is read while painting.
    image = quantum.grab().toImage();
    EXPECT_TRUE(HasPixel(image, QRect(0, 0, 76, 136), GREY));
    EXPECT_TRUE(HasPixel(image, QRect(76, 0, 153, 136), VOLUME));

    DVTDP tdp(stock, nullptr);
    tdp.resize(230, 160);
    // The ticks are set after the panel was built and before grab(), which must show the
    // security's current list. Tick 90 has direction 0, so the top row's mark is the red B probed
    // below.
    stock->SetTDPData(ticks(100));
    image = tdp.grab().toImage();
    // Ten rows: nothing below 156; the marks in the last 12 pixels.
    EXPECT_TRUE(HasPixel(image, QRect(218, 0, 12, 16), RED));
    EXPECT_FALSE(HasPixel(image, QRect(0, 157, 230, 3), GREY));
    // The tenth row starts at 9 * 15.6 = 140.4, so grey here is the time of the newest tick.
    EXPECT_TRUE(HasPixel(image, QRect(0, 140, 54, 16), GREY));
}

} // namespace

} // namespace QuotePanels_test
