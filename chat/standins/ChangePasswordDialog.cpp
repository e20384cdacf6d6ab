/*
 * Checks a password change locally, sends it to the server as an in-band registration request and
 * closes only on a positive answer. OK leads to the overridden accept(), which either shows a
 * problem and returns or sends the request; slotReply() then finishes the dialog or lets the user
 * try again.
 */
#include "ChangePasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "IUser.h"
#include "Jid.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"

namespace {

QLineEdit* passwordEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(const QString& password, QWidget* parent)
    : QDialog(parent),
      m_password(password),
      m_current(passwordEdit(this)),
      m_new(passwordEdit(this)),
      m_confirm(passwordEdit(this)),
      m_message(new QLabel(this)),
      m_ok(nullptr)
{
    setWindowTitle(tr("Change Password"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button box creates and owns OK; the pointer is kept so that the button can be switched
    // off while a request runs.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChangePasswordDialog::reject);
    m_message->setWordWrap(true);
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Current password:"), m_current);
    form->addRow(tr("&New password:"), m_new);
    form->addRow(tr("C&onfirm:"), m_confirm);
    form->addRow(m_message);
    form->addRow(buttons);
}

QString ChangePasswordDialog::password() const
{
    return m_new->text();
}

QString ChangePasswordDialog::message() const
{
    return m_message->text();
}

// The checks run from the fields to the connection and stop at the first problem, so one message
// shows at a time and nothing has been sent yet.
void ChangePasswordDialog::accept()
{
    if (m_current->text() != m_password) {
        m_message->setText(tr("The current password is wrong."));
        return;
    }
    if (m_new->text().isEmpty()) {
        m_message->setText(tr("The new password is empty."));
        return;
    }
    if (m_new->text() != m_confirm->text()) {
        m_message->setText(tr("The two new passwords differ."));
        return;
    }
    IUser* user = IUser::instance;
    // Without a stream sendIq sends nothing and no reply would ever come.
    if (user == nullptr || user->socket() == nullptr || !user->jid().isValid()) {
        m_message->setText(tr("Not connected."));
        return;
    }
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    // The request goes to the user's own server, hence the domain alone.
    iq.setTo(user->jid().domain());
    const QDomElement query = iq.addElementNS(XmppNamespaces::IQ_REGISTER, QStringLiteral("query"));
    iq.addTextElement(QStringLiteral("username"), user->jid().node(), query);
    iq.addTextElement(QStringLiteral("password"), m_new->text(), query);
    // Stays off until slotReply(), so a second click cannot send a second request meanwhile.
    m_ok->setEnabled(false);
    m_message->setText(tr("Changing the password..."));
    // The slot is found by its text at run time, so renaming slotReply() or changing its parameter
    // means changing this string too.
    user->sendIq(iq, this, SLOT(slotReply(XmlStanza)));
}

void ChangePasswordDialog::slotReply(const XmlStanza& reply)
{
    m_ok->setEnabled(true);
    if (reply.type() == QLatin1String("result")) {
        // The base class version closes the dialog; calling accept() here would run the checks and
        // send the change again.
        QDialog::accept();
        return;
    }
    m_message->setText(tr("The server refused the change: %1").arg(reply.errorText()));
}
