/*
 * Edits one account's connection settings in widgets and writes them back when save() is called.
 * The proxy entries share a single set of four fields: m_proxies is a working copy of all entries,
 * and m_shown names the one whose values the fields hold. Whenever another entry is chosen, and
 * again on saving, keepShownProxy() first moves the fields into that copy. The account passed to
 * the constructor is only read.
 */
#include "AccountDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The group boxes are parents of the fields created after them. Members are initialised in the
// order the class declares them, so each group must stay declared before its fields.
AccountDialog::AccountDialog(const AccountInfo& account, QWidget* parent)
    : QDialog(parent),
      proxyGroup(new QGroupBox(tr("&Proxy"), this)),
      proxyCombo(new QComboBox(proxyGroup)),
      proxyHostEdit(new QLineEdit(proxyGroup)),
      proxyPortEdit(new QLineEdit(proxyGroup)),
      proxyUserEdit(new QLineEdit(proxyGroup)),
      proxyPassEdit(new QLineEdit(proxyGroup)),
      useHostGroup(new QGroupBox(tr("&Manually specify server address:"), this)),
      manualHostEdit(new QLineEdit(useHostGroup)),
      manualPortEdit(new QLineEdit(useHostGroup)),
      useSrvCheck(new QCheckBox(tr("Try resolving server name using '&SRV' record"), this)),
      useTlsCheck(new QCheckBox(tr("Use &TLS/SSL security layer whenever possible"), this)),
      reconnCheck(new QCheckBox(tr("Automatically &reconnect if disconnected"), this)),
      keepaliveCheck(new QCheckBox(tr("Send '&Keep-alive' packets (for NAT timeouts)"), this)),
      resourceEdit(new QLineEdit(this)),
      okButton(new QPushButton(tr("OK"), this)),
      cancelButton(new QPushButton(tr("Cancel"), this)),
      m_proxies(account.proxies)
{
    setObjectName(QStringLiteral("AccountDialog"));
    setWindowTitle(tr("Account Settings"));
    proxyPassEdit->setEchoMode(QLineEdit::Password);

    // Unticking a checkable group disables the fields in it but keeps their text, so switching the
    // proxy or manual server off loses no values.
    proxyGroup->setCheckable(true);
    auto* proxyForm = new QFormLayout(proxyGroup);
    proxyForm->addRow(tr("&Type:"), proxyCombo);
    proxyForm->addRow(tr("&Host:"), proxyHostEdit);
    proxyForm->addRow(tr("&Port:"), proxyPortEdit);
    proxyForm->addRow(tr("&Username:"), proxyUserEdit);
    proxyForm->addRow(tr("Pass&word:"), proxyPassEdit);
    useHostGroup->setCheckable(true);
    auto* hostForm = new QFormLayout(useHostGroup);
    hostForm->addRow(tr("&Host:"), manualHostEdit);
    hostForm->addRow(tr("&Port:"), manualPortEdit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(proxyGroup);
    layout->addWidget(useHostGroup);
    for (QCheckBox* check : {useSrvCheck, useTlsCheck, reconnCheck, keepaliveCheck})
        layout->addWidget(check);
    auto* resourceForm = new QFormLayout;
    resourceForm->addRow(tr("&Resource:"), resourceEdit);
    layout->addLayout(resourceForm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &AccountDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &AccountDialog::reject);

    useSrvCheck->setChecked(account.useSrv);
    useTlsCheck->setChecked(account.useTls);
    reconnCheck->setChecked(account.autoReconnect);
    keepaliveCheck->setChecked(account.keepAlive);
    useHostGroup->setChecked(account.useHost);
    manualHostEdit->setText(account.manualHost);
    manualPortEdit->setText(QString::number(account.manualPort));
    resourceEdit->setText(account.resource());
    proxyGroup->setChecked(m_proxies.enabled);

    proxyCombo->addItems({QStringLiteral("SOCKS5"), QStringLiteral("HTTPS")});
    // An active name that matches neither item gives index -1, which leaves the box with no
    // choice.
    proxyCombo->setCurrentIndex(proxyCombo->findText(m_proxies.active, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Called by hand to load the first entry, because the signal is connected only afterwards.
    // Connected earlier, it would already fire when addItems() selects the first item. At this
    // point m_shown is empty and names no entry, so the blank fields are not written over a stored
    // one.
    slotProxyChanged(m_proxies.active);
    connect(proxyCombo, &QComboBox::currentTextChanged, this, &AccountDialog::slotProxyChanged);
}

void AccountDialog::save(AccountInfo& account)
{
    // Has to come before m_proxies is copied out below, or the last edits to the proxy on display
    // would be lost.
    keepShownProxy();
    account.useSrv = useSrvCheck->isChecked();
    account.useTls = useTlsCheck->isChecked();
    account.autoReconnect = reconnCheck->isChecked();
    account.keepAlive = keepaliveCheck->isChecked();
    account.useHost = useHostGroup->isChecked();
    account.manualHost = manualHostEdit->text();
    bool ok = false;
    const int port = manualPortEdit->text().toInt(&ok);
    // Text that is not a whole number, an empty field included, falls back to the default port
    // 5222.
    account.manualPort = ok ? port : AccountInfo::DEFAULT_PORT;
    account.setResource(resourceEdit->text());
    m_proxies.enabled = proxyGroup->isChecked();
    m_proxies.active = proxyCombo->currentText();
    account.proxies = m_proxies;
}

// The order matters: save the fields under the old name, switch m_shown, then load. Going from
// SOCKS5 to HTTPS stores the fields in the SOCKS5 entry and then shows the HTTPS one; with m_shown
// switched first, the SOCKS5 values would overwrite HTTPS. A name without an entry empties the
// fields.
void AccountDialog::slotProxyChanged(const QString& name)
{
    keepShownProxy();
    m_shown = name;
    const ProxyInfo* entry = m_proxies.findProxy(name);
    proxyHostEdit->setText(entry ? entry->host : QString());
    proxyPortEdit->setText(entry ? QString::number(entry->port) : QString());
    proxyUserEdit->setText(entry ? entry->user : QString());
    proxyPassEdit->setText(entry ? entry->pass : QString());
}

void AccountDialog::keepShownProxy()
{
    ProxyInfo* entry = m_proxies.findProxy(m_shown);
    if (entry == nullptr)
        return;
    entry->host = proxyHostEdit->text();
    bool ok = false;
    const int port = proxyPortEdit->text().toInt(&ok);
    // An unreadable port leaves the entry's earlier one: typing "80x" over 1080 keeps 1080, unlike
    // the manual server port, which goes back to its default.
    if (ok)
        entry->port = port;
    entry->user = proxyUserEdit->text();
    entry->pass = proxyPassEdit->text();
}
