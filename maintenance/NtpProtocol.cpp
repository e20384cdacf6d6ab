#include "NtpProtocol.h"

#include <limits>

namespace Ntp {
namespace {

void putUInt64(uint8_t* out, uint64_t value)
{
    PutUInt32(out, static_cast<uint32_t>(value >> 32));
    PutUInt32(out + 4, static_cast<uint32_t>(value));
}

uint64_t getUInt64(const uint8_t* data)
{
    return (static_cast<uint64_t>(GetUInt32(data)) << 32) | GetUInt32(data + 4);
}

} // namespace

void PutUInt32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t GetUInt32(const uint8_t* data)
{
    return (static_cast<uint32_t>(data[0]) << 24) | (static_cast<uint32_t>(data[1]) << 16) |
           (static_cast<uint32_t>(data[2]) << 8) | data[3];
}

void EncodeHeader(const Header& header, uint8_t* out)
{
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
    if (data == nullptr || length < HEADER_SIZE)
        return false;
    // Fixed offsets inside the 48 bytes checked above.
    header.leap = static_cast<uint8_t>(data[0] >> 6);
    header.version = static_cast<uint8_t>((data[0] >> 3) & 7u);
    header.mode = static_cast<uint8_t>(data[0] & 7u);
    header.stratum = data[1];
    header.poll = static_cast<int8_t>(data[2]);
    header.precision = static_cast<int8_t>(data[3]);
    header.rootDelay = static_cast<int32_t>(GetUInt32(data + 4));
    header.rootDispersion = GetUInt32(data + 8);
    header.referenceId = GetUInt32(data + 12);
    header.referenceTime = getUInt64(data + 16);
    header.originTime = getUInt64(data + 24);
    header.receiveTime = getUInt64(data + 32);
    header.transmitTime = getUInt64(data + 40);
    return true;
}

int32_t ToShortForm(int64_t value)
{
    const int64_t shortForm = value >> 16;  // arithmetic: keeps the sign
    if (shortForm > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (shortForm < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(shortForm);
}

double ToSeconds(int64_t value)
{
    const bool negative = value < 0;
    // Unsigned negation: the most negative value has no positive twin.
    const uint64_t magnitude = negative ? (~static_cast<uint64_t>(value) + 1u) : static_cast<uint64_t>(value);
    const double seconds = static_cast<double>(magnitude >> 32) +
                           static_cast<double>(magnitude & 0xFFFFFFFFu) / 4294967296.0;
    return negative ? -seconds : seconds;
}

int32_t PrecisionToShortForm(int precision)
{
    if (precision <= -32)
        return 0;
    if (precision <= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(FP_SECOND) >> -precision);
    if (precision >= 15)
        return std::numeric_limits<int32_t>::max();
    return FP_SECOND << precision;
}

} // namespace Ntp
