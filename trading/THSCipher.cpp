/*
 * Provides the DES, digest and RSA operations, using OpenSSL for most of them and the Sealkit
 * forwarders for MD2 and for signing, so those two fail while that library is unbound. The RSA
 * functions read the private key from a byte image at the THSSessionKey offsets. Success is
 * reported differently from function to function: 0 from Des3CbcCrypt, DigestData and
 * RsaPrivateBlock, 1 from Md5Digest and RsaPrivateDecrypt, and false from SignWithSessionKey.
 */
#include "THSCipher.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "SealkitBinding.h"
#include "sealkit.h"

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using BnCtx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// One EVP pass without padding over a whole number of blocks.
bool runDesCipher(const EVP_CIPHER* cipher, const uint8_t* key24, const uint8_t* iv, const uint8_t* input,
                  uint8_t* output, int length, bool decipher)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key24, iv, decipher ? 0 : 1) != 1)
        return false;
    // Without this EVP would add a padding block when enciphering and strip one when deciphering,
    // and the output length would no longer equal the input length.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    int tail = 0;
    // EVP refuses overlapping buffers that are not the same, so in place goes through a copy.
    std::vector<uint8_t> copy;
    // True only for partial overlap: with length 16 and output at input + 8 the input is copied
    // first, while identical or disjoint buffers are used directly.
    if (input != output && input < output + length && output < input + length) {
        copy.assign(input, input + length);
        input = copy.data();
    }
    const bool ok = EVP_CipherUpdate(ctx.get(), output, &written, input, length) == 1
        && EVP_CipherFinal_ex(ctx.get(), output + written, &tail) == 1 && written + tail == length;
    // The copy may hold plaintext, so it is wiped before the vector frees it.
    if (!copy.empty())
        WipeSecret(copy.data(), copy.size());
    return ok;
}

// Owns one BIGNUM. BN_clear_free zeroes the value before freeing it, which matters for the key
// parts, and accepts the null left by a failed BN_new.
struct Bn
{
    BIGNUM* p = BN_new();
    ~Bn() { BN_clear_free(p); }
    Bn() = default;
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
};

// The image stores the modulus size in bits, low byte first. The bytes 0x00 0x04 give 1024 bits
// and so 128 bytes; 1023 bits also round up to 128.
int imageModulusBytes(const uint8_t* image)
{
    const int bits = image[THSSessionKey::BITS_OFFSET] | (image[THSSessionKey::BITS_OFFSET + 1] << 8);
    return (bits + 7) / 8;
}

} // namespace

void WipeSecret(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void WipeSecret(std::string& text)
{
    WipeSecret(text.data(), text.size());
    text.clear();
}

// Lengths that are negative or not a multiple of 8 are refused with -1, since no padding is
// applied; zero length succeeds without touching the output.
int Des3CbcCrypt(uint8_t* output, const uint8_t* input, const int* length, const uint8_t key[24],
                 const uint8_t iv[8], int decipher)
{
    if (*length < 0 || *length % 8 != 0)
        return -1;
    if (*length == 0)
        return 0;
    return runDesCipher(EVP_des_ede3_cbc(), key, iv, input, output, *length, decipher != 0) ? 0 : -1;
}

void DesCryptBlock(const uint8_t input[8], uint8_t output[8], const uint8_t key[8], int decipher)
{
    // Single DES is triple DES under K||K||K: OpenSSL 3 keeps plain DES in its legacy provider only.
    uint8_t key24[24];
    std::memcpy(key24, key, 8);
    std::memcpy(key24 + 8, key, 8);
    std::memcpy(key24 + 16, key, 8);
    runDesCipher(EVP_des_ede3_ecb(), key24, nullptr, input, output, 8, decipher != 0);
    WipeSecret(key24, sizeof key24);
}

// Handles whole blocks in ECB mode, then the tail. Enciphering 13 bytes does 8, zero-fills the
// other 5 to a block and sets the length to 16, so the output needs room for the rounded-up size
// and the caller must remember the 13. Deciphering copies an incomplete tail unchanged and leaves
// the length alone.
void DesCryptBuffer(const uint8_t* input, uint8_t* output, int* length, const uint8_t key[8], int decipher)
{
    const int whole = *length / 8 * 8;
    const int rest = *length - whole;
    uint8_t key24[24];
    std::memcpy(key24, key, 8);
    std::memcpy(key24 + 8, key, 8);
    std::memcpy(key24 + 16, key, 8);
    if (whole > 0)
        runDesCipher(EVP_des_ede3_ecb(), key24, nullptr, input, output, whole, decipher != 0);
    if (rest > 0) {
        if (decipher) {
            if (output != input)
                std::memmove(output + whole, input + whole, rest);
        } else {
            uint8_t block[8] = {};
            std::memcpy(block, input + whole, rest);
            runDesCipher(EVP_des_ede3_ecb(), key24, nullptr, block, output + whole, 8, false);
            WipeSecret(block, sizeof block);
            *length = whole + 8;
        }
    }
    WipeSecret(key24, sizeof key24);
}

int Md5Digest(const uint8_t* data, int length, uint8_t output[16])
{
    int outLength = 0;
    return DigestData(output, &outLength, data, length, THS_DIGEST_MD5) == 0 ? 1 : 0;
}

int DigestData(uint8_t output[16], int* outLength, const uint8_t* data, int length, int algorithm)
{
    if (length < 0)
        return -1;
    if (algorithm == THS_DIGEST_MD5) {
        unsigned int size = 0;
        uint8_t digest[EVP_MAX_MD_SIZE];
        if (EVP_Digest(data, static_cast<size_t>(length), digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
            return -1;
        std::memcpy(output, digest, 16);
        *outLength = 16;
        return 0;
    }
    if (algorithm == THS_DIGEST_MD2) {
        // MD2 is gone from OpenSSL 3's default provider; the cryptographic library keeps it.
        uint8_t digest[16];
        // Passed in as the buffer's capacity; any other value than 16 afterwards counts as
        // failure.
        int size = sizeof digest;
        if (SealkitHashAlgData(SEALKIT_HASH_MD2, data, length, digest, &size) != 0 || size != 16)
            return -1;
        std::memcpy(output, digest, 16);
        *outLength = 16;
        return 0;
    }
    return THS_DIGEST_ALGORITHM_ERROR;
}

// Raises the block to the private exponent through the two primes, without interpreting any
// padding. With p = 11, q = 3, dp = 7, dq = 1, qinv = 4 and input 26: m1 = 5, m2 = 2, h = 4 * 3
// mod 11 = 1, and the result is 2 + 1 * 3 = 5.
int RsaPrivateBlock(uint8_t* output, int* outLength, const uint8_t* input, int length,
                    const uint8_t image[THSSessionKey::SIZE])
{
    using namespace THSSessionKey;
    const int k = imageModulusBytes(image);
    if (k <= 0 || k > BIG_WIDTH)
        return THS_RSA_DATA_ERROR;
    if (length < 0 || length > k)
        return THS_RSA_LENGTH_ERROR;
    BnCtx ctx(BN_CTX_secure_new(), &BN_CTX_free);
    Bn n, p, q, dp, dq, qinv, c, m1, m2, h;
    if (!ctx || !n.p || !p.p || !q.p || !dp.p || !dq.p || !qinv.p || !c.p || !m1.p || !m2.p || !h.p)
        return THS_RSA_DATA_ERROR;
    BN_bin2bn(image + N_OFFSET, BIG_WIDTH, n.p);
    BN_bin2bn(image + P_OFFSET, PRIME_WIDTH, p.p);
    BN_bin2bn(image + Q_OFFSET, PRIME_WIDTH, q.p);
    BN_bin2bn(image + DP_OFFSET, PRIME_WIDTH, dp.p);
    BN_bin2bn(image + DQ_OFFSET, PRIME_WIDTH, dq.p);
    BN_bin2bn(image + QINV_OFFSET, PRIME_WIDTH, qinv.p);
    BN_bin2bn(input, length, c.p);
    // Zero moduli cannot be divided by, and an input of n or more is not a valid RSA block.
    if (BN_is_zero(n.p) || BN_is_zero(p.p) || BN_is_zero(q.p) || BN_cmp(c.p, n.p) >= 0)
        return THS_RSA_DATA_ERROR;
    // Must precede the exponentiations: the flag makes BN_mod_exp take its constant-time path for
    // the secret exponents.
    BN_set_flags(dp.p, BN_FLG_CONSTTIME);
    BN_set_flags(dq.p, BN_FLG_CONSTTIME);
    // m1 = c^dp mod p, m2 = c^dq mod q, h = qinv (m1 - m2) mod p, m = m2 + h q
    const bool ok = BN_mod_exp(m1.p, c.p, dp.p, p.p, ctx.get()) && BN_mod_exp(m2.p, c.p, dq.p, q.p, ctx.get())
        && BN_mod_sub(h.p, m1.p, m2.p, p.p, ctx.get()) && BN_mod_mul(h.p, h.p, qinv.p, p.p, ctx.get())
        && BN_mul(h.p, h.p, q.p, ctx.get()) && BN_add(m1.p, h.p, m2.p);
    if (!ok)
        return THS_RSA_DATA_ERROR;
    if (BN_num_bytes(m1.p) > k)
        return THS_RSA_LENGTH_ERROR;
    // Pads with leading zeros to exactly k bytes, so the 0x00 that starts a PKCS#1 block survives
    // for RsaPrivateDecrypt to check.
    if (BN_bn2binpad(m1.p, output, k) != k)
        return THS_RSA_LENGTH_ERROR;
    *outLength = k;
    return 0;
}

// Decrypts one block and strips PKCS#1 type 2 padding: 0x00, 0x02, non-zero filler, 0x00, message.
// The output needs room for k - 11 bytes; `errorCode` may be null and is written only on failure.
int RsaPrivateDecrypt(const uint8_t* data, int length, uint8_t* output, int* outLength,
                      const uint8_t image[THSSessionKey::SIZE], int* errorCode)
{
    auto fail = [errorCode](int code) {
        if (errorCode)
            *errorCode = code;
        return 0;
    };
    const int k = imageModulusBytes(image);
    if (length > k)
        return fail(THS_RSA_LENGTH_ERROR);
    uint8_t block[THSSessionKey::BIG_WIDTH];
    int blockLength = 0;
    const int rc = RsaPrivateBlock(block, &blockLength, data, length, image);
    if (rc != 0)
        return fail(rc);
    // Wipes the decrypted block on each return below, the padding failures included.
    struct Wipe
    {
        uint8_t* b;
        ~Wipe() { WipeSecret(b, THSSessionKey::BIG_WIDTH); }
    } wipe{block};
    if (blockLength != k)
        return fail(THS_RSA_LENGTH_ERROR);
    if (k < 11 || block[0] != 0x00 || block[1] != 0x02)
        return fail(THS_RSA_DATA_ERROR);
    int zero = 2;
    while (zero < k && block[zero] != 0)
        ++zero;
    if (zero == k)
        return fail(THS_RSA_DATA_ERROR);
    // The 11 is three framing bytes plus at least eight of filler. For k = 128 a separator at
    // index 10 leaves 117 bytes and passes; at index 9 it would leave 118, and 129 > 128 is
    // refused.
    const int messageLength = k - zero - 1;
    if (messageLength + 11 > k)
        return fail(THS_RSA_DATA_ERROR);
    std::memcpy(output, block + zero + 1, messageLength);
    *outLength = messageLength;
    return 1;
}

// The result contains the private key, so the caller has to wipe it, as SignWithSessionKey does.
void BuildSealkitKeyBlob(const uint8_t image[THSSessionKey::SIZE], uint8_t output[THSSessionKey::SIZE],
                         int* outLength)
{
    using namespace THSSessionKey;
    static const uint8_t lengths[16] = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x80,
                                        0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
    std::memcpy(output, lengths, sizeof lengths);
    // n, e, d, p, q, dp, dq, qinv lie in the image in blob order from offset 2.
    std::memcpy(output + 16, image + N_OFFSET, 3 * BIG_WIDTH + 5 * PRIME_WIDTH);
    *outLength = SIZE;
}

// Signs the MD5 digest of the data, not the data itself. The result is inverted: true means
// failure.
bool SignWithSessionKey(const uint8_t* data, int length, uint8_t* output, int* outLength,
                        const uint8_t image[THSSessionKey::SIZE])
{
    uint8_t digest[16];
    int digestLength = sizeof digest;
    if (SealkitHashAlgData(SEALKIT_HASH_MD5, data, length, digest, &digestLength) != 0 || digestLength != 16)
        return true;
    uint8_t blob[THSSessionKey::SIZE];
    int blobLength = 0;
    BuildSealkitKeyBlob(image, blob, &blobLength);
    SKPkcCtx* context = nullptr;
    // A null context counts as failure even if creation reports success. From here a failure only
    // skips the remaining steps, so the context is still destroyed and the key blob still wiped.
    bool failed = SealkitPkcCreate(SEALKIT_PKC_RSA, &context) != 0 || !context;
    if (!failed)
        failed = SealkitPkcCtrl(context, 20, blobLength, blob, nullptr, nullptr) != 0;
    if (!failed)
        failed = SealkitPkcEncrypt(context, digest, digestLength, output, outLength, SEALKIT_PKC_PAD_PKCS1) != 0;
    if (context)
        SealkitPkcDestroy(context);
    WipeSecret(blob, sizeof blob);
    return failed;
}

// Uses at most the first 8 bytes, zero-filling shorter text. Each byte is XORed with the previous
// text byte, not the previous output: "AB" with mask 0x80 gives 0xC1, 0x83, 0xC2, then 0x80 five
// times.
void MakeKeyFromText(uint8_t output[8], const std::string& text, uint8_t mask)
{
    uint8_t t[8] = {};
    std::memcpy(t, text.data(), text.size() < 8 ? text.size() : 8);
    output[0] = static_cast<uint8_t>(t[0] | mask);
    for (int i = 1; i < 8; ++i)
        output[i] = static_cast<uint8_t>((t[i] | mask) ^ t[i - 1]);
}
