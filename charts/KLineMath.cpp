/*
 * Turns bars, pane sizes and a cursor into bar indexes and pixels, and moves that state on key
 * presses. Index 0 is the newest bar and view.last sits at the left edge, so indexes fall as x
 * grows. CalculateView derives the visible range and xStep from count; the range functions scan
 * those bars and fit them to the pane's rows, while the cursor functions use the same view and
 * xStep to go between x and index. The key functions change the shared Nav in place and report
 * through KeyOutcome what is left for the caller to do.
 */
#include "KLineMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KLine {

namespace {

constexpr double FLAT_EPSILON = 0.0001;
constexpr double MIN_SPAN = 0.001;
constexpr double WIDEN_UP = 1.05;
constexpr double WIDEN_DOWN = 0.95;
constexpr double PRICE_START_MINIMUM = 9999999;
// An extreme label's distance from its candle, and past a wide body.
constexpr int LABEL_GAP = 20;
constexpr double LABEL_CLEARANCE = 4;

void finishRange(ValueRange& r, int paneHeight, int topMargin, int bottomMargin)
{
    // Widening multiplies, so a flat range at 10 becomes 9.5 to 10.5, while one at 0 stays 0 to 0
    // and falls through to FLAT_SCALE below, which avoids a division by zero.
    if (r.maximum + FLAT_EPSILON > r.minimum && r.minimum > r.maximum - FLAT_EPSILON) {
        r.maximum *= WIDEN_UP;
        r.minimum *= WIDEN_DOWN;
    }
    const double span = r.maximum - r.minimum;
    // A pane lower than its margins has no rows to scale to.
    const double rows = std::max(0, paneHeight - TITLE_HEIGHT - topMargin - bottomMargin);
    r.yScale = span > MIN_SPAN ? rows / span : FLAT_SCALE;
}

// Counts slots from the left edge, so slot k holds bar view.last - k. An x left of the pane counts
// as slot 0; an x beyond the newest bar is not limited here, so callers clamp the index to
// view.first.
int slotUnderCursor(const Nav& nav)
{
    if (nav.xStep < MIN_XSTEP)
        return 0;
    return std::max(0, static_cast<int>(nav.cursor.x / nav.xStep));
}

// last += 1, first follows once N bars are visible.
bool scrollOlder(Nav& nav, int barCount)
{
    if (nav.view.last + 1 >= barCount)
        return false;
    nav.view.last += 1;
    // A full window slides: with count 130, 129..0 becomes 130..1. A window holding fewer bars
    // than count grows at the old end first, with first left alone.
    if (nav.view.last - nav.view.first >= nav.count)
        nav.view.first += 1;
    return true;
}

bool scrollNewer(Nav& nav)
{
    if (nav.view.first <= 0)
        return false;
    nav.view.first -= 1;
    if (nav.view.last > 0)
        nav.view.last -= 1;
    return true;
}

void showKeyCursor(Nav& nav, int index)
{
    nav.cursor.shown = true;
    nav.cursor.mode = WhitePos_s::MODE_BAR;
    nav.cursor.barIndex = index;
}

// The cursor day as the anchor; a mouse cursor becomes a key cursor first.
void anchorOnCursor(Nav& nav, const std::vector<DayData_t>& bars)
{
    // The slot is read with the view and xStep still on screen, so this has to run before
    // CalculateView replaces them.
    if (nav.cursor.mode == WhitePos_s::MODE_MOUSE) {
        const int k = slotUnderCursor(nav);
        const int index = nav.view.last - k < nav.view.first ? nav.view.first : nav.view.last - k;
        showKeyCursor(nav, index);
    }
    // A cursor on no existing bar leaves viewMode and anchorDate as they were.
    const int index = nav.cursor.barIndex;
    if (index < 0 || index >= static_cast<int>(bars.size()))
        return;
    nav.viewMode = MODE_ANCHOR;
    nav.anchorDate = bars[static_cast<size_t>(index)].date;
}

} // namespace

bool FitsBars(const View& v, int barCount)
{
    return v.first >= 0 && v.first <= v.last && v.last < barCount;
}

double XStep(int width, int count)
{
    if (count <= 0 || width <= AXIS_WIDTH)
        return 0;
    return static_cast<double>(width - AXIS_WIDTH) / count;
}

int FindAnchorIndex(const std::vector<DayData_t>& bars, int date)
{
    // Dates fall as the index rises, so a date without a bar of its own resolves to the next newer
    // bar.
    for (int i = static_cast<int>(bars.size()) - 1; i >= 0; --i) {
        if (bars[static_cast<size_t>(i)].date >= date)
            return i;
    }
    return -1;
}

void CalculateView(Nav& nav, const std::vector<DayData_t>& bars, int width)
{
    const int barCount = static_cast<int>(bars.size());
    bool newest = nav.viewMode != MODE_ANCHOR;
    if (!newest) {
        const int i = FindAnchorIndex(bars, nav.anchorDate);
        if (i == 0) {
            newest = true;
        } else if (i > 0) {
            // Puts the anchor mid-window: index 200 with count 100 gives 250..151. Near the newest
            // end fewer bars than count show: index 10 with count 130 gives 75..0.
            const int last = i + nav.count / 2;
            nav.view.last = last < barCount ? last : barCount - 1;
            nav.view.first = std::max(0, nav.view.last - nav.count + 1);
        }
    }
    if (newest) {
        // Without bars last becomes -1, a view that FitsBars rejects.
        nav.view.last = nav.count < barCount ? nav.count - 1 : barCount - 1;
        nav.view.first = 0;
    }
    if (nav.count != 0)
        nav.xStep = XStep(width, nav.count);
}


ValueRange PriceRange(const std::vector<DayData_t>& bars, const View& view,
                      const std::optional<std::pair<double, double>>& drawerRange, int paneHeight, int topMargin,
                      int bottomMargin)
{
    ValueRange r;
    // Starting with maximum below minimum lets the check after the loop recognise that neither the
    // drawer nor a candle gave a value.
    r.maximum = 0;
    r.minimum = PRICE_START_MINIMUM;
    if (drawerRange && std::isfinite(drawerRange->first) && std::isfinite(drawerRange->second)) {
        r.minimum = drawerRange->first;
        r.maximum = drawerRange->second;
    }
    for (int i = view.last; i >= view.first; --i) {
        const std::optional<Candle> c = CandleOf(bars[static_cast<size_t>(i)]);
        if (!c)
            continue;
        r.maximum = std::max(r.maximum, c->high);
        r.minimum = std::min(r.minimum, c->low);
    }
    // Nothing finite to show: a flat range at 0 rather than the start values.
    if (r.minimum > r.maximum) {
        r.minimum = 0;
        r.maximum = 0;
    }
    finishRange(r, paneHeight, topMargin, bottomMargin);
    return r;
}

double PriceY(const ValueRange& r, double value, int topMargin)
{
    // The maximum lands just below title and top margin. With maximum 20, minimum 10, height 215
    // and no margins, yScale is 200 / 10 = 20 and a price of 15 lies at 5 * 20 + 15 = 115.
    return (r.maximum - value) * r.yScale + TITLE_HEIGHT + topMargin;
}

ValueRange VolumeRange(const std::vector<DayData_t>& bars, const View& view, const std::optional<double>& drawerMaximum,
                       int paneHeight, int topMargin, int bottomMargin)
{
    ValueRange r;
    r.maximum = 0;
    r.minimum = 0;
    if (drawerMaximum && std::isfinite(*drawerMaximum))
        r.maximum = *drawerMaximum;
    for (int i = view.last; i >= view.first; --i) {
        const double v = bars[static_cast<size_t>(i)].volume;
        if (std::isfinite(v) && v > r.maximum)
            r.maximum = v;
    }
    finishRange(r, paneHeight, topMargin, bottomMargin);
    return r;
}

std::optional<int> MouseBarIndex(double x, double xStep, const View& view)
{
    // Written as a negated comparison so that a NaN xStep is refused too.
    if (!(xStep >= MIN_XSTEP) || !std::isfinite(x))
        return std::nullopt;
    // As the panes' mouse moves count it, so every pane names the same bar.
    const double raw = std::trunc(view.last - x / xStep + 1);
    // Clamped while still a double, because converting a value outside int's range is undefined.
    // With last 129 and xStep 10, x 25 gives 127.5, so bar 127; x 0 gives 130, held at 129.
    if (raw >= view.last)
        return view.last;
    if (raw <= view.first)
        return view.first;
    return static_cast<int>(raw);
}

int KeyCursorX(int index, const View& view, double xStep)
{
    // Half a step moves from the slot's left edge to its centre: with last 129 and xStep 10, bar
    // 127 is at 2 * 10 + 5 = 25.
    return static_cast<int>((view.last - index) * xStep + xStep / 2);
}

double BodyMiddle(const DayData_t& bar)
{
    return bar.open < NO_PRICE ? bar.close : (bar.open + bar.close) / 2;
}

double LabelRightGap(double bodyWidth)
{
    // The clearance takes over once the body is wider than 16: a body of 30 gives 34.
    return std::max(static_cast<double>(LABEL_GAP), bodyWidth + LABEL_CLEARANCE);
}

bool LabelGoesLeft(double left, double bodyWidth, int textWidth, int plotWidth)
{
    // A candle in the right half keeps its label on the right while it fits; one in the left half
    // puts it left if there is space. With plot 1000, text 50 and body 10, a left edge of 900 goes
    // right (70 < 100), 940 goes left (70 >= 60), 100 goes left and 50 goes right.
    const double room = plotWidth - left;
    return (left >= room && textWidth + LabelRightGap(bodyWidth) >= room)
           || (left <= room && left >= textWidth + LABEL_GAP);
}

LabelPlace PlaceLabel(double left, double bodyWidth, int textWidth, int plotWidth)
{
    LabelPlace place;
    place.left = LabelGoesLeft(left, bodyWidth, textWidth, plotWidth);
    if (place.left) {
        // The leader ends at the text's near side: for left edge 940 and text 50, the text spans
        // 870 to 920 and leaderX is 920.
        place.textX = left - textWidth - LABEL_GAP;
        place.leaderX = left - LABEL_GAP;
    } else {
        place.textX = left + LabelRightGap(bodyWidth);
        place.leaderX = place.textX;
    }
    return place;
}

std::vector<ExtremeLabel> ExtremeLabels(const std::vector<DayData_t>& bars, const View& view, double maximum,
                                        double minimum)
{
    std::vector<ExtremeLabel> labels;
    bool highDone = false;
    bool lowDone = false;
    for (int i = view.last; i >= view.first && !(highDone && lowDone); --i) {
        const std::optional<Candle> c = CandleOf(bars[static_cast<size_t>(i)]);
        if (!c)
            continue;
        // The tolerance is NO_PRICE, so limits stretched further than that beyond the candles, by
        // a drawer's range or the flat widening, match no bar and yield no label.
        const bool high = !highDone && c->high >= maximum - NO_PRICE;
        const bool low = !lowDone && c->low <= minimum + NO_PRICE;
        highDone = highDone || high;
        lowDone = lowDone || low;
        if (low)
            labels.push_back({i, true, c->low});
        else if (high)
            labels.push_back({i, false, c->high});
    }
    return labels;
}

void HideCursor(WhitePos_s& cursor)
{
    cursor.shown = false;
    cursor.mode = WhitePos_s::MODE_MOUSE;
    cursor.barIndex = 0;
    cursor.x = 0;
    cursor.y = 0;
}

KeyOutcome StepOlder(Nav& nav, int barCount, bool kReady)
{
    KeyOutcome out;
    WhitePos_s& c = nav.cursor;
    if (!c.shown) {
        // A hidden cursor enters at the newest visible bar, the right end, and moves left from
        // there; StepNewer enters at the opposite end.
        showKeyCursor(nav, nav.view.first);
        out.cursorAppeared = true;
        return out;
    }
    if (c.mode == WhitePos_s::MODE_BAR) {
        if (c.barIndex < nav.view.last) {
            c.barIndex += 1;
        } else if (scrollOlder(nav, barCount)) {
            // Read after scrolling, when last already names the bar that came into view.
            c.barIndex = nav.view.last;
            out.viewChanged = true;
        }
        // Tested even if nothing moved: at the oldest of 130 bars, 130 < 129 + 5 still asks for
        // more, unless kReady is set.
        out.requestData = barCount < nav.view.last + FETCH_MARGIN && !kReady;
        return out;
    }
    // The first press after mouse tracking only settles the key cursor on the bar under the mouse;
    // it scrolls just when that is the leftmost slot and more than one bar is visible.
    const int k = slotUnderCursor(nav);
    c.mode = WhitePos_s::MODE_BAR;
    if (nav.view.last - k <= nav.view.first) {
        c.barIndex = nav.view.first;
    } else if (k == 0 && scrollOlder(nav, barCount)) {
        c.barIndex = nav.view.last;
        out.viewChanged = true;
        out.requestData = barCount < nav.view.last + FETCH_MARGIN && !kReady;
    } else {
        c.barIndex = nav.view.last - k;
    }
    return out;
}

KeyOutcome StepNewer(Nav& nav)
{
    KeyOutcome out;
    WhitePos_s& c = nav.cursor;
    if (!c.shown) {
        showKeyCursor(nav, nav.view.last);
        out.cursorAppeared = true;
        return out;
    }
    if (c.mode == WhitePos_s::MODE_BAR) {
        if (c.barIndex > nav.view.first) {
            c.barIndex -= 1;
        } else if (scrollNewer(nav)) {
            c.barIndex = nav.view.first;
            out.viewChanged = true;
        }
        return out;
    }
    const int k = slotUnderCursor(nav);
    c.mode = WhitePos_s::MODE_BAR;
    if (nav.view.last - k <= nav.view.first) {
        // Scroll before reading view.first, which the scroll lowers; at the newest bar nothing
        // scrolls and viewChanged stays false.
        out.viewChanged = scrollNewer(nav);
        c.barIndex = nav.view.first;
    } else {
        c.barIndex = nav.view.last - k;
    }
    return out;
}

bool CursorToEdge(Nav& nav, bool oldest)
{
    if (!nav.cursor.shown)
        return false;
    // Moves the cursor within the visible range without scrolling, and turns a mouse cursor into a
    // key cursor.
    showKeyCursor(nav, oldest ? nav.view.last : nav.view.first);
    return true;
}

KeyOutcome ZoomIn(Nav& nav, const std::vector<DayData_t>& bars, int width)
{
    KeyOutcome out;
    // Keeps count positive: 130 shrinks through 100, 70 and 40 to 10, and stays there.
    if (nav.count <= ZOOM_STEP)
        return out;
    nav.count -= ZOOM_STEP;
    // With no cursor shown viewMode is untouched, so an anchor set by an earlier zoom still
    // decides the range.
    if (nav.cursor.shown)
        anchorOnCursor(nav, bars);
    CalculateView(nav, bars, width);
    out.viewChanged = true;
    return out;
}

KeyOutcome ZoomOut(Nav& nav, const std::vector<DayData_t>& bars, int width, bool kReady)
{
    KeyOutcome out;
    // Checked before the addition, since signed overflow is undefined.
    if (nav.count > std::numeric_limits<int>::max() - ZOOM_STEP)
        return out;
    nav.count += ZOOM_STEP;
    // Compares with the enlarged count: going from 130 to 160 with 150 bars loaded asks for more.
    out.requestData = static_cast<int>(bars.size()) < nav.count && !kReady;
    if (nav.cursor.shown)
        anchorOnCursor(nav, bars);
    CalculateView(nav, bars, width);
    out.viewChanged = true;
    return out;
}

} // namespace KLine
