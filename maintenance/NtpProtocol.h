#pragma once
// Fixed-point values and the 48-byte header of the NTP client/server exchange
// (RFC 5905), shared by the query client and its tests. Plain values and
// stateless functions; any thread.
//
// A time stamp is 64 bits: unsigned seconds since 1 January 1900 and a 32-bit
// fraction. An offset has the same layout as a signed value. Delays,
// dispersions and root values use the short form: 32 bits with 16 integer and
// 16 fraction bits (signed for offsets and delays, unsigned for dispersions).

#include <cstddef>
#include <cstdint>

namespace Ntp {

constexpr uint16_t NTP_PORT = 123;
constexpr std::size_t HEADER_SIZE = 48;
constexpr std::size_t MAX_PACKET_SIZE = 2120;
constexpr uint32_t UNIX_TO_NTP_SECONDS = 2208988800u;  // 1900 to 1970

constexpr int32_t FP_SECOND = 0x10000;            // one second in the short form
constexpr uint32_t MAX_DISPERSION = 0x400000;     // 64 s
constexpr int32_t MAX_DISTANCE = 0x80000;         // 8 s
constexpr int32_t MIN_DELAY = 1311;               // about 0.02 s
constexpr int32_t MAX_SKEW = 1679;                // added to every delay
constexpr uint32_t MAX_SYNC_AGE = 86400;          // seconds without sync

constexpr uint8_t MODE_SYMMETRIC_PASSIVE = 2;
constexpr uint8_t MODE_CLIENT = 3;
constexpr uint8_t MODE_SERVER = 4;
constexpr uint8_t LEAP_NOT_IN_SYNC = 3;
constexpr uint8_t STRATUM_UNSPECIFIED = 16;
constexpr uint32_t KISS_RATE = 0x52415445;        // "RATE"

struct Header
{
    uint8_t leap = 0;
    uint8_t version = 0;
    uint8_t mode = 0;
    uint8_t stratum = 0;
    int8_t poll = 0;
    int8_t precision = 0;
    int32_t rootDelay = 0;
    uint32_t rootDispersion = 0;
    uint32_t referenceId = 0;  // the four bytes in wire order, big-endian
    uint64_t referenceTime = 0;
    uint64_t originTime = 0;
    uint64_t receiveTime = 0;
    uint64_t transmitTime = 0;
};

// Writes exactly HEADER_SIZE bytes.
void EncodeHeader(const Header& header, uint8_t* out);
// Reads the first HEADER_SIZE bytes through ByteReader; false, with the
// header untouched, when fewer are given.
bool DecodeHeader(const uint8_t* data, std::size_t length, Header& header);

// Big-endian, as the header's fields.
void PutUInt32(uint8_t* out, uint32_t value);

// A signed 64-bit value in the short form, saturated at the int32 limits.
int32_t ToShortForm(int64_t value);
// Seconds as a double: integer part plus fraction / 2^32; a negative value is
// negated (two's complement), converted and given the sign back.
double ToSeconds(int64_t value);
inline uint32_t SecondsOf(uint64_t timestamp) { return static_cast<uint32_t>(timestamp >> 32); }
// 65536 >> -precision in the short form, with shifts out of range handled:
// 0 below 2^-31 s, saturated for precisions of a second and more.
int32_t PrecisionToShortForm(int precision);

} // namespace Ntp
