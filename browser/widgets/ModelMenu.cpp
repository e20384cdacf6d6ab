/*
 * Keeps no copy of the rows: each showing empties the menu and walks the rows under the root
 * again. A folder gets an unfilled submenu with the folder as its root, which runs the same steps
 * when it opens. Row actions hold their row's index, and clicks, drags and drops find the row
 * through it. Triggered actions surface at the top menu, which emits activated. Dragging and
 * dropping are handed to ModelRowTransfer, and after a completed move out of the menu it refills
 * or closes.
 */
#include "ModelMenu.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>

#include "ModelRowTransfer.h"

ModelMenu::ModelMenu(QWidget* parent) : QMenu(parent)
{
    setAcceptDrops(true);
    connect(this, &QMenu::aboutToShow, this, &ModelMenu::aboutToShow);
    connect(this, &QMenu::triggered, this, &ModelMenu::actionTriggered);
}

void ModelMenu::setModel(QAbstractItemModel* model)
{
    m_model = model;
}

void ModelMenu::setRootIndex(const QModelIndex& index)
{
    m_root = index;
}

void ModelMenu::setMaxRows(int rows)
{
    m_maxRows = rows;
}

void ModelMenu::setFirstSeparator(int rows)
{
    m_firstSeparator = rows;
}

void ModelMenu::setStatusBarTextRole(int role)
{
    m_statusBarTextRole = role;
}

void ModelMenu::setSeparatorRole(int role)
{
    m_separatorRole = role;
}

QModelIndex ModelMenu::index(QAction* action) const
{
    return ModelRowTransfer::actionIndex(action);
}

bool ModelMenu::addLeadingActions()
{
    return false;
}

void ModelMenu::addTrailingActions() {}

ModelMenu* ModelMenu::createSubMenu()
{
    return new ModelMenu(this);
}

void ModelMenu::aboutToShow()
{
    // Deletes the row actions too, as createAction parents them to this menu; a submenu's action
    // belongs to the submenu and goes with it.
    clear();
    // Each showing makes its submenus anew; the old ones would pile up as
    // children of the menu.
    for (const QPointer<ModelMenu>& menu : qAsConst(m_subMenus))
        delete menu.data();
    m_subMenus.clear();

    if (addLeadingActions())
        addSeparator();
    // Worked out only now, since addLeadingActions may have changed m_firstSeparator. With
    // m_maxRows 10 and a separator after 3, up to 13 rows are shown: 3 above it and 10 below.
    int max = m_maxRows;
    if (max != -1)
        max += m_firstSeparator;
    createMenu(m_root, max, this, this);
    addTrailingActions();
}

void ModelMenu::createMenu(const QModelIndex& parent, int max, QMenu* parentMenu, QMenu* menu)
{
    if (!menu) {
        ModelMenu* subMenu = createSubMenu();
        // QMenu reports a submenu's action through every menu above it too:
        // only the top menu emits activated.
        disconnect(subMenu, &QMenu::triggered, subMenu, &ModelMenu::actionTriggered);
        subMenu->setTitle(ModelRowTransfer::actionText(parent.data().toString()));
        subMenu->setIcon(qvariant_cast<QIcon>(parent.data(Qt::DecorationRole)));
        QAction* action = parentMenu->addMenu(subMenu);
        ModelRowTransfer::setActionIndex(action, parent);
        // Only root and model are handed on; limits and roles stay as createSubMenu left them.
        subMenu->setRootIndex(parent);
        subMenu->setModel(m_model);
        m_subMenus.append(subMenu);
        return;
    }
    if (!m_model)
        return;

    int end = m_model->rowCount(parent);
    if (max != -1)
        end = qMin(max, end);
    for (int i = 0; i < end; ++i) {
        const QModelIndex idx = m_model->index(i, 0, parent);
        if (m_model->hasChildren(idx))
            createMenu(idx, -1, menu, nullptr);
        else if (m_separatorRole != 0 && idx.data(m_separatorRole).toBool())
            menu->addSeparator();
        else
            menu->addAction(createAction(idx));
        if (menu == this && i == m_firstSeparator - 1)
            menu->addSeparator();
    }
}

QAction* ModelMenu::createAction(const QModelIndex& index)
{
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    // Measured once, on the first action, and kept: 30 times an "m", so 300 pixels when that is 10
    // wide.
    if (m_maxWidth == -1)
        m_maxWidth = QFontMetrics(font()).horizontalAdvance(QLatin1Char('m')) * 30;
    // Shortened before the "&" is doubled, so the width is measured on the text as shown and no
    // pair is cut apart.
    const QString text = ModelRowTransfer::actionText(
        QFontMetrics(font()).elidedText(index.data().toString(), Qt::ElideMiddle, m_maxWidth));
    auto* action = new QAction(icon, text, this);
    action->setStatusTip(index.data(m_statusBarTextRole).toString());
    ModelRowTransfer::setActionIndex(action, index);
    return action;
}

void ModelMenu::actionTriggered(QAction* action)
{
    const QModelIndex idx = index(action);
    if (idx.isValid())
        emit activated(idx);
}

void ModelMenu::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPos = event->pos();
    QMenu::mousePressEvent(event);
}

void ModelMenu::mouseReleaseEvent(QMouseEvent* event)
{
    // Reported before QMenu handles the release, which may trigger the action and so emit
    // activated.
    ModelRowTransfer::reportEventButtons(event);
    QMenu::mouseReleaseEvent(event);
}

void ModelMenu::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->pos() - m_dragStartPos).manhattanLength() <= QApplication::startDragDistance()
        || !(event->buttons() & Qt::LeftButton) || !m_model) {
        QMenu::mouseMoveEvent(event);
        return;
    }
    // The row under the press, not under the cursor, which has moved on by now.
    QAction* action = actionAt(m_dragStartPos);
    const QModelIndex idx = index(action);
    if (!idx.isValid()) {
        QMenu::mouseMoveEvent(event);
        return;
    }
    const ModelRowTransfer::DragOutcome outcome =
        ModelRowTransfer::dragRowOut(this, m_model, m_root, idx, grab(actionGeometry(action)));
    if (outcome.dropAction != Qt::MoveAction)
        return;
    // The menu does not listen to the model, so after a drop on itself it refills by hand; a row
    // moved elsewhere closes it.
    auto* widget = qobject_cast<QWidget*>(outcome.target);
    if (widget && (widget == this || isAncestorOf(widget)))
        aboutToShow();
    else
        close();
}

void ModelMenu::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_model)
        ModelRowTransfer::acceptDrag(m_model, event);
    QMenu::dragEnterEvent(event);
}

void ModelMenu::dropEvent(QDropEvent* event)
{
    if (m_model) {
        // A drop on a hook's action has no row: it counts as empty space.
        QAction* action = actionAt(mapFromGlobal(QCursor::pos()));
        ModelRowTransfer::dropOnto(m_model, m_root, index(action), event);
    }
    QMenu::dropEvent(event);
}
