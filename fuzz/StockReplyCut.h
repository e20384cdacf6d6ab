#pragma once
// The stock reply targets' check that a decoder reads no further than the
// body its header declares: the same packet cut there must decode the same.

#include <cstdint>
#include <vector>

#include "ByteReader.h"
#include "StockProtocol.h"

namespace DVFuzz {

// The packet cut to the header and the body it declares; false when the
// packet does not hold that much.
inline bool CutReplyToBody(const uint8_t* packet, std::size_t length, std::vector<uint8_t>& cut, uint16_t& bodyLength)
{
    ByteReader in(packet, length);
    StockProtocol::ReplyHeader header;
    if (!StockProtocol::DecodeReplyHeader(in, header) || header.bodyLength > in.Remaining())
        return false;
    bodyLength = header.bodyLength;
    cut.assign(packet, packet + StockProtocol::REPLY_HEADER_SIZE + header.bodyLength);
    return true;
}

} // namespace DVFuzz
