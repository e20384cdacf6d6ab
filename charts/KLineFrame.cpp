#include "KLineFrame.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <utility>
#include <vector>

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <QWidget>

#include "KLinePaint.h"
#include "KLineRaster.h"

namespace KLine {

namespace {

constexpr int BATCH_RISING = 0;
constexpr int BATCH_FALLING = 1;
constexpr double METRES_PER_INCH = 0.0254;

// The probe image of DrawByColumns: a shape's top lands in row PROBE_TOP (or
// stays where it is when it is higher up), a longer shape is cut to end in
// row PROBE_MIDDLE + 4, and row PROBE_MIDDLE stands for the rows cut out: the
// painter's own ends reach two rows at the most. A shape ending within
// NEAR_BOTTOM rows of the image's bottom ends as near the probe's, so that
// both are cut off alike. Beside its own columns the painter sets at most
// one more on each side. Short probes: the painter's time goes by rows.
constexpr int PROBE_ROWS = 20;
constexpr int PROBE_TOP = 4;
constexpr int PROBE_MIDDLE = 9;
constexpr int NEAR_BOTTOM = 6;
constexpr int WINDOW_MARGIN = 2;
// Coordinates beyond this are left to the painter.
constexpr double COORDINATE_LIMIT = 1e6;

// One shape of DrawByColumns as drawn on the probe image.
struct ColumnProbe
{
    bool line = false;
    int index = 0;
    int left = 0;  // columns of its window, inclusive
    int right = 0;
    int shiftTop = 0;  // rows from the probe's rows to the image's, above and below PROBE_MIDDLE
    int shiftBottom = 0;
    double probeTop = 0;  // the copy's rows on the probe image
    double probeBottom = 0;
    QRectF rect;
    QLineF segment;
};

// The rows to move a shape spanning [top, bottom] up by for the probe.
void probeShifts(double top, double bottom, int imageRows, int& shiftTop, int& shiftBottom)
{
    const int raised = top >= PROBE_TOP ? static_cast<int>(std::floor(top)) - PROBE_TOP : 0;
    if (bottom > imageRows - NEAR_BOTTOM) {
        shiftBottom = imageRows - PROBE_ROWS;
        shiftTop = std::min(raised, shiftBottom);
        return;
    }
    shiftTop = raised;
    const double probeBottom = bottom - raised;
    shiftBottom = raised + std::max(0, static_cast<int>(std::floor(probeBottom)) - (PROBE_MIDDLE + 4));
}

bool finiteWithin(double v) { return std::isfinite(v) && std::abs(v) < COORDINATE_LIMIT; }

// Kept from call to call: a frame makes a few calls of thousands of shapes.
ColumnBits& columnBits(const QSize& size)
{
    static ColumnBits bits;
    bits.Reset(size);
    return bits;
}

// Fills rectangles in one opaque colour: straight into the painter's image
// where nothing could make the painter's own fill differ (whole pixel
// shifts, a 32-bit image of its own, clips of one rectangle at the most),
// else with the painter.
class RectFiller
{
public:
    RectFiller(QPainter& painter, const QColor& colour)
        : m_painter(painter), m_colour(colour), m_direct(DirectTarget(painter)),
          m_bits(m_direct ? m_direct->image->bits() : nullptr),  // detached: no copy
          m_pixel(colour.rgba())
    {
    }

    // Whether the pixels go straight into the image.
    bool Direct() const { return m_direct.has_value(); }

    void operator()(const QRect& rect)
    {
        if (!m_direct) {
            m_painter.fillRect(rect, m_colour);
            return;
        }
        FillOpaque(*m_direct, rect, m_pixel);
    }

    // Rows top..bottom of column x. REQUIRES Direct().
    void Column(int x, int top, int bottom)
    {
        const QRect& within = m_direct->within;
        x += m_direct->dx;
        if (x < within.left() || x > within.right())
            return;
        top = std::max(top + m_direct->dy, within.top());
        bottom = std::min(bottom + m_direct->dy, within.bottom());
        if (top > bottom)
            return;
        const qsizetype stride = m_direct->image->bytesPerLine();
        uchar* at = m_bits + top * stride + x * static_cast<qsizetype>(sizeof(QRgb));
        for (int y = top; y <= bottom; ++y, at += stride)
            *reinterpret_cast<QRgb*>(at) = m_pixel;
    }

private:
    QPainter& m_painter;
    const QColor m_colour;
    const std::optional<DirectPixels> m_direct;
    // Bits of m_direct's image, once per filler: the column fill is per pixel column.
    uchar* const m_bits;
    const QRgb m_pixel;
};

} // namespace

bool DrawByColumns(QPainter& painter, const QSize& size, const QPen& pen, const QVector<QRectF>& rects,
                   bool filled, const QVector<QLineF>& lines, const QColor& colour)
{
    if (!WholePixelShift(painter) || painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || pen.style() != Qt::SolidLine
        || pen.widthF() > 1 || size.height() < PROBE_ROWS || size.width() <= 0 || colour.alpha() != 255)
        return false;
    std::vector<ColumnProbe> probes;
    ColumnBits& pixels = columnBits(size);
    // The pens whose pixels KLineRaster knows; others are probed.
    const bool known = (pen.widthF() == 0 || pen.widthF() == 1) && pen.capStyle() == Qt::SquareCap;
    bool oneCall = filled && lines.isEmpty();
    const auto window = [&](ColumnProbe& probe, double from, double to) {
        probe.left = std::max(0, static_cast<int>(std::floor(std::min(from, to))) - WINDOW_MARGIN);
        probe.right = std::min(size.width() - 1, static_cast<int>(std::floor(std::max(from, to))) + WINDOW_MARGIN);
    };
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects[i];
        // The painter's own corners: the right and the bottom summed from the origin.
        const double right = r.x() + r.width();
        const double bottom = r.y() + r.height();
        if (!finiteWithin(r.x()) || !finiteWithin(r.y()) || !finiteWithin(right) || !finiteWithin(bottom)
            || r.width() < 0 || r.height() < 0)
            return false;
        if (known && AppendRectPixels(r, filled, size, pixels))
            continue;
        ColumnProbe probe;
        probe.index = i;
        window(probe, r.x(), right);
        probeShifts(r.y(), bottom, size.height(), probe.shiftTop, probe.shiftBottom);
        oneCall = oneCall && bottom > size.height() - NEAR_BOTTOM;
        // Whole rows off both edges keep every fraction the painter sees.
        const double top = r.y() - probe.shiftTop;
        const double low = bottom - probe.shiftBottom;
        double height = low - top;
        for (const double toward : {0.0, -1.0, 1e9}) {
            const double h = toward == 0 ? height : std::nextafter(height, toward);
            if (top + h == low) {
                height = h;
                break;
            }
            if (toward == 1e9)
                return false;
        }
        probe.rect = QRectF(r.x(), top, r.width(), height);
        probe.probeTop = top;
        probe.probeBottom = low;
        probes.push_back(probe);
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QLineF& l = lines[i];
        if (l.x1() != l.x2() || !finiteWithin(l.x1()) || !finiteWithin(l.y1()) || !finiteWithin(l.y2()))
            return false;
        const double top = std::min(l.y1(), l.y2());
        const double bottom = std::max(l.y1(), l.y2());
        if (known && AppendUprightLinePixels(l, size, pixels))
            continue;
        ColumnProbe probe;
        probe.line = true;
        probe.index = i;
        window(probe, l.x1(), l.x2());
        probeShifts(top, bottom, size.height(), probe.shiftTop, probe.shiftBottom);
        const auto moved = [&](double y) { return y - (y == top ? probe.shiftTop : probe.shiftBottom); };
        probe.segment = QLineF(QPointF(l.x1(), moved(l.y1())), QPointF(l.x2(), moved(l.y2())));
        probe.probeTop = std::min(probe.segment.y1(), probe.segment.y2());
        probe.probeBottom = std::max(probe.segment.y1(), probe.segment.y2());
        probes.push_back(probe);
    }

    // Shapes whose windows do not meet share a probe image: the fewest
    // images, each band taking the next shape from the left it has room for.
    std::vector<int> order(probes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return probes[static_cast<size_t>(a)].left < probes[static_cast<size_t>(b)].left; });
    std::vector<std::vector<int>> bands;
    using BandEnd = std::pair<int, int>;  // right end, band
    std::priority_queue<BandEnd, std::vector<BandEnd>, std::greater<BandEnd>> ends;
    for (const int i : order) {
        const ColumnProbe& probe = probes[static_cast<size_t>(i)];
        int band = static_cast<int>(bands.size());
        if (!ends.empty() && ends.top().first < probe.left) {
            band = ends.top().second;
            ends.pop();
        } else {
            bands.emplace_back();
        }
        bands[static_cast<size_t>(band)].push_back(i);
        ends.emplace(probe.right, band);
    }
    static QImage image;
    if (image.width() != size.width() || image.height() != PROBE_ROWS)
        image = QImage(size.width(), PROBE_ROWS, QImage::Format_ARGB32_Premultiplied);
    QPen black(pen);
    black.setColor(Qt::black);
    QVector<QRectF> bandRects;
    QVector<QLineF> bandLines;
    for (const std::vector<int>& band : bands) {
        image.fill(Qt::transparent);
        bandRects.clear();
        bandLines.clear();
        for (const int i : band) {
            const ColumnProbe& probe = probes[static_cast<size_t>(i)];
            if (probe.line)
                bandLines.append(probe.segment);
            else
                bandRects.append(probe.rect);
        }
        {
            QPainter probePainter(&image);
            probePainter.setPen(black);
            probePainter.setBrush(filled ? QBrush(Qt::black, Qt::SolidPattern) : QBrush(Qt::NoBrush));
            // One call a shape: in one call of many, a shape can gain a
            // pixel where its outline starts from where the one before it
            // ended, even far away; not so filled ones that all end on the
            // bottom (volume bars), which take one call.
            if (oneCall) {
                probePainter.drawRects(bandRects);
            } else {
                for (const QRectF& rect : bandRects)
                    probePainter.drawRect(rect);
            }
            for (const QLineF& line : bandLines)
                probePainter.drawLine(line);
        }
        const uchar* bits = image.constBits();
        const qsizetype stride = image.bytesPerLine();
        for (const int i : band) {
            const ColumnProbe& probe = probes[static_cast<size_t>(i)];
            // Only the rows the shape's copy can reach.
            const int first = std::max(0, static_cast<int>(std::floor(probe.probeTop)) - WINDOW_MARGIN);
            const int last = std::min(PROBE_ROWS - 1, static_cast<int>(std::floor(probe.probeBottom)) + WINDOW_MARGIN);
            for (int x = probe.left; x <= probe.right; ++x) {
                int start = -1;
                for (int y = first; y <= last + 1; ++y) {
                    const bool set = y <= last && reinterpret_cast<const QRgb*>(bits + y * stride)[x] != 0;
                    if (set && start < 0)
                        start = y;
                    if (set || start < 0)
                        continue;
                    const int end = y - 1;
                    pixels.Add(x, start + (start <= PROBE_MIDDLE ? probe.shiftTop : probe.shiftBottom),
                               end + (end >= PROBE_MIDDLE ? probe.shiftBottom : probe.shiftTop));
                    start = -1;
                }
            }
        }
    }
    RectFiller fill(painter, colour);
    const int end = pixels.Right() + 1;
    if (fill.Direct()) {
        for (int x = pixels.Left(); x < end; ++x)
            pixels.TakeRuns(x, [&](int top, int bottom) { fill.Column(x, top, bottom); });
        return true;
    }
    // For the painter: equal runs of neighbouring columns as one rectangle.
    struct Open
    {
        int top;
        int bottom;
        int from;  // first column
    };
    std::vector<Open> open;
    std::vector<Open> next;
    for (int x = pixels.Left(); x < end; ++x) {
        next.clear();
        size_t o = 0;
        pixels.TakeRuns(x, [&](int top, int bottom) {
            // Both lists go down the column: the rectangles this run does not
            // continue end at the column before.
            while (o < open.size() && open[o].top < top)
                fill(QRect(open[o].from, open[o].top, x - open[o].from, open[o].bottom - open[o].top + 1)), ++o;
            if (o < open.size() && open[o].top == top && open[o].bottom == bottom) {
                next.push_back(open[o++]);
                return;
            }
            next.push_back({top, bottom, x});
        });
        for (; o < open.size(); ++o)
            fill(QRect(open[o].from, open[o].top, x - open[o].from, open[o].bottom - open[o].top + 1));
        open.swap(next);
    }
    for (const Open& r : open)
        fill(QRect(r.from, r.top, end - r.from, r.bottom - r.top + 1));
    return true;
}

bool WholePixelShift(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    return device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx())
           && device.dy() == std::floor(device.dy());
}

QImage* ThirtyTwoBitTarget(QPainter& painter)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine && engine->type() == QPaintEngine::Raster ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || !WholePixelShift(painter))
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

std::optional<DirectPixels> DirectTarget(QPainter& painter)
{
    QImage* image = ThirtyTwoBitTarget(painter);
    if (!image || !image->isDetached() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    DirectPixels direct;
    direct.image = image;
    const QTransform device = painter.deviceTransform();
    direct.dx = static_cast<int>(device.dx());
    direct.dy = static_cast<int>(device.dy());
    direct.within = image->rect();
    const QRegion system = painter.paintEngine()->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1)
            return std::nullopt;
        direct.within &= system.boundingRect();
    }
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        if (clip.rectCount() > 1)
            return std::nullopt;
        direct.within &= clip.boundingRect().translated(direct.dx, direct.dy);
    }
    return direct;
}

void FillOpaque(const DirectPixels& direct, const QRect& rect, QRgb pixel)
{
    const QRect target = rect.translated(direct.dx, direct.dy) & direct.within;
    if (target.isEmpty())
        return;
    const qsizetype stride = direct.image->bytesPerLine();
    uchar* at = direct.image->bits() + target.top() * stride + target.left() * static_cast<qsizetype>(sizeof(QRgb));
    for (int y = target.top(); y <= target.bottom(); ++y, at += stride) {
        auto* row = reinterpret_cast<QRgb*>(at);
        std::fill(row, row + target.width(), pixel);
    }
}

void CandleBatch::Reserve(int count)
{
    for (const int side : {BATCH_RISING, BATCH_FALLING}) {
        m_bodies[side].reserve(count);
        m_shadows[side].reserve(2 * count);
    }
}

void CandleBatch::Add(bool rising, const QRectF& body, const QLineF& upper, const QLineF& lower)
{
    const int side = rising ? BATCH_RISING : BATCH_FALLING;
    m_bodies[side].append(body);
    m_shadows[side].append(upper);
    m_shadows[side].append(lower);
}

bool CandleBatch::IsEmpty() const
{
    return m_bodies[BATCH_RISING].isEmpty() && m_bodies[BATCH_FALLING].isEmpty();
}

void CandleBatch::Flush(QPainter& painter)
{
    // Made once: a cursor's strips flush a batch of a candle or two each.
    static const QPen pens[2] = {QPen(RisingColour(), 1), QPen(FallingColour(), 1)};
    static const QBrush brushes[2] = {QBrush(Qt::NoBrush), QBrush(FallingColour(), Qt::SolidPattern)};
    for (const int side : {BATCH_RISING, BATCH_FALLING}) {
        if (m_bodies[side].isEmpty())
            continue;
        const QPen& pen = pens[side];
        painter.setPen(pen);
        const bool filled = side == BATCH_FALLING;
        if (!m_columnwise
            || !DrawByColumns(painter, *m_columnwise, pen, m_bodies[side], filled, m_shadows[side], pen.color())) {
            painter.setBrush(brushes[side]);
            painter.drawRects(m_bodies[side]);
            painter.drawLines(m_shadows[side]);
        }
        m_bodies[side].clear();
        m_shadows[side].clear();
    }
    painter.setBrush(Qt::NoBrush);
}

void DrawFilledRects(QPainter& painter, const QVector<QRectF>& rects, const QColor& colour, const QSize* columnwise)
{
    if (rects.isEmpty())
        return;
    painter.setPen(colour);
    if (columnwise && DrawByColumns(painter, *columnwise, painter.pen(), rects, true, {}, colour))
        return;
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    painter.drawRects(rects);
    painter.setBrush(Qt::NoBrush);
}

QRegion LineCoverage(const QLineF& line, const QPen& pen)
{
    if (!std::isfinite(line.x1()) || !std::isfinite(line.y1()) || !std::isfinite(line.x2())
        || !std::isfinite(line.y2()))
        return QRegion();
    // An upright or level line of a one-pixel pen sets the pixels from the
    // one holding its start to the one holding its end: no painter needed.
    const bool thin = pen.style() == Qt::SolidLine && pen.capStyle() == Qt::SquareCap && pen.widthF() <= 1;
    const auto pixel = [](double v) { return static_cast<int>(std::floor(v)); };
    if (thin && line.x1() == line.x2() && line.y1() != line.y2()) {
        const int top = pixel(std::min(line.y1(), line.y2()));
        const int bottom = pixel(std::max(line.y1(), line.y2()));
        return QRegion(pixel(line.x1()), top, 1, bottom - top + 1);
    }
    if (thin && line.y1() == line.y2() && line.x1() != line.x2()) {
        const int left = pixel(std::min(line.x1(), line.x2()));
        const int right = pixel(std::max(line.x1(), line.x2()));
        return QRegion(left, pixel(line.y1()), right - left + 1, 1);
    }
    // Drawn alone into a small mask at the same fractions of a pixel: an
    // integer shift moves the pixels without changing which ones are set.
    const QRectF bounds = QRectF(line.p1(), line.p2()).normalized();
    const int margin = 2 + static_cast<int>(std::ceil(pen.widthF()));
    const int left = static_cast<int>(std::floor(bounds.left())) - margin;
    const int top = static_cast<int>(std::floor(bounds.top())) - margin;
    const QSize size(static_cast<int>(std::ceil(bounds.width())) + 2 * margin + 1,
                     static_cast<int>(std::ceil(bounds.height())) + 2 * margin + 1);
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        QPen opaque(pen);
        opaque.setColor(Qt::black);
        painter.setPen(opaque);
        painter.translate(-left, -top);
        painter.drawLine(line);
    }
    // Runs of set pixels per row; a run equal to the one of the row above
    // extends that rectangle, so a straight line gives a few rectangles.
    std::map<std::pair<int, int>, QRect> open;
    QRegion covered;
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        std::map<std::pair<int, int>, QRect> next;
        for (int x = 0; x < size.width();) {
            if (qAlpha(row[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < size.width() && qAlpha(row[x]) != 0)
                ++x;
            const std::pair<int, int> run(start, x - start);
            const auto above = open.find(run);
            QRect rect = above != open.end() ? above->second : QRect(left + start, top + y, x - start, 0);
            if (above != open.end())
                open.erase(above);
            rect.setHeight(rect.height() + 1);
            next.emplace(run, rect);
        }
        for (const auto& ended : open)
            covered += ended.second;
        open = std::move(next);
    }
    for (const auto& ended : open)
        covered += ended.second;
    return covered;
}

bool HasOpaqueBackground(const QWidget& pane)
{
    return pane.autoFillBackground() && pane.palette().brush(pane.backgroundRole()).isOpaque();
}

void PrepareFrameImage(QImage& image, const QWidget& pane)
{
    const qreal ratio = pane.devicePixelRatioF();
    const QSize pixels = pane.size() * ratio;
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // Texts take their pixel size from the device: the pane's, not the image's default.
    image.setDotsPerMeterX(static_cast<int>(std::lround(pane.logicalDpiX() / METRES_PER_INCH)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(pane.logicalDpiY() / METRES_PER_INCH)));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), pane.size()), pane.palette().brush(pane.backgroundRole()));
}

} // namespace KLine
