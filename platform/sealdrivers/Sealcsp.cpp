// Stand-in cryptographic-service driver: RSA keys "csp <index> <PrivateKeyInfo hex>" of the store.

#include <cstring>
#include <new>

#include <openssl/rsa.h>

#include "SealDrivers.h"
#include "SealKeys.h"

#define SEALCSP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The calls test a handle only for null; the key is found by its index on each call, so a session
// holds no key.
struct Session
{
    int opened;
};

// Common body of the six RSA calls. The key found belongs to this function, so once it is found
// both the failing and the good path run down to the single free at the end.
int Crypt(void* handle, int keyIndex, char operation, int padding, const unsigned char* input, int length,
          unsigned char* output, int* outputLength)
{
    if (!handle)
        return SEALCSP_NO_KEY;
    EVP_PKEY* key = SealKeys::Find("csp", keyIndex);
    if (!key)
        return SEALCSP_NO_KEY;
    const int size = EVP_PKEY_get_size(key);
    int rc = 0;
    // Without padding the input must be exactly as long as the modulus: 256 bytes for a 2048-bit
    // key.
    if (padding == RSA_NO_PADDING && length != size)
        rc = SEALCSP_BAD_LENGTH;
    else if (!SealKeys::Run(key, operation, padding, nullptr, input, length, output, outputLength))
        rc = SEALCSP_FAILED;
    EVP_PKEY_free(key);
    return rc;
}

} // namespace

SEALCSP_EXPORT int Sealcsp_Init(void** handle, int, const void*)
{
    if (!handle)
        return SEALCSP_NO_KEY;
    *handle = new (std::nothrow) Session{1};
    return *handle ? 0 : SEALCSP_FAILED;
}

// Takes the address of the handle so it can be nulled; a second call then deletes null, which does
// nothing.
SEALCSP_EXPORT int Sealcsp_End(void** handle)
{
    if (handle) {
        delete static_cast<Session*>(*handle);
        *handle = nullptr;
    }
    return 0;
}

SEALCSP_EXPORT int Sealcsp_RSAPublicRaw(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                        unsigned char* out, int* outLength)
{
    // Unpadded, recovering and encrypting with the public key are the same computation, so 'r'
    // serves both directions.
    return Crypt(h, k, 'r', RSA_NO_PADDING, in, n, out, outLength);
}

SEALCSP_EXPORT int Sealcsp_RSAPrivateRaw(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                         unsigned char* out, int* outLength)
{
    // Likewise 's' stands for the bare private key operation, be it meant as signing or
    // decrypting.
    return Crypt(h, k, 's', RSA_NO_PADDING, in, n, out, outLength);
}

SEALCSP_EXPORT int Sealcsp_RSAPublicKeyPkcs1Encrypt(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                                    unsigned char* out, int* outLength)
{
    return Crypt(h, k, 'e', RSA_PKCS1_PADDING, in, n, out, outLength);
}

SEALCSP_EXPORT int Sealcsp_RSAPublicKeyPkcs1Decrypt(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                                    unsigned char* out, int* outLength)
{
    // Undoes Sealcsp_RSAPrivateKeyPkcs1Encrypt: the public key recovers what the private key
    // padded and signed.
    return Crypt(h, k, 'r', RSA_PKCS1_PADDING, in, n, out, outLength);
}

SEALCSP_EXPORT int Sealcsp_RSAPrivateKeyPkcs1Encrypt(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                                     unsigned char* out, int* outLength)
{
    return Crypt(h, k, 's', RSA_PKCS1_PADDING, in, n, out, outLength);
}

SEALCSP_EXPORT int Sealcsp_RSAPrivateKeyPkcs1Decrypt(void* h, int k, unsigned char*, const unsigned char* in, int n,
                                                     unsigned char* out, int* outLength)
{
    return Crypt(h, k, 'd', RSA_PKCS1_PADDING, in, n, out, outLength);
}

#ifndef SEALCSP_WITHOUT_PUBLIC_KEY
SEALCSP_EXPORT int Sealcsp_GetRSAPublicKey(void* handle, int keyIndex, SealcspPublicKey* record)
{
    if (!handle || !record)
        return SEALCSP_NO_KEY;
    EVP_PKEY* key = SealKeys::Find("csp", keyIndex);
    if (!key)
        return SEALCSP_NO_KEY;
    BIGNUM *n = nullptr, *e = nullptr;
    int rc = SEALCSP_FAILED;
    // OpenSSL allocates both numbers because the pointers start as null, so they are freed below;
    // BN_free accepts null if a step failed. The size test comes first because the record's fields
    // take 256 bytes, a modulus of 2048 bits.
    if (EVP_PKEY_get_bn_param(key, "n", &n) && EVP_PKEY_get_bn_param(key, "e", &e) && BN_num_bytes(n) <= 256 &&
        BN_num_bytes(e) <= 256) {
        std::memset(record, 0, sizeof *record);
        const int bits = BN_num_bits(n);
        // Highest byte first: 2048 bits is stored as 0, 0, 8, 0.
        for (int i = 0; i < 4; ++i)
            record->bits[i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
        // Numbers are right-aligned with leading zeros, so an exponent of 65537 ends in the bytes
        // 1, 0, 1.
        BN_bn2binpad(n, record->modulus, 256);
        BN_bn2binpad(e, record->exponent, 256);
        rc = 0;
    }
    BN_free(n);
    BN_free(e);
    EVP_PKEY_free(key);
    return rc;
}
#endif
