/*
 * Converts between NTP's wire format and host integers, and between its fixed-point formats.
 * Encoding writes at fixed offsets into the caller's buffer while decoding reads in sequence, so
 * both must keep the same field order. Results the 32-bit short form cannot hold are clamped
 * instead of wrapping.
 */
#include "NtpProtocol.h"

#include <limits>

#include "ByteReader.h"

namespace Ntp {
namespace {

void putUInt64(uint8_t* out, uint64_t value)
{
    PutUInt32(out, static_cast<uint32_t>(value >> 32));
    PutUInt32(out + 4, static_cast<uint32_t>(value));
}

} // namespace

void PutUInt32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

void EncodeHeader(const Header& header, uint8_t* out)
{
    // Three fields share this byte: leap in the top two bits, version in the next three, mode in
    // the lowest three. Leap 3, version 4 and mode 3 give 0xC0 | 0x20 | 0x03 = 0xE3. The masks
    // keep an oversized field out of its neighbour.
    out[0] = static_cast<uint8_t>(((header.leap & 3u) << 6) | ((header.version & 7u) << 3) | (header.mode & 7u));
    out[1] = header.stratum;
    out[2] = static_cast<uint8_t>(header.poll);
    out[3] = static_cast<uint8_t>(header.precision);
    PutUInt32(out + 4, static_cast<uint32_t>(header.rootDelay));
    PutUInt32(out + 8, header.rootDispersion);
    PutUInt32(out + 12, header.referenceId);
    putUInt64(out + 16, header.referenceTime);
    putUInt64(out + 24, header.originTime);
    putUInt64(out + 32, header.receiveTime);
    putUInt64(out + 40, header.transmitTime);
}

bool DecodeHeader(const uint8_t* data, std::size_t length, Header& header)
{
    ByteReader in(data, length);
    // Reading into a local first leaves the caller's header as it was when the packet is short.
    // Bytes after the 48th, such as a digest, are ignored.
    Header decoded;
    uint8_t first = 0;
    uint8_t poll = 0;
    uint8_t precision = 0;
    uint32_t rootDelay = 0;
    if (!in.ReadU8(first) || !in.ReadU8(decoded.stratum) || !in.ReadU8(poll) || !in.ReadU8(precision) ||
        !in.ReadU32BE(rootDelay) || !in.ReadU32BE(decoded.rootDispersion) || !in.ReadU32BE(decoded.referenceId) ||
        !in.ReadU64BE(decoded.referenceTime) || !in.ReadU64BE(decoded.originTime) ||
        !in.ReadU64BE(decoded.receiveTime) || !in.ReadU64BE(decoded.transmitTime))
        return false;
    decoded.leap = static_cast<uint8_t>(first >> 6);
    decoded.version = static_cast<uint8_t>((first >> 3) & 7u);
    decoded.mode = static_cast<uint8_t>(first & 7u);
    decoded.poll = static_cast<int8_t>(poll);
    decoded.precision = static_cast<int8_t>(precision);
    decoded.rootDelay = static_cast<int32_t>(rootDelay);
    header = decoded;
    return true;
}

int32_t ToShortForm(int64_t value)
{
    // One second, 2^32, becomes 0x10000; values from 32768 s upwards hit the clamp below.
    const int64_t shortForm = value >> 16;  // arithmetic: keeps the sign
    if (shortForm > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (shortForm < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(shortForm);
}

double ToSeconds(int64_t value)
{
    // For -0.5 s, that is -2^31, the magnitude 0x80000000 gives 0 + 0.5 and the sign is put back
    // last.
    const bool negative = value < 0;
    // Unsigned negation: the most negative value has no positive twin.
    const uint64_t magnitude = negative ? (~static_cast<uint64_t>(value) + 1u) : static_cast<uint64_t>(value);
    const double seconds = static_cast<double>(magnitude >> 32) +
                           static_cast<double>(magnitude & 0xFFFFFFFFu) / 4294967296.0;
    return negative ? -seconds : seconds;
}

int32_t PrecisionToShortForm(int precision)
{
    // A shift by 32 or more is undefined, so it is answered here. A precision of -6 gives 65536 >>
    // 6 = 1024.
    if (precision <= -32)
        return 0;
    if (precision <= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(FP_SECOND) >> -precision);
    // 65536 << 15 would be 2^31, one past the int32 maximum; 14 is the largest shift that fits.
    if (precision >= 15)
        return std::numeric_limits<int32_t>::max();
    return FP_SECOND << precision;
}

} // namespace Ntp
