#pragma once
// A DrawerTree as a three-level item model: the root "Drawer", one node per
// category in the tree's order, under each one node per drawer (those that
// implement IGenDrawer) with its DrawerInfo. Read-only; only drawer nodes are
// selectable, so a category (even one left without drawers) is never chosen.
// GUI thread only.

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include "DrawerInterfaces.h"
#include "DrawerTree.h"

struct DrawerTreeItem
{
    QList<DrawerTreeItem*> children;   // owned
    QString text;
    DrawerInfo info;                   // drawer nodes only
    DrawerTreeItem* parent = nullptr;

    DrawerTreeItem(const QString& itemText, DrawerTreeItem* parentItem) : text(itemText), parent(parentItem) {}
    ~DrawerTreeItem() { qDeleteAll(children); }
    Q_DISABLE_COPY_MOVE(DrawerTreeItem)

    bool IsDrawer() const { return parent != nullptr && parent->parent != nullptr; }
};

class DrawerTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Reads each drawer's information now; keeps no pointer to the drawers.
    DrawerTreeModel(const DrawerTree& tree, QObject* parent);
    ~DrawerTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The node of an index of this model; the root for an invalid one.
    const DrawerTreeItem* Item(const QModelIndex& index) const;

private:
    DrawerTreeItem* node(const QModelIndex& index) const;

    DrawerTreeItem* m_root;
};
