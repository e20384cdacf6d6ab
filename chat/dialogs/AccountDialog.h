#pragma once
// The modal "Account Settings" dialog over one account's connection
// settings: the proxy, a manual server, the connection switches and the
// resource. It edits a copy of the proxy settings; after an Accepted result
// the owner calls save() on the account, which leaves the address, the
// password and the automatic-login flag alone. GUI thread only.

#include <QDialog>

#include "AccountInfo.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class AccountDialog final : public QDialog
{
    Q_OBJECT

public:
    AccountDialog(const AccountInfo& account, QWidget* parent);

    // The dialog's values into the account; call after an Accepted result.
    void save(AccountInfo& account);

    // The form, under the object names the tests find.
    QTabWidget* tabWidget;
    QWidget* tab;
    QWidget* tab_2;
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
    QCheckBox* allowPlainCheck;
    QLineEdit* resourceEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    // Stays open with a box for a port outside 1-65535 (of a checked group)
    // or a resource that cannot be part of an address.
    void accept() override;
    void slotProxyChanged(const QString& name);

private:
    void buildForm();
    // The entry's values into the four proxy fields; none: empty and disabled.
    void showProxy(const ProxyInfo* entry);
    // The four proxy fields into the entry of the active name (if any); an
    // invalid port leaves the entry's port as it was.
    void keepShownProxy();
    // False, with the box shown and the field focused, when the field's
    // port is not in 1-65535.
    // False, with a box and the field focused in its group ticked again,
    // unless the field holds a port of 1 to 65535.
    bool checkPort(QLineEdit* field, QGroupBox* group);
    void inform(const QString& text);

    ConnectionProxySettings m_proxies;
};
