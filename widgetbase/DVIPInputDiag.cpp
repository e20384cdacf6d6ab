#include "DVIPInputDiag.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "GUIFunction.h"
#include "ViewConstants.h"

DVIPInputDiag::DVIPInputDiag(QWidget* /*parent*/) : DVECDiag(nullptr)
{
    setWindowTitle(tr("Set IP Window"));
    m_field = new QLineEdit(this);
    // Not an input mask: a mask's fixed three-digit fields show "127.0  .0  .1".
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(\\d{1,3}\\.){0,3}\\d{0,3}")), m_field));
    LayOutFieldRow(tr("IP input"), m_field, AddSureCancel(&DVIPInputDiag::Sure_SLOT, &DVIPInputDiag::Cancel_SLOT));
    setFixedSize(ViewConstants::IP_INPUT_SIZE);
}

void DVIPInputDiag::Sure_SLOT()
{
    // An untouched field confirms as the mask's empty text did.
    m_address = m_field->text().isEmpty() ? std::string("...") : QStrToStr(m_field->text());
    Confirm();
}

void DVIPInputDiag::Cancel_SLOT()
{
    Dismiss();
}
