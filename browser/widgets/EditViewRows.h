#pragma once
// Row removal shared by the editable views: the selected rows, last first,
// or every row under the view's root, through the model's own removeRow and
// removeRows. GUI thread only.

class QAbstractItemView;
class QKeyEvent;

namespace EditViewRows {

enum class Parent {
    Own, // each row under its own parent (trees)
    Root, // each row under the view's root index (tables, lists)
};

// Removes the selected rows; returns the row number of the first selected
// entry as it was before any removal, or -1 when nothing was removed.
// `needSelection`: return at once when the selection is empty.
int removeSelected(QAbstractItemView* view, Parent parent, bool needSelection);
void removeAll(QAbstractItemView* view);
// True when the event is Delete on a view with a model: the caller removes
// the selected rows and the event is accepted.
bool takeDeleteKey(const QAbstractItemView* view, QKeyEvent* event);

} // namespace EditViewRows
