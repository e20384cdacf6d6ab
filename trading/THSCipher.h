#pragma once
// The ciphers and digests of the broker's stock trading protocol: triple DES
// in CBC mode for the packet envelope, single DES in ECB mode for the login's
// key block, MD5 and MD2, the RSA private-key operations on the session key
// image and the session key derived from the account text. No state between
// calls; any thread (the signature needs the bound cryptographic library,
// SealkitBinding.h).

#include <cstddef>
#include <cstdint>
#include <string>

// The session key image received at login: a 512-bit (at most 2048-bit) RSA
// private key in fixed big-endian fields.
namespace THSSessionKey {
constexpr int SIZE = 1424;
constexpr int BITS_OFFSET = 0;
constexpr int N_OFFSET = 2;
constexpr int E_OFFSET = 258;
constexpr int D_OFFSET = 514;
constexpr int P_OFFSET = 770;
constexpr int Q_OFFSET = 898;
constexpr int DP_OFFSET = 1026;
constexpr int DQ_OFFSET = 1154;
constexpr int QINV_OFFSET = 1282;
constexpr int BIG_WIDTH = 256;    // n, e, d
constexpr int PRIME_WIDTH = 128;  // p, q and the three CRT numbers
} // namespace THSSessionKey

// Failure codes of the RSA routines.
constexpr int THS_RSA_DATA_ERROR = 1025;   // not below n, bad padding
constexpr int THS_RSA_LENGTH_ERROR = 1030;  // input or result of the wrong length
constexpr int THS_DIGEST_ALGORITHM_ERROR = 1026;

constexpr int THS_DIGEST_MD2 = 3;
constexpr int THS_DIGEST_MD5 = 5;

// Triple DES (K1 = key 0-7, K2 = 8-15, K3 = 16-23) in CBC mode; the chaining
// starts from `iv` at every call and is not written back. `output` may be
// `input`. 0; -1 when *length is not a multiple of 8 (nothing done).
int Des3CbcCrypt(uint8_t* output, const uint8_t* input, const int* length, const uint8_t key[24],
                 const uint8_t iv[8], int decipher);

// Single DES, ECB, block by block. Enciphering zero-pads a final partial
// block and grows *length to the multiple of 8; deciphering leaves a final
// partial block untouched and keeps *length. `output` may be `input`; it
// must have room for *length rounded up to 8 when enciphering.
void DesCryptBuffer(const uint8_t* input, uint8_t* output, int* length, const uint8_t key[8], int decipher);
void DesCryptBlock(const uint8_t input[8], uint8_t output[8], const uint8_t key[8], int decipher);

// 1 on success (0 only when the digest itself fails).
int Md5Digest(const uint8_t* data, int length, uint8_t output[16]);
// 0 with *outLength = 16; THS_DIGEST_ALGORITHM_ERROR for an algorithm other
// than 5 (MD5) or 3 (MD2, from the cryptographic library; -1 when it is not
// bound or fails). Writes nothing on failure.
int DigestData(uint8_t output[16], int* outLength, const uint8_t* data, int length, int algorithm);

// PKCS #1 v1.5 block type 2 decipherment under the image. 1 with the
// message in `output` (room for the modulus length) and *outLength; 0 on
// failure, *errorCode (when given) then THS_RSA_DATA_ERROR or
// THS_RSA_LENGTH_ERROR.
int RsaPrivateDecrypt(const uint8_t* data, int length, uint8_t* output, int* outLength,
                      const uint8_t image[THSSessionKey::SIZE], int* errorCode = nullptr);
// The raw private-key operation (CRT) giving the modulus length in bytes.
// 0; THS_RSA_DATA_ERROR when the input is not below n (or the image holds no
// usable key), THS_RSA_LENGTH_ERROR when the input is longer than n.
int RsaPrivateBlock(uint8_t* output, int* outLength, const uint8_t* input, int length,
                    const uint8_t image[THSSessionKey::SIZE]);

// The request signature: MD5 through the cryptographic library, then its
// private-key encipherment with block type 1 padding, 64 bytes for the
// protocol's 512-bit keys. False on success, true on failure (the caller's
// convention); `output` has room for 256 bytes.
bool SignWithSessionKey(const uint8_t* data, int length, uint8_t* output, int* outLength,
                        const uint8_t image[THSSessionKey::SIZE]);

// The cryptographic library's private-key blob from the image.
void BuildSealkitKeyBlob(const uint8_t image[THSSessionKey::SIZE], uint8_t output[THSSessionKey::SIZE],
                         int* outLength);

// Key bytes from the account text's first eight bytes (zero for missing
// ones) and the site's mask byte: k0 = t0|M, ki = (ti|M) ^ t(i-1).
void MakeKeyFromText(uint8_t output[8], const std::string& text, uint8_t mask);

// Overwrites a secret so the compiler cannot drop the store.
void WipeSecret(void* data, std::size_t size);
void WipeSecret(std::string& text);
