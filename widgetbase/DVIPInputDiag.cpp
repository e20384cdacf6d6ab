#include "DVIPInputDiag.h"

#include <QLineEdit>

#include "GUIFunction.h"
#include "ViewConstants.h"

DVIPInputDiag::DVIPInputDiag(QWidget* /*parent*/) : DVECDiag(nullptr)
{
    setWindowTitle(tr("Set IP Window"));
    m_field = new QLineEdit(this);
    m_field->setInputMask(QStringLiteral("000.000.000.000"));
    LayOutFieldRow(tr("IP input"), m_field, AddSureCancel(&DVIPInputDiag::Sure_SLOT, &DVIPInputDiag::Cancel_SLOT));
    setFixedSize(ViewConstants::IP_INPUT_SIZE);
}

void DVIPInputDiag::Sure_SLOT()
{
    m_address = QStrToStr(m_field->text());
    Confirm();
}

void DVIPInputDiag::Cancel_SLOT()
{
    Dismiss();
}
