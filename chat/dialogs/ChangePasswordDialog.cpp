/*
 * Builds the password form and carries one change request from local checks to the server's
 * answer. Edits run textChanged, which decides whether Change is enabled; accept compares the
 * entries, checks the stream and sends the request; changePasswordReply closes the dialog with the
 * outcome. m_waiting ties these steps together: it is set once a request is handed over, holds
 * back a second one, and is cleared by the reply.
 */
#include "ChangePasswordDialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ChatSupport.h"
#include "ISocket.h"
#include "IUser.h"
#include "Jid.h"
#include "SslSocket.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"

namespace {

// XmlStanza::error's numbers of the two conditions the server explains.
constexpr int ERROR_NOT_ALLOWED = -10;     // legacy 405
constexpr int ERROR_NOT_AUTHORIZED = -11;  // legacy 401

QLineEdit* changePasswordField(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A server that was not verified could be anyone: it must not see the new password.
bool sessionIsVerifiedTls(ISocket* socket)
{
    // The cast gives null for a socket of another class, so a plain TCP connection counts as
    // unverified, as does TLS without a verified server. The socket itself must not be null, which
    // accept tests before calling.
    auto* tls = qobject_cast<SslSocket*>(socket->object());
    return tls != nullptr && tls->serverVerified();
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(const QString& currentPassword, QWidget* parent)
    : QDialog(parent),
      m_currentPassword(currentPassword),
      m_oldPassEdit(changePasswordField(this, "oldPassEdit")),
      m_newPassEdit(changePasswordField(this, "newPassEdit")),
      m_confirmPassEdit(changePasswordField(this, "confirmPassEdit")),
      m_okButton(new QPushButton(tr("Change"), this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("ChangePasswordDialog"));
    resize(333, 156);
    setWindowTitle(tr("Change Password"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each row makes the label the buddy of its field, so the letter after the ampersand moves the
    // focus there: N in "&New password:" leads to m_newPassEdit.
    const struct
    {
        const QString text;
        QLineEdit* field;
    } rows[] = {
        {tr("Current &password:"), m_oldPassEdit},
        {tr("&New password:"), m_newPassEdit},
        {tr("&Confirm new password:"), m_confirmPassEdit},
    };
    int row = 0;
    for (const auto& each : rows) {
        auto* label = new QLabel(each.text, this);
        label->setBuddy(each.field);
        grid->addWidget(label, row, 0);
        grid->addWidget(each.field, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    layout->addItem(new QSpacerItem(315, 81, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("frame"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton->setObjectName(QStringLiteral("okButton"));
    // The three fields start empty and textChanged has not run yet, so the disabled state is set
    // by hand.
    m_okButton->setEnabled(false);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    setTabOrder(m_oldPassEdit, m_newPassEdit);
    setTabOrder(m_newPassEdit, m_confirmPassEdit);
    setTabOrder(m_confirmPassEdit, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    connect(m_okButton, &QPushButton::clicked, this, &ChangePasswordDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &ChangePasswordDialog::reject);
    for (QLineEdit* field : {m_oldPassEdit, m_newPassEdit, m_confirmPassEdit})
        connect(field, &QLineEdit::textChanged, this, &ChangePasswordDialog::textChanged);
}

QString ChangePasswordDialog::password() const
{
    return m_newPassEdit->text();
}

void ChangePasswordDialog::textChanged()
{
    // Only emptiness is tested here; Change can be enabled while the new password and its
    // confirmation still differ, which accept catches.
    m_okButton->setEnabled(!m_waiting && !m_oldPassEdit->text().isEmpty() && !m_newPassEdit->text().isEmpty() &&
                           !m_confirmPassEdit->text().isEmpty());
}

void ChangePasswordDialog::accept()
{
    // A disabled button does not stop a direct call of accept, so the flag is tested here too.
    if (m_waiting)
        return;
    // An exact, case-sensitive comparison with the password given to the constructor. A mismatch
    // keeps the dialog open and puts the focus on the field to correct.
    if (m_oldPassEdit->text() != m_currentPassword) {
        showBox(true, tr("The current password you entered is incorrect."));
        m_oldPassEdit->setFocus();
        return;
    }
    if (m_newPassEdit->text() != m_confirmPassEdit->text()) {
        showBox(false, tr("New password and confirmation do not match"));
        m_newPassEdit->setFocus();
        return;
    }
    IUser* user = IUser::instance;
    if (user == nullptr)
        return;
    ISocket* socket = user->socket();
    // Without a stream sendIq sends nothing and the dialog waits, as it
    // would for a server that never answers; any session that is not
    // verified TLS gets the server's own answer to an unsafe one.
    if (socket != nullptr && !sessionIsVerifiedTls(socket)) {
        showBox(false, tr("The server refused to change your password because the underlying connection is not safe "
                          "enough. Please login via TLS and try again."));
        QDialog::reject();
        return;
    }
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    // The query is passed on as the parent of both text elements, which puts username and password
    // inside it. The username is the node alone, without domain or resource.
    const QDomElement query = iq.addElementNS(XmppNamespaces::IQ_REGISTER, QStringLiteral("query"));
    iq.addTextElement(QStringLiteral("username"), user->jid().node(), query);
    iq.addTextElement(QStringLiteral("password"), m_newPassEdit->text(), query);
    user->sendIq(iq, this, SLOT(changePasswordReply(XmlStanza)));
    m_waiting = true;
    m_okButton->setEnabled(false);
}

void ChangePasswordDialog::changePasswordReply(const XmlStanza& iq)
{
    m_waiting = false;
    if (iq.type() == QLatin1String("result")) {
        showBox(false, tr("Your password is successfully changed!"));
        // The base class version is needed: this class's accept would check the fields and send a
        // second request, since m_waiting is already false.
        QDialog::accept();
        return;
    }
    // An error of -11 gives the advice to use TLS, -10 the notice that changes are not allowed,
    // and any other number the general message.
    const int error = iq.error();
    if (error == ERROR_NOT_AUTHORIZED)
        showBox(false, tr("The server refused to change your password because the underlying connection is not safe "
                          "enough. Please login via TLS and try again."));
    else if (error == ERROR_NOT_ALLOWED)
        showBox(true, tr("The server does not allow password changes"));
    else
        showBox(true, tr("There was an error while changing your password."));
    // Each error ends here as rejected, so the owner does not adopt password().
    QDialog::reject();
}

void ChangePasswordDialog::showBox(bool critical, const QString& text)
{
    showChatBox(this, critical, text);
}
