/*
 * Compares, orders and resets general-information records, and derives a security's identifier
 * from its record.
 */
#include "GeneralInfo.h"

#include <cmath>

namespace {

constexpr float LIST_REAL_TOLERANCE = 0.0001f;

} // namespace

void GeneralInfo::Clear()
{
    // Saved first, because the assignment resets every member.
    const int16_t keep = contractNo;
    *this = GeneralInfo();
    contractNo = keep;
}

bool operator==(const GeneralInfo& a, const GeneralInfo& b)
{
    return a.serverMarket == b.serverMarket && a.market == b.market && a.kind == b.kind && a.code == b.code &&
           a.spell == b.spell && a.name == b.name && a.listWord == b.listWord && a.volumeBase == b.volumeBase &&
           std::fabs(a.listReal - b.listReal) < LIST_REAL_TOLERANCE;
}

bool operator!=(const GeneralInfo& a, const GeneralInfo& b) { return !(a == b); }

// Looks at code and name only, so records that differ just in market are equivalent here though
// unequal under ==.
bool operator<(const GeneralInfo& a, const GeneralInfo& b)
{
    if (a.code != b.code)
        return a.code < b.code;
    return a.name < b.name;
}

SecurityID_t SecurityIDFromInfo(const GeneralInfo& info)
{
    return SecurityID_t(static_cast<int>(info.market), info.code);
}
