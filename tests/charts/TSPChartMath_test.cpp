// The charts' arithmetic without a widget: the value grid, the time-share
// scalings (live and editing) with their guards, the grid labels' texts and
// colours, and the edited lists.

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "TSPChartMath.h"

namespace TSPChartMath_test {

namespace {

using TSPChart::ComputeEditScale;
using TSPChart::ComputeLiveScale;
using TSPChart::Scale;

// One row of the grid step table: a value range drawn over a height in pixels, and the step, first
// line and line count expected for it. When found is false the last three fields are only
// placeholders, because the loop leaves the row before it reads them.
struct GridCase
{
    std::string name;
    double minimum;
    double maximum;
    int pixels;
    bool found;
    double step;
    double first;
    int count;
};

TEST(GridStep, FirstFittingCandidateInOrder)
{
    // A step fits when step x pixels / range is at least 20: over 3.2 .. 13.2 on 300 pixels 0.5
    // gives 15 and fails, while 1 gives 30. The lines then run 4, 5 .. 13, which makes 10. The
    // second row fixes both ends: 10 is itself a multiple of 0.5, yet the first line is 10.5, so a
    // line on the minimum is left out, while 12.5 on the maximum is counted as the fifth.
    const std::vector<GridCase> cases = {
        {"0.5 gives 15 px, 1 fits", 3.2, 13.2, 300, true, 1, 4, 10},
        {"exactly 20 px is accepted", 10, 12.5, 100, true, 0.5, 10.5, 5},
        {"0.2 before 0.25 in a pass", 0, 2, 240, true, 0.2, 0.2, 10},
        {"empty range", 5, 5, 300, false, 0, 0, 0},
        {"inverted range", 6, 5, 300, false, 0, 0, 0},
        {"no step fits", 0, 1e30, 100, false, 0, 0, 0},
        {"no pixels", 0, 10, 0, false, 0, 0, 0},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GridStep> g = ComputeGridStep(c.minimum, c.maximum, c.pixels);
        ASSERT_EQ(g.has_value(), c.found);
        // The assertion above has already matched the empty result with the row, so nothing
        // remains to compare and reading through g would be undefined.
        if (!g)
            continue;
        EXPECT_NEAR(g->step, c.step, 1e-12);
        EXPECT_NEAR(g->first, c.first, 1e-9);
        EXPECT_EQ(g->count, c.count);
    }
}

// Open interest defaults to 0 because only the futures row needs it; there the total comes from it
// and not from the volumes.
TSPData_t point(double price, double average, int volume, int openInterest = 0)
{
    TSPData_t p;
    p.price = price;
    p.average = average;
    p.volume = volume;
    p.openInterest = openInterest;
    return p;
}

// One day's points with the settings of a paint, and the scale expected from them. The first
// overlay range is a lowest and highest price, the second a single volume maximum; an empty one
// widens nothing.
struct LiveCase
{
    std::string name;
    std::list<TSPData_t> points;
    double reference;
    bool futures;
    int decimals;
    TSPChart::OverlayRanges overlays;
    double range;
    uint32_t volumeMax;
    // Signed and wider than volumeMax: the row with volume -1 expects -1 here, but 4294967295 as
    // the maximum.
    int64_t volumeTotal;
};

TEST(LiveScale, RangeVolumeAndTotals)
{
    // The range is twice the farthest distance from the reference, so 10.5 against 10 gives 1.0.
    // It is never below 14 price units, one per price row: 0.14 at 2 decimals, 0.014 at 3. A flat
    // day takes 2 % of the reference if that is more: 0.2 for 10, but for 5 the 0.1 gives way to
    // 0.14. The floor of 32 for the volume belongs to flat and empty days; a day that moved keeps
    // a maximum of 1.
    const std::vector<LiveCase> cases = {
        {"flat day: 2 % of the reference, V at least 32", {point(10, 10, 5), point(10, 10, 7)}, 10, false, 2, {}, 0.2,
         32, 12},
        {"flat day below the least range", {point(5, 5, 100)}, 5, false, 2, {}, 0.14, 100, 100},
        {"empty day", {}, 10, false, 2, {}, 0.2, 32, 0},
        {"least range, 2 decimals", {point(10.01, 10, 1)}, 10, false, 2, {}, 0.14, 1, 1},
        {"least range, 3 decimals", {point(1.001, 1, 1)}, 1, false, 3, {}, 0.014, 1, 1},
        {"least range, 4 decimals", {point(1.0001, 1, 1)}, 1, false, 4, {}, 0.0014, 1, 1},
        {"twice the farthest price", {point(10.5, 10.2, 3), point(9.8, 10.1, 9)}, 10, false, 2, {}, 1.0, 9, 12},
        {"average widens inside (0.1, 1.5) x price", {point(10.1, 10.6, 1)}, 10, false, 2, {}, 1.2, 1, 1},
        {"average above 1.5 x price widens nothing", {point(10.1, 15.2, 1)}, 10, false, 2, {}, 0.2, 1, 1},
        {"average below 0.1 x price widens nothing", {point(10.1, 1.0, 1)}, 10, false, 2, {}, 0.2, 1, 1},
        {"futures price 0 skipped; total is the last position",
         {point(3000, 3000, 4, 70), point(0, 0, 999, 80), point(3010, 3005, 2, 90)}, 3000, true, 2, {}, 20, 4, 90},
        {"stock price 0 taken in", {point(10, 10, 1), point(0, 0, 1)}, 10, false, 2, {}, 20, 1, 2},
        {"volume -1 read unsigned", {point(10.1, 10, -1)}, 10, false, 2, {}, 0.2, 4294967295u, -1},
        {"reference 0: the least range", {}, 0, false, 2, {}, 0.14, 32, 0},
        {"overlay widens the price range", {point(10.1, 10, 1)}, 10, false, 2,
         {std::make_pair(9.0, 10.2), std::nullopt}, 2.0, 1, 1},
        {"overlay widens the volume", {point(10.1, 10, 1)}, 10, false, 2, {std::nullopt, 77.9}, 0.2, 77, 1},
        {"a NaN overlay range falls back to the least", {point(10.01, 10, 1)}, 10, false, 2,
         {std::make_pair(std::nan(""), std::nan("")), std::nan("")}, 0.14, 1, 1},
    };
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSPChart::LiveInput in;
        // The input holds a pointer to the row's list and no copy, so the row must outlive the
        // call below.
        in.points = &c.points;
        in.reference = c.reference;
        in.futures = c.futures;
        in.priceDecimals = c.decimals;
        in.overlays = c.overlays;
        // A height of 460 less the margins of 20 above and below leaves 21 rows of 20 pixels: 14
        // for prices, which is the 280 below, and 7 for volumes, which is the 140.
        const Scale s = ComputeLiveScale(in, 460);
        EXPECT_NEAR(s.range, c.range, 1e-9);
        EXPECT_EQ(s.volumeMax, c.volumeMax);
        EXPECT_EQ(s.volumeTotal, c.volumeTotal);
        // Compared exactly, as the reference should pass through untouched, even when it is 0.
        EXPECT_EQ(s.centre, c.reference);
        // Both scales finite: the pictures are defined.
        EXPECT_NEAR(s.priceScale, 280 / c.range, 1e-6);
        EXPECT_TRUE(std::isfinite(s.volumeScale));
        EXPECT_NEAR(s.volumeScale, 140.0 / c.volumeMax, 1e-9);
    }
}

TEST(LiveScale, PricesMapOntoTheRows)
{
    // The first price lies 0.7 from the reference and the second only 0.2, so the first sets the
    // range. 280 pixels over 1.4 are 200 per unit of price, which puts 10.7 at 160 - 140 = 20.
    const std::list<TSPData_t> points = {point(10.7, 10.3, 5), point(9.8, 10.2, 9)};
    TSPChart::LiveInput in;
    in.points = &points;
    in.reference = 10;
    const Scale s = ComputeLiveScale(in, 460);
    // R = 1.4: the top row is C + 0.7, row 7 C, row 14 C - 0.7.
    EXPECT_NEAR(s.PriceY(10.7), 20, 1e-9);
    EXPECT_NEAR(s.PriceY(10), 160, 1e-9);
    EXPECT_NEAR(s.PriceY(9.3), 300, 1e-9);
    // The largest volume of the day reaches the line between the two areas at 300, and a volume of
    // 0 sits on the bottom line at 440.
    EXPECT_NEAR(s.VolumeY(460, 9), 300, 1e-9);
    EXPECT_NEAR(s.VolumeY(460, 0), 440, 1e-9);
}

struct LabelRow
{
    int row;
    const char* left;
    const char* right;  // none: no percentage
    QColor colour;
};

// A scale and the labels expected from it. Rows not listed are not compared, so a case may name
// just the ones that matter to it.
struct LabelCase
{
    std::string name;
    double centre;
    double range;
    uint32_t volumeMax;
    int decimals;
    std::vector<LabelRow> rows;
};

// Prices step R / 14 down from C + R / 2; the percentage grows by R / C / 14
// per row away from row 7 on both sides; volumes step down by trunc(V / 7).
TEST(GridLabels, PricesPercentagesAndVolumesByRow)
{
    const QColor up = ViewConstants::UpColour();
    const QColor flat = ViewConstants::NeutralColour();
    const QColor down = ViewConstants::DownColour();
    const QColor volume = ViewConstants::VolumeColour();
    // In the first case a row is worth 0.7 / 14 = 0.05 in price and 0.05 / 10 = 0.50 % of the
    // centre, and the volumes fall by trunc(100 / 7) = 14, ending at 100 - 6 x 14 = 16. With a
    // centre of 0 the percentage would divide by zero, so its text is absent. In the last case d
    // is 613566756, and the upper labels would turn negative if they passed through a signed
    // 32-bit integer.
    const std::vector<LabelCase> cases = {
        {"C 10, R 0.7, V 100: every row",
         10, 0.7, 100, 2,
         {{0, "10.35", "3.50%", up},    {1, "10.30", "3.00%", up},    {2, "10.25", "2.50%", up},
          {3, "10.20", "2.00%", up},    {4, "10.15", "1.50%", up},    {5, "10.10", "1.00%", up},
          {6, "10.05", "0.50%", up},    {7, "10.00", "0.00%", flat},  {8, "9.95", "0.50%", down},
          {9, "9.90", "1.00%", down},   {10, "9.85", "1.50%", down},  {11, "9.80", "2.00%", down},
          {12, "9.75", "2.50%", down},  {13, "9.70", "3.00%", down},  {14, "100", "100", volume},
          {15, "86", "86", volume},     {16, "72", "72", volume},     {17, "58", "58", volume},
          {18, "44", "44", volume},     {19, "30", "30", volume},     {20, "16", "16", volume}}},
        {"three decimals at the least range",
         1, 0.014, 32, 3,
         {{0, "1.007", "0.70%", up}, {7, "1.000", "0.00%", flat}, {13, "0.994", "0.60%", down},
          {14, "32", "32", volume}, {20, "8", "8", volume}}},
        {"reference 0: no percentages",
         0, 0.14, 0, 2,
         {{0, "0.07", nullptr, up}, {7, "0.00", nullptr, flat}, {13, "-0.06", nullptr, down},
          {14, "0", "0", volume}, {20, "0", "0", volume}}},
        {"V at the top of 32 bits",
         10, 0.7, 4294967295u, 2,
         {{14, "4294967295", "4294967295", volume}, {15, "3681400539", "3681400539", volume},
          {20, "613566759", "613566759", volume}}},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the centre, the range and the volume maximum are filled in; the expected texts need
        // no pixel scale.
        Scale s;
        s.centre = c.centre;
        s.range = c.range;
        s.volumeMax = c.volumeMax;
        const std::vector<TSPChart::GridLabel> labels = TSPChart::GridLabels(s, c.decimals);
        // This has to stop the test on a mismatch, because the rows below index the vector without
        // a bounds check.
        ASSERT_EQ(labels.size(), static_cast<size_t>(ViewConstants::TSPGridRows));
        for (const LabelRow& r : c.rows) {
            SCOPED_TRACE(r.row);
            const TSPChart::GridLabel& label = labels[static_cast<size_t>(r.row)];
            EXPECT_EQ(label.left, QString::fromLatin1(r.left));
            // A missing percentage is checked with isNull, since QString compares a null and an
            // empty string as equal.
            if (r.right)
                EXPECT_EQ(label.right, QString::fromLatin1(r.right));
            else
                EXPECT_TRUE(label.right.isNull()) << label.right.toStdString();
            EXPECT_EQ(label.colour, r.colour);
        }
    }
}

// An edited day: the recorded points, the prices and volumes drawn by hand so far, and the scale
// expected. Mode 1 draws prices and mode 2 volumes; the list being drawn replaces the points for
// its own half of the chart, and the other half still follows the points.
struct EditCase
{
    std::string name;
    std::list<TSPData_t> points;
    std::list<double> prices;
    std::list<unsigned> volumes;
    int mode;
    double range;
    uint32_t volumeMax;
};

TEST(EditScale, DrawnListsWidenByOnePercent)
{
    // The second row has a point at 10.2, which would give 0.4 if mode 1 read it; the expected 0.2
    // is the 2 % of a flat day. The last row shows that a day without volume counts as flat even
    // though its price moved to 10.5.
    const std::vector<EditCase> cases = {
        // max 10.5 x 1.01 = 10.605; min 9.9 x 0.99 = 9.801; half 0.605.
        {"drawn prices, volumes from the points", {point(10, 10, 50)}, {10.5, 9.9}, {}, 1, 1.21, 50},
        // Nothing drawn yet: the flat day's range, not 0 .. 99999999.
        {"mode 1 before the first stroke", {point(10.2, 10, 50)}, {}, {}, 1, 0.2, 50},
        // V = 300 x 1.01 = 303; prices from the points.
        {"drawn volumes", {point(10.5, 10.2, 5)}, {}, {100, 300}, 2, 1.0, 303},
        // A drawn total of 0 becomes 32, then + 1.
        {"drawn zero volumes", {point(10.5, 10.2, 5)}, {}, {0, 0}, 2, 1.0, 33},
        {"no volume at all: flat", {point(10.5, 10.2, 0)}, {}, {}, 1, 0.2, 32},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSPChart::EditInput in;
        in.points = &c.points;
        in.prices = &c.prices;
        in.volumes = &c.volumes;
        in.mode = c.mode;
        // The centre for every row, so each expected range is twice the largest distance from 10.
        in.previousClose = 10;
        const Scale s = ComputeEditScale(in, 460);
        EXPECT_NEAR(s.range, c.range, 1e-9);
        EXPECT_EQ(s.volumeMax, c.volumeMax);
        EXPECT_GT(s.priceScale, 0);
    }
}

// A drawn list before and after one stroke that puts the value 9 at the index.
struct ListCase
{
    std::string name;
    std::list<int> before;
    int index;
    std::list<int> after;
};

TEST(EditList, TruncatesFillsAndStopsAtTheAxis)
{
    // The axis has the indices 0 to 4, so a stroke at 8 may fill the list up to five entries and
    // no further.
    constexpr int N = 5;
    // The stroke always ends the list: at index 1 of {1, 2, 3, 4} the 1 stays, 9 replaces the 2,
    // and the 3 and 4 are dropped. At an index beyond the end the entries in between take the new
    // value too, so no minute is left without one.
    const std::vector<ListCase> cases = {
        {"first point", {}, 0, {9}},
        {"gap filled with the value", {}, 3, {9, 9, 9, 9}},
        {"left of the drawn points truncates", {1, 2, 3, 4}, 1, {1, 9}},
        {"same point replaced", {1, 2, 3}, 2, {1, 2, 9}},
        {"past the axis stops at N", {1}, 8, {1, 9, 9, 9, 9}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // EditList changes the list in place, so it works on a copy of the const row.
        std::list<int> list = c.before;
        TSPChart::EditList(list, c.index, 9, N);
        EXPECT_EQ(list, c.after);
    }
}

TEST(Layout, AreasAndAxis)
{
    const TSPChart::Layout layout(800, 460, 240);
    EXPECT_TRUE(layout.CanDraw());
    EXPECT_DOUBLE_EQ(layout.RowY(7), 160);
    // 240 minutes share 800 - 60 - 50 = 690 pixels, 2.875 each. X(240) lies one step past the last
    // minute, 239, and is the right edge of the plot.
    EXPECT_DOUBLE_EQ(layout.X(240), 750);
    EXPECT_EQ(layout.PriceArea(), QRectF(60, 20, 690, 280));
    EXPECT_EQ(layout.VolumeArea(), QRectF(60, 300, 690, 140));
    // Drawn only wider than TSPGridRows x 12 + 110 = 362 and higher than 40.
    const struct
    {
        int width;
        int height;
        bool drawn;
    } sizes[] = {{361, 460, false}, {362, 460, false}, {363, 460, true}, {364, 460, true},
                 {363, 41, true},   {363, 40, false},  {800, 40, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(TSPChart::Layout(size.width, size.height, 240).CanDraw(), size.drawn);
    }
    // The smallest size still drawn leaves one pixel of height for all 21 rows, so the row height
    // must stay a fraction and not be cut to 0.
    EXPECT_DOUBLE_EQ(TSPChart::Layout(363, 41, 240).RowHeight(), 1.0 / 21);
    // 22 lines 20 pixels apart at a height of 460; 7 and 14 twice as wide.
    ASSERT_EQ(TSPChart::Layout::GridLineCount(), 22);
    for (int k = 0; k < TSPChart::Layout::GridLineCount(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(layout.RowY(k), 20 + 20 * k);
        EXPECT_EQ(TSPChart::Layout::GridLineWidth(k), k == 7 || k == 14 ? 2 : 1);
    }
    // No sessions: nothing but the title.
    EXPECT_FALSE(TSPChart::Layout(800, 460, 0).CanDraw());
    // With no sessions the step is 0 instead of the result of a division by zero.
    EXPECT_EQ(TSPChart::Layout(800, 460, 0).XStep(), 0);
}

} // namespace

} // namespace TSPChartMath_test
