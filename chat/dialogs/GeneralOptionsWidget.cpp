/*
 * Lays out the page in three group boxes and moves five settings between a GeneralOptions record
 * and the controls. The constructor reads the record once and keeps no reference to it; from then
 * on the controls hold the state, until save copies them into the record the caller passes.
 */
#include "GeneralOptionsWidget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ChatConfig.h"

namespace {

// Passing the box to the constructor installs the layout on it and gives the box ownership, so
// callers only add widgets.
QVBoxLayout* generalGroupLayout(QGroupBox* box)
{
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    return layout;
}

} // namespace

// The controls are first children of the page; adding them to a group's layout makes that group
// box their parent. Qt's parent ownership frees them, so the class needs no destructor.
GeneralOptionsWidget::GeneralOptionsWidget(const GeneralOptions& options, QWidget* parent)
    : QWidget(parent),
      m_displayNameEdit(new QLineEdit(this)),
      m_statusMessageEdit(new QLineEdit(this)),
      m_prioritySpinBox(new QSpinBox(this)),
      m_eventsSoundCheck(new QCheckBox(tr("Play &sound"), this)),
      m_blinkTrayIconCheck(new QCheckBox(tr("&Blink icon on the system tray"), this))
{
    setObjectName(QStringLiteral("GeneralOptionsWidget"));
    resize(404, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(9, 9, 9, 9);

    auto* personal = new QGroupBox(tr("Personal Information"), this);
    personal->setAlignment(Qt::AlignLeft);
    personal->setFlat(true);
    QVBoxLayout* personalLayout = generalGroupLayout(personal);
    // The buddy lets the label's underlined letter move the focus to the edit below it, which has
    // no text of its own for a shortcut.
    auto* nameLabel = new QLabel(tr("Enter your &display name (only displayed locally):"), personal);
    nameLabel->setBuddy(m_displayNameEdit);
    auto* statusLabel = new QLabel(tr("Enter your status &message which can be seen by your contacts:"), personal);
    statusLabel->setBuddy(m_statusMessageEdit);
    m_displayNameEdit->setObjectName(QStringLiteral("displayNameEdit"));
    m_statusMessageEdit->setObjectName(QStringLiteral("statusMessageEdit"));
    personalLayout->addWidget(nameLabel);
    personalLayout->addWidget(m_displayNameEdit);
    personalLayout->addWidget(statusLabel);
    personalLayout->addWidget(m_statusMessageEdit);
    layout->addWidget(personal);

    auto* events = new QGroupBox(tr("When events arrive:"), this);
    QVBoxLayout* eventsLayout = generalGroupLayout(events);
    m_eventsSoundCheck->setObjectName(QStringLiteral("eventsSoundCheck"));
    m_blinkTrayIconCheck->setObjectName(QStringLiteral("blinkTrayIconCheck"));
    eventsLayout->addWidget(m_eventsSoundCheck);
    eventsLayout->addWidget(m_blinkTrayIconCheck);
    layout->addWidget(events);

    auto* advanced = new QGroupBox(tr("Advanced"), this);
    advanced->setFlat(true);
    QVBoxLayout* advancedLayout = generalGroupLayout(advanced);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->setSpacing(6);
    priorityRow->setContentsMargins(0, 0, 0, 0);
    auto* priorityLabel = new QLabel(tr("Resource &Priority:"), advanced);
    priorityLabel->setBuddy(m_prioritySpinBox);
    m_prioritySpinBox->setObjectName(QStringLiteral("prioritySpinBox"));
    // The range has to be set before the value is filled in below, because a spin box clips to the
    // range it has at that moment. A stored priority of -5 shows as 0, and save then writes 0.
    m_prioritySpinBox->setRange(0, MAX_CHAT_PRIORITY);
    priorityRow->addWidget(priorityLabel);
    priorityRow->addWidget(m_prioritySpinBox);
    priorityRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    advancedLayout->addLayout(priorityRow);
    layout->addWidget(advanced);
    // This spacer takes the spare height, so the groups stay together at the top when the page
    // grows.
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The fields were made before their group boxes: the order is set, not implied.
    setTabOrder(m_displayNameEdit, m_statusMessageEdit);
    // Each call places its second widget after its first, so the calls follow the chain from top
    // to bottom; a new control has to be linked in at its place.
    setTabOrder(m_statusMessageEdit, m_eventsSoundCheck);
    setTabOrder(m_eventsSoundCheck, m_blinkTrayIconCheck);
    setTabOrder(m_blinkTrayIconCheck, m_prioritySpinBox);

    m_displayNameEdit->setText(options.displayName);
    m_statusMessageEdit->setText(options.statusMessage);
    m_prioritySpinBox->setValue(options.priority);
    m_eventsSoundCheck->setChecked(options.eventsSound);
    m_blinkTrayIconCheck->setChecked(options.blinkTrayIcon);
    // A setFocus on the page itself, as OptionsDialog does for its opening page, lands in the
    // display name edit.
    setFocusProxy(m_displayNameEdit);
}

// Overwrites the five values without comparing or checking them: texts are taken as typed, empty
// ones included, and the priority is already within the spin box's range.
void GeneralOptionsWidget::save(GeneralOptions& options) const
{
    options.displayName = m_displayNameEdit->text();
    options.statusMessage = m_statusMessageEdit->text();
    options.priority = m_prioritySpinBox->value();
    options.eventsSound = m_eventsSoundCheck->isChecked();
    options.blinkTrayIcon = m_blinkTrayIconCheck->isChecked();
}
