#pragma once
// Stands in for the tabs of nodes until the issue "Roster views and chat
// window: ..." replaces it: one tab per node, in node order
// (INode::compare); a node that is a widget is its tab's page (and belongs
// to the tabs from then on), any other gets an empty page. The tab follows
// the node's text and icon and goes with nodeDestroyed. GUI thread only.

#include <QList>
#include <QMetaObject>
#include <QTabWidget>

class INode;

class NodeTabWidget final : public QTabWidget
{
    Q_OBJECT

public:
    explicit NodeTabWidget(QWidget* parent = nullptr);
    ~NodeTabWidget() override;
    Q_DISABLE_COPY_MOVE(NodeTabWidget)

    // Attaches the tabs' delegate to the node.
    void addNode(INode* node);
    // The node of a tab; null outside the tabs.
    INode* nodeAt(int index) const;

private:
    class NodeDelegate;
    struct NodeTab
    {
        INode* node;
        QWidget* page;
        bool ownPage;  // an empty page made here
        NodeDelegate* delegate;
        QMetaObject::Connection pageGone;
    };

    int indexOfNode(const INode* node) const;
    void nodeChanged(INode* node);
    void nodeDestroyed(INode* node);

    QList<NodeTab> m_tabs;  // in tab order
};
