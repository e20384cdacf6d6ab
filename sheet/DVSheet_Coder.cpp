/*
 * Fills one relay message per answer or change notice and passes it to the attendant. The Build
 * functions set type, value and names without sending, so they need no attendant; the Send methods
 * build a local message and send it only if every name fitted. A false result therefore means
 * either a refused name, which is logged here, or a failed send.
 */
#include "DVSheet_Coder.h"

#include <algorithm>
#include <cstring>

#include "InterMessageCodes.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSheet_Coder";

// The log shows just the first 64 units, as a refused name is longer than the field.
bool setCoderWorkbook(DVAI_InterMessage_t& message, const std::wstring& workbook)
{
    if (message.SetWorkbookFull(workbook))
        return true;
    ELWLOG(::Logger::LOG_ERROR, L"Workbook name too long, not sent: " << workbook.substr(0, 64) << L"...");
    return false;
}

bool setCoderWorksheet(DVAI_InterMessage_t& message, const std::wstring& worksheet)
{
    if (message.SetWorksheetFull(worksheet))
        return true;
    ELWLOG(::Logger::LOG_ERROR, L"Worksheet name too long, not sent: " << worksheet.substr(0, 64) << L"...");
    return false;
}

} // namespace

bool DVSheet_Coder::BuildWorksheets(DVAI_InterMessage_t& message, const std::wstring& workbook, uint64_t value)
{
    message.type = MES_AI_WORKSHEETS;
    message.value = value;
    return setCoderWorkbook(message, workbook);
}

// The request's database travels as the workbook, its sheet as the worksheet and its server as the
// detail text. After a false result the message is only partly filled and must not be sent.
bool DVSheet_Coder::BuildContent(DVAI_InterMessage_t& message, const ClientDBRequest& request, uint64_t value)
{
    message.type = MES_AI_CONTENT;
    message.value = value;
    // The worksheet is not tried once the workbook is refused, so one bad request logs one error.
    if (!setCoderWorkbook(message, request.database) || !setCoderWorksheet(message, request.sheet))
        return false;
    // The requester's text goes back as it came, up to the field's width.
    std::memset(message.detail, 0, sizeof(message.detail));
    // The field was zeroed first, so nothing stale follows a shorter text. A longer one is cut,
    // and a text that fills the field has no terminator.
    std::memcpy(message.detail, request.server.data(), std::min(request.server.size(), sizeof(message.detail)));
    return true;
}

bool DVSheet_Coder::BuildContentChange(DVAI_InterMessage_t& message, const std::wstring& workbook,
                                       const std::wstring& worksheet)
{
    message.type = MES_AI_CONTENT_CHANGE;
    message.value = 0;
    return setCoderWorkbook(message, workbook) && setCoderWorksheet(message, worksheet);
}

bool DVSheet_Coder::send(const DVAI_InterMessage_t& message)
{
    return m_attendant->Send(message);
}

bool DVSheet_Coder::SendWorkbooks(uint64_t value)
{
    DVAI_InterMessage_t message;
    message.type = MES_AI_WORKBOOKS;
    message.value = value;
    return send(message);
}

bool DVSheet_Coder::SendWorksheets(const std::wstring& workbook, uint64_t value)
{
    DVAI_InterMessage_t message;
    return BuildWorksheets(message, workbook, value) && send(message);
}

// The && keeps a message whose build failed from reaching send; the other methods that carry names
// rely on the same order.
bool DVSheet_Coder::SendContent(const ClientDBRequest& request, uint64_t value)
{
    DVAI_InterMessage_t message;
    return BuildContent(message, request, value) && send(message);
}

bool DVSheet_Coder::SendWorkbookChange()
{
    DVAI_InterMessage_t message;
    message.type = MES_AI_WORKBOOK_CHANGE;
    return send(message);
}

// Set here instead of in a Build function: the notice needs only its type and the workbook whose
// sheets changed.
bool DVSheet_Coder::SendWorksheetChange(const std::wstring& workbook)
{
    DVAI_InterMessage_t message;
    message.type = MES_AI_WORKSHEET_CHANGE;
    return setCoderWorkbook(message, workbook) && send(message);
}

bool DVSheet_Coder::SendContentChange(const std::wstring& workbook, const std::wstring& worksheet)
{
    DVAI_InterMessage_t message;
    return BuildContentChange(message, workbook, worksheet) && send(message);
}
