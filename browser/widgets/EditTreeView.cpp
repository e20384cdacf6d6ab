/*
 * Removes rows through EditViewRows, each under its own parent, because a row number in a tree
 * counts only among the row's siblings.
 */
#include "EditTreeView.h"

#include "EditViewRows.h"

EditTreeView::EditTreeView(QWidget* parent) : QTreeView(parent) {}

void EditTreeView::removeSelected()
{
    EditViewRows::removeSelected(this, EditViewRows::Parent::Own, true);
}

void EditTreeView::removeAll()
{
    EditViewRows::removeAll(this);
}

void EditTreeView::keyPressEvent(QKeyEvent* event)
{
    if (EditViewRows::takeDeleteKey(this, event))
        removeSelected();
    else
        QTreeView::keyPressEvent(event);
}
