// The cryptographic library's text decoders on arbitrary bytes: Base64, hex,
// UTF-8 to units and to GBK, GBK to units and to UTF-8, and the bytes as
// 16-bit units to UTF-8 and GBK. Each answers 0 or its own codes, writes no
// more than the size it reported, and what converts round-trips.

#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "sealkit.h"

namespace {

constexpr std::size_t SEALKIT_TEXT_MAX_INPUT = 4096;

bool SealkitTextCodeIs(int rc, std::initializer_list<int> allowed)
{
    if (rc == 0)
        return true;
    for (int code : allowed)
        if (rc == code)
            return true;
    return false;
}

// Asks for the size, then converts into exactly that capacity; the output,
// or an empty optional when the call refused.
template <typename Call>
bool SealkitTextConvert(Call call, std::initializer_list<int> allowed, std::vector<unsigned char>& output)
{
    int size = 0;
    int rc = call(nullptr, &size);
    DVFuzz::Check(SealkitTextCodeIs(rc, allowed));
    if (rc != 0)
        return false;
    DVFuzz::Check(size >= 0);
    output.assign(static_cast<std::size_t>(size), 0);
    int capacity = size;
    rc = call(output.data(), &capacity);
    DVFuzz::Check(SealkitTextCodeIs(rc, allowed));
    if (rc != 0)
        return false;
    DVFuzz::Check(capacity >= 0 && capacity <= size);
    output.resize(static_cast<std::size_t>(capacity));
    return true;
}

} // namespace

DV_FUZZ_TARGET(sealkit_text)
{
    if (size > SEALKIT_TEXT_MAX_INPUT)
        return 0;
    // Exactly the input's bytes, with no terminator behind them.
    const std::vector<char> text(data, data + size);
    const char* bytes = text.empty() ? "" : text.data();
    const int length = static_cast<int>(size);
    std::vector<unsigned char> out;

    if (SealkitTextConvert([&](unsigned char* o, int* s) { return osBase64Decode(bytes, length, o, s); },
                           {-1008}, out)) {
        DVFuzz::Check(out.size() <= size * 3 / 4);
    }
    if (SealkitTextConvert([&](unsigned char* o, int* s) { return osHexToBin(bytes, length, o, s); }, {-1007},
                           out)) {
        std::vector<unsigned char> hex;
        SealkitTextConvert(
            [&](unsigned char* o, int* s) {
                return osBinToHex(out.data(), static_cast<int>(out.size()), 0, reinterpret_cast<char*>(o), s);
            },
            {}, hex);
        DVFuzz::Check(hex.size() == size);
    }
    int characters = 0;
    const int valid = osValidateUTF8(bytes, length, &characters);
    DVFuzz::Check(SealkitTextCodeIs(valid, {-1009}));
    std::vector<unsigned char> units;
    const bool converted = SealkitTextConvert(
        [&](unsigned char* o, int* s) {
            return osUTF8SToWCS(bytes, length, reinterpret_cast<unsigned short*>(o), s);
        },
        {-1009}, units);
    DVFuzz::Check(converted == (valid == 0));
    if (converted) {
        // Valid UTF-8 comes back the same through the units.
        std::vector<unsigned char> back;
        DVFuzz::Check(SealkitTextConvert(
            [&](unsigned char* o, int* s) {
                return osWCSToUTF8S(reinterpret_cast<const unsigned short*>(units.data()),
                                    static_cast<int>(units.size()), reinterpret_cast<char*>(o), s);
            },
            {}, back));
        DVFuzz::Check(back.size() == size && (size == 0 || std::memcmp(back.data(), data, size) == 0));
    }
    SealkitTextConvert(
        [&](unsigned char* o, int* s) { return osUTF8SToMBS(bytes, length, reinterpret_cast<char*>(o), s); },
        {-1009, -1010}, out);
    SealkitTextConvert(
        [&](unsigned char* o, int* s) {
            return osMBSToWCS(bytes, length, reinterpret_cast<unsigned short*>(o), s);
        },
        {-1010}, out);
    SealkitTextConvert(
        [&](unsigned char* o, int* s) { return osMBSToUTF8S(bytes, length, reinterpret_cast<char*>(o), s); },
        {-1010}, out);

    std::vector<unsigned short> wide(size / 2);
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * 2);
    const unsigned short none = 0;
    const unsigned short* w = wide.empty() ? &none : wide.data();
    const int wideBytes = static_cast<int>(wide.size() * 2);
    SealkitTextConvert(
        [&](unsigned char* o, int* s) { return osWCSToUTF8S(w, wideBytes, reinterpret_cast<char*>(o), s); },
        {-1009}, out);
    SealkitTextConvert(
        [&](unsigned char* o, int* s) { return osWCSToMBS(w, wideBytes, reinterpret_cast<char*>(o), s); }, {-1010},
        out);
    return 0;
}
