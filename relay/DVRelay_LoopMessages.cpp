/*
 * Turns loop-message codes into text for log lines and gives the loops access to the two payload
 * pools. The names are string literals, so a caller may keep the pointer and frees nothing. A pool
 * is picked by payload type alone, so the loop that acquires a payload and the loop that releases
 * it reach the same pool through these functions.
 */
#include "DVRelay_LoopMessages.h"

#include "PayloadPools.h"

const char* DVRelay_MessageName(int32_t code)
{
    // A code added to the enum needs its case here too, or its log line shows the default text.
    switch (code) {
    case MAINLOOP_PROGRAM_EXIT: return "MAINLOOP_PROGRAM_EXIT";
    case MAINLOOP_INITIAL: return "MAINLOOP_INITIAL";
    case GUIMLOOP_GET_AILOG_STREAM: return "GUIMLOOP_GET_AILOG_STREAM";
    case GUIMLOOP_SET_AILOG_STREAM: return "GUIMLOOP_SET_AILOG_STREAM";
    case GUIMLOOP_GET_ADLOG_STREAM: return "GUIMLOOP_GET_ADLOG_STREAM";
    case GUIMLOOP_SET_ADLOG_STREAM: return "GUIMLOOP_SET_ADLOG_STREAM";
    case GUIMLOOP_SHOW_SHEET: return "GUIMLOOP_SHOW_SHEET";
    case AIMLOOP_WORKBOOK_GET: return "AIMLOOP_WORKBOOK_GET";
    case AIMLOOP_WORKSHEET_GET: return "AIMLOOP_WORKSHEET_GET";
    case AIMLOOP_CONTENT_GET: return "AIMLOOP_CONTENT_GET";
    case AIMLOOP_WORKBOOK_SET: return "AIMLOOP_WORKBOOK_SET";
    case AIMLOOP_WORKSHEET_SET: return "AIMLOOP_WORKSHEET_SET";
    case AIMLOOP_WORKBOOK_CHANGE: return "AIMLOOP_WORKBOOK_CHANGE";
    case AIMLOOP_WORKSHEET_CHANGE: return "AIMLOOP_WORKSHEET_CHANGE";
    case AIMLOOP_CONTENT_CHANGE: return "AIMLOOP_CONTENT_CHANGE";
    case AIMLOOP_AIAVAILABLE_CHANGE: return "AIMLOOP_AIAVAILABLE_CHANGE";
    default: return "Message not defined";
    }
}

MessageDataPool<std::wstring>& DVRelay_StringPool()
{
    return PayloadPool<std::wstring>();
}

MessageDataPool<DVRelay_NamePair>& DVRelay_PairPool()
{
    return PayloadPool<DVRelay_NamePair>();
}
