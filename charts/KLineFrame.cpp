#include "KLineFrame.h"

#include <cmath>
#include <map>
#include <utility>

#include <QPainter>
#include <QPen>
#include <QWidget>

#include "KLinePaint.h"

namespace KLine {

namespace {

constexpr int BATCH_RISING = 0;
constexpr int BATCH_FALLING = 1;
constexpr double METRES_PER_INCH = 0.0254;

} // namespace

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
    for (const int side : {BATCH_RISING, BATCH_FALLING}) {
        if (m_bodies[side].isEmpty())
            continue;
        const QColor colour = side == BATCH_RISING ? RisingColour() : FallingColour();
        painter.setPen(QPen(colour, 1));
        painter.setBrush(side == BATCH_RISING ? QBrush(Qt::NoBrush) : QBrush(colour, Qt::SolidPattern));
        painter.drawRects(m_bodies[side]);
        painter.drawLines(m_shadows[side]);
        m_bodies[side].clear();
        m_shadows[side].clear();
    }
    painter.setBrush(Qt::NoBrush);
}

void DrawFilledRects(QPainter& painter, const QVector<QRectF>& rects, const QColor& colour)
{
    if (rects.isEmpty())
        return;
    painter.setPen(colour);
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
