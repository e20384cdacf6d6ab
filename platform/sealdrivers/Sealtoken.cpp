// Stand-in token driver: RSA keys "token <slot> <PrivateKeyInfo hex>" of the
// store. A record "token-init <status>" makes SealtokenInit answer that status.

#include <cstring>
#include <new>

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "SealDrivers.h"
#include "SealKeys.h"
#include "SealStore.h"

#define SEALTOKEN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Library codes the PKC calls answer.
constexpr int ALGORITHM = -1201;
constexpr int UNSUPPORTED = -1203;
constexpr int SMALL = -1207;
constexpr int MISMATCH = -1211;
constexpr int FAILED = -1212;

// Owns the key from tokenCreateContext until tokenDestroyContext frees it.
struct Token
{
    EVP_PKEY* key;
};

EVP_PKEY* KeyOf(void* handle) { return handle ? static_cast<Token*>(handle)->key : nullptr; }

// Two hash ids are known; for others the null result becomes ALGORITHM in tokenSign and
// tokenVerify.
const EVP_MD* HashOf(int hashId)
{
    switch (hashId) {
    case 4099: return EVP_md5();
    case 4101: return EVP_sha1();
    default: return nullptr;
    }
}

// Reads the flags in two parts: a nonzero value in the low four bits turns padding off, and 0x10
// picks the public key. So encrypting with flags 0x10 is a padded public encryption, and
// decrypting with flags 1 is an unpadded private decryption.
int Crypt(void* handle, bool encrypt, const unsigned char* input, int length, unsigned char* output,
          int* outputLength, int flags)
{
    EVP_PKEY* key = KeyOf(handle);
    if (!key)
        return FAILED;
    const int padding = (flags & 0xF) ? RSA_NO_PADDING : RSA_PKCS1_PADDING;
    const bool usePublic = (flags & 0x10) != 0;
    // Encrypting with the private key is signing, and decrypting with the public key is
    // recovering, so the direction and the key together choose the operation.
    const char operation = encrypt ? (usePublic ? 'e' : 's') : (usePublic ? 'r' : 'd');
    return SealKeys::Run(key, operation, padding, nullptr, input, length, output, outputLength) ? 0 : FAILED;
}

} // namespace

// Reads the store just to learn that it can be read and to look for the seam. The first matching
// record wins, and a status that is not plain digits answers -1.
SEALTOKEN_EXPORT int SealtokenInit(void)
{
    std::vector<SealStore::Record> records;
    if (!SealStore::Load(records))
        return SEALTOKEN_NO_STORE;
    for (const SealStore::Record& r : records)
        if (r.size() == 2 && r[0] == "token-init")
            return SealStore::Number(r[1]);
    return 0;
}

// SealtokenInit keeps nothing, so there is nothing to release.
SEALTOKEN_EXPORT int SealtokenEnd(void) { return 0; }

// The key is looked up once here and kept in the context, where Sealcsp's calls look theirs up
// each time.
SEALTOKEN_EXPORT int tokenCreateContext(int slot, int, void** handle)
{
    if (!handle)
        return SEALTOKEN_NO_KEY;
    EVP_PKEY* key = SealKeys::Find("token", slot);
    if (!key)
        return SEALTOKEN_NO_KEY;
    Token* token = new (std::nothrow) Token{key};
    if (!token) {
        // No context took the key over, so it must be freed here.
        EVP_PKEY_free(key);
        return SEALTOKEN_NO_KEY;
    }
    *handle = token;
    return 0;
}

SEALTOKEN_EXPORT int tokenDestroyContext(void* handle)
{
    if (handle) {
        // The key goes first, while the context that points to it still exists.
        EVP_PKEY_free(static_cast<Token*>(handle)->key);
        delete static_cast<Token*>(handle);
    }
    return 0;
}

SEALTOKEN_EXPORT int tokenAsynEncrypt(void* h, const unsigned char* in, int n, unsigned char* out, int* outLength,
                                      int flags)
{
    return Crypt(h, true, in, n, out, outLength, flags);
}

SEALTOKEN_EXPORT int tokenAsynDecrypt(void* h, const unsigned char* in, int n, unsigned char* out, int* outLength,
                                      int flags)
{
    return Crypt(h, false, in, n, out, outLength, flags);
}

SEALTOKEN_EXPORT int tokenSign(void* h, int hashId, const unsigned char* digest, int length, unsigned char* signature,
                               int* signatureLength)
{
    const EVP_MD* md = HashOf(hashId);
    if (!md)
        return ALGORITHM;
    // The input is a finished digest, not the message: 16 bytes for MD5, 20 for SHA-1.
    if (length != EVP_MD_get_size(md))
        return MISMATCH;
    return SealKeys::Run(KeyOf(h), 's', RSA_PKCS1_PADDING, md, digest, length, signature, signatureLength) ? 0 : FAILED;
}

// Talks to EVP directly because SealKeys::Run has no verify operation. Setting the hash makes the
// check cover the hash's identifier inside the padding as well as the digest.
SEALTOKEN_EXPORT int tokenVerify(void* h, int hashId, const unsigned char* digest, int length,
                                 const unsigned char* signature, int signatureLength)
{
    const EVP_MD* md = HashOf(hashId);
    EVP_PKEY* key = KeyOf(h);
    if (!md)
        return ALGORITHM;
    if (!key || !digest || !signature)
        return MISMATCH;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // The chain stops at the first step that fails. EVP_PKEY_verify answers 1 for a match and 0 or
    // a negative number otherwise, hence the exact comparison.
    const bool ok = ctx && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
                    EVP_PKEY_verify(ctx, signature, static_cast<std::size_t>(signatureLength), digest,
                                    static_cast<std::size_t>(length)) == 1;
    EVP_PKEY_CTX_free(ctx);
    // A wrong signature and a failed step give the same answer.
    return ok ? 0 : MISMATCH;
}

// Command 1: the RSAPublicKey DER by the size rule (buffer, fifth: int* size); others -1203.
SEALTOKEN_EXPORT int tokenCtrl(void* h, int command, int, void* buffer, void* fifth, void*)
{
    EVP_PKEY* key = KeyOf(h);
    if (command != 1 || !key)
        return UNSUPPORTED;
    auto* size = static_cast<int*>(fifth);
    if (!size)
        return SMALL;
    // With a null pointer i2d_PublicKey allocates the buffer itself, so it is released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(key, &der);
    if (length <= 0)
        return FAILED;
    int rc = 0;
    // A null buffer asks for the size alone. The size is stored in the short case too, so a caller
    // can retry: if 270 bytes are needed and 100 offered, the answer is -1207 and size becomes
    // 270.
    if (buffer && *size < length)
        rc = SMALL;
    else if (buffer)
        std::memcpy(buffer, der, static_cast<std::size_t>(length));
    *size = length;
    OPENSSL_free(der);
    return rc;
}
