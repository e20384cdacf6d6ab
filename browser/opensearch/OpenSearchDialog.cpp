/*
 * Builds and runs the window in which search engines are managed. setupUi creates the widgets and
 * retranslateUi gives them their texts; the constructor then puts a model over the manager into
 * the table and connects the buttons. Adding and restoring go straight to the manager, while
 * deleting goes through the table view. When the language changes, retranslateUi runs again, so
 * visible texts belong there and not in setupUi.
 */
#include "OpenSearchDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QVBoxLayout>

#include "ChineseFileDialog.h"
#include "EditTableView.h"
#include "OpenSearchEngineModel.h"
#include "OpenSearchManager.h"
#include "ToolbarSearch.h"

namespace {
constexpr int SEARCH_DIALOG_WIDTH = 500;
constexpr int SEARCH_DIALOG_HEIGHT = 250;
constexpr int ENGINE_TABLE_MINIMUM_WIDTH = 400;
constexpr int NAME_COLUMN_WIDTH = 200;
constexpr double ROW_HEIGHT_IN_LINES = 1.2;

// Plain text: a file name may hold what rich text would take for markup.
void showEngineError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, OpenSearchDialog::tr("Error"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed, so several failures are shown one after another.
    box.exec();
}
} // namespace

// Expects a dialog that has no layout yet, since the outer layout installs itself on it. The
// widgets become the dialog's children and are deleted with it.
void Ui_OpenSearchDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("OpenSearchDialog"));
    dialog->resize(SEARCH_DIALOG_WIDTH, SEARCH_DIALOG_HEIGHT);
    horizontalLayout = new QHBoxLayout(dialog);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_tableView = new EditTableView(dialog);
    m_tableView->setObjectName(QStringLiteral("m_tableView"));
    m_tableView->setMinimumSize(ENGINE_TABLE_MINIMUM_WIDTH, 0);
    horizontalLayout->addWidget(m_tableView);
    // Has no parent until addLayout below hands it to the outer layout.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_addButton = new QPushButton(dialog);
    m_addButton->setObjectName(QStringLiteral("m_addButton"));
    verticalLayout->addWidget(m_addButton);
    m_deleteButton = new QPushButton(dialog);
    m_deleteButton->setObjectName(QStringLiteral("m_deleteButton"));
    verticalLayout->addWidget(m_deleteButton);
    m_restoreButton = new QPushButton(dialog);
    m_restoreButton->setObjectName(QStringLiteral("m_restoreButton"));
    verticalLayout->addWidget(m_restoreButton);
    // At least 50 pixels high, it sets Close apart from the buttons that change the list.
    spacer = new QSpacerItem(0, 50, QSizePolicy::Expanding, QSizePolicy::Minimum);
    verticalLayout->addItem(spacer);
    m_closeButton = new QPushButton(dialog);
    m_closeButton->setObjectName(QStringLiteral("m_closeButton"));
    verticalLayout->addWidget(m_closeButton);
    horizontalLayout->addLayout(verticalLayout);
    // Comes last because it sets texts on buttons that must exist by then.
    retranslateUi(dialog);
}

void Ui_OpenSearchDialog::retranslateUi(QDialog* dialog)
{
    // This class is no QObject and has no tr of its own, so the context is spelled out; it must
    // stay "OpenSearchDialog" for the translations to be found.
    dialog->setWindowTitle(QCoreApplication::translate("OpenSearchDialog", "OpenSearch Manager"));
    m_addButton->setText(QCoreApplication::translate("OpenSearchDialog", "&Add"));
    m_deleteButton->setText(QCoreApplication::translate("OpenSearchDialog", "&Delete"));
    m_restoreButton->setText(QCoreApplication::translate("OpenSearchDialog", "&Restore Defaults"));
    m_closeButton->setText(QCoreApplication::translate("OpenSearchDialog", "&Close"));
}

OpenSearchDialog::OpenSearchDialog(QWidget* parent) : OpenSearchDialog(ToolbarSearch::openSearchManager(), parent) {}

OpenSearchDialog::OpenSearchDialog(OpenSearchManager* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_model(new OpenSearchEngineModel(manager, this))
{
    // Comes first, as everything below uses the widgets it creates.
    setupUi(this);
    setModal(true);
    // The model is set before the column width, because the header has no section 0 to resize
    // until a model supplies columns.
    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->resizeSection(0, NAME_COLUMN_WIDTH);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    // The fraction is cut off: a font 16 pixels high gives 19.2 and so rows of 19.
    const int rowHeight = static_cast<int>(fontMetrics().height() * ROW_HEIGHT_IN_LINES);
    // The style's own minimum would otherwise make the rows taller.
    m_tableView->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_tableView->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);

    // Closing has nothing to confirm or undo, since adding and restoring act on the manager at
    // once.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_addButton, &QPushButton::clicked, this, &OpenSearchDialog::addButtonClicked);
    connect(m_deleteButton, &QPushButton::clicked, this, &OpenSearchDialog::deleteButtonClicked);
    connect(m_restoreButton, &QPushButton::clicked, this, &OpenSearchDialog::restoreButtonClicked);
}

void OpenSearchDialog::addButtonClicked()
{
    const QStringList fileNames = ChineseFileDialog::GetOpenFileNames(
        this, tr("Open File"), QString(), tr("OpenSearch") + QLatin1String(" (*.xml)"));
    // Each file is tried on its own, so one that is refused does not keep the others from being
    // added.
    for (const QString& fileName : fileNames) {
        if (m_manager->addEngineFile(fileName))
            continue;
        // A single false covers both causes, so the message has to name both.
        showEngineError(this, tr("%1 is not a valid OpenSearch 1.1 description or is already on your list.").arg(fileName));
    }
}

void OpenSearchDialog::deleteButtonClicked()
{
    // With one engine left the view is not asked to remove anything.
    if (m_model->rowCount() == 1) {
        showEngineError(this, tr("You must have at least one search engine in here."));
        return;
    }
    m_tableView->removeSelected();
}

void OpenSearchDialog::restoreButtonClicked()
{
    m_manager->restoreDefaults();
}

void OpenSearchDialog::changeEvent(QEvent* event)
{
    // Qt sends this event to widgets when a translator is installed or removed.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
    QDialog::changeEvent(event);
}
