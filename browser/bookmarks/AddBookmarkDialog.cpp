/*
 * Builds the dialog whose folder chooser is a combo box with a tree as its popup, both over a
 * proxy that drops the rows without children. Each change of text or mode runs the check that
 * enables OK. Accepting reads the fields and the tree's current row, builds a node and hands it to
 * the manager. Callers speak in indexes of the bookmarks model, the widgets in proxy indexes, so
 * each index is mapped on its way in or out.
 */
#include "AddBookmarkDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>

#include "BookmarkNode.h"
#include "BookmarksManager.h"
#include "BookmarksModel.h"
#include "BrowserApplication.h"
#include "LineEdit.h"

namespace {
constexpr int ADD_DIALOG_WIDTH = 240;
constexpr int ADD_DIALOG_HEIGHT = 179;
constexpr int DESTINATION_INDENT = 10;
} // namespace

AddBookmarkProxyModel::AddBookmarkProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

int AddBookmarkProxyModel::columnCount(const QModelIndex& parent) const
{
    // Caps the columns at one, yet leaves 0 as 0 while there is no source to show.
    return qMin(1, QSortFilterProxyModel::columnCount(parent));
}

bool AddBookmarkProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // The source model's hasChildren decides, not the node's type, so its answer for an empty
    // folder settles whether that folder can be chosen.
    return sourceModel()->hasChildren(index);
}

void Ui_AddBookmarkDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("AddBookmarkDialog"));
    dialog->resize(ADD_DIALOG_WIDTH, ADD_DIALOG_HEIGHT);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    verticalLayout->addWidget(label);
    name = new LineEdit(dialog);
    name->setObjectName(QStringLiteral("name"));
    verticalLayout->addWidget(name);
    address = new LineEdit(dialog);
    address->setObjectName(QStringLiteral("address"));
    verticalLayout->addWidget(address);
    location = new QComboBox(dialog);
    location->setObjectName(QStringLiteral("location"));
    verticalLayout->addWidget(location);
    spacer = new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(spacer);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    buttonBox->setCenterButtons(false);
    verticalLayout->addWidget(buttonBox);
    // Needs the label, so it runs after the widgets exist.
    retranslateUi(dialog);
    // accept is virtual: for an AddBookmarkDialog, OK runs the override that files the node.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void Ui_AddBookmarkDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("AddBookmarkDialog", "Add Bookmark"));
    label->setText(
        QCoreApplication::translate("AddBookmarkDialog", "Type a name for the bookmark, and choose where to keep it."));
}

AddBookmarkDialog::AddBookmarkDialog(QWidget* parent, BookmarksManager* manager)
    : QDialog(parent),
      m_bookmarksManager(manager != nullptr ? manager : BrowserApplication::sharedBookmarksManager()),
      m_proxyModel(new AddBookmarkProxyModel(this)),
      m_treeView(new QTreeView(this))
{
    setWindowFlags(Qt::Sheet);
    setupUi(this);

    m_proxyModel->setSourceModel(m_bookmarksManager->bookmarksModel());
    m_treeView->setModel(m_proxyModel);
    // Opens the rows present now, so it must follow setModel. The user cannot unfold a folder
    // here, since setItemsExpandable is off below.
    m_treeView->expandAll();
    m_treeView->header()->setStretchLastSection(true);
    m_treeView->header()->hide();
    m_treeView->setItemsExpandable(false);
    m_treeView->setRootIsDecorated(false);
    m_treeView->setIndentation(DESTINATION_INDENT);
    m_treeView->show();
    location->setModel(m_proxyModel);
    location->setView(m_treeView);

    address->setInactiveText(tr("Url"));
    name->setInactiveText(tr("Title"));
    connect(name, &QLineEdit::textChanged, this, &AddBookmarkDialog::updateOkButton);
    connect(address, &QLineEdit::textChanged, this, &AddBookmarkDialog::updateOkButton);
    // No textChanged has come yet and the name is empty, so this first call is what disables OK.
    updateOkButton();
    resize(sizeHint());
}

void AddBookmarkDialog::setUrl(const QString& url)
{
    // A changed text emits textChanged, which brings the OK button up to date without a call here.
    address->setText(url);
    address->setVisible(url.isEmpty() && !m_folder);
    resize(sizeHint());
}

QString AddBookmarkDialog::url() const
{
    return address->text();
}

void AddBookmarkDialog::setTitle(const QString& title)
{
    name->setText(title);
}

QString AddBookmarkDialog::title() const
{
    return name->text();
}

void AddBookmarkDialog::setCurrentIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // A row the proxy filters out maps to an invalid index, whose row is -1, and so leaves no
    // folder chosen.
    const QModelIndex proxyIndex = m_proxyModel->mapFromSource(index);
    m_treeView->setCurrentIndex(proxyIndex);
    location->setCurrentIndex(proxyIndex.row());
}

QModelIndex AddBookmarkDialog::currentIndex() const
{
    // Read from the tree and not from the box, whose own index is a bare row number and cannot
    // tell folders of different parents apart.
    return m_proxyModel->mapToSource(m_treeView->currentIndex());
}

void AddBookmarkDialog::setFolder(bool folder)
{
    m_folder = folder;
    setWindowTitle(folder ? tr("Add Folder") : tr("Add Bookmark"));
    // The same rule as in setUrl, applied to the stored address, so the two setters can be called
    // in either order.
    address->setVisible(!folder && address->text().isEmpty());
    // A change of mode alters what OK requires but emits no textChanged, so the check is run by
    // hand.
    updateOkButton();
    resize(sizeHint());
}

void AddBookmarkDialog::updateOkButton()
{
    // With the name "News" and no address, a folder is ready and a bookmark is not.
    const bool ready = !name->text().isEmpty() && (m_folder || !address->text().isEmpty());
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(ready);
}

void AddBookmarkDialog::accept()
{
    // Repeats the OK button's condition for calls that do not come through the button. The dialog
    // then closes as accepted but files nothing, so an accepted result alone does not prove that a
    // node was added.
    if ((!m_folder && address->text().isEmpty()) || name->text().isEmpty()) {
        QDialog::accept();
        return;
    }
    BookmarksModel* model = m_bookmarksManager->bookmarksModel();
    QModelIndex destination = currentIndex();
    // With no folder chosen, the first top-level row of the bookmarks model takes the node.
    if (!destination.isValid())
        destination = model->index(0, 0);
    BookmarkNode* parent = model->node(destination);
    // Made without a parent: the insertion is left to the manager, and a parent that is still null
    // afterwards shows that it did not happen.
    auto* node = new BookmarkNode(m_folder ? BookmarkNode::Folder : BookmarkNode::Bookmark);
    node->title = name->text();
    if (!m_folder)
        node->url = address->text();
    m_bookmarksManager->addBookmark(parent, node);
    // addBookmark leaves a node it did not take (the tree is not loaded yet).
    if (node->parent() == nullptr) {
        delete node;
        node = nullptr;
    }
    m_addedNode = node;
    QDialog::accept();
}
