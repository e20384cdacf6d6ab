/*
 * Delete goes to the shared row removal, which takes the rows under the root index; keys that
 * takeDeleteKey() declines go on to QListView.
 */
#include "EditListView.h"

#include "EditViewRows.h"

EditListView::EditListView(QWidget* parent) : QListView(parent) {}

void EditListView::removeSelected()
{
    EditViewRows::removeSelected(this, EditViewRows::Parent::Root, false);
}

void EditListView::removeAll()
{
    EditViewRows::removeAll(this);
}

void EditListView::keyPressEvent(QKeyEvent* event)
{
    if (EditViewRows::takeDeleteKey(this, event))
        removeSelected();
    else
        QListView::keyPressEvent(event);
}
