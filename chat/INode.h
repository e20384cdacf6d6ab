#pragma once
// One node of the chat client's trees and tabs (roster groups and contacts,
// waiting events, the roster pane itself), and the delegate through which a
// view shows it. Used through plain pointers; GUI thread only.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

class IDragAndDrop;
class Jid;
class QAction;

class INode;

// What a view attaches to a node it shows.
class INodeDelegate
{
public:
    virtual ~INodeDelegate() = default;
    // The node is going: the view drops its row and the delegate deletes itself.
    virtual void nodeDestroyed() = 0;
    // The node changed: the view repaints it.
    virtual void nodeChanged() = 0;
    // Starts in-place editing of the node's name.
    virtual void edit() = 0;
    virtual bool isExpanded() = 0;
    virtual void setExpanded(bool expanded) = 0;
    // Null at the top level and in places that are not trees.
    virtual INode* parentNode() = 0;
    virtual int childCount() = 0;
    // Null when the row is out of range.
    virtual INode* child(int row) = 0;
    // Shows the node below this one; the place gives it its own delegate.
    virtual void addChild(INode* node) = 0;
    // Removes every child row and deletes their nodes.
    virtual void removeChildren() = 0;
};

class INode
{
public:
    virtual void* reserved0() = 0;
    // Deletes the node.
    virtual void release() = 0;
    virtual INodeDelegate* delegate() = 0;
    virtual void setDelegate(INodeDelegate* delegate) = 0;
    virtual QString name() = 0;
    virtual bool rename(const QString& name) = 0;
    virtual bool isEditable() = 0;
    // True for contacts and system events; false for groups, the roster root
    // and chat events (which wait until their chat window takes them).
    virtual bool isLeaf() = 0;
    virtual void reserved8(void* argument) = 0;
    // Higher first: chat events -1000, ordinary nodes 0, system events 1000,
    // the pending-events node 2000.
    virtual int sortPriority() = 0;
    // Null when the node has no address.
    virtual const Jid* jid() = 0;
    virtual QVariant userData() = 0;
    // Negative sorts this node first.
    virtual int compare(INode* other) = 0;
    virtual QString displayText() = 0;
    virtual QString toolTip() = 0;
    virtual QIcon icon() = 0;
    // Invalid: the view's own colour.
    virtual QColor color() = 0;
    virtual bool isHeader() = 0;
    virtual IDragAndDrop* dragAndDrop() = 0;
    // A null entry stands for a separator.
    virtual QList<QAction*> actions() = 0;
    virtual QAction* defaultAction() = 0;
    virtual void activate() = 0;

protected:
    ~INode() = default;
};
