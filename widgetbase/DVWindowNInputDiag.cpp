/*
 * Asks for a window name and keeps it as a wide string on Sure.
 */
#include "DVWindowNInputDiag.h"

#include <QLineEdit>

#include "GUIFunction.h"
#include "ViewConstants.h"

DVWindowNInputDiag::DVWindowNInputDiag(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Set Fetion Window"));
    m_field = new QLineEdit(this);
    LayOutFieldRow(tr("Window name input"), m_field, AddSureCancel(&DVWindowNInputDiag::Sure_SLOT, &DVWindowNInputDiag::Cancel_SLOT));
    setFixedSize(ViewConstants::SMALL_INPUT_SIZE);
}

void DVWindowNInputDiag::SetWindowName(const std::wstring& name)
{
    m_windowName = name;
    // An empty name empties the stored one but leaves the field's text as a suggestion.
    if (!name.empty())
        m_field->setText(WStrToQStr(name));
}

void DVWindowNInputDiag::Sure_SLOT()
{
    // No check is made: an empty field confirms an empty name.
    m_windowName = QStrToWStr(m_field->text());
    Confirm();
}

void DVWindowNInputDiag::Cancel_SLOT()
{
    Dismiss();
}
