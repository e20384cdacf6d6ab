// MD2 (RFC 1319), the first SHA (FIPS 180, no rotation in the message
// schedule), MDC-2 over DES (ISO/IEC 10118-2, zero fill of a partial last
// block only), and the EVP digests.

#include "SealDigests.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <openssl/evp.h>

#include "SealInternal.h"

namespace SealDigests {
namespace {

// The substitution built from the digits of pi, as the standard prints it.
const uint8_t MD2_PI_SUBST[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// Buffers partial blocks and runs the block function on each whole one;
// false as soon as a block fails.
template <typename BlockFunction>
bool FeedDigestBlocks(uint8_t* buffer, std::size_t blockSize, std::size_t& held, const uint8_t* data,
                      std::size_t length, BlockFunction block)
{
    // Each pass tops the buffer up to one block. With 64-byte blocks, 10 bytes held and 100 coming
    // in, it takes 54, runs the block, then takes the other 46 and keeps them. A zero length skips
    // the loop and data is not read.
    while (length > 0) {
        const std::size_t take = std::min(length, blockSize - held);
        std::memcpy(buffer + held, data, take);
        held += take;
        data += take;
        length -= take;
        // A full buffer is processed at once, so after a successful call held is below blockSize.
        // The final methods count on that free room for their padding.
        if (held == blockSize) {
            if (!block(buffer))
                return false;
            held = 0;
        }
    }
    return true;
}

// The chaining state and a running checksum move forward together in block(), and final() hashes
// the checksum itself as one more block. A new message needs init() first, because final() leaves
// both used up and m_held unchanged.
class MD2State final : public DigestState
{
public:
    bool init() override
    {
        std::memset(m_state, 0, sizeof m_state);
        std::memset(m_checksum, 0, sizeof m_checksum);
        std::memset(m_buffer, 0, sizeof m_buffer);
        m_held = 0;
        return true;
    }
    bool update(const uint8_t* data, std::size_t length) override
    {
        return FeedDigestBlocks(m_buffer, BLOCK, m_held, data, length, [this](const uint8_t* in) {
            block(in);
            return true;
        });
    }
    bool final(uint8_t* digest) override
    {
        // Pad with i bytes of value i (1 to 16), then the checksum as a last block.
        const uint8_t pad = static_cast<uint8_t>(BLOCK - m_held);
        // m_held is 0 to 15 here, so pad runs from 16 down to 1: 13 held bytes get three bytes of
        // value 3, and a message that ends on a block boundary gets a whole block of value 16.
        std::memset(m_buffer + m_held, pad, pad);
        block(m_buffer);
        // Taken after the padding block, which also counts in the checksum. It is a copy because
        // block() rewrites m_checksum while it reads its input.
        uint8_t checksum[BLOCK];
        std::memcpy(checksum, m_checksum, BLOCK);
        block(checksum);
        std::memcpy(digest, m_state, BLOCK);
        SealInternal::Wipe(checksum, sizeof checksum);
        return true;
    }
    bool copyFrom(const DigestState& other) override
    {
        // The cast is unchecked: hashCopy compares the descriptor ids before it gets here. The
        // partial block and its count go along, so both objects can continue the message from the
        // same point.
        const auto& o = static_cast<const MD2State&>(other);
        std::memcpy(m_state, o.m_state, sizeof m_state);
        std::memcpy(m_checksum, o.m_checksum, sizeof m_checksum);
        std::memcpy(m_buffer, o.m_buffer, sizeof m_buffer);
        m_held = o.m_held;
        return true;
    }
    std::size_t stateSize() const override { return sizeof m_state + sizeof m_checksum + sizeof m_buffer; }
    ~MD2State() override
    {
        SealInternal::Wipe(m_state, sizeof m_state);
        SealInternal::Wipe(m_checksum, sizeof m_checksum);
        SealInternal::Wipe(m_buffer, sizeof m_buffer);
    }

private:
    static constexpr std::size_t BLOCK = 16;
    // One compression step: x holds the state, the input and the XOR of the two, 16 bytes each.
    // The rounds stir all 48 bytes, and the first 16 become the new state.
    void block(const uint8_t* in)
    {
        uint8_t x[48];
        std::memcpy(x, m_state, 16);
        std::memcpy(x + 16, in, 16);
        for (int j = 0; j < 16; ++j)
            x[32 + j] = static_cast<uint8_t>(m_state[j] ^ in[j]);
        // t runs on from byte to byte and from round to round, so a change early in x reaches what
        // follows. The mask keeps t a valid table index: 250 after round 10 gives 260, which
        // becomes 4.
        unsigned t = 0;
        for (int round = 0; round < 18; ++round) {
            for (int k = 0; k < 48; ++k)
                t = x[k] ^= MD2_PI_SUBST[t];
            t = (t + static_cast<unsigned>(round)) & 0xFF;
        }
        std::memcpy(m_state, x, 16);
        // The checksum chains from its own last byte, left by the previous block, so init() must
        // zero it before a new message.
        uint8_t last = m_checksum[15];
        for (int j = 0; j < 16; ++j)
            last = m_checksum[j] ^= MD2_PI_SUBST[in[j] ^ last];
        SealInternal::Wipe(x, sizeof x);
    }
    uint8_t m_state[16] = {};
    uint8_t m_checksum[16] = {};
    uint8_t m_buffer[16] = {};
    std::size_t m_held = 0;
};

// bits must be 1 to 31, since a shift by 32 is undefined for a 32-bit value. Rotating 0x80000001
// by 5 gives 0x20 | 0x10 = 0x30.
uint32_t RotateLeft32(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

// Five chaining words are updated by block() for each 64 bytes, while m_bytes counts the whole
// message for the length field that final() appends. init() may leave old bytes in m_buffer,
// because those past m_held are overwritten before use.
class SHA0State final : public DigestState
{
public:
    bool init() override
    {
        static const uint32_t INITIAL[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        std::memcpy(m_h, INITIAL, sizeof m_h);
        m_bytes = 0;
        m_held = 0;
        return true;
    }
    bool update(const uint8_t* data, std::size_t length) override
    {
        m_bytes += length;
        return FeedDigestBlocks(m_buffer, BLOCK, m_held, data, length, [this](const uint8_t* in) {
            block(in);
            return true;
        });
    }
    bool final(uint8_t* digest) override
    {
        // Taken before padding, so the 0x80 byte and the zeros are not counted. A 200-byte message
        // gives 1600, stored big-endian as 06 40 at the end of the last block.
        const uint64_t bits = m_bytes * 8;
        m_buffer[m_held++] = 0x80;
        // The length needs the last 8 bytes of a block. With 55 bytes held, 0x80 makes 56 and the
        // length still fits; with 56 held it makes 57, so this block is zero-filled and run, and
        // the length goes into another.
        if (m_held > BLOCK - 8) {
            std::memset(m_buffer + m_held, 0, BLOCK - m_held);
            block(m_buffer);
            m_held = 0;
        }
        std::memset(m_buffer + m_held, 0, BLOCK - 8 - m_held);
        for (int i = 0; i < 8; ++i)
            m_buffer[BLOCK - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
        block(m_buffer);
        // Shifts write the words high byte first, so the digest does not depend on the byte order
        // of the machine.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j)
                digest[4 * i + j] = static_cast<uint8_t>(m_h[i] >> (24 - 8 * j));
        return true;
    }
    bool copyFrom(const DigestState& other) override
    {
        const auto& o = static_cast<const SHA0State&>(other);
        std::memcpy(m_h, o.m_h, sizeof m_h);
        std::memcpy(m_buffer, o.m_buffer, sizeof m_buffer);
        m_bytes = o.m_bytes;
        m_held = o.m_held;
        return true;
    }
    std::size_t stateSize() const override { return sizeof m_h + sizeof m_buffer + sizeof m_bytes; }
    ~SHA0State() override
    {
        SealInternal::Wipe(m_h, sizeof m_h);
        SealInternal::Wipe(m_buffer, sizeof m_buffer);
    }

private:
    static constexpr std::size_t BLOCK = 64;
    void block(const uint8_t* in)
    {
        // The 16 big-endian input words are stretched to 80 by XOR alone; w[16], for instance, is
        // w[13] ^ w[8] ^ w[2] ^ w[0].
        uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = uint32_t(in[4 * t]) << 24 | uint32_t(in[4 * t + 1]) << 16 | uint32_t(in[4 * t + 2]) << 8 |
                   uint32_t(in[4 * t + 3]);
        // The one difference from SHA-1: no rotation here.
        for (int t = 16; t < 80; ++t)
            w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4];
        // Each group of 20 steps has its own mixing function and constant. The sums wrap modulo
        // 2^32, as the algorithm requires, which uint32_t gives without further masking.
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const uint32_t temp = RotateLeft32(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = RotateLeft32(b, 30);
            b = a;
            a = temp;
        }
        // The old chaining value is added to the result, so m_h must stay untouched during the 80
        // steps above.
        m_h[0] += a;
        m_h[1] += b;
        m_h[2] += c;
        m_h[3] += d;
        m_h[4] += e;
        SealInternal::Wipe(w, sizeof w);
    }
    uint32_t m_h[5] = {};
    uint8_t m_buffer[64] = {};
    uint64_t m_bytes = 0;
    std::size_t m_held = 0;
};

// Two 8-byte chaining values each serve as a DES key for the same input block, and their outputs
// are crossed to form the next pair. The object owns its cipher context, so copying is deleted and
// copyFrom() carries over the hash data instead.
class MDC2State final : public DigestState
{
public:
    MDC2State() : m_des(EVP_CIPHER_CTX_new()) {}
    ~MDC2State() override
    {
        EVP_CIPHER_CTX_free(m_des);
        SealInternal::Wipe(m_h, sizeof m_h);
        SealInternal::Wipe(m_hh, sizeof m_hh);
        SealInternal::Wipe(m_buffer, sizeof m_buffer);
    }
    MDC2State(const MDC2State&) = delete;
    MDC2State& operator=(const MDC2State&) = delete;

    // False when the context could not be allocated or the frame has no DES-ECB. MakeMDC2 checks
    // this, so encrypt() can rely on both.
    bool usable() const { return m_des && SealInternal::Cipher("DES-ECB"); }
    bool init() override
    {
        std::memset(m_h, 0x52, sizeof m_h);
        std::memset(m_hh, 0x25, sizeof m_hh);
        m_held = 0;
        return true;
    }
    bool update(const uint8_t* data, std::size_t length) override
    {
        return FeedDigestBlocks(m_buffer, BLOCK, m_held, data, length, [this](const uint8_t* in) { return block(in); });
    }
    bool final(uint8_t* digest) override
    {
        // Pad type 1: a partial last block is filled with zeros; a whole one gets nothing.
        if (m_held > 0) {
            // A 13-byte message has 5 bytes left here and gets three zeros.
            std::memset(m_buffer + m_held, 0, BLOCK - m_held);
            if (!block(m_buffer))
                return false;
            m_held = 0;
        }
        // With no input at all no block has run, so the digest is the starting values: eight bytes
        // of 0x52, then eight of 0x25.
        std::memcpy(digest, m_h, 8);
        std::memcpy(digest + 8, m_hh, 8);
        return true;
    }
    bool copyFrom(const DigestState& other) override
    {
        // The cipher context and m_desReady stay behind: they hold no message state, and each
        // object sets up its own cipher at its first block.
        const auto& o = static_cast<const MDC2State&>(other);
        std::memcpy(m_h, o.m_h, sizeof m_h);
        std::memcpy(m_hh, o.m_hh, sizeof m_hh);
        std::memcpy(m_buffer, o.m_buffer, sizeof m_buffer);
        m_held = o.m_held;
        return true;
    }
    std::size_t stateSize() const override { return sizeof m_h + sizeof m_hh + sizeof m_buffer; }

private:
    static constexpr std::size_t BLOCK = 8;
    // Encrypts exactly one 8-byte block under the given key. With padding off, eight bytes in are
    // eight bytes out at the update, so no final call is needed.
    bool encrypt(const uint8_t* key, const uint8_t* in, uint8_t* out)
    {
        // The cipher is set once; each block only changes the key.
        if (!m_desReady) {
            m_desReady = EVP_EncryptInit_ex2(m_des, SealInternal::Cipher("DES-ECB"), nullptr, nullptr, nullptr) == 1 &&
                         EVP_CIPHER_CTX_set_padding(m_des, 0) == 1;
            if (!m_desReady)
                return false;
        }
        int written = 0;
        // The null cipher keeps the one already set and loads just the new key.
        return EVP_EncryptInit_ex2(m_des, nullptr, key, nullptr, nullptr) == 1 &&
               EVP_EncryptUpdate(m_des, out, &written, in, static_cast<int>(BLOCK)) == 1 &&
               written == static_cast<int>(BLOCK);
    }
    bool block(const uint8_t* x)
    {
        // The two chaining values become keys with fixed bits 2 and 3 of their first byte.
        m_h[0] = static_cast<uint8_t>((m_h[0] & 0x9F) | 0x40);
        // The mask clears bits 0x60 before one of them is set, so 0xFF becomes 0xDF in m_h and
        // 0xBF in m_hh. The two keys therefore differ for each block, even if the chaining values
        // were equal.
        m_hh[0] = static_cast<uint8_t>((m_hh[0] & 0x9F) | 0x20);
        uint8_t a[8], b[8];
        if (!encrypt(m_h, x, a) || !encrypt(m_hh, x, b))
            return false;
        // XOR with the input makes the step one-way: knowing the key alone does not let the
        // encryption be run backwards to the input.
        for (std::size_t i = 0; i < BLOCK; ++i) {
            a[i] ^= x[i];
            b[i] ^= x[i];
        }
        // Halves swap between the two: H = A left | B right, H' = B left | A right.
        std::memcpy(m_h, a, 4);
        std::memcpy(m_h + 4, b + 4, 4);
        std::memcpy(m_hh, b, 4);
        std::memcpy(m_hh + 4, a + 4, 4);
        SealInternal::Wipe(a, sizeof a);
        SealInternal::Wipe(b, sizeof b);
        return true;
    }
    EVP_CIPHER_CTX* m_des;
    bool m_desReady = false;
    uint8_t m_h[8] = {};
    uint8_t m_hh[8] = {};
    uint8_t m_buffer[8] = {};
    std::size_t m_held = 0;
};

// Passes each step to OpenSSL, which does its own buffering and padding, and turns its result of 1
// into true.
class EvpDigestState final : public DigestState
{
public:
    EvpDigestState(const EVP_MD* md) : m_md(md), m_context(EVP_MD_CTX_new()) {}
    ~EvpDigestState() override { EVP_MD_CTX_free(m_context); }
    EvpDigestState(const EvpDigestState&) = delete;
    EvpDigestState& operator=(const EvpDigestState&) = delete;

    bool usable() const { return m_md && m_context; }
    bool init() override { return EVP_DigestInit_ex2(m_context, m_md, nullptr) == 1; }
    bool update(const uint8_t* data, std::size_t length) override
    {
        return EVP_DigestUpdate(m_context, data, length) == 1;
    }
    bool final(uint8_t* digest) override
    {
        // The length is required by the call but dropped here; hashFinal reports the size from its
        // descriptor.
        unsigned int length = 0;
        return EVP_DigestFinal_ex(m_context, digest, &length) == 1;
    }
    bool copyFrom(const DigestState& other) override
    {
        return EVP_MD_CTX_copy_ex(m_context, static_cast<const EvpDigestState&>(other).m_context) == 1;
    }
    std::size_t stateSize() const override { return sizeof(EVP_MD_CTX*); }

private:
    // Borrowed from the library context, which frees it, so the destructor releases just
    // m_context.
    const EVP_MD* m_md;
    EVP_MD_CTX* m_context;
};

} // namespace

// The nothrow form turns lack of memory into a null pointer, which hashCreate maps to an error
// code.
std::unique_ptr<DigestState> MakeMD2() { return std::unique_ptr<DigestState>(new (std::nothrow) MD2State); }
std::unique_ptr<DigestState> MakeSHA0() { return std::unique_ptr<DigestState>(new (std::nothrow) SHA0State); }

std::unique_ptr<DigestState> MakeMDC2()
{
    std::unique_ptr<MDC2State> state(new (std::nothrow) MDC2State);
    if (!state || !state->usable())
        return nullptr;
    return state;
}

std::unique_ptr<DigestState> MakeEvp(const char* name)
{
    // The name must be one the frame fetched at start (MD4, MD5, SHA1 or RIPEMD160); for another,
    // Digest() gives null, usable() is false and the caller gets null.
    std::unique_ptr<EvpDigestState> state(new (std::nothrow) EvpDigestState(SealInternal::Digest(name)));
    if (!state || !state->usable())
        return nullptr;
    return state;
}

} // namespace SealDigests
