#pragma once
// The public-key family's frame: the context header and its descriptor, the
// size rule of exports, big numbers in the library's OpenSSL context, and the
// mapping of OpenSSL's ASN.1 errors to the codec's codes. One thread per
// context.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/bn.h>

#include "SealInternal.h"

struct SKLock;
struct SKPkcCtx;

namespace SealPkc {

// Operations of one algorithm; a null entry answers -1203.
struct PkcDescriptor
{
    int id;
    std::size_t stateSize;
    int (*create)(void* state);
    void (*destroy)(void* state);
    int (*control)(void* state, int command, int argument, void* buffer, void* fifth, void* sixth);
    int (*encrypt)(void* state, const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
                   int flags);
    int (*decrypt)(void* state, const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
                   int flags);
    int (*sign)(void* state, int hashId, const unsigned char* digest, int digestLength, unsigned char* signature,
                int* signatureLength);
    int (*verify)(void* state, int hashId, const unsigned char* digest, int digestLength,
                  const unsigned char* signature, int signatureLength);
};

extern const PkcDescriptor RSA_DESCRIPTOR;
extern const PkcDescriptor DH_DESCRIPTOR;

// Memory that held key material is wiped before it goes back.
template <typename T>
struct WipingAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = WipingAllocator<U>;
    };
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }
    void deallocate(T* p, std::size_t n)
    {
        SealInternal::Wipe(p, n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
};
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

struct BnFree
{
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;

// A scratch context drawing randomness from the library's generator.
BnCtxPtr NewBnContext();
// Big-endian bytes of a number, left-filled with zeros to size (0: its own size).
SecretBytes BnBytes(const BIGNUM* n, std::size_t size = 0);
BnPtr BnFrom(const uint8_t* data, std::size_t size, bool secret);

// The size rule: null output writes the size only; a short capacity gives
// -1207 and the size. lengthInOut is an int*.
int WriteSized(const uint8_t* data, std::size_t size, void* output, void* lengthInOut);

// The Montgomery context for modulus in *slot, made on first use and
// installed under lock if the slot is still empty. Null when it cannot be made.
BN_MONT_CTX* CachedMont(BN_MONT_CTX** slot, const BIGNUM* modulus, BN_CTX* context, SKLock* lock);

// The DER DigestInfo of a digest (-1201 for a hash without one, -1211 for a
// digest of another length), and its check in an opened signature block
// (-1251, -1201, -1211, or the codec's code).
int EncodeDigestInfo(int hashId, const unsigned char* digest, int digestLength, SecretBytes& der);
int CheckDigestInfo(const unsigned char* block, int length, int hashId, const unsigned char* digest,
                    int digestLength);

// A zero-filled context of a descriptor that is not found by algorithm id
// (the driver back-ends); its state is descriptor.stateSize bytes.
int CreateContext(const PkcDescriptor* descriptor, SKPkcCtx** context);
void* ContextState(SKPkcCtx* context);

// The codec's code for the ASN.1 error OpenSSL has queued (clears the queue).
int CodecError();

// A password record: a 4-byte length, then the bytes. False when malformed.
bool ReadPasswordRecord(const void* record, const char** password, int* length);

} // namespace SealPkc
