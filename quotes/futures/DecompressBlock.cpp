#include "DecompressBlock.h"

#include <cstring>

namespace {

constexpr uint32_t CODE_END = 256;
constexpr uint32_t CODE_WIDEN = 257;
constexpr uint32_t CODE_RESTART = 258;
constexpr uint32_t FIRST_FREE_CODE = 259;
constexpr int START_WIDTH = 9;
// The decoder stops short of the output's end by this much before every code
// after a literal; a block within this of the capacity is refused (201).
constexpr std::size_t OUTPUT_MARGIN = 5;

// Most significant bit first over the bytes after the magic, through a
// 64-bit window that is topped up a byte at a time.
class BitReader
{
public:
    BitReader(const uint8_t* data, std::size_t length) : m_data(data), m_length(length), m_bits(uint64_t(length) * 8)
    {
    }

    // Whether a byte not yet touched is left: the loops go on only then.
    bool More() const { return (m_position + 7) / 8 < m_length; }

    // False when fewer than `width` bits are left: a cut-off code.
    bool ReadCode(int width, uint32_t& code)
    {
        if (m_position + static_cast<uint64_t>(width) > m_bits)
            return false;
        if (m_held < width) {
            while (m_held <= 56 && m_next < m_length) {
                m_window |= static_cast<uint64_t>(m_data[m_next++]) << (56 - m_held);
                m_held += 8;
            }
        }
        code = static_cast<uint32_t>(m_window >> (64 - width));
        m_window <<= width;
        m_held -= width;
        m_position += static_cast<uint64_t>(width);
        return true;
    }

private:
    const uint8_t* const m_data;
    const std::size_t m_length;
    const uint64_t m_bits;
    uint64_t m_position = 0;  // bits taken
    uint64_t m_window = 0;    // the next bits, from the top
    int m_held = 0;           // bits in the window
    std::size_t m_next = 0;   // next byte to load
};

// Where a string was written in this call's output.
struct Span
{
    std::size_t offset;
    std::size_t length;
};

// Writes the string of a code past 255 at output + count: a copy of where it
// was written before, or for the next free code the previous string and its
// own first byte. Returns its length, 0 when it does not fit the capacity.
// REQUIRES: 255 < code <= nextFree, code < CODE_LIMIT.
inline std::size_t ExpandCode(const DecompressContext& context, uint32_t code, uint32_t nextFree, Span previous,
                              uint8_t* output, std::size_t count, std::size_t capacity)
{
    // The next free code overlaps its own copy by that one byte.
    const bool next = code == nextFree;
    const std::size_t from = next ? previous.offset : context.table[code].offset;
    const std::size_t size = next ? previous.length + 1 : context.table[code].length;
    if (size > capacity - count)
        return 0;
    uint8_t* to = output + count;
    if (size <= 16 && from + size <= count && count + 16 <= capacity) {
        // Most strings are short: 16 bytes at once, all read before any is
        // written; those past the string are overwritten next.
        uint64_t words[2];
        std::memcpy(words, output + from, 16);
        std::memcpy(to, words, 16);
    } else if (from + size <= count) {
        std::memcpy(to, output + from, size);
    } else {
        const uint8_t* source = output + from;
        for (std::size_t i = 0; i < size; ++i)
            to[i] = source[i];
    }
    return size;
}

} // namespace

bool IsCompressedBlock(const uint8_t* data, std::size_t length)
{
    return length >= DECOMPRESS_MAGIC_SIZE && std::memcmp(data, DECOMPRESS_MAGIC, DECOMPRESS_MAGIC_SIZE) == 0;
}

int DecompressBlock(DecompressContext& context, const uint8_t* input, std::size_t inputLength, uint8_t* output,
                    std::size_t capacity, std::size_t& length)
{
    if (input == nullptr || !IsCompressedBlock(input, inputLength))
        return DECOMPRESS_NO_MAGIC;
    DecompressContext::Entry* const table = context.table;
    BitReader in(input + DECOMPRESS_MAGIC_SIZE, inputLength - DECOMPRESS_MAGIC_SIZE);
    std::size_t count = 0;
    uint32_t code = 0;
    for (;;) {
        // Start, and after every restart.
        int width = START_WIDTH;
        uint32_t nextFree = FIRST_FREE_CODE;
        if (!in.More() || !in.ReadCode(width, code) || code == CODE_END)
            break;
        if (code > 0xFF)
            return DECOMPRESS_BAD_CODE;
        if (count >= capacity)
            return DECOMPRESS_OUTPUT_FULL;
        Span previous{count, 1};
        output[count++] = static_cast<uint8_t>(code);
        bool restart = false;
        while (in.More()) {
            if (count + OUTPUT_MARGIN > capacity)
                return DECOMPRESS_OUTPUT_FULL;
            if (!in.ReadCode(width, code) || code == CODE_END)
                break;
            if (code == CODE_RESTART) {
                restart = true;
                break;
            }
            if (code == CODE_WIDEN) {
                if (++width > DecompressContext::MAX_WIDTH)
                    return DECOMPRESS_BAD_CODE;
                continue;
            }
            if (code > nextFree || code >= DecompressContext::CODE_LIMIT)
                return DECOMPRESS_BAD_CODE;
            std::size_t size = 1;
            if (code <= 0xFF) {
                output[count] = static_cast<uint8_t>(code);
            } else {
                size = ExpandCode(context, code, nextFree, previous, output, count, capacity);
                if (size == 0)
                    return DECOMPRESS_OUTPUT_FULL;
            }
            // Entries at or past the limit could never be expanded.
            if (nextFree < DecompressContext::CODE_LIMIT)
                table[nextFree] = {static_cast<uint32_t>(previous.offset), static_cast<uint32_t>(previous.length + 1)};
            ++nextFree;
            previous = {count, size};
            count += size;
        }
        if (!restart)
            break;
    }
    length = count;
    return DECOMPRESS_OK;
}
