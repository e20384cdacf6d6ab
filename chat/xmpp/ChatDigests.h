#pragma once
// The chat client's SHA-1 (legacy iq login digest) and MD5 (SASL
// DIGEST-MD5): the standard algorithms, in plain caller-owned contexts,
// usually on the caller's stack, compressed by OpenSSL's block functions. Any thread, one thread per context; sha1Hex
// alone is not thread-safe (one static buffer).
//
//   Sha1Context sha;
//   sha1Init(sha);
//   sha1Update(sha, streamId.constData(), streamId.size());
//   sha1Update(sha, password.constData(), password.size());
//   unsigned char digest[SHA1_DIGEST_BYTES];
//   sha1Final(sha, digest);
//   const QByteArray hex = toHex(digest, SHA1_DIGEST_BYTES);

#include <cstddef>
#include <cstdint>

inline constexpr int SHA1_DIGEST_BYTES = 20;
inline constexpr int SHA1_HEX_BYTES = 41;  // 40 digits and the terminating zero
inline constexpr int MD5_DIGEST_BYTES = 16;

struct Sha1Context
{
    uint32_t hash[5];
    uint32_t schedule[80];  // the current block's bytes are shifted into the first 16
    int count;              // bytes in the current 64-byte block
    uint32_t bitLength[2];  // message length in bits, high word first
};

struct Md5Context
{
    uint32_t bits[2];  // message length in bits, low word first
    uint32_t state[4];
    unsigned char buffer[64];  // the incomplete block
};

void sha1Init(Sha1Context& context);
void sha1Update(Sha1Context& context, const void* data, std::size_t length);
// Pads, writes the 20-byte digest and initialises the context again, so it
// can take the next message at once.
void sha1Final(Sha1Context& context, unsigned char digest[SHA1_DIGEST_BYTES]);
void sha1Sum(const void* data, std::size_t length, unsigned char digest[SHA1_DIGEST_BYTES]);
// Compresses the 16 schedule words of a full block into the hash words
// (the other 64 are left as they are).
void sha1ProcessBlock(Sha1Context& context);
// The 40 lower-case hex digits of the SHA-1 of a zero-terminated text, in one
// static buffer that the next call overwrites (not thread-safe); null for a
// null or empty text.
const char* sha1Hex(const char* text);
// The same digits and a zero into buffer (at least SHA1_HEX_BYTES); nothing
// is written for a null or empty text.
void sha1HexInto(const char* text, char* buffer);

void md5Init(Md5Context& context);
void md5Update(Md5Context& context, const void* data, std::size_t length);
void md5Final(Md5Context& context, unsigned char digest[MD5_DIGEST_BYTES]);
void md5Sum(const void* data, std::size_t length, unsigned char digest[MD5_DIGEST_BYTES]);
// The four rounds on one 64-byte block.
void md5Transform(uint32_t state[4], const unsigned char block[64]);
