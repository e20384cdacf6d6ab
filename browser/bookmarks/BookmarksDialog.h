#pragma once
// "Bookmarks", the organiser: a searchable tree of every bookmark in which
// the user opens, renames, re-addresses, deletes and moves bookmarks and
// adds folders; the folders' expanded state is kept in the tree (and so in
// the file) from one opening to the next. Non-modal. GUI thread only.

#include <QDialog>

#include "SearchViewForm.h"
#include "TabWidget.h"

class BookmarksManager;
class BookmarksModel;
class EditTreeView;
class QDialogButtonBox;
class QPushButton;
class SearchLineEdit;
class TreeSortFilterProxyModel;

// The dialog's widgets, built on it by setupUi.
class Ui_BookmarksDialog
{
public:
    SearchViewForm form{};
    SearchLineEdit* search = nullptr;
    EditTreeView* tree = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* addFolderButton = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class BookmarksDialog final : public QDialog, public Ui_BookmarksDialog
{
    Q_OBJECT

public:
    // A null manager means the shared one; it must outlive the dialog.
    explicit BookmarksDialog(QWidget* parent = nullptr, BookmarksManager* manager = nullptr);
    // Stores the folders' expanded state; a change schedules a save.
    ~BookmarksDialog() override;

    TreeSortFilterProxyModel* proxyModel() const { return m_proxyModel; }

signals:
    void openUrl(const QUrl& url, TabWidget::OpenUrlIn tab, const QString& title);

private slots:
    void customContextMenuRequested(const QPoint& pos);
    void openBookmark(TabWidget::OpenUrlIn tab);
    // A row activated: the tab follows the event's buttons and modifiers.
    void openBookmark();
    void openInNewTab();
    void openInCurrentTab();
    void editName();
    void editAddress();
    void newFolder();

private:
    void expandNodes(class BookmarkNode* node);
    // True when a flag changed.
    bool saveExpandedNodes(const QModelIndex& parent);

    BookmarksManager* m_bookmarksManager;
    BookmarksModel* m_bookmarksModel;
    TreeSortFilterProxyModel* m_proxyModel;
};
