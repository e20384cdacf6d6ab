// The relay channel's cell table as the bounded readers take it from a block
// another process wrote: the input gives the capacity word, the row and
// column counts, a run of offset entries and the start of the text area.
//
//   u32 capacity | u32 rows | u32 columns | u32 k | k x u32 offsets | text bytes
//
// A reader that says yes returned exactly the counted texts, each inside the
// capacity and all of them together no more than it.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SharedCellTable.h"

namespace {

uint32_t readCellTableWord(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16
           | static_cast<uint32_t>(data[3]) << 24;
}

// One segment for every input, zero outside what an input writes; each input
// puts back the zeros it changed.
RelaySharedBlock& fuzzSegment()
{
    static auto* bytes = static_cast<uint8_t*>(std::calloc(1, RELAY_SEGMENT_BYTES));
    return *reinterpret_cast<RelaySharedBlock*>(bytes);
}

// The capacity word is kept to 64 Ki units: a table of zero offsets over the
// full area costs a pass of millions of cells per input, and the clamp to the
// area is the same code at any size.
constexpr uint32_t FUZZ_CAPACITY_CAP = 65536;

void checkTexts(const std::vector<std::wstring>& texts, uint32_t capacity)
{
    uint64_t total = 0;
    for (const std::wstring& text : texts)
        total += text.size() + 1;  // a wide character may come from two units, never more
    DVFuzz::Check(total <= capacity);
}

} // namespace

DV_FUZZ_TARGET(cell_table)
{
    if (size < 16)
        return 0;
    RelaySharedBlock& block = fuzzSegment();
    const uint32_t capacityWord = readCellTableWord(data);
    const uint32_t count = std::min<uint32_t>(readCellTableWord(data + 12), static_cast<uint32_t>((size - 16) / 4));
    block.dataCapacity = capacityWord % (FUZZ_CAPACITY_CAP + 1);
    block.rowCount = readCellTableWord(data + 4);
    block.columnCount = readCellTableWord(data + 8);
    for (uint32_t i = 0; i < count; ++i)
        block.cells[i] = readCellTableWord(data + 16 + 4 * i);
    const std::size_t textBytes = std::min<std::size_t>(size - 16 - 4 * std::size_t{count}, RelaySharedBlock::AREA_BYTES);
    std::memcpy(block.Area(), data + 16 + 4 * count, textBytes);

    const uint32_t capacity = SharedCellTable::Capacity(block);
    std::vector<std::wstring> names;
    std::string error;
    if (SharedCellTable::ReadList(block, names, error)) {
        DVFuzz::Check(names.size() == (block.rowCount == 0 ? 0 : block.columnCount));
        checkTexts(names, capacity);
    } else {
        DVFuzz::Check(!error.empty() && names.empty());
    }
    uint32_t rows = 0, columns = 0;
    std::vector<std::wstring> cells;
    error.clear();
    if (SharedCellTable::ReadContent(block, rows, columns, cells, error)) {
        DVFuzz::Check(rows <= SharedCellTable::MAX_CONTENT_ROWS && columns <= SharedCellTable::MAX_CONTENT_COLUMNS);
        DVFuzz::Check(cells.size() == std::size_t{rows} * columns);
        checkTexts(cells, capacity);
    } else {
        DVFuzz::Check(!error.empty() && cells.empty() && rows == 0 && columns == 0);
    }

    std::memset(block.cells, 0, 4 * std::size_t{count});
    std::memset(block.Area(), 0, textBytes);
    block.rowCount = 0;
    block.columnCount = 0;
    block.dataCapacity = 0;
    return 0;
}
