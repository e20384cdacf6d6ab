/*
 * Carries out removal for the views on top of it: they pass themselves in, the model does the
 * removing, and a missing model makes each function do nothing.
 */
#include "EditViewRows.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QVector>

namespace EditViewRows {

int removeSelected(QAbstractItemView* view, Parent parent, bool needSelection)
{
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    if (!model || !selection)
        return -1;
    if (needSelection && !selection->hasSelection())
        return -1;
    // Lists only rows selected in all their columns: a row with just some cells selected stays.
    const QModelIndexList selected = selection->selectedRows();
    // Held before anything goes: a removal moves the rows behind it.
    QVector<QPersistentModelIndex> rows;
    rows.reserve(selected.size());
    for (const QModelIndex& index : selected)
        rows.append(index);
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QPersistentModelIndex& row = rows.at(i);
        // Gone with its parent.
        if (!row.isValid())
            continue;
        model->removeRow(row.row(), parent == Parent::Own ? row.parent() : view->rootIndex());
    }
    // These plain indexes do not follow the removals, so the first still holds its old row number.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void removeAll(QAbstractItemView* view)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    model->removeRows(0, model->rowCount(view->rootIndex()), view->rootIndex());
}

bool takeDeleteKey(const QAbstractItemView* view, QKeyEvent* event)
{
    // Modifiers are not looked at, so Shift+Delete counts as well.
    if (!view->model() || event->key() != Qt::Key_Delete)
        return false;
    event->accept();
    return true;
}

} // namespace EditViewRows
