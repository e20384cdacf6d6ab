#pragma once
// The parameters of the block a quote list page shows: which block, the sort
// and the page. The payload of BLOCK_SETPAR, taken from BlockParPool() and
// released by the loop that consumes it. A plain value; copies are whole.

#include <cstdint>
#include <string>

struct BlockPar
{
    // Below 0x100 a block the server sorts (its low byte is sent); 0xFF01 to
    // 0xFF1F a predefined local block; 0xFF20 the user-defined block `blockName`.
    int blockKind = 6;
    int sortColumn = 0;  // a quote list column kind (ShowItemSort.h)
    int sortOrder = 0;   // 2 reverses the column's natural order
    uint16_t firstRow = 0;
    uint16_t rowCount = 0;  // first row and row count both 0: the whole block
    std::wstring blockName;

    // Same block: the kind and name decide, the sort and page do not.
    bool SameBlock(const BlockPar& other) const
    {
        return blockKind == other.blockKind && blockName == other.blockName;
    }
};
