#pragma once
// The plain INodeDelegate of places that are not trees (a tab, a window):
// every operation but nodeDestroyed and nodeChanged does nothing. It owns its
// node: the destructor releases it (a place that does not own its node passes
// null and keeps the node itself). GUI thread only.

#include "INode.h"

class AbstractNodeDelegate : public INodeDelegate
{
public:
    // Takes ownership of the node; null: none.
    explicit AbstractNodeDelegate(INode* node) : m_node(node) {}
    Q_DISABLE_COPY_MOVE(AbstractNodeDelegate)
    ~AbstractNodeDelegate() override;

    void edit() override {}
    bool isExpanded() override { return false; }
    void setExpanded(bool) override {}
    INode* parentNode() override { return nullptr; }
    int childCount() override { return 0; }
    INode* child(int) override { return nullptr; }
    void addChild(INode*) override {}
    void removeChildren() override {}

    INode* node() const { return m_node; }

private:
    INode* m_node;
};
