/*
 * Copies contract codes into fixed-width request fields, refusing those too long, and cuts market
 * codes to their low byte.
 */
#include "FuturesProtocol.h"

#include <cstring>

#include "SecurityID_t.h"

namespace FuturesProtocol {

bool PutCode(uint8_t* field, std::size_t width, const std::string& code)
{
    if (code.size() > width)
        return false;
    std::memcpy(field, code.data(), code.size());
    return true;
}

uint8_t MarketByte(int market) { return static_cast<uint8_t>(ToFuturesMarketCode(market) & 0xFF); }

} // namespace FuturesProtocol
