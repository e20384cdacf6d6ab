/*
 * Paints the volume pane of a K-line chart. A paint first runs the overlay drawer's calculation
 * and then sets the value range and scale, because the drawer's maximum takes part in them. The
 * bars and the axis come from a kept frame or are drawn anew; the cursor, the legend and the
 * drawer's overlay follow on top. m_securityMutex is held through the whole paint, the day bars
 * only while they are read.
 */
#include "DVKQuan.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <QElapsedTimer>
#include <QPainter>

#include "DVDrawerConfig.h"
#include "DVSecurity.h"
#include "DrawerLookup.h"
#include "KLineMath.h"
#include "KLinePaint.h"

namespace {

constexpr int TOP_MARGIN = 15;
constexpr int LEGEND_POINT_SIZE = 11;
// Edges of a bar as fractions of its slot: at a bar width of 10 it spans pixels 2 to 8, leaving 4
// between neighbours.
constexpr double BAR_LEFT = 0.2;
constexpr double BAR_RIGHT = 0.8;


} // namespace

DVKQuan::DVKQuan(QWidget* parent) : DVSWidget_KRelated(parent)
{
    m_topMargin = TOP_MARGIN;
    // volumeReach stands the bars on the pane's lower edge while drawYAxis subtracts this margin,
    // so bars and labels agree only at 0.
    m_bottomMargin = 0;
    // The frame's image or fillBackground covers every pixel: no fill by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DVKQuan::~DVKQuan() = default;

void DVKQuan::LoadDrawerSel(int marketKind)
{
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig()) {
        m_drawerKey = config->GetKVolDrawer(marketKind);
        // The flag hides only the overlay: the drawer's calculation, maximum and legend stay in
        // use.
        m_drawerShown = config->IsKVolDrawerShown(marketKind);
    }
    update();
}

void DVKQuan::CalculateRange()
{
    // Empty when no drawer is found, which a plain 0 could not tell from a drawer's answer.
    std::optional<double> drawerMaximum;
    if (IKVolDrawer* drawer = FindDrawer<IKVolDrawer>(m_drawerKey)) {
        double maximum = 0;
        drawer->GetRange(&maximum);
        drawerMaximum = maximum;
    }
    const std::vector<DayData_t>* bars = m_security->LockKData(DVSecurity::PERIOD_DAY);
    if (!bars)
        return;
    const KLine::View view{m_lastIndex, m_firstIndex};
    // A view that does not fit the bars leaves the previous range and scale in place.
    if (KLine::FitsBars(view, static_cast<int>(bars->size()))) {
        const KLine::ValueRange r =
            KLine::VolumeRange(*bars, view, drawerMaximum, height(), m_topMargin, m_bottomMargin);
        m_maximum = r.maximum;
        m_minimum = r.minimum;
        m_yScale = r.yScale;
    }
    m_security->UnlockKData(DVSecurity::PERIOD_DAY);
}

void DVKQuan::paintEvent(QPaintEvent*)
{
    QElapsedTimer timer;
    timer.start();
    std::lock_guard<std::mutex> lock(m_securityMutex);
    const int count = m_security ? m_security->GetKCount(DVSecurity::PERIOD_DAY) : 0;
    const bool fromImage = frameCacheUsable();
    if (!fromImage || count <= 0)
        fillBackground();
    if (count <= 0)
        return;
    CalculateDrawer<IKVolDrawer>();
    if (KLine::FitsBars({m_lastIndex, m_firstIndex}, count))
        CalculateRange();
    bool fromCache = false;
    std::optional<QPainter> painter;
    // Optional, because paintDrawerOverlay may have to end this painter before the drawer opens
    // its own on the same widget.
    painter.emplace(this);
    if (const std::vector<DayData_t>* bars = m_security->LockKData(DVSecurity::PERIOD_DAY)) {
        if (KLine::FitsBars({m_lastIndex, m_firstIndex}, static_cast<int>(bars->size()))) {
            // The second callback gives the pixels a bar covers, so a kept frame can be mended
            // where a bar changed instead of being redrawn.
            fromCache = paintOwnFrame(
                *painter, fromImage, *bars, [&](QPainter& p, const QRect* within) { drawOwn(p, *bars, within); },
                [&](const DayData_t& bar, double x) { return volumeReach(bar, x); });
        } else {
            // Bars that do not fit the view: painted as they come, never kept.
            if (fromImage)
                fillBackground(*painter);
            drawOwn(*painter, *bars, nullptr);
        }
        m_security->UnlockKData(DVSecurity::PERIOD_DAY);
    }
    if (m_whitePos.shown)
        drawCursor(*painter);
    IKVolDrawer* drawer = FindDrawer<IKVolDrawer>(m_drawerKey);
    if (drawer)
        drawLegend(*painter, drawer->Legend());
    // The drawer paints with a painter of its own.
    IGenDrawer* general = FindDrawer<IGenDrawer>(m_drawerKey);
    if (m_drawerShown && drawer && general) {
        const QRectF plot(QPointF(0, m_topMargin + KLine::TITLE_HEIGHT),
                          QPointF(width() - KLine::AXIS_WIDTH, height() - m_bottomMargin));
        paintDrawerOverlay(painter, *general, [&] { drawer->Paint(&plot, m_xStep, m_yScale); });
    }
    painter.reset();
    logFrame("DVKQuan", timer.nsecsElapsed(), fromCache);
}

void DVKQuan::drawOwn(QPainter& painter, const std::vector<DayData_t>& bars, const QRect* within)
{
    drawVolumes(painter, bars, true, within);
    drawVolumes(painter, bars, false, within);
    // Sets the grid that drawYAxis reads, from the range CalculateRange left.
    CalGridStep();
    drawYAxis(painter, m_yScale, within);
}

QRectF DVKQuan::volumeReach(const DayData_t& bar, double x) const
{
    if (!std::isfinite(bar.volume))
        return QRectF();
    const double h = height();
    // Negative volumes are bad records: drawn as none.
    const double top = h - std::max(0.0, bar.volume) * m_yScale;
    // With x 30, a bar width of 10, height 200, scale 0.02 and volume 5000, the bar spans x 32 to
    // 38 and y 100 to 200.
    return QRectF(QPointF(x + BAR_LEFT * m_xStep, top), QPointF(x + BAR_RIGHT * m_xStep, h));
}

void DVKQuan::drawVolumes(QPainter& painter, const std::vector<DayData_t>& bars, bool rising, const QRect* within)
{
    QVector<QRectF> rects;
    if (!within)
        rects.reserve(std::max(0, m_lastIndex - m_firstIndex + 1));
    const int count = static_cast<int>(bars.size());
    double x = 0;
    // Runs from the oldest visible bar at the left to the newest. A skipped bar still advances x,
    // so the rising and the falling pass place their bars in the same slots.
    for (int i = m_lastIndex; i >= m_firstIndex; --i, x += m_xStep) {
        if (i < 0 || i >= count)
            continue;
        const DayData_t& bar = bars[static_cast<size_t>(i)];
        // A day that closes at its open counts as rising.
        if ((bar.open <= bar.close) != rising || !std::isfinite(bar.volume))
            continue;
        const QRectF rect = volumeReach(bar, x);
        if (!within || within->intersects(rect.normalized().adjusted(-2, -2, 2, 2).toAlignedRect()))
            rects.append(rect);
    }
    const std::optional<QSize> columns = columnPaintSize();
    KLine::DrawFilledRects(painter, rects, rising ? KLine::RisingColour() : KLine::FallingColour(),
                           columns ? &*columns : nullptr);
}

void DVKQuan::drawCursor(QPainter& painter)
{
    QVector<QLineF> lines;
    // The mouse line stands at the pointer's x, the key line at the centre of the cursor bar; a
    // bar outside the view gives no line.
    if (m_whitePos.mode == WhitePos_s::MODE_MOUSE)
        lines = crossLines();
    else if (const std::optional<QLineF> line = cursorBarLine())
        lines.append(*line);
    // The axis and its grid lie over the cursor.
    drawCursorUnder(painter, lines, [&](const QRect& strip) { drawYAxisOver(painter, strip); });
}

void DVKQuan::drawLegend(QPainter& painter, QList<LegendItem>* legend)
{
    if (!legend)
        return;
    QFont font = this->font();
    font.setPointSize(LEGEND_POINT_SIZE);
    painter.setFont(font);
    KLine::DrawLegend(painter, *legend, 0, width() - KLine::AXIS_WIDTH);
}

void DVKQuan::mouseMoveEvent(QMouseEvent* event)
{
    // The base comes first: it sets the bar index passed on below, and it emits a signal, whose
    // slots must not run under a mutex that one thread cannot take twice.
    DVSWidget_KRelated::mouseMoveEvent(event);
    std::lock_guard<std::mutex> lock(m_securityMutex);
    SetDrawerIndex<IKVolDrawer>();
}
