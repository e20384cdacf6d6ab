#pragma once
// Codes the add-in's answers and change notices into relay messages and
// sends them through the attendant. Names go full width (256 units, no
// terminator); a longer name is not sent (logged), since a cut one would
// name another workbook. Lists and cells are already in the cell table.
//
// Threads: the relay channel loop's (its handler and its flush); no state.

#include <string>

#include "ClientDBRequest.h"
#include "DVRelay_Attendant.h"

class DVSheet_Coder final : public DVRelay_AtCoder
{
public:
    // The attendant must outlive the coder.
    explicit DVSheet_Coder(DVRelay_Attendant* attendant) : DVRelay_AtCoder(attendant) {}

    // Each true when sent.
    bool SendWorkbooks();
    bool SendWorksheets(const std::wstring& workbook);
    bool SendContent(const ClientDBRequest& request);
    bool SendWorkbookChange();
    bool SendWorksheetChange(const std::wstring& workbook);
    bool SendContentChange(const std::wstring& workbook, const std::wstring& worksheet);

    // The message each operation sends; false for a name that does not fit.
    static bool BuildWorksheets(DVAI_InterMessage_t& message, const std::wstring& workbook);
    static bool BuildContent(DVAI_InterMessage_t& message, const ClientDBRequest& request);
    static bool BuildContentChange(DVAI_InterMessage_t& message, const std::wstring& workbook,
                                   const std::wstring& worksheet);

private:
    bool send(const DVAI_InterMessage_t& message);
};
