#pragma once
// "Add Bookmark": a name, an address when none was given, and a folder to
// keep it in; files one bookmark, or in folder mode one folder. OK stays
// disabled while what it needs is empty. Run modally by its callers. GUI
// thread only.

#include <QDialog>
#include <QSortFilterProxyModel>

class BookmarkNode;
class BookmarksManager;
class LineEdit;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpacerItem;
class QTreeView;
class QVBoxLayout;

// The bookmarks model's folders only, in one column.
class AddBookmarkProxyModel final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit AddBookmarkProxyModel(QObject* parent = nullptr);
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// The dialog's widgets, built on it by setupUi.
class Ui_AddBookmarkDialog
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    LineEdit* name = nullptr;
    LineEdit* address = nullptr;
    QComboBox* location = nullptr;
    QSpacerItem* spacer = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class AddBookmarkDialog final : public QDialog, public Ui_AddBookmarkDialog
{
    Q_OBJECT

public:
    // A null manager means the shared one; it must outlive the dialog.
    explicit AddBookmarkDialog(QWidget* parent = nullptr, BookmarksManager* manager = nullptr);

    // The address field shows only while the address is empty.
    void setUrl(const QString& url);
    QString url() const;
    void setTitle(const QString& title);
    QString title() const;
    // An index of the bookmarks model; an invalid one is ignored.
    void setCurrentIndex(const QModelIndex& index);
    QModelIndex currentIndex() const;
    void setFolder(bool folder);
    bool isFolder() const { return m_folder; }
    // What the last accept added (owned by the tree), or null.
    BookmarkNode* addedNode() const { return m_addedNode; }

    // The destination list of the location box.
    QTreeView* destinationView() const { return m_treeView; }
    AddBookmarkProxyModel* proxyModel() const { return m_proxyModel; }

public slots:
    void accept() override;

private slots:
    void updateOkButton();

private:
    BookmarksManager* m_bookmarksManager;
    BookmarkNode* m_addedNode = nullptr;
    AddBookmarkProxyModel* m_proxyModel;
    QTreeView* m_treeView;
    bool m_folder = false;
};
