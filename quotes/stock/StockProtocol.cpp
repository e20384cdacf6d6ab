/*
 * Packs and unpacks the stock protocol's byte layouts: request and reply headers, the startup
 * header and variable-length integers. 16-bit fields are written low byte first, whatever the
 * host's order. Apart from Serialize, the encoders get no buffer size, so the caller must provide
 * the room; the decoders set their output only on success.
 */
#include "StockProtocol.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace StockProtocol {

namespace {

void putU16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// Fills 12 bytes. The length is written twice and counts from offset 10, so it includes the two
// command bytes.
void EncodeRequestHeader(const RequestHeader& header, uint8_t* out)
{
    out[0] = REQUEST_MAGIC;
    putU16(out + 1, header.number);
    out[3] = header.typeBytes[0];
    out[4] = header.typeBytes[1];
    out[5] = header.typeByte;
    putU16(out + 6, header.length);
    putU16(out + 8, header.length);
    putU16(out + 10, header.command);
}

// Needs only the first 8 bytes, and fewer give 0. A length of 2 gives 12, which may be more than
// is available yet.
std::size_t DeclaredRequestSize(const uint8_t* packet, std::size_t available)
{
    ByteReader in(packet, available);
    uint16_t length = 0;
    if (!in.Skip(6) || !in.ReadU16(length))
        return 0;
    return 10u + length;
}

// Fills 16 bytes; byte 9 is written as 0, and DecodeReplyHeader reads and drops it.
void EncodeReplyHeader(const ReplyHeader& header, uint8_t* out)
{
    std::memcpy(out, REPLY_MAGIC, 4);
    out[4] = header.flags;
    std::memcpy(out + 5, header.echo, 4);
    out[9] = 0;
    putU16(out + 10, header.command);
    putU16(out + 12, header.wireLength);
    putU16(out + 14, header.bodyLength);
}

bool DecodeReplyHeader(ByteReader& in, ReplyHeader& header)
{
    ReplyHeader h;
    uint8_t byte9 = 0;
    const bool ok = in.Skip(4) && in.ReadU8(h.flags) && in.ReadBytes(h.echo, 4) && in.ReadU8(byte9)
                    && in.ReadU16(h.command) && in.ReadU16(h.wireLength) && in.ReadU16(h.bodyLength);
    if (ok)
        header = h;
    return ok;
}

std::size_t EncodePackedNumber(int32_t n, uint8_t* out)
{
    // Negated as unsigned, so the lowest int32_t becomes 2^31 without overflow.
    const uint32_t v = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    std::size_t k = 0;
    uint8_t byte = static_cast<uint8_t>(v & 0x3F);
    if (n < 0)
        byte |= 0x40;
    // Continue while v >= 2^(6 + 7k) - 1; the fifth byte holds bits 27-31.
    uint64_t limit = (uint64_t{1} << 6) - 1;
    for (;;) {
        // The first byte holds the sign and six bits, later ones seven: 100 gives A4 01, -100
        // gives E4 01. The limit itself already continues, so 63 takes two bytes, BF 00.
        const bool more = k < MAX_PACKED_NUMBER_BYTES - 1 && v >= limit;
        out[k++] = more ? static_cast<uint8_t>(byte | 0x80) : byte;
        if (!more)
            return k;
        byte = static_cast<uint8_t>((v >> (6 + 7 * (k - 1))) & 0x7F);
        limit = (uint64_t{1} << (6 + 7 * k)) - 1;
    }
}

bool DecodePackedNumber(ByteReader& in, int32_t& value)
{
    uint8_t byte = 0;
    if (!in.ReadU8(byte))
        return false;
    const bool negative = (byte & 0x40) != 0;
    uint64_t magnitude = byte & 0x3F;
    std::size_t count = 1;
    unsigned shift = 6;
    while ((byte & 0x80) != 0) {
        if (count == MAX_PACKED_NUMBER_BYTES || !in.ReadU8(byte)) {
            in.Fail();
            return false;
        }
        magnitude |= static_cast<uint64_t>(byte & 0x7F) << shift;
        shift += 7;
        ++count;
    }
    // Five bytes can carry 34 bits, more than int32_t holds, so the range is checked before the
    // cast; the negative side reaches one further.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        in.Fail();
        return false;
    }
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

int32_t RoundHalfAway(double x, bool* clamped)
{
    // The conversion to int truncates toward zero, so the shifted value needs
    // no trunc of its own; a reply encodes 36 of these a record.
    constexpr double LIMIT = std::numeric_limits<int32_t>::max();
    const double shifted = x > 0 ? x + 0.5 : x - 0.5;
    bool outOfRange = false;
    int32_t result = 0;
    // NaN fails both comparisons and gives 0, reported as clamped. Results stay within plus or
    // minus 2147483647, so the lowest int32_t is never returned.
    if (shifted < LIMIT + 1 && shifted > -(LIMIT + 1)) {
        result = static_cast<int32_t>(shifted);
    } else {
        outOfRange = true;
        if (!std::isnan(x))
            result = shifted > 0 ? std::numeric_limits<int32_t>::max() : -std::numeric_limits<int32_t>::max();
    }
    if (clamped)
        *clamped = outOfRange;
    return result;
}

bool IsStockCode(const std::string& code)
{
    if (code.size() != CODE_LENGTH)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::size_t StartupRequestHeader::Serialize(uint8_t* buffer, std::size_t size) const
{
    // Refused before the first byte is written, so a short buffer never holds a partial header.
    if (buffer == nullptr || size < SIZE)
        return 0;
    buffer[0] = byte0;
    putU16(buffer + 1, counter);
    std::memcpy(buffer + 3, bytes3, 3);
    putU16(buffer + 6, length1);
    putU16(buffer + 8, length2);
    std::memcpy(buffer + 10, command, 2);
    putU16(buffer + 12, count);
    return SIZE;
}

} // namespace StockProtocol
