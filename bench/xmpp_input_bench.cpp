// The chat client's input costs beside a reference in the same run. For now
// its own SHA-1 (the legacy login digest) against OpenSSL's EVP SHA-1 on
// 64 B (one login) and 1 MiB. The speed lines read reference time over
// measured: above 1 the chat SHA-1 is faster.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "ChatDigests.h"
#include "RatioReporter.h"

namespace {

std::vector<unsigned char> Input(std::size_t size)
{
    std::vector<unsigned char> data(size);
    uint32_t x = 2463534242u;
    for (unsigned char& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<unsigned char>(x);
    }
    return data;
}

void BM_ChatSha1(benchmark::State& state)
{
    const std::vector<unsigned char> data = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[SHA1_DIGEST_BYTES];
    for (auto _ : state) {
        Sha1Context context;
        sha1Init(context);
        sha1Update(context, data.data(), data.size());
        sha1Final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EvpSha1(benchmark::State& state)
{
    const std::vector<unsigned char> data = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    for (auto _ : state) {
        EVP_DigestInit_ex(context, sha1, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(sha1);
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ChatSha1)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_EvpSha1)->Arg(64)->Arg(1 << 20);

const RatioReporter::Pairs PAIRS = {
    {"BM_ChatSha1/64", "BM_EvpSha1/64"},
    {"BM_ChatSha1/1048576", "BM_EvpSha1/1048576"},
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
