/*
 * Builds a dialog that lists saved logins in a table, with a search box above it and two remove
 * buttons and OK below. The rows come from an AutoFillModel on the given manager and reach the
 * table through a sort and filter proxy, so searching and sorting leave the model as it is. The
 * constructor has to build the form first, then attach the models, and size the columns last.
 */
#include "AutoFillDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>

#include "AutoFillModel.h"
#include "EditTableView.h"
#include "LineEdit.h"

namespace {
constexpr int AUTOFILL_DIALOG_WIDTH = 529;
constexpr int AUTOFILL_DIALOG_HEIGHT = 421;
constexpr int AUTOFILL_SEARCH_SPACER_WIDTH = 252;
constexpr int AUTOFILL_BUTTON_SPACER_WIDTH = 36;
constexpr int AUTOFILL_SPACER_HEIGHT = 20;
constexpr int AUTOFILL_METRICS_POINT_SIZE = 10;
} // namespace

// The grid has five columns: the search box takes the last two of row 0, the table all of row 1,
// and row 2 holds the remove buttons, a two-column spacer and OK. The dialog owns the widgets as
// their parent; the layout owns the spacers.
void Ui_AutoFillDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("AutoFillDialog"));
    dialog->resize(AUTOFILL_DIALOG_WIDTH, AUTOFILL_DIALOG_HEIGHT);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    spacerItem = new QSpacerItem(AUTOFILL_SEARCH_SPACER_WIDTH, AUTOFILL_SPACER_HEIGHT, QSizePolicy::Expanding,
                                 QSizePolicy::Minimum);
    gridLayout->addItem(spacerItem, 0, 0, 1, 3);
    search = new SearchLineEdit(dialog);
    search->setObjectName(QStringLiteral("search"));
    gridLayout->addWidget(search, 0, 3, 1, 2);
    tableView = new EditTableView(dialog);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->verticalHeader()->setVisible(false);
    gridLayout->addWidget(tableView, 1, 0, 1, 5);
    removeButton = new QPushButton(dialog);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    gridLayout->addWidget(removeButton, 2, 0, 1, 1);
    removeAllButton = new QPushButton(dialog);
    removeAllButton->setObjectName(QStringLiteral("removeAllButton"));
    gridLayout->addWidget(removeAllButton, 2, 1, 1, 1);
    spacerItem1 = new QSpacerItem(AUTOFILL_BUTTON_SPACER_WIDTH, AUTOFILL_SPACER_HEIGHT, QSizePolicy::Expanding,
                                  QSizePolicy::Minimum);
    gridLayout->addItem(spacerItem1, 2, 2, 1, 2);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    gridLayout->addWidget(buttonBox, 2, 4, 1, 1);
    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Finds slots through the children's object names, so it comes after the setObjectName calls
    // above.
    QMetaObject::connectSlotsByName(dialog);
}

// Sets texts only, so it can run again after a change of language, but not before setupUi has made
// the buttons.
void Ui_AutoFillDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("AutoFillDialog", "Form Passwords"));
    removeButton->setText(QCoreApplication::translate("AutoFillDialog", "Remove"));
    removeAllButton->setText(QCoreApplication::translate("AutoFillDialog", "Remove All"));
}

QString AutoFillDialog::sampleHost()
{
    return QStringLiteral("login.trade.example.cn");
}

AutoFillDialog::AutoFillDialog(QWidget* parent, Qt::WindowFlags flags, AutoFillManager* manager)
    : QDialog(parent, flags), m_model(nullptr), m_proxyModel(nullptr)
{
    setupUi(this);
    setWindowFlags(Qt::Sheet);
    connect(removeButton, &QPushButton::clicked, tableView, &EditTableView::removeSelected);
    connect(removeAllButton, &QPushButton::clicked, tableView, &EditTableView::removeAll);

    tableView->verticalHeader()->hide();
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setAlternatingRowColors(true);
    tableView->setTextElideMode(Qt::ElideMiddle);
    tableView->setShowGrid(false);
    tableView->setSortingEnabled(true);

    m_model = new AutoFillModel(this, manager);
    m_proxyModel = new QSortFilterProxyModel(this);
    // The proxy's key column stays at its default, 0, so the typed text is sought literally and
    // case-sensitively in the first column; an empty box shows every row.
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    m_proxyModel->setSourceModel(m_model);
    tableView->setModel(m_proxyModel);

    QFont metricsFont = font();
    metricsFont.setPointSize(AUTOFILL_METRICS_POINT_SIZE);
    const QFontMetrics metrics(metricsFont);
    // A third of the text height is added as spacing, in whole pixels: 16 gives 16 + 5 = 21. The
    // vertical header is hidden, yet its section size is still the row height.
    const int height = metrics.height() + metrics.height() / 3;
    tableView->verticalHeader()->setDefaultSectionSize(height);
    tableView->verticalHeader()->setMinimumSectionSize(-1);
    const int extra = metrics.horizontalAdvance(QStringLiteral("xx"));
    // Sections exist only once the table has a model, so the widths are set after setModel;
    // earlier calls would have no effect.
    tableView->horizontalHeader()->resizeSection(0, metrics.horizontalAdvance(sampleHost()) + extra);
    tableView->horizontalHeader()->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("_session_id")) + extra);
    // The last column takes the width left over, in place of any width set for it.
    tableView->horizontalHeader()->setStretchLastSection(true);
}
