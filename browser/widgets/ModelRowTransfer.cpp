/*
 * An action's data ties a button or menu entry to its model row, and drags and drops work from
 * that index. A move runs through dragRowOut: it notes the dragged row, blocks while a drop in
 * this program may reach dropOnto, then lets removeMovedRow take the original away. g_draggedRow
 * is set only during that blocking call and is how dropOnto recognises a folder being dropped into
 * itself. Models are compared by the source beneath their proxies, so two views of one model count
 * as the same.
 */
#include "ModelRowTransfer.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include "BrowserApplication.h"
#include "ModelMenu.h"
#include "ModelToolBar.h"

namespace ModelRowTransfer {

namespace {

// The row of the drag dragRowOut runs; a drop into it or under it is refused.
QPersistentModelIndex g_draggedRow;

// A drop into a proxy's view lands in the model at the bottom of the chain.
const QAbstractItemModel* sourceOf(const QAbstractItemModel* model)
{
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        if (!proxy->sourceModel())
            break;
        model = proxy->sourceModel();
    }
    return model;
}

const QAbstractItemModel* shownModel(const QObject* widget)
{
    if (const auto* menu = qobject_cast<const ModelMenu*>(widget))
        return menu->model();
    if (const auto* bar = qobject_cast<const ModelToolBar*>(widget))
        return bar->model();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        return view->model();
    return nullptr;
}

// The drop target is the widget that accepted the drop; a view takes drops
// through its viewport.
bool landedInAViewOf(const QAbstractItemModel* model, const QObject* target)
{
    const QAbstractItemModel* source = sourceOf(model);
    const QAbstractItemModel* shown = shownModel(target);
    if (!shown) {
        const auto* widget = qobject_cast<const QWidget*>(target);
        const auto* view = widget ? qobject_cast<const QAbstractItemView*>(widget->parentWidget()) : nullptr;
        // Only the viewport counts, not another child of the view such as a header.
        if (view && view->viewport() == widget)
            shown = view->model();
    }
    return shown && sourceOf(shown) == source;
}

} // namespace

QModelIndex actionIndex(const QAction* action)
{
    if (!action)
        return QModelIndex();
    const QVariant data = action->data();
    // The exact type is asked for, so an action that keeps a string in its data has no row.
    if (data.userType() != qMetaTypeId<QModelIndex>())
        return QModelIndex();
    return qvariant_cast<QModelIndex>(data);
}

void setActionIndex(QAction* action, const QModelIndex& index)
{
    // A plain index, not a persistent one: it can go stale when rows move, so the action has to be
    // remade after such a change.
    action->setData(QVariant::fromValue(index));
}

QString actionText(const QString& text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void reportEventButtons(const QMouseEvent* event)
{
    if (BrowserApplication* application = BrowserApplication::instance()) {
        application->setEventMouseButtons(event->button());
        application->setEventKeyboardModifiers(event->modifiers());
    }
}

void acceptDrag(const QAbstractItemModel* model, QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data)
        return;
    for (const QString& type : model->mimeTypes()) {
        if (data->hasFormat(type))
            event->acceptProposedAction();
    }
}

void dropOnto(QAbstractItemModel* model, const QModelIndex& root, const QModelIndex& onto, QDropEvent* event)
{
    // In a root with 5 rows, a drop on empty space is offered as row 5, and one on the childless
    // row 2 as row 2, before it.
    int row = model->rowCount(root);
    QModelIndex parent = root;
    if (onto.isValid()) {
        row = onto.row();
        if (model->hasChildren(onto))
            parent = onto;
    }
    // Outside a drag run by dragRowOut the noted row is invalid and nothing is refused.
    if (isWithin(parent, g_draggedRow)) {
        // A folder dropped into itself would be removed with its own copy.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    model->dropMimeData(event->mimeData(), event->dropAction(), row, 0, parent);
}

DragOutcome dragRowOut(QWidget* source, QAbstractItemModel* model, const QModelIndex& root, const QModelIndex& row,
                       const QPixmap& pixmap)
{
    // Persistent, because the drop can shift it: row 4 dropped before row 1 of the same model
    // becomes row 5 once the copy is inserted, and that is the row to remove.
    const QPersistentModelIndex dragged(row);
    auto* drag = new QDrag(source);
    drag->setMimeData(model->mimeData(QModelIndexList{row}));
    drag->setPixmap(pixmap);
    DragOutcome outcome;
    // Set before exec, since drops in this program are delivered inside it.
    g_draggedRow = dragged;
    outcome.dropAction = drag->exec(Qt::MoveAction);
    g_draggedRow = QPersistentModelIndex();
    outcome.target = drag->target();
    outcome.removed = removeMovedRow(model, root, dragged, outcome.dropAction, outcome.target);
    return outcome;
}

bool isWithin(const QModelIndex& index, const QModelIndex& row)
{
    if (!row.isValid())
        return false;
    for (QModelIndex at = index; at.isValid(); at = at.parent()) {
        if (at == row)
            return true;
    }
    return false;
}

bool removeMovedRow(QAbstractItemModel* model, const QModelIndex& root, const QPersistentModelIndex& row,
                    int dropAction, const QObject* target)
{
    if (dropAction != Qt::MoveAction || !row.isValid() || !landedInAViewOf(model, target))
        return false;
    // The number is read after the drop. The row must lie directly under root, or another row
    // would go.
    return model->removeRow(row.row(), root);
}

} // namespace ModelRowTransfer
