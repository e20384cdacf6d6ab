// ZCompress / ZUncompress against calling zlib directly on the same buffers:
// the wrappers should cost nothing measurable.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "ZlibFunctions.h"

namespace {

// Something like a block of quote records: repetitive numbers and names.
std::string sampleData(std::size_t bytes)
{
    std::string s;
    unsigned x = 12345;
    while (s.size() < bytes) {
        x = x * 1103515245u + 12345u;
        s += "600" + std::to_string(x % 1000) + ",12." + std::to_string((x >> 8) % 100) + ",";
    }
    s.resize(bytes);
    return s;
}

// zlib allocates its state anew per call; until glibc has freed one such
// block its mmap threshold makes every call map fresh pages. Warm it up so the
// order of the benchmarks does not decide the figures.
void warmUpAllocator()
{
    static const bool done = [] {
        const std::string src = sampleData(256 << 10);
        std::vector<char> packed(compressBound(src.size()));
        uLongf len = packed.size();
        compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(src.data()),
                 src.size());
        return true;
    }();
    (void)done;
}

void BM_ZCompressRoundTrip(benchmark::State& state)
{
    warmUpAllocator();
    const std::string src = sampleData(static_cast<std::size_t>(state.range(0)));
    std::vector<char> packed(compressBound(src.size()));
    std::vector<char> out(src.size());
    for (auto _ : state) {
        int packedLen = static_cast<int>(packed.size());
        ZCompress(packed.data(), &packedLen, src.data(), static_cast<int>(src.size()));
        unsigned outLen = static_cast<unsigned>(out.size());
        ZUncompress(out.data(), &outLen, packed.data(), packedLen);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibDirectRoundTrip(benchmark::State& state)
{
    warmUpAllocator();
    const std::string src = sampleData(static_cast<std::size_t>(state.range(0)));
    std::vector<char> packed(compressBound(src.size()));
    std::vector<char> out(src.size());
    for (auto _ : state) {
        uLongf packedLen = packed.size();
        compress(reinterpret_cast<Bytef*>(packed.data()), &packedLen, reinterpret_cast<const Bytef*>(src.data()),
                 src.size());
        uLongf outLen = out.size();
        uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(packed.data()),
                   packedLen);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ZCompressRoundTrip)->Arg(4 << 10)->Arg(256 << 10);
BENCHMARK(BM_ZlibDirectRoundTrip)->Arg(4 << 10)->Arg(256 << 10);
BENCHMARK_MAIN();
