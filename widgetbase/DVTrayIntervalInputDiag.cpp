/*
 * Asks for an interval and keeps it as an int once Sure has read it.
 */
#include "DVTrayIntervalInputDiag.h"

#include <QLineEdit>

#include "CommonFunction.h"
#include "ELException.h"
#include "GUIFunction.h"
#include "ViewConstants.h"

DVTrayIntervalInputDiag::DVTrayIntervalInputDiag(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Tray Interval"));
    m_field = new QLineEdit(this);
    // The mask allows up to five digits, none of them required, so 99999 is the largest entry. The
    // 600 is only shown: Interval() stays 0 until SetInterval() or Sure.
    m_field->setInputMask(QStringLiteral("00000"));
    m_field->setText(QStringLiteral("600"));
    LayOutFieldRow(tr("Tray interval"), m_field, AddSureCancel(&DVTrayIntervalInputDiag::Sure_SLOT, &DVTrayIntervalInputDiag::Cancel_SLOT));
    setFixedSize(ViewConstants::SMALL_INPUT_SIZE);
}

void DVTrayIntervalInputDiag::SetInterval(int interval)
{
    m_interval = interval;
    m_field->setText(QString::number(interval));
}

void DVTrayIntervalInputDiag::Sure_SLOT()
{
    // The reader throws on an empty text; that never leaves a slot.
    try {
        m_interval = CommonFunction::StrToINT(QStrToStr(m_field->text()));
    } catch (const ELException&) {
        // The throw came before the assignment, so the earlier interval is kept.
        return;
    }
    Confirm();
}

void DVTrayIntervalInputDiag::Cancel_SLOT()
{
    Dismiss();
}
