// The hash and hmac families: descriptors by id, contexts over the digest
// states, and HMAC: OpenSSL's for the digests it has, built on the library's
// own contexts for the others (MD2, SHA-0, MDC-2).

#include <cstring>
#include <memory>
#include <new>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "SealDigests.h"
#include "SealInternal.h"
#include "sealkit.h"

namespace {

using SealDigests::DigestState;

// One row per algorithm. Contexts keep a pointer to their row, which is valid for the life of the
// library because the table is static.
struct HashDescriptor
{
    int id;
    int digestSize;
    int blockSize;
    std::unique_ptr<DigestState> (*make)();
    // OpenSSL's name of the digest whose HMAC it computes; null for ours.
    const char* evpName;
};

// Id 0 digests nothing: init, update and final succeed and write nothing.
class NoDigestState final : public DigestState
{
public:
    bool init() override { return true; }
    bool update(const uint8_t*, std::size_t) override { return true; }
    bool final(uint8_t*) override { return true; }
    bool copyFrom(const DigestState&) override { return true; }
    std::size_t stateSize() const override { return 0; }
};

// These wrappers exist because the table holds plain function pointers without arguments, while
// MakeEvp needs a name.
std::unique_ptr<DigestState> MakeNoDigest() { return std::unique_ptr<DigestState>(new (std::nothrow) NoDigestState); }
std::unique_ptr<DigestState> MakeMD4Digest() { return SealDigests::MakeEvp("MD4"); }
std::unique_ptr<DigestState> MakeMD5Digest() { return SealDigests::MakeEvp("MD5"); }
std::unique_ptr<DigestState> MakeSHA1Digest() { return SealDigests::MakeEvp("SHA1"); }
std::unique_ptr<DigestState> MakeRIPEMD160Digest() { return SealDigests::MakeEvp("RIPEMD160"); }

// A new row must keep blockSize within HMAC_KEY_BUFFER and digestSize within MAX_DIGEST, since the
// HMAC code sizes its local buffers by those constants.
const HashDescriptor HASH_DESCRIPTORS[] = {
    {SEALKIT_HASH_NONE, 0, 0, MakeNoDigest, nullptr},
    {SEALKIT_HASH_MD2, 16, 16, SealDigests::MakeMD2, nullptr},
    {SEALKIT_HASH_MD4, 16, 64, MakeMD4Digest, "MD4"},
    {SEALKIT_HASH_MD5, 16, 64, MakeMD5Digest, "MD5"},
    {SEALKIT_HASH_SHA0, 20, 64, SealDigests::MakeSHA0, nullptr},
    {SEALKIT_HASH_SHA1, 20, 64, MakeSHA1Digest, "SHA1"},
    {SEALKIT_HASH_RIPEMD160, 20, 64, MakeRIPEMD160Digest, "RIPEMD160"},
    {SEALKIT_HASH_MDC2, 16, 8, SealDigests::MakeMDC2, nullptr},
};

const HashDescriptor* FindHashDescriptor(int id)
{
    for (const HashDescriptor& descriptor : HASH_DESCRIPTORS)
        if (descriptor.id == id)
            return &descriptor;
    return nullptr;
}

// Serves both hashCtrl and hashAlgCtrl. A null value still checks the command, and an unknown
// command leaves the caller's value untouched.
int AnswerHashControl(const HashDescriptor& descriptor, int command, int* value)
{
    int answer = 0;
    switch (command) {
    case 0: answer = descriptor.id; break;
    case 1: answer = descriptor.digestSize; break;
    case 2: answer = descriptor.blockSize; break;
    default: return SK_ERR_UNSUPPORTED;
    }
    if (value)
        *value = answer;
    return 0;
}

// The largest block size and the largest digest size in the table above.
constexpr int HMAC_KEY_BUFFER = 64;
constexpr int MAX_DIGEST = 20;

} // namespace

// A context is not ready until hashInit: an update or final before it is refused.
struct SKHashCtx
{
    const HashDescriptor* descriptor;
    // Set by hashCreate before the context is handed out and kept until hashDestroy, so the other
    // calls use it without a null check.
    std::unique_ptr<DigestState> state;
    bool ready;
};

// With an OpenSSL digest, `mac` does the work and the hash contexts are
// not made; else the three hash contexts do.
struct SKHmacCtx
{
    EVP_MAC_CTX* mac = nullptr;
    bool macKeyed = false;  // a key was given since creation
    bool macReady = false;  // initialised and not finished since
    int digestSize = 0;
    SKHashCtx* working = nullptr;
    SKHashCtx* inner = nullptr;
    SKHashCtx* outer = nullptr;
    int keyLength = 0;
    unsigned char key[HMAC_KEY_BUFFER] = {};
};

extern "C" {

// On failure the caller's pointer is null, so passing it to hashDestroy is harmless; hashAlgData
// relies on this.
int hashCreate(int id, SKHashCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    const HashDescriptor* descriptor = FindHashDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    std::unique_ptr<DigestState> state = descriptor->make();
    // The three ids named here need nothing from OpenSSL, so a null state can mean just lack of
    // memory. For the others it may also mean a missing algorithm, and that is the code they
    // return.
    if (!state)
        return id == SEALKIT_HASH_NONE || id == SEALKIT_HASH_MD2 || id == SEALKIT_HASH_SHA0 ? SK_ERR_NOMEM
                                                                                            : SK_ERR_ALGORITHM;
    auto* made = new (std::nothrow) SKHashCtx{descriptor, std::move(state), false};
    if (!made)
        return SK_ERR_NOMEM;
    *context = made;
    return 0;
}

void hashDestroy(SKHashCtx* context)
{
    if (!context)
        return;
    // The state wipes itself as it goes.
    context->state.reset();
    context->descriptor = nullptr;
    context->ready = false;
    delete context;
}

int hashCopy(SKHashCtx* destination, const SKHashCtx* source)
{
    // Equal ids mean equal state classes, which the unchecked casts in copyFrom() depend on.
    if (!destination || !source || destination->descriptor->id != source->descriptor->id)
        return SK_ERR_ALGORITHM;
    if (destination == source)
        return 0;
    if (!destination->state->copyFrom(*source->state))
        return SK_ERR_LOCK;
    // The flag travels with the state, so a copy of a context that was not started or is already
    // finished refuses updates too. hmacInit builds on this.
    destination->ready = source->ready;
    return 0;
}

int hashInit(SKHashCtx* context)
{
    if (!context)
        return SK_ERR_LOCK;
    context->ready = context->state->init();
    return context->ready ? 0 : SK_ERR_LOCK;
}

int hashUpdate(SKHashCtx* context, const void* data, int length)
{
    // A null pointer is accepted with length 0. A negative length must be stopped here, before the
    // cast would turn it into a huge size.
    if (!context || !context->ready || length < 0 || (length > 0 && !data))
        return SK_ERR_LOCK;
    if (length == 0)
        return 0;
    if (!context->state->update(static_cast<const uint8_t*>(data), static_cast<std::size_t>(length))) {
        // The state may have taken in part of the data, so it is closed until the next hashInit.
        context->ready = false;
        return SK_ERR_LOCK;
    }
    return 0;
}

int hashFinal(SKHashCtx* context, unsigned char* digest, int* digestLength)
{
    // The digest buffer must hold digestSize bytes, 20 at most. Id 0 writes none, so it may pass
    // null.
    if (!context || !context->ready || (!digest && context->descriptor->digestSize > 0))
        return SK_ERR_LOCK;
    // A finished state needs a new init, as EVP's do.
    context->ready = false;
    if (!context->state->final(digest))
        return SK_ERR_LOCK;
    if (digestLength)
        *digestLength = context->descriptor->digestSize;
    return 0;
}

// Starts the context afresh, dropping a message in progress, and stops at the first error. After
// success the context needs an init before more data.
int hashData(SKHashCtx* context, const void* data, int length, unsigned char* digest, int* digestLength)
{
    int rc = hashInit(context);
    if (rc == 0)
        rc = hashUpdate(context, data, length);
    if (rc == 0)
        rc = hashFinal(context, digest, digestLength);
    return rc;
}

int hashAlgData(int id, const void* data, int length, unsigned char* digest, int* digestLength)
{
    SKHashCtx* context = nullptr;
    int rc = hashCreate(id, &context);
    if (rc == 0)
        rc = hashData(context, data, length, digest, digestLength);
    hashDestroy(context);
    return rc;
}

int hashCtrl(SKHashCtx* context, int command, int, int* value, void*, void*)
{
    if (!context)
        return SK_ERR_ALGORITHM;
    return AnswerHashControl(*context->descriptor, command, value);
}

// Answers from the table without creating a context, so it also works for an algorithm that
// OpenSSL cannot supply.
int hashAlgCtrl(int id, int command, int, int* value, void*, void*)
{
    const HashDescriptor* descriptor = FindHashDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    return AnswerHashControl(*descriptor, command, value);
}

int hmacCreate(int id, SKHmacCtx** object)
{
    if (!object)
        return SK_ERR_NOMEM;
    *object = nullptr;
    const HashDescriptor* descriptor = FindHashDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    // Its pointers start null, so hmacDestroy can clean up from whichever step fails below.
    auto* made = new (std::nothrow) SKHmacCtx;
    if (!made)
        return SK_ERR_NOMEM;
    made->digestSize = descriptor->digestSize;
    if (descriptor->evpName) {
        // The context keeps its own reference to the method.
        EVP_MAC* method = EVP_MAC_fetch(SealInternal::LibraryContext(), OSSL_MAC_NAME_HMAC, nullptr);
        made->mac = method ? EVP_MAC_CTX_new(method) : nullptr;
        EVP_MAC_free(method);
        // The cast is there because the parameter type takes a non-const pointer; setting
        // parameters just reads the name. Length 0 lets OpenSSL measure the string.
        char* digest = const_cast<char*>(descriptor->evpName);
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!made->mac || EVP_MAC_CTX_set_params(made->mac, params) != 1) {
            hmacDestroy(made);
            return SK_ERR_ALGORITHM;
        }
        *object = made;
        return 0;
    }
    // inner and outer keep the state after the padded key, and working is the one that takes the
    // message. Keeping the first two lets a later init with the same key skip the key setup.
    int rc = hashCreate(id, &made->working);
    if (rc == 0)
        rc = hashCreate(id, &made->inner);
    if (rc == 0)
        rc = hashCreate(id, &made->outer);
    if (rc != 0) {
        hmacDestroy(made);
        return rc;
    }
    *object = made;
    return 0;
}

void hmacDestroy(SKHmacCtx* object)
{
    if (!object)
        return;
    EVP_MAC_CTX_free(object->mac);  // wipes its keys
    hashDestroy(object->working);
    hashDestroy(object->inner);
    hashDestroy(object->outer);
    // Clears the stored key and must follow the frees above, because it also zeroes the pointers
    // they use.
    SealInternal::Wipe(object, sizeof *object);
    delete object;
}

// A key starts a message under that key; a null key starts another under the last one, and
// keyLength is then ignored.
int hmacInit(SKHmacCtx* object, const void* key, int keyLength)
{
    if (!object)
        return SK_ERR_LOCK;
    if (object->mac) {
        if (key && keyLength < 0)
            return SK_ERR_LOCK;
        object->macReady = false;
        // No key yet and none given: as with the built contexts, the
        // init passes and the update is refused.
        if (!key && !object->macKeyed)
            return 0;
        // OpenSSL takes a null key as "the last one again"; an empty key is
        // a key, given by a pointer it must not be null for.
        static const unsigned char none = 0;
        // The address of none merely stands in for an empty key and no byte of it is read, as the
        // length passed is 0.
        const unsigned char* bytes = key ? (keyLength > 0 ? static_cast<const unsigned char*>(key) : &none) : nullptr;
        if (EVP_MAC_init(object->mac, bytes, key ? static_cast<std::size_t>(keyLength) : 0, nullptr) != 1)
            return SK_ERR_LOCK;
        object->macKeyed = true;
        object->macReady = true;
        return 0;
    }
    if (key) {
        if (keyLength < 0)
            return SK_ERR_LOCK;
        int blockSize = 0;
        int rc = hashCtrl(object->working, 2, 0, &blockSize, nullptr, nullptr);
        if (rc != 0)
            return rc;
        // A key longer than a block is replaced by its digest. For SHA-0 with 64-byte blocks, an
        // 80-byte key becomes 20 bytes and then 44 zeros, while a 64-byte key is used as it is.
        // working can serve as scratch because the last line overwrites it.
        if (keyLength > blockSize) {
            int digestLength = 0;
            rc = hashData(object->working, key, keyLength, object->key, &digestLength);
            if (rc != 0)
                return rc;
            object->keyLength = digestLength;
        } else {
            std::memcpy(object->key, key, static_cast<std::size_t>(keyLength));
            object->keyLength = keyLength;
        }
        std::memset(object->key + object->keyLength, 0, static_cast<std::size_t>(HMAC_KEY_BUFFER - object->keyLength));
        unsigned char pad[HMAC_KEY_BUFFER];
        // The whole buffer is XORed but just blockSize bytes are hashed, 16 of the 64 for MD2. The
        // zero fill past the key turns into 0x36 here and 0x5C below.
        for (int i = 0; i < HMAC_KEY_BUFFER; ++i)
            pad[i] = object->key[i] ^ 0x36;
        rc = hashInit(object->inner);
        if (rc == 0)
            rc = hashUpdate(object->inner, pad, blockSize);
        for (int i = 0; i < HMAC_KEY_BUFFER; ++i)
            pad[i] = object->key[i] ^ 0x5C;
        if (rc == 0)
            rc = hashInit(object->outer);
        if (rc == 0)
            rc = hashUpdate(object->outer, pad, blockSize);
        SealInternal::Wipe(pad, sizeof pad);
        if (rc != 0)
            return rc;
    }
    // With a null key this is the only step. If no key was ever given, inner is not ready, so
    // working becomes not ready too and the next update is refused.
    return hashCopy(object->working, object->inner);
}

int hmacUpdate(SKHmacCtx* object, const void* data, int length)
{
    if (!object)
        return SK_ERR_LOCK;
    if (!object->mac)
        return hashUpdate(object->working, data, length);
    if (!object->macReady || length < 0 || (length > 0 && !data))
        return SK_ERR_LOCK;
    // Length 0 passes without a call to OpenSSL, but still after the ready check, so it is refused
    // before an init.
    if (length > 0 && EVP_MAC_update(object->mac, static_cast<const unsigned char*>(data),
                                     static_cast<std::size_t>(length)) != 1) {
        object->macReady = false;
        return SK_ERR_LOCK;
    }
    return 0;
}

int hmacFinal(SKHmacCtx* object, unsigned char* mac, int* macLength)
{
    if (!object)
        return SK_ERR_LOCK;
    if (object->mac) {
        if (!object->macReady || !mac)
            return SK_ERR_LOCK;
        // Finished: the next update needs an init, as with the built contexts.
        object->macReady = false;
        std::size_t written = 0;
        // mac must have room for digestSize bytes, which is also the limit passed to OpenSSL.
        if (EVP_MAC_final(object->mac, mac, &written, static_cast<std::size_t>(object->digestSize)) != 1)
            return SK_ERR_LOCK;
        if (macLength)
            *macLength = static_cast<int>(written);
        return 0;
    }
    unsigned char innerDigest[MAX_DIGEST];
    int innerLength = 0;
    // Finishes the hash of inner pad and message, then working takes over outer to hash that
    // result. outer itself is copied and not finished, so it stays good for the next message under
    // this key.
    int rc = hashFinal(object->working, innerDigest, &innerLength);
    if (rc == 0)
        rc = hashCopy(object->working, object->outer);
    if (rc == 0)
        rc = hashUpdate(object->working, innerDigest, innerLength);
    // This leaves working not ready, so another update needs hmacInit first.
    if (rc == 0)
        rc = hashFinal(object->working, mac, macLength);
    SealInternal::Wipe(innerDigest, sizeof innerDigest);
    return rc;
}

int hmacData(SKHmacCtx* object, const void* key, int keyLength, const void* data, int length, unsigned char* mac,
             int* macLength)
{
    int rc = hmacInit(object, key, keyLength);
    if (rc == 0)
        rc = hmacUpdate(object, data, length);
    if (rc == 0)
        rc = hmacFinal(object, mac, macLength);
    return rc;
}

// The object is new and holds no key, so a null key always ends in an error. An empty key needs a
// non-null pointer with keyLength 0.
int hmacAlgData(int id, const void* key, int keyLength, const void* data, int length, unsigned char* mac,
                int* macLength)
{
    SKHmacCtx* object = nullptr;
    int rc = hmacCreate(id, &object);
    if (rc == 0)
        rc = hmacData(object, key, keyLength, data, length, mac, macLength);
    // Runs on failure too; hmacCreate leaves object null then, which hmacDestroy accepts.
    hmacDestroy(object);
    return rc;
}

} // extern "C"
