#include "KLineRaster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <QLineF>
#include <QRectF>
#include <QSize>

namespace KLine {

namespace {

// The domain the rules were checked in against the painter.
constexpr double MAX_RECT_WIDTH = 1.6;
constexpr double MAX_OFF_IMAGE = 64;
constexpr int MAX_IMAGE_SIDE = 4096;
// The painter takes two coordinates this close, relative to the smaller
// (absolute at zero), for one.
constexpr double SAME_COORDINATE = 1e-12;

// Directions of a stepped edge, as bits: the reverse of a direction is the
// other bit of its mask.
constexpr int TOP_TO_BOTTOM = 1;
constexpr int BOTTOM_TO_TOP = 2;
constexpr int LEFT_TO_RIGHT = 4;
constexpr int RIGHT_TO_LEFT = 8;
constexpr int VERTICAL = TOP_TO_BOTTOM | BOTTOM_TO_TOP;
constexpr int HORIZONTAL = LEFT_TO_RIGHT | RIGHT_TO_LEFT;
constexpr int CAP_BEGIN = 1;
constexpr int CAP_END = 2;
constexpr int NO_PIXEL = INT_MIN;

// The painter's rounding: halves up, computed in doubles (so a hair below
// a half that the sum rounds up goes up too).
int roundHalfUp(double d)
{
    return d >= 0.0 ? int(d + 0.5) : int(d - double(int(d - 1)) + 0.5) + int(d - 1);
}

// 26.6 fixed point, truncated toward zero.
int fixed(double v) { return static_cast<int>(v * 64.); }

// 16.16 slope, truncated toward zero.
int slope(int d, int over)
{
    if (std::abs(d) > 0x7fff)
        return static_cast<int>((static_cast<long long>(d) << 16) / over);
    return (d * 65536) / over;
}

int swapCaps(int caps) { return ((caps & CAP_BEGIN) ? CAP_END : 0) | ((caps & CAP_END) ? CAP_BEGIN : 0); }

// A square cap takes half a pixel off the start and adds half a pixel to
// the end of the stepped range.
void capAdjust(int caps, int& from, int& to, int& minor, int inc)
{
    if (caps & CAP_BEGIN) {
        from -= 32;
        minor -= inc >> 1;
    }
    if (caps & CAP_END)
        to += 32;
}

// The painter's one-pixel outline of one drawRect or drawLine: each edge
// stepped along its longer axis in fixed point, pixel centres rounded
// half up, the joins of consecutive edges mended from the last pixel set
// (a repeated pixel skipped, a gap filled), and lines clipped a pixel
// beyond the image before stepping.
class Outline
{
public:
    Outline(const QSize& size, std::vector<ColumnRun>& runs)
        : m_width(size.width()), m_height(size.height()), m_xMin(-1), m_xMax(size.width() + 1), m_yMin(-1),
          m_yMax(size.height() + 1), m_runs(runs)
    {
    }

    void Pixel(int x, int y)
    {
        if (x < 0 || x >= m_width || y < 0 || y >= m_height)
            return;
        if (!m_runs.empty()) {
            ColumnRun& last = m_runs.back();
            if (last.column == x && y >= last.top - 1 && y <= last.bottom + 1) {
                last.top = std::min(last.top, y);
                last.bottom = std::max(last.bottom, y);
                return;
            }
        }
        m_runs.push_back({x, y, y});
    }

    void Column(int x, int top, int bottom)
    {
        if (x < 0 || x >= m_width)
            return;
        top = std::max(top, 0);
        bottom = std::min(bottom, m_height - 1);
        if (top <= bottom)
            m_runs.push_back({x, top, bottom});
    }

    // The last pixel of the edge that closes a path, so that its first
    // edge joins it.
    void SeedFromClosingEdge(double rx1, double ry1, double rx2, double ry2)
    {
        if (clip(rx1, ry1, rx2, ry2))
            return;
        int x1 = fixed(rx1), y1 = fixed(ry1), x2 = fixed(rx2), y2 = fixed(ry2);
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        if (dx < dy) {
            const bool swapped = y1 > y2;
            if (swapped) {
                std::swap(y1, y2);
                std::swap(x1, x2);
            }
            const int xinc = slope(x2 - x1, y2 - y1);
            int x = x1 * 1024;
            const int y = (y1 + 32) >> 6;
            const int ys = (y2 + 32) >> 6;
            if (y == ys)
                return;
            x += ((y * 64) + 32 - y1) * xinc >> 6;
            if (swapped) {
                m_lastX = x >> 16;
                m_lastY = y;
                m_lastDir = BOTTOM_TO_TOP;
            } else {
                m_lastX = (x + (ys - y - 1) * xinc) >> 16;
                m_lastY = ys - 1;
                m_lastDir = TOP_TO_BOTTOM;
            }
            m_lastAxisAligned = std::abs(xinc) < (1 << 14);
            return;
        }
        if (!dx)
            return;
        const bool swapped = x1 > x2;
        if (swapped) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int yinc = slope(y2 - y1, x2 - x1);
        int y = y1 * 1024;
        const int x = (x1 + 32) >> 6;
        const int xs = (x2 + 32) >> 6;
        if (x == xs)
            return;
        y += ((x * 64) + 32 - x1) * yinc >> 6;
        if (swapped) {
            m_lastX = x;
            m_lastY = y >> 16;
            m_lastDir = RIGHT_TO_LEFT;
        } else {
            m_lastX = xs - 1;
            m_lastY = (y + (xs - x - 1) * yinc) >> 16;
            m_lastDir = LEFT_TO_RIGHT;
        }
        m_lastAxisAligned = std::abs(yinc) < (1 << 14);
    }

    // One edge; false when it set nothing though it could have (an upright
    // one shorter than its rounding), and the next edge then starts where
    // this one started.
    bool Edge(double rx1, double ry1, double rx2, double ry2, int caps)
    {
        if (clip(rx1, ry1, rx2, ry2))
            return true;
        int x1 = fixed(rx1), y1 = fixed(ry1), x2 = fixed(rx2), y2 = fixed(ry2);
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        if (dx < dy)
            return stepDown(x1, y1, x2, y2, caps);
        if (!dx)
            return true;
        return stepAcross(x1, y1, x2, y2, caps);
    }

private:
    // Clips to a pixel beyond the image; true when nothing is left.
    bool clip(double& x1, double& y1, double& x2, double& y2)
    {
        if (x1 < m_xMin) {
            if (x2 <= m_xMin)
                return clipped();
            y1 += (y2 - y1) / (x2 - x1) * (m_xMin - x1);
            x1 = m_xMin;
        } else if (x1 > m_xMax) {
            if (x2 >= m_xMax)
                return clipped();
            y1 += (y2 - y1) / (x2 - x1) * (m_xMax - x1);
            x1 = m_xMax;
        }
        if (x2 < m_xMin) {
            m_lastX = NO_PIXEL;
            y2 += (y2 - y1) / (x2 - x1) * (m_xMin - x2);
            x2 = m_xMin;
        } else if (x2 > m_xMax) {
            m_lastX = NO_PIXEL;
            y2 += (y2 - y1) / (x2 - x1) * (m_xMax - x2);
            x2 = m_xMax;
        }
        if (y1 < m_yMin) {
            if (y2 <= m_yMin)
                return clipped();
            x1 += (x2 - x1) / (y2 - y1) * (m_yMin - y1);
            y1 = m_yMin;
        } else if (y1 > m_yMax) {
            if (y2 >= m_yMax)
                return clipped();
            x1 += (x2 - x1) / (y2 - y1) * (m_yMax - y1);
            y1 = m_yMax;
        }
        if (y2 < m_yMin) {
            m_lastX = NO_PIXEL;
            x2 += (x2 - x1) / (y2 - y1) * (m_yMin - y2);
            y2 = m_yMin;
        } else if (y2 > m_yMax) {
            m_lastX = NO_PIXEL;
            x2 += (x2 - x1) / (y2 - y1) * (m_yMax - y2);
            y2 = m_yMax;
        }
        return false;
    }

    bool clipped()
    {
        m_lastX = NO_PIXEL;
        return true;
    }

    // An edge longer down than across: one pixel a row.
    bool stepDown(int x1, int y1, int x2, int y2, int caps)
    {
        int dir = TOP_TO_BOTTOM;
        const bool swapped = y1 > y2;
        if (swapped) {
            std::swap(y1, y2);
            std::swap(x1, x2);
            caps = swapCaps(caps);
            dir = BOTTOM_TO_TOP;
        }
        const int xinc = slope(x2 - x1, y2 - y1);
        int x = x1 * 1024;
        // Going back over the edge before takes a cap at the turn.
        if ((m_lastDir ^ VERTICAL) == dir)
            caps |= swapped ? CAP_END : CAP_BEGIN;
        capAdjust(caps, y1, y2, x, xinc);
        int y = (y1 + 32) >> 6;
        int ys = (y2 + 32) >> 6;
        const int round = xinc > 0 ? 32 : 0;
        if ((caps & CAP_BEGIN) && m_lastY == y + 1)
            ++y;
        if (y == ys)
            return false;
        x += ((y * 64) + round - y1) * xinc >> 6;
        int firstX = x >> 16;
        int firstY = y;
        int lastX = (x + (ys - y - 1) * xinc) >> 16;
        int lastY = ys - 1;
        if (swapped) {
            std::swap(firstX, lastX);
            std::swap(firstY, lastY);
        }
        const bool axisAligned = std::abs(xinc) < (1 << 14);
        if (m_lastX != NO_PIXEL) {
            if (firstX == m_lastX && firstY == m_lastY) {
                if (swapped) {
                    --ys;
                } else {
                    ++y;
                    x += xinc;
                }
            } else if (m_lastDir != dir
                       && ((axisAligned && m_lastAxisAligned && m_lastX != firstX && m_lastY != firstY)
                           || std::abs(m_lastX - firstX) > 1 || std::abs(m_lastY - firstY) > 1)) {
                if (swapped) {
                    ++ys;
                } else {
                    --y;
                    x -= xinc;
                }
            } else if (m_lastDir == dir && std::abs(m_lastX - firstX) <= 1 && std::abs(m_lastY - firstY) > 1) {
                x += xinc >> 1;
                lastX = swapped ? x >> 16 : (x + (ys - y - 1) * xinc) >> 16;
            }
        }
        m_lastDir = dir;
        m_lastAxisAligned = axisAligned;
        // At least one pixel, even where the join took the edge's only one.
        if (xinc == 0) {
            Column(x >> 16, y, std::max(y, ys - 1));
        } else {
            do {
                Pixel(x >> 16, y);
                x += xinc;
            } while (++y < ys);
        }
        m_lastX = lastX;
        m_lastY = lastY;
        return true;
    }

    // An edge longer across than down: one pixel a column.
    bool stepAcross(int x1, int y1, int x2, int y2, int caps)
    {
        int dir = LEFT_TO_RIGHT;
        const bool swapped = x1 > x2;
        if (swapped) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            caps = swapCaps(caps);
            dir = RIGHT_TO_LEFT;
        }
        const int yinc = slope(y2 - y1, x2 - x1);
        int y = y1 * 1024;
        if ((m_lastDir ^ HORIZONTAL) == dir)
            caps |= swapped ? CAP_END : CAP_BEGIN;
        capAdjust(caps, x1, x2, y, yinc);
        int x = (x1 + 32) >> 6;
        int xs = (x2 + 32) >> 6;
        const int round = yinc > 0 ? 32 : 0;
        if ((caps & CAP_BEGIN) && m_lastX == x + 1)
            ++x;
        // Unlike an upright one, a level edge too short to set a pixel
        // still moves the next edge's start.
        if (x == xs)
            return true;
        y += ((x * 64) + round - x1) * yinc >> 6;
        int firstX = x;
        int firstY = y >> 16;
        int lastX = xs - 1;
        int lastY = (y + (xs - x - 1) * yinc) >> 16;
        if (swapped) {
            std::swap(firstX, lastX);
            std::swap(firstY, lastY);
        }
        const bool axisAligned = std::abs(yinc) < (1 << 14);
        if (m_lastX != NO_PIXEL) {
            if (firstX == m_lastX && firstY == m_lastY) {
                if (swapped) {
                    --xs;
                } else {
                    ++x;
                    y += yinc;
                }
            } else if (m_lastDir != dir
                       && ((axisAligned && m_lastAxisAligned && m_lastX != firstX && m_lastY != firstY)
                           || std::abs(m_lastX - firstX) > 1 || std::abs(m_lastY - firstY) > 1)) {
                if (swapped) {
                    ++xs;
                } else {
                    --x;
                    y -= yinc;
                }
            } else if (m_lastDir == dir && std::abs(m_lastX - firstX) <= 1 && std::abs(m_lastY - firstY) > 1) {
                y += yinc >> 1;
                lastY = swapped ? y >> 16 : (y + (xs - x - 1) * yinc) >> 16;
            }
        }
        m_lastDir = dir;
        m_lastAxisAligned = axisAligned;
        do {
            Pixel(x, y >> 16);
            y += yinc;
        } while (++x < xs);
        m_lastX = lastX;
        m_lastY = lastY;
        return true;
    }

    const int m_width;
    const int m_height;
    const double m_xMin;
    const double m_xMax;
    const double m_yMin;
    const double m_yMax;
    std::vector<ColumnRun>& m_runs;
    int m_lastX = NO_PIXEL;
    int m_lastY = NO_PIXEL;
    int m_lastDir = 0;
    bool m_lastAxisAligned = false;
};

bool validImage(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= MAX_IMAGE_SIDE
           && size.height() <= MAX_IMAGE_SIDE;
}

bool near(double v, int side) { return std::isfinite(v) && v >= -MAX_OFF_IMAGE && v <= side + MAX_OFF_IMAGE; }

bool sameCoordinate(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= SAME_COORDINATE;
    return std::abs(a - b) * (1 / SAME_COORDINATE) <= std::min(std::abs(a), std::abs(b));
}

bool onHalf(double v) { return v - std::floor(v) == 0.5; }

} // namespace

bool AppendRectPixels(const QRectF& rect, bool filled, const QSize& size, std::vector<ColumnRun>& runs)
{
    // The painter's own corners: the right and the bottom summed from the origin.
    const double left = rect.x();
    const double top = rect.y();
    const double right = left + rect.width();
    const double bottom = top + rect.height();
    if (!validImage(size) || !near(left, size.width()) || !near(right, size.width()) || !near(top, size.height())
        || !near(bottom, size.height()) || !(rect.width() >= 0) || !(rect.width() <= MAX_RECT_WIDTH)
        || !(rect.height() >= 0))
        return false;
    if (filled && (onHalf(left) || onHalf(right) || onHalf(top) || onHalf(bottom)))
        return false;
    Outline outline(size, runs);
    if (filled) {
        // Drawn first: the integer rectangle of the rounded edges.
        const int x1 = std::max(roundHalfUp(left), 0);
        const int x2 = std::min(roundHalfUp(right), size.width());
        for (int x = x1; x < x2; ++x)
            outline.Column(x, roundHalfUp(top), roundHalfUp(bottom) - 1);
    }
    const double points[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // A closed path whose last point is its first (a flat rectangle) is
    // closed by the edge before.
    const int closing = top == bottom ? 2 : 3;
    outline.SeedFromClosingEdge(points[closing][0], points[closing][1], left, top);
    double x = left;
    double y = top;
    for (int i = 1; i < 4; ++i) {
        const bool moved = outline.Edge(x, y, points[i][0], points[i][1], 0);
        if (moved || i == 3) {
            x = points[i][0];
            y = points[i][1];
        }
    }
    outline.Edge(x, y, left, top, 0);
    return true;
}

bool AppendUprightLinePixels(const QLineF& line, const QSize& size, std::vector<ColumnRun>& runs)
{
    if (!validImage(size) || line.x1() != line.x2() || !near(line.x1(), size.width()) || !near(line.y1(), size.height())
        || !near(line.y2(), size.height()))
        return false;
    Outline outline(size, runs);
    if (sameCoordinate(line.y1(), line.y2())) {
        outline.Pixel(roundHalfUp(line.x1()), roundHalfUp(line.y1()));
        return true;
    }
    outline.Edge(line.x1(), line.y1(), line.x2(), line.y2(), CAP_BEGIN | CAP_END);
    return true;
}

} // namespace KLine
