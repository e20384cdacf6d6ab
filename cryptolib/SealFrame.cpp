// The library frame: init and end, the random source, the library context
// and the library's folder.

#include "SealInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>

#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "sealkit.h"

namespace {

// Every algorithm the families ask for is fetched once, at the context's
// creation, so a create call costs no provider look-up.
const char* const FRAME_DIGEST_NAMES[] = {"MD4", "MD5", "SHA1", "RIPEMD160"};
const char* const FRAME_CIPHER_NAMES[] = {"BF-CBC", "AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "CAST5-CBC",
                                          "DES-CBC", "DES-ECB", "DES-EDE-CBC", "DES-EDE-ECB", "DES-EDE3-CBC",
                                          "DES-EDE3-ECB", "RC2-CBC", "RC4"};

class FrameLibraryContext final
{
public:
    FrameLibraryContext()
    {
        m_context = OSSL_LIB_CTX_new();
        if (!m_context)
            return;
        m_default = OSSL_PROVIDER_load(m_context, "default");
        m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        for (const char* name : FRAME_DIGEST_NAMES)
            if (EVP_MD* md = EVP_MD_fetch(m_context, name, nullptr))
                m_digests[name] = md;
        for (const char* name : FRAME_CIPHER_NAMES)
            if (EVP_CIPHER* cipher = EVP_CIPHER_fetch(m_context, name, nullptr))
                m_ciphers[name] = cipher;
    }
    ~FrameLibraryContext()
    {
        for (auto& [name, md] : m_digests)
            EVP_MD_free(md);
        for (auto& [name, cipher] : m_ciphers)
            EVP_CIPHER_free(cipher);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_context);
    }
    FrameLibraryContext(const FrameLibraryContext&) = delete;
    FrameLibraryContext& operator=(const FrameLibraryContext&) = delete;

    OSSL_LIB_CTX* context() const { return m_default ? m_context : nullptr; }
    const EVP_MD* digest(const char* name) const
    {
        const auto it = m_digests.find(name);
        return it == m_digests.end() ? nullptr : it->second;
    }
    const EVP_CIPHER* cipher(const char* name) const
    {
        const auto it = m_ciphers.find(name);
        return it == m_ciphers.end() ? nullptr : it->second;
    }

private:
    struct NameLess
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    OSSL_LIB_CTX* m_context = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    std::map<const char*, EVP_MD*, NameLess> m_digests;
    std::map<const char*, EVP_CIPHER*, NameLess> m_ciphers;
};

// A function-local static: made after OpenSSL's own start-up, so it is freed
// before OpenSSL's exit handler runs, and at dlclose when the library unloads.
const FrameLibraryContext* FrameContext()
{
    try {
        static const FrameLibraryContext context;
        return &context;
    } catch (...) {
        return nullptr;
    }
}

// sealkitInit and sealkitEnd run while no other call does (the host's rule);
// the counters are atomics because randSeed and randBytes may run anywhere.
struct FrameState
{
    bool initialised = false;
    SKLock* randomLock = nullptr;
    SKLock* rsaLock = nullptr;
    SKLock* dhLock = nullptr;
    SealInternal::DriverHooks drivers;
};
FrameState g_frame;
std::atomic<long long> g_seededBytes{0};
constexpr long long SEEDED_ENOUGH = 32;

void DestroyFrameLocks()
{
    osDestroyLock(g_frame.randomLock);
    osDestroyLock(g_frame.rsaLock);
    osDestroyLock(g_frame.dhLock);
    g_frame.randomLock = g_frame.rsaLock = g_frame.dhLock = nullptr;
}

class RandomLockGuard final
{
public:
    RandomLockGuard() : m_lock(g_frame.randomLock) { osLock(m_lock); }
    ~RandomLockGuard() { osUnlock(m_lock); }
    RandomLockGuard(const RandomLockGuard&) = delete;
    RandomLockGuard& operator=(const RandomLockGuard&) = delete;

private:
    SKLock* m_lock;
};

} // namespace

namespace SealInternal {

OSSL_LIB_CTX* LibraryContext()
{
    const FrameLibraryContext* context = FrameContext();
    return context ? context->context() : nullptr;
}

const EVP_MD* Digest(const char* name)
{
    const FrameLibraryContext* context = FrameContext();
    return context ? context->digest(name) : nullptr;
}

const EVP_CIPHER* Cipher(const char* name)
{
    const FrameLibraryContext* context = FrameContext();
    return context ? context->cipher(name) : nullptr;
}

std::string& FolderForTest()
{
    static std::string folder;
    return folder;
}

void SetLibraryFolderForTest(const std::string& folder) { FolderForTest() = folder; }

std::string LibraryFolder()
{
    if (!FolderForTest().empty())
        return FolderForTest();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&sealkitInit), &info) == 0 || !info.dli_fname)
        return std::string();
    // The loader reports the name it was given, which may be relative.
    std::string path = info.dli_fname;
    if (char* absolute = realpath(info.dli_fname, nullptr)) {
        path = absolute;
        std::free(absolute);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LibraryFilePath(const std::string& fileName) { return LibraryFolder() + fileName; }

void SetDriverHooks(const DriverHooks& hooks) { g_frame.drivers = hooks; }

SKLock* RsaLock() { return g_frame.rsaLock; }
SKLock* DhLock() { return g_frame.dhLock; }

void Wipe(void* memory, std::size_t size)
{
    if (memory && size)
        OPENSSL_cleanse(memory, size);
}

} // namespace SealInternal

extern "C" {

int sealkitInit(void)
{
    if (g_frame.initialised)
        return 0;
    g_frame.initialised = true;
    int rc = osCreateLock(&g_frame.randomLock);
    if (rc == 0)
        rc = osCreateLock(&g_frame.rsaLock);
    if (rc == 0)
        rc = osCreateLock(&g_frame.dhLock);
    if (rc != 0) {
        sealkitEnd();
        return rc;
    }
    // The generator seeds itself from the system on its first draw; making
    // the context here moves that cost out of the first call that needs it.
    SealInternal::LibraryContext();
    if (g_frame.drivers.load)
        g_frame.drivers.load();
    return 0;
}

int sealkitEnd(void)
{
    if (!g_frame.initialised)
        return 0;
    g_frame.initialised = false;
    if (g_frame.drivers.unload)
        g_frame.drivers.unload();
    g_seededBytes = 0;
    DestroyFrameLocks();
    return 0;
}

void sealkitFree(void* memory) { std::free(memory); }

int randSeed(const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    OSSL_LIB_CTX* context = SealInternal::LibraryContext();
    if (!context)
        return SK_ERR_RANDOM;
    RandomLockGuard guard;
    EVP_RAND_CTX* primary = RAND_get0_primary(context);
    if (!primary || !EVP_RAND_reseed(primary, 0, nullptr, 0, static_cast<const unsigned char*>(data),
                                     static_cast<std::size_t>(length)))
        return SK_ERR_RANDOM;
    g_seededBytes += length;
    return 0;
}

int randBytes(void* buffer, int length)
{
    if (length <= 0)
        return length == 0 ? 0 : SK_ERR_RANDOM;
    if (!buffer)
        return SK_ERR_RANDOM;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // An unseeded source gives nothing that looks random: the caller gets
    // zeros with the code, never bytes it might use as a key.
    if (!g_frame.initialised && g_seededBytes < SEEDED_ENOUGH) {
        std::memset(bytes, 0, static_cast<std::size_t>(length));
        return SK_ERR_RANDOM;
    }
    OSSL_LIB_CTX* context = SealInternal::LibraryContext();
    RandomLockGuard guard;
    if (!context || RAND_bytes_ex(context, bytes, static_cast<std::size_t>(length), 0) != 1) {
        std::memset(bytes, 0, static_cast<std::size_t>(length));
        return SK_ERR_RANDOM;
    }
    return 0;
}

} // extern "C"
