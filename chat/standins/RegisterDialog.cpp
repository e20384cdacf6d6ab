/*
 * Collects a user name and a password typed twice, and keeps the resulting address in m_jid. Each
 * change of the name rebuilds m_jid and then the state of the register button; password changes
 * only refresh the button. The button tests just that something is there, while accept() does the
 * real checks before the dialog closes. Callers read jid() and password() after acceptance.
 */
#include "RegisterDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "AccountInfo.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"

RegisterDialog::RegisterDialog(QWidget* parent)
    : QDialog(parent),
      userEdit(new QLineEdit(this)),
      passwordEdit(new QLineEdit(this)),
      confirmPasswordEdit(new QLineEdit(this)),
      okButton(new QPushButton(tr("&Register"), this)),
      cancelButton(new QPushButton(tr("Cancel"), this)),
      m_domain(StrToQStr(g_GlobalConfig.GetDomain())),
      m_tag(StrToQStr(g_GlobalConfig.GetDomainTag()))
{
    setObjectName(QStringLiteral("RegisterDialog"));
    setWindowTitle(tr("Register Account"));
    // The validator stops other characters as they are typed, but text set by code passes it by,
    // so accept() checks the name again.
    userEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\w]*")), this));
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);

    auto* grid = new QGridLayout(this);
    auto addRow = [this, grid](int row, const QString& text, QLineEdit* edit) {
        auto* label = new QLabel(text, this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(0, tr("&Username:"), userEdit);
    addRow(1, tr("&Password:"), passwordEdit);
    addRow(2, tr("&Confirm password:"), confirmPasswordEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(okButton, &QPushButton::clicked, this, &RegisterDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &RegisterDialog::reject);
    // The name has its own slot because m_jid must be renewed before the button is judged by it.
    connect(userEdit, &QLineEdit::textChanged, this, &RegisterDialog::slotUserChanged);
    connect(passwordEdit, &QLineEdit::textChanged, this, &RegisterDialog::updateButton);
    connect(confirmPasswordEdit, &QLineEdit::textChanged, this, &RegisterDialog::updateButton);
    // No signal has fired yet, so the button's first state is set by hand; with empty passwords it
    // starts disabled.
    updateButton();
}

RegisterDialog::RegisterDialog(const AccountInfo&, QWidget* parent) : RegisterDialog(parent) {}

QString RegisterDialog::password() const
{
    return passwordEdit->text();
}

void RegisterDialog::slotUserChanged(const QString& text)
{
    const QString node = nodeprep(text + m_tag);
    if (node.isEmpty() || !m_jid.setJid(node + QLatin1Char('@') + m_domain))
        m_jid.clear();
    updateButton();
}

void RegisterDialog::updateButton()
{
    // Differing passwords do not disable the button; accept() reports them, so the user learns the
    // reason.
    okButton->setEnabled(!m_jid.node().isEmpty() && !m_jid.domain().isEmpty() && !passwordEdit->text().isEmpty() &&
                         !confirmPasswordEdit->text().isEmpty());
}

void RegisterDialog::accept()
{
    const QString name = userEdit->text();
    // The typed name is prepared on its own as well, because a tag can hide an empty name: "" with
    // the tag "_x" still gives the node "_x". The reserved names are compared with the typed name,
    // without the tag.
    if (m_jid.node().isEmpty() || nodeprep(name).isEmpty() || g_GlobalConfig.IsReservedName(QStrToWStr(name))) {
        QMessageBox::information(this, QString(), tr("User name is not allowed, please choose another one!"),
                                 QMessageBox::Ok);
        userEdit->setFocus();
        return;
    }
    // The texts are compared exactly, so case and spaces count.
    if (passwordEdit->text() != confirmPasswordEdit->text()) {
        QMessageBox::information(this, QString(), tr("The two passwords you entered do not match"), QMessageBox::Ok);
        passwordEdit->setFocus();
        return;
    }
    QDialog::accept();
}
