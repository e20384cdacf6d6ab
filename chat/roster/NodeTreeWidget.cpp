/*
 * Shows the node tree and turns mouse and keyboard input into calls on the nodes. The view's
 * clicked and activated signals lead to itemClicked and itemActivated, which divide the work: a
 * click runs headers and folds groups, activation runs leaves. The mouse handlers note the button
 * before the base class emits those signals. The delegate draws icon, selection box and text
 * itself from the model's roles, and its fixed row height is what the view's uniform rows rely on.
 */
#include "NodeTreeWidget.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ChatSupport.h"
#include "INode.h"
#include "Jid.h"
#include "NodeAction.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "PaintRecord.h"

namespace {

constexpr int ROW_HEIGHT = 18;
constexpr int ICON_SIZE = 16;
// The icon and the gap after it.
constexpr int ICON_STEP = 18;
// Space before the text, and on both sides of it inside the selection box.
constexpr int TEXT_INSET = 3;

} // namespace

NodeTreeWidget::NodeTreeWidget(QWidget* parent) : QTreeView(parent), m_model(new NodeTreeModel(this))
{
    setModel(m_model);
    setItemDelegate(new NodeTreeDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setIndentation(12);
    // Groups fold on a single click (itemClicked), not through the view.
    setItemsExpandable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drop only sends a request: the dragged row is never taken out here.
    setDefaultDropAction(Qt::CopyAction);
    // Without tracking, moves would arrive only while a button is down and the hover cursor would
    // not follow the mouse.
    setMouseTracking(true);
    // The delegate draws the only selection mark; styles that also fill the
    // indentation of a selected row fill it with nothing.
    QPalette colours = palette();
    // All three groups are set, so that the fill stays away in an inactive or disabled window too.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(colours);
    connect(this, &QAbstractItemView::clicked, this, &NodeTreeWidget::itemClicked);
    connect(this, &QAbstractItemView::activated, this, &NodeTreeWidget::itemActivated);
}

NodeTreeWidget::~NodeTreeWidget()
{
    // The nodes go while the view they ask about expansion is still whole.
    delete m_model;
}

void NodeTreeWidget::addTopLevelNode(INode* node)
{
    if (node != nullptr)
        m_model->rootItem()->addChild(node);
}

void NodeTreeWidget::itemClicked(const QModelIndex& index)
{
    // m_lastButton was set by the release that led to this click. Top-level rows have no valid
    // parent and stop here, so a click does not fold them.
    if (m_lastButton != Qt::LeftButton || !index.parent().isValid())
        return;
    INode* node = m_model->node(index);
    if (node == nullptr)
        return;
    if (node->isHeader()) {
        node->activate();
        return;
    }
    if (node->isLeaf())
        return;
    const bool expanded = !isExpanded(index);
    setExpanded(index, expanded);
    // The node gets the new state, not the old one, packed into the pointer argument: 1 for
    // expanded, 0 for folded.
    node->reserved8(reinterpret_cast<void*>(static_cast<quintptr>(expanded)));
}

void NodeTreeWidget::itemActivated(const QModelIndex& index)
{
    INode* node = m_model->node(index);
    // Headers already ran on the single click and must not run again on a double click; groups
    // have nothing to activate.
    if (node != nullptr && !node->isHeader() && node->isLeaf())
        node->activate();
}

void NodeTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // With a button down the base class needs the move, to start a drag or change the selection.
    if (event->buttons() != Qt::NoButton) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    if (index == m_hoverIndex)
        return;
    // Kept as a persistent index, so it follows its row when others are inserted or removed above
    // it.
    m_hoverIndex = index;
    INode* node = m_model->node(index);
    if (node != nullptr && node->isHeader())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void NodeTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Must come before the base call, which emits clicked from inside and so reaches itemClicked.
    m_lastButton = event->button();
    QTreeView::mouseReleaseEvent(event);
}

void NodeTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_lastButton = event->button();
    QTreeView::mouseDoubleClickEvent(event);
}

void NodeTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu runs its own event loop, in which rows can come and go. A persistent index follows
    // its row and turns invalid when the row is removed; a plain one would keep a stale pointer.
    const QPersistentModelIndex index(indexAt(event->pos()));
    INode* node = m_model->node(index);
    if (node == nullptr) {
        QAbstractScrollArea::contextMenuEvent(event);
        return;
    }
    // Asked once: a contact's actions tell the other plug-ins its menu is due.
    const QList<QAction*> actions = node->actions();
    if (actions.isEmpty())
        return;
    // This widget is the menu's parent and deletes it if the widget itself goes while the menu is
    // open. The QPointer is then null, and the delete at the end does nothing.
    QPointer<QMenu> menu = new QMenu(this);
    fillNodeMenu(menu, actions, node->defaultAction());
    QAction* chosen = menu->exec(event->globalPos());
    // The node may have gone while the menu was open; its row went with it.
    if (chosen != nullptr && index.isValid()) {
        // A NodeAction has to be told which node it was chosen for. A plain QAction has already
        // sent its own signal and needs nothing more.
        if (auto* action = qobject_cast<NodeAction*>(chosen))
            emit action->triggered(node);
    }
    delete menu;
}

// Left empty so that no branch lines or arrows appear; the folder icons show a group's state.
void NodeTreeWidget::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void NodeTreeWidget::paintEvent(QPaintEvent* event)
{
    // Painting comes first, so the record describes rows that have been laid out.
    QTreeView::paintEvent(event);
    // For the tests that drive the whole program: the expanded rows,
    // indented by depth, with their places in the window.
    if (PaintRecord::Enabled()) {
        QString text;
        writePaintRecord(QModelIndex(), 0, text);
        PaintRecord::Write("chat_roster", text);
    }
}

void NodeTreeWidget::writePaintRecord(const QModelIndex& parent, int depth, QString& text) const
{
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        const QRect rect = visualRect(index);
        const QPoint at = viewport()->mapTo(window(), rect.topLeft());
        // A row at depth 1, placed at 20,40 and sized 200 by 18, gives two spaces, its text, a tab
        // and "20,40,200,18". The text is the model's own, not the shortened form rowText makes
        // for drawing.
        text += QString(depth * 2, QLatin1Char(' ')) + index.data(Qt::DisplayRole).toString() +
            QStringLiteral("\t%1,%2,%3,%4\n").arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height());
        // Rows below a folded group are left out.
        if (isExpanded(index))
            writePaintRecord(index, depth + 1, text);
    }
}

QSize NodeTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(100, ROW_HEIGHT);
}

void NodeTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The base class fills in the name first; selecting it before that would have no effect.
    // Typing then replaces the whole name.
    QItemDelegate::setEditorData(editor, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->selectAll();
}

void NodeTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    QRect rect = option.rect;
    // The icon stays visible beside the editor.
    if (index.data(Qt::DecorationRole).isValid())
        rect.translate(ICON_STEP, 0);
    editor->setGeometry(rect);
}

QString NodeTreeDelegate::rowText(const QString& text)
{
    // Covers both a text without the sign (-1) and one that starts with it (0), where no user name
    // stands in front.
    if (text.indexOf(QLatin1Char('@')) <= 0)
        return text;
    // A text that does not read as an address stays as it is.
    const Jid jid(text);
    return jid.node().isEmpty() ? text : userDisplayName(jid.node());
}

void NodeTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QRect rect = option.rect;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.isValid()) {
        const QPixmap pixmap = decoration.value<QIcon>().pixmap(ICON_SIZE, ICON_SIZE, QIcon::Normal, QIcon::Off);
        // Centred in the row: a 16 pixel icon in an 18 pixel row starts 1 pixel down.
        painter->drawPixmap(rect.left(), rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
        rect.setLeft(rect.left() + ICON_STEP);
    }
    const QString text = rowText(index.data(Qt::DisplayRole).toString());
    // Returning here is fine for the painter, as nothing on it has been changed yet.
    if (text.isEmpty())
        return;
    // The view draws other rows with the same painter, so pen and font are put back at the end and
    // the brush right after the box.
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    const QString elided = option.fontMetrics.elidedText(text, option.textElideMode, rect.width());
    if (option.state & QStyle::State_Selected) {
        QRect box = rect;
        box.setWidth(option.fontMetrics.horizontalAdvance(elided) + 2 * TEXT_INSET);
        // A long text would push the box past the row, so its right edge is held just inside.
        if (box.right() >= rect.right())
            box.setRight(rect.right() - 1);
        // The outline is drawn one pixel beyond the rectangle at the right and bottom. A 50 pixel
        // text gives a box 56 wide, cut to 55 here and painted as 56 again.
        box.adjust(0, 0, -1, -1);
        const QBrush brush = painter->brush();
        painter->setPen(QColor(131, 150, 195));
        painter->setBrush(QColor(242, 245, 251));
        painter->drawRect(box);
        painter->setBrush(brush);
    }
    const QVariant fontData = index.data(Qt::FontRole);
    painter->setFont(fontData.isValid() ? fontData.value<QFont>() : option.font);
    const QVariant colour = index.data(Qt::ForegroundRole);
    painter->setPen(colour.isValid() ? colour.value<QColor>() : QColor());
    rect.setLeft(rect.left() + TEXT_INSET);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    painter->setPen(pen);
    painter->setFont(font);
}
