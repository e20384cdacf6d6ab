#pragma once
// The roster pane's tree: a compact view of the chat client's nodes over its
// own NodeTreeModel. A single click folds a group, activation (double click,
// Enter) runs a leaf's default action, the context menu is the node's
// actions. The widget owns the model, and through it every node shown.
// GUI thread only.
//
//   auto* tree = new NodeTreeWidget(pane);
//   tree->addTopLevelNode(rosterRoot);  // the tree owns rosterRoot now

#include <QItemDelegate>
#include <QPersistentModelIndex>
#include <QTreeView>

class INode;
class NodeTreeModel;

class NodeTreeWidget : public QTreeView
{
    Q_OBJECT

public:
    explicit NodeTreeWidget(QWidget* parent = nullptr);
    ~NodeTreeWidget() override;
    Q_DISABLE_COPY_MOVE(NodeTreeWidget)

    // Shown at the top level in node order.
    void addTopLevelNode(INode* node);
    NodeTreeModel* nodeModel() const { return m_model; }

public slots:
    void itemClicked(const QModelIndex& index);
    void itemActivated(const QModelIndex& index);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void writePaintRecord(const QModelIndex& parent, int depth, QString& text) const;

    NodeTreeModel* m_model;
    QPersistentModelIndex m_hoverIndex;
    Qt::MouseButton m_lastButton = Qt::NoButton;
};

// Rows of 18 pixels: the icon, then the text with the node's font and
// colour; a selected row gets a light box behind its text only.
class NodeTreeDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit NodeTreeDelegate(QObject* parent = nullptr) : QItemDelegate(parent) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What a row shows for its display text: an address is shown as its
    // user name ("alice_example@example.test" gives "alice").
    static QString rowText(const QString& text);
};
