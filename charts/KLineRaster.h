#pragma once
// The pixels QPainter's raster engine sets for the narrow shapes of the
// K-line panes (bar bodies, shadows, volume bars), computed without a
// painter, as runs down the pixel columns. Each function answers for one
// shape drawn alone, by its own drawRect or drawLine call, on an image of
// the given size (ARGB32 premultiplied, no antialiasing, no transform, a
// solid opaque pen of width 0 or 1 with square caps). Checked against the
// painter over millions of random shapes; outside that domain they refuse.
//
//   KLine::ColumnBits pixels;
//   pixels.Reset(size);
//   if (!KLine::AppendRectPixels(rect, true, size, pixels)) probeWithThePainter(rect);
//
// Any thread (no shared state).

#include <algorithm>
#include <vector>

#include <QSize>
#include <QtGlobal>

class QLineF;
class QRectF;

namespace KLine {

// Which pixels of an image are set, a bit each, the rows of each column in
// consecutive words: shapes add their pixels without sorting, overlaps
// merge by themselves, and each column comes out as runs from the top.
class ColumnBits
{
public:
    // Blank, for an image of `size`.
    void Reset(const QSize& size);

    QSize Size() const { return QSize(m_width, m_height); }
    // The columns that may hold pixels (none when left > right).
    int Left() const { return m_left; }
    int Right() const { return m_right; }

    // Sets rows top..bottom (inclusive) of `column`, clipped to the image.
    void Add(int column, int top, int bottom)
    {
        if (column < 0 || column >= m_width)
            return;
        top = std::max(top, 0);
        bottom = std::min(bottom, m_height - 1);
        if (top > bottom)
            return;
        m_left = std::min(m_left, column);
        m_right = std::max(m_right, column);
        quint64* bits = m_bits.data() + static_cast<size_t>(column) * static_cast<size_t>(m_words);
        const int first = top >> 6;
        const int last = bottom >> 6;
        const quint64 head = ~quint64(0) << (top & 63);
        const quint64 tail = ~quint64(0) >> (63 - (bottom & 63));
        if (first == last) {
            bits[first] |= head & tail;
            return;
        }
        bits[first] |= head;
        for (int w = first + 1; w < last; ++w)
            bits[w] = ~quint64(0);
        bits[last] |= tail;
    }

    // Calls take(top, bottom) for each run of column x, from the top, and
    // clears the column (taken from the left, the columns left to clear
    // shrink with it).
    template <typename Take>
    void TakeRuns(int x, Take take)
    {
        if (x == m_left)
            m_left = x + 1;
        quint64* bits = m_bits.data() + static_cast<size_t>(x) * static_cast<size_t>(m_words);
        int start = -1;
        for (int w = 0; w < m_words; ++w) {
            const quint64 word = bits[w];
            if (word == 0 && start < 0)
                continue;
            bits[w] = 0;
            if (word == ~quint64(0) && start >= 0)
                continue;
            int bit = 0;
            while (bit < 64) {
                // The next change from the state we are in.
                const quint64 rest = (start < 0 ? word : ~word) >> bit;
                if (rest == 0)
                    break;
                bit += __builtin_ctzll(rest);
                if (start < 0) {
                    start = w * 64 + bit;
                } else {
                    take(start, w * 64 + bit - 1);
                    start = -1;
                }
            }
        }
        if (start >= 0)
            take(start, m_height - 1);
    }

private:
    int m_width = 0;
    int m_height = 0;
    int m_words = 0;
    int m_left = 0;
    int m_right = -1;
    std::vector<quint64> m_bits;
};

// Adds to `pixels` (Reset for `size`) the pixels of drawRect(rect),
// outlined, and filled with a solid brush when `filled`. False, with
// nothing added, for `pixels` of another size or
// for a rectangle outside the checked domain: wider than 40 pixels, of
// negative size, a coordinate more than 64 pixels off the image or not
// finite, an image over 4,096 pixels a side, or a filled one with both its
// left and its top on (or a hair past) half pixels, where the painter's fill
// may set its top-left corner's pixel by a rule not known.
bool AppendRectPixels(const QRectF& rect, bool filled, const QSize& size, ColumnBits& pixels);

// Adds the pixels of drawLine(line) for an upright line (x1 == x2),
// either way up, a point included. False, with nothing added, for a
// slanted line or one outside the checked domain (as above).
bool AppendUprightLinePixels(const QLineF& line, const QSize& size, ColumnBits& pixels);

} // namespace KLine
