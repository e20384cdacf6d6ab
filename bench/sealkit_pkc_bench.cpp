// RSA-2048 through Sealkit's pkc calls beside OpenSSL's EVP on the same key
// in this run: the trading client's private-key encryption of a 16-byte
// digest (CRT, caches warm) beside EVP_PKEY_sign, pkcVerify beside
// EVP_PKEY_verify_recover, and a fresh context's first encryption (import and
// Montgomery set-up included) beside the warm one. Times: measured over
// reference, below 1 Sealkit is faster.

#include <benchmark/benchmark.h>

#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "RatioReporter.h"
#include "sealkit.h"

namespace {

// Times RSA private-key and verify operations of two libraries on one 2048-bit key. BenchKey makes
// that key once; the EVP benchmarks use its OpenSSL object directly, while ImportedContext loads
// its DER form into a new Sealkit context. The warm and verify benchmarks import before the timed
// loop, whereas the fresh-context one repeats import, encryption and destruction in each
// iteration. main calls sealkitInit before and sealkitEnd after the run, and names the pairs that
// the reporter compares.
struct PkcBenchKey
{
    EVP_PKEY* pkey = nullptr;
    std::vector<unsigned char> der;     // RSAPrivateKey
    std::vector<unsigned char> digest;  // 16 bytes
    std::vector<unsigned char> signature;
};

const PkcBenchKey& BenchKey()
{
    // The lambda runs on the first call only, and later calls return the same object, so every
    // benchmark sees the same key. Benchmarks fetch it before their loops, which keeps the slow
    // key generation out of the timing.
    static const PkcBenchKey key = [] {
        PkcBenchKey k;
        // The function is variadic and reads the RSA bit count as a size_t; a plain int literal
        // would be passed with the wrong type, hence the cast.
        k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        unsigned char* der = nullptr;
        // Given a null pointer, the encoder allocates the buffer itself and returns its length.
        // The bytes are copied into the vector and the buffer released with OpenSSL's own free.
        const int size = i2d_PrivateKey(k.pkey, &der);
        k.der.assign(der, der + size);
        OPENSSL_free(der);
        k.digest.assign(16, 0x5A);
        return k;
    }();
    return key;
}

// Each call yields a separate context that the caller must destroy, or null when creation or
// import fails.
SKPkcCtx* ImportedContext()
{
    const PkcBenchKey& key = BenchKey();
    SKPkcCtx* context = nullptr;
    int unchecked = 1;
    if (pkcCreate(SEALKIT_PKC_RSA, &context) != 0 ||
        pkcCtrl(context, 6, static_cast<int>(key.der.size()), const_cast<unsigned char*>(key.der.data()), &unchecked,
                nullptr) != 0) {
        pkcDestroy(context);
        return nullptr;
    }
    return context;
}

void SealkitPrivateEncrypt(benchmark::State& state)
{
    const PkcBenchKey& key = BenchKey();
    SKPkcCtx* context = ImportedContext();
    // An RSA result is as long as the modulus: 2048 bits make 256 bytes.
    unsigned char out[256];
    int length = 0;
    // This untimed call proves the context usable and also does the first-use work, so the loop
    // sees only warm calls.
    if (!context || pkcEncrypt(context, key.digest.data(), 16, out, &length, 0) != 0) {
        state.SkipWithError("pkcEncrypt");
        return;
    }
    for (auto _ : state) {
        pkcEncrypt(context, key.digest.data(), 16, out, &length, 0);
        benchmark::DoNotOptimize(out);
    }
    pkcDestroy(context);
}

void SealkitFreshContext(benchmark::State& state)
{
    const PkcBenchKey& key = BenchKey();
    unsigned char out[256];
    int length = 0;
    for (auto _ : state) {
        // Everything from creation to destruction stays inside the loop, so nothing prepared for
        // one iteration can help the next.
        SKPkcCtx* context = ImportedContext();
        pkcEncrypt(context, key.digest.data(), 16, out, &length, 0);
        pkcDestroy(context);
        benchmark::DoNotOptimize(out);
    }
}

void EvpSign(benchmark::State& state)
{
    const PkcBenchKey& key = BenchKey();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key.pkey, nullptr);
    EVP_PKEY_sign_init(context);
    // No signature digest is set on the context, so the 16 bytes are padded as they stand, without
    // a DigestInfo prefix.
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    unsigned char out[256];
    for (auto _ : state) {
        // The length is capacity on input and signature size on output, so it is reset before each
        // call.
        size_t length = sizeof out;
        EVP_PKEY_sign(context, out, &length, key.digest.data(), 16);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(context);
}

void SealkitVerify(benchmark::State& state)
{
    const PkcBenchKey& key = BenchKey();
    SKPkcCtx* context = ImportedContext();
    unsigned char signature[256];
    int length = 0;
    // The signature is made once, outside the timing, and the loop then checks that same signature
    // each time.
    if (!context || pkcSign(context, SEALKIT_HASH_MD5, key.digest.data(), 16, signature, &length) != 0) {
        state.SkipWithError("pkcSign");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pkcVerify(context, SEALKIT_HASH_MD5, key.digest.data(), 16, signature, length));
    pkcDestroy(context);
}

void EvpVerifyRecover(benchmark::State& state)
{
    const PkcBenchKey& key = BenchKey();
    EVP_PKEY_CTX* signer = EVP_PKEY_CTX_new(key.pkey, nullptr);
    EVP_PKEY_sign_init(signer);
    EVP_PKEY_CTX_set_rsa_padding(signer, RSA_PKCS1_PADDING);
    unsigned char signature[256];
    size_t signatureLength = sizeof signature;
    // Signing needs a context of its own because one initialised for signing cannot recover. Its
    // output is the fixed input of the loop below, which extracts the 16 bytes without comparing
    // them.
    EVP_PKEY_sign(signer, signature, &signatureLength, key.digest.data(), 16);
    EVP_PKEY_CTX_free(signer);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key.pkey, nullptr);
    EVP_PKEY_verify_recover_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    unsigned char out[256];
    for (auto _ : state) {
        size_t length = sizeof out;
        EVP_PKEY_verify_recover(context, out, &length, signature, signatureLength);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(context);
}

} // namespace

int main(int argc, char** argv)
{
    sealkitInit();
    benchmark::RegisterBenchmark("sealkit_pkc/private_encrypt_warm", SealkitPrivateEncrypt);
    benchmark::RegisterBenchmark("evp/pkey_sign", EvpSign);
    benchmark::RegisterBenchmark("sealkit_pkc/verify", SealkitVerify);
    benchmark::RegisterBenchmark("evp/pkey_verify_recover", EvpVerifyRecover);
    benchmark::RegisterBenchmark("sealkit_pkc/fresh_context_first", SealkitFreshContext);
    // These benchmarks take no arguments, so their run names are exactly the registered ones. The
    // last pair sets Sealkit against itself: a ratio of 3 would mean that a first encryption costs
    // three warm ones.
    const RatioReporter::Pairs pairs = {
        {"sealkit_pkc/private_encrypt_warm", "evp/pkey_sign"},
        {"sealkit_pkc/verify", "evp/pkey_verify_recover"},
        {"sealkit_pkc/fresh_context_first", "sealkit_pkc/private_encrypt_warm"},
    };
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    sealkitEnd();
    return 0;
}
