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
#include "RelayBlockFeed.h"
#include "SharedCellTable.h"

namespace {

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
    if (size < DVFuzz::RelayBlockFeed::HEADER)
        return 0;
    DVFuzz::RelayBlockFeed feed(data, size, FUZZ_CAPACITY_CAP);
    RelaySharedBlock& block = feed.Block();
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
    return 0;
}
