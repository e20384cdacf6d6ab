#pragma once
// The relay channel's cell table over a RelaySharedBlock: the add-in writes
// a list of names (one row) or a sheet's cells into it while the relay holds
// the exchange; the relay and the tests read it back with bounded readers.
// Texts are UTF-16, packed in row-major order from the start of the area,
// each followed by one NUL; an offset entry holds the start of its text in
// 16-bit units.
//
// Threads: a writer and the readers of one block never overlap (the segment
// lock orders them across processes); the object itself keeps no state
// beyond the block pointer and the write position.
//
//   SharedCellTable table(*block);
//   table.Prepare();                       // zero area, counts 0
//   if (!table.PutCell(r, c, text)) { table.SetTooLarge(); ... }
//   table.SetCounts(rows, columns);

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RelaySharedBlock.h"

class SharedCellTable final
{
public:
    // A list's row runs on through the whole offset table.
    static constexpr uint32_t MAX_LIST_ENTRIES = RelaySharedBlock::MAX_ROWS * RelaySharedBlock::MAX_COLUMNS;
    static constexpr uint32_t MAX_CONTENT_ROWS = RelaySharedBlock::MAX_ROWS;
    static constexpr uint32_t MAX_CONTENT_COLUMNS = RelaySharedBlock::MAX_COLUMNS;
    // The one cell of an answer that does not fit.
    static const std::u16string TOO_LARGE_TEXT;

    // The block must outlive the table.
    explicit SharedCellTable(RelaySharedBlock& block) : m_block(&block) {}

    // Text capacity in 16-bit units: the capacity word, never more than the
    // area holds.
    static uint32_t Capacity(const RelaySharedBlock& block);

    // Writer. Stores the area's offset for this mapping, zeroes the text
    // area over its capacity, both counts 0, write position 0.
    void Prepare();
    // The content size test: a text of `length` units at `offset` does not
    // fit once offset + 2 x length reaches the capacity (unsigned, 64-bit).
    static bool ContentFits(uint64_t offset, uint64_t length, uint32_t capacity)
    {
        return offset + 2 * length < capacity;
    }
    // Writes one content cell at the write position after the size test.
    // REQUIRES: row < MAX_CONTENT_ROWS, column < MAX_CONTENT_COLUMNS.
    // False, nothing written, when the text does not fit.
    bool PutCell(uint32_t row, uint32_t column, std::u16string_view text);
    // The "too large" answer: area cleared, one cell with TOO_LARGE_TEXT;
    // counts 0 when the capacity cannot hold even that.
    void SetTooLarge();
    void SetCounts(uint32_t rows, uint32_t columns);

    // Writes a list as one row (0 rows when empty) and returns how many names
    // went in: the list is cut after the last whole name whose text and NUL
    // fit the area, or at MAX_LIST_ENTRIES. Prepares the table first.
    std::size_t WriteList(const std::vector<std::wstring>& names);

    uint32_t Position() const { return m_position; }

    // Readers: whatever the words say, nothing is read beyond the offset
    // table or the area. False with a reason in `error` when a count, an
    // offset or a text is out of bounds; nothing is returned half.
    // A list: 0 rows is the empty list; else one row of up to
    // MAX_LIST_ENTRIES names.
    static bool ReadList(const RelaySharedBlock& block, std::vector<std::wstring>& names, std::string& error);
    // Content: rows x columns texts, row-major, within the content limits.
    static bool ReadContent(const RelaySharedBlock& block, uint32_t& rows, uint32_t& columns,
                            std::vector<std::wstring>& cells, std::string& error);

private:
    char16_t* text() { return reinterpret_cast<char16_t*>(m_block->Area()); }
    void putAt(std::size_t entry, std::u16string_view units);

    RelaySharedBlock* m_block;
    uint32_t m_position = 0;
};
