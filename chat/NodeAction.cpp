/*
 * Both constructors tie the action's node signal to the receiver's slot.
 */
#include "NodeAction.h"

#include <QIcon>

NodeAction::NodeAction(const QString& text, QObject* receiver, const char* slot) : QAction(text, receiver)
{
    // A click emits QAction's triggered(bool), which this connection ignores.
    connect(this, SIGNAL(triggered(INode*)), receiver, slot);
}

NodeAction::NodeAction(const QIcon& icon, const QString& text, QObject* receiver, const char* slot)
    : QAction(icon, text, receiver)
{
    connect(this, SIGNAL(triggered(INode*)), receiver, slot);
}
