#include "KLineRaster.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include <QLineF>
#include <QRectF>
#include <QSize>

namespace KLine {

namespace {

// The domain the rules were checked in against the painter.
constexpr double MAX_RECT_WIDTH = 40;
constexpr double MAX_OFF_IMAGE = 64;
constexpr int MAX_IMAGE_SIDE = 4096;
// The painter takes two coordinates this close, relative to the smaller
// (absolute at zero), for one.
constexpr double SAME_COORDINATE = 1e-12;
constexpr double NEAR_HALF = 1e-9;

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
    // The edges of rectangles and upright lines: no division.
    if (d == 0)
        return 0;
    if (std::abs(d) > 0x7fff)
        return static_cast<int>(static_cast<long long>(d) * 65536 / over);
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
    Outline(const QSize& size, ColumnBits& pixels)
        : m_xMin(-1), m_xMax(size.width() + 1), m_yMin(-1), m_yMax(size.height() + 1), m_pixels(pixels)
    {
    }

    void Pixel(int x, int y) { m_pixels.Add(x, y, y); }

    void Column(int x, int top, int bottom) { m_pixels.Add(x, top, bottom); }

    // The last pixel of the edge that closes a path, so that its first
    // edge joins it.
    void SeedFromClosingEdge(double rx1, double ry1, double rx2, double ry2)
    {
        if (clip(rx1, ry1, rx2, ry2))
            return;
        SeedFixed(fixed(rx1), fixed(ry1), fixed(rx2), fixed(ry2));
    }

    // Within a pixel beyond the image, where clipping leaves a shape as it is.
    bool Inside(double x, double y) const { return x >= m_xMin && x <= m_xMax && y >= m_yMin && y <= m_yMax; }

    // As SeedFromClosingEdge, for ends Inside the image, in fixed point.
    void SeedFixed(int x1, int y1, int x2, int y2)
    {
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        if (dx < dy)
            seedAlong<true>(x1, y1, x2, y2);
        else if (dx)
            seedAlong<false>(x1, y1, x2, y2);
    }

    // One edge; false when it set nothing though it could have (an upright
    // one shorter than its rounding), and the next edge then starts where
    // this one started.
    bool Edge(double rx1, double ry1, double rx2, double ry2, int caps)
    {
        if (clip(rx1, ry1, rx2, ry2))
            return true;
        return EdgeFixed(fixed(rx1), fixed(ry1), fixed(rx2), fixed(ry2), caps);
    }

    // As Edge, for ends Inside the image, in fixed point.
    bool EdgeFixed(int x1, int y1, int x2, int y2, int caps)
    {
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        if (dx < dy)
            return step<true>(x1, y1, x2, y2, caps);
        if (!dx)
            return true;
        return step<false>(x1, y1, x2, y2, caps);
    }

private:
    // Clips to a pixel beyond the image; true when nothing is left. An end
    // moved by the clip leaves no last pixel to join.
    bool clip(double& x1, double& y1, double& x2, double& y2)
    {
        return clipAxis(x1, y1, x2, y2, m_xMin, m_xMax) || clipAxis(y1, x1, y2, x2, m_yMin, m_yMax);
    }

    // Along one axis (a), the other (b) following.
    bool clipAxis(double& a1, double& b1, double& a2, double& b2, double min, double max)
    {
        if (a1 < min) {
            if (a2 <= min)
                return clipped();
            b1 += (b2 - b1) / (a2 - a1) * (min - a1);
            a1 = min;
        } else if (a1 > max) {
            if (a2 >= max)
                return clipped();
            b1 += (b2 - b1) / (a2 - a1) * (max - a1);
            a1 = max;
        }
        if (a2 < min) {
            m_lastX = NO_PIXEL;
            b2 += (b2 - b1) / (a2 - a1) * (min - a2);
            a2 = min;
        } else if (a2 > max) {
            m_lastX = NO_PIXEL;
            b2 += (b2 - b1) / (a2 - a1) * (max - a2);
            a2 = max;
        }
        return false;
    }

    bool clipped()
    {
        m_lastX = NO_PIXEL;
        return true;
    }

    // An edge in the axes it is stepped on: along rows (Down) or columns
    // from the lower end, `across` the other coordinate.
    struct Oriented
    {
        int from;
        int to;
        int across1;
        int across2;
        bool swapped;
    };

    template <bool Down>
    static Oriented orient(int x1, int y1, int x2, int y2)
    {
        Oriented e{Down ? y1 : x1, Down ? y2 : x2, Down ? x1 : y1, Down ? x2 : y2, false};
        if (e.from > e.to) {
            std::swap(e.from, e.to);
            std::swap(e.across1, e.across2);
            e.swapped = true;
        }
        return e;
    }

    // The last pixel the edge would set, stepped as step<Down> steps it
    // (though centred on the pixel whatever the slope).
    template <bool Down>
    void seedAlong(int x1, int y1, int x2, int y2)
    {
        const auto [from, to, across1, across2, swapped] = orient<Down>(x1, y1, x2, y2);
        const int inc = slope(across2 - across1, to - from);
        const int along = (from + 32) >> 6;
        const int end = (to + 32) >> 6;
        if (along == end)
            return;
        const int across = across1 * 1024 + (((along * 64) + 32 - from) * inc >> 6);
        const int lastAlong = swapped ? along : end - 1;
        const int lastAcross = swapped ? across >> 16 : (across + (end - along - 1) * inc) >> 16;
        m_lastX = Down ? lastAcross : lastAlong;
        m_lastY = Down ? lastAlong : lastAcross;
        m_lastDir = Down ? (swapped ? BOTTOM_TO_TOP : TOP_TO_BOTTOM) : (swapped ? RIGHT_TO_LEFT : LEFT_TO_RIGHT);
        m_lastAxisAligned = std::abs(inc) < (1 << 14);
    }

    // One edge stepped along its longer axis: rows (Down) or columns, one
    // pixel each; the other coordinate in 16.16.
    template <bool Down>
    bool step(int x1, int y1, int x2, int y2, int caps)
    {
        auto [from, to, across1, across2, swapped] = orient<Down>(x1, y1, x2, y2);
        int dir = Down ? TOP_TO_BOTTOM : LEFT_TO_RIGHT;
        if (swapped) {
            caps = swapCaps(caps);
            dir = Down ? BOTTOM_TO_TOP : RIGHT_TO_LEFT;
        }
        const int inc = slope(across2 - across1, to - from);
        int across = across1 * 1024;
        // Going back over the edge before takes a cap at the turn.
        if ((m_lastDir ^ (Down ? VERTICAL : HORIZONTAL)) == dir)
            caps |= swapped ? CAP_END : CAP_BEGIN;
        capAdjust(caps, from, to, across, inc);
        int along = (from + 32) >> 6;
        int end = (to + 32) >> 6;
        const int round = inc > 0 ? 32 : 0;
        if ((caps & CAP_BEGIN) && (Down ? m_lastY : m_lastX) == along + 1)
            ++along;
        // An upright edge too short to set a pixel leaves the next edge
        // starting where this one started; a level one does not.
        if (along == end)
            return !Down;
        across += ((along * 64) + round - from) * inc >> 6;
        const auto pixelX = [](int a, int b) { return Down ? b : a; };
        const auto pixelY = [](int a, int b) { return Down ? a : b; };
        int firstX = pixelX(along, across >> 16);
        int firstY = pixelY(along, across >> 16);
        int lastX = pixelX(end - 1, (across + (end - along - 1) * inc) >> 16);
        int lastY = pixelY(end - 1, (across + (end - along - 1) * inc) >> 16);
        if (swapped) {
            std::swap(firstX, lastX);
            std::swap(firstY, lastY);
        }
        const bool axisAligned = std::abs(inc) < (1 << 14);
        if (m_lastX != NO_PIXEL) {
            if (firstX == m_lastX && firstY == m_lastY) {
                if (swapped) {
                    --end;
                } else {
                    ++along;
                    across += inc;
                }
            } else if (m_lastDir != dir
                       && ((axisAligned && m_lastAxisAligned && m_lastX != firstX && m_lastY != firstY)
                           || std::abs(m_lastX - firstX) > 1 || std::abs(m_lastY - firstY) > 1)) {
                if (swapped) {
                    ++end;
                } else {
                    --along;
                    across -= inc;
                }
            } else if (m_lastDir == dir && std::abs(m_lastX - firstX) <= 1 && std::abs(m_lastY - firstY) > 1) {
                across += inc >> 1;
                const int lastAcross = swapped ? across >> 16 : (across + (end - along - 1) * inc) >> 16;
                (Down ? lastX : lastY) = lastAcross;
            }
        }
        m_lastDir = dir;
        m_lastAxisAligned = axisAligned;
        // At least one pixel, even where the join took the edge's only one.
        if (Down && inc == 0) {
            Column(across >> 16, along, std::max(along, end - 1));
        } else {
            do {
                Pixel(pixelX(along, across >> 16), pixelY(along, across >> 16));
                across += inc;
            } while (++along < end);
        }
        m_lastX = lastX;
        m_lastY = lastY;
        return true;
    }

    const double m_xMin;
    const double m_xMax;
    const double m_yMin;
    const double m_yMax;
    ColumnBits& m_pixels;
    int m_lastX = NO_PIXEL;
    int m_lastY = NO_PIXEL;
    int m_lastDir = 0;
    bool m_lastAxisAligned = false;
};

bool validImage(const QSize& size, const ColumnBits& pixels)
{
    return pixels.Size() == size && size.width() > 0 && size.height() > 0 && size.width() <= MAX_IMAGE_SIDE
           && size.height() <= MAX_IMAGE_SIDE;
}

bool near(double v, int side) { return std::isfinite(v) && v >= -MAX_OFF_IMAGE && v <= side + MAX_OFF_IMAGE; }

bool sameCoordinate(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= SAME_COORDINATE;
    return std::abs(a - b) * (1 / SAME_COORDINATE) <= std::min(std::abs(a), std::abs(b));
}

// A filled rectangle whose left and top both lie on a half pixel, or a hair
// past one, can gain its top-left corner's pixel from the painter's fill by
// a rule not known (a hair short of the half it does not).
bool onOrJustPastHalf(double v)
{
    const double past = v - std::floor(v) - 0.5;
    return past >= 0 && past <= NEAR_HALF;
}

// The outline of a rectangle from (xs[0], ys[0]) to (xs[1], ys[1]): the
// closing edge seeds the first join, and an upright edge that set nothing
// leaves the next edge starting where it started. Coordinates as Outline's
// Edge takes them (double) or EdgeFixed does (int).
template <typename Coordinate>
void closedPath(Outline& outline, const std::array<Coordinate, 2>& xs, const std::array<Coordinate, 2>& ys,
                int closing)
{
    const Coordinate points[4][2] = {{xs[0], ys[0]}, {xs[1], ys[0]}, {xs[1], ys[1]}, {xs[0], ys[1]}};
    const auto edge = [&outline](Coordinate x1, Coordinate y1, Coordinate x2, Coordinate y2) {
        if constexpr (std::is_same_v<Coordinate, int>)
            return outline.EdgeFixed(x1, y1, x2, y2, 0);
        else
            return outline.Edge(x1, y1, x2, y2, 0);
    };
    if constexpr (std::is_same_v<Coordinate, int>)
        outline.SeedFixed(points[closing][0], points[closing][1], xs[0], ys[0]);
    else
        outline.SeedFromClosingEdge(points[closing][0], points[closing][1], xs[0], ys[0]);
    Coordinate x = xs[0];
    Coordinate y = ys[0];
    for (int i = 1; i < 4; ++i) {
        const bool moved = edge(x, y, points[i][0], points[i][1]);
        if (moved || i == 3) {
            x = points[i][0];
            y = points[i][1];
        }
    }
    edge(x, y, xs[0], ys[0]);
}

} // namespace

void ColumnBits::Reset(const QSize& size)
{
    const int width = std::max(0, size.width());
    const int height = std::max(0, size.height());
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        m_words = (m_height + 63) / 64;
        m_bits.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_words), 0);
    } else if (m_left <= m_right) {
        // Whatever was added and not taken.
        std::fill(m_bits.begin() + static_cast<std::ptrdiff_t>(m_left) * m_words,
                  m_bits.begin() + static_cast<std::ptrdiff_t>(m_right + 1) * m_words, 0);
    }
    m_left = m_width;
    m_right = -1;
}

bool AppendRectPixels(const QRectF& rect, bool filled, const QSize& size, ColumnBits& pixels)
{
    // The painter's own corners: the right and the bottom summed from the origin.
    const double left = rect.x();
    const double top = rect.y();
    const double right = left + rect.width();
    const double bottom = top + rect.height();
    if (!validImage(size, pixels) || !near(left, size.width()) || !near(right, size.width()) || !near(top, size.height())
        || !near(bottom, size.height()) || !(rect.width() >= 0) || !(rect.width() <= MAX_RECT_WIDTH)
        || !(rect.height() >= 0))
        return false;
    if (filled && onOrJustPastHalf(left) && onOrJustPastHalf(top))
        return false;
    Outline outline(size, pixels);
    if (filled) {
        // Drawn first: the integer rectangle of the rounded edges.
        const int x1 = std::max(roundHalfUp(left), 0);
        const int x2 = std::min(roundHalfUp(right), size.width());
        for (int x = x1; x < x2; ++x)
            outline.Column(x, roundHalfUp(top), roundHalfUp(bottom) - 1);
    }
    // A closed path whose last point is its first (a flat rectangle) is
    // closed by the edge before.
    const int closing = top == bottom ? 2 : 3;
    if (outline.Inside(left, top) && outline.Inside(right, bottom)) {
        // Nothing to clip (most bars): each corner in fixed point once.
        closedPath<int>(outline, {fixed(left), fixed(right)}, {fixed(top), fixed(bottom)}, closing);
        return true;
    }
    closedPath<double>(outline, {left, right}, {top, bottom}, closing);
    return true;
}

bool AppendUprightLinePixels(const QLineF& line, const QSize& size, ColumnBits& pixels)
{
    if (!validImage(size, pixels) || line.x1() != line.x2() || !near(line.x1(), size.width()) || !near(line.y1(), size.height())
        || !near(line.y2(), size.height()))
        return false;
    Outline outline(size, pixels);
    if (sameCoordinate(line.y1(), line.y2())) {
        outline.Pixel(roundHalfUp(line.x1()), roundHalfUp(line.y1()));
        return true;
    }
    outline.Edge(line.x1(), line.y1(), line.x2(), line.y2(), CAP_BEGIN | CAP_END);
    return true;
}

} // namespace KLine
