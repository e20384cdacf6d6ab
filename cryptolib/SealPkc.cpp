// The pkc family: contexts made from a descriptor, the generic calls that
// dispatch through it, and the helpers the RSA and DH states share.

#include "SealPkcInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <openssl/asn1.h>
#include <openssl/err.h>

#include "sealkit.h"

// The header the family's calls see; the state follows it in the same block.
struct SKPkcCtx
{
    // Points at one of the constant descriptors, which the block doesn't own; its stateSize also
    // fixes how large the block is.
    const SealPkc::PkcDescriptor* descriptor;
    // Points just past this header into the same allocation, so it is never freed on its own.
    void* state;
};

namespace {

// Null for an id outside these two. Descriptors without an entry here reach a context only through
// CreateContext.
const SealPkc::PkcDescriptor* FindPkcDescriptor(int id)
{
    if (id == SEALKIT_PKC_RSA)
        return &SealPkc::RSA_DESCRIPTOR;
    if (id == SEALKIT_PKC_DH)
        return &SealPkc::DH_DESCRIPTOR;
    return nullptr;
}

// Allocation and wiping both take the size from here, so the two can't drift apart.
std::size_t PkcBlockSize(const SealPkc::PkcDescriptor& descriptor)
{
    return sizeof(SKPkcCtx) + descriptor.stateSize;
}

} // namespace

namespace SealPkc {

// Numbers taken from this scratch context come from OpenSSL's secure heap when one is set up. The
// result is null when allocation fails.
BnCtxPtr NewBnContext() { return BnCtxPtr(BN_CTX_secure_new_ex(SealInternal::LibraryContext())); }

SecretBytes BnBytes(const BIGNUM* n, std::size_t size)
{
    const std::size_t own = static_cast<std::size_t>(BN_num_bytes(n));
    SecretBytes bytes(size ? size : own);
    // The vector starts zero-filled, and BN_bn2binpad pads on the left: the number 0x1234 with
    // size 4 gives 00 00 12 34. A number wider than size is not written at all.
    if (own <= bytes.size())
        BN_bn2binpad(n, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// Reads the bytes as an unsigned big-endian number. Null means an allocation failed.
BnPtr BnFrom(const uint8_t* data, std::size_t size, bool secret)
{
    BnPtr n(secret ? BN_secure_new() : BN_new());
    if (!n || !BN_bin2bn(data, static_cast<int>(size), n.get()))
        return nullptr;
    // The flag makes OpenSSL take its constant-time paths where it has them, so it has to be set
    // before the number is used in arithmetic.
    if (secret)
        BN_set_flags(n.get(), BN_FLG_CONSTTIME);
    return n;
}

int WriteSized(const uint8_t* data, std::size_t size, void* output, void* lengthInOut)
{
    auto* length = static_cast<int*>(lengthInOut);
    if (!length)
        return SK_ERR_SMALL;
    // Sizes travel as int, so a larger one is refused before the cast, with the caller's length
    // untouched.
    if (size > 0x7FFFFFFF)
        return SK_ERR_NOMEM;
    // The same int brings the capacity in and carries the size out, so it is read before it is
    // overwritten. With capacity 10 and size 20 the caller gets 20 back along with SK_ERR_SMALL,
    // and can retry with a larger buffer.
    const int capacity = *length;
    *length = static_cast<int>(size);
    if (!output)
        return 0;
    if (capacity < static_cast<int>(size))
        return SK_ERR_SMALL;
    // Empty data may come with a null pointer, which memcpy must not be given even for zero bytes.
    if (size)
        std::memcpy(output, data, size);
    return 0;
}

// The slot owns the result, so callers must not free it. The modulus must stay the same for the
// life of the slot, since a filled slot is returned without comparing it.
BN_MONT_CTX* CachedMont(BN_MONT_CTX** slot, const BIGNUM* modulus, BN_CTX* context, SKLock* lock)
{
    if (*slot)
        return *slot;
    BN_MONT_CTX* made = BN_MONT_CTX_new();
    if (!made || !BN_MONT_CTX_set(made, modulus, context)) {
        BN_MONT_CTX_free(made);
        return nullptr;
    }
    // The context is built outside the lock to keep the locked part short. The slot is looked at
    // again here because another caller may have filled it meanwhile.
    osLock(lock);
    if (!*slot) {
        *slot = made;
        // Ownership has passed to the slot, so the free below becomes a no-op; if the slot was
        // already taken, that free drops the spare.
        made = nullptr;
    }
    osUnlock(lock);
    BN_MONT_CTX_free(made);
    return *slot;
}

int CodecError()
{
    // The first error queued is the cause; later ones only say where it surfaced.
    const unsigned long error = ERR_peek_error();
    // Clearing the whole queue keeps a stale error from being taken as the cause of a later
    // failure.
    ERR_clear_error();
    // An empty queue reads as 0, which is not an ASN.1 error, and so ends as SK_ERR_ASN1_VALUE.
    if (ERR_GET_LIB(error) != ERR_LIB_ASN1)
        return ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE ? SK_ERR_ASN1_NOMEM : SK_ERR_ASN1_VALUE;
    switch (ERR_GET_REASON(error)) {
    case ERR_R_MALLOC_FAILURE: return SK_ERR_ASN1_NOMEM;
    case ASN1_R_TOO_LONG:
    case ASN1_R_HEADER_TOO_LONG:
    case ASN1_R_NOT_ENOUGH_DATA:
    case ASN1_R_MISSING_EOC: return SK_ERR_ASN1_TRUNCATED;
    case ASN1_R_WRONG_TAG:
    case ASN1_R_BAD_OBJECT_HEADER:
    case ASN1_R_MSTRING_WRONG_TAG:
    case ASN1_R_TYPE_NOT_PRIMITIVE:
    case ASN1_R_TYPE_NOT_CONSTRUCTED: return SK_ERR_ASN1_TAG;
    case ASN1_R_EXPLICIT_LENGTH_MISMATCH:
    case ASN1_R_LENGTH_TOO_LONG:
    case ASN1_R_SEQUENCE_LENGTH_MISMATCH:
    case ASN1_R_NESTED_TOO_DEEP: return SK_ERR_ASN1_LENGTH;
    case ASN1_R_FIELD_MISSING: return SK_ERR_ASN1_MISSING;
    case ASN1_R_TOO_SMALL:
    case ASN1_R_TOO_LARGE: return SK_ERR_ASN1_TOO_BIG;
    default: return SK_ERR_ASN1_VALUE;
    }
}

// The password is not copied: the pointer leads into the record, which must outlive its use. The
// outputs are written only on success.
bool ReadPasswordRecord(const void* record, const char** password, int* length)
{
    if (!record)
        return false;
    int n = 0;
    // Copied bytewise because the record need not be aligned for an int.
    std::memcpy(&n, record, sizeof n);
    if (n < 0)
        return false;
    *length = n;
    *password = static_cast<const char*>(record) + sizeof n;
    return true;
}

} // namespace SealPkc

extern "C" {

// The out pointer is cleared before the lookup, so the caller holds null after any later failure.
int pkcCreate(int id, SKPkcCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    const SealPkc::PkcDescriptor* descriptor = FindPkcDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    return SealPkc::CreateContext(descriptor, context);
}

} // extern "C"

int SealPkc::CreateContext(const PkcDescriptor* descriptor, SKPkcCtx** context)
{
    if (!context || !descriptor)
        return SK_ERR_NOMEM;
    *context = nullptr;
    // The zero fill is part of the contract: a create entry finds its state all zero, and a
    // descriptor without one starts from that.
    void* block = std::calloc(1, PkcBlockSize(*descriptor));
    if (!block)
        return SK_ERR_NOMEM;
    auto* made = static_cast<SKPkcCtx*>(block);
    made->descriptor = descriptor;
    made->state = static_cast<unsigned char*>(block) + sizeof(SKPkcCtx);
    if (descriptor->create) {
        const int rc = descriptor->create(made->state);
        if (rc != 0) {
            // This runs the descriptor's destroy on a state whose create failed, so destroy must
            // cope with fields that are still zero.
            pkcDestroy(made);
            return rc;
        }
    }
    *context = made;
    return 0;
}

void* SealPkc::ContextState(SKPkcCtx* context) { return context ? context->state : nullptr; }

extern "C" {

void pkcDestroy(SKPkcCtx* context)
{
    if (!context)
        return;
    const SealPkc::PkcDescriptor* descriptor = context->descriptor;
    // The algorithm releases what its state points to while the state is still intact; the wipe
    // would erase those pointers.
    if (descriptor && descriptor->destroy)
        descriptor->destroy(context->state);
    // The size is taken before the wipe, which also clears the descriptor pointer it is derived
    // from.
    const std::size_t size = descriptor ? PkcBlockSize(*descriptor) : sizeof(SKPkcCtx);
    SealInternal::Wipe(context, size);
    std::free(context);
}

// A null context and a missing entry give the same code. Everything else, the length rules
// included, is left to the algorithm's own entry.
int pkcEncrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
               int* outputLength, int flags)
{
    if (!context || !context->descriptor->encrypt)
        return SK_ERR_UNSUPPORTED;
    return context->descriptor->encrypt(context->state, input, inputLength, output, outputLength, flags);
}

int pkcDecrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
               int* outputLength, int flags)
{
    if (!context || !context->descriptor->decrypt)
        return SK_ERR_UNSUPPORTED;
    return context->descriptor->decrypt(context->state, input, inputLength, output, outputLength, flags);
}

int pkcSign(SKPkcCtx* context, int hashId, const unsigned char* digest, int digestLength, unsigned char* signature,
            int* signatureLength)
{
    if (!context || !context->descriptor->sign)
        return SK_ERR_UNSUPPORTED;
    return context->descriptor->sign(context->state, hashId, digest, digestLength, signature, signatureLength);
}

int pkcVerify(SKPkcCtx* context, int hashId, const unsigned char* digest, int digestLength,
              const unsigned char* signature, int signatureLength)
{
    if (!context || !context->descriptor->verify)
        return SK_ERR_UNSUPPORTED;
    return context->descriptor->verify(context->state, hashId, digest, digestLength, signature, signatureLength);
}

int pkcCtrl(SKPkcCtx* context, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    if (!context)
        return SK_ERR_UNSUPPORTED;
    const SealPkc::PkcDescriptor* descriptor = context->descriptor;
    int rc = SK_ERR_UNSUPPORTED;
    if (descriptor->control) {
        // Control is reached through a C interface, so a failed allocation is turned into a code
        // here instead of unwinding into the caller.
        try {
            rc = descriptor->control(context->state, command, argument, buffer, fifth, sixth);
        } catch (const std::bad_alloc&) {
            rc = SK_ERR_NOMEM;
        }
    }
    // Command 0 asks for the algorithm id. The algorithm's own control is tried first, and this
    // answer serves only when it declines or is absent.
    if (rc == SK_ERR_UNSUPPORTED && command == 0) {
        if (!buffer)
            return SK_ERR_UNSUPPORTED;
        std::memcpy(buffer, &descriptor->id, sizeof descriptor->id);
        return 0;
    }
    return rc;
}

} // extern "C"
