#pragma once
// The roster pane, the first of the chat main window's node tabs: the
// own-presence button (which opens "My &Status") above the roster tree, into
// which the roster plug-in and the main window put their top-level nodes.
// The pane is a node itself so that it can sit in the tab strip; the strip
// owns it through its tab. GUI thread only.

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>

#include "AbstractNode.h"

class NodeTreeModel;
class NodeTreeWidget;
class QAction;
class QMenu;
class QVBoxLayout;

// The user's name and presence over the pane's tree; a click opens the
// status menu (the pane connects it).
class StatusButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StatusButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPixmap m_background;
    // Three 18 x 18 cells: normal, under the mouse, pressed.
    QPixmap m_dropDown;
};

class RosterPane final : public QWidget, public AbstractNode
{
    Q_OBJECT

public:
    explicit RosterPane(QWidget* parent = nullptr);
    ~RosterPane() override;
    Q_DISABLE_COPY_MOVE(RosterPane)

    // The tree owns the node from now on.
    void addTreeNode(INode* node);
    // Also in the main window's File menu.
    QMenu* statusMenu() const { return m_statusMenu; }
    // The button text from the user's own show.
    void updateStatusButton();

    StatusButton* statusButton() const { return m_statusButton; }
    NodeTreeWidget* tree() const { return m_tree; }
    NodeTreeModel* model() const;

    // As the strip's node: the pane is the tab's widget.
    QVariant userData() override;
    QString toolTip() override;
    QIcon icon() override;
    bool isLeaf() override { return true; }

public slots:
    void slotStatusClicked();
    void slotChangeStatus(QAction* action);

private:
    StatusButton* m_statusButton;
    QMenu* m_statusMenu;
    NodeTreeWidget* m_tree;
    QIcon m_tabIcon;
    QVBoxLayout* m_layout;
};
