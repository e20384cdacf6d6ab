#pragma once
// Writers of the request fields the per-security fillers rewrite in their
// request buffers: little-endian numbers, the wire market and the six code
// bytes. Stateless; any thread.
//
//   FillerRequest::PutLe16(request + 1, NextRequestNumber());
//   FillerRequest::PutCode(request + 14, security->GetCode());

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "SecurityID_t.h"
#include "StockProtocol.h"

namespace FillerRequest {

inline void PutLe16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline void PutLe32(uint8_t* at, uint32_t value)
{
    PutLe16(at, value & 0xFFFF);
    PutLe16(at + 2, value >> 16);
}

// Six bytes; a shorter code is zero-padded, a longer one cut.
inline void PutCode(uint8_t* at, const std::string& code)
{
    std::memset(at, 0, StockProtocol::CODE_LENGTH);
    std::memcpy(at, code.data(), std::min(code.size(), StockProtocol::CODE_LENGTH));
}

// Only the two exchanges have a market byte on the wire.
inline bool HasWireMarket(int market) { return market == SZ || market == SH; }

} // namespace FillerRequest
