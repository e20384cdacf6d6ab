/*
 * Builds the login form's widget tree, names every widget and sets the translatable texts. setupUi
 * does the work once: it stacks the ID and password fields, the three pages and the lower spacers
 * in one vertical layout, then calls retranslateUi and finally connects slots by name. The helpers
 * give the pages the same margins and centre their buttons. Widgets and layouts are owned by the
 * form's object tree, so the stored pointers only refer to them and are valid as long as the form
 * lives.
 */
#include "LoginDialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AnimWidget.h"

namespace {

// Grows sideways only. One on each side of a button shares the spare width, which keeps the button
// centred.
QSpacerItem* loginFormSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// A page's row: a spacer each side of the button.
QHBoxLayout* loginFormButtonRow(QPushButton* button, QSpacerItem*& left, QSpacerItem*& right)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    // The spacers are handed back through the reference parameters for the caller to store. The
    // row owns them after addItem, so the caller must not delete them.
    left = loginFormSpacer();
    right = loginFormSpacer();
    row->addItem(left);
    row->addWidget(button);
    row->addItem(right);
    return row;
}

QVBoxLayout* loginFormPageLayout(QWidget* page)
{
    // Giving the page to the constructor installs the layout on it at once. The page must not have
    // a layout yet.
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    return layout;
}

} // namespace

// Call it before anything else uses the pointers, which are null until then, and only on a form
// that has no layout: the first QVBoxLayout installs itself as the form's own.
void LoginDialog::setupUi(QWidget* form)
{
    // A name the caller has already given is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("LoginDialog"));
    form->resize(FORM_WIDTH, FORM_HEIGHT);

    vboxLayout = new QVBoxLayout(form);
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));

    vboxLayout1 = new QVBoxLayout;
    vboxLayout1->setSpacing(6);
    vboxLayout1->setContentsMargins(0, 0, 0, 0);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    label = new QLabel(form);
    label->setObjectName(QStringLiteral("label"));
    vboxLayout1->addWidget(label);
    jidEdit = new QLineEdit(form);
    jidEdit->setObjectName(QStringLiteral("jidEdit"));
    vboxLayout1->addWidget(jidEdit);
    label_2 = new QLabel(form);
    label_2->setObjectName(QStringLiteral("label_2"));
    vboxLayout1->addWidget(label_2);
    passwordEdit = new QLineEdit(form);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    vboxLayout1->addWidget(passwordEdit);
    vboxLayout->addLayout(vboxLayout1);

    stackedWidget = new QStackedWidget(form);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // With Maximum the stack's size hint is its greatest height, so spare height goes to the
    // spacer below the stack and not into the pages.
    QSizePolicy stackPolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    stackPolicy.setHorizontalStretch(0);
    stackPolicy.setVerticalStretch(0);
    // A freshly made size policy has this flag off, so it is copied from the widget to survive the
    // replacement.
    stackPolicy.setHeightForWidth(stackedWidget->sizePolicy().hasHeightForWidth());
    stackedWidget->setSizePolicy(stackPolicy);

    // Made without a parent: addWidget further down puts the page under the stacked widget, which
    // owns it from then on.
    page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    vboxLayout2 = loginFormPageLayout(page);
    vboxLayout2->setObjectName(QStringLiteral("vboxLayout2"));
    // Takes the page's spare height and so pushes the buttons to its lower edge.
    spacerItem = new QSpacerItem(20, 80, QSizePolicy::Minimum, QSizePolicy::Expanding);
    vboxLayout2->addItem(spacerItem);
    loginButton = new QPushButton(page);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setAutoDefault(true);
    loginButton->setDefault(true);
    hboxLayout = loginFormButtonRow(loginButton, spacerItem1, spacerItem2);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    vboxLayout2->addLayout(hboxLayout);
    // Under the login button, on the login page alone: the account in use
    // while a login runs is not edited.
    accountSettingsButton = new QPushButton(page);
    accountSettingsButton->setObjectName(QStringLiteral("accountSettingsButton"));
    accountSettingsButton->setAutoDefault(false);
    // Nothing needs these two spacers later, so they are kept in locals; the row layout owns them.
    QSpacerItem* settingsLeft = nullptr;
    QSpacerItem* settingsRight = nullptr;
    vboxLayout2->addLayout(loginFormButtonRow(accountSettingsButton, settingsLeft, settingsRight));
    // The order of the addWidget calls fixes the page numbers: this one is 0, page_2 is 1 and
    // page_3 is 2. LoginPane switches pages by these numbers.
    stackedWidget->addWidget(page);

    page_2 = new QWidget;
    page_2->setObjectName(QStringLiteral("page_2"));
    vboxLayout3 = loginFormPageLayout(page_2);
    vboxLayout3->setObjectName(QStringLiteral("vboxLayout3"));
    connStatusLabel = new QLabel(page_2);
    connStatusLabel->setObjectName(QStringLiteral("connStatusLabel"));
    // Status texts can be longer than the narrow form, so they wrap.
    connStatusLabel->setWordWrap(true);
    vboxLayout3->addWidget(connStatusLabel);
    movieLabel = new AnimWidget(page_2);
    movieLabel->setObjectName(QStringLiteral("movieLabel"));
    vboxLayout3->addWidget(movieLabel);
    cancelConnButton = new QPushButton(page_2);
    cancelConnButton->setObjectName(QStringLiteral("cancelConnButton"));
    hboxLayout1 = loginFormButtonRow(cancelConnButton, spacerItem3, spacerItem4);
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    vboxLayout3->addLayout(hboxLayout1);
    stackedWidget->addWidget(page_2);

    page_3 = new QWidget;
    page_3->setObjectName(QStringLiteral("page_3"));
    vboxLayout4 = loginFormPageLayout(page_3);
    vboxLayout4->setObjectName(QStringLiteral("vboxLayout4"));
    reconnStatusLabel = new QLabel(page_3);
    reconnStatusLabel->setObjectName(QStringLiteral("reconnStatusLabel"));
    reconnStatusLabel->setWordWrap(true);
    vboxLayout4->addWidget(reconnStatusLabel);
    cancelReconnButton = new QPushButton(page_3);
    cancelReconnButton->setObjectName(QStringLiteral("cancelReconnButton"));
    QSizePolicy cancelPolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    cancelPolicy.setHorizontalStretch(0);
    cancelPolicy.setVerticalStretch(0);
    cancelPolicy.setHeightForWidth(cancelReconnButton->sizePolicy().hasHeightForWidth());
    cancelReconnButton->setSizePolicy(cancelPolicy);
    hboxLayout2 = loginFormButtonRow(cancelReconnButton, spacerItem5, spacerItem6);
    hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
    vboxLayout4->addLayout(hboxLayout2);
    stackedWidget->addWidget(page_3);
    vboxLayout->addWidget(stackedWidget);

    spacerItem7 = new QSpacerItem(169, 131, QSizePolicy::Minimum, QSizePolicy::Expanding);
    vboxLayout->addItem(spacerItem7);
    hboxLayout3 = new QHBoxLayout;
    hboxLayout3->setSpacing(6);
    hboxLayout3->setContentsMargins(0, 0, 0, 0);
    hboxLayout3->setObjectName(QStringLiteral("hboxLayout3"));
    spacerItem8 = new QSpacerItem(65, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout3->addItem(spacerItem8);
    vboxLayout->addLayout(hboxLayout3);

    // The label's mnemonic, Alt+P from "&Password:", moves the focus to its buddy.
    label_2->setBuddy(passwordEdit);
    // Comes after all widgets are made, since retranslateUi uses their pointers without a check.
    retranslateUi(form);
    stackedWidget->setCurrentIndex(0);
    // Looks for slots of the form named on_objectName_signal, so it works with the object names
    // set above and must follow them.
    QMetaObject::connectSlotsByName(form);
}

// Can run again after a change of language. It needs setupUi to have built the widgets; the form
// argument is not used.
void LoginDialog::retranslateUi(QWidget*)
{
    label->setText(QCoreApplication::translate("LoginDialog", "&Jabber ID:"));
    label_2->setText(QCoreApplication::translate("LoginDialog", "&Password:"));
    loginButton->setText(QCoreApplication::translate("LoginDialog", "&Login"));
    cancelConnButton->setText(QCoreApplication::translate("LoginDialog", "&Cancel"));
    // The countdown text is filled in while the pane waits to reconnect, so a repeated call blanks
    // it until the next tick.
    reconnStatusLabel->setText(QString());
    cancelReconnButton->setText(QCoreApplication::translate("LoginDialog", "&Cancel"));
    accountSettingsButton->setText(QCoreApplication::translate("LoginDialog", "Account S&ettings..."));
}
