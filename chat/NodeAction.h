#pragma once
// An action of a roster node: its triggered(INode*) reaches the receiver's
// slot with the node it was run for (the node emits it). The receiver is
// the action's parent and owns it. GUI thread only.
//
//   auto* action = new NodeAction(tr("&Rename"), this, SLOT(renameNode(INode*)));
//   emit action->triggered(node);

#include <QAction>

class INode;
class QIcon;

class NodeAction final : public QAction
{
    Q_OBJECT

public:
    // slot: a SLOT() signature taking an INode*.
    NodeAction(const QString& text, QObject* receiver, const char* slot);
    NodeAction(const QIcon& icon, const QString& text, QObject* receiver, const char* slot);

signals:
    void triggered(INode* node);
};
