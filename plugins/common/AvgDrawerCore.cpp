/*
 * Averages one field of a bar series over the period of every line in use and turns the results
 * into legend text and pen strokes. Bars run from the newest at index 0 to the oldest. SetLines
 * and Calculate maintain the values kept per slot; Legend and Paint only read them, so a line
 * whose period changed shows neither value nor stroke until Calculate has run again. The index
 * range and the decimals also come from the last Calculate.
 */
#include "AvgDrawerCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QVector>
#include <QWidget>

namespace {

constexpr double ZERO_BAND = 0.00001;

QColor legendHeadColour() { return QColor(230, 230, 230); }

// Bytes are compared, so bars count as equal only when they are the same bit for bit; a difference
// merely costs a recalculation. The empty test keeps memcmp away from null data pointers.
bool sameBars(const std::vector<KDrawerBar>& a, const std::vector<KDrawerBar>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(KDrawerBar)) == 0);
}

// Zero is what Compute leaves for a bar without a full period, so an average of exactly zero
// breaks the line as well.
bool drawable(double v) { return v != 0 && std::isfinite(v); }

} // namespace

namespace MovingAverage {

void Compute(const std::vector<KDrawerBar>& bars, double KDrawerBar::*field, int period,
             std::vector<double>& values)
{
    const std::size_t n = bars.size();
    values.assign(n, 0.0);
    // A period of 0 would divide 0 by 0; a negative one, taken unsigned, is
    // never below the count anyway.
    if (period < 1 || static_cast<std::size_t>(period) >= n)
        return;
    const std::size_t p = static_cast<std::size_t>(period);
    // With 5 bars and a period of 3, j runs from 0 to 2 and entries 3 and 4 keep their zero. Each
    // sum starts afresh, so rounding errors do not build up along the series.
    for (std::size_t j = 0; j + p <= n; ++j) {
        double sum = bars[j].*field;
        for (std::size_t k = j + 1; k < j + p; ++k)
            sum += bars[k].*field;
        values[j] = sum / period;
    }
}

QString ValueText(double value, int priceDecimals)
{
    if (value > -ZERO_BAND && value < ZERO_BAND)
        return QStringLiteral("0.00 ");
    if (priceDecimals == 3)
        return QString::asprintf("%.3f ", value);
    if (priceDecimals == 4)
        return QString::asprintf("%.4f ", value);
    return QString::asprintf("%.2f ", value);
}

} // namespace MovingAverage

AvgDrawerCore::AvgDrawerCore(std::size_t capacity, double KDrawerBar::*field)
    : m_field(field), m_lines(capacity), m_values(capacity), m_computedDays(capacity, 0)
{
}

void AvgDrawerCore::SetLines(int count, const AvgLine* lines)
{
    const int clamped = std::clamp(count, 0, static_cast<int>(m_lines.size()));
    for (int i = 0; i < clamped; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i);
        // Compares with the old line count, which is why m_lineCount changes only after the loop.
        // Cutting 3 lines to 1 and going back to 3 drops slots 1 and 2 even with equal periods; a
        // new colour or name alone keeps the values.
        if (i >= m_lineCount || lines[i].days != m_lines[slot].days)
            dropValues(slot);
        m_lines[slot] = lines[i];
    }
    m_lineCount = clamped;
}

void AvgDrawerCore::dropValues(std::size_t line)
{
    m_values[line].clear();
    m_computedDays[line] = 0;
}

void AvgDrawerCore::Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int priceDecimals)
{
    m_lastIndex = lastIndex;
    m_firstIndex = firstIndex;
    m_priceDecimals = priceDecimals;
    static const std::vector<KDrawerBar> none;
    const std::vector<KDrawerBar>& given = bars ? *bars : none;
    if (!sameBars(given, m_bars)) {
        m_bars = given;
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            dropValues(i);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_lineCount); ++i) {
        // A period below 1 gives zeros, never "computed": mark it so with -1.
        const int days = m_lines[i].days;
        const int mark = days >= 1 ? days : -1;
        // A dropped slot holds 0 and mark is never 0, so the slot is recomputed even when there
        // are no bars and both sizes match at 0.
        if (m_computedDays[i] == mark && m_values[i].size() == m_bars.size())
            continue;
        MovingAverage::Compute(m_bars, m_field, days, m_values[i]);
        m_computedDays[i] = mark;
    }
}

// The list is a member rebuilt by each call: the core keeps ownership, and the contents last until
// the next call.
QList<LegendItem>* AvgDrawerCore::Legend()
{
    m_legend.clear();
    m_legend.append(LegendItem{QStringLiteral("均线: "), legendHeadColour()});
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_lineCount); ++i) {
        const AvgLine& line = m_lines[i];
        const std::vector<double>& values = m_values[i];
        QString text;
        // Both places are filled by one arg call, so a name that itself contains %2 stays as it
        // is.
        if (m_cursorIndex >= 0 && static_cast<std::size_t>(m_cursorIndex) < values.size())
            text = QStringLiteral("%1:%2 ").arg(line.name, MovingAverage::ValueText(values[static_cast<std::size_t>(m_cursorIndex)], m_priceDecimals));
        else
            text = QStringLiteral("%1 ").arg(line.name);
        m_legend.append(LegendItem{text, line.color});
    }
    return &m_legend;
}

void AvgDrawerCore::Paint(QWidget* pane, const QRectF& rect, double xStep, double baseValue, double yScale) const
{
    if (!pane)
        return;
    QPainter painter(pane);
    QVector<QLineF> segments;
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_lineCount); ++i) {
        const std::vector<double>& values = m_values[i];
        // Segment r joins bars r + 1 and r: both must be values we hold.
        const long top = std::min<long>(m_lastIndex - 1, static_cast<long>(values.size()) - 2);
        const long bottom = std::max(m_firstIndex, 0);
        // Higher indices are older and lie further left: with m_lastIndex 50, left 10 and xStep 4,
        // bar 50 is at 10 and bar 48 at 18.
        const auto xOf = [&](long r) { return rect.left() + (m_lastIndex - r) * xStep; };
        const auto yOf = [&](double v) { return rect.bottom() - (v - baseValue) * yScale; };
        segments.clear();
        if (xStep >= 1) {
            for (long r = top; r >= bottom; --r) {
                const double older = values[static_cast<std::size_t>(r + 1)];
                const double newer = values[static_cast<std::size_t>(r)];
                if (!drawable(older) || !drawable(newer))
                    continue;
                segments.append(QLineF(xOf(r + 1), yOf(older), xOf(r), yOf(newer)));
            }
        } else {
            // Bars narrower than a pixel: one upright segment per pixel
            // column, from the lowest to the highest point of the line in
            // it and the point before, which joins it to the column left of
            // it. The same pixels to the eye for a fraction of the segments.
            bool open = false;
            long column = 0;
            double low = 0;
            double high = 0;
            double last = 0;
            const auto close = [&] {
                if (open)
                    segments.append(QLineF(column, low, column, high));
                open = false;
            };
            for (long r = top; r >= bottom; --r) {
                const double older = values[static_cast<std::size_t>(r + 1)];
                const double newer = values[static_cast<std::size_t>(r)];
                if (!drawable(older) || !drawable(newer)) {
                    // A gap ends the column here, so the points on its two sides are not joined.
                    close();
                    continue;
                }
                if (!open) {
                    open = true;
                    column = std::lround(std::floor(xOf(r + 1) + 0.5));
                    low = high = last = yOf(older);
                }
                const double y = yOf(newer);
                const long at = std::lround(std::floor(xOf(r) + 0.5));
                // With left 0 and xStep 0.5, five bars fall in columns 0, 1, 1, 2, 2. For y of 10,
                // 12, 11, 15, 14 the strokes are 10-10 in column 0, 10-12 in column 1 and 11-15 in
                // column 2: each new column starts from the last y of the one before.
                if (at != column) {
                    close();
                    open = true;
                    column = at;
                    low = high = last;
                }
                low = std::min(low, y);
                high = std::max(high, y);
                last = y;
            }
            close();
        }
        // Width 0 makes a cosmetic pen, one pixel wide whatever the painter's transform.
        painter.setPen(QPen(m_lines[i].color, 0, Qt::SolidLine));
        painter.drawLines(segments);
    }
}

const std::vector<double>& AvgDrawerCore::Values(std::size_t line) const
{
    static const std::vector<double> none;
    return line < m_values.size() ? m_values[line] : none;
}
