#pragma once
// The arithmetic of the K-line panes, apart from their widgets: bar width,
// the visible range by view mode, the value ranges of the price and volume
// panes, the cursor's bar under the mouse, the label side, and the cursor
// and range moves of the keys.
//
//   KLine::Nav nav;                        // N 130, newest bars
//   KLine::CalculateView(nav, bars, 1340); // last 129, first 0, xStep 10
//   KLine::KeyOutcome o = KLine::StepOlder(nav, bars.size(), ready);
//
// Bars are newest first (index 0). Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "QuoteRecords.h"
#include "WhitePos_s.h"

namespace KLine {

constexpr int AXIS_WIDTH = 40;
constexpr int DEFAULT_COUNT = 130;
constexpr int ZOOM_STEP = 30;
constexpr int MODE_NEWEST = 2;
constexpr int MODE_ANCHOR = 4;
// Prices below this are "no price".
constexpr double NO_PRICE = 0.0001;
// More bars are asked for while fewer than this remain from the leftmost on.
constexpr int FETCH_MARGIN = 5;
// Below this bar width no bar lies under the mouse.
constexpr double MIN_XSTEP = 0.00001;
constexpr double FLAT_SCALE = 1000;
// The line above the plot that holds the pane's title.
constexpr int TITLE_HEIGHT = 15;

// Oldest visible (leftmost) and newest visible bar index.
struct View
{
    int last = 0;
    int first = 0;
};

// True when 0 <= first <= last < barCount.
bool FitsBars(const View& v, int barCount);

// (width - 40) / count; 0 for no count or no room.
double XStep(int width, int count);

// Index of the oldest bar dated at least `date`, scanning from the oldest;
// -1 when none is.
int FindAnchorIndex(const std::vector<DayData_t>& bars, int date);

// The navigation state the holder shares with its panes.
struct Nav
{
    int count = DEFAULT_COUNT;
    View view;
    int viewMode = MODE_NEWEST;
    int anchorDate = 0;
    WhitePos_s cursor;
    double xStep = 0;
};

// The range by the view mode, then xStep for `width`. In mode 4 an anchor no
// bar reaches keeps the range; an anchor on the newest bar shows the newest.
void CalculateView(Nav& nav, const std::vector<DayData_t>& bars, int width);

// The prices of a candle.
struct Candle
{
    double open;
    double high;
    double low;
    double close;
};

// A bar as a candle: without an open (below 0.0001) open, high and low are
// the close; a missing high or low is the close; high and low are widened to
// hold the body (a high below the low is swapped). None when a price is not
// finite. Inline: a frame makes one for each of thousands of bars.
inline std::optional<Candle> CandleOf(const DayData_t& bar)
{
    if (!std::isfinite(bar.open) || !std::isfinite(bar.high) || !std::isfinite(bar.low) || !std::isfinite(bar.close))
        return std::nullopt;
    Candle c{bar.open, bar.high, bar.low, bar.close};
    if (c.open < NO_PRICE) {
        c.open = c.close;
        c.high = c.close;
        c.low = c.close;
    }
    const double high = c.high < NO_PRICE ? c.close : c.high;
    const double low = c.low < NO_PRICE ? c.close : c.low;
    c.high = std::max({high, low, c.open, c.close});
    c.low = std::min({high, low, c.open, c.close});
    return c;
}

// A value range and its pixels per unit.
struct ValueRange
{
    double maximum = 0;
    double minimum = 0;
    double yScale = FLAT_SCALE;
};

// The price pane's range over the visible candles (CandleOf), starting from
// the drawer's (minimum, maximum) when it gave one; a flat range widens by
// 5 %; nothing finite gives a flat range at 0.
// REQUIRES FitsBars(view, bars.size()).
ValueRange PriceRange(const std::vector<DayData_t>& bars, const View& view,
                      const std::optional<std::pair<double, double>>& drawerRange, int paneHeight, int topMargin,
                      int bottomMargin);
// Pixel row of a price: (maximum - v) * yScale + 15 + top margin.
double PriceY(const ValueRange& r, double value, int topMargin);

// The volume pane's range from 0 (or the drawer's maximum) up to the largest
// visible volume. A volume v lies at y = pane height - v * yScale.
// REQUIRES FitsBars(view, bars.size()).
ValueRange VolumeRange(const std::vector<DayData_t>& bars, const View& view, const std::optional<double>& drawerMaximum,
                       int paneHeight, int topMargin, int bottomMargin);

// The bar under a mouse x, (int)(last - x / xStep + 1) kept inside the view;
// none while xStep is too small to tell.
std::optional<int> MouseBarIndex(double x, double xStep, const View& view);

// The centre x of a key cursor on bar `index`, as the drawers get it.
int KeyCursorX(int index, const View& view, double xStep);

// The middle of a bar's body; the close for a bar without an open.
double BodyMiddle(const DayData_t& bar);

// Pixels from a candle's left edge to an extreme label on its right: 20,
// or past the body where the body is wider, so the text never lies over
// its own candle.
double LabelRightGap(double bodyWidth);

// Whether an extreme label of `textWidth` pixels goes left of the candle
// whose left edge is `left` and body `bodyWidth` wide, on a pane whose plot
// is `plotWidth` wide: a label on the right must end inside the plot.
bool LabelGoesLeft(double left, double bodyWidth, int textWidth, int plotWidth);

// Where an extreme label's text starts and its leader ends (x).
struct LabelPlace
{
    bool left = false;
    double textX = 0;
    double leaderX = 0;
};
LabelPlace PlaceLabel(double left, double bodyWidth, int textWidth, int plotWidth);

// An extreme label of the price pane: the bar it marks and its value.
struct ExtremeLabel
{
    int index = 0;
    bool low = false;
    double value = 0;
};

// The labelled extremes among the visible candles (CandleOf), walked from the
// oldest: the first bar whose high reaches the maximum gets the high label,
// the first whose low reaches the minimum the low one; a bar that does both
// gets the low label only (and the high is not labelled on a later bar).
// REQUIRES FitsBars(view, bars.size()).
std::vector<ExtremeLabel> ExtremeLabels(const std::vector<DayData_t>& bars, const View& view, double maximum,
                                        double minimum);

// Hidden, mode, index, x and y 0; pen and colour kept.
void HideCursor(WhitePos_s& cursor);

struct KeyOutcome
{
    bool requestData = false;  // ask the quote engine for older bars
    bool cursorAppeared = false;  // tracking on and the panel shown
    bool viewChanged = false;     // the range or N changed: push it
};

// Left: one bar older (the cursor, or the view at the leftmost bar).
KeyOutcome StepOlder(Nav& nav, int barCount, bool kReady);
// Right: one bar newer.
KeyOutcome StepNewer(Nav& nav);
// Home (oldest) and End (newest visible): false without a cursor.
bool CursorToEdge(Nav& nav, bool oldest);
// Up: 30 bars fewer while more than 30; centred on the cursor day when the
// cursor is shown. Recalculates the view for `width`.
KeyOutcome ZoomIn(Nav& nav, const std::vector<DayData_t>& bars, int width);
// Down: 30 bars more, asking for bars when there are fewer than N.
KeyOutcome ZoomOut(Nav& nav, const std::vector<DayData_t>& bars, int width, bool kReady);

} // namespace KLine
