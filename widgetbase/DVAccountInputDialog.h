#pragma once
// Takes a trading account number (up to eight digits) and its password.
// ExitCode() is 1 unless Sure ended this run, the window button included.
// The kept password is wiped when the dialog goes. GUI thread only.

#include <string>

#include "DVECDiag.h"

class QLineEdit;

class DVAccountInputDialog final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVAccountInputDialog(QWidget* parent);
    ~DVAccountInputDialog() override;

    // Code page 936 texts of the last Sure; empty before.
    std::string Account() const { return m_account; }
    std::string Password() const { return m_password; }

    QLineEdit* AccountField() const { return m_accountField; }
    QLineEdit* PasswordField() const { return m_passwordField; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    std::string m_account;
    std::string m_password;
    QLineEdit* m_accountField = nullptr;
    QLineEdit* m_passwordField = nullptr;
};
