/*
 * Checks an ID and a password in two line edits and reports success through a queued connected
 * signal, without contacting anything. FieldsAllowLogin applies the same conditions as slotLogin
 * but shows no box, so a caller can ask before it starts a login.
 */
#include "LocalLoginPane.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

namespace {

const QString GUEST_ID = QStringLiteral("GUEST");

} // namespace

LocalLoginPane::LocalLoginPane(QWidget* parent)
    : DVLoginPaneIF(parent), m_id(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    m_password->setEchoMode(QLineEdit::Password);
    auto* login = new QPushButton(tr("Log in"), this);
    connect(login, &QPushButton::clicked, this, &LocalLoginPane::slotLogin);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("ID"), m_id);
    layout->addRow(tr("Password"), m_password);
    layout->addRow(login);
}

void LocalLoginPane::setLoginFields(const QString& id, const QString& password)
{
    m_id->setText(id);
    m_password->setText(password);
}

bool LocalLoginPane::FieldsAllowLogin() const
{
    // "GUEST" passes with an empty password, while "anna" needs one. The comparison is
    // case-sensitive, so "guest" needs one too. Keep this in step with the tests in slotLogin.
    return !m_id->text().isEmpty() && (m_id->text() == GUEST_ID || !m_password->text().isEmpty());
}

QString LocalLoginPane::Id() const
{
    return m_id->text();
}

bool LocalLoginPane::slotLogin()
{
    // True means only that the login was started; connected arrives after this call has returned.
    if (m_id->text().isEmpty()) {
        QMessageBox::warning(window(), tr("Log in"), tr("Please enter a valid ID."));
        return false;
    }
    if (m_id->text() != GUEST_ID && m_password->text().isEmpty()) {
        QMessageBox::warning(window(), tr("Log in"), tr("The password is empty. Enter it and try again"));
        return false;
    }
    // A login completes later, never inside the call that starts it.
    QMetaObject::invokeMethod(this, [this] { emit connected(QDomElement()); }, Qt::QueuedConnection);
    return true;
}

bool LocalLoginPane::slotRegister()
{
    QMessageBox::information(window(), tr("Register"), tr("Registration needs the chat service."));
    return false;
}
