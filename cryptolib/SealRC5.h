#pragma once
// RC5-32 (RFC 2040): 32-bit words, 0-255 rounds, keys of 0-255 bytes. One
// key schedule; blocks of 8 bytes, words little-endian. Not thread-safe.

#include <cstddef>
#include <cstdint>

namespace SealRC5 {

constexpr int MAX_ROUNDS = 255;
constexpr int MAX_KEY_BYTES = 255;

class Schedule final
{
public:
    ~Schedule() { wipe(); }
    // REQUIRES: 0 <= rounds <= MAX_ROUNDS, keyLength <= MAX_KEY_BYTES.
    void setKey(const uint8_t* key, int keyLength, int rounds);
    void encryptBlock(const uint8_t* in, uint8_t* out) const;
    void decryptBlock(const uint8_t* in, uint8_t* out) const;
    void wipe();

private:
    uint32_t m_s[2 * MAX_ROUNDS + 2] = {};
    int m_rounds = 0;
};

} // namespace SealRC5
