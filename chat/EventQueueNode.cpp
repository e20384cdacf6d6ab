/*
 * Forwards to the shared event queue and stores only the icon.
 */
#include "EventQueueNode.h"

#include "EventQueue.h"

QString EventQueueNode::displayText()
{
    return tr("%1 pending event(s)").arg(EventQueue::instance()->count());
}

void EventQueueNode::activate()
{
    // Does nothing while the queue is empty, since position 0 is then refused.
    EventQueue::instance()->activateNextEvent();
}

void EventQueueNode::setIcon(const QIcon& icon)
{
    m_icon = icon;
    if (INodeDelegate* nodeDelegate = delegate())
        nodeDelegate->nodeChanged();
}
