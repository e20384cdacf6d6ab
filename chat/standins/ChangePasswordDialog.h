#pragma once
// Stands in for the chat password dialog until the chat dialogs exist (they
// replace it): the current password (checked against the one given), the new
// one twice; OK sends the change to the server through IUser::sendIq and the
// dialog is accepted when the server answers with a result. Problems show in
// a line of the form, not in boxes. GUI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class XmlStanza;

class ChangePasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    ChangePasswordDialog(const QString& password, QWidget* parent);

    // The new password; meaningful once the dialog was accepted.
    QString password() const;

    QLineEdit* currentEdit() const { return m_current; }
    QLineEdit* newEdit() const { return m_new; }
    QLineEdit* confirmEdit() const { return m_confirm; }
    QPushButton* okButton() const { return m_ok; }
    QString message() const;

public slots:
    // Checks the fields and sends the change; the dialog stays open until the reply.
    void accept() override;

private slots:
    void slotReply(const XmlStanza& reply);

private:
    QString m_password;
    QLineEdit* m_current;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QLabel* m_message;
    QPushButton* m_ok;
};
