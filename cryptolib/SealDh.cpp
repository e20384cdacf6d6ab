// Diffie-Hellman contexts: parameters (generated, DER and raw), the key pair
// and the shared secret, on OpenSSL's BN layer.

#include <cstring>
#include <new>

#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "SealPkcInternal.h"
#include "sealkit.h"

namespace {

// Runs Diffie-Hellman for a context whose whole state is a DhKey, with DhControl as the entry for
// every command. Parameters come first, generated or imported, and setting them clears the key
// values; then GenerateDhKey makes or completes the pair, and DeriveSecret combines the private
// value with a peer's public one. Parameter imports build a candidate before the key changes,
// while exports collect their bytes in a buffer that DhControl writes out at the end. The
// structure here is the DER form of the parameters.
struct SkDhParameterDer
{
    ASN1_INTEGER* p;
    ASN1_INTEGER* g;
    ASN1_INTEGER* privateValueLength;
};

} // namespace

// Field order is the encoding order. Only the last field is optional: its pointer is null when the
// input leaves it out, while p and g are present after a successful decode.
ASN1_SEQUENCE(SkDhParameterDer) = {
    ASN1_SIMPLE(SkDhParameterDer, p, ASN1_INTEGER),
    ASN1_SIMPLE(SkDhParameterDer, g, ASN1_INTEGER),
    ASN1_OPT(SkDhParameterDer, privateValueLength, ASN1_INTEGER),
} static_ASN1_SEQUENCE_END(SkDhParameterDer)

namespace {

using SealPkc::BnCtxPtr;
using SealPkc::BnPtr;
using SealPkc::SecretBytes;

// Owns its numbers through plain pointers, and all zero is the valid empty state. A privateBits of
// 0 means that no length was given. montP is derived from p, so it has to go whenever p changes,
// which ClearDh sees to.
struct DhKey
{
    BIGNUM* p;
    BIGNUM* g;
    int privateBits;
    BIGNUM* publicValue;
    BIGNUM* privateValue;
    BN_MONT_CTX* montP;
};

void ClearDhKeys(DhKey& key)
{
    BN_clear_free(key.publicValue);
    BN_clear_free(key.privateValue);
    key.publicValue = nullptr;
    key.privateValue = nullptr;
}

void ClearDh(DhKey& key)
{
    ClearDhKeys(key);
    BN_free(key.p);
    BN_free(key.g);
    BN_MONT_CTX_free(key.montP);
    // Leaves null pointers behind, so clearing twice in a row, as GenerateDhParameters followed by
    // SetDhParameters does, frees nothing twice.
    SealInternal::Wipe(&key, sizeof key);
}

void DhDestroy(void* state) { ClearDh(*static_cast<DhKey*>(state)); }

void SetDhParameters(DhKey& key, BnPtr p, BnPtr g, int privateBits)
{
    ClearDh(key);
    key.p = p.release();
    key.g = g.release();
    key.privateBits = privateBits;
}

bool HasParameters(const DhKey& key) { return key.p && key.g && !BN_is_zero(key.p); }

// p and (p - 1) / 2 prime and a generator fit for p. -1218 when the check
// cannot run, -1251 when it finds the parameters unsuitable.
int CheckDhParameters(const DhKey& key)
{
    BnCtxPtr bn = SealPkc::NewBnContext();
    BnPtr half(BN_new());
    // For an odd p the shift gives (p - 1) / 2, so 23 becomes 11.
    if (!bn || !half || !BN_rshift1(half.get(), key.p))
        return SK_ERR_DH_CHECK;
    const int pPrime = BN_check_prime(key.p, bn.get(), nullptr);
    const int halfPrime = pPrime == 1 ? BN_check_prime(half.get(), bn.get(), nullptr) : 0;
    ERR_clear_error();
    if (pPrime < 0 || halfPrime < 0)
        return SK_ERR_DH_CHECK;
    bool generatorFits = BN_cmp(key.g, BN_value_one()) > 0 && BN_cmp(key.g, key.p) < 0;
    // For 2 and 5 a residue test replaces the range test: each must be a non-square mod p to
    // generate the whole group. With g = 2, p = 59 passes because 59 mod 24 is 11, and p = 23
    // fails because 23 mod 24 is 23. With g = 5, p = 23 passes, since 23 mod 10 is 3.
    if (BN_is_word(key.g, 2)) {
        generatorFits = BN_mod_word(key.p, 24) == 11;
    } else if (BN_is_word(key.g, 5)) {
        const BN_ULONG r = BN_mod_word(key.p, 10);
        generatorFits = r == 3 || r == 7;
    }
    return pPrime == 1 && halfPrime == 1 && generatorFits ? 0 : SK_ERR_STRUCTURE;
}

// Replaces the key's parameters (and clears its values) once the check, when
// asked for, has passed; a refused import leaves the key as it was.
int AdoptDhParameters(DhKey& key, BnPtr p, BnPtr g, int privateBits, bool check)
{
    DhKey candidate{};
    SetDhParameters(candidate, std::move(p), std::move(g), privateBits);
    if (check) {
        if (const int rc = CheckDhParameters(candidate)) {
            ClearDh(candidate);
            return rc;
        }
    }
    ClearDh(key);
    // The plain struct copy moves ownership of the numbers to key, so candidate must not be
    // cleared after it.
    key = candidate;
    return 0;
}

BnPtr DhFromInteger(const ASN1_INTEGER* integer)
{
    BnPtr n(BN_new());
    if (!integer || !n || !ASN1_INTEGER_to_BN(integer, n.get()) || BN_is_negative(n.get()))
        return nullptr;
    return n;
}

int ImportDerParameters(DhKey& key, const uint8_t* data, int length, bool check)
{
    if (!data || length <= 0)
        return SK_ERR_ASN1_TRUNCATED;
    ERR_clear_error();
    const unsigned char* at = data;
    auto* der = reinterpret_cast<SkDhParameterDer*>(ASN1_item_d2i(nullptr, &at, length, ASN1_ITEM_rptr(SkDhParameterDer)));
    if (!der)
        return SealPkc::CodecError();
    int rc = at == data + length ? 0 : SK_ERR_ASN1_TRAILING;
    BnPtr p = rc ? nullptr : DhFromInteger(der->p);
    BnPtr g = rc ? nullptr : DhFromInteger(der->g);
    // ASN1_INTEGER_get gives -1 for a value that does not fit a long, so the test for negative
    // bits below refuses that too. An absent field becomes 0.
    long bits = der->privateValueLength ? ASN1_INTEGER_get(der->privateValueLength) : 0;
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(der), ASN1_ITEM_rptr(SkDhParameterDer));
    if (rc)
        return rc;
    if (!p || !g || BN_is_zero(p.get()) || bits < 0 || bits > BN_num_bits(p.get()))
        return SK_ERR_DH_VALUE;
    return AdoptDhParameters(key, std::move(p), std::move(g), static_cast<int>(bits), check);
}

int ExportDerParameters(const DhKey& key, SecretBytes& out)
{
    if (!HasParameters(key))
        return SK_ERR_DH_VALUE;
    auto* der = reinterpret_cast<SkDhParameterDer*>(ASN1_item_new(ASN1_ITEM_rptr(SkDhParameterDer)));
    bool ok = der && BN_to_ASN1_INTEGER(key.p, der->p) && BN_to_ASN1_INTEGER(key.g, der->g);
    // The field is written only for a length above 0, so parameters without one are imported again
    // with privateBits 0.
    if (ok && key.privateBits > 0) {
        der->privateValueLength = ASN1_INTEGER_new();
        ok = der->privateValueLength && ASN1_INTEGER_set(der->privateValueLength, key.privateBits);
    }
    unsigned char* bytes = nullptr;
    const int size = ok ? ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(der), &bytes, ASN1_ITEM_rptr(SkDhParameterDer)) : 0;
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(der), ASN1_ITEM_rptr(SkDhParameterDer));
    if (size <= 0)
        return SK_ERR_ASN1_NOMEM;
    out.assign(bytes, bytes + size);
    OPENSSL_free(bytes);
    return 0;
}

int ImportRawParameters(DhKey& key, const uint8_t* data, int length, bool check)
{
    if (!data || length < 4)
        return SK_ERR_DH_VALUE;
    // Two big-endian 2-byte lengths come first, then p and g. The bytes 00 01 00 01 17 05 give
    // both lengths as 1, p = 23 and g = 5. length is at least 4 here, so subtracting the header
    // cannot wrap.
    const std::size_t pSize = static_cast<std::size_t>(data[0]) << 8 | data[1];
    const std::size_t gSize = static_cast<std::size_t>(data[2]) << 8 | data[3];
    if (pSize + gSize > static_cast<std::size_t>(length) - 4 || pSize == 0 || gSize == 0)
        return SK_ERR_DH_VALUE;
    BnPtr p = SealPkc::BnFrom(data + 4, pSize, false);
    BnPtr g = SealPkc::BnFrom(data + 4 + pSize, gSize, false);
    if (!p || !g || BN_is_zero(p.get()))
        return SK_ERR_DH_VALUE;
    return AdoptDhParameters(key, std::move(p), std::move(g), 0, check);
}

int ExportRawParameters(const DhKey& key, SecretBytes& out)
{
    if (!HasParameters(key))
        return SK_ERR_DH_VALUE;
    const SecretBytes p = SealPkc::BnBytes(key.p);
    const SecretBytes g = SealPkc::BnBytes(key.g);
    // Each size has to fit its 2-byte header field. A 256-byte p and a 1-byte g give the header 01
    // 00 00 01 and 261 bytes in all.
    if (p.size() > 0xFFFF || g.size() > 0xFFFF)
        return SK_ERR_DH_VALUE;
    out = {static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size()), static_cast<uint8_t>(g.size() >> 8),
           static_cast<uint8_t>(g.size())};
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), g.begin(), g.end());
    return 0;
}

constexpr int DH_MIN_BITS = 64;
constexpr int DH_MAX_BITS = 10000;

// A safe prime p = 3 (mod 10), so that 5 generates the large subgroup's square class.
int GenerateDhParameters(DhKey& key, int bits)
{
    // Unlike an import, this drops the old parameters and values first, so a failed generation
    // leaves the key empty.
    ClearDh(key);
    if (bits < DH_MIN_BITS || bits > DH_MAX_BITS)
        return SK_ERR_DH_PARAMGEN;
    // Drawing one byte first reports a failing random source as SK_ERR_RANDOM and not as a failed
    // prime search.
    unsigned char probe = 0;
    if (randBytes(&probe, 1) != 0)
        return SK_ERR_RANDOM;
    BnCtxPtr bn = SealPkc::NewBnContext();
    BnPtr p(BN_new()), g(BN_new()), add(BN_new()), rem(BN_new());
    // The argument 1 asks for a safe prime, and add 10 with rem 3 fixes p mod 10 at 3, a value
    // CheckDhParameters accepts for the generator 5.
    const bool ok = bn && p && g && add && rem && BN_set_word(add.get(), 10) && BN_set_word(rem.get(), 3) &&
                    BN_set_word(g.get(), 5) &&
                    BN_generate_prime_ex2(p.get(), bits, 1, add.get(), rem.get(), nullptr, bn.get());
    ERR_clear_error();
    if (!ok)
        return SK_ERR_DH_PARAMGEN;
    SetDhParameters(key, std::move(p), std::move(g), 0);
    return 0;
}

int GenerateDhKey(DhKey& key)
{
    if (!HasParameters(key))
        return SK_ERR_DH_KEYGEN;
    BnCtxPtr bn = SealPkc::NewBnContext();
    if (!bn)
        return SK_ERR_NOMEM;
    const int pBits = BN_num_bits(key.p);
    // A given length counts only if it is shorter than p; otherwise one bit less than p is used,
    // which keeps the value below p. For a 2048-bit p, 256 gives 256 bits, while 0 or 2048 gives
    // 2047.
    const int bits = key.privateBits > 0 && key.privateBits < pBits ? key.privateBits : pBits - 1;
    // A private value already there, such as one imported by command 6, is kept, and only its
    // public value is computed.
    if (!key.privateValue) {
        unsigned char probe = 0;
        if (randBytes(&probe, 1) != 0)
            return SK_ERR_RANDOM;
        BnPtr x(BN_secure_new());
        if (!x || bits < 2 || !BN_priv_rand_ex(x.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY, 0, bn.get()))
            return SK_ERR_DH_KEYGEN;
        BN_set_flags(x.get(), BN_FLG_CONSTTIME);
        key.privateValue = x.release();
    }
    BN_MONT_CTX* mont = SealPkc::CachedMont(&key.montP, key.p, bn.get(), SealInternal::DhLock());
    BnPtr y(BN_new());
    if (!mont || !y || !BN_mod_exp_mont_consttime(y.get(), key.g, key.privateValue, key.p, bn.get(), mont)) {
        ERR_clear_error();
        return SK_ERR_DH_KEYGEN;
    }
    BN_clear_free(key.publicValue);
    key.publicValue = y.release();
    return 0;
}

// The peer's value must lie in 2 .. p - 2: 0, 1 and p - 1 give a secret an
// eavesdropper knows.
int DeriveSecret(DhKey& key, const uint8_t* peer, int peerLength, void* output, void* lengthOut)
{
    if (!HasParameters(key) || !key.privateValue || !peer || peerLength <= 0 || !output)
        return SK_ERR_DH_DERIVE;
    BnCtxPtr bn = SealPkc::NewBnContext();
    BnPtr y = SealPkc::BnFrom(peer, static_cast<std::size_t>(peerLength), false);
    BnPtr limit(BN_new());
    BnPtr secret(BN_secure_new());
    if (!bn || !y || !limit || !secret || !BN_sub(limit.get(), key.p, BN_value_one()))
        return SK_ERR_NOMEM;
    // limit is p - 1, so with p = 23 the values 2 to 21 pass and 22 is refused.
    if (BN_cmp(y.get(), BN_value_one()) <= 0 || BN_cmp(y.get(), limit.get()) >= 0)
        return SK_ERR_DH_DERIVE;
    BN_MONT_CTX* mont = SealPkc::CachedMont(&key.montP, key.p, bn.get(), SealInternal::DhLock());
    if (!mont || !BN_mod_exp_mont_consttime(secret.get(), y.get(), key.privateValue, key.p, bn.get(), mont)) {
        ERR_clear_error();
        return SK_ERR_DH_DERIVE;
    }
    const SecretBytes bytes = SealPkc::BnBytes(secret.get());
    std::memcpy(output, bytes.data(), bytes.size());
    if (lengthOut) {
        const int n = static_cast<int>(bytes.size());
        std::memcpy(lengthOut, &n, sizeof n);
    }
    return 0;
}

int ImportValue(DhKey& key, BIGNUM** slot, const uint8_t* data, int length, bool secret)
{
    if (!data || length <= 0)
        return SK_ERR_DH_VALUE;
    BnPtr n = SealPkc::BnFrom(data, static_cast<std::size_t>(length), secret);
    if (!n)
        return SK_ERR_DH_VALUE;
    (void)key;
    BN_clear_free(*slot);
    *slot = n.release();
    return 0;
}

int DhControl(void* state, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    DhKey& key = *static_cast<DhKey*>(state);
    const auto* data = static_cast<const uint8_t*>(buffer);
    SecretBytes out;
    int rc = 0;
    // Exports break out of the switch and share WriteSized at the end; the other commands return
    // at once. fifth changes meaning by command: for imports 13 and 17 a non-null value skips the
    // parameter check, and for 16 it is the output buffer, with sixth taking the length.
    switch (command) {
    case 1:
        if (!key.publicValue)
            return SK_ERR_DH_VALUE;
        out = SealPkc::BnBytes(key.publicValue);
        break;
    case 2:
        if (!key.privateValue)
            return SK_ERR_DH_VALUE;
        out = SealPkc::BnBytes(key.privateValue);
        break;
    case 14: rc = ExportDerParameters(key, out); break;
    case 18: rc = ExportRawParameters(key, out); break;
    case 5: return ImportValue(key, &key.publicValue, data, argument, false);
    case 6: return ImportValue(key, &key.privateValue, data, argument, true);
    case 9: {
        if (!buffer)
            return SK_ERR_DH_VALUE;
        // The size of p in bytes, such as 256 for a 2048-bit p, or 0 while no parameters are set.
        const int size = key.p ? BN_num_bytes(key.p) : 0;
        std::memcpy(buffer, &size, sizeof size);
        return 0;
    }
    case 10: return GenerateDhKey(key);
    case 13: return ImportDerParameters(key, data, argument, !fifth);
    case 15: return GenerateDhParameters(key, argument);
    case 16: return DeriveSecret(key, data, argument, fifth, sixth);
    case 17: return ImportRawParameters(key, data, argument, !fifth);
    default: return SK_ERR_UNSUPPORTED;
    }
    if (rc)
        return rc;
    return SealPkc::WriteSized(out.data(), out.size(), buffer, fifth);
}

} // namespace

namespace SealPkc {

// The last four entries, for encrypt, decrypt, sign and verify, are null because this kind of
// context works through DhControl alone.
const PkcDescriptor DH_DESCRIPTOR = {SEALKIT_PKC_DH, sizeof(DhKey), nullptr, DhDestroy, DhControl,
                                     nullptr,        nullptr,       nullptr, nullptr};

} // namespace SealPkc
