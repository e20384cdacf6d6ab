/*
 * Removes rows through EditViewRows, then uses the row number it returns to choose the next
 * selection.
 */
#include "EditTableView.h"

#include "EditViewRows.h"

EditTableView::EditTableView(QWidget* parent) : QTableView(parent) {}

void EditTableView::removeSelected()
{
    const int first = EditViewRows::removeSelected(this, EditViewRows::Parent::Root, true);
    if (first < 0)
        return;
    // With rows 3 and 4 of 0 to 5 removed, old row 5 is now row 3. After the last row went, the
    // one before it is taken.
    QModelIndex next = model()->index(first, 0, rootIndex());
    if (!next.isValid())
        next = model()->index(first - 1, 0, rootIndex());
    selectionModel()->select(next, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    setCurrentIndex(next);
}

void EditTableView::removeAll()
{
    EditViewRows::removeAll(this);
}

void EditTableView::keyPressEvent(QKeyEvent* event)
{
    if (EditViewRows::takeDeleteKey(this, event))
        removeSelected();
    else
        QTableView::keyPressEvent(event);
}
