/*
 * Shows the visited pages as a searchable tree of days and turns clicks, keys and menu choices
 * into an openUrl signal, clipboard text or a request to the manager. The tree reads the manager's
 * model through a filtering and sorting proxy, so indexes taken from it belong to the proxy.
 * Opening and copying work on the current row, removal on the selected rows. The Remove button,
 * the context menu and the Delete key all end in removeSelected.
 */
#include "HistoryDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSet>

#include "BrowserApplication.h"
#include "EditTreeView.h"
#include "HistoryManager.h"
#include "HistoryModel.h"
#include "HistoryTreeModel.h"
#include "LineEdit.h"
#include "TreeSortFilterProxyModel.h"

namespace {
constexpr int HISTORY_DIALOG_WIDTH = 758;
constexpr int HISTORY_DIALOG_HEIGHT = 450;
// The title column's width in widths of "m".
constexpr int TITLE_COLUMN_EMS = 40;

// The address texts of the tree row's pages: its own for a page, those of
// all its pages for a day.
void collectHistoryAddresses(const QModelIndex& row, QSet<QString>& urls)
{
    const QAbstractItemModel* model = row.model();
    const int children = model->rowCount(row);
    // A top-level row without children fails both tests and adds nothing.
    if (!row.parent().isValid() && children > 0) {
        for (int i = 0; i < children; ++i)
            urls.insert(model->index(i, 0, row).data(HistoryModel::UrlStringRole).toString());
        return;
    }
    if (row.parent().isValid())
        urls.insert(row.data(HistoryModel::UrlStringRole).toString());
}
} // namespace

void Ui_HistoryDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("HistoryDialog"));
    dialog->resize(HISTORY_DIALOG_WIDTH, HISTORY_DIALOG_HEIGHT);
    tree = new EditTreeView(dialog);
    tree->setObjectName(QStringLiteral("tree"));
    removeButton = newFormButton(dialog, "removeButton");
    removeAllButton = newFormButton(dialog, "removeAllButton");
    form = layOutSearchView(dialog, tree, {removeButton, removeAllButton});
    search = form.search;
    buttonBox = form.buttonBox;
    retranslateUi(dialog);
    QMetaObject::connectSlotsByName(dialog);
}

void Ui_HistoryDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("HistoryDialog", "History"));
    removeButton->setText(QCoreApplication::translate("HistoryDialog", "&Remove"));
    removeAllButton->setText(QCoreApplication::translate("HistoryDialog", "Remove &All"));
}

HistoryDialog::HistoryDialog(QWidget* parent, HistoryManager* history)
    : QDialog(parent),
      m_history(history != nullptr ? history : BrowserApplication::sharedHistoryManager()),
      m_proxyModel(new TreeSortFilterProxyModel(this))
{
    setupUi(this);
    tree->setUniformRowHeights(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setTextElideMode(Qt::ElideMiddle);
    // Rows compare by visit time, not by the text they show.
    m_proxyModel->setSortRole(HistoryModel::DateTimeRole);
    // Column -1 lets the search match in any column.
    m_proxyModel->setFilterKeyColumn(-1);
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    connect(removeButton, &QPushButton::clicked, this, &HistoryDialog::removeSelected);
    connect(removeAllButton, &QPushButton::clicked, m_history, &HistoryManager::clear);
    m_proxyModel->setSourceModel(m_history->historyTreeModel());
    tree->setModel(m_proxyModel);
    // Opens the first top-level row only. This has to follow setModel, which clears the view's
    // expanded rows; with an empty history the index is invalid and nothing opens.
    tree->setExpanded(m_proxyModel->index(0, 0), true);
    tree->setAlternatingRowColors(true);
    // With an "m" 11 pixels wide the column gets 40 * 11 = 440 pixels; the last section takes what
    // remains.
    tree->header()->resizeSection(0, TITLE_COLUMN_EMS * fontMetrics().horizontalAdvance(QLatin1Char('m')));
    tree->header()->setStretchLastSection(true);
    connect(tree, &QAbstractItemView::activated, this, &HistoryDialog::open);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, &HistoryDialog::customContextMenuRequested);
    // The tree's own Delete would remove row by row through the models.
    tree->installEventFilter(this);
}

void HistoryDialog::customContextMenuRequested(const QPoint& pos)
{
    QMenu menu;
    QModelIndex index = tree->indexAt(pos);
    // The click may land in any column, but by Qt's convention children hang on column 0, so the
    // test below needs that sibling. Over empty space the index stays invalid and only Delete is
    // offered.
    index = index.sibling(index.row(), 0);
    if (index.isValid() && !tree->model()->hasChildren(index)) {
        menu.addAction(tr("Open"), this, &HistoryDialog::open);
        menu.addSeparator();
        menu.addAction(tr("Copy"), this, &HistoryDialog::copy);
    }
    menu.addAction(tr("Delete"), this, &HistoryDialog::removeSelected);
    menu.exec(QCursor::pos());
}

void HistoryDialog::open()
{
    const QModelIndex index = tree->currentIndex();
    // Stops for a day, which has no parent, and also when there is no current row, as an invalid
    // index has an invalid parent.
    if (!index.parent().isValid())
        return;
    if (auto* app = BrowserApplication::instance()) {
        // Set before the signal, so a directly connected slot already finds the buttons and keys
        // held at this moment.
        app->setEventMouseButtons(QApplication::mouseButtons());
        app->setEventKeyboardModifiers(QApplication::keyboardModifiers());
    }
    emit openUrl(index.data(HistoryModel::UrlRole).toUrl(), index.data(HistoryModel::TitleRole).toString());
}

void HistoryDialog::copy()
{
    const QModelIndex index = tree->currentIndex();
    if (!index.parent().isValid())
        return;
    QApplication::clipboard()->setText(index.data(HistoryModel::UrlStringRole).toString(), QClipboard::Clipboard);
}

void HistoryDialog::removeSelected()
{
    QItemSelectionModel* selection = tree->selectionModel();
    if (selection == nullptr)
        return;
    // The addresses are gathered before the manager is called, since a change of the models could
    // invalidate the remaining indexes. The set merges overlaps: a day of three different pages
    // selected together with one of them gives three addresses, not four.
    QSet<QString> urls;
    for (const QModelIndex& row : selection->selectedRows()) {
        // A day stands for all its pages, also those the search hides.
        const QModelIndex source = m_proxyModel->mapToSource(row);
        if (source.isValid())
            collectHistoryAddresses(source, urls);
    }
    if (!urls.isEmpty())
        m_history->removeAddresses(urls);
}

bool HistoryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key is compared, so Delete with a modifier lands here too. Returning true keeps the
    // event from the tree.
    if (watched == tree && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        removeSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void HistoryDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    QDialog::changeEvent(event);
}
