#pragma once
// One fuzz target per decoder of outside bytes. A target file holds
//
//   DV_FUZZ_TARGET(zlib_uncompress)
//   {
//       ... feed data/size to the decoder; return 0 ...
//   }
//
// In the fuzz build (clang, DV_FUZZ=ON) the block becomes the libFuzzer entry
// of its own program; in the normal and sanitizer builds it registers under
// its name, and FuzzReplay_test runs every file of fuzz/corpus/<name>/ and
// tests/fixtures/fuzz-regressions/<name>/ through it. A target must not keep
// state between inputs that changes what the next input does.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace DVFuzz {

using TargetFunction = int (*)(const uint8_t* data, std::size_t size);

// Every target of the replay build by name.
std::map<std::string, TargetFunction>& Targets();

struct Registrar
{
    Registrar(const char* name, TargetFunction function) { Targets()[name] = function; }
};

} // namespace DVFuzz

#ifdef DV_FUZZ_LIBFUZZER
#define DV_FUZZ_TARGET(name)                                                           \
    static int dvFuzzOne_##name(const uint8_t* data, std::size_t size);               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)       \
    {                                                                                  \
        return dvFuzzOne_##name(data, size);                                           \
    }                                                                                  \
    static int dvFuzzOne_##name([[maybe_unused]] const uint8_t* data, [[maybe_unused]] std::size_t size)
#else
#define DV_FUZZ_TARGET(name)                                                           \
    static int dvFuzzOne_##name(const uint8_t* data, std::size_t size);               \
    static const DVFuzz::Registrar dvFuzzRegistrar_##name(#name, &dvFuzzOne_##name);  \
    static int dvFuzzOne_##name([[maybe_unused]] const uint8_t* data, [[maybe_unused]] std::size_t size)
#endif
