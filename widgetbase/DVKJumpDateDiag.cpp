/*
 * Asks for a day as a plain number and keeps it on Sure.
 */
#include "DVKJumpDateDiag.h"

#include <QIntValidator>
#include <QLineEdit>

namespace {
constexpr int FIRST_DATE = 19901201;
constexpr int LAST_DATE = 99999999;
} // namespace

DVKJumpDateDiag::DVKJumpDateDiag(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("K Jump"));
    m_field = new QLineEdit(this);
    m_field->setValidator(new QIntValidator(FIRST_DATE, LAST_DATE, m_field));
    LayOutFieldRow(tr("Day"), m_field, AddSureCancel(&DVKJumpDateDiag::Sure_SLOT, &DVKJumpDateDiag::Cancel_SLOT));
}

void DVKJumpDateDiag::Sure_SLOT()
{
    bool ok = false;
    const uint date = m_field->text().toUInt(&ok);
    // The validator lets a half-typed 1990 stand as unfinished, and it is stored as 1990; empty
    // text or a number above LAST_DATE gives 0.
    m_date = ok && date <= static_cast<uint>(LAST_DATE) ? static_cast<int>(date) : 0;
    Confirm();
}

void DVKJumpDateDiag::Cancel_SLOT()
{
    Dismiss();
}
