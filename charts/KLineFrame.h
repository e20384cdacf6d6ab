#pragma once
// Whole frames of the K-line panes: candles and volume bars drawn with a few
// painter calls per colour, the exact pixels a cursor line covers (what is
// painted after the cursor is painted again inside them, so a cursor over a
// kept image shows the layering of a frame painted from the bars), and the
// kept image of what a pane draws itself.
//
//   KLine::PaneFrame<Key> frame;
//   if (!frame.IsValid(key)) { QPainter p(&frame.Start(key, *this)); drawOwn(p); }
//   painter.drawImage(0, 0, frame.Image());
//
// GUI thread only (painters on widgets and images).

#include <optional>

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QVector>

class QPainter;
class QPen;
class QWidget;

namespace KLine {

// Paints in `colour` exactly the pixels that QPainter's aliased drawRect
// of each of `rects` (outlined with `pen`, filled with the colour when
// `filled`) and drawLine of each of `lines` set on an image of `size`, but
// each pixel once, as runs down the pixel columns: for bars narrower than a
// pixel, where drawing them sets every column several times over. The
// pixels of each shape are computed (KLineRaster.h) where that is known,
// else read from a copy of it drawn on a small image with its fractions
// of a pixel kept and its middle cut short. False, with
// nothing painted, when that cannot be told: an antialiased or transformed
// painter (beyond whole-pixel shifts), a pen other than a solid one of one
// pixel, a slanted line, a coordinate that is not finite, a size under 20
// rows.
bool DrawByColumns(QPainter& painter, const QSize& size, const QPen& pen, const QVector<QRectF>& rects,
                   bool filled, const QVector<QLineF>& lines, const QColor& colour);

// Candles collected per colour: the bodies and the shadows.
class CandleBatch
{
public:
    // Room for `count` candles of each colour, so that adding never copies.
    void Reserve(int count);
    void Add(bool rising, const QRectF& body, const QLineF& upper, const QLineF& lower);
    bool IsEmpty() const;
    // Flushed by columns (DrawByColumns) on an image of `size` where it can.
    void SetColumnwise(const QSize& size) { m_columnwise = size; }
    // The rising candles hollow in the rising colour, then the falling ones
    // filled in theirs; empties the batch. Only candles that overlap differ
    // from drawing them one by one.
    void Flush(QPainter& painter);

private:
    QVector<QRectF> m_bodies[2];
    QVector<QLineF> m_shadows[2];
    std::optional<QSize> m_columnwise;
};

// Rectangles filled and outlined in one colour, in one call; by columns
// (DrawByColumns) on an image of `*columnwise` where it can.
void DrawFilledRects(QPainter& painter, const QVector<QRectF>& rects, const QColor& colour,
                     const QSize* columnwise = nullptr);

// The pixels that `line` drawn with `pen` (no antialiasing, no transform
// beyond whole-pixel shifts) sets; empty for a line that is not finite.
QRegion LineCoverage(const QLineF& line, const QPen& pen);

// Whether the pane paints its own opaque background, so that an image of
// its drawing can stand for it.
bool HasOpaqueBackground(const QWidget& pane);

// Whether the painter reaches its device by whole pixels (a translation at most).
bool WholePixelShift(const QPainter& painter);
// The image a raster painter paints on, when it is a 32-bit one (RGB32 or
// ARGB32 premultiplied) reached by a whole-pixel shift, where pixels written
// straight into it are the ones the painter would set; else none.
QImage* ThirtyTwoBitTarget(QPainter& painter);

// Where pixels written straight into the painter's image are the ones the
// painter would set: a 32-bit image of its own (ThirtyTwoBitTarget), painted
// over at full opacity, with clips of one rectangle at the most.
struct DirectPixels
{
    QImage* image = nullptr;
    // From the painter's coordinates to the image's.
    int dx = 0;
    int dy = 0;
    // The image's pixels the clips leave.
    QRect within;
};
std::optional<DirectPixels> DirectTarget(QPainter& painter);
// Sets the pixels of `rect` (the painter's coordinates) to an opaque `pixel`.
void FillOpaque(const DirectPixels& direct, const QRect& rect, QRgb pixel);

// `image` at the pane's size, pixel ratio and font resolution, filled with
// the pane's background. REQUIRES HasOpaqueBackground(pane).
void PrepareFrameImage(QImage& image, const QWidget& pane);

// The last image a pane painted of its own drawing and the inputs it was
// painted from.
template <typename Key>
class PaneFrame
{
public:
    bool IsValid(const Key& key) const { return m_key && *m_key == key; }
    // A blank image for the pane; it stands for `key` once painted.
    QImage& Start(const Key& key, const QWidget& pane)
    {
        PrepareFrameImage(m_image, pane);
        m_key = key;
        return m_image;
    }
    const QImage& Image() const { return m_image; }
    QImage& Image() { return m_image; }
    // The key of the image as it is; none when invalid.
    const std::optional<Key>& KeptKey() const { return m_key; }
    // The image, mended in place, now stands for `key`.
    void Rekey(const Key& key) { m_key = key; }
    void Invalidate() { m_key.reset(); }
    qint64 Bytes() const { return m_image.sizeInBytes(); }

private:
    std::optional<Key> m_key;
    QImage m_image;
};

} // namespace KLine
