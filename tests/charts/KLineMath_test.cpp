// The K-line panes' arithmetic without a widget: the visible range by view
// mode, the value ranges with bad bars, the bar under the mouse, the label
// side, and the keys' moves of the cursor and the range.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "KLineMath.h"

namespace KLineMath_test {

namespace {

using KLine::Nav;
using KLine::View;

// Bar 0 carries this date and the dates fall from there: bar 299, the oldest that `makeBars(300)`
// builds, gets 30000 - 598 = 29402. The dates here are plain numbers, so only their order and
// equality matter.
constexpr int DATE_OF_NEWEST = 30000;

// Newest first, two date units apart so a date between two bars exists.
int dateOf(int index)
{
    // The step of 2 leaves odd numbers free: `dateOf(200) + 1` is 29601, between bar 200 (29600)
    // and bar 199 (29602), and `dateOf(0) + 1` is newer than any bar.
    return DATE_OF_NEWEST - 2 * index;
}

std::vector<DayData_t> makeBars(int count)
{
    std::vector<DayData_t> bars(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DayData_t& b = bars[static_cast<size_t>(i)];
        b.date = dateOf(i);
        // `%` and `*` bind equally and from the left, so this is (i % 7) * 0.1: opens run from 10
        // to 10.6 and closes from 10 to 10.4. Both stay between the low of 9 and the high of 11.
        b.open = 10 + i % 7 * 0.1;
        b.close = 10 + i % 5 * 0.1;
        b.high = 11;
        b.low = 9;
        b.volume = 1000 + i;
    }
    return bars;
}

// The arguments go open, high, low, close, volume, which is not the order in which `makeBars`
// assigns them. The date is not assigned, so use `makeBars` where a case looks a bar up by day.
DayData_t bar(double open, double high, double low, double close, double volume = 0)
{
    DayData_t b;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    b.volume = volume;
    return b;
}

struct ViewCase
{
    std::string name;
    int barCount;
    int count;
    int mode;
    int anchorDate;
    // The range held before the call. It matters where the calculation keeps it, as with an anchor
    // newer than bar 0.
    View start;
    int width;
    // A view is written {last, first}, with `last` the larger index and so the older bar, drawn at
    // the left.
    View expected;
    double xStep;
};

TEST(KLineView, RangeByModeAndAnchor)
{
    // A centred range puts `last` half of N beyond the anchor and counts back from there: 200 + 65
    // = 265, then 265 - 129 = 136. `last` is clipped before `first` is taken from it, so anchor
    // 280 gives 345, cut to 299, and 170: still 130 bars. Anchor 10 gives 75 and a `first` cut to
    // 0, which leaves only 76 bars. The step ignores such shortfalls: (1340 - 40) / 130 = 10.
    const std::vector<ViewCase> cases = {
        {"newest N of many", 300, 130, KLine::MODE_NEWEST, 0, {}, 1340, {129, 0}, 10},
        {"fewer bars than N fill from the left", 50, 130, KLine::MODE_NEWEST, 0, {}, 1340, {49, 0}, 10},
        {"no bars fit nothing", 0, 130, KLine::MODE_NEWEST, 0, {}, 1340, {-1, 0}, 10},
        {"anchor centred", 300, 130, KLine::MODE_ANCHOR, dateOf(200), {}, 1340, {265, 136}, 10},
        {"anchor near the newest clips first", 300, 130, KLine::MODE_ANCHOR, dateOf(10), {}, 1340, {75, 0}, 10},
        {"anchor near the oldest clips last", 300, 130, KLine::MODE_ANCHOR, dateOf(280), {}, 1340, {299, 170}, 10},
        {"anchor on the newest shows the newest", 300, 130, KLine::MODE_ANCHOR, dateOf(0), {7, 3}, 1340, {129, 0},
         10},
        {"a missing day takes the next newer bar", 300, 130, KLine::MODE_ANCHOR, dateOf(200) + 1, {}, 1340,
         {264, 135}, 10},
        {"an anchor no bar reaches keeps the range", 300, 130, KLine::MODE_ANCHOR, dateOf(0) + 1, {50, 20}, 1340,
         {50, 20}, 10},
        {"no room for the axis gives no step", 300, 130, KLine::MODE_NEWEST, 0, {}, 30, {129, 0}, 0},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Nav nav;
        nav.count = c.count;
        nav.viewMode = c.mode;
        nav.anchorDate = c.anchorDate;
        nav.view = c.start;
        KLine::CalculateView(nav, makeBars(c.barCount), c.width);
        EXPECT_EQ(nav.view.last, c.expected.last);
        EXPECT_EQ(nav.view.first, c.expected.first);
        EXPECT_DOUBLE_EQ(nav.xStep, c.xStep);
        // The empty range {-1, 0} must be refused, since its `last` is no index; the ranges of the
        // other cases must lie within their bars.
        EXPECT_EQ(KLine::FitsBars(nav.view, c.barCount), c.barCount > 0);
    }
}

struct RangeCase
{
    std::string name;
    std::vector<DayData_t> bars;
    // The drawer's own range, smallest value first: the case with 5 and 20 expects them as minimum
    // and maximum.
    std::optional<std::pair<double, double>> drawer;
    double maximum;
    double minimum;
    // Pixel rows for one unit of price.
    double yScale;
};

TEST(KLineRange, PriceRangeWithFlatAndBadBars)
{
    // Pane 330 high, margins 15 + 15: 285 rows below the title line.
    const double nan = std::nan("");
    // Flat closes at 10 widen by 0.5 each way to 9.5 and 10.5, so the 285 rows cover one unit. At
    // 0 the same 5 % adds nothing, which is why flat zero falls back to `FLAT_SCALE` instead of
    // dividing by 0. In that flat case the zero highs, lows and open count as missing; taken as
    // prices they would pull the minimum down to 0.
    const std::vector<RangeCase> cases = {
        {"highs and lows", {bar(10, 12, 9, 11), bar(11, 13, 10, 12)}, std::nullopt, 13, 9, 285 / 4.0},
        {"flat closes widen 5 %", {bar(10, 0, 0, 10), bar(0, 0, 0, 10)}, std::nullopt, 10.5, 9.5, 285.0},
        {"all zero stays flat at 0", {bar(0, 0, 0, 0)}, std::nullopt, 0, 0, KLine::FLAT_SCALE},
        {"a high below its low is swapped", {bar(10, 8, 12, 10)}, std::nullopt, 12, 8, 285 / 4.0},
        {"a body outside its shadows widens them", {bar(14, 12, 9, 8)}, std::nullopt, 14, 8, 285 / 6.0},
        {"drawer widens the start", {bar(10, 12, 9, 11)}, std::make_pair(5.0, 20.0), 20, 5, 285 / 15.0},
        {"not finite values skipped", {bar(nan, nan, nan, 10), bar(10, 11, 9, 10)}, std::nullopt, 11, 9, 285 / 2.0},
        {"nothing finite is flat at 0", {bar(nan, nan, nan, nan)}, std::nullopt, 0, 0, KLine::FLAT_SCALE},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The view spans the whole list. The size is cast before 1 is taken off so that the
        // subtraction is done in signed numbers.
        const View view{static_cast<int>(c.bars.size()) - 1, 0};
        const KLine::ValueRange r = KLine::PriceRange(c.bars, view, c.drawer, 330, 15, 15);
        EXPECT_TRUE(std::isfinite(r.maximum) && std::isfinite(r.minimum) && std::isfinite(r.yScale));
        EXPECT_DOUBLE_EQ(r.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(r.minimum, c.minimum);
        // The scale comes out of a subtraction and a division, so a small rounding difference is
        // allowed here, unlike for the bounds.
        EXPECT_NEAR(r.yScale, c.yScale, 1e-9);
    }
}

TEST(KLineRange, VolumeRangeFromZero)
{
    // Pane 115 high, top margin 15: 85 rows.
    struct Case
    {
        std::string name;
        std::vector<DayData_t> bars;
        // A single value, not a pair as for prices: the volume range has its lower end fixed at 0,
        // so a drawer can only raise the top.
        std::optional<double> drawer;
        double maximum;
        double yScale;
    };
    // With a drawer maximum of 1700 over a bar of 100 the larger one wins, and the 85 rows give
    // 0.05 rows per unit of volume.
    const std::vector<Case> cases = {
        {"largest volume", {bar(1, 1, 1, 1, 100), bar(1, 1, 1, 1, 850)}, std::nullopt, 850, 85 / 850.0},
        {"all zero keeps 0 and scale 1000", {bar(1, 1, 1, 1, 0)}, std::nullopt, 0, KLine::FLAT_SCALE},
        {"drawer maximum starts higher", {bar(1, 1, 1, 1, 100)}, 1700.0, 1700, 85 / 1700.0},
        {"1e12 stays finite", {bar(1, 1, 1, 1, 1e12)}, std::nullopt, 1e12, 85 / 1e12},
        {"not finite skipped", {bar(1, 1, 1, 1, std::nan("")), bar(1, 1, 1, 1, 85)}, std::nullopt, 85, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const View view{static_cast<int>(c.bars.size()) - 1, 0};
        const KLine::ValueRange r = KLine::VolumeRange(c.bars, view, c.drawer, 115, 15, 0);
        EXPECT_DOUBLE_EQ(r.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(r.minimum, 0);
        EXPECT_DOUBLE_EQ(r.yScale, c.yScale);
    }
}

// Taking margins and title line from these heights leaves less than nothing: 20 - 15 - 15 is
// already negative for the price pane, and 10 - 15 for the volume pane. The scale must stop at 0,
// because a negative one would turn the values upside down.
TEST(KLineRange, PanesLowerThanTheirMarginsScaleToNothing)
{
    const std::vector<DayData_t> bars = {bar(10, 12, 9, 11, 50)};
    EXPECT_DOUBLE_EQ(KLine::PriceRange(bars, {0, 0}, std::nullopt, 20, 15, 15).yScale, 0);
    EXPECT_DOUBLE_EQ(KLine::VolumeRange(bars, {0, 0}, std::nullopt, 10, 15, 0).yScale, 0);
}

TEST(KLineCandle, NormalisedBars)
{
    struct Case
    {
        std::string name;
        DayData_t in;
        bool drawn;
        // Compared only when `drawn` is true; the zeros of the undrawn case are fillers.
        double open, high, low, close;
    };
    // A zero price means a missing one. Without an open the four prices collapse to the close, so
    // the given 12 and 9 are dropped. With high and low missing, both start at the close of 11,
    // and the open of 10 then pulls the low down to 10.
    const std::vector<Case> cases = {
        {"plain bar unchanged", bar(10, 12, 9, 11), true, 10, 12, 9, 11},
        {"no open is a line at the close", bar(0, 12, 9, 11), true, 11, 11, 11, 11},
        {"missing high and low are the close", bar(10, 0, 0, 11), true, 10, 11, 10, 11},
        {"an infinite price is not drawn", bar(10, INFINITY, 9, 11), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<KLine::Candle> out = KLine::CandleOf(c.in);
        // Has to stop the test on a mismatch: the lines below dereference `out`, which would be
        // undefined for an empty optional.
        ASSERT_EQ(out.has_value(), c.drawn);
        if (!out)
            continue;
        EXPECT_DOUBLE_EQ(out->open, c.open);
        EXPECT_DOUBLE_EQ(out->high, c.high);
        EXPECT_DOUBLE_EQ(out->low, c.low);
        EXPECT_DOUBLE_EQ(out->close, c.close);
    }
    // The middle is taken from the normalised bar: (10 + 11) / 2 = 10.5, while a bar without an
    // open has both body ends at 11 and not a middle of 5.5.
    EXPECT_DOUBLE_EQ(KLine::BodyMiddle(bar(10, 12, 9, 11)), 10.5);
    EXPECT_DOUBLE_EQ(KLine::BodyMiddle(bar(0, 12, 9, 11)), 11);
}

TEST(KLineMouse, BarUnderThePointerStaysInTheView)
{
    struct Case
    {
        std::string name;
        double x;
        double xStep;
        std::optional<int> index;
    };
    // Slots count from the left, so the index is `last` less the whole slots before x: at x 55
    // that is 139 - 5 = 134. The result is then held within 10 to 139, as x 5000 would give 139 -
    // 500 and x -30 would give 142.
    const View view{139, 10};
    const std::vector<Case> cases = {
        {"x 0 is the leftmost bar, not one beyond", 0, 10, 139},
        {"inside the first slot", 9.9, 10, 139},
        {"second slot", 15, 10, 138},
        {"inside a slot truncates", 55, 10, 134},
        {"beyond the drawn bars is the newest visible", 5000, 10, 10},
        {"left of the pane", -30, 10, 139},
        {"too small a step tells nothing", 50, 0.000001, std::nullopt},
        {"no step", 50, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KLine::MouseBarIndex(c.x, c.xStep, view), c.index);
    }
    // A key cursor stands in the middle of its slot: 5 for the leftmost, and 129 * 10 + 5 = 1295
    // for bar 10. Put back through `MouseBarIndex`, both x values give the same bars again.
    EXPECT_EQ(KLine::KeyCursorX(139, view, 10), 5);
    EXPECT_EQ(KLine::KeyCursorX(10, view, 10), 1295);
}

TEST(KLineLabel, SideByRoom)
{
    struct Case
    {
        std::string name;
        double left;
        double bodyWidth;
        int textWidth;
        bool goesLeft;
    };
    // Plot 1000 wide; "10.50" is 40 pixels, so 60 with the gap.
    const std::vector<Case> cases = {
        {"near the left without room goes right", 30, 6, 40, false},
        {"left half with room goes left", 100, 6, 40, true},
        {"exactly the room goes left", 60, 6, 40, true},
        {"right half with room on the right goes right", 700, 6, 40, false},
        {"near the right edge goes left", 960, 6, 40, true},
        {"at the right edge exactly goes left", 940, 6, 40, true},
        // A slot of 110: the text right of a 66-pixel body would end past the plot.
        {"the newest of wide bars goes left", 912, 66, 40, true},
        {"a wide body with room past it goes right", 800, 66, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KLine::LabelGoesLeft(c.left, c.bodyWidth, c.textWidth, 1000), c.goesLeft);
    }
}

// At every bar width, on the oldest, a middle and the newest slot of a full
// plot: the label's text lies clear of its own candle's body (and so of its
// shadow) and inside the plot; up to a body of 16 pixels it stands where it
// always did, 20 pixels from the body's left edge.
TEST(KLineLabel, TextClearOfItsCandleAndInsideThePlot)
{
    constexpr int PLOT = 1100;
    // The slots run from about 1.07 pixels at 1030 bars to 110 at 10 bars. The bodies therefore
    // fall on both sides of the 16-pixel limit used below: 9.4 at 70 bars, 16.5 at 40.
    for (const int count : {1030, 220, 130, 100, 70, 40, 20, 10}) {
        const double step = static_cast<double>(PLOT) / count;
        const double body = 0.6 * step;
        for (const int slot : {0, count / 2, count - 1}) {
            for (const int textWidth : {32, 40, 56}) {
                SCOPED_TRACE("N " + std::to_string(count) + ", slot " + std::to_string(slot) + ", text "
                             + std::to_string(textWidth));
                // A body of 0.6 of the slot leaves 0.2 free on either side, which centres the
                // candle in its slot.
                const double left = slot * step + 0.2 * step;
                const KLine::LabelPlace place = KLine::PlaceLabel(left, body, textWidth, PLOT);
                const double textEnd = place.textX + textWidth;
                // The text must end before the body or start after it, with more than a pixel
                // between them.
                EXPECT_TRUE(textEnd < left - 1 || place.textX > left + body + 1)
                    << place.textX << " .. " << textEnd << " over the body " << left << " .. " << left + body;
                EXPECT_LE(textEnd, PLOT);
                // In the oldest slot the body starts at 22 pixels at most, less than the 52 that
                // the shortest text and its gap need, so the label has to go right.
                EXPECT_GE(place.textX, slot == 0 ? left : 0);
                // The leader line meets the text at the edge that faces the candle: the right edge
                // when the text stands on the left.
                EXPECT_DOUBLE_EQ(place.leaderX, place.left ? place.textX + textWidth : place.textX);
                if (body <= 16) {
                    // Right of the candle, 20 pixels from the left edge clears a body of 16 by 4.
                    // A body of 66 would lie under text placed there, so wider ones are checked
                    // only by the rules above.
                    EXPECT_DOUBLE_EQ(place.textX, place.left ? left - textWidth - 20 : left + 20);
                }
            }
        }
    }
}

enum class Key { Left, Right, Up, Down, Home, End, Escape };

// One key pressed `repeat` times, and the state expected after the last press. The steps share one
// `Nav`, so each starts from what the step before it left; inserting or reordering one changes the
// numbers of those that follow.
struct Step
{
    std::string name;
    Key key;
    int repeat;
    // Passed to the two moves that can ask for older bars, Left and Down; when it is true they
    // must not ask.
    bool kReady;
    // After the step:
    int count;
    int last;
    int first;
    bool shown;
    // Expected to be 0 while the cursor is hidden, as hiding it also resets the index.
    int index;
    int viewMode;
    bool request;  // the last press asked for bars
};

// Zooming needs the bars and the width because it works out range and step afresh. Stepping older
// needs the bar count to know where to stop, while stepping newer stops at bar 0 and needs none.
// Home, End and Escape yield no outcome, so `out` is emptied for them and reads as no request.
void press(Nav& nav, const std::vector<DayData_t>& bars, const Step& s, KLine::KeyOutcome& out)
{
    const int c = static_cast<int>(bars.size());
    switch (s.key) {
    case Key::Left: out = KLine::StepOlder(nav, c, s.kReady); break;
    case Key::Right: out = KLine::StepNewer(nav); break;
    case Key::Up: out = KLine::ZoomIn(nav, bars, 1340); break;
    case Key::Down: out = KLine::ZoomOut(nav, bars, 1340, s.kReady); break;
    case Key::Home: out = {}; KLine::CursorToEdge(nav, true); break;
    case Key::End: out = {}; KLine::CursorToEdge(nav, false); break;
    case Key::Escape: out = {}; KLine::HideCursor(nav.cursor); break;
    }
}

TEST(KLineKeys, SequenceOverThreeHundredBars)
{
    const std::vector<DayData_t> bars = makeBars(300);
    Nav nav;
    KLine::CalculateView(nav, bars, 1340);
    // Pins the start the steps count from: a default `Nav` shows 130 bars. If this fails, the
    // numbers below mean nothing, so the test ends here.
    ASSERT_EQ(nav.view.last, 129);
    ASSERT_DOUBLE_EQ(nav.xStep, 10);
    // The 107 Left presses start at the leftmost bar, 189, so each moves cursor and range together
    // to 296 and 107. Of the five presses near the end only two can move, from 297 to 299, yet the
    // last still asks for bars. Up then shrinks N by 30 around day 299: `last` would be 379, is
    // cut to 299, and `first` is 299 - 159 = 140. The final Down centres on bar 298 in the same
    // way, and the cursor keeps its day though the range moves.
    const std::vector<Step> steps = {
        {"Down adds 30, enough bars", Key::Down, 1, false, 160, 159, 0, false, 0, 2, false},
        {"Down again", Key::Down, 1, false, 190, 189, 0, false, 0, 2, false},
        {"Home without a cursor does nothing", Key::Home, 1, false, 190, 189, 0, false, 0, 2, false},
        {"Left shows the cursor on the newest", Key::Left, 1, false, 190, 189, 0, true, 0, 2, false},
        {"Left walks to the leftmost bar", Key::Left, 189, false, 190, 189, 0, true, 189, 2, false},
        {"Left scrolls while older bars exist", Key::Left, 107, false, 190, 296, 107, true, 296, 2, true},
        {"no request once the data is ready", Key::Left, 1, true, 190, 297, 108, true, 297, 2, false},
        {"Left stops at the oldest bar", Key::Left, 5, false, 190, 299, 110, true, 299, 2, true},
        {"Up centres on the cursor day", Key::Up, 1, false, 160, 299, 140, true, 299, 4, false},
        {"Up four more", Key::Up, 4, false, 40, 299, 260, true, 299, 4, false},
        {"Up to 10", Key::Up, 1, false, 10, 299, 290, true, 299, 4, false},
        {"Up stays at 10", Key::Up, 1, false, 10, 299, 290, true, 299, 4, false},
        {"Home", Key::Home, 1, false, 10, 299, 290, true, 299, 4, false},
        {"End", Key::End, 1, false, 10, 299, 290, true, 290, 4, false},
        {"Right at the newest visible scrolls", Key::Right, 1, false, 10, 298, 289, true, 289, 4, false},
        {"Escape hides", Key::Escape, 1, false, 10, 298, 289, false, 0, 4, false},
        {"Right shows the cursor on the oldest visible", Key::Right, 1, false, 10, 298, 289, true, 298, 4, false},
        {"Down re-centres on the cursor day", Key::Down, 1, false, 40, 299, 260, true, 298, 4, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Made anew for each step, so a request from an earlier step can't be read as one from
        // this step.
        KLine::KeyOutcome out;
        for (int i = 0; i < s.repeat; ++i)
            press(nav, bars, s, out);
        EXPECT_EQ(nav.count, s.count);
        EXPECT_EQ(nav.view.last, s.last);
        EXPECT_EQ(nav.view.first, s.first);
        EXPECT_EQ(nav.cursor.shown, s.shown);
        EXPECT_EQ(nav.cursor.barIndex, s.index);
        // How the cursor is held matters only while it is shown, so the mode is not checked after
        // Escape.
        if (s.shown) {
            EXPECT_EQ(nav.cursor.mode, WhitePos_s::MODE_BAR);
        }
        EXPECT_EQ(nav.viewMode, s.viewMode);
        EXPECT_EQ(out.requestData, s.request);
        EXPECT_TRUE(KLine::FitsBars(nav.view, 300));
    }
}

TEST(KLineKeys, UpFromDefaultAndDownAsksWhenShort)
{
    const std::vector<DayData_t> bars = makeBars(100);
    Nav nav;
    KLine::CalculateView(nav, bars, 1340);
    std::vector<int> counts;
    for (int i = 0; i < 5; ++i) {
        KLine::ZoomIn(nav, bars, 1340);
        counts.push_back(nav.count);
    }
    // N drops by 30 from the default 130 and stops at 10, even while N is larger than the 100 bars
    // there are.
    EXPECT_EQ(counts, (std::vector<int>{100, 70, 40, 10, 10}));
    EXPECT_EQ(nav.view.last, 9);
    // 100 bars: N 40, 70, 100 have enough; 130 has not.
    std::vector<bool> requests;
    for (int i = 0; i < 4; ++i)
        requests.push_back(KLine::ZoomOut(nav, bars, 1340, false).requestData);
    EXPECT_EQ(requests, (std::vector<bool>{false, false, false, true}));
    // N is now 160, still more than the 100 bars, but the data is ready, so nothing is asked for.
    EXPECT_FALSE(KLine::ZoomOut(nav, bars, 1340, true).requestData);
    EXPECT_EQ(nav.view.last, 99);
    // Adding 30 here would overflow an int, which is undefined for signed numbers; N must stay as
    // it is.
    nav.count = std::numeric_limits<int>::max() - 1;
    KLine::ZoomOut(nav, bars, 1340, true);
    EXPECT_EQ(nav.count, std::numeric_limits<int>::max() - 1);
}

TEST(KLineKeys, MouseCursorBecomesAKeyCursor)
{
    struct Case
    {
        std::string name;
        bool older;
        View start;
        int x;
        View view;
        int index;
    };
    // The first key press turns the pointer's x into a bar: 129 - 5 = 124 at x 55. Inside the
    // range that bar itself is taken, without a further step. Only at an edge does the press also
    // move on: Left from 129 scrolls to 130, Right from 10 scrolls to 9. At bar 0 nothing newer
    // exists, so the range stays.
    const std::vector<Case> cases = {
        {"Left on the leftmost slot scrolls", true, {129, 0}, 0, {130, 1}, 130},
        {"Left inside takes the bar under the pointer", true, {129, 0}, 55, {129, 0}, 124},
        {"Left beyond the bars takes the newest visible", true, {129, 0}, 1295, {129, 0}, 0},
        {"Right inside takes the bar under the pointer", false, {129, 0}, 55, {129, 0}, 124},
        {"Right on the newest at bar 0 changes nothing", false, {129, 0}, 1295, {129, 0}, 0},
        {"Right on the newest visible scrolls newer", false, {139, 10}, 1295, {138, 9}, 9},
    };
    const std::vector<DayData_t> bars = makeBars(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nav nav;
        nav.view = c.start;
        // Set by hand, as no view is calculated here; without a step the pointer's x could not be
        // turned into a bar.
        nav.xStep = 10;
        nav.cursor.shown = true;
        nav.cursor.mode = WhitePos_s::MODE_MOUSE;
        nav.cursor.x = c.x;
        if (c.older)
            KLine::StepOlder(nav, 300, true);
        else
            KLine::StepNewer(nav);
        // Holds in each case, even where neither bar nor range moves: after a key press the cursor
        // belongs to a bar and no longer to the pointer.
        EXPECT_EQ(nav.cursor.mode, WhitePos_s::MODE_BAR);
        EXPECT_EQ(nav.cursor.barIndex, c.index);
        EXPECT_EQ(nav.view.last, c.view.last);
        EXPECT_EQ(nav.view.first, c.view.first);
    }
}

} // namespace

} // namespace KLineMath_test
