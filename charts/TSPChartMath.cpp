/*
 * Turns intraday points, overlay spans and hand-drawn curves into the numbers a price-over-volume
 * chart is painted with. Live and edit scales both keep the reference price in the middle, gather
 * extremes through takeInPoint, and settle the range and volume maximum before finishScales
 * derives pixels per unit from them. The row labels are then read off a finished scale, whose
 * centre, range and volume maximum they need. The grid step search stands apart and works from a
 * plain minimum, maximum and pixel height.
 */
#include "TSPChartMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CommonFunction.h"
#include "GUIFunction.h"

namespace {

// A hair wider than 20 to 40, so that rounding cannot drop a spacing lying exactly on a bound.
// Neighbouring candidate steps differ by a factor of 2 at most, so none can jump over this window.
constexpr double GRID_MIN_SPACING = 19.9999;
constexpr double GRID_MAX_SPACING = 40.0001;
constexpr int GRID_PASSES = 20;
constexpr double FLAT_RANGE_FRACTION = 0.02;
constexpr uint32_t FLAT_VOLUME_MAX = 32;
constexpr double TSP_START_MINIMUM = 99999999;
constexpr double AVERAGE_LOW = 0.1;
constexpr double AVERAGE_HIGH = 1.5;
constexpr double AVERAGE_FLOOR = 0.0011;

// An average far off the price is a bad record: it neither widens the range
// nor draws.
bool averageTakesPart(const TSPData_t& p)
{
    // Both bounds are strict: at a price of 10 the average must lie between 1 and 15. A price of 0
    // or less admits no average, nor does a NaN on either side.
    return AVERAGE_LOW * p.price < p.average && p.average < AVERAGE_HIGH * p.price;
}

void takeInPoint(const TSPData_t& p, TSPChart::Scale& s, bool futures)
{
    // Open interest is a running figure, so the last point's value stands; volumes are summed.
    if (futures)
        s.volumeTotal = p.openInterest;
    else
        s.volumeTotal += p.volume;
    // The running value goes first: std::max and std::min then keep it when the price is NaN.
    s.maximum = std::max(s.maximum, p.price);
    s.minimum = std::min(s.minimum, p.price);
    s.volumeMax = std::max(s.volumeMax, static_cast<uint32_t>(p.volume));
    if (averageTakesPart(p)) {
        s.maximum = std::max(s.maximum, p.average);
        // A tiny average may still raise the maximum, but must not drag the minimum towards zero.
        if (p.average > AVERAGE_FLOOR)
            s.minimum = std::min(s.minimum, p.average);
    }
}

// A volume maximum from a double: saturated into 32 bits, NaN as 0.
uint32_t toVolume(double v)
{
    if (!(v > 0))
        return 0;
    // Tested before the cast, as converting a double beyond 32 bits is undefined.
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(v);
}

void finishScales(TSPChart::Scale& s, int height)
{
    const double priceHeight = (height - 40.0) * TSPChart::PRICE_ROWS / ViewConstants::TSPGridRows;
    const double volumeHeight = (height - 40.0) * TSPChart::VOLUME_ROWS / ViewConstants::TSPGridRows;
    // A flat or infinite range gives scale 0 instead of a division by zero.
    s.priceScale = s.range > 0 && std::isfinite(s.range) ? priceHeight / s.range : 0;
    s.volumeScale = s.volumeMax > 0 ? volumeHeight / s.volumeMax : 0;
}

} // namespace

std::optional<GridStep> ComputeGridStep(double minimum, double maximum, int pixels)
{
    // Written as a negation so that NaN bounds are refused along with empty and reversed ones.
    if (!(minimum < maximum))
        return std::nullopt;
    const double range = maximum - minimum;
    double candidates[] = {0.001, 0.002, 0.0025, 0.005};
    for (int pass = 0; pass < GRID_PASSES; ++pass) {
        for (double s : candidates) {
            // Pixels between two lines at this step. From 10 to 12 over 300 pixels, 0.1 gives 15,
            // too tight, and 0.2 gives 30: the first line is then at 10.2 and the count is 10.
            const double spacing = pixels / (range / s);
            if (spacing >= GRID_MIN_SPACING && spacing <= GRID_MAX_SPACING) {
                GridStep g;
                g.step = s;
                g.first = s * (std::trunc(minimum / s) + 1);
                const double count = std::trunc(range / s);
                g.count = count > 0 && count < 1e6 ? static_cast<int>(count) : 0;
                return g;
            }
        }
        for (double& s : candidates)
            s *= 10;
    }
    return std::nullopt;
}

namespace TSPChart {

QRectF Layout::PriceArea() const
{
    return QRectF(QPointF(LEFT_MARGIN, TOP_MARGIN),
                  QPointF(m_width - RIGHT_MARGIN, TOP_MARGIN + PriceAreaHeight()));
}

QRectF Layout::VolumeArea() const
{
    // Starts at the bottom edge of PriceArea, so a change of the price height moves both areas
    // together.
    return QRectF(QPointF(LEFT_MARGIN, TOP_MARGIN + PriceAreaHeight()),
                  QPointF(m_width - RIGHT_MARGIN, m_height - BOTTOM_MARGIN));
}

double LeastRange(int priceDecimals)
{
    if (priceDecimals == 3)
        return 0.014;
    if (priceDecimals == 4)
        return 0.0014;
    return 0.14;
}

std::vector<GridLabel> GridLabels(const Scale& s, int priceDecimals)
{
    std::vector<GridLabel> labels;
    labels.reserve(PRICE_ROWS + VOLUME_ROWS);
    const double c = s.centre;
    const double r = s.range;
    // A reference of 0 or less has no percentage.
    const bool percent = c > 0;
    // The share of the reference one row spans: a range of 2 around 10 is 20 percent, split over
    // the price rows.
    const double q = percent ? r / c / PRICE_ROWS : 0;
    const QString percentSign = QStringLiteral("%");
    for (int k = 0; k < PRICE_ROWS; ++k) {
        GridLabel label;
        label.left = StrToQStr(CommonFunction::DoubleToStr(c + r / 2 - k * r / PRICE_ROWS, priceDecimals));
        // The distance from the centre row carries no sign; the colour tells rises from falls.
        if (percent)
            label.right = StrToQStr(CommonFunction::DoubleToStr2(std::abs(CENTRE_ROW - k) * q * 100)) + percentSign;
        label.colour = k < CENTRE_ROW    ? ViewConstants::UpColour()
                       : k == CENTRE_ROW ? ViewConstants::NeutralColour()
                                         : ViewConstants::DownColour();
        labels.push_back(label);
    }
    const uint32_t v = s.volumeMax;
    // Whole division drops the remainder, so k * d stays below v and the unsigned subtraction
    // cannot wrap. A maximum smaller than the row count gives d = 0 and the same label on each
    // row.
    const uint32_t d = v / VOLUME_ROWS;
    for (int k = 0; k < VOLUME_ROWS; ++k) {
        const QString volume = StrToQStr(CommonFunction::ULongToStr(v - static_cast<uint32_t>(k) * d));
        labels.push_back(GridLabel{volume, volume, ViewConstants::VolumeColour()});
    }
    return labels;
}

Scale ComputeLiveScale(const LiveInput& in, int height)
{
    Scale s;
    s.centre = in.reference;
    // Starting both extremes at the reference keeps it inside the span even if all prices lie on
    // one side.
    s.maximum = s.minimum = in.reference;
    if (in.points) {
        for (const TSPData_t& p : *in.points) {
            if (in.futures && p.price < NO_PRICE)
                continue;
            takeInPoint(p, s, in.futures);
        }
    }
    if (in.overlays.price) {
        s.minimum = std::min(s.minimum, in.overlays.price->first);
        s.maximum = std::max(s.maximum, in.overlays.price->second);
    }
    if (s.maximum == s.centre && s.minimum == s.centre) {
        // Nothing moved off the reference: 2 percent of it, so 10 gives 0.2. A reference of 5
        // gives 0.1, which the least range below lifts to 0.14 at two decimals.
        s.range = s.centre * FLAT_RANGE_FRACTION;
        s.volumeMax = std::max(s.volumeMax, FLAT_VOLUME_MAX);
    } else {
        // Twice the larger deviation keeps the reference centred: 10 with extremes 9.8 and 10.5
        // gives 1.0, from 9.5 to 10.5.
        s.range = 2 * std::max(s.maximum - s.centre, s.centre - s.minimum);
    }
    if (in.overlays.volume)
        s.volumeMax = toVolume(std::max(static_cast<double>(s.volumeMax), *in.overlays.volume));
    // Also catches a NaN range from a bad overlay.
    if (!(s.range >= LeastRange(in.priceDecimals)))
        s.range = LeastRange(in.priceDecimals);
    finishScales(s, height);
    return s;
}

Scale ComputeEditScale(const EditInput& in, int height)
{
    Scale s;
    s.centre = in.previousClose;
    s.maximum = 0;
    s.minimum = TSP_START_MINIMUM;
    // A drawn curve replaces the stored one. Modes 1 and 2 count prices or volumes as drawn even
    // before a value exists.
    const bool pricesDrawn = (in.prices && !in.prices->empty()) || in.mode == 1;
    const bool volumesDrawn = (in.volumes && !in.volumes->empty()) || in.mode == 2;
    bool anyPrice = false;
    if (in.points && !(pricesDrawn && volumesDrawn)) {
        for (const TSPData_t& p : *in.points) {
            // A scratch scale, since takeInPoint updates prices and volumes together and only the
            // side not drawn may be copied back.
            Scale one;
            one.maximum = s.maximum;
            one.minimum = s.minimum;
            takeInPoint(p, one, false);
            if (!pricesDrawn) {
                s.maximum = one.maximum;
                s.minimum = one.minimum;
                anyPrice = true;
            }
            if (!volumesDrawn) {
                s.volumeMax = std::max(s.volumeMax, static_cast<uint32_t>(p.volume));
                s.volumeTotal += p.volume;
            }
        }
    }
    if (pricesDrawn && in.prices) {
        for (double v : *in.prices) {
            s.maximum = std::max(s.maximum, v);
            // Zeros and negatives count as drawn but cannot pull the minimum down.
            if (v > 0)
                s.minimum = std::min(s.minimum, v);
            anyPrice = true;
        }
    }
    // Nothing drawn or stored yet: the range is the flat day's, not the
    // span from 0 to the start value of the minimum.
    if (!anyPrice)
        s.maximum = s.minimum = s.centre;
    if (pricesDrawn) {
        // Headroom of 1 percent, or 0.001 where that is more: 10.5 becomes 10.605, and 0.05
        // becomes 0.051.
        s.maximum = s.maximum * 0.01 > 0.001 ? s.maximum * 1.01 : s.maximum + 0.001;
        s.minimum = s.minimum * 0.01 > 0.001 ? s.minimum * 0.99 : s.minimum - 0.001;
    }
    if (volumesDrawn) {
        s.volumeMax = 0;
        s.volumeTotal = 0;
        if (in.volumes) {
            for (unsigned v : *in.volumes) {
                s.volumeMax = std::max<uint32_t>(s.volumeMax, v);
                s.volumeTotal += v;
            }
        }
        // The total is lifted too, or the test for a zero total below would discard the drawn
        // prices' range.
        if (s.volumeTotal == 0)
            s.volumeMax = FLAT_VOLUME_MAX, s.volumeTotal = FLAT_VOLUME_MAX;
        // Headroom again: 32 becomes 33 and 1000 becomes 1010. Adding 1 happens only up to about
        // 100, and toVolume saturates the larger results, so neither branch overflows.
        s.volumeMax = s.volumeMax * 0.01 > 1 ? toVolume(s.volumeMax * 1.01) : s.volumeMax + 1;
    }
    if (s.volumeTotal == 0) {
        s.range = s.centre * FLAT_RANGE_FRACTION;
        s.volumeMax = FLAT_VOLUME_MAX;
    } else {
        // Negative when only zeros were drawn around a centre such as 10, as the minimum never
        // left its start value; the test below then falls back to the flat range.
        const double half = std::max(s.maximum - s.centre, s.centre - s.minimum);
        s.range = half < 0.0001 ? s.centre * FLAT_RANGE_FRACTION : 2 * half;
    }
    finishScales(s, height);
    return s;
}

} // namespace TSPChart
