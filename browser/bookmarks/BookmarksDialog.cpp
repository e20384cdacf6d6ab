/*
 * Shows the bookmark tree through a search proxy, so an index from the view must be mapped to the
 * source before the bookmarks model can turn it into a node. The constructor opens the folders
 * whose nodes are flagged as expanded; the destructor writes the flags back and tells the manager
 * if one changed. The ways to open a bookmark meet in one method that emits openUrl. Names and
 * addresses are edited in the view itself, while new folders go through the manager.
 */
#include "BookmarksDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>

#include "BookmarkNode.h"
#include "BookmarksManager.h"
#include "BookmarksModel.h"
#include "BrowserApplication.h"
#include "EditTreeView.h"
#include "LineEdit.h"
#include "TreeSortFilterProxyModel.h"

namespace {
constexpr int ORGANISER_WIDTH = 758;
constexpr int ORGANISER_HEIGHT = 450;
constexpr int TITLE_COLUMN_LETTERS = 40;
} // namespace

void Ui_BookmarksDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("BookmarksDialog"));
    dialog->resize(ORGANISER_WIDTH, ORGANISER_HEIGHT);
    tree = new EditTreeView(dialog);
    tree->setObjectName(QStringLiteral("tree"));
    removeButton = newFormButton(dialog, "removeButton");
    addFolderButton = newFormButton(dialog, "addFolderButton");
    form = layOutSearchView(dialog, tree, {removeButton, addFolderButton});
    // The search line and the button box come from the layout helper's result, so both members are
    // null until here.
    search = form.search;
    buttonBox = form.buttonBox;
    retranslateUi(dialog);
}

void Ui_BookmarksDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("BookmarksDialog", "Bookmarks"));
    removeButton->setText(QCoreApplication::translate("BookmarksDialog", "&Remove"));
    addFolderButton->setText(QCoreApplication::translate("BookmarksDialog", "Add Folder"));
}

BookmarksDialog::BookmarksDialog(QWidget* parent, BookmarksManager* manager)
    : QDialog(parent),
      m_bookmarksManager(manager != nullptr ? manager : BrowserApplication::sharedBookmarksManager()),
      m_bookmarksModel(m_bookmarksManager->bookmarksModel()),
      m_proxyModel(new TreeSortFilterProxyModel(this))
{
    setupUi(this);

    tree->setUniformRowHeights(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setAlternatingRowColors(true);

    // -1 makes the filter look at every column, so a search can match the name or the address.
    m_proxyModel->setFilterKeyColumn(-1);
    m_proxyModel->setSourceModel(m_bookmarksModel);
    // A fixed string: characters such as "*" or "." in the search are matched literally.
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    connect(removeButton, &QPushButton::clicked, tree, &EditTreeView::removeSelected);
    tree->setModel(m_proxyModel);
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    // The first top-level row is opened whatever its stored flag says.
    tree->setExpanded(m_proxyModel->index(0, 0), true);
    const QFontMetrics metrics(font());
    tree->header()->resizeSection(0, metrics.horizontalAdvance(QLatin1Char('m')) * TITLE_COLUMN_LETTERS);
    tree->header()->setStretchLastSection(true);
    // The empty qOverload picks the slot without arguments; the activated index is dropped and the
    // tree's current index is used instead.
    connect(tree, &QAbstractItemView::activated, this, qOverload<>(&BookmarksDialog::openBookmark));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, &BookmarksDialog::customContextMenuRequested);
    connect(addFolderButton, &QPushButton::clicked, this, &BookmarksDialog::newFolder);
    // Runs after the view has its model, since expansion is set on proxy indexes.
    expandNodes(m_bookmarksManager->bookmarks());
}

BookmarksDialog::~BookmarksDialog()
{
    // The tree and the proxy are child objects, destroyed only by the base destructors, so they
    // can still be read here.
    if (saveExpandedNodes(tree->rootIndex()))
        m_bookmarksManager->expandedStateChanged();
}

bool BookmarksDialog::saveExpandedNodes(const QModelIndex& parent)
{
    bool changed = false;
    // Walks the rows of the proxy, so a folder hidden by a search keeps the flag it had.
    for (int i = 0; i < m_proxyModel->rowCount(parent); ++i) {
        const QModelIndex child = m_proxyModel->index(i, 0, parent);
        BookmarkNode* node = m_bookmarksModel->node(m_proxyModel->mapToSource(child));
        const bool expanded = tree->isExpanded(child);
        if (node->expanded != expanded) {
            node->expanded = expanded;
            changed = true;
        }
        // Folders inside a collapsed one are not visited and keep their flags. With |= the call
        // runs even when changed is already true; a short-circuiting || would skip the rest of the
        // tree.
        if (expanded)
            changed |= saveExpandedNodes(child);
    }
    return changed;
}

void BookmarksDialog::expandNodes(BookmarkNode* node)
{
    for (BookmarkNode* child : node->children()) {
        // A collapsed folder is passed over with all it holds, matching the save, which descends
        // only into expanded ones.
        if (!child->expanded)
            continue;
        tree->setExpanded(m_proxyModel->mapFromSource(m_bookmarksModel->index(child)), true);
        expandNodes(child);
    }
}

void BookmarksDialog::customContextMenuRequested(const QPoint& pos)
{
    // The menu can live on the stack because exec returns only after it has closed.
    QMenu menu;
    // A click in the address column is moved to column 0, where children and flags are asked for.
    const QModelIndex index = tree->indexAt(pos).sibling(tree->indexAt(pos).row(), 0);
    const bool folder = index.isValid() && m_proxyModel->hasChildren(index);
    if (index.isValid() && !folder) {
        menu.addAction(tr("Open"), this, &BookmarksDialog::openInCurrentTab);
        menu.addAction(tr("Open in New Tab"), this, &BookmarksDialog::openInNewTab);
        menu.addSeparator();
    }
    menu.addSeparator();
    QAction* renameAction = menu.addAction(tr("Edit Name"), this, &BookmarksDialog::editName);
    // An invalid index has no flags, so a click on empty space leaves both Edit Name and Delete
    // disabled.
    renameAction->setEnabled(index.flags() & Qt::ItemIsEditable);
    if (index.isValid() && !folder)
        menu.addAction(tr("Edit Address"), this, &BookmarksDialog::editAddress);
    menu.addSeparator();
    QAction* deleteAction = menu.addAction(tr("Delete"), tree, &EditTreeView::removeSelected);
    // The drag flag doubles as leave to delete: a row the model does not let the user drag cannot
    // be deleted from this menu.
    deleteAction->setEnabled(index.flags() & Qt::ItemIsDragEnabled);
    menu.exec(QCursor::pos());
}

void BookmarksDialog::openBookmark(TabWidget::OpenUrlIn tab)
{
    const QModelIndex index = tree->currentIndex();
    // Stops both when there is no current row and on a top-level row, whose parent is invalid too.
    if (!index.parent().isValid())
        return;
    const QModelIndex source = m_proxyModel->mapToSource(index);
    BookmarkNode* node = m_bookmarksModel->node(source);
    if (node == nullptr || node->type() == BookmarkNode::Folder)
        return;
    // Address and title are taken from columns 1 and 0 of the row, whichever column is current.
    emit openUrl(index.sibling(index.row(), 1).data(BookmarksModel::UrlRole).toUrl(), tab,
                 index.sibling(index.row(), 0).data().toString());
}

void BookmarksDialog::openBookmark()
{
    if (BrowserApplication* application = BrowserApplication::instance()) {
        // Stored before openUrl is emitted, so that the buttons and modifiers of this event are
        // known when FromUserEvent is turned into a tab.
        application->setEventMouseButtons(QApplication::mouseButtons());
        application->setEventKeyboardModifiers(QApplication::keyboardModifiers());
    }
    openBookmark(TabWidget::FromUserEvent);
}

void BookmarksDialog::openInNewTab()
{
    openBookmark(TabWidget::NewBackgroundTab);
}

void BookmarksDialog::openInCurrentTab()
{
    openBookmark(TabWidget::CurrentTab);
}

void BookmarksDialog::editName()
{
    const QModelIndex index = tree->currentIndex();
    // Column 0 holds the name and column 1 the address, so the editor opens on the right cell
    // wherever the row was clicked.
    tree->edit(index.sibling(index.row(), 0));
}

void BookmarksDialog::editAddress()
{
    const QModelIndex index = tree->currentIndex();
    tree->edit(index.sibling(index.row(), 1));
}

void BookmarksDialog::newFolder()
{
    QModelIndex current = tree->currentIndex();
    if (current.isValid())
        current = current.sibling(current.row(), 0);
    QModelIndex destination = current;
    BookmarkNode* currentNode = m_bookmarksModel->node(m_proxyModel->mapToSource(current));
    // A current folder takes the new one inside it, and -1 stands for the end of its list. Beside
    // a bookmark, the new folder goes into the same parent just after it: a bookmark at position 2
    // gives row 3.
    int row = -1;
    if (currentNode->type() != BookmarkNode::Folder) {
        destination = current.parent();
        // The row as the tree shows it differs from the folder's own row
        // while a search hides rows: insert after the current node itself.
        row = current.isValid() ? currentNode->parent()->children().indexOf(currentNode) + 1 : 0;
    }
    // When no parent was found, as with no current row, the second top-level row as shown takes
    // the folder.
    if (!destination.isValid())
        destination = m_proxyModel->index(1, 0);
    BookmarkNode* parent = m_bookmarksModel->node(m_proxyModel->mapToSource(destination));
    auto* folder = new BookmarkNode(BookmarkNode::Folder);
    folder->title = tr("New Folder");
    m_bookmarksManager->addBookmark(parent, folder, row);
}
