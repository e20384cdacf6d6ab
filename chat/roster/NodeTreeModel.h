#pragma once
// A one-column item model over a tree of nodes, for the tree view that is its
// parent (asked for expansion, editing and the palette). The model owns the
// root item, and through it every item and node in the tree. GUI thread only.
//
//   auto* model = new NodeTreeModel(view);
//   model->rootItem()->addChild(rosterRoot);  // the tree now owns rosterRoot

#include <QAbstractItemModel>
#include <QFont>
#include <QIcon>

class INode;
class NodeTreeItem;
class QTreeView;

class NodeTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The view is also the QObject parent.
    explicit NodeTreeModel(QTreeView* view);
    ~NodeTreeModel() override;

    NodeTreeItem* rootItem() const { return m_rootItem; }
    // Null for an invalid index.
    INode* node(const QModelIndex& index) const;
    // Invalid for the root item.
    QModelIndex indexOf(NodeTreeItem* item) const;

    // For the items.
    void insertItem(int row, NodeTreeItem* item);
    // Takes the item out of its parent; the caller deletes it.
    void removeItem(NodeTreeItem* item);
    void removeChildren(NodeTreeItem* item);
    void itemChanged(NodeTreeItem* item);
    void editItem(NodeTreeItem* item);
    void setItemExpanded(NodeTreeItem* item, bool expanded);
    bool isItemExpanded(NodeTreeItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The caller owns the result.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;

private:
    NodeTreeItem* itemOf(const QModelIndex& index) const;

    NodeTreeItem* m_rootItem;
    QTreeView* m_view;
    QIcon m_openedFolderIcon;
    QIcon m_closedFolderIcon;
    QFont m_headerFont;
};
