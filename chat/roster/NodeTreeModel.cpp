/*
 * Lets a Qt view read the item tree. An index carries its item in the internal pointer, itemOf
 * turns it back, and the invalid index stands for the root, so one path serves top-level and
 * deeper rows. Texts, icons, flags and drops are asked of the node at the moment of the call;
 * whether a row is expanded is known to the view alone. Changes to the tree come in from the items
 * and are wrapped in Qt's begin and end calls, which keep the view's persistent indexes right.
 */
#include "NodeTreeModel.h"

#include <utility>

#include <QMimeData>
#include <QTreeView>

#include "ChatImages.h"
#include "IDragAndDrop.h"
#include "NodeTreeItem.h"

namespace {

const char OPENED_FOLDER_ICON[] = ":images/group_opened.png";
const char CLOSED_FOLDER_ICON[] = ":images/group_closed.png";

QFont underlined(QFont font)
{
    font.setUnderline(true);
    return font;
}

} // namespace

NodeTreeModel::NodeTreeModel(QTreeView* view)
    : QAbstractItemModel(view), m_rootItem(nullptr), m_view(view), m_headerFont(underlined(view->font()))
{
    initChatImages();
    m_openedFolderIcon = QIcon(QString::fromLatin1(OPENED_FOLDER_ICON));
    m_closedFolderIcon = QIcon(QString::fromLatin1(CLOSED_FOLDER_ICON));
    m_rootItem = new NodeTreeItem(this);
}

NodeTreeModel::~NodeTreeModel()
{
    delete m_rootItem;
}

NodeTreeItem* NodeTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<NodeTreeItem*>(index.internalPointer()) : m_rootItem;
}

INode* NodeTreeModel::node(const QModelIndex& index) const
{
    // The test is needed because itemOf would answer an invalid index with the root item.
    return index.isValid() ? itemOf(index)->node() : nullptr;
}

QModelIndex NodeTreeModel::indexOf(NodeTreeItem* item) const
{
    if (item == nullptr || item == m_rootItem)
        return QModelIndex();
    // The row is searched for on each call, so an index made here is good only until rows are next
    // added or removed.
    return createIndex(item->row(), 0, item);
}

void NodeTreeModel::insertItem(int row, NodeTreeItem* item)
{
    NodeTreeItem* parentItem = item->parentItem();
    // Announced before the list changes, as Qt requires. The item already points to its parent, so
    // the list is all that is left to update.
    beginInsertRows(indexOf(parentItem), row, row);
    parentItem->m_children.insert(row, item);
    endInsertRows();
}

void NodeTreeModel::removeItem(NodeTreeItem* item)
{
    NodeTreeItem* parentItem = item->parentItem();
    const int row = item->row();
    // The root and an item its parent does not list have no row to announce; the latter would pass
    // -1 to beginRemoveRows.
    if (parentItem == nullptr || row < 0)
        return;
    beginRemoveRows(indexOf(parentItem), row, row);
    parentItem->m_children.removeAt(row);
    endRemoveRows();
}

void NodeTreeModel::removeChildren(NodeTreeItem* item)
{
    const int count = item->m_children.size();
    // An empty list would announce rows 0 to -1, a range Qt does not allow.
    if (count == 0)
        return;
    beginRemoveRows(indexOf(item), 0, count - 1);
    // Take the list first: a node's release must not find itself still listed.
    const QList<NodeTreeItem*> children = std::exchange(item->m_children, {});
    // Each child deletes its own subtree, so one announcement for the direct children covers all
    // the rows below them.
    qDeleteAll(children);
    endRemoveRows();
}

void NodeTreeModel::itemChanged(NodeTreeItem* item)
{
    const QModelIndex index = indexOf(item);
    // The root has no index, so a change reported for it is dropped.
    if (index.isValid())
        emit dataChanged(index, index);
}

void NodeTreeModel::editItem(NodeTreeItem* item)
{
    const QModelIndex index = indexOf(item);
    if (index.isValid())
        m_view->edit(index);
}

void NodeTreeModel::setItemExpanded(NodeTreeItem* item, bool expanded)
{
    const QModelIndex index = indexOf(item);
    if (index.isValid())
        m_view->setExpanded(index, expanded);
}

bool NodeTreeModel::isItemExpanded(NodeTreeItem* item) const
{
    const QModelIndex index = indexOf(item);
    return index.isValid() && m_view->isExpanded(index);
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    NodeTreeItem* child = itemOf(parent)->childItem(row);
    // childItem returns null for a row out of range, which becomes the invalid index Qt expects
    // here.
    return child == nullptr ? QModelIndex() : createIndex(row, 0, child);
}

QModelIndex NodeTreeModel::parent(const QModelIndex& index) const
{
    // The parent of a top-level row is the root item, which indexOf turns into the invalid index.
    return index.isValid() ? indexOf(itemOf(index)->parentItem()) : QModelIndex();
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children: the view asks for the others too.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->m_children.size();
}

int NodeTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const
{
    INode* node = this->node(index);
    if (node == nullptr)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return node->displayText();
    case Qt::DecorationRole: {
        const QIcon icon = node->icon();
        // A leaf gives its icon even when that is null; the variant is still valid, so the
        // delegate keeps the icon's space free. A group without an icon of its own gets the folder
        // that matches its state.
        if (node->isLeaf() || !icon.isNull())
            return icon;
        return m_view->isExpanded(index) ? m_openedFolderIcon : m_closedFolderIcon;
    }
    case Qt::EditRole:
        return node->name();
    case Qt::ToolTipRole:
        return node->toolTip();
    case Qt::FontRole:
        // An empty variant makes the delegate fall back to the view's font.
        return node->isHeader() ? QVariant(m_headerFont) : QVariant();
    case Qt::ForegroundRole:
        // An invalid colour is passed on: the view then uses its own.
        return node->isHeader() ? m_view->palette().color(QPalette::Link) : node->color();
    default:
        return QVariant();
    }
}

bool NodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    INode* node = this->node(index);
    if (node == nullptr || role != Qt::EditRole)
        return false;
    // A node that only sends a rename request says false; its new name comes
    // back later through nodeChanged.
    if (!node->rename(value.toString()))
        return false;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags NodeTreeModel::flags(const QModelIndex& index) const
{
    INode* node = this->node(index);
    // The area below the rows takes no drops. No flags at all rather than
    // "enabled": item views and the model tester allow only drops or nothing.
    if (node == nullptr)
        return Qt::NoItemFlags;
    // A header stays enabled but cannot be selected. A node that returns no drag-and-drop object
    // can be neither dragged nor dropped on.
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (!node->isHeader())
        result |= Qt::ItemIsSelectable;
    if (node->isEditable())
        result |= Qt::ItemIsEditable;
    if (IDragAndDrop* dnd = node->dragAndDrop()) {
        if (dnd->canDrag())
            result |= Qt::ItemIsDragEnabled;
        if (dnd->acceptsDrops())
            result |= Qt::ItemIsDropEnabled;
    }
    return result;
}

QStringList NodeTreeModel::mimeTypes() const
{
    // Qt's default drop check turns away data that has none of these formats, so a format that a
    // node's drop is to receive must be listed here.
    return {QStringLiteral("text/jid"), QStringLiteral("text/uri-list")};
}

QMimeData* NodeTreeModel::mimeData(const QModelIndexList& indexes) const
{
    // All dragged nodes fill the same object, in the order of the indexes; a node without
    // drag-and-drop support adds nothing.
    auto* data = new QMimeData;
    for (const QModelIndex& index : indexes) {
        INode* node = this->node(index);
        if (IDragAndDrop* dnd = node == nullptr ? nullptr : node->dragAndDrop())
            dnd->fillMimeData(data);
    }
    return data;
}

bool NodeTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                 const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    // Row and column are not used: a drop between rows goes to their holder.
    INode* node = this->node(parent);
    // An invalid parent means the top level, which has no node to take the drop.
    if (node == nullptr)
        return false;
    IDragAndDrop* dnd = node->dragAndDrop();
    return dnd != nullptr && dnd->drop(data, action);
}

Qt::DropActions NodeTreeModel::supportedDropActions() const
{
    // A finished move takes no row out either: the model keeps Qt's default removeRows, which
    // removes nothing.
    return Qt::CopyAction | Qt::MoveAction;
}
