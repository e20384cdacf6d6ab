#include "ChatDigests.h"

#include <cstring>

#include <QByteArray>

#include "RandomHex.h"

namespace {

inline uint32_t rotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// ---- SHA-1 -----------------------------------------------------------------

// One byte into the block, without counting it in the message length (the
// padding goes through here too).
inline void sha1AddByte(Sha1Context& context, unsigned char byte)
{
    uint32_t& word = context.schedule[context.count / 4];
    word = (word << 8) | byte;
    if (++context.count == 64) {
        sha1ProcessBlock(context);
        context.count = 0;
    }
}

// ---- MD5 -------------------------------------------------------------------

const uint32_t MD5_SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int MD5_SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline void md5PutLe32(unsigned char* out, uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

void sha1Init(Sha1Context& context)
{
    context.hash[0] = 0x67452301;
    context.hash[1] = 0xEFCDAB89;
    context.hash[2] = 0x98BADCFE;
    context.hash[3] = 0x10325476;
    context.hash[4] = 0xC3D2E1F0;
    std::memset(context.schedule, 0, sizeof context.schedule);
    context.count = 0;
    context.bitLength[0] = 0;
    context.bitLength[1] = 0;
}

void sha1ProcessBlock(Sha1Context& context)
{
    uint32_t* w = context.schedule;
    for (int t = 16; t < 80; ++t)
        w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context.hash[0];
    uint32_t b = context.hash[1];
    uint32_t c = context.hash[2];
    uint32_t d = context.hash[3];
    uint32_t e = context.hash[4];
    // One loop per round function: no branch inside the 80 steps.
    auto step = [&](uint32_t f, uint32_t k, uint32_t word) {
        const uint32_t temp = rotateLeft(a, 5) + f + e + word + k;
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999, w[t]);
    for (int t = 20; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
    for (int t = 40; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[t]);
    for (int t = 60; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6, w[t]);
    context.hash[0] += a;
    context.hash[1] += b;
    context.hash[2] += c;
    context.hash[3] += d;
    context.hash[4] += e;
}

void sha1Update(Sha1Context& context, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The bit length as if it went up by 8 per byte, carrying into the high word.
    const uint32_t lowBits = static_cast<uint32_t>(length << 3);
    context.bitLength[1] += lowBits;
    if (context.bitLength[1] < lowBits)
        ++context.bitLength[0];
    context.bitLength[0] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 29);

    while (length > 0 && (context.count & 3) != 0) {
        sha1AddByte(context, *bytes++);
        --length;
    }
    // Four bytes shifted into a word one by one leave it big-endian: whole
    // words at once, the same state.
    while (length >= 4) {
        context.schedule[context.count / 4] = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                              uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
        bytes += 4;
        length -= 4;
        context.count += 4;
        if (context.count == 64) {
            sha1ProcessBlock(context);
            context.count = 0;
        }
    }
    while (length > 0) {
        sha1AddByte(context, *bytes++);
        --length;
    }
}

void sha1Final(Sha1Context& context, unsigned char digest[SHA1_DIGEST_BYTES])
{
    const uint32_t high = context.bitLength[0];
    const uint32_t low = context.bitLength[1];
    sha1AddByte(context, 0x80);
    while (context.count != 56)
        sha1AddByte(context, 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        sha1AddByte(context, static_cast<unsigned char>(high >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        sha1AddByte(context, static_cast<unsigned char>(low >> shift));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(context.hash[i] >> (24 - 8 * j));
    sha1Init(context);
}

void sha1Sum(const void* data, std::size_t length, unsigned char digest[SHA1_DIGEST_BYTES])
{
    Sha1Context context;
    sha1Init(context);
    sha1Update(context, data, length);
    sha1Final(context, digest);
}

void sha1HexInto(const char* text, char* buffer)
{
    if (text == nullptr || *text == '\0')
        return;
    unsigned char digest[SHA1_DIGEST_BYTES];
    sha1Sum(text, std::strlen(text), digest);
    const QByteArray hex = toHex(digest, SHA1_DIGEST_BYTES);
    std::memcpy(buffer, hex.constData(), static_cast<std::size_t>(hex.size()) + 1);
}

const char* sha1Hex(const char* text)
{
    static char buffer[SHA1_HEX_BYTES];
    if (text == nullptr || *text == '\0')
        return nullptr;
    sha1HexInto(text, buffer);
    return buffer;
}

void md5Init(Md5Context& context)
{
    context.bits[0] = 0;
    context.bits[1] = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void md5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = d ^ (b & (c ^ d));
            g = i;
            break;
        case 1:
            f = c ^ (d & (b ^ c));
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const uint32_t rotated = rotateLeft(a + f + MD5_SINES[i] + m[g], MD5_SHIFTS[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5Update(Md5Context& context, const void* data, std::size_t length)
{
    if (length == 0)
        return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t before = context.bits[0];
    context.bits[0] = before + static_cast<uint32_t>(length << 3);
    if (context.bits[0] < before)
        ++context.bits[1];
    context.bits[1] += static_cast<uint32_t>(length >> 29);

    std::size_t held = (before >> 3) & 0x3F;
    if (held != 0) {
        const std::size_t room = 64 - held;
        if (length < room) {
            std::memcpy(context.buffer + held, bytes, length);
            return;
        }
        std::memcpy(context.buffer + held, bytes, room);
        md5Transform(context.state, context.buffer);
        bytes += room;
        length -= room;
    }
    while (length >= 64) {
        md5Transform(context.state, bytes);
        bytes += 64;
        length -= 64;
    }
    std::memcpy(context.buffer, bytes, length);
}

void md5Final(Md5Context& context, unsigned char digest[MD5_DIGEST_BYTES])
{
    unsigned char lengthBytes[8];
    md5PutLe32(lengthBytes, context.bits[0]);
    md5PutLe32(lengthBytes + 4, context.bits[1]);
    const std::size_t held = (context.bits[0] >> 3) & 0x3F;
    static const unsigned char PADDING[64] = {0x80};
    md5Update(context, PADDING, held < 56 ? 56 - held : 120 - held);
    md5Update(context, lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        md5PutLe32(digest + 4 * i, context.state[i]);
}

void md5Sum(const void* data, std::size_t length, unsigned char digest[MD5_DIGEST_BYTES])
{
    Md5Context context;
    md5Init(context);
    md5Update(context, data, length);
    md5Final(context, digest);
}
