/*
 * Shows the rows of the bar folder as buttons and turns activated rows, context menu picks and the
 * drop-down menus' requests into openUrl signals, so a listener needs to connect to the bar alone.
 * A right-click builds a short-lived menu whose actions carry the clicked button's data, and the
 * slots find their row again through the sending action. Removal goes to the model, additions go
 * through a modal dialog aimed at the bar folder.
 */
#include "BookmarksToolBar.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "AddBookmarkDialog.h"
#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BookmarksModel.h"
#include "BrowserApplication.h"

BookmarksToolBar::BookmarksToolBar(BookmarksModel* model, QWidget* parent)
    : ModelToolBar(tr("Bookmarks Bar"), parent), m_bookmarksModel(model)
{
    setModel(model);
    // An index points straight at its node, so the model has to be built over this same shared
    // manager. Without a model the root index stays unset.
    if (BookmarksManager* manager = BrowserApplication::sharedBookmarksManager(); manager != nullptr && model != nullptr)
        setRootIndex(model->index(manager->toolbar()));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QToolBar::customContextMenuRequested, this, &BookmarksToolBar::contextMenuRequested);
    connect(this, &ModelToolBar::activated, this, &BookmarksToolBar::bookmarkActivated);
    setHidden(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

ModelMenu* BookmarksToolBar::createSubMenu()
{
    auto* menu = new BookmarksMenu(this);
    // Both openUrl forms are relayed, and since the name is overloaded in both classes, each
    // connection has to spell out its signature.
    connect(menu, qOverload<const QUrl&, const QString&>(&BookmarksMenu::openUrl), this,
            qOverload<const QUrl&, const QString&>(&BookmarksToolBar::openUrl));
    connect(menu, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenu::openUrl), this,
            qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksToolBar::openUrl));
    return menu;
}

void BookmarksToolBar::contextMenuRequested(const QPoint& position)
{
    QAction* action = actionAt(position);
    QMenu menu;
    if (action != nullptr) {
        const QVariant row = action->data();
        // A button with a menu stands for a folder, which has no address to open, so it is offered
        // Remove but neither Open entry.
        if (action->menu() == nullptr) {
            QAction* open = menu.addAction(tr("Open"), this, &BookmarksToolBar::openBookmarkInCurrentTab);
            open->setData(row);
            QAction* newTab = menu.addAction(tr("Open in New &Tab"), this, &BookmarksToolBar::openBookmarkInNewTab);
            newTab->setData(row);
            menu.addSeparator();
        }
        QAction* remove = menu.addAction(tr("Remove"), this, &BookmarksToolBar::removeBookmark);
        remove->setData(row);
        menu.addSeparator();
    }
    menu.addAction(tr("Add Bookmark..."), this, &BookmarksToolBar::newBookmark);
    menu.addAction(tr("Add Folder..."), this, &BookmarksToolBar::newFolder);
    // Blocks until the menu closes, so the menu on the stack and its actions are still alive while
    // the chosen slot runs and asks for its sender.
    menu.exec(QCursor::pos());
}

void BookmarksToolBar::bookmarkActivated(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    emit openUrl(index.data(BookmarksModel::UrlRole).toUrl(), index.data().toString());
}

QModelIndex BookmarksToolBar::senderIndex()
{
    // Works only inside a slot called by an action's signal: in a direct call there is no sender,
    // and the cast gives null.
    return index(qobject_cast<QAction*>(sender()));
}

void BookmarksToolBar::openBookmark()
{
    const QModelIndex row = senderIndex();
    if (row.isValid())
        emit openUrl(row.data(BookmarksModel::UrlRole).toUrl(), row.data().toString());
}

void BookmarksToolBar::openBookmarkInCurrentTab()
{
    const QModelIndex row = senderIndex();
    if (row.isValid())
        emit openUrl(row.data(BookmarksModel::UrlRole).toUrl(), TabWidget::CurrentTab, row.data().toString());
}

void BookmarksToolBar::openBookmarkInNewTab()
{
    const QModelIndex row = senderIndex();
    if (row.isValid())
        emit openUrl(row.data(BookmarksModel::UrlRole).toUrl(), TabWidget::NewBackgroundTab, row.data().toString());
}

void BookmarksToolBar::removeBookmark()
{
    const QModelIndex row = senderIndex();
    // The row number counts within the bar folder, hence the root index as parent.
    if (row.isValid() && m_bookmarksModel != nullptr)
        m_bookmarksModel->removeRow(row.row(), rootIndex());
}

void BookmarksToolBar::newBookmark()
{
    AddBookmarkDialog dialog(nullptr, BrowserApplication::sharedBookmarksManager());
    dialog.setCurrentIndex(rootIndex());
    dialog.exec();
}

void BookmarksToolBar::newFolder()
{
    AddBookmarkDialog dialog(nullptr, BrowserApplication::sharedBookmarksManager());
    dialog.setCurrentIndex(rootIndex());
    dialog.setFolder(true);
    dialog.exec();
}
