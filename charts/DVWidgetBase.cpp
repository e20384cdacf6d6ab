/*
 * Implements buttons that are plain objects, not widgets: they paint onto their owner's surface,
 * test presses in its coordinates and answer with signals carrying the area to repaint or the
 * button pressed. The owner is not their QObject parent, so Qt does not delete them along with it.
 */
#include "DVWidgetBase.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "DVItemButtonGroup.h"
#include "QuoteViewStyles.h"

DVWidgetBase::DVWidgetBase(QWidget* owner) : QObject(nullptr), m_owner(owner) {}

DVWidgetBase::~DVWidgetBase() = default;

int DVWidgetBase::FontHeight() const
{
    // The fraction is cut off: 15.8 becomes 15.
    return static_cast<int>(QFontMetricsF(m_font).height());
}

DVItemButton::DVItemButton(const QString& text, DVItemButtonGroup* group) : DVWidgetBase(group), m_text(text) {}

void DVItemButton::SetMinSize(int width, int height)
{
    m_minWidth = width;
    m_minHeight = height;
}

void DVItemButton::SetSelected(bool selected)
{
    m_selected = selected;
    emit Update_SIGNAL(m_rect);
}

void DVItemButton::Paint()
{
    if (!m_owner || m_rect.width() < m_minWidth || m_rect.height() < m_minHeight || m_rect.isEmpty())
        return;
    // Qt allows a painter on a widget only during that widget's paint event, so Paint must be
    // called from there.
    QPainter painter(m_owner);
    const QColor pen = m_selected ? ViewConstants::ItemButtonSelectedTextColour() : ViewConstants::ItemButtonTextColour();
    const QColor back =
        m_selected ? ViewConstants::ItemButtonSelectedBackColour() : ViewConstants::ItemButtonBackColour();
    QPainterPath path;
    path.addRect(m_rect);
    painter.fillPath(path, QBrush(back, Qt::SolidPattern));
    painter.setPen(pen);
    painter.setFont(ViewConstants::ItemButtonFont());
    painter.drawText(m_rect, Qt::AlignHCenter | Qt::AlignVCenter, m_text);
    painter.drawLine(m_rect.topLeft(), m_rect.topRight());
    painter.drawLine(m_rect.topLeft(), m_rect.bottomLeft());
    painter.drawLine(m_rect.topRight(), m_rect.bottomRight());
    if (m_bottomLine)
        painter.drawLine(m_rect.bottomLeft(), m_rect.bottomRight());
}

bool DVItemButton::Press(QMouseEvent* event)
{
    if (!m_rect.contains(event->pos()))
        return false;
    // Set before the signal, so slots already see the button selected. No Update_SIGNAL is sent
    // here, unlike in SetSelected.
    m_selected = true;
    emit Clicked_SIGNAL(this);
    return true;
}
