#pragma once
// Stands in for the general page of the chat options dialog until the chat
// dialogs exist (they replace it): a plain form of the five options the page
// edits. GUI thread only.

#include <QWidget>

#include "GeneralOptions.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class GeneralOptionsWidget final : public QWidget
{
    Q_OBJECT

public:
    GeneralOptionsWidget(const GeneralOptions& options, QWidget* parent);

    // Writes display-name, status-message, priority, events-sound and
    // blink-trayicon into options; autostart stays as it is.
    void save(GeneralOptions& options) const;

    QLineEdit* displayNameEdit() const { return m_displayName; }
    QLineEdit* statusMessageEdit() const { return m_statusMessage; }
    QSpinBox* prioritySpin() const { return m_priority; }
    QCheckBox* eventsSoundBox() const { return m_eventsSound; }
    QCheckBox* blinkTrayIconBox() const { return m_blinkTrayIcon; }

private:
    QLineEdit* m_displayName;
    QLineEdit* m_statusMessage;
    QSpinBox* m_priority;
    QCheckBox* m_eventsSound;
    QCheckBox* m_blinkTrayIcon;
};
