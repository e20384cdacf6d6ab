// The conv family: cipher descriptors by id, contexts with their block
// buffer, PKCS #5 padding and direction, and password-to-key derivation.
// Block functions run through EVP in the library's context (padding off:
// the buffering here decides what is ciphered), RC5-32 through SealRC5.

#include <algorithm>
#include <cstring>
#include <new>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "SealInternal.h"
#include "SealRC5.h"
#include "sealkit.h"

namespace {

// The mode occupies the low bits of a descriptor's flags; CONV_KEY_SETTABLE is ORed in above it.
enum ConvMode { CONV_STREAM = 0, CONV_ECB = 1, CONV_CBC = 2 };
// Marks ciphers whose key length may differ from the table's: convCtrl command 4 obeys it, and
// ApplyConvSchedule then passes the length on to EVP.
constexpr int CONV_KEY_SETTABLE = 0x100;
// Which extra number the key setup takes from the context's param; with None, convCtrl commands 6
// and 7 fall through to the unsupported answer.
enum class ConvParam { None, RC2EffectiveBits, RC5Rounds };

struct ConvDescriptor
{
    int id;
    int blockSize;
    int keyLength;
    int ivLength;
    int flags;
    const char* evpName;  // null: ciphered here (none, RC5)
    ConvParam param;
};

// Several ids may share one EVP cipher: the three RC2 rows differ in default key length alone (16,
// 8 and 5 bytes), as do the two RC4 rows. That is why the key length has to be set on the EVP
// context and cannot be taken from the cipher name.
const ConvDescriptor CONV_DESCRIPTORS[] = {
    {SEALKIT_CONV_NONE, 1, 0, 0, CONV_STREAM, nullptr, ConvParam::None},
    {SEALKIT_CONV_BF_CBC, 8, 16, 8, CONV_CBC | CONV_KEY_SETTABLE, "BF-CBC", ConvParam::None},
    {SEALKIT_CONV_AES128_CBC, 16, 16, 16, CONV_CBC, "AES-128-CBC", ConvParam::None},
    {SEALKIT_CONV_AES192_CBC, 16, 24, 16, CONV_CBC, "AES-192-CBC", ConvParam::None},
    {SEALKIT_CONV_AES256_CBC, 16, 32, 16, CONV_CBC, "AES-256-CBC", ConvParam::None},
    {SEALKIT_CONV_CAST5_CBC, 8, 16, 8, CONV_CBC | CONV_KEY_SETTABLE, "CAST5-CBC", ConvParam::None},
    {SEALKIT_CONV_DES_CBC, 8, 8, 8, CONV_CBC, "DES-CBC", ConvParam::None},
    {SEALKIT_CONV_DES_ECB, 8, 8, 0, CONV_ECB, "DES-ECB", ConvParam::None},
    {SEALKIT_CONV_DES_EDE_CBC, 8, 16, 8, CONV_CBC, "DES-EDE-CBC", ConvParam::None},
    {SEALKIT_CONV_DES_EDE_ECB, 8, 16, 0, CONV_ECB, "DES-EDE-ECB", ConvParam::None},
    {SEALKIT_CONV_DES_EDE3_CBC, 8, 24, 8, CONV_CBC, "DES-EDE3-CBC", ConvParam::None},
    {SEALKIT_CONV_DES_EDE3_ECB, 8, 24, 0, CONV_ECB, "DES-EDE3-ECB", ConvParam::None},
    {SEALKIT_CONV_RC2_128_CBC, 8, 16, 8, CONV_CBC | CONV_KEY_SETTABLE, "RC2-CBC", ConvParam::RC2EffectiveBits},
    {SEALKIT_CONV_RC2_64_CBC, 8, 8, 8, CONV_CBC | CONV_KEY_SETTABLE, "RC2-CBC", ConvParam::RC2EffectiveBits},
    {SEALKIT_CONV_RC2_40_CBC, 8, 5, 8, CONV_CBC | CONV_KEY_SETTABLE, "RC2-CBC", ConvParam::RC2EffectiveBits},
    {SEALKIT_CONV_RC4_128, 1, 16, 0, CONV_STREAM | CONV_KEY_SETTABLE, "RC4", ConvParam::None},
    {SEALKIT_CONV_RC4_40, 1, 5, 0, CONV_STREAM | CONV_KEY_SETTABLE, "RC4", ConvParam::None},
    {SEALKIT_CONV_RC5_32_CBC, 8, 16, 8, CONV_CBC | CONV_KEY_SETTABLE, nullptr, ConvParam::RC5Rounds},
};

const ConvDescriptor* FindConvDescriptor(int id)
{
    for (const ConvDescriptor& descriptor : CONV_DESCRIPTORS)
        if (descriptor.id == id)
            return &descriptor;
    return nullptr;
}

// Kept in the context's flags, not the descriptor's. Being an "off" bit, it leaves padding on in a
// new context, whose flags start at 0.
constexpr int CONV_PADDING_OFF = 0x10;
constexpr int CONV_MAX_KEY = 256;
constexpr int RC2_MAX_EFFECTIVE_BITS = 1024;
constexpr int RC5_DEFAULT_ROUNDS = 12;

// Answers from the table, so key length here is the default one. A null value still returns 0 for
// a known command, which lets a caller ask merely whether the command exists.
int AnswerConvAlgControl(const ConvDescriptor& descriptor, int command, int* value)
{
    int answer = 0;
    switch (command) {
    case 0: answer = descriptor.id; break;
    case 1:
    case 2: answer = descriptor.ivLength; break;
    case 3: answer = descriptor.keyLength; break;
    default: return SK_ERR_UNSUPPORTED;
    }
    if (value)
        *value = answer;
    return 0;
}

} // namespace

struct SKConvCtx
{
    // Points into the static table, so it is not freed with the context.
    const ConvDescriptor* descriptor = nullptr;
    int direction = 0;
    // Bytes waiting in buffer: less than a block when encrypting, up to one whole block when
    // decrypting with padding on.
    int held = 0;
    // The IV as last given, kept unchanged so that a later convInit without an IV starts again
    // from it.
    unsigned char iv[16] = {};
    // Chaining value: RC5 advances it block by block here, while an EVP cipher receives it at key
    // setup and chains inside its own context.
    unsigned char workingIv[16] = {};
    unsigned char buffer[32] = {};
    int keyLength = 0;
    int flags = 0;
    int param = 0;  // RC2 effective bits or RC5 rounds, read at key setup
    // The schedule in use: kept as the key and parameters it was made from,
    // so a re-init with a null key rebuilds it for the direction asked.
    bool keyed = false;
    unsigned char key[CONV_MAX_KEY] = {};
    // Taken from keyLength and param when a key is set. convCtrl can change those two afterwards,
    // and a rebuild from the kept key must still use the numbers that key was set up with.
    int scheduleKeyLength = 0;
    int scheduleParam = 0;
    EVP_CIPHER_CTX* evp = nullptr;
    SealRC5::Schedule rc5;
};

namespace {

// Builds the schedule from the kept key for the context's direction and working IV.
bool ApplyConvSchedule(SKConvCtx& c)
{
    const ConvDescriptor& d = *c.descriptor;
    if (d.param == ConvParam::RC5Rounds) {
        c.rc5.setKey(c.key, c.scheduleKeyLength, c.scheduleParam);
        return true;
    }
    if (!d.evpName)
        return true;
    const EVP_CIPHER* cipher = SealInternal::Cipher(d.evpName);
    if (!cipher || !c.evp)
        return false;
    // The cipher is selected first without a key, because key length and RC2 bits must be in place
    // before the key is expanded; the second init below supplies the key and IV.
    if (EVP_CipherInit_ex2(c.evp, cipher, nullptr, nullptr, c.direction, nullptr) != 1)
        return false;
    if ((d.flags & CONV_KEY_SETTABLE) && EVP_CIPHER_CTX_set_key_length(c.evp, c.scheduleKeyLength) != 1)
        return false;
    if (d.param == ConvParam::RC2EffectiveBits) {
        std::size_t bits = static_cast<std::size_t>(c.scheduleParam);
        OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
                               OSSL_PARAM_construct_end()};
        if (EVP_CIPHER_CTX_set_params(c.evp, params) != 1)
            return false;
    }
    if (EVP_CipherInit_ex2(c.evp, nullptr, c.key, d.ivLength ? c.workingIv : nullptr, c.direction, nullptr) != 1)
        return false;
    // EVP pads by default. Left on, it would hold back the last block when decrypting, and
    // ConvBlocks, which expects as many bytes out as in, would fail.
    return EVP_CIPHER_CTX_set_padding(c.evp, 0) == 1;
}

// Settles key length and parameter, then keeps the key and builds the schedule. The key must have
// as many readable bytes as the length settled here, which for RC2 may differ from the table's.
int SetUpConvKey(SKConvCtx& c, const unsigned char* key)
{
    const ConvDescriptor& d = *c.descriptor;
    int param = c.param;
    // For RC2 a non-zero bit count decides the key length: 64 bits reads 8 key bytes, 100 bits
    // reads 12. Zero derives the bits from the length instead, so 5 bytes gives 40. From 1024 bits
    // up the count is capped and the key length stays as it was.
    if (d.param == ConvParam::RC2EffectiveBits) {
        if (param == 0)
            param = c.keyLength * 8;
        if (param >= RC2_MAX_EFFECTIVE_BITS)
            param = RC2_MAX_EFFECTIVE_BITS;
        else
            c.keyLength = param / 8;
        c.param = param;
    } else if (d.param == ConvParam::RC5Rounds) {
        if (param == 0)
            param = RC5_DEFAULT_ROUNDS;
        // Stored back so that convCtrl command 6 reports the rounds in use instead of 0.
        c.param = param;
        if (param < 0 || param > SealRC5::MAX_ROUNDS || c.keyLength > SealRC5::MAX_KEY_BYTES)
            return SK_ERR_UNSUPPORTED;
    }
    // Checked before the old key is wiped, so a refused length leaves the kept key as it was. A
    // zero length passes just for a descriptor that has no key at all.
    if (c.keyLength < 0 || c.keyLength > CONV_MAX_KEY || (c.keyLength == 0 && d.keyLength > 0))
        return SK_ERR_UNSUPPORTED;
    // The whole array is cleared first, since a shorter new key would otherwise leave the tail of
    // the longer old one behind.
    SealInternal::Wipe(c.key, sizeof c.key);
    std::memcpy(c.key, key, static_cast<std::size_t>(c.keyLength));
    c.scheduleKeyLength = c.keyLength;
    c.scheduleParam = param;
    c.keyed = ApplyConvSchedule(c);
    return c.keyed ? 0 : SK_ERR_UNSUPPORTED;
}

// Ciphers whole blocks (any length for a stream cipher) from in to out.
bool ConvBlocks(SKConvCtx& c, const unsigned char* in, int length, unsigned char* out)
{
    // Callers pass zero lengths freely, for instance when all input is being held back, and the
    // pointers may then be null.
    if (length == 0)
        return true;
    const ConvDescriptor& d = *c.descriptor;
    if (d.id == SEALKIT_CONV_NONE) {
        std::memmove(out, in, static_cast<std::size_t>(length));
        return true;
    }
    // CBC is done by hand here because SealRC5 ciphers single blocks; length must be a multiple of
    // 8.
    if (d.param == ConvParam::RC5Rounds) {
        for (int at = 0; at < length; at += 8) {
            unsigned char block[8];
            if (c.direction) {
                for (int i = 0; i < 8; ++i)
                    block[i] = in[at + i] ^ c.workingIv[i];
                c.rc5.encryptBlock(block, out + at);
                std::memcpy(c.workingIv, out + at, 8);
            } else {
                // The ciphertext is saved before out is written: it is the next chaining value,
                // and in and out may be the same memory.
                std::memcpy(block, in + at, 8);
                c.rc5.decryptBlock(block, out + at);
                for (int i = 0; i < 8; ++i)
                    out[at + i] ^= c.workingIv[i];
                std::memcpy(c.workingIv, block, 8);
            }
            SealInternal::Wipe(block, sizeof block);
        }
        return true;
    }
    int written = 0;
    return EVP_CipherUpdate(c.evp, out, &written, in, length) == 1 && written == length;
}

// Data calls need a built schedule, except for the pass-through cipher, which works without any
// key.
bool ConvReady(const SKConvCtx* c) { return c && (c->keyed || c->descriptor->id == SEALKIT_CONV_NONE); }

} // namespace

extern "C" {

int convCreate(int id, SKConvCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    const ConvDescriptor* descriptor = FindConvDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    // An algorithm the library's context cannot supply is refused at creation, not later when a
    // key is set.
    if (descriptor->evpName && !SealInternal::Cipher(descriptor->evpName))
        return SK_ERR_ALGORITHM;
    auto* made = new (std::nothrow) SKConvCtx;
    if (!made)
        return SK_ERR_NOMEM;
    made->descriptor = descriptor;
    made->keyLength = descriptor->keyLength;
    // Descriptors without an EVP name keep a null evp, which EVP_CIPHER_CTX_free accepts on
    // destruction.
    if (descriptor->evpName && !(made->evp = EVP_CIPHER_CTX_new())) {
        delete made;
        return SK_ERR_NOMEM;
    }
    *context = made;
    return 0;
}

void convDestroy(SKConvCtx* context)
{
    if (!context)
        return;
    EVP_CIPHER_CTX_free(context->evp);
    context->rc5.wipe();
    SealInternal::Wipe(context->key, sizeof context->key);
    SealInternal::Wipe(context->iv, sizeof context->iv);
    SealInternal::Wipe(context->workingIv, sizeof context->workingIv);
    SealInternal::Wipe(context->buffer, sizeof context->buffer);
    delete context;
}

// Starts a new message: held bytes are dropped and chaining restarts. A null key keeps the current
// one, a null iv the last one given, and direction -1 the last direction. With no key ever set it
// still returns 0, but convUpdate and convFinal refuse until one arrives, unless the cipher is the
// pass-through one.
int convInit(SKConvCtx* context, const unsigned char* key, const unsigned char* iv, int direction)
{
    if (!context)
        return SK_ERR_UNSUPPORTED;
    SKConvCtx& c = *context;
    if (direction != -1)
        c.direction = direction != 0 ? 1 : 0;
    c.held = 0;
    if (iv)
        std::memcpy(c.iv, iv, static_cast<std::size_t>(c.descriptor->ivLength));
    // Must come before either schedule build below, as both hand workingIv to EVP.
    std::memcpy(c.workingIv, c.iv, sizeof c.iv);
    if (key)
        return SetUpConvKey(c, key);
    // An EVP schedule depends on direction and carries its own chaining state, so it is rebuilt
    // even though the key is unchanged.
    if (c.keyed && !ApplyConvSchedule(c)) {
        c.keyed = false;
        return SK_ERR_UNSUPPORTED;
    }
    return 0;
}

// Completes and ciphers the held block, then the whole blocks of the input, and holds the rest.
// Output can exceed the input length: decrypting 8-byte blocks with 8 bytes held, 12 more bytes
// write 16 and leave 4 held. Room for held plus new bytes is enough.
int convUpdate(SKConvCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
               int* outputLength)
{
    if (!ConvReady(context) || inputLength < 0 || (inputLength > 0 && (!input || !output)))
        return SK_ERR_UNSUPPORTED;
    SKConvCtx& c = *context;
    const int b = c.descriptor->blockSize;
    int written = 0;
    int used = 0;
    // Appends at output + written, so the held block and the direct blocks land one after the
    // other.
    auto cipher = [&](const unsigned char* in, int length) {
        if (!ConvBlocks(c, in, length, output + written))
            return false;
        written += length;
        return true;
    };
    const bool padding = !(c.flags & CONV_PADDING_OFF);
    const int total = c.held + inputLength;
    // Bytes that do not complete a block join the held ones. Decrypting, a
    // buffer just filled waits too when padding is on (it may be the padded
    // last block); with padding off nothing would ever decipher it.
    const bool onlyHeld = b > 1 && inputLength > 0 &&
                          (c.direction ? total < b && !(c.held == 0 && inputLength % b == 0)
                                       : c.held > 0 && (total < b || (padding && total == b)));
    if (onlyHeld) {
        std::memcpy(c.buffer + c.held, input, static_cast<std::size_t>(inputLength));
        c.held = total;
    } else if (inputLength > 0) {
        if (c.held > 0) {
            // Zero when a full block was held back while decrypting: more input has shown that it
            // was not the last one, so it is deciphered now.
            used = b - c.held;
            std::memcpy(c.buffer + c.held, input, static_cast<std::size_t>(used));
            c.held = 0;
            if (!cipher(c.buffer, b))
                return SK_ERR_UNSUPPORTED;
        }
        // With 8-byte blocks, 20 remaining bytes cipher 16 and keep 4. Decrypting with padding on,
        // 16 remaining bytes cipher 8 and keep 8. A stream cipher has block size 1 and keeps
        // nothing.
        const int rest = inputLength - used;
        int keep = rest % b;
        // Decrypting with padding on, the last whole block waits for the final, which strips it.
        if (!c.direction && padding && keep == 0 && rest >= b && b > 1)
            keep = b;
        if (!cipher(input + used, rest - keep))
            return SK_ERR_UNSUPPORTED;
        std::memcpy(c.buffer, input + inputLength - keep, static_cast<std::size_t>(keep));
        c.held = keep;
    }
    if (outputLength)
        *outputLength = written;
    return 0;
}

// Ends the message. Stream ciphers have nothing left to write; block ciphers write or strip the
// padding, or with padding off just require that no partial block remains.
int convFinal(SKConvCtx* context, unsigned char* output, int* outputLength)
{
    if (!ConvReady(context))
        return SK_ERR_UNSUPPORTED;
    SKConvCtx& c = *context;
    const int b = c.descriptor->blockSize;
    int written = 0;
    if (b > 1) {
        if (c.flags & CONV_PADDING_OFF) {
            if (c.held != 0)
                return SK_ERR_NOT_BLOCKS;
        } else if (!output) {
            return SK_ERR_UNSUPPORTED;
        } else if (c.direction) {
            // Each padding byte holds the padding count: 5 held bytes of an 8-byte block get three
            // bytes of 3. With nothing held a full block of 8s is added, so the decrypting side
            // can count on padding being there.
            const int n = b - c.held;
            unsigned char block[32];
            std::memcpy(block, c.buffer, static_cast<std::size_t>(c.held));
            std::memset(block + c.held, n, static_cast<std::size_t>(n));
            const bool ok = ConvBlocks(c, block, b, output);
            SealInternal::Wipe(block, sizeof block);
            if (!ok)
                return SK_ERR_UNSUPPORTED;
            written = b;
        } else {
            // convUpdate keeps exactly one whole block back for this call, so any other count
            // means the ciphertext was empty or not a multiple of the block size.
            if (c.held != b)
                return SK_ERR_NOT_BLOCKS;
            // The whole block is deciphered into output before the padding is stripped, so output
            // needs room for b bytes even though fewer are reported.
            if (!ConvBlocks(c, c.buffer, b, output))
                return SK_ERR_UNSUPPORTED;
            // The last byte says how many bytes to strip, and all of them must carry that value:
            // an ending of 3 3 3 in an 8-byte block leaves 5 bytes of data, while 0 or 9 is
            // rejected.
            const int n = output[b - 1];
            bool good = n >= 1 && n <= b;
            for (int i = b - n; good && i < b; ++i)
                good = output[i] == n;
            if (!good) {
                // Nothing of a block that failed its check reaches the caller.
                SealInternal::Wipe(output, static_cast<std::size_t>(b));
                return SK_ERR_INTEGRITY;
            }
            written = b - n;
        }
    }
    if (outputLength)
        *outputLength = written;
    return 0;
}

// One-shot init, update and final. When encrypting with padding, output needs room for the input
// rounded up to the next whole block, one more if it is already whole: 16 bytes become 24 with
// 8-byte blocks. On failure outputLength is left untouched, though output may already hold earlier
// blocks.
int convData(SKConvCtx* context, const unsigned char* key, const unsigned char* iv, int direction,
             const unsigned char* input, int inputLength, unsigned char* output, int* outputLength)
{
    int rc = convInit(context, key, iv, direction);
    int updated = 0;
    int finished = 0;
    if (rc == 0)
        rc = convUpdate(context, input, inputLength, output, &updated);
    if (rc == 0)
        rc = convFinal(context, output ? output + updated : nullptr, &finished);
    if (rc == 0 && outputLength)
        *outputLength = updated + finished;
    return rc;
}

int convCtrl(SKConvCtx* context, int command, int argument, int* value, void*, void*)
{
    if (!context)
        return SK_ERR_ALGORITHM;
    SKConvCtx& c = *context;
    const ConvDescriptor& d = *c.descriptor;
    // Commands 6 and 7 read and set the RC2 bits or RC5 rounds. A new value waits for the next
    // convInit with a key; the schedule in use does not change.
    if (d.param != ConvParam::None && (command == 6 || command == 7)) {
        if (command == 6 && value)
            *value = c.param;
        else if (command == 7)
            c.param = argument;
        return 0;
    }
    switch (command) {
    // Answered here ahead of AnswerConvAlgControl, because the context's key length may no longer
    // be the table's.
    case 3:
        if (value)
            *value = c.keyLength;
        return 0;
    case 4:
        // A length for a fixed-length cipher, or one that is not positive, is ignored and still
        // returns 0; command 3 shows what is in force.
        if (argument > 0 && (d.flags & CONV_KEY_SETTABLE))
            c.keyLength = argument;
        return 0;
    case 5:
        if (argument)
            c.flags &= ~CONV_PADDING_OFF;
        else
            c.flags |= CONV_PADDING_OFF;
        return 0;
    default: return AnswerConvAlgControl(d, command, value);
    }
}

int convAlgCtrl(int id, int command, int, int* value, void*, void*)
{
    const ConvDescriptor* descriptor = FindConvDescriptor(id);
    if (!descriptor)
        return SK_ERR_ALGORITHM;
    return AnswerConvAlgControl(*descriptor, command, value);
}

// Each digest covers the previous digest, the password and the salt, and is then rehashed until
// count hashes have been made; the digests are joined until the output is full. This is the
// chaining of OpenSSL's EVP_BytesToKey. A count of 1 or less means a single hash.
int convBytesToKey(int hashId, const void* password, int passwordLength, const void* salt, int saltLength,
                   int count, unsigned char* output, int outputLength)
{
    // A digest of no bytes would never fill the output.
    if (hashId == SEALKIT_HASH_NONE)
        return SK_ERR_ALGORITHM;
    if (outputLength < 0 || passwordLength < 0 || (outputLength > 0 && !output))
        return SK_ERR_LOCK;
    SKHashCtx* hash = nullptr;
    int rc = hashCreate(hashId, &hash);
    unsigned char digest[20];
    int digestLength = 0;
    int produced = 0;
    while (rc == 0 && produced < outputLength) {
        rc = hashInit(hash);
        // The first pass has no previous digest and starts directly with the password.
        if (rc == 0 && digestLength > 0)
            rc = hashUpdate(hash, digest, digestLength);
        if (rc == 0)
            rc = hashUpdate(hash, password, passwordLength);
        if (rc == 0 && salt && saltLength > 0)
            rc = hashUpdate(hash, salt, saltLength);
        if (rc == 0)
            rc = hashFinal(hash, digest, &digestLength);
        for (int round = 1; rc == 0 && round < count; ++round)
            rc = hashData(hash, digest, digestLength, digest, &digestLength);
        if (rc != 0)
            break;
        // The last digest is cut to fit: with 20-byte digests, 32 bytes of output take 20 from the
        // first and 12 from the second.
        const int take = std::min(digestLength, outputLength - produced);
        std::memcpy(output + produced, digest, static_cast<std::size_t>(take));
        produced += take;
    }
    // The digest is key material, so it is cleared on the failure path as well.
    SealInternal::Wipe(digest, sizeof digest);
    hashDestroy(hash);
    return rc;
}

} // extern "C"
