// ByteReader driven by a script: the first byte gives the length of the
// script, the script's bytes choose reads and their sizes, and the rest of the
// input is what the reader reads. A model of position and failure beside it
// checks every promise of the header: a read fills and advances or fails and
// leaves its value alone, a failed reader fails every later read and has
// nothing remaining, and Has() never wraps however large the count.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

constexpr uint8_t SENTINEL = 0xA5;

class Model
{
public:
    Model(const uint8_t* data, std::size_t size) : m_data(data), m_size(data ? size : 0) {}

    // Whether a read of n bytes succeeds; fails the model when it does not.
    bool Take(uint64_t n)
    {
        if (m_failed || n > m_size - m_position) {
            m_failed = true;
            return false;
        }
        m_position += static_cast<std::size_t>(n);
        return true;
    }
    bool Has(uint64_t n) const { return !m_failed && n <= m_size - m_position; }
    std::size_t Remaining() const { return m_failed ? 0 : m_size - m_position; }

    uint64_t LittleEndian(std::size_t at, std::size_t width) const
    {
        uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= uint64_t{m_data[at + i]} << (8 * i);
        return v;
    }

    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_failed = false;
};

using DVFuzz::Check;

void CheckState(const ByteReader& reader, const Model& model)
{
    Check(reader.Position() == model.m_position);
    Check(reader.Failed() == model.m_failed);
    Check(reader.Ok() == !model.m_failed);
    Check(reader.Remaining() == model.Remaining());
    Check(reader.AtEnd() == (model.Remaining() == 0));
    if (model.m_data != nullptr)
        Check(reader.Current() == model.m_data + model.m_position);
}

// A size for Skip, ReadBytes, ReadFixedText or Has: small ones, the edges of
// what remains, and counts that wrap a 32-bit or a 64-bit sum.
uint64_t SizeFor(uint8_t selector, const Model& model, const uint8_t*& script, const uint8_t* scriptEnd)
{
    const uint64_t remaining = model.m_size - model.m_position;
    switch (selector) {
    case 8: return remaining;
    case 9: return remaining + 1;
    case 10: return remaining == 0 ? 0 : remaining - 1;
    case 11: return std::numeric_limits<std::size_t>::max();
    case 12: return std::numeric_limits<std::size_t>::max() - model.m_position + 1;  // wraps position + n
    case 13: return uint64_t{1} << 32;
    case 14: {
        // Two counts from the script multiplied in 64 bits, as decoders do.
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 4 && script < scriptEnd; ++i)
            a = a << 8 | *script++;
        for (int i = 0; i < 4 && script < scriptEnd; ++i)
            b = b << 8 | *script++;
        return a * b;
    }
    case 15: return script < scriptEnd ? *script++ : 0;
    default: return selector;  // 0..7
    }
}

template <typename T>
void ReadScalar(ByteReader& reader, Model& model, bool (ByteReader::*read)(T&))
{
    T value;
    std::memset(&value, SENTINEL, sizeof(value));
    const std::size_t at = model.m_position;
    const bool expected = model.Take(sizeof(T));
    Check((reader.*read)(value) == expected);
    if (expected) {
        const uint64_t bits = model.LittleEndian(at, sizeof(T));
        T wanted;
        std::memcpy(&wanted, &bits, sizeof(T));  // little-endian host
        Check(std::memcmp(&value, &wanted, sizeof(T)) == 0);
    } else {
        T untouched;
        std::memset(&untouched, SENTINEL, sizeof(untouched));
        Check(std::memcmp(&value, &untouched, sizeof(T)) == 0);
    }
}

} // namespace

DV_FUZZ_TARGET(byte_reader)
{
    if (size == 0)
        return 0;
    const std::size_t scriptLength = std::min<std::size_t>(data[0] & 0x7F, size - 1);
    const uint8_t* script = data + 1;
    const uint8_t* scriptEnd = script + scriptLength;
    // The high bit of the first byte gives the reader no bytes at all, with a
    // size that must then be ignored.
    const bool nullData = (data[0] & 0x80) != 0;
    const uint8_t* bytes = nullData ? nullptr : scriptEnd;
    const std::size_t length = size - 1 - scriptLength;

    // A reader made without bytes has none.
    const ByteReader empty;
    Check(empty.Ok() && empty.Remaining() == 0 && empty.AtEnd() && empty.Has(0) && !empty.Has(1));

    ByteReader reader(bytes, length);
    Model model(bytes, length);
    CheckState(reader, model);
    while (script < scriptEnd) {
        const uint8_t op = *script++;
        const uint8_t selector = op >> 4;
        switch (op & 0x0F) {
        case 0: ReadScalar(reader, model, &ByteReader::ReadU8); break;
        case 1: ReadScalar(reader, model, &ByteReader::ReadU16); break;
        case 2: ReadScalar(reader, model, &ByteReader::ReadI16); break;
        case 3: ReadScalar(reader, model, &ByteReader::ReadU32); break;
        case 4: ReadScalar(reader, model, &ByteReader::ReadI32); break;
        case 5: ReadScalar(reader, model, &ByteReader::ReadF32); break;
        case 6: {
            const uint64_t n = SizeFor(selector, model, script, scriptEnd);
            // Only sizes the model accepts are given a buffer of that size;
            // a larger one must fail before touching it.
            const std::size_t at = model.m_position;
            const bool expected = model.Take(n);
            std::string out(expected ? static_cast<std::size_t>(n) : 8, static_cast<char>(SENTINEL));
            Check(reader.ReadBytes(out.data(), static_cast<std::size_t>(n)) == expected);
            if (expected)
                Check(n == 0 || std::memcmp(out.data(), model.m_data + at, static_cast<std::size_t>(n)) == 0);
            else
                Check(out == std::string(8, static_cast<char>(SENTINEL)));
            break;
        }
        case 7: {
            const uint64_t n = SizeFor(selector, model, script, scriptEnd);
            Check(reader.Skip(static_cast<std::size_t>(n)) == model.Take(n));
            break;
        }
        case 8: {
            const uint64_t n = SizeFor(selector, model, script, scriptEnd);
            const std::size_t at = model.m_position;
            std::string out = "unchanged";
            const bool expected = model.Take(n);
            Check(reader.ReadFixedText(static_cast<std::size_t>(n), out) == expected);
            if (expected) {
                const char* field = reinterpret_cast<const char*>(model.m_data + at);
                const std::size_t width = static_cast<std::size_t>(n);
                const void* zero = width == 0 ? nullptr : std::memchr(field, 0, width);
                const std::size_t textLength = zero ? static_cast<const char*>(zero) - field : width;
                Check(out == std::string(field, textLength));
            } else {
                Check(out == "unchanged");
            }
            break;
        }
        case 9: {
            const uint64_t n = SizeFor(selector, model, script, scriptEnd);
            Check(reader.Has(n) == model.Has(n));
            break;
        }
        case 10:
            // A 64-bit count far past any size_t sum must never be present.
            Check(!reader.Has(std::numeric_limits<uint64_t>::max() - selector));
            break;
        case 11:
            if (selector == 0) {
                reader.Fail();
                model.m_failed = true;
            }
            break;
        case 12: ReadScalar(reader, model, &ByteReader::ReadU64); break;
        case 13: ReadScalar(reader, model, &ByteReader::ReadI64); break;
        case 14: ReadScalar(reader, model, &ByteReader::ReadF64); break;
        default:
            break;
        }
        CheckState(reader, model);
    }
    // Whatever the script did, a failed reader stays failed and reads nothing.
    if (model.m_failed) {
        uint32_t v = 0x12345678;
        Check(!reader.ReadU32(v) && v == 0x12345678);
        Check(!reader.Skip(0) && !reader.Has(0));
        CheckState(reader, model);
    }
    return 0;
}
