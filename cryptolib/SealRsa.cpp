// RSA contexts: the key object, the public and private operations with
// PKCS #1 v1.5 padding (our own: OpenSSL 3 deprecates its helpers), DigestInfo
// signatures, key generation, and the key formats through OpenSSL's ASN.1
// templates.

#include <cstring>
#include <new>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "SealPkcInternal.h"
#include "sealkit.h"

namespace {

using SealPkc::BnCtxPtr;
using SealPkc::BnPtr;
using SealPkc::SecretBytes;

// The DER structures, each a template of OpenSSL's ASN.1 layer. Integers are
// read as ASN1_INTEGER so that a negative or non-minimal one is refused.
struct SkRsaPublicDer
{
    ASN1_INTEGER* n;
    ASN1_INTEGER* e;
};
// After version, the fields follow the order of RsaNumber; import and export pair the two by
// position.
struct SkRsaPrivateDer
{
    ASN1_INTEGER* version;
    ASN1_INTEGER* n;
    ASN1_INTEGER* e;
    ASN1_INTEGER* d;
    ASN1_INTEGER* p;
    ASN1_INTEGER* q;
    ASN1_INTEGER* dmp1;
    ASN1_INTEGER* dmq1;
    ASN1_INTEGER* iqmp;
};
struct SkPrivateKeyInfoDer
{
    ASN1_INTEGER* version;
    X509_ALGOR* algorithm;
    ASN1_OCTET_STRING* key;
    // Null when the field is absent. Import accepts attributes but does not keep them.
    STACK_OF(X509_ATTRIBUTE) * attributes;
};
struct SkAlgorithmAndBitsDer
{
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* bits;
};
// One shape with two uses: a DigestInfo, with hash algorithm and digest, and an encrypted private
// key, with its password scheme and ciphertext.
struct SkAlgorithmAndOctetsDer
{
    X509_ALGOR* algorithm;
    ASN1_OCTET_STRING* octets;
};

} // namespace

// Each template lists its fields in the order they are encoded, so reordering the lines changes
// the format. The templates name the structs above, and the code below reaches them through
// ASN1_ITEM_rptr.
ASN1_SEQUENCE(SkRsaPublicDer) = {
    ASN1_SIMPLE(SkRsaPublicDer, n, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPublicDer, e, ASN1_INTEGER),
} static_ASN1_SEQUENCE_END(SkRsaPublicDer)

ASN1_SEQUENCE(SkRsaPrivateDer) = {
    ASN1_SIMPLE(SkRsaPrivateDer, version, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, n, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, e, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, d, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, p, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, q, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, dmp1, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, dmq1, ASN1_INTEGER),
    ASN1_SIMPLE(SkRsaPrivateDer, iqmp, ASN1_INTEGER),
} static_ASN1_SEQUENCE_END(SkRsaPrivateDer)

ASN1_SEQUENCE(SkPrivateKeyInfoDer) = {
    ASN1_SIMPLE(SkPrivateKeyInfoDer, version, ASN1_INTEGER),
    ASN1_SIMPLE(SkPrivateKeyInfoDer, algorithm, X509_ALGOR),
    ASN1_SIMPLE(SkPrivateKeyInfoDer, key, ASN1_OCTET_STRING),
    ASN1_IMP_SET_OF_OPT(SkPrivateKeyInfoDer, attributes, X509_ATTRIBUTE, 0),
} static_ASN1_SEQUENCE_END(SkPrivateKeyInfoDer)

ASN1_SEQUENCE(SkAlgorithmAndBitsDer) = {
    ASN1_SIMPLE(SkAlgorithmAndBitsDer, algorithm, X509_ALGOR),
    ASN1_SIMPLE(SkAlgorithmAndBitsDer, bits, ASN1_BIT_STRING),
} static_ASN1_SEQUENCE_END(SkAlgorithmAndBitsDer)

ASN1_SEQUENCE(SkAlgorithmAndOctetsDer) = {
    ASN1_SIMPLE(SkAlgorithmAndOctetsDer, algorithm, X509_ALGOR),
    ASN1_SIMPLE(SkAlgorithmAndOctetsDer, octets, ASN1_OCTET_STRING),
} static_ASN1_SEQUENCE_END(SkAlgorithmAndOctetsDer)

namespace {

// One decoded structure, freed with its item.
template <typename T>
class RsaDer
{
public:
    // Nothing is held until decode or make succeeds, and operator-> must not be used before that.
    // Call one of them once per object, as neither frees an earlier value.
    explicit RsaDer(const ASN1_ITEM* item) : m_item(item) {}
    ~RsaDer() { ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(m_value), m_item); }
    // A copy would free the same structure twice.
    RsaDer(const RsaDer&) = delete;
    RsaDer& operator=(const RsaDer&) = delete;

    // The whole input must be the structure, in DER: re-encoding gives it back.
    int decode(const uint8_t* data, int length)
    {
        if (!data || length <= 0)
            return SK_ERR_ASN1_TRUNCATED;
        // Emptying the queue first means that any error found in it afterwards comes from this
        // decode.
        ERR_clear_error();
        const unsigned char* at = data;
        m_value = reinterpret_cast<T*>(ASN1_item_d2i(nullptr, &at, length, m_item));
        if (!m_value)
            return SealPkc::CodecError();
        if (at != data + length)
            return SK_ERR_ASN1_TRAILING;
        unsigned char* again = nullptr;
        // Parsing alone would let some non-DER forms through. A length of 5 written as 81 05 can
        // be read, but it is encoded again as 05, so the sizes differ and the input is refused.
        const int size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(m_value), &again, m_item);
        const bool same = size == length && std::memcmp(again, data, static_cast<std::size_t>(size)) == 0;
        // The second encoding may contain a private key, so it is wiped as it is freed.
        OPENSSL_clear_free(again, size > 0 ? static_cast<std::size_t>(size) : 0);
        return same ? 0 : SK_ERR_ASN1_VALUE;
    }
    bool make()
    {
        m_value = reinterpret_cast<T*>(ASN1_item_new(m_item));
        return m_value != nullptr;
    }
    // Replaces the contents of out with the DER and wipes OpenSSL's own buffer, which may hold key
    // values.
    int encode(SecretBytes& out) const
    {
        unsigned char* der = nullptr;
        const int size = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(m_value), &der, m_item);
        if (size <= 0)
            return SK_ERR_ASN1_NOMEM;
        out.assign(der, der + size);
        OPENSSL_clear_free(der, static_cast<std::size_t>(size));
        return 0;
    }
    T* operator->() const { return m_value; }
    T* get() const { return m_value; }

private:
    const ASN1_ITEM* m_item;
    T* m_value = nullptr;
};

// The order carries meaning: RSA_D and later are secret, RSA_P and later are the CRT values, and
// the first two alone make a public key. Loops and the raw formats rely on these ranges.
enum RsaNumber { RSA_N, RSA_E, RSA_D, RSA_P, RSA_Q, RSA_DMP1, RSA_DMQ1, RSA_IQMP, RSA_NUMBERS };

// A plain struct without a destructor: whoever holds one must call ClearRsaKey or hand its
// pointers on. Null numbers are absent ones. The Montgomery contexts are made on first use and
// belong to the current n, p and q.
struct RsaKey
{
    unsigned char version;
    BIGNUM* numbers[RSA_NUMBERS];
    BN_MONT_CTX* montN;
    BN_MONT_CTX* montP;
    BN_MONT_CTX* montQ;
};

// Frees everything the key owns. The free functions accept null, so a partly filled or empty key
// is fine here.
void ClearRsaKey(RsaKey& key)
{
    for (BIGNUM*& n : key.numbers) {
        BN_clear_free(n);
        n = nullptr;
    }
    BN_MONT_CTX_free(key.montN);
    BN_MONT_CTX_free(key.montP);
    BN_MONT_CTX_free(key.montQ);
    // Zeroing the whole struct also clears the version and the freed context pointers, leaving an
    // empty key that can be cleared again or refilled.
    SealInternal::Wipe(&key, sizeof key);
}

// Takes the numbers (null ones stay absent) in place of the key's.
void SetRsaKey(RsaKey& key, BnPtr (&numbers)[RSA_NUMBERS], unsigned char version)
{
    // Clearing first also drops the Montgomery contexts, which would give wrong results with a new
    // modulus.
    ClearRsaKey(key);
    key.version = version;
    for (int i = 0; i < RSA_NUMBERS; ++i) {
        key.numbers[i] = numbers[i].release();
        if (key.numbers[i] && i >= RSA_D)
            BN_set_flags(key.numbers[i], BN_FLG_CONSTTIME);
    }
}

bool HasPublic(const RsaKey& key) { return key.numbers[RSA_N] && key.numbers[RSA_E] && !BN_is_zero(key.numbers[RSA_N]); }
bool HasPrivate(const RsaKey& key) { return HasPublic(key) && key.numbers[RSA_D]; }
// A zero counts as missing, so a key with any empty or zero CRT value takes the direct private
// path.
bool HasCrt(const RsaKey& key)
{
    for (int i = RSA_P; i < RSA_NUMBERS; ++i)
        if (!key.numbers[i] || BN_is_zero(key.numbers[i]))
            return false;
    return true;
}
// Rounded up to whole bytes: 1024 bits give 128, 1025 bits give 129. Without a modulus the answer
// is 0.
int ModulusBytes(const RsaKey& key) { return key.numbers[RSA_N] ? BN_num_bytes(key.numbers[RSA_N]) : 0; }

// Builds the empty key in storage the caller supplies, which must be at least sizeof(RsaKey)
// bytes; RsaDestroy therefore clears the key but does not free that storage.
int RsaCreate(void* state)
{
    new (state) RsaKey{};
    return 0;
}

void RsaDestroy(void* state) { ClearRsaKey(*static_cast<RsaKey*>(state)); }

// m = c^e mod n.
bool PublicExp(RsaKey& key, BIGNUM* result, const BIGNUM* c, BN_CTX* bn)
{
    // The context for n is built once and kept in the key; RsaLock is passed along for filling
    // that shared slot.
    BN_MONT_CTX* mont = SealPkc::CachedMont(&key.montN, key.numbers[RSA_N], bn, SealInternal::RsaLock());
    return mont && BN_mod_exp_mont(result, c, key.numbers[RSA_E], key.numbers[RSA_N], bn, mont);
}

// Computes c^d mod n without the CRT values. The exponent is secret, hence the constant-time
// exponentiation.
bool DirectPrivateExp(RsaKey& key, BIGNUM* result, const BIGNUM* c, BN_CTX* bn)
{
    BN_MONT_CTX* mont = SealPkc::CachedMont(&key.montN, key.numbers[RSA_N], bn, SealInternal::RsaLock());
    return mont && BN_mod_exp_mont_consttime(result, c, key.numbers[RSA_D], key.numbers[RSA_N], bn, mont);
}

// Works modulo q and p separately, then joins the halves as m1 + q * ((m2 - m1) * iqmp mod p).
// With p = 11, q = 3, d = 7 and c = 26: m1 is 2 (mod 3), m2 is 5 (mod 11), iqmp is 4, h is 3 * 4
// mod 11 = 1, and the result is 2 + 1 * 3 = 5.
bool CrtPrivateExp(RsaKey& key, BIGNUM* result, const BIGNUM* c, BN_CTX* bn)
{
    SKLock* lock = SealInternal::RsaLock();
    const BIGNUM* p = key.numbers[RSA_P];
    const BIGNUM* q = key.numbers[RSA_Q];
    BN_MONT_CTX* montP = SealPkc::CachedMont(&key.montP, p, bn, lock);
    BN_MONT_CTX* montQ = SealPkc::CachedMont(&key.montQ, q, bn, lock);
    if (!montP || !montQ)
        return false;
    BN_CTX_start(bn);
    BIGNUM* reduced = BN_CTX_get(bn);
    BIGNUM* m1 = BN_CTX_get(bn);
    BIGNUM* m2 = BN_CTX_get(bn);
    BIGNUM* h = BN_CTX_get(bn);
    // Once BN_CTX_get fails, later calls in the same frame fail too, so testing this last one
    // covers them all.
    BIGNUM* reducedP = BN_CTX_get(bn);
    // Both halves in one call: OpenSSL runs them side by side where the CPU allows.
    bool ok = reducedP && BN_nnmod(reduced, c, q, bn) && BN_nnmod(reducedP, c, p, bn) &&
              BN_mod_exp_mont_consttime_x2(m1, reduced, key.numbers[RSA_DMQ1], q, montQ, m2, reducedP,
                                           key.numbers[RSA_DMP1], p, montP, bn) &&
              BN_mod_sub(h, m2, m1, p, bn) && BN_mod_mul(h, h, key.numbers[RSA_IQMP], p, bn) &&
              BN_mul(h, h, q, bn) && BN_add(result, m1, h);
    BN_CTX_end(bn);
    return ok;
}

// The private operation on a block, CRT when every value is there; a CRT
// result that the public exponent does not map back is redone directly.
bool PrivateExp(RsaKey& key, BIGNUM* result, const BIGNUM* c, BN_CTX* bn)
{
    // The check raises the result to e and compares it with c. It works because RsaBlock has
    // already refused any c that is not below n; a larger one would never compare equal.
    if (HasCrt(key) && CrtPrivateExp(key, result, c, bn)) {
        BN_CTX_start(bn);
        BIGNUM* back = BN_CTX_get(bn);
        const bool good = back && PublicExp(key, back, result, bn) && BN_cmp(back, c) == 0;
        BN_CTX_end(bn);
        if (good)
            return true;
    }
    return DirectPrivateExp(key, result, c, bn);
}

// The RSA primitive on a k-byte block, in place. The number must be below n.
int RsaBlock(RsaKey& key, SecretBytes& block, bool usePrivate)
{
    BnCtxPtr bn = SealPkc::NewBnContext();
    // A public block is not flagged secret: the constant-time path would
    // spend a full window schedule on the 17-bit exponent.
    BnPtr c = SealPkc::BnFrom(block.data(), block.size(), usePrivate);
    BnPtr m(BN_secure_new());
    if (!bn || !c || !m)
        return SK_ERR_NOMEM;
    if (BN_cmp(c.get(), key.numbers[RSA_N]) >= 0)
        return SK_ERR_RSA;
    const bool ok = usePrivate ? PrivateExp(key, m.get(), c.get(), bn.get()) : PublicExp(key, m.get(), c.get(), bn.get());
    // The result is padded on the left with zeros to the block's full size, so a small number
    // still fills all k bytes.
    if (!ok || BN_bn2binpad(m.get(), block.data(), static_cast<int>(block.size())) < 0)
        return SK_ERR_RSA;
    return 0;
}

// Draws the whole buffer, then draws each zero byte again until it is not zero. A zero inside the
// filler would be taken for the separator and cut the padding short.
int FillNonZeroRandom(uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    int rc = randBytes(data, static_cast<int>(size));
    for (std::size_t i = 0; rc == 0 && i < size; ++i)
        while (rc == 0 && data[i] == 0)
            rc = randBytes(&data[i], 1);
    return rc;
}

constexpr std::size_t PKCS1_OVERHEAD = 11;
constexpr std::size_t PKCS1_MIN_FILLER = 8;

// 00 type filler 00 data.
int PadBlock(SecretBytes& block, const uint8_t* data, std::size_t size, int type)
{
    const std::size_t k = block.size();
    // The first test must come first: with k below 11 the unsigned subtraction in the second would
    // wrap to a huge limit.
    if (k < PKCS1_OVERHEAD || size > k - PKCS1_OVERHEAD)
        return SK_ERR_RSA;
    // With a 128-byte block and 35 bytes of data the filler is 90 bytes, the zero sits at index 92
    // and the data fills 93 to 127. The size check above keeps the filler at 8 or more.
    const std::size_t filler = k - 3 - size;
    block[0] = 0;
    block[1] = static_cast<uint8_t>(type);
    if (type == 1)
        std::memset(&block[2], 0xFF, filler);
    else if (FillNonZeroRandom(&block[2], filler) != 0)
        return SK_ERR_RANDOM;
    block[2 + filler] = 0;
    if (size)
        std::memcpy(&block[3 + filler], data, size);
    return 0;
}

// Block type 1 carries nothing secret: a plain scan.
int UnpadType1(const SecretBytes& block, std::size_t* start)
{
    const std::size_t k = block.size();
    if (k < PKCS1_OVERHEAD || block[0] != 0 || block[1] != 1)
        return SK_ERR_RSA;
    std::size_t i = 2;
    while (i < k && block[i] == 0xFF)
        ++i;
    // Refuses a block that ends inside the filler, has another byte where the zero belongs, or has
    // fewer than 8 filler bytes.
    if (i >= k || block[i] != 0 || i - 2 < PKCS1_MIN_FILLER)
        return SK_ERR_RSA;
    *start = i + 1;
    return 0;
}

// Block type 2 after a private decryption: every byte is looked at and every
// failure is the same, so the time and answer tell nothing of where it failed.
unsigned ConstTimeIsZero(unsigned v) { return 0u - (((v | (0u - v)) >> 31) ^ 1u); }

int UnpadType2(const SecretBytes& block, std::size_t* start)
{
    const std::size_t k = block.size();
    if (k < PKCS1_OVERHEAD)
        return SK_ERR_RSA;
    // Conditions are kept as masks, all ones for true and 0 for false, and joined with & instead
    // of branches. For 0, ConstTimeIsZero gives 0 - 1, all ones; for 5, the top bit of 5 | -5 is
    // set and the mask comes out 0.
    unsigned good = ConstTimeIsZero(block[0]) & ConstTimeIsZero(block[1] ^ 2u);
    unsigned found = 0;
    unsigned zeroAt = 0;
    for (std::size_t i = 2; i < k; ++i) {
        const unsigned isZero = ConstTimeIsZero(block[i]);
        // Only the first zero is recorded: found is still 0 at that byte and all ones at every
        // later one. The index must therefore be taken before found is updated.
        zeroAt |= ~found & isZero & static_cast<unsigned>(i);
        found |= isZero;
    }
    // A block without a separator fails here. The next mask tests the filler length: a zero at
    // index 9 makes 9 - 10 wrap, which sets the top bit and clears good, while index 10 gives 0
    // and leaves good alone.
    good &= found;
    // zeroAt >= 2 + 8, as a mask.
    good &= ~(0u - ((zeroAt - (2 + PKCS1_MIN_FILLER)) >> 31));
    if (!good)
        return SK_ERR_RSA;
    *start = zeroAt + 1;
    return 0;
}

// Shared path for encryption, decryption, signing and verifying: build a k-byte block, run the RSA
// primitive, strip padding if asked. The output needs room for k bytes whenever its final length
// is not known beforehand, as no capacity is passed in and the value in outputLength is not read.
int RsaCrypt(RsaKey& key, const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
             int flags, bool encrypting)
{
    const int padding = flags & 0xF;
    if (padding != SEALKIT_PKC_PAD_PKCS1 && padding != SEALKIT_PKC_PAD_NONE)
        return SK_ERR_RSA;
    if (!HasPublic(key) || !output || inputLength < 0 || (inputLength > 0 && !input))
        return SK_ERR_RSA;
    // A key with a private part uses it unless SEALKIT_PKC_PUBLIC is set. That choice also fixes
    // the padding: private encryption writes type 1 and public encryption type 2, while private
    // decryption expects type 2 and public decryption type 1.
    const bool usePrivate = !(flags & SEALKIT_PKC_PUBLIC) && HasPrivate(key);
    const std::size_t k = static_cast<std::size_t>(ModulusBytes(key));
    const std::size_t size = static_cast<std::size_t>(inputLength);
    try {
        SecretBytes block(k);
        if (encrypting) {
            if (padding == SEALKIT_PKC_PAD_NONE) {
                // Without padding the caller has to supply exactly one modulus length, leading
                // zeros included.
                if (size != k)
                    return SK_ERR_RSA;
                std::memcpy(block.data(), input, k);
            } else if (const int rc = PadBlock(block, input, size, usePrivate ? 1 : 2)) {
                return rc;
            }
        } else {
            if (size > k)
                return SK_ERR_RSA;
            // Shorter input is placed at the right end, so it keeps its value as a big-endian
            // number.
            std::memcpy(block.data() + (k - size), input, size);
        }
        if (const int rc = RsaBlock(key, block, usePrivate))
            return rc;
        std::size_t start = 0;
        if (!encrypting && padding == SEALKIT_PKC_PAD_PKCS1) {
            if (const int rc = usePrivate ? UnpadType2(block, &start) : UnpadType1(block, &start))
                return rc;
        }
        // Input was copied into block beforehand, so output may be the same buffer as input.
        std::memcpy(output, block.data() + start, k - start);
        if (outputLength)
            *outputLength = static_cast<int>(k - start);
        return 0;
    } catch (const std::bad_alloc&) {
        // Allocation failures become a return code here, so no exception leaves through the
        // descriptor's function pointers.
        return SK_ERR_NOMEM;
    }
}

int RsaEncrypt(void* state, const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               int flags)
{
    return RsaCrypt(*static_cast<RsaKey*>(state), input, inputLength, output, outputLength, flags, true);
}

int RsaDecrypt(void* state, const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               int flags)
{
    return RsaCrypt(*static_cast<RsaKey*>(state), input, inputLength, output, outputLength, flags, false);
}

// Ties the library's hash id to OpenSSL's NID and the exact digest length. Signing looks rows up
// by id, verifying by the NID found in the signature.
struct SignatureDigest
{
    int hashId;
    int nid;
    int size;
};
const SignatureDigest SIGNATURE_DIGESTS[] = {
    {SEALKIT_HASH_MD5, NID_md5, 16},
    {SEALKIT_HASH_SHA1, NID_sha1, 20},
    {SEALKIT_HASH_MD2, NID_md2, 16},
    {SEALKIT_HASH_MD4, NID_md4, 16},
};

const SignatureDigest* DigestById(int hashId)
{
    for (const SignatureDigest& d : SIGNATURE_DIGESTS)
        if (d.hashId == hashId)
            return &d;
    return nullptr;
}

const SignatureDigest* DigestByNid(int nid)
{
    for (const SignatureDigest& d : SIGNATURE_DIGESTS)
        if (d.nid == nid)
            return &d;
    return nullptr;
}

// The parameter has to be an explicit NULL; one that is left out has a different type and fails.
bool HasNullParameter(const X509_ALGOR* algorithm)
{
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, algorithm);
    return type == V_ASN1_NULL;
}

int AlgorithmNid(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return OBJ_obj2nid(object);
}

bool SetAlgorithm(X509_ALGOR* algorithm, int nid) { return X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) == 1; }

constexpr std::size_t DIGEST_INFO_SCRATCH = 1024;

// Wraps the digest in a DigestInfo and encrypts that with the private key, which gives type 1
// padding. The DigestInfo is built first, so a wrong hash or digest length is reported before a
// missing private key. The signature buffer must hold a full modulus length.
int RsaSign(void* state, int hashId, const unsigned char* digest, int digestLength, unsigned char* signature,
            int* signatureLength)
{
    RsaKey& key = *static_cast<RsaKey*>(state);
    try {
        SecretBytes der;
        if (const int rc = SealPkc::EncodeDigestInfo(hashId, digest, digestLength, der))
            return rc;
        if (!HasPrivate(key))
            return SK_ERR_RSA;
        const int rc = RsaCrypt(key, der.data(), static_cast<int>(der.size()), signature, signatureLength,
                                SEALKIT_PKC_PAD_PKCS1, true);
        // Failures other than a random one are folded into SK_ERR_RSA, including running out of
        // memory inside RsaCrypt.
        return rc == SK_ERR_RANDOM ? rc : (rc ? SK_ERR_RSA : 0);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// Recovers the padded block with the public exponent and has CheckDigestInfo compare its contents.
// The signature must be exactly as long as the modulus, so one with its leading zeros stripped is
// a mismatch.
int RsaVerify(void* state, int hashId, const unsigned char* digest, int digestLength, const unsigned char* signature,
              int signatureLength)
{
    RsaKey& key = *static_cast<RsaKey*>(state);
    if (!HasPublic(key) || signatureLength != ModulusBytes(key) || !signature)
        return SK_ERR_MISMATCH;
    try {
        SecretBytes block(static_cast<std::size_t>(signatureLength));
        int length = 0;
        // The public flag is needed because a key that also has d would otherwise run the private
        // operation and look for type 2 padding.
        if (RsaCrypt(key, signature, signatureLength, block.data(), &length, SEALKIT_PKC_PAD_PKCS1 | SEALKIT_PKC_PUBLIC,
                     false) != 0)
            return SK_ERR_RSA;
        return SealPkc::CheckDigestInfo(block.data(), length, hashId, digest, digestLength);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// --- Key formats ------------------------------------------------------------

BnPtr FromInteger(const ASN1_INTEGER* integer, bool secret)
{
    // OpenSSL gives negative integers a type of their own, so this test turns them away as well as
    // missing ones.
    if (!integer || ASN1_STRING_type(integer) != V_ASN1_INTEGER)
        return nullptr;
    BnPtr n(secret ? BN_secure_new() : BN_new());
    if (!n || !ASN1_INTEGER_to_BN(integer, n.get()))
        return nullptr;
    return n;
}

// Returns false for an absent number, so an exporter fails instead of writing a zero in its place.
bool ToInteger(ASN1_INTEGER* integer, const BIGNUM* n)
{
    return n && BN_to_ASN1_INTEGER(n, integer) != nullptr;
}

int ImportPublicDer(RsaKey& key, const uint8_t* data, int length)
{
    RsaDer<SkRsaPublicDer> der(ASN1_ITEM_rptr(SkRsaPublicDer));
    if (const int rc = der.decode(data, length))
        return rc;
    BnPtr numbers[RSA_NUMBERS];
    numbers[RSA_N] = FromInteger(der->n, false);
    numbers[RSA_E] = FromInteger(der->e, false);
    if (!numbers[RSA_N] || !numbers[RSA_E] || BN_is_negative(numbers[RSA_N].get()) ||
        BN_is_negative(numbers[RSA_E].get()) || BN_is_zero(numbers[RSA_N].get()))
        return SK_ERR_RSA_KEY;
    // The old key is replaced only now, after all checks, so a failed import leaves it as it was.
    SetRsaKey(key, numbers, 0);
    return 0;
}

// p and q prime, n = pq, de = 1 mod lcm(p-1, q-1), and the CRT values d's.
int CheckRsaKey(const RsaKey& key)
{
    if (!HasPrivate(key) || !HasCrt(key))
        return SK_ERR_RSA_CHECK;
    BnCtxPtr bn = SealPkc::NewBnContext();
    if (!bn)
        return SK_ERR_NOMEM;
    BN_CTX* c = bn.get();
    const BIGNUM* const* v = key.numbers;
    BN_CTX_start(c);
    BIGNUM* p1 = BN_CTX_get(c);
    BIGNUM* q1 = BN_CTX_get(c);
    BIGNUM* t = BN_CTX_get(c);
    BIGNUM* lcm = BN_CTX_get(c);
    BIGNUM* gcd = BN_CTX_get(c);
    // The chain stops at the first failure and reuses t for each product or remainder. For p = 11,
    // q = 3, e = 3, d = 7: the lcm of 10 and 2 is 10, and 7 * 3 = 21 leaves 1. Using the lcm
    // accepts d whether it was derived from the lcm or from (p-1)(q-1).
    bool ok = gcd && BN_check_prime(v[RSA_P], c, nullptr) == 1 && BN_check_prime(v[RSA_Q], c, nullptr) == 1 &&
              BN_mul(t, v[RSA_P], v[RSA_Q], c) && BN_cmp(t, v[RSA_N]) == 0 && BN_sub(p1, v[RSA_P], BN_value_one()) &&
              BN_sub(q1, v[RSA_Q], BN_value_one()) && BN_mul(t, p1, q1, c) && BN_gcd(gcd, p1, q1, c) &&
              BN_div(lcm, nullptr, t, gcd, c) && BN_mod_mul(t, v[RSA_D], v[RSA_E], lcm, c) && BN_is_one(t) &&
              BN_mod(t, v[RSA_D], p1, c) && BN_cmp(t, v[RSA_DMP1]) == 0 && BN_mod(t, v[RSA_D], q1, c) &&
              BN_cmp(t, v[RSA_DMQ1]) == 0 && BN_mod_mul(t, v[RSA_IQMP], v[RSA_Q], v[RSA_P], c) && BN_is_one(t);
    BN_CTX_end(c);
    // Errors queued by the arithmetic are dropped; the caller learns the outcome from the return
    // code alone.
    ERR_clear_error();
    return ok ? 0 : SK_ERR_RSA_CHECK;
}

// Reads all eight numbers into a candidate and replaces key only when that passes. With check
// false, the primes and the relations between the values go untested.
int ImportPrivateDer(RsaKey& key, const uint8_t* data, int length, bool check)
{
    RsaDer<SkRsaPrivateDer> der(ASN1_ITEM_rptr(SkRsaPrivateDer));
    if (const int rc = der.decode(data, length))
        return rc;
    ASN1_INTEGER* const fields[RSA_NUMBERS] = {der->n, der->e, der->d, der->p, der->q, der->dmp1, der->dmq1, der->iqmp};
    BnPtr numbers[RSA_NUMBERS];
    for (int i = 0; i < RSA_NUMBERS; ++i) {
        numbers[i] = FromInteger(fields[i], i >= RSA_D);
        if (!numbers[i] || BN_is_negative(numbers[i].get()))
            return SK_ERR_RSA_KEY;
    }
    const long version = ASN1_INTEGER_get(der->version);
    // The version is kept in one byte and written back on export, so it must fit. ASN1_INTEGER_get
    // returns -1 on failure, which is refused here too.
    if (version < 0 || version > 255)
        return SK_ERR_STRUCTURE;
    // The candidate owns its numbers but has no destructor, so each failing return below has to
    // clear it.
    RsaKey candidate{};
    SetRsaKey(candidate, numbers, static_cast<unsigned char>(version));
    if (!HasPrivate(candidate)) {
        ClearRsaKey(candidate);
        return SK_ERR_RSA_KEY;
    }
    if (check) {
        if (const int rc = CheckRsaKey(candidate)) {
            ClearRsaKey(candidate);
            return rc;
        }
    }
    ClearRsaKey(key);
    // This copies the pointers, so key now owns the numbers. Clearing candidate after this line
    // would free them under key.
    key = candidate;
    return 0;
}

int ExportPublicDer(const RsaKey& key, SecretBytes& out)
{
    if (!HasPublic(key))
        return SK_ERR_RSA_KEY;
    RsaDer<SkRsaPublicDer> der(ASN1_ITEM_rptr(SkRsaPublicDer));
    if (!der.make() || !ToInteger(der->n, key.numbers[RSA_N]) || !ToInteger(der->e, key.numbers[RSA_E]))
        return SK_ERR_ASN1_NOMEM;
    return der.encode(out);
}

int ExportPrivateDer(const RsaKey& key, SecretBytes& out)
{
    // All CRT values are required, since this format has a field for each. A key imported raw
    // without them can still decrypt and sign but cannot be exported this way.
    if (!HasPrivate(key) || !HasCrt(key))
        return SK_ERR_RSA_KEY;
    RsaDer<SkRsaPrivateDer> der(ASN1_ITEM_rptr(SkRsaPrivateDer));
    if (!der.make() || !ASN1_INTEGER_set(der->version, key.version))
        return SK_ERR_ASN1_NOMEM;
    ASN1_INTEGER* const fields[RSA_NUMBERS] = {der->n, der->e, der->d, der->p, der->q, der->dmp1, der->dmq1, der->iqmp};
    for (int i = 0; i < RSA_NUMBERS; ++i)
        if (!ToInteger(fields[i], key.numbers[i]))
            return SK_ERR_ASN1_NOMEM;
    return der.encode(out);
}

// Nests the RSA private key DER as the octet string of a PKCS #8 structure. The optional
// attributes stay null and so are left out of the encoding.
int ExportPrivateKeyInfo(const RsaKey& key, SecretBytes& out)
{
    SecretBytes inner;
    if (const int rc = ExportPrivateDer(key, inner))
        return rc;
    RsaDer<SkPrivateKeyInfoDer> info(ASN1_ITEM_rptr(SkPrivateKeyInfoDer));
    if (!info.make() || !ASN1_INTEGER_set(info->version, 0) || !SetAlgorithm(info->algorithm, NID_rsaEncryption) ||
        !ASN1_OCTET_STRING_set(info->key, inner.data(), static_cast<int>(inner.size())))
        return SK_ERR_ASN1_NOMEM;
    return info.encode(out);
}

int ImportPrivateKeyInfo(RsaKey& key, const uint8_t* data, int length, bool check)
{
    RsaDer<SkPrivateKeyInfoDer> info(ASN1_ITEM_rptr(SkPrivateKeyInfoDer));
    if (const int rc = info.decode(data, length))
        return rc;
    // The algorithm is tested first, so a well-formed key of another kind gives SK_ERR_ALGORITHM
    // and not a structure error.
    if (AlgorithmNid(info->algorithm) != NID_rsaEncryption)
        return SK_ERR_ALGORITHM;
    if (ASN1_INTEGER_get(info->version) != 0 || !HasNullParameter(info->algorithm))
        return SK_ERR_STRUCTURE;
    return ImportPrivateDer(key, ASN1_STRING_get0_data(info->key), ASN1_STRING_length(info->key), check);
}

int ImportSubjectPublicKeyInfo(RsaKey& key, const uint8_t* data, int length)
{
    RsaDer<SkAlgorithmAndBitsDer> info(ASN1_ITEM_rptr(SkAlgorithmAndBitsDer));
    if (const int rc = info.decode(data, length))
        return rc;
    if (AlgorithmNid(info->algorithm) != NID_rsaEncryption)
        return SK_ERR_ALGORITHM;
    // The low three bits of flags hold the number of unused bits in the last byte. A key is whole
    // bytes, so any unused bits are refused.
    if (!HasNullParameter(info->algorithm) || (info->bits->flags & ASN1_STRING_FLAG_BITS_LEFT && info->bits->flags & 7))
        return SK_ERR_STRUCTURE;
    return ImportPublicDer(key, ASN1_STRING_get0_data(info->bits), ASN1_STRING_length(info->bits));
}

// Raw forms: 2-byte big-endian lengths, then the big-endian values.
int ImportRaw(RsaKey& key, const uint8_t* data, int length, int count)
{
    // count is 2 for n and e, or RSA_NUMBERS for all eight. The header takes two bytes for each
    // value: 00 01 00 01 21 03 has a 4-byte header, then n = 33 and e = 3.
    if (!data || length < 2 * count)
        return SK_ERR_RSA_KEY;
    const std::size_t size = static_cast<std::size_t>(length);
    std::size_t lengths[RSA_NUMBERS] = {};
    std::size_t at = 2 * static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        lengths[i] = static_cast<std::size_t>(data[2 * i]) << 8 | data[2 * i + 1];
        // Since at never exceeds size, the subtraction cannot wrap; adding the length to at first
        // would test the sum instead and need its own care.
        if (lengths[i] > size - at)
            return SK_ERR_RSA_KEY;
        at += lengths[i];
    }
    BnPtr numbers[RSA_NUMBERS];
    at = 2 * static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        // An empty CRT value leaves the key without CRT; n, e and d must be there.
        if (lengths[i] == 0 && i < RSA_P)
            return SK_ERR_RSA_KEY;
        if (lengths[i]) {
            numbers[i] = SealPkc::BnFrom(data + at, lengths[i], i >= RSA_D);
            if (!numbers[i])
                return SK_ERR_RSA_KEY;
        }
        at += lengths[i];
    }
    // Stored lengths may be non-zero while the value is zero, so the modulus needs this test as
    // well.
    if (BN_is_zero(numbers[RSA_N].get()))
        return SK_ERR_RSA_KEY;
    SetRsaKey(key, numbers, 0);
    return 0;
}

// Writes the layout ImportRaw reads. An absent CRT value gets length 0, which ImportRaw takes as
// absent again, so a key without CRT survives the round trip.
int ExportRaw(const RsaKey& key, int count, SecretBytes& out)
{
    if (count == 2 ? !HasPublic(key) : !HasPrivate(key))
        return SK_ERR_RSA_KEY;
    SecretBytes values[RSA_NUMBERS];
    out.assign(2 * static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        if (key.numbers[i])
            values[i] = SealPkc::BnBytes(key.numbers[i]);
        // Each length has two bytes, so a value over 65535 bytes cannot be written.
        if (values[i].size() > 0xFFFF)
            return SK_ERR_RSA_KEY;
        out[2 * i] = static_cast<uint8_t>(values[i].size() >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(values[i].size());
    }
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), values[i].begin(), values[i].end());
    return 0;
}

// --- Encrypted PKCS #8 ------------------------------------------------------

constexpr int LEGACY_PBE_COUNT = 100;
constexpr int LEGACY_PBE_SALT = 8;
constexpr int PBES2_ITERATIONS = 100000;
constexpr int PBES2_SALT = 16;

// PBES1 with DES-CBC. The standard form digests count times and takes the IV
// from bytes 8-15; the library's earlier writer digested count + 1 times and
// took the IV from the digest's last 8 bytes, so files it wrote open with
// legacyForm.
int PbeDesCrypt(int nid, const char* password, int passwordLength, const ASN1_OCTET_STRING* salt, long count,
                bool legacyForm, bool encrypting, const uint8_t* input, std::size_t inputSize, SecretBytes& out)
{
    const EVP_MD* md = SealInternal::Digest(nid == NID_pbeWithMD5AndDES_CBC ? "MD5" : "SHA1");
    const EVP_CIPHER* des = SealInternal::Cipher("DES-CBC");
    if (!md || !des)
        return SK_ERR_ALGORITHM;
    // The upper limit bounds the hashing work that a count read from a file can ask for.
    if (count < 1 || count > 10000000 || !salt)
        return SK_ERR_STRUCTURE;
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dLength = 0;
    EVP_MD_CTX* mdc = EVP_MD_CTX_new();
    bool ok = mdc && EVP_DigestInit_ex(mdc, md, nullptr) && EVP_DigestUpdate(mdc, password, static_cast<std::size_t>(passwordLength)) &&
              EVP_DigestUpdate(mdc, ASN1_STRING_get0_data(salt), static_cast<std::size_t>(ASN1_STRING_length(salt))) &&
              EVP_DigestFinal_ex(mdc, d, &dLength);
    // The digest above already counts as one. With count 100 the standard form adds 99 more for
    // 100 in all, and the legacy form adds 100 for 101.
    const long rounds = legacyForm ? count : count - 1;
    for (long i = 0; ok && i < rounds; ++i)
        ok = EVP_DigestInit_ex(mdc, md, nullptr) && EVP_DigestUpdate(mdc, d, dLength) && EVP_DigestFinal_ex(mdc, d, &dLength);
    EVP_MD_CTX_free(mdc);
    // The key is bytes 0-7 and the standard IV bytes 8-15, so fewer than 16 digest bytes would not
    // do.
    if (!ok || dLength < 16) {
        SealInternal::Wipe(d, sizeof d);
        return SK_ERR_ALGORITHM;
    }
    // For SHA-1 the legacy IV is bytes 12-19. For MD5 the last 8 bytes are 8-15 as well, so there
    // the two forms differ only in the number of digests.
    const unsigned char* iv = legacyForm ? d + dLength - 8 : d + 8;
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_new();
    // Padding adds between 1 and 8 bytes, so one extra block is room enough: 100 bytes of
    // plaintext become 104.
    out.assign(inputSize + 8, 0);
    int n1 = 0;
    int n2 = 0;
    ok = cc && EVP_CipherInit_ex(cc, des, nullptr, d, iv, encrypting ? 1 : 0) &&
         EVP_CipherUpdate(cc, out.data(), &n1, input, static_cast<int>(inputSize));
    const bool finished = ok && EVP_CipherFinal_ex(cc, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(cc);
    SealInternal::Wipe(d, sizeof d);
    ERR_clear_error();
    if (!ok)
        return SK_ERR_ALGORITHM;
    // Failure in the final step means bad padding or a partial block, which is what a wrong
    // password usually causes. It has its own code so that ImportEncrypted can go on to the other
    // form.
    if (!finished)
        return SK_ERR_INTEGRITY;
    out.resize(static_cast<std::size_t>(n1 + n2));
    return 0;
}

struct X509SigFree
{
    void operator()(X509_SIG* s) const { X509_SIG_free(s); }
};
struct P8Free
{
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};

// Encodes the key as plain PKCS #8 first, then encrypts that. Argument 1 selects SHA-1 with
// DES-CBC; any other value selects PBES2 with AES-256-CBC.
int ExportEncrypted(const RsaKey& key, int argument, const void* passwordRecord, SecretBytes& out)
{
    const char* password = nullptr;
    int passwordLength = 0;
    if (!SealPkc::ReadPasswordRecord(passwordRecord, &password, &passwordLength))
        return SK_ERR_STRUCTURE;
    SecretBytes plain;
    if (const int rc = ExportPrivateKeyInfo(key, plain))
        return rc;
    if (argument == 1) {
        unsigned char salt[LEGACY_PBE_SALT];
        if (randBytes(salt, sizeof salt) != 0)
            return SK_ERR_RANDOM;
        RsaDer<SkAlgorithmAndOctetsDer> sealed(ASN1_ITEM_rptr(SkAlgorithmAndOctetsDer));
        X509_ALGOR* pbe = PKCS5_pbe_set(NID_pbeWithSHA1AndDES_CBC, LEGACY_PBE_COUNT, salt, sizeof salt);
        if (!pbe || !sealed.make()) {
            X509_ALGOR_free(pbe);
            return SK_ERR_ASN1_NOMEM;
        }
        // make has already allocated an algorithm; it is freed before pbe takes its place, and
        // from then on sealed frees pbe.
        X509_ALGOR_free(sealed->algorithm);
        sealed->algorithm = pbe;
        ASN1_OCTET_STRING* saltString = ASN1_OCTET_STRING_new();
        SecretBytes cipherText;
        const int rc = saltString && ASN1_OCTET_STRING_set(saltString, salt, sizeof salt)
                           ? PbeDesCrypt(NID_pbeWithSHA1AndDES_CBC, password, passwordLength, saltString,
                                         LEGACY_PBE_COUNT, false, true, plain.data(), plain.size(), cipherText)
                           : SK_ERR_ASN1_NOMEM;
        ASN1_OCTET_STRING_free(saltString);
        if (rc)
            return rc;
        if (!ASN1_OCTET_STRING_set(sealed->octets, cipherText.data(), static_cast<int>(cipherText.size())))
            return SK_ERR_ASN1_NOMEM;
        return sealed.encode(out);
    }
    const EVP_CIPHER* aes = SealInternal::Cipher("AES-256-CBC");
    unsigned char salt[PBES2_SALT];
    if (!aes)
        return SK_ERR_ALGORITHM;
    if (randBytes(salt, sizeof salt) != 0)
        return SK_ERR_RANDOM;
    const unsigned char* at = plain.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(plain.size())));
    if (!p8)
        return SK_ERR_ASN1_NOMEM;
    // Passing -1 in place of a scheme NID makes OpenSSL use PBES2 with the given cipher.
    std::unique_ptr<X509_SIG, X509SigFree> sealed(PKCS8_encrypt_ex(-1, aes, password, passwordLength, salt,
                                                                    sizeof salt, PBES2_ITERATIONS, p8.get(),
                                                                    SealInternal::LibraryContext(), nullptr));
    ERR_clear_error();
    if (!sealed)
        return SK_ERR_RANDOM;
    unsigned char* der = nullptr;
    const int size = i2d_X509_SIG(sealed.get(), &der);
    if (size <= 0)
        return SK_ERR_ASN1_NOMEM;
    out.assign(der, der + size);
    OPENSSL_free(der);
    return 0;
}

// Picks the scheme from the algorithm identifier. PBES2 is left to OpenSSL, the two DES schemes go
// through PbeDesCrypt, and both routes end in ImportPrivateKeyInfo, which changes key only on
// success.
int ImportEncrypted(RsaKey& key, const uint8_t* data, int length, bool check, const void* passwordRecord)
{
    const char* password = nullptr;
    int passwordLength = 0;
    if (!SealPkc::ReadPasswordRecord(passwordRecord, &password, &passwordLength))
        return SK_ERR_STRUCTURE;
    RsaDer<SkAlgorithmAndOctetsDer> sealed(ASN1_ITEM_rptr(SkAlgorithmAndOctetsDer));
    if (const int rc = sealed.decode(data, length))
        return rc;
    const int nid = AlgorithmNid(sealed->algorithm);
    if (nid == NID_pbes2) {
        // The same bytes are parsed again as an X509_SIG, the type that PKCS8_decrypt_ex takes.
        const unsigned char* at = data;
        std::unique_ptr<X509_SIG, X509SigFree> sig(d2i_X509_SIG(nullptr, &at, length));
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
            sig ? PKCS8_decrypt_ex(sig.get(), password, passwordLength, SealInternal::LibraryContext(), nullptr)
                : nullptr);
        ERR_clear_error();
        if (!p8)
            return SK_ERR_INTEGRITY;
        unsigned char* der = nullptr;
        const int size = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &der);
        if (size <= 0)
            return SK_ERR_ASN1_NOMEM;
        const int rc = ImportPrivateKeyInfo(key, der, size, check);
        // This buffer holds the decrypted key, so it is wiped before it is freed.
        OPENSSL_clear_free(der, static_cast<std::size_t>(size));
        return rc;
    }
    if (nid != NID_pbeWithMD5AndDES_CBC && nid != NID_pbeWithSHA1AndDES_CBC)
        return SK_ERR_ALGORITHM;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, sealed->algorithm);
    // The parameter must be known to be a SEQUENCE before it is unpacked as a salt and an
    // iteration count.
    if (type != V_ASN1_SEQUENCE)
        return SK_ERR_STRUCTURE;
    auto* parameters = static_cast<PBEPARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), sealed->algorithm->parameter));
    ERR_clear_error();
    if (!parameters)
        return SK_ERR_STRUCTURE;
    const long count = ASN1_INTEGER_get(parameters->iter);
    int rc = SK_ERR_INTEGRITY;
    // The standard form first; the earlier writer's form when that one does
    // not open to a key.
    for (const bool legacyForm : {false, true}) {
        SecretBytes plain;
        rc = PbeDesCrypt(nid, password, passwordLength, parameters->salt, count, legacyForm, false,
                         ASN1_STRING_get0_data(sealed->octets), static_cast<std::size_t>(ASN1_STRING_length(sealed->octets)),
                         plain);
        if (rc == 0) {
            // Good padding is no proof of the right form, as a wrong IV or key can produce it by
            // chance, so the plaintext must also parse as a key. One that parses but fails the RSA
            // check ends the search: the decryption was right and the key itself is at fault.
            rc = ImportPrivateKeyInfo(key, plain.data(), static_cast<int>(plain.size()), check);
            if (rc == SK_ERR_RSA_CHECK || rc == 0)
                break;
        } else if (rc != SK_ERR_INTEGRITY) {
            break;
        }
        // Any other import error is taken as a wrong decryption, so when both forms fail the
        // caller sees SK_ERR_INTEGRITY, not a parsing error made by garbage.
        rc = SK_ERR_INTEGRITY;
    }
    // Freed only after the loop, because both attempts read the salt from it.
    PBEPARAM_free(parameters);
    return rc;
}

// --- Key generation ---------------------------------------------------------

constexpr int RSA_MIN_BITS = 256;
constexpr int RSA_MAX_BITS = 16384;

// The old key is cleared before anything else, even the range check, so unlike a failed import a
// failed generation leaves the key empty.
int GenerateRsaKey(RsaKey& key, int bits)
{
    ClearRsaKey(key);
    if (bits < RSA_MIN_BITS || bits > RSA_MAX_BITS)
        return SK_ERR_RSA_KEYGEN;
    unsigned char probe = 0;
    // Draws one byte just to learn whether the random source works, so that its failure gets its
    // own code instead of SK_ERR_RSA_KEYGEN.
    if (randBytes(&probe, 1) != 0)
        return SK_ERR_RANDOM;
    BnCtxPtr bn = SealPkc::NewBnContext();
    if (!bn)
        return SK_ERR_NOMEM;
    BN_CTX* c = bn.get();
    BnPtr numbers[RSA_NUMBERS];
    for (BnPtr& n : numbers)
        if (!(n = BnPtr(BN_secure_new())))
            return SK_ERR_NOMEM;
    BnPtr p1(BN_secure_new()), q1(BN_secure_new()), t(BN_secure_new());
    if (!p1 || !q1 || !t || !BN_set_word(numbers[RSA_E].get(), 65537))
        return SK_ERR_NOMEM;
    // For an odd size p gets the extra bit: 1025 bits split into 513 and 512.
    const int pBits = (bits + 1) / 2;
    const int qBits = bits - pBits;
    // Draws primes until prime - 1 shares no factor with e, without which e would have no inverse
    // and d could not exist. It also leaves prime - 1 in minusOne, and rejects a second prime
    // equal to the first. It gives up after 1000 draws.
    auto drawPrime = [&](BIGNUM* prime, BIGNUM* minusOne, int primeBits, const BIGNUM* other) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (!BN_generate_prime_ex2(prime, primeBits, 0, nullptr, nullptr, nullptr, c) ||
                !BN_sub(minusOne, prime, BN_value_one()) || !BN_gcd(t.get(), minusOne, numbers[RSA_E].get(), c))
                return false;
            if (BN_is_one(t.get()) && (!other || BN_cmp(prime, other) != 0))
                return true;
        }
        return false;
    };
    bool ok = drawPrime(numbers[RSA_P].get(), p1.get(), pBits, nullptr) &&
              drawPrime(numbers[RSA_Q].get(), q1.get(), qBits, numbers[RSA_P].get());
    // Makes p the larger prime. The values less one are swapped along with them, or dmp1 and dmq1
    // would be reduced by the wrong one.
    if (ok && BN_cmp(numbers[RSA_P].get(), numbers[RSA_Q].get()) < 0) {
        BN_swap(numbers[RSA_P].get(), numbers[RSA_Q].get());
        BN_swap(p1.get(), q1.get());
    }
    // The flags go on before the arithmetic below, so that it already treats these values as
    // secret.
    for (int i = RSA_D; ok && i < RSA_NUMBERS; ++i)
        BN_set_flags(numbers[i].get(), BN_FLG_CONSTTIME);
    // With small numbers, p = 11, q = 3 and e = 3: n is 33, d is the inverse of 3 mod 20, so 7,
    // dmp1 is 7 mod 10 = 7, dmq1 is 7 mod 2 = 1, and iqmp is the inverse of 3 mod 11, so 4.
    ok = ok && BN_mul(numbers[RSA_N].get(), numbers[RSA_P].get(), numbers[RSA_Q].get(), c) &&
         BN_mul(t.get(), p1.get(), q1.get(), c) &&
         BN_mod_inverse(numbers[RSA_D].get(), numbers[RSA_E].get(), t.get(), c) &&
         BN_mod(numbers[RSA_DMP1].get(), numbers[RSA_D].get(), p1.get(), c) &&
         BN_mod(numbers[RSA_DMQ1].get(), numbers[RSA_D].get(), q1.get(), c) &&
         BN_mod_inverse(numbers[RSA_IQMP].get(), numbers[RSA_Q].get(), numbers[RSA_P].get(), c);
    ERR_clear_error();
    if (!ok)
        return SK_ERR_RSA_KEYGEN;
    SetRsaKey(key, numbers, 0);
    return 0;
}

// Exports break out of the switch and share the write at the end, where fifth is the size
// argument; the other commands return directly. For imports argument is the input length, and for
// generation it is the modulus size in bits.
int RsaControl(void* state, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    RsaKey& key = *static_cast<RsaKey*>(state);
    const auto* data = static_cast<const uint8_t*>(buffer);
    SecretBytes out;
    int rc = 0;
    switch (command) {
    case 1: rc = ExportPublicDer(key, out); break;
    case 2: rc = ExportPrivateDer(key, out); break;
    case 3: rc = ExportPrivateKeyInfo(key, out); break;
    case 4: rc = ExportEncrypted(key, argument, sixth, out); break;
    case 11: rc = ExportRaw(key, 2, out); break;
    case 21: rc = ExportRaw(key, RSA_NUMBERS, out); break;
    case 5: return ImportPublicDer(key, data, argument);
    // For private imports fifth is only a flag: null asks for the full key check and any other
    // pointer skips it.
    case 6: return ImportPrivateDer(key, data, argument, !fifth);
    case 7: return ImportPrivateKeyInfo(key, data, argument, !fifth);
    case 8: return ImportEncrypted(key, data, argument, !fifth, sixth);
    case 12: return ImportRaw(key, data, argument, 2);
    case 19: return ImportSubjectPublicKeyInfo(key, data, argument);
    case 20: return ImportRaw(key, data, argument, RSA_NUMBERS);
    case 10: return GenerateRsaKey(key, argument);
    // Writes the modulus length in bytes as an int, or 0 for an empty key. pkcs10Create uses this
    // to size up its signer.
    case 9: {
        if (!buffer)
            return SK_ERR_RSA_KEY;
        const int size = ModulusBytes(key);
        std::memcpy(buffer, &size, sizeof size);
        return 0;
    }
    default: return SK_ERR_UNSUPPORTED;
    }
    if (rc)
        return rc;
    return SealPkc::WriteSized(out.data(), out.size(), buffer, fifth);
}

} // namespace

namespace SealPkc {

// The values are matched by position, so their order must follow PkcDescriptor. sizeof(RsaKey) is
// the room that RsaCreate needs, and the functions here all take that same state.
const PkcDescriptor RSA_DESCRIPTOR = {SEALKIT_PKC_RSA, sizeof(RsaKey), RsaCreate,  RsaDestroy, RsaControl,
                                      RsaEncrypt,      RsaDecrypt,     RsaSign,    RsaVerify};

} // namespace SealPkc

namespace SealPkc {

// The digest must have exactly the length of its hash. For SHA-1 the result is 35 bytes, so with
// 11 bytes of padding the modulus needs at least 46; a 256-bit key, with 32, cannot sign it.
int EncodeDigestInfo(int hashId, const unsigned char* digest, int digestLength, SecretBytes& der)
{
    const SignatureDigest* named = DigestById(hashId);
    if (!named)
        return SK_ERR_ALGORITHM;
    if (digestLength != named->size || !digest)
        return SK_ERR_MISMATCH;
    RsaDer<SkAlgorithmAndOctetsDer> info(ASN1_ITEM_rptr(SkAlgorithmAndOctetsDer));
    if (!info.make() || !SetAlgorithm(info->algorithm, named->nid) ||
        !ASN1_OCTET_STRING_set(info->octets, digest, digestLength))
        return SK_ERR_ASN1_NOMEM;
    if (const int rc = info.encode(der))
        return rc;
    if (der.size() > DIGEST_INFO_SCRATCH)
        return SK_ERR_ASN1_TOO_BIG;
    return 0;
}

// Decodes the recovered block strictly, so bytes after the structure or a non-DER encoding fail
// before any digest is compared. An unknown hash gives SK_ERR_ALGORITHM, a known one other than
// hashId gives SK_ERR_MISMATCH.
int CheckDigestInfo(const unsigned char* block, int length, int hashId, const unsigned char* digest,
                    int digestLength)
{
    RsaDer<SkAlgorithmAndOctetsDer> info(ASN1_ITEM_rptr(SkAlgorithmAndOctetsDer));
    if (const int rc = info.decode(block, length))
        return rc;
    if (!HasNullParameter(info->algorithm))
        return SK_ERR_STRUCTURE;
    const SignatureDigest* named = DigestByNid(AlgorithmNid(info->algorithm));
    if (!named)
        return SK_ERR_ALGORITHM;
    const ASN1_OCTET_STRING* got = info->octets;
    // The lengths are compared before memcmp, which keeps the read inside both buffers and stops a
    // negative digestLength from reaching the cast.
    if (named->hashId != hashId || !digest || ASN1_STRING_length(got) != digestLength ||
        std::memcmp(ASN1_STRING_get0_data(got), digest, static_cast<std::size_t>(digestLength)) != 0)
        return SK_ERR_MISMATCH;
    return 0;
}

} // namespace SealPkc
