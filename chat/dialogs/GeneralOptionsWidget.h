#pragma once
// The options dialog's "Application" page: the chat main window's display
// name, status message, event notifications and resource priority. The
// window builds it from its options and reads it back with save(). GUI
// thread only.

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

    // Writes the five fields of the page into options; autostart stays.
    void save(GeneralOptions& options) const;

    QLineEdit* displayNameEdit() const { return m_displayNameEdit; }
    QLineEdit* statusMessageEdit() const { return m_statusMessageEdit; }
    QSpinBox* prioritySpinBox() const { return m_prioritySpinBox; }
    QCheckBox* eventsSoundCheck() const { return m_eventsSoundCheck; }
    QCheckBox* blinkTrayIconCheck() const { return m_blinkTrayIconCheck; }

private:
    QLineEdit* m_displayNameEdit;
    QLineEdit* m_statusMessageEdit;
    QSpinBox* m_prioritySpinBox;
    QCheckBox* m_eventsSoundCheck;
    QCheckBox* m_blinkTrayIconCheck;
};
