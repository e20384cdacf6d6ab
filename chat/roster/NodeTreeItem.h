#pragma once
// One row of a NodeTreeModel and the delegate of the node it shows. An item
// owns its child items and its node; the root item has no node. Created only
// by addChild (and the model, for the root). GUI thread only.

#include <QList>

#include "INode.h"

class NodeTreeModel;

class NodeTreeItem final : public INodeDelegate
{
public:
    // The root item of a model.
    explicit NodeTreeItem(NodeTreeModel* model);
    // An item for the node below the parent; becomes the node's delegate and
    // owns it. Not yet in the parent's children: the model inserts it.
    NodeTreeItem(INode* node, NodeTreeItem* parent);
    Q_DISABLE_COPY_MOVE(NodeTreeItem)
    // Deletes the child items first, then releases the node.
    ~NodeTreeItem() override;

    INode* node() const { return m_node; }
    NodeTreeModel* model() const { return m_model; }
    // 0 for the root, else the position among the parent's children.
    int row() const;
    // Null when the row is out of range.
    NodeTreeItem* childItem(int row) const;
    NodeTreeItem* parentItem() const { return m_parent; }

    // Deletes this item, its subtree and their nodes after taking the row out.
    void nodeDestroyed() override;
    void nodeChanged() override;
    void edit() override;
    bool isExpanded() override;
    void setExpanded(bool expanded) override;
    INode* parentNode() override;
    int childCount() override;
    INode* child(int row) override;
    // Inserts the node where INode::compare puts it now; the place is kept
    // even when the node's sort keys change later.
    void addChild(INode* node) override;
    void removeChildren() override;

private:
    friend class NodeTreeModel;

    INode* m_node = nullptr;
    NodeTreeModel* m_model;
    NodeTreeItem* m_parent = nullptr;
    QList<NodeTreeItem*> m_children;
};
