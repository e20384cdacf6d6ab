#pragma once
// The tests' encoder of compressed packet bodies ("WMC15" and LZW codes,
// most significant bit first), for decoder tests and benchmarks: a literal
// first after each start, 257 before the first code that needs a wider
// width, 258 when the next code would reach 2^maxWidth, 256 at the end.
// Header-only; any thread.
//
//   std::vector<uint8_t> body = WmcTest::Encode(bytes);  // decodes to bytes

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace WmcTest {

// Codes of the given widths packed most significant bit first, zero-padded.
class BitWriter
{
public:
    void Put(uint32_t code, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit) {
            if (m_used == 0)
                m_bytes.push_back(0);
            if ((code >> bit) & 1u)
                m_bytes.back() = static_cast<uint8_t>(m_bytes.back() | (0x80u >> m_used));
            m_used = (m_used + 1) % 8;
        }
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// "WMC15" then the codes, each with its width.
inline std::vector<uint8_t> Block(const std::vector<std::pair<uint32_t, int>>& codes)
{
    BitWriter bits;
    for (const auto& [code, width] : codes)
        bits.Put(code, width);
    std::vector<uint8_t> block = {'W', 'M', 'C', '1', '5'};
    block.insert(block.end(), bits.Bytes().begin(), bits.Bytes().end());
    return block;
}

inline std::vector<uint8_t> Encode(std::basic_string_view<uint8_t> data, int maxWidth = 12)
{
    BitWriter bits;
    int width = 9;
    uint32_t next = 259;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> dictionary;
    const auto emit = [&](uint32_t code) {
        while (code >= (1u << width)) {
            bits.Put(257, width);
            ++width;
        }
        bits.Put(code, width);
    };
    if (!data.empty()) {
        uint32_t w = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const uint8_t c = data[i];
            const auto found = dictionary.find({w, c});
            if (found != dictionary.end()) {
                w = found->second;
                continue;
            }
            emit(w);
            if (next + 1 >= (1u << maxWidth)) {
                bits.Put(258, width);
                dictionary.clear();
                width = 9;
                next = 259;
            } else {
                dictionary[{w, c}] = next++;
            }
            w = c;
        }
        emit(w);
    }
    bits.Put(256, width);
    std::vector<uint8_t> block = {'W', 'M', 'C', '1', '5'};
    block.insert(block.end(), bits.Bytes().begin(), bits.Bytes().end());
    return block;
}

inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, int maxWidth = 12)
{
    return Encode(std::basic_string_view<uint8_t>(data.data(), data.size()), maxWidth);
}

} // namespace WmcTest
