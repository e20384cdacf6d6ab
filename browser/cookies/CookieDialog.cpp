#include "CookieDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>

#include "CookieExceptionsDialog.h"
#include "CookieModel.h"
#include "CookieTables.h"
#include "EditTableView.h"
#include "LineEdit.h"

namespace {
constexpr int COOKIES_DIALOG_WIDTH = 550;
constexpr int COOKIES_DIALOG_HEIGHT = 370;
constexpr int COOKIES_SEARCH_SPACER_WIDTH = 252;
constexpr int COOKIES_BUTTON_SPACER_WIDTH = 40;
constexpr int COOKIES_SPACER_HEIGHT = 20;
} // namespace

void Ui_CookiesDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("CookiesDialog"));
    dialog->resize(COOKIES_DIALOG_WIDTH, COOKIES_DIALOG_HEIGHT);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    spacerItem = new QSpacerItem(COOKIES_SEARCH_SPACER_WIDTH, COOKIES_SPACER_HEIGHT, QSizePolicy::Expanding,
                                 QSizePolicy::Minimum);
    gridLayout->addItem(spacerItem, 0, 0, 1, 1);
    search = new SearchLineEdit(dialog);
    search->setObjectName(QStringLiteral("search"));
    gridLayout->addWidget(search, 0, 1, 1, 1);
    cookiesTable = new EditTableView(dialog);
    cookiesTable->setObjectName(QStringLiteral("cookiesTable"));
    gridLayout->addWidget(cookiesTable, 1, 0, 1, 2);
    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    removeButton = new QPushButton(dialog);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    hboxLayout->addWidget(removeButton);
    removeAllButton = new QPushButton(dialog);
    removeAllButton->setObjectName(QStringLiteral("removeAllButton"));
    hboxLayout->addWidget(removeAllButton);
    addRuleButton = new QPushButton(dialog);
    addRuleButton->setObjectName(QStringLiteral("addRuleButton"));
    hboxLayout->addWidget(addRuleButton);
    spacerItem1 = new QSpacerItem(COOKIES_BUTTON_SPACER_WIDTH, COOKIES_SPACER_HEIGHT, QSizePolicy::Expanding,
                                  QSizePolicy::Minimum);
    hboxLayout->addItem(spacerItem1);
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Close);
    hboxLayout->addWidget(buttonBox);
    gridLayout->addLayout(hboxLayout, 2, 0, 1, 2);
    retranslateUi(dialog);
    QObject::connect(removeButton, &QPushButton::clicked, cookiesTable, &EditTableView::removeSelected);
    QObject::connect(removeAllButton, &QPushButton::clicked, cookiesTable, &EditTableView::removeAll);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::close);
}

void Ui_CookiesDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("CookiesDialog", "Cookies"));
    removeButton->setText(QCoreApplication::translate("CookiesDialog", "&Remove"));
    removeAllButton->setText(QCoreApplication::translate("CookiesDialog", "Remove &All Cookies"));
    addRuleButton->setText(QCoreApplication::translate("CookiesDialog", "Add &Rule"));
}

CookieDialog::CookieDialog(CookieJar* cookieJar, QWidget* parent)
    : QDialog(parent), m_proxyModel(new QSortFilterProxyModel(this)), m_cookieJar(cookieJar)
{
    setupUi(this);
    setWindowFlags(Qt::Sheet);
    auto* model = new CookieModel(m_cookieJar, this);
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    connect(addRuleButton, &QPushButton::clicked, this, &CookieDialog::addRule);
    m_proxyModel->setSourceModel(model);
    // Raw values: dates sort as dates, not as their text.
    m_proxyModel->setSortRole(Qt::UserRole);
    CookieTables::setUpView(cookiesTable);
    cookiesTable->setModel(m_proxyModel);
    cookiesTable->setSortingEnabled(true);
    const QString now = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    CookieTables::sizeColumnsAndRows(
        cookiesTable, font(),
        {{0, QLatin1String(CookieTables::COOKIE_LIST_SAMPLE_HOST)}, {1, QStringLiteral("_session_id")}, {4, now}});
    cookiesTable->horizontalHeader()->setStretchLastSection(true);
}

void CookieDialog::addRule()
{
    const QModelIndexList selected = cookiesTable->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    const QModelIndex first = selected.first();
    const QString domain = m_proxyModel->data(first.sibling(first.row(), 0)).toString();
    CookieExceptionsDialog dialog(m_cookieJar, this);
    dialog.presetDomain(domain);
    dialog.exec();
}
