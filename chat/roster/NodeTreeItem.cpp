/*
 * Ties one node to one row of the tree. What the node reports or asks through its delegate goes on
 * to the model, which finds the row and works on the view, while parents and children are looked
 * up in the item tree itself. Rows are added and taken out by the model, so that the view hears of
 * it.
 */
#include "NodeTreeItem.h"

#include "NodeTreeModel.h"

NodeTreeItem::NodeTreeItem(NodeTreeModel* model) : m_model(model) {}

NodeTreeItem::NodeTreeItem(INode* node, NodeTreeItem* parent)
    : m_node(node), m_model(parent->m_model), m_parent(parent)
{
    m_node->setDelegate(this);
}

NodeTreeItem::~NodeTreeItem()
{
    qDeleteAll(m_children);
    m_children.clear();
    if (m_node != nullptr)
        m_node->release();
}

int NodeTreeItem::row() const
{
    // Gives -1 for an item that its parent does not list yet or no longer lists.
    return m_parent == nullptr ? 0 : m_parent->m_children.indexOf(const_cast<NodeTreeItem*>(this));
}

NodeTreeItem* NodeTreeItem::childItem(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

void NodeTreeItem::nodeDestroyed()
{
    // The row goes first, while the item is still alive for the model to find in its parent's
    // list.
    m_model->removeItem(this);
    delete this;
}

void NodeTreeItem::nodeChanged()
{
    m_model->itemChanged(this);
}

void NodeTreeItem::edit()
{
    m_model->editItem(this);
}

bool NodeTreeItem::isExpanded()
{
    return m_model->isItemExpanded(this);
}

void NodeTreeItem::setExpanded(bool expanded)
{
    m_model->setItemExpanded(this, expanded);
}

INode* NodeTreeItem::parentNode()
{
    return m_parent == nullptr ? nullptr : m_parent->m_node;
}

int NodeTreeItem::childCount()
{
    return m_children.size();
}

INode* NodeTreeItem::child(int row)
{
    NodeTreeItem* item = childItem(row);
    return item == nullptr ? nullptr : item->m_node;
}

void NodeTreeItem::addChild(INode* node)
{
    if (node == nullptr)
        return;
    auto* item = new NodeTreeItem(node, this);
    // Upper bound: a node goes after every child it compares equal to.
    int lo = 0;
    // With children 1, 3, 3, 5 and a new 3, mid runs 1, 2, 3 and lo ends at 3, just before the 5.
    int hi = m_children.size() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (node->compare(m_children.at(mid)->m_node) < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    m_model->insertItem(lo, item);
}

void NodeTreeItem::removeChildren()
{
    m_model->removeChildren(this);
}
