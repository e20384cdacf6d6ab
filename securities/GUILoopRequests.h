#pragma once
// The payloads that only the GUI loop consumes, sent by the interface loop on
// behalf of other programs: a line for a named log page, and an investment
// advice to publish. Plain records, taken from their program pools
// (PayloadPools.h); every taker sets each field.

#include <string>

// DVGUIMLOOP_GUILOG: the page's name (its tab title) and the text.
struct AppendLogRequest
{
    std::wstring title;
    std::wstring text;
};

// DVGUIMLOOP_SEND_ADVICE: the recipient (empty: every contact), the title and
// the text.
struct AdviceRequest
{
    std::wstring recipient;
    std::wstring title;
    std::wstring text;
};
