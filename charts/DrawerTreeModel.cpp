/*
 * Copies the drawer tree into nodes once, in the constructor, and answers the view's queries from
 * them. Each index carries its node's address, from which text, children and parent are read. The
 * nodes do not change until the destructor, so these addresses hold for the model's lifetime. The
 * root has no index of its own: an invalid index stands for it.
 */
#include "DrawerTreeModel.h"

#include "DVWPluginHolder.h"
#include "GUIFunction.h"

DrawerTreeModel::DrawerTreeModel(const DrawerTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_root(new DrawerTreeItem(StrToQStr("Drawer"), nullptr))
{
    for (const auto& [category, drawers] : tree) {
        auto* categoryItem = new DrawerTreeItem(category, m_root);
        m_root->children.append(categoryItem);
        for (QObject* root : drawers) {
            auto* drawer = qobject_cast<IGenDrawer*>(root);
            // Skipped objects take no row, so a node's row can differ from its position in the
            // tree's list.
            if (drawer == nullptr)
                continue;
            const DrawerInfo info = DVWPluginHolder::ReadInfo(drawer);
            auto* drawerItem = new DrawerTreeItem(info.name, categoryItem);
            drawerItem->info = info;
            categoryItem->children.append(drawerItem);
        }
    }
}

DrawerTreeModel::~DrawerTreeModel()
{
    // Each node's destructor deletes its children, so this frees the whole tree.
    delete m_root;
}

DrawerTreeItem* DrawerTreeModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<DrawerTreeItem*>(index.internalPointer()) : m_root;
}

const DrawerTreeItem* DrawerTreeModel::Item(const QModelIndex& index) const
{
    return node(index);
}

QModelIndex DrawerTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    DrawerTreeItem* parentItem = node(parent);
    // Drawer nodes have no children, so any row asked for below them is refused here.
    if (row < 0 || row >= parentItem->children.size() || column < 0)
        return QModelIndex();
    return createIndex(row, column, parentItem->children.at(row));
}

QModelIndex DrawerTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    DrawerTreeItem* category = node(index)->parent;
    // A category's parent is the root, which must be reported as an invalid index.
    if (category == nullptr || category == m_root)
        return QModelIndex();
    // The row is the category's place under the root: a drawer in the third category gets a parent
    // index with row 2.
    return createIndex(m_root->children.indexOf(category), 0, category);
}

int DrawerTreeModel::rowCount(const QModelIndex& parent) const
{
    // Gives the number of categories for an invalid index and 0 for a drawer.
    return node(parent)->children.size();
}

int DrawerTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DrawerTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return node(index)->text;
}

QVariant DrawerTreeModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The root's text is shown only here, as the column title.
    return m_root->text;
}

Qt::ItemFlags DrawerTreeModel::flags(const QModelIndex& index) const
{
    if (index.isValid() && node(index)->IsDrawer())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}
