#pragma once
// The modal "Register Account" form: a user name and a password twice. The
// address is the typed name with the chat domain's tag, prepared with
// nodeprep, on the chat domain (both from g_GlobalConfig, the domain taken
// once, when the dialog is built). accept() keeps the dialog open with a box
// for a reserved name and for passwords that differ, so an accepted dialog
// holds a name and a password to register; the login pane runs the
// registration itself. GUI thread only.

#include <QDialog>

#include "Jid.h"

class QLineEdit;
class QPushButton;

class RegisterDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit RegisterDialog(QWidget* parent);

    // The address to register: node = nodeprep(name + tag), the chat domain;
    // no node while nodeprep refuses the name.
    const Jid& jid() const { return m_jid; }
    QString password() const;

    // The form, under the object names the tests find.
    QLineEdit* userEdit;
    QLineEdit* passwordEdit;
    QLineEdit* confirmPasswordEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void accept() override;
    void slotUserChanged(const QString& text);
    void updateButton();

private:
    void inform(const QString& text);

    QString m_domain;
    QString m_tag;
    Jid m_jid;
};
