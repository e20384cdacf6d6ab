/*
 * Shows the jar's cookies through a chain of model, sorting and filtering proxy, and table. The
 * search text narrows the proxy's rows, the remove buttons act on the table, and the rule button
 * reads a domain back through the same proxy, so sorting and filtering cannot make it pick another
 * row. The form must be built first, because the constructor connects and fills its widgets.
 */
#include "CookieDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include "CookieExceptionsDialog.h"
#include "CookieModel.h"
#include "CookieTables.h"
#include "EditTableView.h"
#include "LineEdit.h"

namespace {
constexpr int COOKIES_DIALOG_WIDTH = 550;
constexpr int COOKIES_DIALOG_HEIGHT = 370;
} // namespace

void Ui_CookiesDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("CookiesDialog"));
    dialog->resize(COOKIES_DIALOG_WIDTH, COOKIES_DIALOG_HEIGHT);
    cookiesTable = new EditTableView(dialog);
    cookiesTable->setObjectName(QStringLiteral("cookiesTable"));
    removeButton = newFormButton(dialog, "removeButton");
    removeAllButton = newFormButton(dialog, "removeAllButton");
    addRuleButton = newFormButton(dialog, "addRuleButton");
    form = layOutSearchView(dialog, cookiesTable, {removeButton, removeAllButton, addRuleButton});
    search = form.search;
    buttonBox = form.buttonBox;
    // Comes after the buttons are made, since it sets their texts through the form's pointers.
    retranslateUi(dialog);
    QObject::connect(removeButton, &QPushButton::clicked, cookiesTable, &EditTableView::removeSelected);
    QObject::connect(removeAllButton, &QPushButton::clicked, cookiesTable, &EditTableView::removeAll);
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
    // The text is matched literally, so a dot stands for a dot; the proxy's default filter column
    // is 0, the website, and an empty text shows the rows again.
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
    // Counts a row only when all its columns are selected. The indexes belong to the proxy, so the
    // domain has to be read from the proxy and not from the source model.
    const QModelIndexList selected = cookiesTable->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    const QModelIndex first = selected.first();
    const QString domain = m_proxyModel->data(first.sibling(first.row(), 0)).toString();
    // Lives on the stack: exec() blocks until it is closed, and by then an OK has already handed
    // the rules to the jar.
    CookieExceptionsDialog dialog(m_cookieJar, this);
    dialog.presetDomain(domain);
    dialog.exec();
}
