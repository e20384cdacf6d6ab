/*
 * Keeps an exit code for dialogs that end by hiding: Confirm sets 0 and Dismiss sets 1.
 */
#include "DVECDiag.h"

#include <QGridLayout>
#include <QLabel>

DVECDiag::DVECDiag(QWidget* parent) : QDialog(parent) {}

DVECDiag::~DVECDiag() = default;

int DVECDiag::ExitCode() const
{
    return m_exitCode;
}

void DVECDiag::showEvent(QShowEvent* event)
{
    // Preset at each show, so a run ended by neither Confirm nor Dismiss counts as cancelled.
    m_exitCode = 1;
    QDialog::showEvent(event);
}

void DVECDiag::Confirm()
{
    m_exitCode = 0;
    hide();
}

void DVECDiag::Dismiss()
{
    m_exitCode = 1;
    hide();
}

QGridLayout* DVECDiag::LayOutFieldRow(const QString& labelText, QWidget* field, const SureCancel& buttons)
{
    auto* label = new QLabel(labelText, this);
    label->setBuddy(field);
    // Becomes the dialog's own layout, so a derived class must not install another.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, 0);
    layout->addWidget(field, 0, 1);
    layout->addWidget(buttons.sure, 1, 0);
    layout->addWidget(buttons.cancel, 1, 1);
    return layout;
}
