/*
 * Draws a vertical strip of tabs and shows the selected node's widget beside it. A tab is an entry
 * in m_tabs plus the TabDelegate that addNode() sets on the node; removeNode() and the destructor
 * delete the node by deleting that delegate. setCurrent() swaps the shown widget, and addNode()
 * shifts the selected index when a tab goes in at or above it. The selected and hover indexes are
 * positions in m_tabs, so they mean something only for the list as it stands.
 */
#include "NodeTabWidget.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "INode.h"

namespace {

// Painting multiplies by this and tabAt() divides by it, so a click lands on the tab drawn there.
constexpr int TAB_HEIGHT = 45;
// The content frame's lines, from the inside out.
const QColor FRAME_COLOURS[] = {QColor(238, 242, 248), QColor(226, 231, 242), QColor(204, 213, 230),
                                QColor(133, 150, 202)};
const QColor STRIP_COLOUR(236, 240, 245);

} // namespace

void TabDelegate::nodeDestroyed()
{
    // Deletes this delegate.
    m_tabs->removeNode(node());
}

void TabDelegate::nodeChanged()
{
    // The delegate does not know its row, so the whole strip is repainted.
    m_tabs->update(0, 0, m_tabs->stripWidth(), m_tabs->height());
}

NodeTabWidget::NodeTabWidget(QWidget* parent)
    : QWidget(parent), m_normalPixmap(QStringLiteral(":images/tab_normal.png")),
      m_hilightedPixmap(QStringLiteral(":images/tab_hilighted.png")),
      m_selectedPixmap(QStringLiteral(":images/tab_selected.png"))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events come only while a button is held and no tab would light up
    // under the mouse.
    setMouseTracking(true);
}

NodeTabWidget::~NodeTabWidget()
{
    m_currentWidget = nullptr;
    // The member list is emptied before the deletes: a node that reports nodeDestroyed() while it
    // goes reaches removeNode(), which finds no such tab and returns, so no delegate is deleted
    // twice.
    const QList<INode*> tabs = m_tabs;
    m_tabs.clear();
    m_selectedIndex = -1;
    for (INode* node : tabs)
        delete node->delegate();
}

void NodeTabWidget::addNode(INode* node)
{
    if (node == nullptr || m_tabs.contains(node))
        return;
    int position = 0;
    // Passes every tab that compares at or above the new node, so an equal one lands behind those
    // already there. Results of 1, 0 and -1 give position 2.
    while (position < m_tabs.size() && m_tabs.at(position)->compare(node) >= 0)
        ++position;
    m_tabs.insert(position, node);
    node->setDelegate(new TabDelegate(node, this));
    // With tab 1 selected, a node put in at 0 or 1 moves the selection to 2; one put in at 2
    // leaves it.
    if (m_selectedIndex < 0)
        setCurrent(position);
    else if (position <= m_selectedIndex)
        // The shown tab moved down: the highlight follows it.
        ++m_selectedIndex;
    updateStrip();
}

void NodeTabWidget::removeNode(INode* node)
{
    const int index = m_tabs.indexOf(node);
    if (index < 0)
        return;
    // Out of the list before the delete, so a nodeDestroyed() from the dying node finds nothing to
    // remove.
    m_tabs.removeAt(index);
    // The widget may be the node itself: out of sight before it goes.
    if (m_currentWidget != nullptr)
        m_currentWidget->hide();
    m_currentWidget = nullptr;
    delete node->delegate();
    // The index may now lie past the end: with three tabs and 2 selected, two are left and 1 is
    // selected. When the only tab goes, 0 becomes -1 and nothing is selected.
    if (m_selectedIndex >= m_tabs.size())
        setCurrent(m_selectedIndex - 1);
    else
        setCurrent(m_selectedIndex);
}

void NodeTabWidget::setCurrent(int index)
{
    if (m_currentWidget != nullptr)
        m_currentWidget->hide();
    m_currentWidget = nullptr;
    m_selectedIndex = index >= 0 && index < m_tabs.size() ? index : -1;
    if (m_selectedIndex >= 0) {
        INode* node = m_tabs.at(m_selectedIndex);
        node->activate();
        // User data of another type gives null here; the tab is then selected with nothing beside
        // it.
        auto* widget = node->userData().value<QWidget*>();
        if (widget != nullptr) {
            m_currentWidget = widget;
            // setParent() hides the widget, so show() has to come after it.
            widget->setParent(this);
            widget->setGeometry(contentRect());
            widget->show();
        }
    }
    updateStrip();
}

int NodeTabWidget::tabAt(const QPoint& point) const
{
    // The strip's last four pixels belong to no tab: at a width of 50, x 45 counts and 46 does
    // not. Negative y is refused because -10 / 45 would round to row 0.
    if (point.x() < 0 || point.y() < 0 || point.x() >= stripWidth() - 4)
        return -1;
    const int index = point.y() / TAB_HEIGHT;
    return index < m_tabs.size() ? index : -1;
}

QRect NodeTabWidget::contentRect() const
{
    // A widget of 300 by 200 with a strip of 50 leaves 246 by 192 at (50, 4). The margins of four
    // leave room for the four frame lines.
    return rect().adjusted(stripWidth(), 4, -4, -4);
}

QSize NodeTabWidget::sizeHint() const
{
    // The reverse of contentRect(): adds the strip, the right margin and the margins above and
    // below.
    if (m_currentWidget != nullptr)
        return m_currentWidget->sizeHint() + QSize(stripWidth() + 4, 8);
    return QSize(100, TAB_HEIGHT * m_tabs.size());
}

void NodeTabWidget::updateStrip()
{
    update(0, 0, stripWidth(), height());
}

void NodeTabWidget::paintTab(QPainter& painter, int index)
{
    // Selection wins over hover when the mouse is on the selected tab.
    const QPixmap& pixmap = index == m_selectedIndex ? m_selectedPixmap
        : index == m_hoverIndex                      ? m_hilightedPixmap
                                                     : m_normalPixmap;
    const QRect tab(0, TAB_HEIGHT * index, stripWidth(), TAB_HEIGHT);
    painter.drawPixmap(tab.topLeft(), pixmap);
    // The icon may give a smaller picture than asked for, so it is centred by its real size.
    const QPixmap icon = m_tabs.at(index)->icon().pixmap(QSize(32, 45), QIcon::Normal, QIcon::Off);
    if (!icon.isNull())
        painter.drawPixmap(tab.left() + (tab.width() - icon.width()) / 2,
                           tab.top() + (tab.height() - icon.height()) / 2, icon);
}

void NodeTabWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = stripWidth();
    painter.fillRect(0, 0, w, height(), STRIP_COLOUR);
    // The selected tab last, over its neighbours.
    for (int i = m_tabs.size() - 1; i >= 0; --i)
        if (i != m_selectedIndex)
            paintTab(painter, i);
    if (m_selectedIndex >= 0)
        paintTab(painter, m_selectedIndex);

    // The left edge stops at the last tab's bottom, so the tabs join the content.
    const QRect content = contentRect();
    // The bottom of the last picture, which may be taller than its row: three tabs with pictures
    // 50 high give 135 + 50 - 45 = 140.
    const int tabsBottom = TAB_HEIGHT * m_tabs.size() + m_normalPixmap.height() - TAB_HEIGHT;
    QRect frame = content;
    for (const QColor& colour : FRAME_COLOURS) {
        // Grown before drawing, so the first line already lies just outside the content.
        frame.adjust(-1, -1, 1, 1);
        painter.setPen(colour);
        painter.drawLine(content.left(), frame.top(), frame.right(), frame.top());
        painter.drawLine(frame.topRight(), frame.bottomRight());
        painter.drawLine(frame.bottomRight(), frame.bottomLeft());
        painter.drawLine(frame.left(), frame.bottom(), frame.left(), tabsBottom);
    }
}

void NodeTabWidget::mousePressEvent(QMouseEvent* event)
{
    const int index = tabAt(event->pos());
    // Selecting the shown tab again would activate its node a second time.
    if (index >= 0 && index != m_selectedIndex)
        setCurrent(index);
    QWidget::mousePressEvent(event);
}

void NodeTabWidget::mouseMoveEvent(QMouseEvent* event)
{
    const int index = tabAt(event->pos());
    // Repaints only when the mouse changes tabs, not on every move.
    if (index != m_hoverIndex) {
        m_hoverIndex = index;
        updateStrip();
    }
    QWidget::mouseMoveEvent(event);
}

void NodeTabWidget::leaveEvent(QEvent* event)
{
    // No move event follows once the mouse is outside, so the highlight must be cleared here.
    m_hoverIndex = -1;
    updateStrip();
    QWidget::leaveEvent(event);
}

void NodeTabWidget::resizeEvent(QResizeEvent* event)
{
    // The shown widget is in no layout, so its place is set by hand.
    if (m_currentWidget != nullptr)
        m_currentWidget->setGeometry(contentRect());
    QWidget::resizeEvent(event);
}

bool NodeTabWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Beside the tabs tabAt() gives -1, which nodeAt() turns into null.
        INode* node = nodeAt(tabAt(help->pos()));
        // An empty text hides a tool tip shown before.
        QToolTip::showText(help->globalPos(), node != nullptr ? node->toolTip() : QString(), this);
    }
    return QWidget::event(event);
}
