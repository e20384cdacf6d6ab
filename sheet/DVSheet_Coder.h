#pragma once
// Codes the add-in's answers and change notices into relay messages and
// sends them through the attendant. Names go full width (256 units, no
// terminator); a longer name is not sent (logged), since a cut one would
// name another workbook. Lists and cells are already in the cell table.
//
// Threads: the relay channel loop's (its handler and its flush); no state.

#include <cstdint>
#include <string>

#include "ClientDBRequest.h"
#include "DVRelay_Attendant.h"

class DVSheet_Coder final : public DVRelay_AtCoder
{
public:
    // The attendant must outlive the coder.
    explicit DVSheet_Coder(DVRelay_Attendant* attendant) : DVRelay_AtCoder(attendant) {}

    // Each true when sent. An answer's value is 0, or 1 when the worksheet
    // side could not answer (the table then holds counts 0): every request
    // gets an answer, so the relay never waits out its time.
    bool SendWorkbooks(uint64_t value = 0);
    bool SendWorksheets(const std::wstring& workbook, uint64_t value = 0);
    bool SendContent(const ClientDBRequest& request, uint64_t value = 0);
    bool SendWorkbookChange();
    bool SendWorksheetChange(const std::wstring& workbook);
    bool SendContentChange(const std::wstring& workbook, const std::wstring& worksheet);

    // The message each operation sends; false for a name that does not fit.
    static bool BuildWorksheets(DVAI_InterMessage_t& message, const std::wstring& workbook, uint64_t value = 0);
    static bool BuildContent(DVAI_InterMessage_t& message, const ClientDBRequest& request, uint64_t value = 0);
    static bool BuildContentChange(DVAI_InterMessage_t& message, const std::wstring& workbook,
                                   const std::wstring& worksheet);

private:
    bool send(const DVAI_InterMessage_t& message);
};
