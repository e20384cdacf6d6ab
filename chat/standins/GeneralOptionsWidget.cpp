/*
 * Fills a form of edits, a spin box and check boxes from a GeneralOptions and copies their state
 * back on save(). Nothing is written while the user edits, so dropping the widget without save()
 * leaves the options as they were.
 */
#include "GeneralOptionsWidget.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "ChatConfig.h"

GeneralOptionsWidget::GeneralOptionsWidget(const GeneralOptions& options, QWidget* parent)
    : QWidget(parent),
      m_displayName(new QLineEdit(options.displayName, this)),
      m_statusMessage(new QLineEdit(options.statusMessage, this)),
      m_priority(new QSpinBox(this)),
      m_eventsSound(new QCheckBox(tr("Play &sounds on events"), this)),
      m_blinkTrayIcon(new QCheckBox(tr("&Blink the tray icon while events wait"), this))
{
    setWindowTitle(tr("General"));
    // The range must be set before the value: a spin box clamps setValue() to its current range, 0
    // to 99 by default. A stored priority outside 0..MAX_CHAT_PRIORITY is shown, and saved back,
    // as the nearer end.
    m_priority->setRange(0, MAX_CHAT_PRIORITY);
    m_priority->setValue(options.priority);
    m_eventsSound->setChecked(options.eventsSound);
    m_blinkTrayIcon->setChecked(options.blinkTrayIcon);
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Display name:"), m_displayName);
    form->addRow(tr("S&tatus message:"), m_statusMessage);
    form->addRow(tr("&Priority:"), m_priority);
    form->addRow(m_eventsSound);
    form->addRow(m_blinkTrayIcon);
}

void GeneralOptionsWidget::save(GeneralOptions& options) const
{
    options.displayName = m_displayName->text();
    options.statusMessage = m_statusMessage->text();
    options.priority = m_priority->value();
    options.eventsSound = m_eventsSound->isChecked();
    options.blinkTrayIcon = m_blinkTrayIcon->isChecked();
}
