/*
 * Lets the user edit cookie rules on a copy and commit them together. The constructor builds the
 * form, copies the jar's lists into a model and shows them through a filtering proxy; the rule
 * buttons send the typed domain to that model, and accept() passes the resulting lists to the jar.
 * The text field drives the buttons' enabled state, so its signal must be connected before a
 * domain is preset.
 */
#include "CookieExceptionsDialog.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "CookieExceptionsModel.h"
#include "CookieJar.h"
#include "CookieModel.h"
#include "CookieTables.h"
#include "EditTableView.h"
#include "LineEdit.h"
#include "SearchViewForm.h"

namespace {
constexpr int EXCEPTIONS_DIALOG_WIDTH = 466;
constexpr int EXCEPTIONS_DIALOG_HEIGHT = 446;
// Spacer widths here and below are preferred sizes only: the spacers expand sideways and take up
// what room is left.
constexpr int EXCEPTIONS_BUTTONS_SPACER_WIDTH = 81;
constexpr int EXCEPTIONS_BUTTONS_SPACER_HEIGHT = 25;
constexpr int EXCEPTIONS_SEARCH_SPACER_WIDTH = 252;
constexpr int EXCEPTIONS_REMOVE_SPACER_WIDTH = 40;
constexpr int EXCEPTIONS_SPACER_HEIGHT = 20;
} // namespace

// Stacks the new-rule group, the table group and the button box in one column. Widgets belong to
// their parent widget and layouts to the widget or layout they are put in, so the form's pointers
// own nothing and are valid only while the dialog lives.
void Ui_CookiesExceptionsDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("CookiesExceptionsDialog"));
    dialog->resize(EXCEPTIONS_DIALOG_WIDTH, EXCEPTIONS_DIALOG_HEIGHT);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));

    newExceptionGroupBox = new QGroupBox(dialog);
    newExceptionGroupBox->setObjectName(QStringLiteral("newExceptionGroupBox"));
    gridLayout = new QGridLayout(newExceptionGroupBox);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Made without a parent; addLayout() below gives it to the grid, which then owns it.
    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    label = new QLabel(newExceptionGroupBox);
    label->setObjectName(QStringLiteral("label"));
    hboxLayout->addWidget(label);
    domainLineEdit = new QLineEdit(newExceptionGroupBox);
    domainLineEdit->setObjectName(QStringLiteral("domainLineEdit"));
    hboxLayout->addWidget(domainLineEdit);
    gridLayout->addLayout(hboxLayout, 0, 0, 1, 1);
    hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    spacerItem = new QSpacerItem(EXCEPTIONS_BUTTONS_SPACER_WIDTH, EXCEPTIONS_BUTTONS_SPACER_HEIGHT,
                                 QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout1->addItem(spacerItem);
    blockButton = newFormButton(newExceptionGroupBox, "blockButton");
    hboxLayout1->addWidget(blockButton);
    allowForSessionButton = newFormButton(newExceptionGroupBox, "allowForSessionButton");
    hboxLayout1->addWidget(allowForSessionButton);
    allowButton = newFormButton(newExceptionGroupBox, "allowButton");
    hboxLayout1->addWidget(allowButton);
    // The field starts empty and textChanged fires only on a change, so without this the buttons
    // would be live with no domain until the first keystroke.
    for (QPushButton* button : {blockButton, allowForSessionButton, allowButton})
        button->setEnabled(false);
    gridLayout->addLayout(hboxLayout1, 1, 0, 1, 1);
    vboxLayout->addWidget(newExceptionGroupBox);

    ExceptionsGroupBox = new QGroupBox(dialog);
    ExceptionsGroupBox->setObjectName(QStringLiteral("ExceptionsGroupBox"));
    gridLayout1 = new QGridLayout(ExceptionsGroupBox);
    gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
    // The grid has four columns: this spacer covers 0 to 2 and pushes the search field into column
    // 3, while the table below spans all four.
    spacerItem1 = new QSpacerItem(EXCEPTIONS_SEARCH_SPACER_WIDTH, EXCEPTIONS_SPACER_HEIGHT, QSizePolicy::Expanding,
                                  QSizePolicy::Minimum);
    gridLayout1->addItem(spacerItem1, 0, 0, 1, 3);
    search = new SearchLineEdit(ExceptionsGroupBox);
    search->setObjectName(QStringLiteral("search"));
    gridLayout1->addWidget(search, 0, 3, 1, 1);
    exceptionTable = new EditTableView(ExceptionsGroupBox);
    exceptionTable->setObjectName(QStringLiteral("exceptionTable"));
    gridLayout1->addWidget(exceptionTable, 1, 0, 1, 4);
    removeButton = newFormButton(ExceptionsGroupBox, "removeButton");
    gridLayout1->addWidget(removeButton, 2, 0, 1, 1);
    removeAllButton = newFormButton(ExceptionsGroupBox, "removeAllButton");
    gridLayout1->addWidget(removeAllButton, 2, 1, 1, 1);
    // Fills columns 2 and 3 of the last row, which keeps the two remove buttons at the left.
    spacerItem2 = new QSpacerItem(EXCEPTIONS_REMOVE_SPACER_WIDTH, EXCEPTIONS_SPACER_HEIGHT, QSizePolicy::Expanding,
                                  QSizePolicy::Minimum);
    gridLayout1->addItem(spacerItem2, 2, 2, 1, 2);
    vboxLayout->addWidget(ExceptionsGroupBox);

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    // OK is the only button; Escape or the window's close button ends in reject(), which never
    // reaches accept() and so leaves the jar as it was.
    buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    vboxLayout->addWidget(buttonBox);
    retranslateUi(dialog);
    // Names the base class's slot, but accept() is virtual, so the click runs
    // CookieExceptionsDialog::accept() and the lists are handed over.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
}

void Ui_CookiesExceptionsDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("CookiesExceptionsDialog", "Cookie Exceptions"));
    newExceptionGroupBox->setTitle(QCoreApplication::translate("CookiesExceptionsDialog", "New Exception"));
    label->setText(QCoreApplication::translate("CookiesExceptionsDialog", "Domain:"));
    blockButton->setText(QCoreApplication::translate("CookiesExceptionsDialog", "Block"));
    allowForSessionButton->setText(QCoreApplication::translate("CookiesExceptionsDialog", "Allow For Session"));
    allowButton->setText(QCoreApplication::translate("CookiesExceptionsDialog", "Allow"));
    ExceptionsGroupBox->setTitle(QCoreApplication::translate("CookiesExceptionsDialog", "Exceptions"));
    removeButton->setText(QCoreApplication::translate("CookiesExceptionsDialog", "&Remove"));
    removeAllButton->setText(QCoreApplication::translate("CookiesExceptionsDialog", "Remove &All"));
}

// The model copies the jar's lists while the members are initialised, so rules changed in the jar
// after that do not show here, and OK replaces them with the edited copy.
CookieExceptionsDialog::CookieExceptionsDialog(CookieJar* cookieJar, QWidget* parent)
    : QDialog(parent),
      m_exceptionsModel(new CookieExceptionsModel(cookieJar, this)),
      m_proxyModel(new QSortFilterProxyModel(this)),
      m_cookieJar(cookieJar)
{
    setupUi(this);
    setWindowFlags(Qt::Sheet);
    // Once each: a second connection would remove two rows a click.
    connect(removeButton, &QPushButton::clicked, exceptionTable, &EditTableView::removeSelected);
    connect(removeAllButton, &QPushButton::clicked, exceptionTable, &EditTableView::removeAll);
    CookieTables::setUpView(exceptionTable);
    // On before the model comes: the rows keep the lists' order until a
    // header is clicked.
    exceptionTable->setSortingEnabled(true);
    m_proxyModel->setSourceModel(m_exceptionsModel);
    connect(search, &QLineEdit::textChanged, m_proxyModel, &QSortFilterProxyModel::setFilterFixedString);
    exceptionTable->setModel(m_proxyModel);

    auto* completer = new QCompleter(domainLineEdit);
    // A second cookie model, used for suggestions alone: a completer looks at column 0 by default,
    // the website. It is a child of the completer, which is a child of the field, so both go with
    // the dialog.
    completer->setModel(new CookieModel(m_cookieJar, completer));
    domainLineEdit->setCompleter(completer);
    // Has to be in place before presetDomain() is called, which relies on it to enable the
    // buttons.
    connect(domainLineEdit, &QLineEdit::textChanged, this, &CookieExceptionsDialog::textChanged);
    connect(blockButton, &QPushButton::clicked, this, &CookieExceptionsDialog::block);
    connect(allowButton, &QPushButton::clicked, this, &CookieExceptionsDialog::allow);
    connect(allowForSessionButton, &QPushButton::clicked, this, &CookieExceptionsDialog::allowForSession);

    // The second sample is the longest of the three English rule names, so the shorter "Allow" and
    // "Block" fit its column too.
    CookieTables::sizeColumnsAndRows(
        exceptionTable, font(),
        {{0, QLatin1String(CookieTables::EXCEPTIONS_SAMPLE_HOST)}, {1, QStringLiteral("Allow For Session")}});
}

// Adds no rule by itself: setting the text fires textChanged, which enables the rule buttons for a
// domain that is not blank, and the user still picks one.
void CookieExceptionsDialog::presetDomain(const QString& domain)
{
    domainLineEdit->setText(domain);
}

void CookieExceptionsDialog::accept()
{
    // Without a jar the model is empty and there is nothing to hand over; the dialog just closes.
    // With one, each setter at once applies the rules the jar then holds to its stored cookies, so
    // the first call still works with the jar's earlier allowed and session lists.
    if (m_cookieJar != nullptr) {
        m_cookieJar->setBlockedCookies(m_exceptionsModel->blockedCookies());
        m_cookieJar->setAllowedCookies(m_exceptionsModel->allowedCookies());
        m_cookieJar->setAllowForSessionCookies(m_exceptionsModel->allowForSessionCookies());
    }
    QDialog::accept();
}

// Passes the text as typed, since the model trims it and puts it in lower case. Only the model's
// copy changes, and the field keeps its text, so another button can move the same domain to a
// different rule.
void CookieExceptionsDialog::block()
{
    m_exceptionsModel->addException(domainLineEdit->text(), CookieJar::Block);
}

// For a domain that was blocked this moves the rule: "example.com" leaves the blocked list as it
// joins the allowed one.
void CookieExceptionsDialog::allow()
{
    m_exceptionsModel->addException(domainLineEdit->text(), CookieJar::Allow);
}

void CookieExceptionsDialog::allowForSession()
{
    m_exceptionsModel->addException(domainLineEdit->text(), CookieJar::AllowForSession);
}

void CookieExceptionsDialog::textChanged(const QString& text)
{
    // Blanks alone make no rule (addException trims them away).
    const bool domain = !text.trimmed().isEmpty();
    // The three buttons share one state: "  " disables them, " a.com" enables them.
    blockButton->setEnabled(domain);
    allowButton->setEnabled(domain);
    allowForSessionButton->setEnabled(domain);
}
