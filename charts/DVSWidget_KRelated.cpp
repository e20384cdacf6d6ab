#include "DVSWidget_KRelated.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "DrawerLookup.h"
#include "GUIFunction.h"
#include "QuoteViewStyles.h"

namespace {

constexpr int AXIS_WIDTH = 40;
constexpr int TICK_LENGTH = 5;
constexpr int HALF_TICK_LENGTH = 2;
constexpr int CURSOR_TOP = 15;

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
        update();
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
    painter.setPen(QPen(m_whitePos.colour, m_whitePos.penWidth));
    painter.drawLine(QPointF(m_whitePos.x, CURSOR_TOP), QPointF(m_whitePos.x, height()));
}

void DVSWidget_KRelated::DrawYAxis(double yScale)
{
    if (m_grid.count < 1 || !(m_grid.step > 0) || !m_security)
        return;
    const double w = width();
    const double h = height();
    const double axisX = w - AXIS_WIDTH;
    const int decimals = m_security->GetPriceDecimals();
    QPainter painter(this);
    QPen pen(ViewConstants::KAxisColour(), 1, Qt::SolidLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(axisX, 0), QPointF(axisX, h));
    for (int i = 0; i < m_grid.count; ++i) {
        const double v = i * m_grid.step + m_grid.first;
        const double y = (h - m_bottomMargin) - (v - m_minimum) * yScale;
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, y), QPointF(axisX, y));
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(axisX, y), QPointF(axisX + TICK_LENGTH, y));
        painter.drawText(QPointF(axisX + TICK_LENGTH, y), StrToQStr(CommonFunction::DoubleToStr(v, decimals)));
        if (i + 1 < m_grid.count) {
            const double half = y - m_grid.step / 2 * yScale;
            painter.drawLine(QPointF(axisX, half), QPointF(axisX + HALF_TICK_LENGTH, half));
        }
    }
}

void DVSWidget_KRelated::DrawCursorBarLine()
{
    if (!(m_xStep > 0))
        return;
    QPainter painter(this);
    painter.setPen(QPen(m_whitePos.colour, m_whitePos.penWidth));
    double x = 0;
    for (int index = m_lastIndex; index >= m_firstIndex; --index, x += m_xStep) {
        if (index == m_whitePos.barIndex) {
            const double centre = x + m_xStep / 2;
            painter.drawLine(QPointF(centre, CURSOR_TOP), QPointF(centre, height()));
            break;
        }
    }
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

template <typename Interface>
void DVSWidget_KRelated::CalculateDrawer()
{
    if (m_security)
        FeedKDrawer<Interface>(m_security, m_drawerKey, m_lastIndex, m_firstIndex,
                               m_whitePos.shown ? m_whitePos.barIndex : 0);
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
