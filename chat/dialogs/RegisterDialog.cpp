/*
 * Builds the form and keeps m_jid in step with the typed name. Each edit of the name runs
 * slotUserChanged(), which rebuilds the address and then calls updateButton(); edits of the
 * password fields call updateButton() directly. The button asks only for a node, a domain and two
 * filled password fields. Reserved names and differing passwords are left to accept(), which
 * explains the refusal in a box.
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
#include <QSpacerItem>

#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "ProgramEntry.h"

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
    resize(338, 184);
    setWindowTitle(tr("Register Account"));
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    confirmPasswordEdit->setObjectName(QStringLiteral("confirmPasswordEdit"));
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Word characters of any script (without Unicode properties \w would
    // be ASCII only): no space, "." or "@" reaches the node.
    userEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\w]*"), QRegularExpression::UseUnicodePropertiesOption), this));
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmPasswordEdit->setEchoMode(QLineEdit::Password);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(9, 9, 9, 9);
    // The buddy makes the label's "&" shortcut move the focus to its field: Alt+U goes to the user
    // name.
    auto addRow = [this, grid](int row, const QString& text, QLineEdit* edit, const char* name) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(0, tr("&Username:"), userEdit, "label");
    addRow(1, tr("&Password:"), passwordEdit, "label_2");
    addRow(2, tr("&Confirm password:"), confirmPasswordEdit, "label_3");
    // Made without a parent: the grid takes it over in addLayout(), where it spans both columns of
    // row 3.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setTabOrder(userEdit, passwordEdit);
    setTabOrder(passwordEdit, confirmPasswordEdit);
    setTabOrder(confirmPasswordEdit, okButton);
    setTabOrder(okButton, cancelButton);

    connect(okButton, &QPushButton::clicked, this, &RegisterDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &RegisterDialog::reject);
    connect(userEdit, &QLineEdit::textChanged, this, &RegisterDialog::slotUserChanged);
    connect(passwordEdit, &QLineEdit::textChanged, this, &RegisterDialog::updateButton);
    connect(confirmPasswordEdit, &QLineEdit::textChanged, this, &RegisterDialog::updateButton);
    // The domain now, once; the node follows the typed name.
    m_jid.setJid(m_domain);
    // No signal has fired yet, so the button's first state has to be set by hand: it starts
    // disabled.
    updateButton();
}

QString RegisterDialog::password() const
{
    return passwordEdit->text();
}

void RegisterDialog::slotUserChanged(const QString& text)
{
    // nodeprep refuses (empty) a name it cannot prepare and one of 1,024
    // bytes or more with the tag: no node, no registration.
    const QString node = nodeprep(text + m_tag);
    // A refused name falls back to the bare domain, so the node of the text typed before cannot
    // linger and be registered. With a tag "_t", "Ann" becomes the node "ann_t", since nodeprep
    // folds case.
    if (node.isEmpty() || !m_jid.setJid(node + QLatin1Char('@') + m_domain))
        m_jid.setJid(m_domain);
    // Last, because the button is judged by the address just rebuilt.
    updateButton();
}

void RegisterDialog::updateButton()
{
    okButton->setEnabled(!m_jid.node().isEmpty() && !m_jid.domain().isEmpty() && !passwordEdit->text().isEmpty() &&
                         !confirmPasswordEdit->text().isEmpty());
}

// Overrides QDialog::accept(), which runs only after both checks pass; an early return leaves the
// dialog open with the focus on the field to correct. The node is tested again because this slot
// can also be called without the button.
void RegisterDialog::accept()
{
    const QString name = userEdit->text();
    // The typed name, without the tag: the tag would make every name free.
    if (m_jid.node().isEmpty() || g_GlobalConfig.IsReservedName(QStrToWStr(name))) {
        inform(tr("User name is not allowed, please choose another one!"));
        userEdit->setFocus();
        return;
    }
    // An exact comparison: case and spaces count.
    if (passwordEdit->text() != confirmPasswordEdit->text()) {
        inform(tr("The two passwords you entered do not match"));
        passwordEdit->setFocus();
        return;
    }
    QDialog::accept();
}

// When LogTestBox() answers true, the text is taken as dealt with and no modal box opens to wait
// for a click.
void RegisterDialog::inform(const QString& text)
{
    if (ProgramEntry::LogTestBox(QString(), text))
        return;
    QMessageBox::information(this, QString(), text, QMessageBox::Ok);
}
