/*
 * Expands a variable-length key into a table of 32-bit words and uses it to encrypt or decrypt
 * single 8-byte blocks with rotations that depend on the data. setKey has to run first, since it
 * fills the table and the round count that both block functions read. Decryption walks the table
 * backwards and so undoes encryption. Wiping clears table and round count together.
 */
#include "SealRC5.h"

#include <algorithm>

#include "SealInternal.h"

namespace SealRC5 {
namespace {

constexpr uint32_t RC5_P32 = 0xB7E15163u;
constexpr uint32_t RC5_Q32 = 0x9E3779B9u;

uint32_t Rc5RotateLeft(uint32_t value, uint32_t bits)
{
    // Only the low five bits count. Zero is returned early because shifting a 32-bit value by 32
    // is undefined.
    bits &= 31;
    return bits == 0 ? value : (value << bits) | (value >> (32 - bits));
}

uint32_t Rc5RotateRight(uint32_t value, uint32_t bits)
{
    bits &= 31;
    return bits == 0 ? value : (value >> bits) | (value << (32 - bits));
}

uint32_t Rc5Load(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Rc5Store(uint32_t value, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

void Schedule::setKey(const uint8_t* key, int keyLength, int rounds)
{
    m_rounds = rounds;
    const int t = 2 * rounds + 2;
    // An empty key still gets one zero word. With 16 key bytes and 12 rounds, c is 4, t is 26 and
    // the mixing loop runs 78 times.
    const int c = std::max(1, (keyLength + 3) / 4);
    uint32_t l[(MAX_KEY_BYTES + 3) / 4] = {};
    for (int i = keyLength - 1; i >= 0; --i)
        l[i / 4] = (l[i / 4] << 8) + key[i];
    m_s[0] = RC5_P32;
    for (int i = 1; i < t; ++i)
        m_s[i] = m_s[i - 1] + RC5_Q32;
    uint32_t a = 0, b = 0;
    int i = 0, j = 0;
    for (int k = 0; k < 3 * std::max(t, c); ++k) {
        a = m_s[i] = Rc5RotateLeft(m_s[i] + a + b, 3);
        b = l[j] = Rc5RotateLeft(l[j] + a + b, a + b);
        i = (i + 1) % t;
        j = (j + 1) % c;
    }
    SealInternal::Wipe(l, sizeof l);
}

void Schedule::encryptBlock(const uint8_t* in, uint8_t* out) const
{
    uint32_t a = Rc5Load(in) + m_s[0];
    uint32_t b = Rc5Load(in + 4) + m_s[1];
    for (int i = 1; i <= m_rounds; ++i) {
        a = Rc5RotateLeft(a ^ b, b) + m_s[2 * i];
        b = Rc5RotateLeft(b ^ a, a) + m_s[2 * i + 1];
    }
    Rc5Store(a, out);
    Rc5Store(b, out + 4);
}

void Schedule::decryptBlock(const uint8_t* in, uint8_t* out) const
{
    uint32_t a = Rc5Load(in);
    uint32_t b = Rc5Load(in + 4);
    for (int i = m_rounds; i >= 1; --i) {
        b = Rc5RotateRight(b - m_s[2 * i + 1], a) ^ a;
        a = Rc5RotateRight(a - m_s[2 * i], b) ^ b;
    }
    Rc5Store(a - m_s[0], out);
    Rc5Store(b - m_s[1], out + 4);
}

void Schedule::wipe()
{
    SealInternal::Wipe(m_s, sizeof m_s);
    m_rounds = 0;
}

} // namespace SealRC5
