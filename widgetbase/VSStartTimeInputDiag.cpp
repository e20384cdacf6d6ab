/*
 * Asks for a start time as "hh-mm" and keeps it as minutes of the day. Sure_SLOT passes the
 * field's text to StartTimeOf and, unless the result is empty, stores it and confirms; Cancel_SLOT
 * dismisses and leaves the stored value alone.
 */
#include "VSStartTimeInputDiag.h"

#include <QLineEdit>

#include "CommonFunction.h"
#include "ELException.h"
#include "GUIFunction.h"
#include "ViewConstants.h"

namespace {
constexpr int FIRST_HOUR = 9;
constexpr int LAST_HOUR = 15;
// 60 is accepted as it always was: "09-60" is 10:00.
constexpr int LAST_MINUTE = 60;
} // namespace

VSStartTimeInputDiag::VSStartTimeInputDiag(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Start Time"));
    m_field = new QLineEdit(this);
    // The mask keeps the "-" in the field's text, which StartTimeOf needs to split it.
    m_field->setInputMask(QStringLiteral("00-00"));
    m_field->setText(QStringLiteral("09-30"));
    LayOutFieldRow(tr("Start Time"), m_field, AddSureCancel(&VSStartTimeInputDiag::Sure_SLOT, &VSStartTimeInputDiag::Cancel_SLOT));
    setFixedSize(ViewConstants::SMALL_INPUT_SIZE);
}

std::optional<int> VSStartTimeInputDiag::StartTimeOf(const std::string& text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    int hour = 0;
    int minute = 0;
    try {
        hour = CommonFunction::StrToINT(text.substr(0, dash));
        minute = CommonFunction::StrToINT(text.substr(dash + 1));
    } catch (const ELException&) {
        // Zero is a value, not an empty result, so Sure_SLOT still confirms with it.
        return 0;
    }
    if (hour < FIRST_HOUR || hour > LAST_HOUR || minute < 0 || minute > LAST_MINUTE)
        return 0;
    // "09-30" gives 9 * 60 + 30 = 570; the largest result is 960, from "15-60".
    return hour * 60 + minute;
}

void VSStartTimeInputDiag::Sure_SLOT()
{
    const std::optional<int> minutes = StartTimeOf(QStrToStr(m_field->text()));
    if (!minutes)
        return;
    m_startTime = *minutes;
    Confirm();
}

void VSStartTimeInputDiag::Cancel_SLOT()
{
    Dismiss();
}
