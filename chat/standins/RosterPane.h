#pragma once
// Stands in for the roster pane until the issue "Roster views and chat
// window: ..." replaces it: the first node tab, with the status button and
// its menu "My &Status", and a plain tree view over the node tree model
// into which the top-level nodes go (the roster's "My Roster", the
// pending-events node). The tree owns the nodes added to it. GUI thread only.

#include <QList>
#include <QWidget>

#include "AbstractNode.h"

class NodeTreeModel;
class QAction;
class QMenu;
class QToolButton;
class QTreeView;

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
    // A top-level node of the tree, in node order (INode::compare); the tree
    // owns it from now on and deletes it with nodeDestroyed.
    void addTreeNode(INode* node);
    // The user's display name and presence on the status button.
    void updateStatusButton();

    QToolButton* statusButton() const { return m_statusButton; }
    QTreeView* tree() const { return m_tree; }
    NodeTreeModel* model() const { return m_model; }

private:
    void setShow(int show);
    void showNodeMenu(const QPoint& position);

    QToolButton* m_statusButton;
    QMenu* m_statusMenu;
    QList<QAction*> m_showActions;  // by PresenceShow 0..4
    QTreeView* m_tree;
    NodeTreeModel* m_model;
};
