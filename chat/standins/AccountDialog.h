#pragma once
// Stands in for the account settings dialog until the issue "Chat dialogs: …"
// brings the real one, which replaces this file: a plain form over one
// account's connection settings (TLS, SRV lookup, reconnect, keep-alive, a
// manual server, the resource, the proxy). It edits a copy; save() writes
// the values into an account after an accepted run, leaving its address,
// password and automatic-login flag alone. GUI thread only.

#include <QDialog>

#include "AccountInfo.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class AccountDialog final : public QDialog
{
    Q_OBJECT

public:
    AccountDialog(const AccountInfo& account, QWidget* parent);

    void save(AccountInfo& account);

    QGroupBox* proxyGroup;
    QComboBox* proxyCombo;
    QLineEdit* proxyHostEdit;
    QLineEdit* proxyPortEdit;
    QLineEdit* proxyUserEdit;
    QLineEdit* proxyPassEdit;
    QGroupBox* useHostGroup;
    QLineEdit* manualHostEdit;
    QLineEdit* manualPortEdit;
    QCheckBox* useSrvCheck;
    QCheckBox* useTlsCheck;
    QCheckBox* reconnCheck;
    QCheckBox* keepaliveCheck;
    QLineEdit* resourceEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

private slots:
    void slotProxyChanged(const QString& name);

private:
    // The edits into the entry shown.
    void keepShownProxy();

    ConnectionProxySettings m_proxies;
    QString m_shown;
};
