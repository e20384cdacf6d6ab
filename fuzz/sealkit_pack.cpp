// The cryptographic library's pack decoding on arbitrary bytes: refused
// with -1012, or every entry reads back inside the input and the pack
// encodes as the input itself.

#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "sealkit.h"

// Decodes the input as a pack, walks its entries by index and then looks each one up by name,
// checking that names and values point into the input buffer. The untouched pack must encode to
// the input byte for byte; a non-empty one is then changed, encoded again and decoded into a
// second pack. The input vector has to stay alive and unmodified while the first pack's entries
// are read.
DV_FUZZ_TARGET(sealkit_pack)
{
    if (size > 65536)
        return 0;
    const std::vector<unsigned char> input(data, data + size);
    SKPack* pack = nullptr;
    DVFuzz::Check(osCreatePack(&pack, nullptr) == 0);
    const int rc = osPackDecode(pack, input.empty() ? nullptr : input.data(), static_cast<int>(size), 1);
    DVFuzz::Check(rc == 0 || rc == -1012);
    if (rc == 0) {
        const unsigned char* begin = input.data();
        const int count = osPackGetValCount(pack);
        for (int i = 0; i < count; ++i) {
            const char* name = nullptr;
            DVFuzz::Check(osPackGetValName(pack, i, &name) == 0);
            const auto* n = reinterpret_cast<const unsigned char*>(name);
            // Strictly below the end, because the terminating NUL must lie inside the input too.
            DVFuzz::Check(n >= begin && n + std::strlen(name) < begin + size);
            const void* value = nullptr;
            // Starts negative so that a call answering 0 without setting the length fails the
            // check below.
            int length = -1;
            DVFuzz::Check(osPackGetBinVal(pack, name, &value, &length) == 0);
            const auto* v = static_cast<const unsigned char*>(value);
            // An empty value may sit right at the end of the input, hence <= here.
            DVFuzz::Check(length >= 0 && v >= begin && v + length <= begin + size);
            const char* text = nullptr;
            const int str = osPackGetStrVal(pack, name, &text);
            DVFuzz::Check(str == 0 || str == -1012 || str == -1011);
        }
        const void* encoded = nullptr;
        int length = 0;
        DVFuzz::Check(osPackEncode(pack, &encoded, &length) == 0);
        DVFuzz::Check(length == static_cast<int>(size) && (size == 0 || std::memcmp(encoded, data, size) == 0));
        // Changed, it encodes afresh from its entries, which decode again.
        if (count > 0) {
            DVFuzz::Check(osPackSetIntVal(pack, "fuzz", 7) == 0);
            DVFuzz::Check(osPackEncode(pack, &encoded, &length) == 0);
            SKPack* again = nullptr;
            DVFuzz::Check(osCreatePack(&again, nullptr) == 0);
            // Runs before the first pack is destroyed, as the encoded bytes were obtained from it.
            DVFuzz::Check(osPackDecode(again, encoded, length, 0) == 0);
            DVFuzz::Check(osPackGetValCount(again) == count + 1);
            osDestroyPack(again);
        }
    }
    osDestroyPack(pack);
    return 0;
}
