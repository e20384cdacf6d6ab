#pragma once
// What model menus and model tool bars share: the row index an action
// carries, the drop target under the cursor, and a row dragged out as a move
// through the model's own mime operations. GUI thread only.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>

class QAbstractItemModel;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMouseEvent;
class QObject;
class QPixmap;
class QWidget;

namespace ModelRowTransfer {

// The model index held in the action's data; invalid for no action or data
// that holds none (actions of a subclass's own).
QModelIndex actionIndex(const QAction* action);
void setActionIndex(QAction* action, const QModelIndex& index);
// A row's text as an action's or menu's text: an "&" of the row is shown,
// not taken for a shortcut mark.
QString actionText(const QString& text);

// Hands the event's button and modifiers to the application object, so the
// receiver of the chosen row can tell a middle or Ctrl click from a plain one.
void reportEventButtons(const QMouseEvent* event);

// Accepts the proposed action when the mime data has one of the model's types.
void acceptDrag(const QAbstractItemModel* model, QDragEnterEvent* event);

// Drops the event's data before `onto`'s row, or into it when it is a folder;
// with an invalid `onto` (empty space, an action without a row) appends it
// under the root. A drop into the row being dragged out, or anywhere under
// it, is ignored: the drag then ends without a move.
void dropOnto(QAbstractItemModel* model, const QModelIndex& root, const QModelIndex& onto, QDropEvent* event);

struct DragOutcome
{
    int dropAction = 0; // a Qt::DropAction
    QObject* target = nullptr; // the widget that took the drop; none outside this program
    bool removed = false;
};

// Runs a move drag of `row` with `source` as the drag's source and removes
// the row as removeMovedRow says. Blocks in the drag's own event loop.
DragOutcome dragRowOut(QWidget* source, QAbstractItemModel* model, const QModelIndex& root, const QModelIndex& row,
                       const QPixmap& pixmap);

// Whether `index` is `row` or lies under it.
bool isWithin(const QModelIndex& index, const QModelIndex& row);

// After a drag ended: removes the row the persistent index follows only for a
// move whose drop landed in a model menu, model tool bar or item view (its
// viewport) showing the same model, directly or through proxies. A move
// onto any other widget (the tab bar, the location bar, a page), into
// another program, a copy or a cancel leaves it. Returns whether it removed.
bool removeMovedRow(QAbstractItemModel* model, const QModelIndex& root, const QPersistentModelIndex& row,
                    int dropAction, const QObject* target);

} // namespace ModelRowTransfer
