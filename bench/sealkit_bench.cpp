// Throughput of every hash and cipher id through Sealkit's context calls at
// 64 B and 64 KiB, each beside the same primitive through EVP in this run
// (the library's own MD2, SHA-0 and MDC-2 beside SHA-1, RC5 beside DES-ECB),
// and HMAC with a new key per message beside EVP_MAC's.
// The speed lines read reference time over measured: above 1 Sealkit is faster.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include "RatioReporter.h"
#include "sealkit.h"

namespace {

// Times Sealkit's one-shot message work against OpenSSL's by registering, for each table row, a
// measured benchmark and a reference one. RegisterAll also stores their run names as pairs, which
// the reporter built in main receives to set one result against the other. The benchmark bodies
// prepare buffers and contexts before the timed loop, repeat one operation on a constant message
// inside it, and derive throughput from the size argument. Reference bodies call LoadProviders
// before any fetch, because a fetch only finds algorithms of loaded providers.
const int SIZES[] = {64, 65536};

// Serves both the plain hashes and the HMAC table: id goes to hashCreate or hmacCreate, while
// evpName goes to a digest fetch or becomes EVP_MAC's digest parameter. The name field only labels
// the run.
struct HashBench
{
    int id;
    const char* name;
    const char* evpName;  // the reference
};

const HashBench HASHES[] = {
    {SEALKIT_HASH_MD2, "MD2", "SHA1"},       {SEALKIT_HASH_MD4, "MD4", "MD4"},
    {SEALKIT_HASH_MD5, "MD5", "MD5"},        {SEALKIT_HASH_SHA0, "SHA0", "SHA1"},
    {SEALKIT_HASH_SHA1, "SHA1", "SHA1"},     {SEALKIT_HASH_RIPEMD160, "RIPEMD160", "RIPEMD160"},
    {SEALKIT_HASH_MDC2, "MDC2", "SHA1"},
};

struct CipherBench
{
    int id;
    const char* name;
    const char* evpName;
    // Lengths in bytes. The RC4 and ECB rows carry an iv of 0 because those modes take none.
    int key, iv;
};

// The three RC2 rows share one EVP cipher name and differ only in key length (16, 8 and 5 bytes),
// so the reference must set the length itself. The two RC4 rows work the same way with 16 and 5.
const CipherBench CIPHERS[] = {
    {8192, "BF-CBC", "BF-CBC", 16, 8},           {8208, "AES-128-CBC", "AES-128-CBC", 16, 16},
    {8209, "AES-192-CBC", "AES-192-CBC", 24, 16}, {8210, "AES-256-CBC", "AES-256-CBC", 32, 16},
    {8224, "CAST5-CBC", "CAST5-CBC", 16, 8},     {8240, "DES-CBC", "DES-CBC", 8, 8},
    {8241, "DES-ECB", "DES-ECB", 8, 0},          {8256, "DES-EDE-CBC", "DES-EDE-CBC", 16, 8},
    {8257, "DES-EDE-ECB", "DES-EDE-ECB", 16, 0}, {8272, "DES-EDE3-CBC", "DES-EDE3-CBC", 24, 8},
    {8273, "DES-EDE3-ECB", "DES-EDE3-ECB", 24, 0}, {8304, "RC2-128-CBC", "RC2-CBC", 16, 8},
    {8305, "RC2-64-CBC", "RC2-CBC", 8, 8},       {8306, "RC2-40-CBC", "RC2-CBC", 5, 8},
    {8320, "RC4-128", "RC4", 16, 0},             {8321, "RC4-40", "RC4", 5, 0},
    {8336, "RC5-32-CBC", "DES-ECB", 16, 8},
};

void LoadProviders()
{
    // Function-local statics make each load happen once, however many reference benchmarks call
    // this. The default provider is named explicitly because loading any provider by hand turns
    // off OpenSSL's automatic fallback to it; with legacy alone, SHA1 or AES would no longer be
    // found. Legacy supplies older algorithms such as MD4, Blowfish and RC4.
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    (void)standard;
    (void)legacy;
}

void SealkitHash(benchmark::State& state, int id)
{
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    SKHashCtx* context = nullptr;
    if (hashCreate(id, &context) != 0) {
        state.SkipWithError("hashCreate");
        return;
    }
    // Twenty bytes fit the longest digests in the table (SHA-0, SHA-1 and RIPEMD-160); the others
    // give 16. A row with a longer digest needs a larger buffer here.
    unsigned char digest[20];
    for (auto _ : state) {
        // The context is reused but started anew for each message, so set-up and the final padding
        // block are part of the measured time. At 64 bytes they weigh heavily, at 64 KiB hardly at
        // all.
        hashInit(context);
        hashUpdate(context, data.data(), static_cast<int>(data.size()));
        hashFinal(context, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    hashDestroy(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EvpHash(benchmark::State& state, const char* name)
{
    LoadProviders();
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    // Fetched once outside the loop, so that the lookup by name is not charged to each message.
    // The init call below then receives a ready method.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(context, md, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const HashBench HMACS[] = {{SEALKIT_HASH_MD5, "MD5", "MD5"}, {SEALKIT_HASH_SHA1, "SHA1", "SHA1"}};
const unsigned char HMAC_KEY[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                    0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

void SealkitHmac(benchmark::State& state, int id)
{
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    SKHmacCtx* context = nullptr;
    if (hmacCreate(id, &context) != 0) {
        state.SkipWithError("hmacCreate");
        return;
    }
    unsigned char mac[20];
    for (auto _ : state) {
        // One call takes key and message together, so the key is processed in every iteration, as
        // the reference does by passing its key to EVP_MAC_init each time.
        hmacData(context, HMAC_KEY, sizeof HMAC_KEY, data.data(), static_cast<int>(data.size()), mac, nullptr);
        benchmark::DoNotOptimize(mac);
    }
    hmacDestroy(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EvpHmac(benchmark::State& state, const char* name)
{
    LoadProviders();
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    EVP_MAC* method = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = method ? EVP_MAC_CTX_new(method) : nullptr;
    // The parameter constructor takes a non-const pointer, though setting parameters only reads
    // the text. The length 0 given below makes it measure the string itself.
    char* digest = const_cast<char*>(name);
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    if (!context || EVP_MAC_CTX_set_params(context, params) != 1) {
        state.SkipWithError("EVP_MAC");
        // Both free functions accept null, so this one branch covers a failed fetch, a failed
        // context and a rejected digest name.
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(method);
        return;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    for (auto _ : state) {
        // Passing the key again restarts the MAC with full key processing. The digest chosen
        // before the loop stays set on the context, so no parameters are needed here.
        EVP_MAC_init(context, HMAC_KEY, sizeof HMAC_KEY, nullptr);
        EVP_MAC_update(context, data.data(), data.size());
        EVP_MAC_final(context, mac, &length, sizeof mac);
        benchmark::DoNotOptimize(mac);
    }
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(method);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void SealkitCipher(benchmark::State& state, const CipherBench& c)
{
    // The key has exactly the row's length, 5 bytes for RC4-40 for example. The IV buffer is 16
    // bytes for each row, enough for the 8-byte blocks as well as for AES.
    const std::vector<unsigned char> key(static_cast<std::size_t>(c.key), 0x11), iv(16, 0x22);
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<unsigned char> out(data.size() + 32);
    SKConvCtx* context = nullptr;
    if (convCreate(c.id, &context) != 0 || convInit(context, key.data(), iv.data(), 1) != 0) {
        state.SkipWithError("convCreate");
        return;
    }
    convCtrl(context, 5, 0, nullptr, nullptr, nullptr);
    int length = 0;
    for (auto _ : state) {
        // Only the update call is timed: creation and key set-up happen once before the loop, so
        // the figure is bulk throughput without key scheduling.
        convUpdate(context, data.data(), static_cast<int>(data.size()), out.data(), &length);
        benchmark::DoNotOptimize(out.data());
    }
    convDestroy(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void EvpCipher(benchmark::State& state, const CipherBench& c)
{
    LoadProviders();
    const std::vector<unsigned char> key(24, 0x11), iv(16, 0x22);
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<unsigned char> out(data.size() + 32);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evpName, nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // This first init selects the cipher only. Key and IV have to wait until the key length is
    // settled, since a key passed now would be read at the cipher's default length.
    if (!cipher || EVP_EncryptInit_ex2(context, cipher, nullptr, nullptr, nullptr) != 1) {
        state.SkipWithError("EVP_CIPHER_fetch");
        return;
    }
    // Only ciphers flagged as variable-length accept a new key length. RC2-40-CBC, for example,
    // sets 5 here; without it all three RC2 rows would run at RC2's default length.
    if (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_VARIABLE_LENGTH)
        EVP_CIPHER_CTX_set_key_length(context, c.id == 8336 ? 8 : c.key);
    // A null cipher keeps the one selected above and now loads the key, at the length just set,
    // together with the IV.
    EVP_EncryptInit_ex2(context, nullptr, key.data(), iv.data(), nullptr);
    // Both message sizes, 64 and 65536, are multiples of 16, the largest block size in the table.
    // Each update therefore consumes whole blocks, and the loop can do without a final call. A
    // size that is not such a multiple would break this.
    EVP_CIPHER_CTX_set_padding(context, 0);
    int length = 0;
    for (auto _ : state) {
        // The IV is not reset between iterations: a CBC run chains on from the last block and RC4
        // continues its keystream, as in one long message.
        EVP_EncryptUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

RatioReporter::Pairs RegisterAll()
{
    RatioReporter::Pairs pairs;
    for (const HashBench& h : HASHES) {
        const std::string measured = std::string("sealkit_hash/") + h.name;
        // The row's own name comes first to keep references unique, since MD2, SHA0 and MDC2 all
        // use SHA1. The part after the tilde shows what really ran.
        const std::string reference = std::string("evp_hash/") + h.name + "~" + h.evpName;
        auto* m = benchmark::RegisterBenchmark(measured.c_str(), SealkitHash, h.id);
        auto* r = benchmark::RegisterBenchmark(reference.c_str(), EvpHash, h.evpName);
        for (int size : SIZES) {
            m->Arg(size);
            r->Arg(size);
            // The library appends each Arg to the registered name, so the pair must be spelled the
            // same way, for example "sealkit_hash/MD2/64" with "evp_hash/MD2~SHA1/64". A change to
            // the names or to the number of arguments must be made in both places.
            pairs.emplace_back(measured + "/" + std::to_string(size), reference + "/" + std::to_string(size));
        }
    }
    for (const HashBench& h : HMACS) {
        const std::string measured = std::string("sealkit_hmac/") + h.name;
        const std::string reference = std::string("evp_hmac/") + h.name;
        auto* m = benchmark::RegisterBenchmark(measured.c_str(), SealkitHmac, h.id);
        auto* r = benchmark::RegisterBenchmark(reference.c_str(), EvpHmac, h.evpName);
        for (int size : SIZES) {
            m->Arg(size);
            r->Arg(size);
            pairs.emplace_back(measured + "/" + std::to_string(size), reference + "/" + std::to_string(size));
        }
    }
    for (const CipherBench& c : CIPHERS) {
        const std::string measured = std::string("sealkit_conv/") + c.name;
        // For RC2-40-CBC this gives "evp_cipher/RC2-40-CBC~RC2-CBC", distinct from the other two
        // RC2 rows.
        const std::string reference = std::string("evp_cipher/") + c.name + "~" + c.evpName;
        auto* m = benchmark::RegisterBenchmark(measured.c_str(), SealkitCipher, c);
        auto* r = benchmark::RegisterBenchmark(reference.c_str(), EvpCipher, c);
        for (int size : SIZES) {
            m->Arg(size);
            r->Arg(size);
            pairs.emplace_back(measured + "/" + std::to_string(size), reference + "/" + std::to_string(size));
        }
    }
    return pairs;
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before the run, which executes only what is registered by then. The
    // pairs are kept for the reporter.
    const RatioReporter::Pairs pairs = RegisterAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
