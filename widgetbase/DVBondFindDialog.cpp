/*
 * Asks for a bond code and keeps it as text for the caller. Showing the dialog clears the kept
 * code, Confirm fills it, and Cancel leaves it empty, so a code from an earlier run cannot be
 * taken for a new one.
 */
#include "DVBondFindDialog.h"

#include <climits>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "GUIFunction.h"

DVBondFindDialog::DVBondFindDialog(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Search"));
    auto* label = new QLabel(tr("Code"), this);
    m_field = new QLineEdit(this);
    m_field->setValidator(new QIntValidator(INT_MIN, INT_MAX, m_field));
    label->setBuddy(m_field);

    const SureCancel buttons = AddSureCancel(&DVBondFindDialog::Confirm, &DVBondFindDialog::Cancel);
    buttons.sure->setDefault(true);
    buttons.cancel->setCheckable(true);
    buttons.cancel->setAutoDefault(false);
    auto* box = new QDialogButtonBox(Qt::Horizontal, this);
    // ActionRole raises neither accepted nor rejected of the box, so the buttons act through their
    // own slots.
    box->addButton(buttons.sure, QDialogButtonBox::ActionRole);
    box->addButton(buttons.cancel, QDialogButtonBox::ActionRole);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_field, 0, 1);
    layout->addWidget(box, 1, 1);
}

void DVBondFindDialog::Confirm()
{
    // Read before the field is cleared, and as text, so leading zeros are kept.
    m_code = QStrToStr(m_field->displayText());
    m_field->clear();
    DVECDiag::Confirm();
}

void DVBondFindDialog::Cancel()
{
    m_field->clear();
    Dismiss();
}

void DVBondFindDialog::showEvent(QShowEvent* event)
{
    m_code.clear();
    m_field->setFocus();
    DVECDiag::showEvent(event);
}
