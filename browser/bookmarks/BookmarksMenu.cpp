/*
 * Shows bookmark folders as menus and reports the user's choice through the two openUrl signals. A
 * chosen row goes out through activated() with address and title; "Open in Tabs" runs openAll(),
 * which also names the tab for each bookmark. The menu bar's variant picks its model and root
 * folder in addLeadingActions(), before the rows are built.
 */
#include "BookmarksMenu.h"

#include <QAction>

#include "BookmarkNode.h"
#include "BookmarksManager.h"
#include "BookmarksModel.h"
#include "BrowserApplication.h"

BookmarksMenu::BookmarksMenu(QWidget* parent) : ModelMenu(parent)
{
    // The signal is the base class's, the slot is the one below with the same name. It turns a
    // model index into an address and a title, so receivers need not know the model.
    connect(this, &ModelMenu::activated, this, &BookmarksMenu::activated);
    setStatusBarTextRole(BookmarksModel::UrlStringRole);
    setSeparatorRole(BookmarksModel::SeparatorRole);
}

ModelMenu* BookmarksMenu::createSubMenu()
{
    auto* menu = new BookmarksMenu(this);
    // A row of a submenu reaches the top menu's activated; only "Open in
    // Tabs" of a submenu needs forwarding.
    connect(menu, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenu::openUrl), this,
            qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenu::openUrl));
    return menu;
}

void BookmarksMenu::activated(const QModelIndex& index)
{
    emit openUrl(index.data(BookmarksModel::UrlRole).toUrl(), index.data().toString());
}

void BookmarksMenu::addTrailingActions()
{
    if (isEmpty() || model() == nullptr)
        return;
    bool anyBookmark = false;
    // Stops at the first bookmark. A folder holding only subfolders and separators gets no "Open
    // in Tabs".
    for (int i = 0; i < model()->rowCount(rootIndex()) && !anyBookmark; ++i)
        anyBookmark = model()->index(i, 0, rootIndex()).data(BookmarksModel::TypeRole).toInt()
                      == BookmarkNode::Bookmark;
    if (!anyBookmark)
        return;
    addSeparator();
    QAction* action = addAction(tr("Open in Tabs"));
    connect(action, &QAction::triggered, this, &BookmarksMenu::openAll);
}

void BookmarksMenu::openAll()
{
    // addAction() made the action a child of its menu, so the sender's parent is the menu it was
    // chosen in. Called without a sender, this does nothing.
    auto* menu = sender() != nullptr ? qobject_cast<ModelMenu*>(sender()->parent()) : nullptr;
    if (menu == nullptr || menu->model() == nullptr)
        return;
    const QModelIndex parent = menu->rootIndex();
    if (!parent.isValid())
        return;
    for (int i = 0; i < menu->model()->rowCount(parent); ++i) {
        const QModelIndex child = menu->model()->index(i, 0, parent);
        if (child.data(BookmarksModel::TypeRole).toInt() != BookmarkNode::Bookmark)
            continue;
        // By row, not by count: a folder or separator first sends every
        // bookmark to a new tab.
        const TabWidget::OpenUrlIn tab = i == 0 ? TabWidget::CurrentTab : TabWidget::NewBackgroundTab;
        // With rows A, folder, B, only A uses the current tab; with folder, A, B, both bookmarks
        // get background tabs.
        emit openUrl(child.data(BookmarksModel::UrlRole).toUrl(), tab, child.data().toString());
    }
}

BookmarksMenuBarMenu::BookmarksMenuBarMenu(QWidget* parent) : BookmarksMenu(parent) {}

void BookmarksMenuBarMenu::setInitialActions(const QList<QAction*>& actions)
{
    // Remembered for addLeadingActions(), and added right away so the menu has entries before that
    // first runs.
    m_initialActions = actions;
    for (QAction* action : actions)
        addAction(action);
}

bool BookmarksMenuBarMenu::addLeadingActions()
{
    m_bookmarksManager = BrowserApplication::sharedBookmarksManager();
    if (m_bookmarksManager == nullptr)
        return false;
    BookmarksModel* bookmarks = m_bookmarksManager->bookmarksModel();
    setModel(bookmarks);
    // The menu() call loads the tree if nothing has done so yet.
    setRootIndex(bookmarks->index(m_bookmarksManager->menu()));

    for (QAction* action : qAsConst(m_initialActions))
        addAction(action);
    if (!m_initialActions.isEmpty())
        addSeparator();
    // The bar folder is a sibling of the menu folder, not one of its rows, so it needs its own
    // index here to appear at all.
    createMenu(bookmarks->index(m_bookmarksManager->toolbar()), 1, this, nullptr);
    return true;
}
