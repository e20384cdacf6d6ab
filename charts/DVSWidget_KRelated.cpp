#include "DVSWidget_KRelated.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "DrawerLookup.h"
#include "GUIFunction.h"
#include "KLineFrame.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"

namespace {

constexpr std::string_view LogTag = "DVSWidget_KRelated";
constexpr int AXIS_WIDTH = 40;
constexpr int TICK_LENGTH = 5;
constexpr int HALF_TICK_LENGTH = 2;
constexpr int CURSOR_TOP = 15;
// The pixels from one dot of a one-pixel dotted line to the next.
constexpr double DOT_PERIOD = 3;
constexpr int LABEL_SLACK = 2;  // pixels past a label's ascent and descent that hinting may set

// What a drawer paints its kept overlay on: never shown, only rendered into
// the layer image, so the drawer's painter on it lands in the image.
class DrawerCanvas final : public QWidget
{
public:
    DrawerCanvas() { setAttribute(Qt::WA_DontShowOnScreen); }
    std::function<void()> paint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (paint)
            paint();
    }
};

} // namespace

DVSWidget_KRelated::DVSWidget_KRelated(QWidget* parent) : DVSWidget_RM(parent)
{
    m_whitePos.colour = ViewConstants::NeutralColour();
    m_whitePos.penWidth = 1;
    qRegisterMetaType<WhitePos_s>("WhitePos_s");
}

DVSWidget_KRelated::~DVSWidget_KRelated() = default;

void DVSWidget_KRelated::Notify(const SecurityID_t& id, int kind)
{
    if (m_security && (kind == 0 || kind == 1) && m_security->GetSecurityID() == id)
        DataChanged();
}

void DVSWidget_KRelated::SetSecurity(DVSecurity* security)
{
    DVSWidget_RM::SetSecurity(security);
    ++m_dataGeneration;
}

void DVSWidget_KRelated::DataChanged()
{
    ++m_dataGeneration;
    update();
}

void DVSWidget_KRelated::SetFrameCacheEnabled(bool on)
{
    m_frameCacheEnabled = on;
    update();
}

void DVSWidget_KRelated::SetColumnPaintEnabled(bool on)
{
    m_columnPaintEnabled = on;
    ++m_styleGeneration;
    update();
}

std::optional<QSize> DVSWidget_KRelated::columnPaintSize() const
{
    // Below a pixel a step puts several bars into each pixel column; at
    // wider steps the columns still set each shape's pixels as if drawn
    // alone, where the painter's batches can give a flat body one more.
    if (m_columnPaintEnabled)
        return size();
    return std::nullopt;
}

void DVSWidget_KRelated::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        ++m_styleGeneration;
    DVSWidget_RM::changeEvent(event);
}

bool DVSWidget_KRelated::FrameKey::operator==(const FrameKey& o) const
{
    return security == o.security && dataGeneration == o.dataGeneration && last == o.last && first == o.first
        && xStep == o.xStep && size == o.size && pixelRatio == o.pixelRatio && drawer == o.drawer
        && maximum == o.maximum && minimum == o.minimum && yScale == o.yScale && decimals == o.decimals
        && styleGeneration == o.styleGeneration && marks == o.marks;
}

bool DVSWidget_KRelated::FrameKey::SameButData(const FrameKey& o) const
{
    FrameKey same = o;
    same.dataGeneration = dataGeneration;
    return *this == same;
}

DVSWidget_KRelated::FrameKey DVSWidget_KRelated::frameKey() const
{
    FrameKey key;
    key.security = m_security;
    key.dataGeneration = m_dataGeneration;
    key.last = m_lastIndex;
    key.first = m_firstIndex;
    key.xStep = m_xStep;
    key.size = size();
    key.pixelRatio = devicePixelRatioF();
    key.drawer = m_drawerKey;
    key.maximum = m_maximum;
    key.minimum = m_minimum;
    key.yScale = m_yScale;
    key.decimals = m_security ? m_security->GetPriceDecimals() : 0;
    key.styleGeneration = m_styleGeneration;
    key.marks = m_frameMarks;
    return key;
}

namespace {

constexpr int MEND_MARGIN = 2;
// Beyond this many rectangles a whole frame is as cheap.
constexpr int MEND_RECTANGLES = 16;

// What a bar shows: its prices and its volume, consecutive from the open.
constexpr size_t LOOK_BYTES = sizeof(double) * 5;
static_assert(offsetof(DayData_t, volume) - offsetof(DayData_t, open) == sizeof(double) * 4, "the look's layout");

} // namespace

bool DVSWidget_KRelated::paintOwnFrame(QPainter& painter, bool fromImage, const std::vector<DayData_t>& bars,
                                       const std::function<void(QPainter&, const QRect*)>& drawOwn,
                                       const std::function<QRectF(const DayData_t&, double x)>& reach)
{
    m_frameOnScreen = false;
    m_frameFresh = false;
    m_drawnOverFrame = QRect();
    if (!fromImage) {
        m_frame.Invalidate();
        drawOwn(painter, nullptr);
        return false;
    }
    const FrameKey key = frameKey();
    bool kept = m_frame.IsValid(key);
    const size_t visible = static_cast<size_t>(m_lastIndex - m_firstIndex + 1);
    if (!kept && m_frame.KeptKey() && m_frame.KeptKey()->SameButData(key) && m_frameBars.size() == visible) {
        // A notice that left the range and the labels: mend the changed bars.
        QRegion changed;
        double x = 0;
        for (int i = m_lastIndex; i >= m_firstIndex; --i, x += m_xStep) {
            const DayData_t& now = bars[static_cast<size_t>(i)];
            BarLook& look = m_frameBars[static_cast<size_t>(i - m_firstIndex)];
            if (std::memcmp(&now.open, look.values, LOOK_BYTES) == 0)
                continue;
            DayData_t then = now;
            std::memcpy(&then.open, look.values, LOOK_BYTES);
            for (const QRectF& r : {reach(then, x), reach(now, x)}) {
                if (r.isValid())
                    changed += r.toAlignedRect().adjusted(-MEND_MARGIN, -MEND_MARGIN, MEND_MARGIN, MEND_MARGIN);
            }
            std::memcpy(look.values, &now.open, LOOK_BYTES);
            if (changed.rectCount() > MEND_RECTANGLES)
                break;
        }
        if (changed.rectCount() <= MEND_RECTANGLES) {
            QPainter own(&m_frame.Image());
            const QBrush background = palette().brush(backgroundRole());
            for (const QRect& strip : changed) {
                own.save();
                own.setClipRect(strip);
                own.fillRect(strip, background);
                own.setFont(font());
                drawOwn(own, &strip);
                own.restore();
            }
            m_frame.Rekey(key);
            ++m_frameSerial;
            kept = true;
        }
    }
    if (!kept) {
        QPainter own(&m_frame.Start(key, *this));
        ++m_frameSerial;
        own.setFont(font());
        drawOwn(own, nullptr);
        m_frameBars.resize(visible);
        for (size_t i = 0; i < visible; ++i)
            std::memcpy(m_frameBars[i].values, &bars[static_cast<size_t>(m_firstIndex) + i].open, LOOK_BYTES);
    }
    // The image is opaque: copied, not blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_frame.Image());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_frameOnScreen = true;
    m_frameFresh = !kept;
    return kept;
}

bool DVSWidget_KRelated::drawKeptOverFrame(QPainter& painter, const QRect& box, const QString& key,
                                           const std::function<void(QPainter&)>& draw)
{
    const QImage& frame = m_frame.Image();
    if (!m_frameOnScreen || box.isEmpty() || m_drawnOverFrame.intersects(box) || frame.devicePixelRatio() != 1
        || !frame.rect().contains(box))
        return false;
    // The copy must take the very pixels the painter would set on the
    // target: an image of a format the frame converts to exactly.
    const QImage* target = KLine::ThirtyTwoBitTarget(painter);
    if (!target)
        return false;
    const QImage::Format format = target->format();
    KeptOverlay& kept = m_keptOverlay;
    if (kept.image.isNull() || kept.frameSerial != m_frameSerial || kept.key != key || kept.box != box
        || kept.format != format) {
        // A frame painted anew in this event may be the first of many
        // (a scroll): drawn directly, and kept at the next frame that stays.
        if (m_frameFresh)
            return false;
        // The frame is opaque: to RGB32 exactly.
        kept.image = frame.copy(box).convertToFormat(format);
        kept.image.setDotsPerMeterX(frame.dotsPerMeterX());
        kept.image.setDotsPerMeterY(frame.dotsPerMeterY());
        {
            QPainter own(&kept.image);
            own.translate(-box.topLeft());
            draw(own);
        }
        kept.frameSerial = m_frameSerial;
        kept.key = key;
        kept.box = box;
        kept.format = format;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(box.topLeft(), kept.image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

void DVSWidget_KRelated::DrawerSettingsChanged()
{
    ++m_drawerSettings;
    update();
}

void DVSWidget_KRelated::paintDrawerOverlay(std::optional<QPainter>& painter, IGenDrawer& general,
                                            const std::function<void()>& paint)
{
    if (!frameCacheUsable()) {
        m_drawerLayer = DrawerLayer();
        painter.reset();
        general.SetWidget(this);
        paint();
        return;
    }
    const FrameKey key = frameKey();
    DrawerLayer& layer = m_drawerLayer;
    if (!(layer.key && *layer.key == key && layer.settings == m_drawerSettings)) {
        if (!m_drawerCanvas)
            m_drawerCanvas = std::make_unique<DrawerCanvas>();
        auto* canvas = static_cast<DrawerCanvas*>(m_drawerCanvas.get());
        canvas->resize(size());
        canvas->setFont(font());
        canvas->setPalette(palette());
        const qreal ratio = devicePixelRatioF();
        layer.image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.image.setDevicePixelRatio(ratio);
        layer.image.fill(Qt::transparent);
        canvas->paint = paint;
        general.SetWidget(canvas);
        canvas->render(&layer.image, QPoint(), QRegion(), QWidget::RenderFlags());
        general.SetWidget(this);
        canvas->paint = nullptr;
        // The ink as runs: a frame then copies a few thousand pixels
        // instead of blending the whole pane.
        layer.runs.clear();
        layer.opaqueInk = ratio == 1;
        for (int y = 0; y < layer.image.height() && layer.opaqueInk; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(layer.image.constScanLine(y));
            for (int x = 0; x < layer.image.width();) {
                const int alpha = qAlpha(row[x]);
                if (alpha == 0) {
                    ++x;
                    continue;
                }
                if (alpha != 255) {
                    layer.opaqueInk = false;
                    break;
                }
                const int start = x;
                while (x < layer.image.width() && qAlpha(row[x]) == 255)
                    ++x;
                layer.runs.push_back({y, start, x - start});
            }
        }
        if (!layer.opaqueInk)
            layer.runs.clear();
        layer.key = key;
        layer.settings = m_drawerSettings;
        ++m_drawerLayersPainted;
    }
    if (!painter)
        painter.emplace(this);
    layDrawerLayer(*painter);
}

void DVSWidget_KRelated::layDrawerLayer(QPainter& painter)
{
    const DrawerLayer& layer = m_drawerLayer;
    const std::optional<KLine::DirectPixels> direct = layer.opaqueInk ? KLine::DirectTarget(painter) : std::nullopt;
    if (!direct) {
        painter.drawImage(QPointF(0, 0), layer.image);
        return;
    }
    QImage& target = *direct->image;
    const QRect& within = direct->within;
    for (const DrawerLayer::Run& run : layer.runs) {
        const int y = run.y + direct->dy;
        if (y < within.top() || y > within.bottom())
            continue;
        const int from = std::max(run.x + direct->dx, within.left());
        const int to = std::min(run.x + run.length + direct->dx, within.right() + 1);
        if (from >= to)
            continue;
        const QRgb* source = reinterpret_cast<const QRgb*>(layer.image.constScanLine(run.y)) + (from - direct->dx);
        std::memcpy(reinterpret_cast<QRgb*>(target.scanLine(y)) + from, source,
                    static_cast<size_t>(to - from) * sizeof(QRgb));
    }
}

bool DVSWidget_KRelated::frameCacheUsable() const
{
    return m_frameCacheEnabled && KLine::HasOpaqueBackground(*this) && !size().isEmpty();
}

void DVSWidget_KRelated::fillBackground()
{
    QPainter painter(this);
    fillBackground(painter);
}

void DVSWidget_KRelated::fillBackground(QPainter& painter)
{
    if (autoFillBackground())
        painter.fillRect(rect(), palette().brush(backgroundRole()));
}

void DVSWidget_KRelated::drawCursorUnder(QPainter& painter, const QVector<QLineF>& lines,
                                         const std::function<void(const QRect&)>& over)
{
    const QPen pen = cursorPen();
    painter.setPen(pen);
    // What the lines and the strips may write straight into, asked once:
    // each strip's clip is its own rectangle.
    const std::optional<KLine::DirectPixels> direct = KLine::DirectTarget(painter);
    QRegion covered;
    for (const QLineF& line : lines) {
        const QRegion pixels = KLine::LineCoverage(line, pen);
        drawCursorLine(painter, line, pen, pixels, direct);
        covered += pixels;
    }
    m_drawnOverFrame |= covered.boundingRect();
    // Rectangle by rectangle: a plain clip rectangle is cheap, a region clip
    // costs the painter a mask of the whole pane.
    for (const QRect& strip : covered) {
        painter.save();
        painter.setClipRect(strip);
        if (direct) {
            m_stripTarget = direct;
            m_stripTarget->within &= strip.translated(direct->dx, direct->dy);
        }
        over(strip);
        m_stripTarget.reset();
        painter.restore();
    }
}

QPen DVSWidget_KRelated::cursorPen() const
{
    return QPen(m_whitePos.colour, m_whitePos.penWidth);
}

QVector<QLineF> DVSWidget_KRelated::crossLines() const
{
    return {QLineF(QPointF(m_whitePos.x, CURSOR_TOP), QPointF(m_whitePos.x, height()))};
}

std::optional<QLineF> DVSWidget_KRelated::cursorBarLine() const
{
    if (!(m_xStep > 0))
        return std::nullopt;
    // The slot's x summed bar by bar, as the bars are placed.
    double x = 0;
    for (int index = m_lastIndex; index >= m_firstIndex; --index, x += m_xStep) {
        if (index == m_whitePos.barIndex) {
            const double centre = x + m_xStep / 2;
            return QLineF(QPointF(centre, CURSOR_TOP), QPointF(centre, height()));
        }
    }
    return std::nullopt;
}

void DVSWidget_KRelated::logFrame(const char* pane, qint64 nanoseconds, bool fromCache)
{
    if (fromCache)
        ++m_framesFromImage;
    if (!g_Logger.DebugReaches())
        return;
    ELLOG_DEBUG(pane << " frame " << nanoseconds / 1e6 << " ms" << (fromCache ? " from the kept image" : " from the bars")
                     << ", " << (m_lastIndex - m_firstIndex + 1) << " bars");
}

void DVSWidget_KRelated::SetWhitePos(const WhitePos_s& wp)
{
    m_whitePos = wp;
    update();
}

void DVSWidget_KRelated::SetXStep(double step)
{
    if (step > 0)
        m_xStep = step;
    update();
}

double DVSWidget_KRelated::ValueAtY(double y)
{
    if (height() <= m_topMargin + m_bottomMargin + CURSOR_TOP || !(m_yScale > 0))
        return 0;
    return m_maximum - (y - CURSOR_TOP - m_topMargin) / m_yScale;
}

void DVSWidget_KRelated::SetShowRange(int last, int first)
{
    m_lastIndex = last;
    m_firstIndex = first;
    update();
}

void DVSWidget_KRelated::SetDrawerKey(DrawerKey key)
{
    m_drawerKey = std::move(key);
    update();
}

void DVSWidget_KRelated::CalGridStep()
{
    const int pixels = height() - CURSOR_TOP - m_topMargin - m_bottomMargin;
    if (const std::optional<GridStep> grid = ComputeGridStep(m_minimum, m_maximum, pixels))
        m_grid = *grid;
}

void DVSWidget_KRelated::DrawCross()
{
    QPainter painter(this);
    drawCross(painter);
}

void DVSWidget_KRelated::drawCross(QPainter& painter)
{
    const QPen pen = cursorPen();
    painter.setPen(pen);
    const std::optional<KLine::DirectPixels> direct = KLine::DirectTarget(painter);
    for (const QLineF& line : crossLines())
        drawCursorLine(painter, line, pen, KLine::LineCoverage(line, pen), direct);
}

void DVSWidget_KRelated::drawCursorLine(QPainter& painter, const QLineF& line, const QPen& pen, const QRegion& pixels,
                                        const std::optional<KLine::DirectPixels>& direct)
{
    // A level or upright line of a thin pen covers one rectangle of pixels:
    // filled, they are the line's pixels without the stroker's walk along it.
    const bool axisAligned = (line.x1() == line.x2()) != (line.y1() == line.y2());
    if (axisAligned && line.length() >= 1 && pixels.rectCount() == 1 && pen.style() == Qt::SolidLine && pen.widthF() <= 1
        && pen.brush().style() == Qt::SolidPattern && !painter.testRenderHint(QPainter::Antialiasing)
        && painter.transform().type() <= QTransform::TxTranslate) {
        if (direct && pen.color().alpha() == 255)
            KLine::FillOpaque(*direct, *pixels.begin(), pen.color().rgba());
        else
            painter.fillRect(*pixels.begin(), pen.color());
        return;
    }
    painter.drawLine(line);
}

void DVSWidget_KRelated::DrawYAxis(double yScale)
{
    QPainter painter(this);
    drawYAxis(painter, yScale);
}

void DVSWidget_KRelated::drawYAxis(QPainter& painter, double yScale, const QRect* within)
{
    if (m_grid.count < 1 || !(m_grid.step > 0) || !m_security)
        return;
    const double w = width();
    const double h = height();
    const double axisX = w - AXIS_WIDTH;
    const int decimals = m_security->GetPriceDecimals();
    painter.setFont(font());
    QPen pen(ViewConstants::KAxisColour(), 1, Qt::SolidLine);
    painter.setPen(pen);
    // Over a cursor only what reaches its pixels (a pixel around a line's
    // own for the painter's rounding): a line or a text costs the painter
    // even when clipped away.
    const auto reaches = [within](const QRectF& bounds) {
        return !within || within->intersects(bounds.toAlignedRect().adjusted(-1, -1, 1, 1));
    };
    if (reaches(QRectF(QPointF(axisX, 0), QPointF(axisX, h))))
        painter.drawLine(QPointF(axisX, 0), QPointF(axisX, h));
    const QFontMetrics metrics = painter.fontMetrics();
    const int ascent = metrics.ascent();
    const int descent = metrics.descent();
    QVector<QLineF> dots;
    for (int i = 0; i < m_grid.count; ++i) {
        const double v = i * m_grid.step + m_grid.first;
        const double y = (h - m_bottomMargin) - (v - m_minimum) * yScale;
        if (!within) {
            pen.setStyle(Qt::DotLine);
            painter.setPen(pen);
            painter.drawLine(QPointF(0, y), QPointF(axisX, y));
        } else if (std::floor(y) >= within->top() && std::floor(y) <= within->bottom()) {
            // Only the stretch over the rectangle, begun a whole number of
            // dot periods from the line's start so the dots fall as before:
            // dashing the whole width for a few pixels costs. All in one
            // call after the loop: the ticks and labels they meet are of
            // their colour.
            const double begin = std::max(0.0, std::floor((within->left() - DOT_PERIOD) / DOT_PERIOD) * DOT_PERIOD);
            const double end = std::min(axisX, static_cast<double>(within->right() + DOT_PERIOD));
            if (begin < end)
                dots.append(QLineF(QPointF(begin, y), QPointF(end, y)));
        }
        if (pen.style() != Qt::SolidLine) {
            pen.setStyle(Qt::SolidLine);
            painter.setPen(pen);
        }
        if (reaches(QRectF(QPointF(axisX, y), QPointF(axisX + TICK_LENGTH, y))))
            painter.drawLine(QPointF(axisX, y), QPointF(axisX + TICK_LENGTH, y));
        // The label's glyphs stay within the font's ascent and descent of
        // its baseline; two pixels more for hinting.
        const QRect textBox(static_cast<int>(axisX) + TICK_LENGTH - LABEL_SLACK,
                            static_cast<int>(std::floor(y)) - ascent - LABEL_SLACK, AXIS_WIDTH + AXIS_WIDTH,
                            ascent + descent + 2 * LABEL_SLACK + 1);
        if (!within || within->intersects(textBox)) {
            // A label wider than the strip ("6400.00") would lose its end
            // past the pane's edge: it shrinks instead.
            const QString label = m_volumeAxis ? VolumeAxisText(v) : StrToQStr(CommonFunction::DoubleToStr(v, decimals));
            const QFont fitted = FittedLabelFont(font(), label, AXIS_WIDTH - TICK_LENGTH);
            if (fitted != painter.font())
                painter.setFont(fitted);
            painter.drawText(QPointF(axisX + TICK_LENGTH, y), label);
        }
        if (i + 1 < m_grid.count) {
            const double half = y - m_grid.step / 2 * yScale;
            if (reaches(QRectF(QPointF(axisX, half), QPointF(axisX + HALF_TICK_LENGTH, half))))
                painter.drawLine(QPointF(axisX, half), QPointF(axisX + HALF_TICK_LENGTH, half));
        }
    }
    if (!dots.isEmpty()) {
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawLines(dots);
    }
}

void DVSWidget_KRelated::SetVolumeAxis(bool on)
{
    m_volumeAxis = on;
    ++m_styleGeneration;
    update();
}

QString DVSWidget_KRelated::VolumeAxisText(double volume)
{
    if (!std::isfinite(volume))
        return QStringLiteral("--");
    // The value in a unit with the fewest decimals that show it exactly
    // (grid values are steps of 1, 2, 2.5 or 5 times a power of ten).
    auto inUnit = [volume](double unit, const QString& name) -> QString {
        const double value = volume / unit;
        int decimals = 0;
        while (decimals < 4 && std::fabs(std::round(value * std::pow(10, decimals)) / std::pow(10, decimals) - value)
                                   > 1e-9 * std::max(1.0, std::fabs(value)))
            ++decimals;
        return QString::number(value, 'f', decimals) + name;
    };
    const double magnitude = std::fabs(volume);
    if (magnitude < 1e4)
        return QString::number(std::llround(volume));
    const QString yi = inUnit(1e8, tr("yi"));
    if (magnitude >= 1e8)
        return yi;
    // Below 1亿 the shorter of the two, so "9000万" reads "0.9亿".
    const QString wan = inUnit(1e4, tr("wan"));
    return yi.size() < wan.size() ? yi : wan;
}

QFont DVSWidget_KRelated::FittedLabelFont(const QFont& font, const QString& text, int room)
{
    constexpr double SMALLEST_POINTS = 6;
    QFont fitted = font;
    double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    while (QFontMetrics(fitted).horizontalAdvance(text) > room && points > SMALLEST_POINTS) {
        points = std::max(SMALLEST_POINTS, points - 0.5);
        fitted.setPointSizeF(points);
    }
    return fitted;
}

int DVSWidget_KRelated::labelsLeft() const
{
    // Labels start past the ticks, less the slack hinting may take.
    return width() - AXIS_WIDTH + TICK_LENGTH - LABEL_SLACK;
}

void DVSWidget_KRelated::drawYAxisOver(QPainter& painter, const QRect& strip)
{
    const QImage& frame = m_frame.Image();
    // The labels' text drawn over a cursor is left to the painter.
    if (!m_frameOnScreen || m_frameFresh || strip.right() >= labelsLeft() || frame.devicePixelRatio() != 1) {
        drawYAxis(painter, m_yScale, &strip);
        return;
    }
    if (m_axisLayer.isNull() || m_axisLayerSerial != m_frameSerial || m_axisLayer.size() != frame.size()) {
        m_axisLayer = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
        m_axisLayer.fill(Qt::transparent);
        m_axisLayer.setDotsPerMeterX(frame.dotsPerMeterX());
        m_axisLayer.setDotsPerMeterY(frame.dotsPerMeterY());
        QPainter own(&m_axisLayer);
        own.setFont(font());
        drawYAxis(own, m_yScale);
        own.end();
        m_axisLayerSerial = m_frameSerial;
        m_axisInk.assign(static_cast<size_t>(m_axisLayer.height()), InkSpan());
        const int columns = std::min(m_axisLayer.width(), labelsLeft());
        for (int y = 0; y < m_axisLayer.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(m_axisLayer.constScanLine(y));
            InkSpan& span = m_axisInk[static_cast<size_t>(y)];
            for (int x = 0; x < columns; ++x) {
                const int alpha = qAlpha(row[x]);
                if (alpha == 0)
                    continue;
                if (alpha != 255) {
                    m_axisInk.clear();
                    break;
                }
                if (span.first > span.last)
                    span.first = x;
                span.last = x;
            }
            if (m_axisInk.empty())
                break;
        }
    }
    // The axis's lines and ticks are opaque and aliased: laid over, their
    // pixels are the ones the painter sets. Over a cursor's strip only a few
    // of them lie, mostly where it crosses a grid line.
    if (!layAxisInk(painter, strip))
        painter.drawImage(strip.topLeft(), m_axisLayer, strip);
}

bool DVSWidget_KRelated::layAxisInk(QPainter& painter, const QRect& strip)
{
    if (m_axisInk.size() != static_cast<size_t>(m_axisLayer.height()))
        return false;
    const std::optional<KLine::DirectPixels> direct = m_stripTarget ? m_stripTarget : KLine::DirectTarget(painter);
    if (!direct)
        return false;
    const QRect target = (strip & m_axisLayer.rect()).translated(direct->dx, direct->dy) & direct->within;
    if (target.isEmpty())
        return true;
    const QRect source = target.translated(-direct->dx, -direct->dy);
    uchar* bits = direct->image->bits();  // detached: no copy
    const qsizetype stride = direct->image->bytesPerLine();
    for (int y = source.top(); y <= source.bottom(); ++y) {
        const InkSpan& span = m_axisInk[static_cast<size_t>(y)];
        const int first = std::max(span.first, source.left());
        const int last = std::min(span.last, source.right());
        if (first > last)
            continue;
        const auto* from = reinterpret_cast<const QRgb*>(m_axisLayer.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(bits + (y + direct->dy) * stride) + direct->dx;
        for (int x = first; x <= last; ++x) {
            if (qAlpha(from[x]) != 0)
                to[x] = from[x];
        }
    }
    return true;
}

void DVSWidget_KRelated::DrawCursorBarLine()
{
    const std::optional<QLineF> line = cursorBarLine();
    if (!line)
        return;
    QPainter painter(this);
    painter.setPen(cursorPen());
    painter.drawLine(*line);
}

void DVSWidget_KRelated::mouseMoveEvent(QMouseEvent* event)
{
    // Before the holder set a bar width there is no bar under any pixel.
    if (!m_whitePos.shown || !(m_xStep > 0))
        return;
    m_whitePos.mode = WhitePos_s::MODE_MOUSE;
    const int x = event->pos().x();
    if (x < width() - AXIS_WIDTH && x < (m_lastIndex - m_firstIndex + 1) * m_xStep)
        m_whitePos.x = x;
    m_whitePos.y = event->pos().y();
    // x = 0 would name the bar before the oldest visible one.
    const double bar = std::trunc(m_lastIndex - m_whitePos.x / m_xStep + 1);
    m_whitePos.barIndex = static_cast<int>(std::clamp(bar, static_cast<double>(std::min(m_firstIndex, m_lastIndex)),
                                                      static_cast<double>(std::max(m_firstIndex, m_lastIndex))));
    emit WCMove_SIGNAL(m_whitePos, ValueAtY(m_whitePos.y));
    update();
}

const std::vector<KDrawerBar>& DVSWidget_KRelated::drawerBars()
{
    // Made again only for new bars: a cursor move or a scroll over thousands
    // of bars must not convert them all.
    const int count = m_security->GetKCount(DVSecurity::PERIOD_DAY);
    if (!(m_drawerBarsMade && m_drawerBarsGeneration == m_dataGeneration
          && static_cast<int>(m_drawerBars.size()) == count)) {
        m_drawerBars.clear();
        if (const std::vector<DayData_t>* days = m_security->LockKData(DVSecurity::PERIOD_DAY)) {
            m_drawerBars = MakeKDrawerBars(*days, m_security->GetKind());
            m_security->UnlockKData(DVSecurity::PERIOD_DAY);
        }
        m_drawerBarsMade = true;
        m_drawerBarsGeneration = m_dataGeneration;
    }
    return m_drawerBars;
}

template <typename Interface>
void DVSWidget_KRelated::CalculateDrawer()
{
    if (!m_security)
        return;
    Interface* drawer = FindDrawer<Interface>(m_drawerKey);
    if (!drawer)
        return;
    // The drawer runs with the security's data lock released.
    drawer->Calculate(&drawerBars(), m_lastIndex, m_firstIndex, m_security->GetPriceDecimals());
    drawer->SetIndex(m_whitePos.shown ? m_whitePos.barIndex : 0);
}

template <typename Interface>
void DVSWidget_KRelated::SetDrawerIndex()
{
    if (m_security)
        SetKDrawerIndex<Interface>(m_drawerKey, m_whitePos.shown ? m_whitePos.barIndex : 0);
}

template void DVSWidget_KRelated::CalculateDrawer<IKDrawer>();
template void DVSWidget_KRelated::CalculateDrawer<IKVolDrawer>();
template void DVSWidget_KRelated::SetDrawerIndex<IKDrawer>();
template void DVSWidget_KRelated::SetDrawerIndex<IKVolDrawer>();
