#pragma once
// A node's part in drag and drop, handed out by INode::dragAndDrop (null when
// the node takes none). Owned by the node. GUI thread only.

#include <Qt>

class QMimeData;

class IDragAndDrop
{
public:
    // The node may be dragged now.
    virtual bool canDrag() = 0;
    virtual bool acceptsDrops() = 0;
    // Writes the node's drag data into the caller's mime data.
    virtual void fillMimeData(QMimeData* data) = 0;
    // True when the node took the data.
    virtual bool drop(const QMimeData* data, Qt::DropAction action) = 0;

protected:
    ~IDragAndDrop() = default;
};
