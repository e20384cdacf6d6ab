/*
 * Shows the roster settings as four check boxes and a list, and writes them back on request. The
 * constructor builds the widgets, connects the first two boxes and only then loads the record, so
 * the loading itself sets the enabled state of the second box. apply() reads the widgets directly,
 * and between the two calls the widgets are the only place the values live.
 */
#include "RosterOptionsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "RosterOptions.h"

RosterOptionsWidget::RosterOptionsWidget(const RosterOptions* options, QWidget* parent)
    : QWidget(parent),
      m_autoOpenChatCheck(new QCheckBox(tr("Automatically &open chat window on receiving new messages"), this)),
      m_autoOpenMinimizedCheck(new QCheckBox(tr("&Minimize chat window when automatically opened"), this)),
      m_blinkContactCheck(new QCheckBox(tr("&Blink contact icon on receiving events from him/her"), this)),
      m_onlineNotifyCheck(new QCheckBox(tr("Play &sound when a contact in my roster comes online"), this)),
      m_authModeCombo(new QComboBox(this))
{
    setObjectName(QStringLiteral("RosterOptionsWidget"));
    resize(449, 143);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* group = new QGroupBox(tr("General"), this);
    group->setObjectName(QStringLiteral("groupBox_2"));
    group->setFlat(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("vboxLayout1"));
    groupLayout->setSpacing(6);
    groupLayout->setContentsMargins(9, 9, 9, 9);
    m_autoOpenChatCheck->setObjectName(QStringLiteral("autoOpenChatCheck"));
    m_autoOpenMinimizedCheck->setObjectName(QStringLiteral("autoOpenMinimizedCheck"));
    // Matches the unchecked box above it. toggled() fires only on a change, so without this line
    // the minimise box would start enabled beside an unchecked one.
    m_autoOpenMinimizedCheck->setEnabled(false);
    m_blinkContactCheck->setObjectName(QStringLiteral("blinkContactCheck"));
    m_onlineNotifyCheck->setObjectName(QStringLiteral("onlineNotifyCheck"));
    // The boxes were made as children of the page; adding them to the group's layout moves them
    // under the group box.
    for (QCheckBox* check : {m_autoOpenChatCheck, m_autoOpenMinimizedCheck, m_blinkContactCheck, m_onlineNotifyCheck})
        groupLayout->addWidget(check);

    // The answer to subscription requests, in the order of RosterAuthMode.
    auto* authRow = new QHBoxLayout;
    authRow->setSpacing(6);
    authRow->setContentsMargins(0, 0, 0, 0);
    auto* authLabel = new QLabel(tr("Authorization requests:"), group);
    authLabel->setObjectName(QStringLiteral("authModeLabel"));
    authLabel->setBuddy(m_authModeCombo);
    m_authModeCombo->setObjectName(QStringLiteral("authModeCombo"));
    // The mode travels as item data, and apply() reads that data, not the index. The translated
    // texts can change without touching the stored value.
    m_authModeCombo->addItem(tr("Ask me"), int(AuthAsk));
    m_authModeCombo->addItem(tr("Accept automatically"), int(AuthAutoAccept));
    m_authModeCombo->addItem(tr("Deny automatically"), int(AuthAutoDeny));
    authRow->addWidget(authLabel);
    authRow->addWidget(m_authModeCombo);
    authRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // authRow has no widget of its own until now; this call puts the combo box under the group as
    // well.
    groupLayout->addLayout(authRow);
    layout->addWidget(group);
    layout->addItem(new QSpacerItem(20, 61, QSizePolicy::Minimum, QSizePolicy::Expanding));

    setTabOrder(m_autoOpenChatCheck, m_autoOpenMinimizedCheck);
    setTabOrder(m_autoOpenMinimizedCheck, m_blinkContactCheck);
    setTabOrder(m_blinkContactCheck, m_onlineNotifyCheck);
    setTabOrder(m_onlineNotifyCheck, m_authModeCombo);
    // Must stay ahead of the setChecked() calls below: with autoOpenChat true, the first of them
    // emits toggled(true) and so enables the minimise box.
    connect(m_autoOpenChatCheck, &QCheckBox::toggled, m_autoOpenMinimizedCheck, &QCheckBox::setEnabled);

    // Without a record the page keeps its starting state: four unchecked boxes and "Ask me", as
    // the first item added to a combo box becomes current.
    if (options == nullptr)
        return;
    m_autoOpenChatCheck->setChecked(options->autoOpenChat);
    m_autoOpenMinimizedCheck->setChecked(options->autoOpenMinimized);
    m_blinkContactCheck->setChecked(options->blinkContact);
    m_onlineNotifyCheck->setChecked(options->notifyOnline);
    // findData() answers -1 for a mode the list does not hold; index 0 then shows "Ask me", and a
    // later apply() stores AuthAsk in place of the unknown value.
    const int mode = m_authModeCombo->findData(options->authMode);
    m_authModeCombo->setCurrentIndex(mode >= 0 ? mode : 0);
}

// A null record is answered with null and nothing is read.
RosterOptions* RosterOptionsWidget::apply(RosterOptions* options) const
{
    if (options == nullptr)
        return nullptr;
    // The minimise box counts whether or not it is enabled.
    options->autoOpenChat = m_autoOpenChatCheck->isChecked();
    options->autoOpenMinimized = m_autoOpenMinimizedCheck->isChecked();
    options->blinkContact = m_blinkContactCheck->isChecked();
    options->notifyOnline = m_onlineNotifyCheck->isChecked();
    options->authMode = m_authModeCombo->currentData().toInt();
    return options;
}
