#include "ChatDigests.h"

#include <cstring>

// The low-level digest calls are deprecated in OpenSSL 3 for EVP, which
// cannot run on a state of ours; this file is built on its own for this.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <QByteArray>

#include "RandomHex.h"

namespace {

// The compression functions are OpenSSL's, run on our own state words: the
// contexts keep their layout, and no hand-written rounds remain here. Whole
// blocks into an empty buffer are compressed straight from `blocks`.
template <typename Context, typename Word, std::size_t N>
void compress(uint32_t* state, Word Context::*const (&fields)[N], int (*update)(Context*, const void*, std::size_t),
              const unsigned char* blocks, std::size_t count)
{
    // Only the state, the length and the buffer's count are read before the
    // blocks (the state is no more secret than the context's own words).
    Context c;
    c.Nl = 0;
    c.Nh = 0;
    c.num = 0;
    for (std::size_t i = 0; i < N; ++i)
        c.*fields[i] = state[i];
    update(&c, blocks, count * 64);
    for (std::size_t i = 0; i < N; ++i)
        state[i] = static_cast<uint32_t>(c.*fields[i]);
}

void sha1Blocks(uint32_t hash[5], const unsigned char* blocks, std::size_t count)
{
    static SHA_LONG SHA_CTX::*const FIELDS[] = {&SHA_CTX::h0, &SHA_CTX::h1, &SHA_CTX::h2, &SHA_CTX::h3, &SHA_CTX::h4};
    compress(hash, FIELDS, SHA1_Update, blocks, count);
}

void md5Blocks(uint32_t state[4], const unsigned char* blocks, std::size_t count)
{
    static MD5_LONG MD5_CTX::*const FIELDS[] = {&MD5_CTX::A, &MD5_CTX::B, &MD5_CTX::C, &MD5_CTX::D};
    compress(state, FIELDS, MD5_Update, blocks, count);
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

inline void md5PutLe32(unsigned char* out, uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

namespace {

// The initial state, the first `words` schedule words cleared.
void sha1Start(Sha1Context& context, std::size_t words)
{
    context.hash[0] = 0x67452301;
    context.hash[1] = 0xEFCDAB89;
    context.hash[2] = 0x98BADCFE;
    context.hash[3] = 0x10325476;
    context.hash[4] = 0xC3D2E1F0;
    std::memset(context.schedule, 0, words * sizeof context.schedule[0]);
    context.count = 0;
    context.bitLength[0] = 0;
    context.bitLength[1] = 0;
}

} // namespace

void sha1Init(Sha1Context& context)
{
    sha1Start(context, 80);
}

void sha1ProcessBlock(Sha1Context& context)
{
    // The sixteen words hold the block's bytes big-endian.
    unsigned char block[64];
    for (int i = 0; i < 16; ++i) {
        const uint32_t word = context.schedule[i];
        block[4 * i] = static_cast<unsigned char>(word >> 24);
        block[4 * i + 1] = static_cast<unsigned char>(word >> 16);
        block[4 * i + 2] = static_cast<unsigned char>(word >> 8);
        block[4 * i + 3] = static_cast<unsigned char>(word);
    }
    sha1Blocks(context.hash, block, 1);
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
    // Whole blocks at a block boundary go to the compression as they are.
    if (context.count == 0 && length >= 64) {
        const std::size_t blocks = length / 64;
        sha1Blocks(context.hash, bytes, blocks);
        bytes += blocks * 64;
        length -= blocks * 64;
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
    // OpenSSL pads and writes the digest from our state: the hash words,
    // the bit length and the held bytes (the words are big-endian, the
    // last one holds its bytes in its low end).
    SHA_CTX c;
    c.h0 = context.hash[0];
    c.h1 = context.hash[1];
    c.h2 = context.hash[2];
    c.h3 = context.hash[3];
    c.h4 = context.hash[4];
    c.Nh = context.bitLength[0];
    c.Nl = context.bitLength[1];
    const int held = context.count;
    auto* bytes = reinterpret_cast<unsigned char*>(c.data);
    for (int i = 0; i < held; ++i) {
        const int word = i / 4;
        const int inWord = word < held / 4 ? 4 : held % 4;
        bytes[i] = static_cast<unsigned char>(context.schedule[word] >> (8 * (inWord - 1 - i % 4)));
    }
    c.num = static_cast<unsigned int>(held);
    SHA1_Final(digest, &c);
    // sha1Init's state again. Only the first sixteen schedule words are
    // ever written (the block's); the other 64 are still init's zeros.
    sha1Start(context, 16);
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
    md5Blocks(state, block, 1);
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
    if (length >= 64) {
        const std::size_t blocks = length / 64;
        md5Blocks(context.state, bytes, blocks);
        bytes += blocks * 64;
        length -= blocks * 64;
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
