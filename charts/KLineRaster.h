#pragma once
// The pixels QPainter's raster engine sets for the narrow shapes of the
// K-line panes (bar bodies, shadows, volume bars), computed without a
// painter, as runs down the pixel columns. Each function answers for one
// shape drawn alone, by its own drawRect or drawLine call, on an image of
// the given size (ARGB32 premultiplied, no antialiasing, no transform, a
// solid opaque pen of width 0 or 1 with square caps). Checked against the
// painter over millions of random shapes; outside that domain they refuse.
//
//   std::vector<KLine::ColumnRun> runs;
//   if (!KLine::AppendRectPixels(rect, true, size, runs)) probeWithThePainter(rect);
//
// Any thread (no shared state).

#include <vector>

class QLineF;
class QRectF;
class QSize;

namespace KLine {

// A run of set pixels down one column, rows inclusive.
struct ColumnRun
{
    int column;
    int top;
    int bottom;
    bool operator<(const ColumnRun& o) const { return column != o.column ? column < o.column : top < o.top; }
};

// Appends the pixels of drawRect(rect), outlined, and filled with a solid
// brush when `filled`; the runs may overlap. False, with nothing appended,
// for a rectangle outside the checked domain: wider than 1.6 pixels, of
// negative size, a coordinate more than 64 pixels off the image or not
// finite, an image over 4,096 pixels a side, or a filled one with both its
// left and its top on (or a hair past) half pixels, where the painter's fill
// may set its top-left corner's pixel by a rule not known.
bool AppendRectPixels(const QRectF& rect, bool filled, const QSize& size, std::vector<ColumnRun>& runs);

// Appends the pixels of drawLine(line) for an upright line (x1 == x2),
// either way up, a point included. False, with nothing appended, for a
// slanted line or one outside the checked domain (as above).
bool AppendUprightLinePixels(const QLineF& line, const QSize& size, std::vector<ColumnRun>& runs);

} // namespace KLine
