#pragma once
// Stands in for the roster pane until the issue "Roster views and chat
// window: ..." replaces it: the first node tab, with the status button and
// its menu "My &Status", and a tree of the roster plug-in's contacts (by
// name, else address; refreshed when the roster loads or a presence
// changes) below the top-level nodes added to it. GUI thread only.

#include <QList>
#include <QWidget>

#include "AbstractNode.h"

class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class RosterPane final : public QWidget, public AbstractNode
{
    Q_OBJECT

public:
    explicit RosterPane(QWidget* parent = nullptr);
    ~RosterPane() override;
    Q_DISABLE_COPY_MOVE(RosterPane)

    QString name() override;

    // "&Online", "Free for &Chat", "&Away", "E&xtended Away", "Do not
    // &Disturb" (each sets the user's show and sends the presence; nothing
    // without a session), a separator, "Personal &Settings..." (the main
    // window's slotOptions).
    QMenu* statusMenu() const { return m_statusMenu; }
    // A top-level node, in node order (INode::compare) above the contacts;
    // the pane attaches its delegate and drops the row on nodeDestroyed.
    void addTreeNode(INode* node);
    // The user's display name and presence on the status button.
    void updateStatusButton();

    QToolButton* statusButton() const { return m_statusButton; }
    QTreeWidget* tree() const { return m_tree; }

public slots:
    void refreshContacts();

private:
    class NodeDelegate;
    struct NodeRow
    {
        INode* node;
        QTreeWidgetItem* item;
        NodeDelegate* delegate;
    };

    void setShow(int show);
    void showNodeRow(const NodeRow& row);
    void nodeChanged(INode* node);
    void nodeDestroyed(INode* node);
    void itemActivated(QTreeWidgetItem* item);

    QToolButton* m_statusButton;
    QMenu* m_statusMenu;
    QList<QAction*> m_showActions;  // by PresenceShow 0..4
    QTreeWidget* m_tree;
    QList<NodeRow> m_nodeRows;      // the tree's first rows, in order
    QList<QTreeWidgetItem*> m_contactItems;
};
