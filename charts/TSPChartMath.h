#pragma once
// The arithmetic of the security charts, apart from their widgets: the value
// grid of a pane, the time-share chart's layout (rows, minutes to x, prices
// and volumes to y) and its two scalings, live and editing.
//
//   TSPChart::Layout layout(800, 460, 240);
//   TSPChart::Scale s = TSPChart::ComputeLiveScale(in, layout.height);
//   double y = s.PriceY(10.2);    // pixel row of the price
//   auto labels = TSPChart::GridLabels(s, 2);  // the texts beside each row
//
// Pure functions; any thread.

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "QuoteRecords.h"
#include "QuoteViewStyles.h"

// A value grid: step, first line value and line count.
struct GridStep
{
    double step = 0;
    double first = 0;
    int count = 0;
};

// The grid of [minimum, maximum] over `pixels` rows: the first candidate step
// (0.001, 0.002, 0.0025, 0.005 times 10^k, k = 0..19) whose lines lie 20 to 40
// pixels apart; none for an empty or inverted range or when no step fits.
std::optional<GridStep> ComputeGridStep(double minimum, double maximum, int pixels);

namespace TSPChart {

constexpr int LEFT_MARGIN = 60;
constexpr int RIGHT_MARGIN = 50;
constexpr int TOP_MARGIN = 20;
constexpr int BOTTOM_MARGIN = 20;
// The row counts live with the views' other constants; the layout reads
// ViewConstants::TSPGridRows, the two panes' rows, by that name.
constexpr int PRICE_ROWS = static_cast<int>(ViewConstants::TSP_PRICE_ROWS);
constexpr int VOLUME_ROWS = static_cast<int>(ViewConstants::TSP_VOLUME_ROWS);
static_assert(PRICE_ROWS + VOLUME_ROWS == ViewConstants::TSPGridRows, "whole rows");
constexpr int CENTRE_ROW = PRICE_ROWS / 2;
// Narrower or lower charts draw no grid, labels or lines: 362 x 40.
constexpr double MIN_GRID_WIDTH = ViewConstants::TSPGridRows * 12 + LEFT_MARGIN + RIGHT_MARGIN;
constexpr int MIN_GRID_HEIGHT = TOP_MARGIN + BOTTOM_MARGIN;
// Prices below this are "no price" (futures minutes without a trade).
constexpr double NO_PRICE = 0.0001;

// Where things lie on a chart of width x height with `minutes` on its axis.
class Layout
{
public:
    Layout(int width, int height, int minutes) : m_width(width), m_height(height), m_minutes(minutes) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Minutes() const { return m_minutes; }
    // Grid and lines need the size and an axis (a market without sessions has none).
    bool CanDraw() const { return m_width > MIN_GRID_WIDTH && m_height > MIN_GRID_HEIGHT && m_minutes > 0; }
    double RowHeight() const { return (m_height - 40.0) / ViewConstants::TSPGridRows; }
    double RowY(int row) const { return TOP_MARGIN + row * RowHeight(); }
    // The horizontal grid lines 0 to TSPGridRows; the middle of the price
    // pane (7) and the border between the panes (14) are 2 pixels wide.
    static constexpr int GridLineCount() { return static_cast<int>(ViewConstants::TSPGridRows) + 1; }
    static constexpr int GridLineWidth(int line) { return line == CENTRE_ROW || line == PRICE_ROWS ? 2 : 1; }
    // Pixels per minute; 0 without an axis.
    double XStep() const { return m_minutes > 0 ? (m_width - 110.0) / m_minutes : 0; }
    double X(int minute) const { return LEFT_MARGIN + minute * XStep(); }
    double PriceAreaHeight() const { return (m_height - 40.0) * PRICE_ROWS / ViewConstants::TSPGridRows; }
    double VolumeAreaHeight() const { return (m_height - 40.0) * VOLUME_ROWS / ViewConstants::TSPGridRows; }
    QRectF PriceArea() const;
    QRectF VolumeArea() const;

private:
    int m_width;
    int m_height;
    int m_minutes;
};

// The result of a scaling.
struct Scale
{
    double range = 0;        // R: price span of the price area
    double centre = 0;       // C: the reference price, on the middle row
    uint32_t volumeMax = 0;  // V: the volume at the top of the volume area
    int64_t volumeTotal = 0; // 0 suppresses the average line
    double maximum = 0;
    double minimum = 0;
    double priceScale = 0;   // pixels per price unit; 0 when R is not positive
    double volumeScale = 0;  // pixels per volume unit; 0 when V is 0

    double PriceY(double price) const { return (centre + range / 2 - price) * priceScale + TOP_MARGIN; }
    double VolumeY(int height, double volume) const { return height - BOTTOM_MARGIN - volume * volumeScale; }
};

// The ranges the overlays asked for, merged by the scalings.
struct OverlayRanges
{
    std::optional<std::pair<double, double>> price;  // low, high
    std::optional<double> volume;                    // high
};

struct LiveInput
{
    const std::list<TSPData_t>* points = nullptr;
    double reference = 0;
    bool futures = false;
    int priceDecimals = 2;
    OverlayRanges overlays;
};

// Mode 0. Volumes are read unsigned.
Scale ComputeLiveScale(const LiveInput& in, int height);

struct EditInput
{
    const std::list<TSPData_t>* points = nullptr;
    const std::list<double>* prices = nullptr;     // the drawn prices
    const std::list<unsigned>* volumes = nullptr;  // the drawn volumes
    int mode = 1;                                  // 1 prices, 2 volumes
    double previousClose = 0;
};

// Modes 1 and 2 (the simulator's editing).
Scale ComputeEditScale(const EditInput& in, int height);

// The least price range by decimals: 0.014 for 3, 0.0014 for 4, else 0.14.
double LeastRange(int priceDecimals);

// The texts beside one grid row: left of the grid and right of it (null
// where the row has none), in the row's colour.
struct GridLabel
{
    QString left;
    QString right;
    QColor colour;
};

// One label per row from 0 to TSPGridRows - 1. The price rows k < 14 read
// P(k) = C + R / 2 - k * R / 14 in the price decimals and, right, the
// distance from the centre row |7 - k| * R / C / 14 * 100 followed by "%"
// (none for C <= 0), red above the centre, neutral on it, green below; the
// volume rows 14 + k read V - k * trunc(V / 7) on both sides, in yellow.
std::vector<GridLabel> GridLabels(const Scale& s, int priceDecimals);

// One edited point: the list keeps `index` values, the last being `value`:
// points after it are dropped, a gap before it takes the same value; never
// more than `limit`.
template <typename T>
void EditList(std::list<T>& list, int index, T value, int limit)
{
    while (static_cast<int>(list.size()) > index)
        list.pop_back();
    while (static_cast<int>(list.size()) <= index && static_cast<int>(list.size()) < limit)
        list.push_back(value);
}

} // namespace TSPChart
