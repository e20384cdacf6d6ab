#pragma once
// The relay's own loop-message codes (a vocabulary apart from
// MessageCodes.h: only the relay's four loops use it), their names for log
// lines, and the two payloads they carry. Constants; any thread.
//
//   DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
//   names->first = workbook;               // set both: old content stays
//   names->second = worksheet;
//   masterLoop->SendMessage(AIMLOOP_CONTENT_GET, id, names);
//   // the add-in loop releases the pair
//
// Payload rule: the loop that consumes a message releases its payload; a
// loop that passes the payload on in a new message does not, the last one
// does (AIMLOOP_WORKSHEET_CHANGE's string becomes AIMLOOP_WORKSHEET_GET's).

#include <cstdint>
#include <string>
#include <utility>

#include "MessageDataPool.h"

enum DVRelay_LoopMessage : int32_t {
    // Sent synchronously along the chain GUI, add-in, form-service loop; value 0, no data.
    MAINLOOP_PROGRAM_EXIT = 1,
    MAINLOOP_INITIAL = 2,
    // Log streams: the GET codes carry nothing, the SET codes a std::wostream*
    // owned by the window's log page (null detaches the writer).
    GUIMLOOP_GET_AILOG_STREAM = 257,
    GUIMLOOP_SET_AILOG_STREAM = 258,
    GUIMLOOP_GET_ADLOG_STREAM = 259,
    GUIMLOOP_SET_ADLOG_STREAM = 260,
    // The window's double-click, to the GUI loop: value add-in id, data a
    // pooled pair; the GUI loop fetches on its own thread, then shows the sheet.
    GUIMLOOP_SHOW_SHEET = 261,
    // Value the add-in id throughout.
    AIMLOOP_WORKBOOK_GET = 513,        // no data
    AIMLOOP_WORKSHEET_GET = 514,       // pooled wide string: workbook
    AIMLOOP_CONTENT_GET = 515,         // pooled pair: workbook, worksheet
    AIMLOOP_WORKBOOK_SET = 516,        // no data
    AIMLOOP_WORKSHEET_SET = 517,       // pooled wide string: workbook
    AIMLOOP_WORKBOOK_CHANGE = 519,     // no data
    AIMLOOP_WORKSHEET_CHANGE = 520,    // pooled wide string: workbook
    AIMLOOP_CONTENT_CHANGE = 521,      // pooled pair: workbook, worksheet
    AIMLOOP_AIAVAILABLE_CHANGE = 522,  // no data
};

// "MAINLOOP_INITIAL" and so on; "Message not defined" for any other code
// (518 included: the numbers skip it).
const char* DVRelay_MessageName(int32_t code);

// Workbook name, worksheet name.
using DVRelay_NamePair = std::pair<std::wstring, std::wstring>;

// The program's pools of the two payloads (ProgramPayloadPools).
MessageDataPool<std::wstring>& DVRelay_StringPool();
MessageDataPool<DVRelay_NamePair>& DVRelay_PairPool();
