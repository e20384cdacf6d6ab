#pragma once
// The general-information record of one security: market, kind, code, name
// and a few per-security values. A plain value; any thread.

#include <cstdint>
#include <string>

#include "SecurityID_t.h"

struct GeneralInfo
{
    uint32_t market = 0;
    uint32_t kind = 0;
    std::string code;
    std::string secondCode;
    std::wstring name;
    int16_t value16 = 0;
    uint32_t volumeRatioBase = 0;
    float realValue = 0.0f;
    uint8_t flag = 0;
    int16_t lastValue16 = 0;

    GeneralInfo() = default;
    // A predefined entry of the Shanghai market.
    GeneralInfo(std::string codeIn, std::wstring nameIn)
        : market(2), kind(PREDEFINE_SC), code(std::move(codeIn)), name(std::move(nameIn))
    {
    }

    SecurityID_t id() const { return SecurityID_t(static_cast<int>(market), code); }
};
