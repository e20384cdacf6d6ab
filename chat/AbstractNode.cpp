/*
 * Compares two nodes for ordering; -1 puts this node first, 0 means equal priority and name.
 */
#include "AbstractNode.h"

int AbstractNode::compare(INode* other)
{
    const int mine = sortPriority();
    const int theirs = other->sortPriority();
    if (mine != theirs)
        return mine > theirs ? -1 : 1;
    const int order = QString::compare(name(), other->name(), Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
