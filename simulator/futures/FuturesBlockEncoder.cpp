/*
 * Turns a byte string into a compressed block: the magic, then LZW codes that BitWriter packs into
 * bytes. CompressBlock extends the current match one byte at a time and sends a code only when the
 * dictionary lacks the longer string, which it then adds. The writer, the code width and the
 * dictionary last for one call.
 */
#include "FuturesBlockEncoder.h"

#include <cassert>
#include <cstdint>
#include <unordered_map>

namespace FuturesServer {

namespace {

class BitWriter
{
public:
    explicit BitWriter(std::string& out) : m_out(out) {}

    void put(int code, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit) {
            m_byte = static_cast<uint8_t>((m_byte << 1) | ((code >> bit) & 1));
            if (++m_bits == 8)
                flush();
        }
    }

    // Pads the last byte with zero bits.
    void finish()
    {
        // Empty data shows the padding: the end code 256 in 9 bits leaves one bit over, so the
        // output is the magic and the bytes 0x80 0x00.
        if (m_bits > 0) {
            m_byte = static_cast<uint8_t>(m_byte << (8 - m_bits));
            flush();
        }
    }

private:
    void flush()
    {
        m_out.push_back(static_cast<char>(m_byte));
        m_byte = 0;
        m_bits = 0;
    }

    std::string& m_out;
    uint8_t m_byte = 0;
    int m_bits = 0;
};

} // namespace

std::string CompressBlock(std::string_view data, int maxWidth)
{
    assert(maxWidth >= BLOCK_MIN_WIDTH && maxWidth <= BLOCK_MAX_WIDTH);
    std::string out(BLOCK_MAGIC, BLOCK_MAGIC_SIZE);
    BitWriter bits(out);
    const int limit = 1 << maxWidth;

    // Key: the code of a string and the next byte.
    std::unordered_map<uint32_t, int> dictionary;
    int width = BLOCK_MIN_WIDTH;
    int next = CODE_FIRST_FREE;
    auto emit = [&](int code) {
        // Code 512 does not fit 9 bits, so 257 goes out in 9 bits and then 512 in 10: the reader
        // must learn of the change at the old width.
        while (code >= (1 << width)) {
            bits.put(CODE_WIDEN, width);
            ++width;
        }
        bits.put(code, width);
    };

    int current = -1;  // the code of the string matched so far
    for (const char ch : data) {
        const int byte = static_cast<uint8_t>(ch);
        if (current < 0) {
            current = byte;
            continue;
        }
        // Codes stay below 32,768, so the shifted pair fits 32 bits and no two pairs share a key.
        const uint32_t key = (static_cast<uint32_t>(current) << 8) | static_cast<uint32_t>(byte);
        const auto found = dictionary.find(key);
        if (found != dictionary.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        if (next < limit) {
            dictionary.emplace(key, next++);
        } else {
            // The decoder starts over with 9 bits; the next code is a literal.
            emit(CODE_RESTART);
            dictionary.clear();
            width = BLOCK_MIN_WIDTH;
            next = CODE_FIRST_FREE;
        }
        current = byte;
    }
    if (current >= 0)
        emit(current);
    emit(CODE_END);
    bits.finish();
    return out;
}

} // namespace FuturesServer
