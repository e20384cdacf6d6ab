/*
 * Wraps OpenSSL and zlib for the simulated server: triple DES over whole blocks, MD5, RSA, and
 * compression. A fixed-size key image ties the RSA parts together: one call generates a key and
 * writes its numbers at fixed offsets, and later calls read only the modulus and public exponent
 * back from it, to encrypt a block or open a signature. Both triple DES entry points prepare their
 * key and then share one helper that works on a copy and swaps it in on success. No state is kept
 * between calls.
 */
#include "BrokerCrypto.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include "BrokerWire.h"

namespace BrokerSim {

namespace {

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
// Clears the number's memory as it frees it, since the private exponent and the primes of a new
// key pass through this deleter.
struct BnFree
{
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Replaces `data` with the result only on success, so a failure leaves the input as it was. A null
// `iv` suits ECB, which uses none. With 24 bytes in, 24 come out; 20 bytes are refused.
bool runCipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, bool encipher, std::string& data)
{
    if (data.size() % 8 != 0)
        return false;
    if (data.empty())
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encipher ? 1 : 0) != 1)
        return false;
    // OpenSSL pads by default, which would add bytes when enciphering and expect some to strip
    // when deciphering. With padding off the output is as long as the input, which the buffer size
    // and the length check below rely on.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    int written = 0;
    int tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(&out[0]);
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1 ||
        static_cast<std::size_t>(written + tail) != data.size())
        return false;
    // After the swap `out` holds the former input, so the wipe erases the plaintext when
    // enciphering.
    data.swap(out);
    Wipe(out);
    return true;
}

// A big-endian number right-aligned in a field of `width` bytes.
bool putNumber(const BIGNUM* number, std::string& image, std::size_t offset, std::size_t width)
{
    // BN_bn2binpad fills the left with zeros and returns -1 when the number is too wide, so a
    // mismatch means it did not fit. For example, 65537 in an 8-byte field becomes 00 00 00 00 00
    // 01 00 01.
    return number && BN_bn2binpad(number, reinterpret_cast<unsigned char*>(&image[offset]), static_cast<int>(width)) ==
                         static_cast<int>(width);
}

// Reads without a bounds check; the caller must have checked the image's size first.
BnPtr getNumber(const std::string& image, std::size_t offset, std::size_t width)
{
    return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(image.data() + offset), static_cast<int>(width),
                           nullptr));
}

// The public half of the image as an EVP key.
PkeyPtr publicKey(const std::string& image)
{
    if (image.size() != KEY_IMAGE_SIZE)
        return nullptr;
    BnPtr n = getNumber(image, KeyImage::N, KeyImage::BIG);
    BnPtr e = getNumber(image, KeyImage::E, KeyImage::BIG);
    if (!n || !e || BN_is_zero(n.get()))
        return nullptr;
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both must stay alive
    // up to that call.
    std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD*)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM*)> params(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    if (!params)
        return nullptr;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PkeyPtr(key);
}

} // namespace

Md5Bytes Md5(const std::string& data)
{
    Md5Bytes out{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_md5(), nullptr);
    return out;
}

std::string Md5Hex(const std::string& data)
{
    static const char digits[] = "0123456789abcdef";
    const Md5Bytes digest = Md5(data);
    std::string hex;
    for (uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool ParseMd5Hex(const std::string& hex, Md5Bytes& out)
{
    if (hex.size() != 32)
        return false;
    Md5Bytes value{};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            return false;
        // Two digits fill one byte, the high half first: "5a" gives 5, then 5 * 16 + 10 = 90.
        value[i / 2] = static_cast<uint8_t>(value[i / 2] * 16 + v);
    }
    out = value;
    return true;
}

bool Des3Cbc(const std::string& key24, const std::string& iv8, bool encipher, std::string& data)
{
    // The cipher gets bare pointers and reads 24 key bytes and 8 IV bytes through them, so shorter
    // strings must be stopped here.
    if (key24.size() != 24 || iv8.size() != 8)
        return false;
    return runCipher(EVP_des_ede3_cbc(), reinterpret_cast<const uint8_t*>(key24.data()),
                     reinterpret_cast<const uint8_t*>(iv8.data()), encipher, data);
}

bool KeyBlockEncipher(const Md5Bytes& passwordDigest, std::string& data)
{
    // K1 K2 K1 as a three-key schedule: single DES is not in OpenSSL's
    // default provider, and this is the same cipher.
    uint8_t key[24];
    std::copy(passwordDigest.begin(), passwordDigest.end(), key);
    // The digest filled bytes 0-15 with K1 and K2; its first half again, in bytes 16-23, makes the
    // third key equal the first.
    std::copy(passwordDigest.begin(), passwordDigest.begin() + 8, key + 16);
    const bool ok = runCipher(EVP_des_ede3_ecb(), key, nullptr, true, data);
    // The result is held in `ok` so that the key copy is erased on failure as well as on success.
    OPENSSL_cleanse(key, sizeof(key));
    return ok;
}

// Takes the first eight account bytes, zero-filled when shorter, and XORs each masked byte with
// the unmasked account byte before it, not with the previous key byte. With account "12" and mask
// 1 the key is 31 02 33 01 01 01 01 01 in hex: the second byte is (32 | 1) ^ 31 = 02.
std::string KeyFromAccount(const std::string& account, uint8_t mask)
{
    std::string key(8, '\0');
    uint8_t t[8] = {};
    for (std::size_t i = 0; i < 8 && i < account.size(); ++i)
        t[i] = static_cast<uint8_t>(account[i]);
    key[0] = static_cast<char>(t[0] | mask);
    for (std::size_t i = 1; i < 8; ++i)
        key[i] = static_cast<char>((t[i] | mask) ^ t[i - 1]);
    return key;
}

std::string NewSessionKeyImage(int bits)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        return {};
    PkeyPtr key(raw);
    // `names` and `offsets` run in parallel, and the loop below also depends on the order: the
    // first three numbers take the full width, the other five half of it. Reordering one list
    // means reordering the other.
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const std::size_t offsets[] = {KeyImage::N, KeyImage::E,  KeyImage::D,  KeyImage::P,
                                   KeyImage::Q, KeyImage::DP, KeyImage::DQ, KeyImage::QINV};
    std::string image(KEY_IMAGE_SIZE, '\0');
    // The bit count is stored low byte first: 1024 is 0x0400, written as 00 04.
    image[0] = static_cast<char>(bits & 0xFF);
    image[1] = static_cast<char>((bits >> 8) & 0xFF);
    for (int i = 0; i < 8; ++i) {
        BIGNUM* number = nullptr;
        if (EVP_PKEY_get_bn_param(key.get(), names[i], &number) != 1) {
            // By now the image may already hold private numbers, so it is erased before the empty
            // string is returned.
            Wipe(image);
            return {};
        }
        // Takes ownership before the write is tried, so the number is freed on the failure path
        // too.
        BnPtr owned(number);
        const std::size_t width = i < 3 ? KeyImage::BIG : KeyImage::HALF;
        if (!putNumber(number, image, offsets[i], width)) {
            Wipe(image);
            return {};
        }
    }
    return image;
}

bool PublicEncrypt(const std::string& keyImage, const std::string& message, std::string& block)
{
    PkeyPtr key = publicKey(keyImage);
    if (!key)
        return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    // The first encrypt call, with a null output, only asks for the block size. The padding
    // contains random bytes, so the same message gives a different block each time.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) != 1)
        return false;
    std::string out(length, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &length,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return false;
    out.resize(length);
    block.swap(out);
    return true;
}

bool RecoverSignedDigest(const std::string& keyImage, const std::string& signature, std::string& digest)
{
    PkeyPtr key = publicKey(keyImage);
    if (!key)
        return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    unsigned char out[KeyImage::BIG];
    // In: the room in `out`; out: the bytes recovered. No digest type is set on the context, so
    // what comes back is the bare content of the padding, without an algorithm identifier being
    // checked or removed.
    std::size_t length = sizeof(out);
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(ctx.get(), out, &length, reinterpret_cast<const unsigned char*>(signature.data()),
                                signature.size()) != 1)
        return false;
    digest.assign(reinterpret_cast<const char*>(out), length);
    return true;
}

bool Deflate(const std::string& in, std::string& out)
{
    // `length` starts as the worst-case size, which gives compress enough room, and comes back as
    // the real size for the resize below.
    uLongf length = compressBound(static_cast<uLong>(in.size()));
    std::string buffer(length, '\0');
    if (compress(reinterpret_cast<Bytef*>(&buffer[0]), &length, reinterpret_cast<const Bytef*>(in.data()),
                 static_cast<uLong>(in.size())) != Z_OK)
        return false;
    buffer.resize(length);
    out.swap(buffer);
    return true;
}

bool Inflate(const uint8_t* data, std::size_t length, std::size_t size, std::string& out)
{
    // Both limits are checked before the buffer is allocated, so a stated size cannot demand more
    // than MAX_FRAME_PAYLOAD.
    if (size > MAX_FRAME_PAYLOAD || length > MAX_FRAME_PAYLOAD)
        return false;
    std::string buffer(size, '\0');
    // Goes in as the room available and comes back as the bytes written. A valid stream that
    // yields fewer than `size` bytes still returns Z_OK, so only the comparison below catches it.
    uLongf produced = static_cast<uLongf>(size);
    uLong consumed = static_cast<uLong>(length);
    // A stream that ends early, runs past `size` or is damaged fails alike.
    if (uncompress2(reinterpret_cast<Bytef*>(buffer.empty() ? nullptr : &buffer[0]), &produced, data, &consumed) !=
            Z_OK ||
        produced != size)
        return false;
    out.swap(buffer);
    return true;
}

std::string RandomBytes(std::size_t n)
{
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(n)) != 1)
        out.assign(n, '\x5A');
    return out;
}

void Wipe(std::string& secret)
{
    // OPENSSL_cleanse is used because a plain memset on memory about to be dropped may be
    // optimized away. It must run before clear(), which sets the size to zero.
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

} // namespace BrokerSim
