#pragma once
// The roster-tree node that counts the waiting events (EventQueue::instance)
// and blinks with the first one's icon; activating it activates the next
// event. GUI thread only.

#include <QCoreApplication>
#include <QIcon>

#include "AbstractNode.h"

class EventQueueNode final : public AbstractNode
{
    Q_DECLARE_TR_FUNCTIONS(EventQueueNode)

public:
    EventQueueNode() = default;

    int sortPriority() override { return 2000; }
    // The current count each time a view asks.
    QString displayText() override;
    QIcon icon() override { return m_icon; }
    QColor color() override { return QColor(Qt::darkBlue); }
    void activate() override;

    // Tells the delegate, when the node has one, to repaint.
    void setIcon(const QIcon& icon);

private:
    QIcon m_icon;
};
