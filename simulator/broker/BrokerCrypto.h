#pragma once
// The simulator's side of the broker's ciphers: MD5, the session's DES-EDE3
// CBC, the two-key ECB of the login's key block, and the RSA session key
// (generation, its key image, the IV block, checking a request signature).
// Every function is stateless and may be called from any thread; failures
// come back as false with nothing written.

#include <array>
#include <cstdint>
#include <string>

namespace BrokerSim {

using Md5Bytes = std::array<uint8_t, 16>;

Md5Bytes Md5(const std::string& data);
std::string Md5Hex(const std::string& data);  // lower case
// 32 hex digits as the 16 bytes; false for anything else.
bool ParseMd5Hex(const std::string& hex, Md5Bytes& out);

// DES-EDE3 in CBC mode under a 24-byte key, no padding; REQUIRES a length that
// is a multiple of 8 (false otherwise).
bool Des3Cbc(const std::string& key24, const std::string& iv8, bool encipher, std::string& data);
// Two-key triple DES in ECB mode as the server uses it on the key block:
// E(K1, D(K2, E(K1, x))) per block. REQUIRES a multiple of 8.
bool KeyBlockEncipher(const Md5Bytes& passwordDigest, std::string& data);
// The client's eight key bytes from the account text and the site's mask.
std::string KeyFromAccount(const std::string& account, uint8_t mask);

// A fresh RSA key of `bits` as the 1424-byte session key image; empty on failure.
std::string NewSessionKeyImage(int bits);
// PKCS #1 v1.5 block type 2 under the image's public key: the IV block.
bool PublicEncrypt(const std::string& keyImage, const std::string& message, std::string& block);
// The digest that a PKCS #1 v1.5 block type 1 signature carries, recovered
// with the public key; false when the signature does not open.
bool RecoverSignedDigest(const std::string& keyImage, const std::string& signature, std::string& digest);

// zlib one-call compression and a bounded inflate to exactly `size` bytes.
bool Deflate(const std::string& in, std::string& out);
bool Inflate(const uint8_t* data, std::size_t length, std::size_t size, std::string& out);

// Bytes from OpenSSL's generator (an IV, a session).
std::string RandomBytes(std::size_t n);

// Overwrites a secret before it is freed.
void Wipe(std::string& secret);

} // namespace BrokerSim
