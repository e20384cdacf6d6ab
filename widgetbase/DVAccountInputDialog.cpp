/*
 * Collects an account number and a password in two fields and copies them into members only on
 * Sure. Sure_SLOT then ends the run through Confirm, while Cancel_SLOT goes through Dismiss and
 * leaves the copies of an earlier Sure in place.
 */
#include "DVAccountInputDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "GUIFunction.h"

namespace {

// clear() alone would only reset the length and leave the characters in the buffer, so they are
// overwritten first.
void WipeSecret(std::string& secret)
{
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* bytes = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

} // namespace

DVAccountInputDialog::DVAccountInputDialog(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Account Input"));
    m_accountField = new QLineEdit(this);
    // A 0 in the mask permits a digit without requiring one, so shorter numbers pass.
    m_accountField->setInputMask(QStringLiteral("00000000"));
    m_accountField->setText(QStringLiteral("00000000"));
    m_accountField->setCursorPosition(0);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto* accountLabel = new QLabel(tr("Account"), this);
    accountLabel->setBuddy(m_accountField);
    auto* passwordLabel = new QLabel(tr("Password"), this);
    passwordLabel->setBuddy(m_passwordField);
    const SureCancel buttons = AddSureCancel(&DVAccountInputDialog::Sure_SLOT, &DVAccountInputDialog::Cancel_SLOT);
    buttons.sure->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(accountLabel, 0, 0);
    layout->addWidget(m_accountField, 0, 1);
    layout->addWidget(passwordLabel, 1, 0);
    layout->addWidget(m_passwordField, 1, 1);
    layout->addWidget(buttons.sure, 2, 0);
    layout->addWidget(buttons.cancel, 2, 1);
}

DVAccountInputDialog::~DVAccountInputDialog()
{
    WipeSecret(m_password);
}

void DVAccountInputDialog::Sure_SLOT()
{
    m_account = QStrToStr(m_accountField->text());
    // Wiped before the assignment, which may free the old buffer with the previous password still
    // in it.
    WipeSecret(m_password);
    m_password = QStrToStr(m_passwordField->text());
    Confirm();
}

void DVAccountInputDialog::Cancel_SLOT()
{
    Dismiss();
}
