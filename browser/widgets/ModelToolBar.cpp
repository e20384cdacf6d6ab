/*
 * Lays the rows under the root out as buttons and, when the model signals a change, throws them
 * all away and builds them again. build tags each action with its row's index and gives a folder a
 * menu that fills itself when opened; what it makes is noted in m_made for clearButtons to delete.
 * The buttons get the mouse first, so eventFilter records where a press began and turns a release
 * into activated, while mouseMoveEvent starts a drag from that point. Hiding empties the bar, and
 * showing an empty bar fills it.
 */
#include "ModelToolBar.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include "ModelMenu.h"
#include "ModelRowTransfer.h"

ModelToolBar::ModelToolBar(QWidget* parent) : QToolBar(parent)
{
    setAcceptDrops(true);
    if (isVisible())
        build();
}

ModelToolBar::ModelToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent)
{
    setAcceptDrops(true);
    if (isVisible())
        build();
}

void ModelToolBar::setModel(QAbstractItemModel* model)
{
    // Without this a model set twice would build the bar twice for each change, and an old one
    // would go on rebuilding it.
    if (m_model) {
        disconnect(m_model, &QAbstractItemModel::modelReset, this, &ModelToolBar::build);
        disconnect(m_model, &QAbstractItemModel::rowsInserted, this, &ModelToolBar::build);
        disconnect(m_model, &QAbstractItemModel::rowsRemoved, this, &ModelToolBar::build);
        disconnect(m_model, &QAbstractItemModel::dataChanged, this, &ModelToolBar::build);
    }
    // Storing a model builds nothing; the buttons come with its next signal or when an empty bar
    // is shown.
    m_model = model;
    if (m_model) {
        connect(m_model, &QAbstractItemModel::modelReset, this, &ModelToolBar::build);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &ModelToolBar::build);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ModelToolBar::build);
        connect(m_model, &QAbstractItemModel::dataChanged, this, &ModelToolBar::build);
    }
}

void ModelToolBar::setRootIndex(const QModelIndex& index)
{
    m_root = index;
}

QModelIndex ModelToolBar::index(QAction* action) const
{
    return ModelRowTransfer::actionIndex(action);
}

ModelMenu* ModelToolBar::createSubMenu()
{
    return new ModelMenu(this);
}

void ModelToolBar::clearButtons()
{
    // QToolBar::clear only takes the actions off the bar.
    clear();
    for (const QPointer<QObject>& object : qAsConst(m_made)) {
        // Deleted later, as build can run while a button is still handling its event: a slot on
        // activated may change the model.
        if (object)
            object->deleteLater();
    }
    m_made.clear();
}

void ModelToolBar::build()
{
    clearButtons();
    if (!m_model)
        return;
    for (int i = 0; i < m_model->rowCount(m_root); ++i) {
        const QModelIndex idx = m_model->index(i, 0, m_root);
        const QString title = idx.data().toString();
        const QIcon icon = qvariant_cast<QIcon>(idx.data(Qt::DecorationRole));
        const bool folder = m_model->hasChildren(idx);

        QAction* action = addAction(icon, ModelRowTransfer::actionText(title));
        m_made.append(action);
        ModelRowTransfer::setActionIndex(action, idx);
        auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
        if (button)
            button->installEventFilter(this);
        if (folder) {
            ModelMenu* menu = createSubMenu();
            m_made.append(menu);
            menu->setModel(m_model);
            menu->setRootIndex(idx);
            action->setMenu(menu);
            if (button) {
                button->setPopupMode(QToolButton::InstantPopup);
                button->setArrowType(Qt::DownArrow);
            }
        }
    }
}

bool ModelToolBar::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (auto* button = qobject_cast<QToolButton*>(object)) {
            // Reported before activated, so the receiver can already read the button. The release
            // is used because QToolButton's own click knows only the left button.
            ModelRowTransfer::reportEventButtons(static_cast<QMouseEvent*>(event));
            emit activated(index(button->defaultAction()));
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Kept in the bar's coordinates, which mouseMoveEvent and actionAt use; the button's own
        // position would be off by its place on the bar.
        if (mouse->buttons() & Qt::LeftButton)
            m_dragStartPos = mapFromGlobal(mouse->globalPos());
    }
    // The button still gets the event and handles it as usual.
    return false;
}

void ModelToolBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_model || !(event->buttons() & Qt::LeftButton)
        || (event->pos() - m_dragStartPos).manhattanLength() <= QApplication::startDragDistance()) {
        QToolBar::mouseMoveEvent(event);
        return;
    }
    QAction* action = actionAt(m_dragStartPos);
    const QModelIndex idx = index(action);
    if (!idx.isValid()) {
        QToolBar::mouseMoveEvent(event);
        return;
    }
    // The bar is rebuilt through the model's rowsRemoved.
    ModelRowTransfer::dragRowOut(this, m_model, m_root, idx, grab(actionGeometry(action)));
}

void ModelToolBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_model)
        ModelRowTransfer::acceptDrag(m_model, event);
    QToolBar::dragEnterEvent(event);
}

void ModelToolBar::dropEvent(QDropEvent* event)
{
    if (m_model) {
        QAction* action = actionAt(mapFromGlobal(QCursor::pos()));
        ModelRowTransfer::dropOnto(m_model, m_root, index(action), event);
    }
    QToolBar::dropEvent(event);
}

void ModelToolBar::showEvent(QShowEvent* event)
{
    // A model signal may have filled the bar while it was hidden; then it is not built again.
    if (actions().isEmpty())
        build();
    QToolBar::showEvent(event);
}

void ModelToolBar::hideEvent(QHideEvent* event)
{
    clearButtons();
    QToolBar::hideEvent(event);
}
