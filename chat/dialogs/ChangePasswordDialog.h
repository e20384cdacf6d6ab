#pragma once
// Changes the signed-in user's password on the server by in-band
// registration. The current password is checked against the login's, the
// new one against its confirmation, both locally; the request leaves only
// over a TLS session whose server was verified, and the dialog is accepted
// only after the server's result. The owner then adopts password(). GUI
// thread only.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class XmlStanza;

class ChangePasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    ChangePasswordDialog(const QString& currentPassword, QWidget* parent);

    // The new password; meaningful once the dialog was accepted.
    QString password() const;

    // Checks the fields and sends the request; stays open for the reply.
    void accept() override;

public slots:
    void textChanged();
    void changePasswordReply(const XmlStanza& iq);

private:
    void showBox(bool critical, const QString& text);

    QString m_currentPassword;
    QLineEdit* m_oldPassEdit;
    QLineEdit* m_newPassEdit;
    QLineEdit* m_confirmPassEdit;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    // A request is out: Change stays off until its answer, whatever is typed.
    bool m_waiting = false;
};
