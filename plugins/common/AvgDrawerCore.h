#pragma once
// What the two moving-average drawers share: the line table of a fixed
// number of slots, the drawer's own copy of the bars, the averages per line,
// the legend and the painting. The plug-in objects wrap it in their
// interfaces. GUI thread only.

#include <cstddef>
#include <vector>

#include <QList>
#include <QString>

#include "AvgLine.h"
#include "DrawerInterfaces.h"

class QRectF;
class QWidget;

namespace MovingAverage {

// The mean of bars j .. j + period - 1 for each bar j, summed in that order;
// 0 for the period - 1 oldest bars, and for every bar when the period is below
// 1 or not below the number of bars. values gets one entry per bar.
void Compute(const std::vector<KDrawerBar>& bars, double KDrawerBar::*field, int period,
             std::vector<double>& values);

// "%.2f " (or 3, 4 decimals) of the value; "0.00 " inside (-0.00001, 0.00001).
QString ValueText(double value, int priceDecimals);

} // namespace MovingAverage

class AvgDrawerCore final
{
public:
    // REQUIRES capacity > 0. field: the bar's value averaged (volume, close).
    AvgDrawerCore(std::size_t capacity, double KDrawerBar::*field);

    std::size_t Capacity() const { return m_lines.size(); }
    int LineCount() const { return m_lineCount; }
    const AvgLine* Lines() const { return m_lines.data(); }
    // Count clamped to 0..capacity; the first min(count, capacity) of lines
    // are taken. A line whose period changed, or that comes into use, has no
    // values until the next Calculate.
    void SetLines(int count, const AvgLine* lines);

    // Copies the bars (unless equal to the copy held) and recomputes each line
    // in use whose bars or period changed.
    void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int priceDecimals);
    void SetIndex(int barIndex) { m_cursorIndex = barIndex; }
    // "均线: ", then "<name>:<value> " per line, or "<name> " without a value
    // at the cursor.
    QList<LegendItem>* Legend();
    const std::vector<KDrawerBar>& Bars() const { return m_bars; }
    // Each line in its colour between bars whose values are both non-zero and
    // finite, value v at rect.bottom - (v - baseValue) * yScale. Nothing
    // without a pane; indices outside the values are skipped. Steps below a
    // pixel draw one upright segment per pixel column.
    void Paint(QWidget* pane, const QRectF& rect, double xStep, double baseValue, double yScale) const;

    const std::vector<double>& Values(std::size_t line) const;

private:
    void dropValues(std::size_t line);

    double KDrawerBar::*m_field;
    std::vector<AvgLine> m_lines;
    int m_lineCount = 0;
    std::vector<KDrawerBar> m_bars;
    int m_lastIndex = 0;
    int m_firstIndex = 0;
    int m_cursorIndex = 0;
    int m_priceDecimals = 2;
    std::vector<std::vector<double>> m_values;
    // The period each line's values were computed with; 0 for none.
    std::vector<int> m_computedDays;
    QList<LegendItem> m_legend;
};
