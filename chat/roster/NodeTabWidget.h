#pragma once
// The chat main window's strip of node tabs down its left side: each tab is
// a node (the roster pane first) drawn as a picture with the node's icon,
// and the selected tab's node hands out the widget shown beside the strip
// (INode::userData as a QWidget*). The tabs own their nodes through their
// delegates. GUI thread only.
//
//   auto* tabs = new NodeTabWidget(parent);
//   tabs->addNode(rosterPane);  // selected and shown: the first tab

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "AbstractNodeDelegate.h"

class INode;
class NodeTabWidget;

// A tab's hold on its node: deleting it deletes the node.
class TabDelegate final : public AbstractNodeDelegate
{
public:
    TabDelegate(INode* node, NodeTabWidget* tabs) : AbstractNodeDelegate(node), m_tabs(tabs) {}

    // Removes the tab, which deletes this delegate and the node.
    void nodeDestroyed() override;
    void nodeChanged() override;

private:
    NodeTabWidget* m_tabs;
};

class NodeTabWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit NodeTabWidget(QWidget* parent = nullptr);
    ~NodeTabWidget() override;
    Q_DISABLE_COPY_MOVE(NodeTabWidget)

    // In reverse node order: lower priority first, names descending.
    void addNode(INode* node);
    // Deletes the node with its tab; a node that is no tab is ignored.
    void removeNode(INode* node);
    // -1 selects nothing.
    void setCurrent(int index);
    // -1 outside the tabs.
    int tabAt(const QPoint& point) const;

    int count() const { return m_tabs.size(); }
    INode* nodeAt(int index) const { return index >= 0 && index < m_tabs.size() ? m_tabs.at(index) : nullptr; }
    int selectedIndex() const { return m_selectedIndex; }
    QWidget* currentWidget() const { return m_currentWidget; }
    // The strip's width (the tab picture's).
    int stripWidth() const { return m_normalPixmap.width(); }
    QRect contentRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateStrip();
    void paintTab(QPainter& painter, int index);

    QList<INode*> m_tabs;
    QPixmap m_normalPixmap;
    QPixmap m_hilightedPixmap;
    QPixmap m_selectedPixmap;
    // A widget its owner deletes leaves nothing behind here.
    QPointer<QWidget> m_currentWidget;
    int m_hoverIndex = -1;
    int m_selectedIndex = -1;
};
