/*
 * Lets the user edit one account's connection settings on a form and hands them back on request.
 * The constructor builds the form and fills it from the account; the proxy settings are held as a
 * copy in m_proxies, of which the four proxy fields show one entry at a time. Choosing another
 * proxy type stores the fields in the old entry before the new one is shown. OK checks the ports
 * and the resource, stores the shown entry and closes; save then copies the fields and m_proxies
 * into the account, so it belongs after accept.
 */
#include "AccountDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ProgramEntry.h"

namespace {

QLabel* accountDialogLabel(const QString& text, QWidget* buddy, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    return label;
}

QLineEdit* accountDialogEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QHBoxLayout* accountDialogRow()
{
    // Made without a parent: the caller hands it to addLayout, which takes ownership.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Digits only, up to five; 0 and 65536-99999 can be typed and are refused
// by OK with a box, where a silent refusal would puzzle.
void acceptPortsOnly(QLineEdit* edit)
{
    auto* validator = new QIntValidator(AccountInfo::MIN_PORT, AccountInfo::MAX_PORT, edit);
    // toInt in accountPortValue reads by the C locale, so the validator must too; under another
    // locale it could admit digits that toInt refuses.
    validator->setLocale(QLocale::c());
    edit->setValidator(validator);
}

} // namespace

// m_proxies is a copy, so Cancel leaves the account as it was. buildForm has to run first, as the
// widget pointers are not set until then.
AccountDialog::AccountDialog(const AccountInfo& account, QWidget* parent) : QDialog(parent), m_proxies(account.proxies)
{
    buildForm();

    useSrvCheck->setChecked(account.useSrv);
    reconnCheck->setChecked(account.autoReconnect);
    keepaliveCheck->setChecked(account.keepAlive);
    allowPlainCheck->setChecked(account.allowPlain);
    useHostGroup->setChecked(account.useHost);
    manualHostEdit->setText(account.manualHost);
    manualPortEdit->setText(QString::number(account.manualPort));
    resourceEdit->setText(account.resource());
    // Ticked before showProxy runs, which looks at the group to decide how to enable the fields.
    proxyGroup->setChecked(m_proxies.enabled);

    proxyCombo->addItems({QStringLiteral("SOCKS5"), QStringLiteral("HTTPS")});
    // A name of neither (a file edited by hand) selects nothing: the fields
    // stay empty and disabled until a type is picked, and OK keeps the name.
    proxyCombo->setCurrentIndex(proxyCombo->findText(m_proxies.active, Qt::MatchExactly | Qt::MatchCaseSensitive));
    showProxy(m_proxies.currentProxy());
    // Only now, so that the initial selection stores nothing.
    connect(proxyCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { slotProxyChanged(proxyCombo->itemText(index)); });
}

// Builds the widgets without any account values; the constructor fills them in afterwards. In each
// row the field is made before its label, which takes it as buddy, and the validators and the tab
// order come last because they need the finished fields.
void AccountDialog::buildForm()
{
    setObjectName(QStringLiteral("AccountDialog"));
    resize(429, 283);
    setWindowTitle(tr("Account Settings"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabWidget);

    // Connection: the proxy and the manual server.
    tab = new QWidget;
    tab->setObjectName(QStringLiteral("tab"));
    auto* connection = new QVBoxLayout(tab);
    connection->setSpacing(6);
    connection->setContentsMargins(9, 9, 9, 9);

    proxyGroup = new QGroupBox(tr("&Proxy"), tab);
    proxyGroup->setObjectName(QStringLiteral("proxyGroup"));
    // A checkable group disables its children while unticked, which is why showProxy treats the
    // two states apart.
    proxyGroup->setCheckable(true);
    proxyGroup->setChecked(false);
    proxyGroup->setFlat(false);
    proxyGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* proxyRows = new QVBoxLayout(proxyGroup);
    proxyRows->setSpacing(6);

    proxyCombo = new QComboBox(proxyGroup);
    proxyCombo->setObjectName(QStringLiteral("proxyCombo"));
    proxyCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* typeRow = accountDialogRow();
    typeRow->addWidget(accountDialogLabel(tr("&Type:"), proxyCombo, proxyGroup, "label"));
    typeRow->addWidget(proxyCombo);
    typeRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    proxyRows->addLayout(typeRow);

    proxyHostEdit = accountDialogEdit(proxyGroup, "proxyHostEdit");
    proxyPortEdit = accountDialogEdit(proxyGroup, "proxyPortEdit");
    QHBoxLayout* proxyHostRow = accountDialogRow();
    proxyHostRow->addWidget(accountDialogLabel(tr("&Host:"), proxyHostEdit, proxyGroup, "label_2"));
    proxyHostRow->addWidget(proxyHostEdit, 3);
    proxyHostRow->addWidget(accountDialogLabel(tr("&Port:"), proxyPortEdit, proxyGroup, "label_3"));
    proxyHostRow->addWidget(proxyPortEdit, 1);
    proxyRows->addLayout(proxyHostRow);

    proxyUserEdit = accountDialogEdit(proxyGroup, "proxyUserEdit");
    proxyPassEdit = accountDialogEdit(proxyGroup, "proxyPassEdit");
    proxyPassEdit->setEchoMode(QLineEdit::Password);
    QHBoxLayout* proxyUserRow = accountDialogRow();
    proxyUserRow->addWidget(accountDialogLabel(tr("&Username:"), proxyUserEdit, proxyGroup, "label_4"));
    proxyUserRow->addWidget(proxyUserEdit);
    proxyUserRow->addWidget(accountDialogLabel(tr("Pass&word:"), proxyPassEdit, proxyGroup, "label_5"));
    proxyUserRow->addWidget(proxyPassEdit);
    proxyRows->addLayout(proxyUserRow);
    connection->addWidget(proxyGroup);

    // Takes up the spare height, as proxyGroup is fixed vertically.
    connection->addItem(new QSpacerItem(343, 16, QSizePolicy::Minimum, QSizePolicy::Expanding));

    useHostGroup = new QGroupBox(tr("&Manually specify server address:"), tab);
    useHostGroup->setObjectName(QStringLiteral("useHostGroup"));
    useHostGroup->setCheckable(true);
    useHostGroup->setChecked(false);
    auto* hostRows = new QVBoxLayout(useHostGroup);
    hostRows->setSpacing(6);
    manualHostEdit = accountDialogEdit(useHostGroup, "manualHostEdit");
    manualPortEdit = accountDialogEdit(useHostGroup, "manualPortEdit");
    QHBoxLayout* hostRow = accountDialogRow();
    hostRow->addWidget(accountDialogLabel(tr("&Host:"), manualHostEdit, useHostGroup, "label_6"));
    hostRow->addWidget(manualHostEdit, 3);
    hostRow->addWidget(accountDialogLabel(tr("&Port:"), manualPortEdit, useHostGroup, "label_7"));
    hostRow->addWidget(manualPortEdit, 1);
    hostRows->addLayout(hostRow);
    connection->addWidget(useHostGroup);
    tabWidget->addTab(tab, tr("Connection"));

    // Settings: the switches and the resource.
    tab_2 = new QWidget;
    tab_2->setObjectName(QStringLiteral("tab_2"));
    auto* settings = new QVBoxLayout(tab_2);
    settings->setSpacing(6);
    settings->setContentsMargins(9, 9, 9, 9);
    auto makeCheck = [this](const QString& text, const char* name) {
        auto* check = new QCheckBox(text, tab_2);
        check->setObjectName(QLatin1String(name));
        return check;
    };
    useSrvCheck = makeCheck(tr("Try resolving server name using '&SRV' record"), "useSrvCheck");
    useTlsCheck = makeCheck(tr("Use &TLS/SSL security layer whenever possible"), "useTlsCheck");
    reconnCheck = makeCheck(tr("Automatically &reconnect if disconnected"), "reconnCheck");
    keepaliveCheck = makeCheck(tr("Send '&Keep-alive' packets (for NAT timeouts)"), "keepaliveCheck");
    allowPlainCheck = makeCheck(tr("Allow login without &encryption (not recommended)"), "allowPlainCheck");
    // TLS is used whenever the server offers it; only "allow-plain" lets a
    // login go without.
    useTlsCheck->setChecked(true);
    // Shown ticked but out of the user's reach; save does not read it.
    useTlsCheck->setEnabled(false);
    for (QCheckBox* check : {useSrvCheck, useTlsCheck, reconnCheck, keepaliveCheck, allowPlainCheck})
        settings->addWidget(check);
    settings->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    resourceEdit = accountDialogEdit(tab_2, "resourceEdit");
    QHBoxLayout* resourceRow = accountDialogRow();
    resourceRow->addWidget(accountDialogLabel(tr("&Resource:"), resourceEdit, tab_2, "label_8"));
    resourceRow->addWidget(resourceEdit, 3);
    settings->addLayout(resourceRow);
    tabWidget->addTab(tab_2, tr("Settings"));

    QHBoxLayout* buttons = accountDialogRow();
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &AccountDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &AccountDialog::reject);

    acceptPortsOnly(proxyPortEdit);
    acceptPortsOnly(manualPortEdit);

    QWidget* const order[] = {tabWidget,      proxyCombo,     proxyHostEdit, proxyPortEdit,   proxyUserEdit,
                              proxyPassEdit,  manualHostEdit, manualPortEdit, useSrvCheck,    useTlsCheck,
                              reconnCheck,    keepaliveCheck, allowPlainCheck, resourceEdit,  okButton,
                              cancelButton};
    // setTabOrder links one pair at a time, so the walk starts at 1 and joins each widget to the
    // one before: tabWidget to proxyCombo, then proxyCombo to proxyHostEdit, and so on to Cancel.
    for (std::size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Shows one entry and sets how the fields answer to the group's tick. Qt marks a widget disabled
// by an explicit setEnabled(false) with WA_ForceDisabled, and a group box being ticked leaves such
// a child alone. No entry sets that mark; an entry under a ticked group enables the field at once;
// an entry under an unticked group only clears the mark, because the group box itself stays
// enabled and setEnabled(true) would open the field too early.
void AccountDialog::showProxy(const ProxyInfo* entry)
{
    for (QLineEdit* edit : {proxyHostEdit, proxyPortEdit, proxyUserEdit, proxyPassEdit}) {
        if (entry == nullptr)
            edit->setEnabled(false);  // stays so when the group is checked
        else if (proxyGroup->isChecked())
            edit->setEnabled(true);
        else
            edit->setAttribute(Qt::WA_ForceDisabled, false);  // the group enables it when checked
    }
    proxyHostEdit->setText(entry ? entry->host : QString());
    proxyPortEdit->setText(entry ? QString::number(entry->port) : QString());
    proxyUserEdit->setText(entry ? entry->user : QString());
    proxyPassEdit->setText(entry ? entry->pass : QString());
}

// Writes to the entry that m_proxies.active names, not to the type the combo box shows, so it has
// to run before active changes; otherwise the old type's host and password would land in the new
// type's entry.
void AccountDialog::keepShownProxy()
{
    ProxyInfo* entry = m_proxies.currentProxy();
    if (entry == nullptr)
        return;
    entry->host = proxyHostEdit->text();
    // accountPortValue gives 0 for what is no port, so "70000" or an empty field skips the
    // assignment.
    if (const int port = accountPortValue(proxyPortEdit->text()))
        entry->port = port;
    entry->user = proxyUserEdit->text();
    entry->pass = proxyPassEdit->text();
}

// At the call the combo box already shows the new type while m_proxies.active and the fields still
// belong to the old one. Going from SOCKS5 to HTTPS, the fields are checked and stored in the
// SOCKS5 entry, then active becomes HTTPS and its entry fills the fields.
void AccountDialog::slotProxyChanged(const QString& name)
{
    if (m_proxies.currentProxy() != nullptr && !checkPort(proxyPortEdit, proxyGroup)) {
        // Back to the type whose port needs mending.
        const QSignalBlocker blocker(proxyCombo);
        // Unblocked, this would call the slot again, and the same bad port would bring up a second
        // box.
        proxyCombo->setCurrentIndex(proxyCombo->findText(m_proxies.active, Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    }
    keepShownProxy();
    m_proxies.active = name;
    showProxy(m_proxies.currentProxy());
}

void AccountDialog::accept()
{
    // Both ports, their groups ticked or not: an unticked group keeps its
    // values, so a bad one would be lost without a word.
    if (!checkPort(manualPortEdit, useHostGroup))
        return;
    // A name without an entry leaves the port field empty, which would fail the check and make OK
    // impossible.
    if (m_proxies.currentProxy() != nullptr && !checkPort(proxyPortEdit, proxyGroup))
        return;
    const QString resource = resourceEdit->text();
    // An empty resource is allowed. A text that resourceprep turns into nothing would be refused
    // by setResource too, so it is caught here while the user can still change it.
    if (!resource.isEmpty() && resourceprep(resource).isEmpty()) {
        tabWidget->setCurrentWidget(tab_2);
        inform(tr("The resource cannot be part of an address; choose another one."));
        resourceEdit->setFocus();
        return;
    }
    // Reached only when the checks above have passed. The shown entry is stored now, since
    // slotProxyChanged stores one only on a change of type.
    m_proxies.enabled = proxyGroup->isChecked();
    keepShownProxy();
    QDialog::accept();
}

// Reads the switches and texts straight from the widgets, but the proxies from m_proxies, which
// holds the last typed proxy values only once accept has run.
void AccountDialog::save(AccountInfo& account)
{
    // "usetls" stays as read: TLS is used whenever it is offered.
    account.useSrv = useSrvCheck->isChecked();
    account.autoReconnect = reconnCheck->isChecked();
    account.keepAlive = keepaliveCheck->isChecked();
    account.allowPlain = allowPlainCheck->isChecked();
    account.useHost = useHostGroup->isChecked();
    account.manualHost = manualHostEdit->text();
    // OK has checked the port; a caller that saves without it keeps the
    // account's for one that is no port.
    if (const int port = accountPortValue(manualPortEdit->text()))
        account.manualPort = port;
    // An invalid resource leaves the account's own in place; a valid one also renews its full
    // address.
    account.setResource(resourceEdit->text());
    account.proxies = m_proxies;
}

bool AccountDialog::checkPort(QLineEdit* field, QGroupBox* group)
{
    if (accountPortValue(field->text()) != 0)
        return true;
    // Ticked again, so the field can be mended.
    group->setChecked(true);
    // Both port fields sit on this page; it comes to the front first so that the field can be seen
    // while the box is open.
    tabWidget->setCurrentWidget(tab);
    inform(tr("The port must be a number from 1 to 65535."));
    // The focus is set after the box is closed, since a modal box takes it while open.
    field->setFocus();
    field->selectAll();
    return false;
}

void AccountDialog::inform(const QString& text)
{
    // When this answers true no modal box is opened, and the caller goes on at once.
    if (ProgramEntry::LogTestBox(QString(), text))
        return;
    QMessageBox::information(this, QString(), text, QMessageBox::Ok);
}
