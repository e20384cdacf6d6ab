#pragma once
// An input laid over the relay channel's block, as another process may have
// written it, for the targets that read cell tables:
//
//   u32 capacity | u32 rows | u32 columns | u32 k | k x u32 offsets | text bytes
//
// One segment serves every input; the feed puts back the zeros it changed.
// The capacity word is kept to `capacityCap` units: a table of zero offsets
// over the full area costs a pass of millions of cells per input, and the
// clamp to the area is the same code at any size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RelaySharedBlock.h"

namespace DVFuzz {

inline uint32_t ReadRelayWord(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16
           | static_cast<uint32_t>(data[3]) << 24;
}

class RelayBlockFeed final
{
public:
    static constexpr std::size_t HEADER = 16;

    // REQUIRES: size >= HEADER.
    RelayBlockFeed(const uint8_t* data, std::size_t size, uint32_t capacityCap) : m_block(segment())
    {
        m_count = std::min<uint32_t>(ReadRelayWord(data + 12), static_cast<uint32_t>((size - HEADER) / 4));
        m_block.dataCapacity = ReadRelayWord(data) % (capacityCap + 1);
        m_block.rowCount = ReadRelayWord(data + 4);
        m_block.columnCount = ReadRelayWord(data + 8);
        for (uint32_t i = 0; i < m_count; ++i)
            m_block.cells[i] = ReadRelayWord(data + HEADER + 4 * i);
        m_textBytes = std::min<std::size_t>(size - HEADER - 4 * std::size_t{m_count}, RelaySharedBlock::AREA_BYTES);
        std::memcpy(m_block.Area(), data + HEADER + 4 * m_count, m_textBytes);
    }
    ~RelayBlockFeed()
    {
        std::memset(m_block.cells, 0, 4 * std::size_t{m_count});
        std::memset(m_block.Area(), 0, m_textBytes);
        m_block.rowCount = 0;
        m_block.columnCount = 0;
        m_block.dataCapacity = 0;
    }
    RelayBlockFeed(const RelayBlockFeed&) = delete;
    RelayBlockFeed& operator=(const RelayBlockFeed&) = delete;

    RelaySharedBlock& Block() { return m_block; }

private:
    static RelaySharedBlock& segment()
    {
        static auto* bytes = static_cast<uint8_t*>(std::calloc(1, RELAY_SEGMENT_BYTES));
        return *reinterpret_cast<RelaySharedBlock*>(bytes);
    }

    RelaySharedBlock& m_block;
    uint32_t m_count = 0;
    std::size_t m_textBytes = 0;
};

} // namespace DVFuzz
