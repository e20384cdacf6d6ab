#pragma once
// Stands in for the registration dialog until the issue "Chat dialogs: …"
// brings the real one, which replaces this file: a plain form that asks for
// a user name and a password twice. The address is the typed name with the
// chat domain's tag, on the chat domain (both from g_GlobalConfig, taken
// when the dialog is built). accept() keeps the dialog open with a box for a
// name that nodeprep or the reserved names refuse and for differing
// passwords, so an accepted dialog holds a valid name and password.
// GUI thread only.

#include <QDialog>

#include "Jid.h"

class AccountInfo;
class QLineEdit;
class QPushButton;

class RegisterDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit RegisterDialog(QWidget* parent);
    // The account is not used: the address comes from the typed name.
    RegisterDialog(const AccountInfo& account, QWidget* parent);

    // The address to register: node = nodeprep(name + tag), the chat domain.
    const Jid& jid() const { return m_jid; }
    QString password() const;

    QLineEdit* userEdit;
    QLineEdit* passwordEdit;
    QLineEdit* confirmPasswordEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void accept() override;

private slots:
    void slotUserChanged(const QString& text);
    void updateButton();

private:
    QString m_domain;
    QString m_tag;
    Jid m_jid;
};
