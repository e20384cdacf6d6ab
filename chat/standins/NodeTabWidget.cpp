/*
 * Keeps m_tabs and the tabs of the base class in step, so that one index serves both. addNode()
 * finds the place and attaches a delegate to the node; the delegate forwards the node's change and
 * destruction calls to the private methods here. A page deleted from outside arrives through its
 * destroyed signal instead. Each way out frees the delegate exactly once.
 */
#include "NodeTabWidget.h"

#include "AbstractNodeDelegate.h"
#include "INode.h"

class NodeTabWidget::NodeDelegate final : public AbstractNodeDelegate
{
public:
    // The node stays its owner's: the base is given none to release.
    NodeDelegate(NodeTabWidget* tabs, INode* node) : AbstractNodeDelegate(nullptr), m_tabs(tabs), m_node(node) {}
    void nodeChanged() override { m_tabs->nodeChanged(m_node); }
    void nodeDestroyed() override
    {
        m_tabs->nodeDestroyed(m_node);
        // The last step, since no member may be touched afterwards. For a node that has a tab, the
        // call above has already taken this delegate off the node.
        delete this;
    }

private:
    NodeTabWidget* m_tabs;
    INode* m_node;
};

NodeTabWidget::NodeTabWidget(QWidget* parent) : QTabWidget(parent) {}

NodeTabWidget::~NodeTabWidget()
{
    // The pages go after this body, and their nodes with them.
    for (const NodeTab& tab : qAsConst(m_tabs)) {
        // Without this the page's destroyed signal would run the lambda of addNode() when the base
        // class deletes its children, after m_tabs is gone.
        disconnect(tab.pageGone);
        tab.node->setDelegate(nullptr);
        delete tab.delegate;
    }
}

void NodeTabWidget::addNode(INode* node)
{
    if (node == nullptr || indexOfNode(node) >= 0)
        return;
    int position = 0;
    // Equal nodes are passed over, so a new node goes behind those it ties with: with nodes
    // ordered 1, 2, 2, 3 a further 2 gets position 4 - 1 = 3.
    while (position < m_tabs.size() && node->compare(m_tabs.at(position).node) >= 0)
        ++position;
    auto* widgetNode = dynamic_cast<QWidget*>(node);
    NodeTab tab{node, widgetNode != nullptr ? widgetNode : new QWidget, widgetNode == nullptr,
                new NodeDelegate(this, node), {}};
    if (widgetNode != nullptr) {
        // A page deleted by someone else: its node is gone, so only the
        // delegate is left to free.
        tab.pageGone = connect(widgetNode, &QObject::destroyed, this, [this](QObject* page) {
            for (int i = 0; i < m_tabs.size(); ++i) {
                // Only the address is compared: when destroyed is emitted, the widget part of the
                // page no longer exists.
                if (m_tabs.at(i).page == page) {
                    delete m_tabs.at(i).delegate;
                    m_tabs.removeAt(i);
                    return;
                }
            }
        });
    }
    // The entry goes in before the tab, because inserting a first tab emits currentChanged and a
    // slot may call nodeAt() at once.
    m_tabs.insert(position, tab);
    insertTab(position, tab.page, node->icon(), node->displayText());
    setTabToolTip(position, node->toolTip());
    node->setDelegate(tab.delegate);
}

INode* NodeTabWidget::nodeAt(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index).node : nullptr;
}

int NodeTabWidget::indexOfNode(const INode* node) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i).node == node)
            return i;
    return -1;
}

void NodeTabWidget::nodeChanged(INode* node)
{
    const int index = indexOfNode(node);
    if (index < 0)
        return;
    setTabText(index, node->displayText());
    setTabIcon(index, node->icon());
    setTabToolTip(index, node->toolTip());
}

void NodeTabWidget::nodeDestroyed(INode* node)
{
    const int index = indexOfNode(node);
    if (index < 0)
        return;
    // Taken out as a copy, since the page and connection are still needed once the entry has left
    // the list.
    const NodeTab tab = m_tabs.takeAt(index);
    disconnect(tab.pageGone);
    node->setDelegate(nullptr);
    // removeTab() takes the tab away but does not delete the page, so its ownership is settled
    // below.
    removeTab(index);
    if (tab.ownPage)
        delete tab.page;
    else
        // The node's owner deletes it; the page leaves the tabs' ownership.
        tab.page->setParent(nullptr);
}
