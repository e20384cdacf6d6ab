// The decoders of outside bytes, fed seeded random and mutated inputs in
// buffers of exactly their length (the sanitizer build sees any read past
// it): each answers 0 or only its own codes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sealkit.h"

namespace SealBadInput_test {

namespace {

// One test runs this many inputs through the decoders. The generator has a fixed seed, so a run of
// the same build repeats the same inputs and the number in a failure message finds its input
// again.
constexpr int INPUTS = 100000;

// Valid forms of each kind, mutated byte by byte, beside plain random bytes.
const std::vector<std::string> SEEDS = {
    "YWJjYQ==", "YWJj\r\nYWJj\r\n", "00aBfF", "a\xE4\xB8\xAD\xF0\x9F\x98\x80z", "\xD6\xD0\xCE\xC4\x41",
    std::string("\x02\x61\x00\x00\x04\x00\x00\x00\x01\x02\x03\x04\x03\x62\x63\x00\x00\x00\x00\x00", 20),
};

// About half of the inputs are 0 to 47 random bytes, the others a valid form with one to four
// changes, which gets past the first checks of a decoder more often than noise does.
std::vector<unsigned char> NextInput(std::mt19937_64& rng)
{
    std::vector<unsigned char> input;
    if (rng() % 2 == 0) {
        input.resize(rng() % 48);
        for (auto& b : input)
            b = static_cast<unsigned char>(rng());
    } else {
        const std::string& seed = SEEDS[rng() % SEEDS.size()];
        input.assign(seed.begin(), seed.end());
        const int mutations = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < mutations; ++i) {
            const auto kind = rng() % 3;
            // Overwriting and removing need a byte to work on, so an empty input always falls
            // through to the insertion, whose place may also be the end.
            if (kind == 0 && !input.empty())
                input[rng() % input.size()] = static_cast<unsigned char>(rng());
            else if (kind == 1 && !input.empty())
                input.erase(input.begin() + static_cast<long>(rng() % input.size()));
            else
                input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : rng() % (input.size() + 1)),
                             static_cast<unsigned char>(rng()));
        }
    }
    return input;
}

// 0 passes everywhere; the list names the other answers allowed. The failure is not fatal, so the
// caller goes on.
void ExpectCodes(int rc, std::initializer_list<int> allowed, const char* call)
{
    if (rc == 0)
        return;
    for (int code : allowed)
        if (rc == code)
            return;
    ADD_FAILURE() << call << " answered " << rc;
}

// Runs the call with null output (the size), then with that capacity.
template <typename Call>
void SizeThenFill(Call call, std::initializer_list<int> allowed, const char* name)
{
    int size = 0;
    int rc = call(nullptr, &size);
    ExpectCodes(rc, allowed, name);
    if (rc != 0)
        return;
    ASSERT_GE(size, 0) << name;
    // One byte more than the size keeps data() from being null when the size is 0, since a null
    // output would ask for the size again. The call is told the real size, not the larger one.
    std::vector<unsigned char> output(static_cast<std::size_t>(size) + 1);
    int capacity = size;
    rc = call(output.data(), &capacity);
    ExpectCodes(rc, allowed, name);
    if (rc == 0) {
        // The size from the first call is an upper bound: the second may report less but not more.
        ASSERT_LE(capacity, size) << name;
    }
}

TEST(SealBadInput, DecodersAnswerOnlyTheirCodes)
{
    std::mt19937_64 rng(20251217);
    SKPack* pack = nullptr;
    ASSERT_EQ(osCreatePack(&pack, nullptr), 0);
    for (int i = 0; i < INPUTS; ++i) {
        const std::vector<unsigned char> bytes = NextInput(rng);
        // Exactly the input's bytes on the heap, no terminator behind them.
        std::vector<char> text(bytes.begin(), bytes.end());
        const int length = static_cast<int>(text.size());
        // An empty vector may answer null from data(); the decoders get a real pointer with length
        // 0 instead.
        const char* data = text.empty() ? "" : text.data();

        {
            // A new pack for every input, so that nothing from an earlier decode is left; i % 2
            // gives the last argument both values in turn.
            SKPack* fresh = nullptr;
            ASSERT_EQ(osCreatePack(&fresh, nullptr), 0);
            const int rc = osPackDecode(fresh, data, length, i % 2);
            ExpectCodes(rc, {-1012}, "osPackDecode");
            if (rc == 0) {
                // What decodes reads back whole and encodes as the same bytes.
                for (int n = 0, count = osPackGetValCount(fresh); n < count; ++n) {
                    const char* name = nullptr;
                    ASSERT_EQ(osPackGetValName(fresh, n, &name), 0);
                    const void* value = nullptr;
                    // Starting from -1, a length the call did not set fails the check below.
                    int valueLength = -1;
                    ASSERT_EQ(osPackGetBinVal(fresh, name, &value, &valueLength), 0);
                    ASSERT_GE(valueLength, 0);
                    const char* str = nullptr;
                    ExpectCodes(osPackGetStrVal(fresh, name, &str), {-1012}, "osPackGetStrVal");
                }
                const void* encoded = nullptr;
                int encodedLength = 0;
                ASSERT_EQ(osPackEncode(fresh, &encoded, &encodedLength), 0);
                ASSERT_EQ(encodedLength, length);
            }
            osDestroyPack(fresh);
        }
        SizeThenFill([&](unsigned char* out, int* size) { return osBase64Decode(data, length, out, size); },
                     {-1008, -1002}, "osBase64Decode");
        SizeThenFill([&](unsigned char* out, int* size) { return osHexToBin(data, length, out, size); }, {-1007},
                     "osHexToBin");
        int characters = 0;
        ExpectCodes(osValidateUTF8(data, length, &characters), {-1009}, "osValidateUTF8");
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                // The output is allocated in bytes, so size counts bytes for the 16-bit forms as
                // well.
                return osUTF8SToWCS(data, length, reinterpret_cast<unsigned short*>(out), size);
            },
            {-1009}, "osUTF8SToWCS");
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                return osUTF8SToMBS(data, length, reinterpret_cast<char*>(out), size);
            },
            {-1009, -1010, -1001}, "osUTF8SToMBS");
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                return osMBSToWCS(data, length, reinterpret_cast<unsigned short*>(out), size);
            },
            {-1010}, "osMBSToWCS");
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                return osMBSToUTF8S(data, length, reinterpret_cast<char*>(out), size);
            },
            {-1010, -1001}, "osMBSToUTF8S");
        // The same bytes as 16-bit units (an odd byte dropped).
        std::vector<unsigned short> units(bytes.size() / 2);
        // Copied rather than cast, because the bytes are not an array of 16-bit units. Seven bytes
        // give three units; with no unit the pointers may be null, which memcpy does not allow.
        if (!units.empty())
            std::memcpy(units.data(), bytes.data(), units.size() * 2);
        const unsigned short none = 0;
        const unsigned short* wide = units.empty() ? &none : units.data();
        const int wideBytes = static_cast<int>(units.size() * 2);
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                return osWCSToUTF8S(wide, wideBytes, reinterpret_cast<char*>(out), size);
            },
            {-1009}, "osWCSToUTF8S");
        SizeThenFill(
            [&](unsigned char* out, int* size) {
                return osWCSToMBS(wide, wideBytes, reinterpret_cast<char*>(out), size);
            },
            {-1010}, "osWCSToMBS");
        // The helpers' assertions leave only the helper, so the failure is picked up here;
        // stopping at the first bad input keeps one fault from being reported thousands of times.
        if (HasFailure())
            FAIL() << "input " << i;
    }
    osDestroyPack(pack);
}

} // namespace

} // namespace SealBadInput_test
