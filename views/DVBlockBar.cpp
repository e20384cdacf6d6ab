#include "DVBlockBar.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>

#include "QuoteViewStyles.h"

DVBlockBar::DVBlockBar(QWidget* paintWidget) : m_paintWidget(paintWidget)
{
    Init();
}

DVBlockBar::~DVBlockBar() = default;

void DVBlockBar::Init()
{
    using namespace ViewConstants;
    m_height = BLOCK_BAR_HEIGHT;
    m_font = BlockBarFont();
    m_backColour = BlockBarBackColour();
    m_selectedBackColour = BlockBarCurrentBackColour();
    m_textColour = BlockBarTextColour();
    m_selectedTextColour = BlockBarCurrentTextColour();
    m_borderWidth = 1;
    m_borderColour = BlockBarBorderColour();
    m_separatorWidth = 1;
    m_separatorColour = BlockBarMarkPenColour();
    m_arrowColour = BlockBarMarkColour();
    m_selectedArrowColour = BlockBarCurrentMarkColour();
    m_menu = std::make_unique<QMenu>();
    m_actionGroup = new QActionGroup(this);
    RebuildMenu();
    connect(m_actionGroup, &QActionGroup::triggered, this, &DVBlockBar::ActionTrigged_SLOT);
    m_currentBackColour = m_backColour;
    m_arrowRect = QRectF(0, 0, 0, 0);
}

void DVBlockBar::RebuildMenu()
{
    for (QAction* action : m_actionGroup->actions()) {
        m_actionGroup->removeAction(action);
        delete action;
    }
    m_menu->clear();
    for (const BlockEntry& block : m_blocks) {
        QAction* action = new QAction(block.name, m_actionGroup);
        m_menu->addAction(action);
    }
}

void DVBlockBar::SetBlocks(const std::list<BlockEntry>& blocks, unsigned index)
{
    m_blocks = blocks;
    m_currentIndex = index;
    RebuildMenu();
}

void DVBlockBar::SetPaintWidget(QWidget* widget)
{
    m_paintWidget = widget;
}

void DVBlockBar::repaint()
{
    if (m_paintWidget)
        m_paintWidget->update();
}

void DVBlockBar::SetSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_currentBackColour = selected ? m_selectedBackColour : m_backColour;
    repaint();
    if (selected)
        emit BlockChanged_SIGNAL(this, m_currentIndex);
}

void DVBlockBar::SetCurrent(bool selected, unsigned index)
{
    if (selected == m_selected && index == m_currentIndex)
        return;
    m_selected = selected;
    if (index < m_blocks.size())
        m_currentIndex = index;
    m_currentBackColour = selected ? m_selectedBackColour : m_backColour;
    repaint();
    if (selected)
        emit BlockChanged_SIGNAL(this, m_currentIndex);
}

void DVBlockBar::SetRect(const QRectF& rect)
{
    m_barRect = rect;
    const double fh = QFontMetrics(m_font).height();
    m_arrowRect = QRectF(rect.left() + rect.width() - 1.2 * fh, rect.top(), 1.2 * fh, rect.height());
}

int DVBlockBar::IndexOfBlock(int id) const
{
    int index = 0;
    for (const BlockEntry& block : m_blocks) {
        if (block.id == id)
            return index;
        ++index;
    }
    return -1;
}

int DVBlockBar::BlockIdAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_blocks.size()))
        return NO_BLOCK;
    return std::next(m_blocks.begin(), index)->id;
}

QString DVBlockBar::BlockNameAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_blocks.size()))
        return QString();
    return std::next(m_blocks.begin(), index)->name;
}

void DVBlockBar::ActionTrigged_SLOT(QAction* action)
{
    int index = 0;
    for (const BlockEntry& block : m_blocks) {
        if (block.name == action->text()) {
            SetCurrent(true, static_cast<unsigned>(index));
            return;
        }
        ++index;
    }
}

bool DVBlockBar::MousePress(QMouseEvent* event)
{
    const QPointF p = event->localPos();
    if (m_arrowRect.contains(p)) {
        // Not exec: the menu runs in the window's own event loop.
        m_menu->popup(QCursor::pos());
        return true;
    }
    if (m_barRect.contains(p)) {
        SetSelected(true);
        emit BlockChanged_SIGNAL(this, m_currentIndex);
        return true;
    }
    return false;
}

void DVBlockBar::Paint()
{
    if (!m_paintWidget || m_currentIndex >= m_blocks.size())
        return;
    const QFontMetrics metrics(m_font);
    const double fh = metrics.height();
    const QString name = BlockNameAt(static_cast<int>(m_currentIndex));
    if (fh > m_height || metrics.horizontalAdvance(name) + 1.2 * fh > m_barRect.width())
        return;
    const QRectF& r = m_barRect;
    const double right = r.left() + r.width();
    QPainter painter(m_paintWidget);
    painter.fillRect(r, m_currentBackColour);
    painter.setPen(QPen(m_borderColour, m_borderWidth));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.drawLine(r.bottomRight(), r.bottomLeft());
    painter.drawLine(r.bottomLeft(), r.topLeft());
    painter.setFont(m_font);
    painter.setPen(m_selected ? m_selectedTextColour : m_textColour);
    painter.drawText(QRectF(r.left(), r.top(), r.width() - 1.2 * fh, r.height()), Qt::AlignCenter, name);
    painter.setPen(QPen(m_separatorColour, m_separatorWidth));
    painter.drawLine(QPointF(right - 1.2 * fh, r.top() + 0.2 * r.height()),
                     QPointF(right - 1.2 * fh, r.top() + 0.8 * r.height()));
    if (m_dropDown) {
        const QColor arrow = m_selected ? m_selectedArrowColour : m_arrowColour;
        QPolygonF triangle;
        triangle << QPointF(right - 0.6 * fh, r.top() + 3) << QPointF(right - 1.2 * fh + 3, r.top() + fh)
                 << QPointF(right - 3, r.top() + fh);
        painter.setPen(arrow);
        painter.setBrush(arrow);
        painter.drawPolygon(triangle, Qt::WindingFill);
    }
}

DVBlockBarGroup::DVBlockBarGroup() = default;

DVBlockBarGroup::~DVBlockBarGroup() = default;

void DVBlockBarGroup::AddBar(DVBlockBar* bar)
{
    if (!bar)
        return;
    connect(bar, &DVBlockBar::BlockChanged_SIGNAL, this, &DVBlockBarGroup::BlockChanged_SLOT, Qt::UniqueConnection);
    m_bars.insert(bar);
}

void DVBlockBarGroup::RemoveBar(DVBlockBar* bar)
{
    if (m_bars.erase(bar) == 0)
        return;
    disconnect(bar, &DVBlockBar::BlockChanged_SIGNAL, this, &DVBlockBarGroup::BlockChanged_SLOT);
    if (m_current == bar)
        m_current = nullptr;
}

void DVBlockBarGroup::Clear()
{
    for (DVBlockBar* bar : m_bars)
        disconnect(bar, &DVBlockBar::BlockChanged_SIGNAL, this, &DVBlockBarGroup::BlockChanged_SLOT);
    m_bars.clear();
    m_current = nullptr;
}

void DVBlockBarGroup::BlockChanged_SLOT(DVBlockBar* bar, uint index)
{
    if (!bar)
        return;
    if (bar != m_current) {
        if (m_current)
            m_current->SetSelected(false);
        m_current = bar;
    }
    emit BlockChanged_SIGNAL(bar, index);
}
