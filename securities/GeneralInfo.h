#pragma once
// The general-information record of one security (identity, kind, code,
// name, search spelling and the values the quote server sends with its code
// list) and the range answer of the holders' index lookups. Plain values; any
// thread.

#include <cstdint>
#include <string>

#include "SecurityID_t.h"

struct GeneralInfo
{
    uint32_t market = SH;
    uint32_t kind = STOCKA;
    std::string code;
    std::string spell;        // lower-case letters and digits, pinyin initials of the name
    std::wstring name;
    uint16_t listWord = 0;    // kept as the code list gave it
    uint32_t volumeBase = 0;  // divisor of the volume ratio
    float listReal = 0.0f;    // kept bit for bit; not in the code-list files
    uint8_t serverMarket = 0; // futures: low byte of the server's market code
    int16_t contractNo = 0;   // futures: the server's contract number

    GeneralInfo() = default;
    // A predefined entry: market 2, kind PREDEFINE_SC, no spelling, numbers 0.
    GeneralInfo(std::string codeIn, std::wstring nameIn)
        : kind(PREDEFINE_SC), code(std::move(codeIn)), name(std::move(nameIn))
    {
    }

    // Back to the default record; contractNo stays, only the futures parser sets it.
    void Clear();
};

// All members but contractNo; listReal within 0.0001.
bool operator==(const GeneralInfo& a, const GeneralInfo& b);
bool operator!=(const GeneralInfo& a, const GeneralInfo& b);
// By code, then by name.
bool operator<(const GeneralInfo& a, const GeneralInfo& b);

// The identifier every holder hands out: the record's market and code.
SecurityID_t SecurityIDFromInfo(const GeneralInfo& info);

// Positions first to last, inclusive, of one sorted table; -1 and -1 when
// nothing matches. listKind names the table (0 and 1 the holders' tables 1
// and 2, 2 and 3 the stock holder's Shanghai and Shenzhen tables).
struct PositionRange
{
    int first = -1;
    int last = -1;
    int listKind = 0;

    bool Empty() const { return first < 0 || last < first; }
};
