#pragma once
// One decoded table of a broker reply: rows × columns cells in row order
// (cell of row r and column c at r × columns + c). Decoding sets a cell's
// type, its field id and the one value member its type carries; the others
// keep their defaults. Plain values; any thread.

#include <cstdint>
#include <string>
#include <vector>

// Column types, the top bits of a column descriptor.
enum THSCellType : int {
    THS_CELL_NONE = 0x0000,
    THS_CELL_TEXT = 0x1000,
    THS_CELL_TEXT2 = 0x2000,
    THS_CELL_INT = 0x3000,
    THS_CELL_INT2 = 0x4000,
    THS_CELL_DOUBLE = 0x5000,
    THS_CELL_PAIR = 0x6000,
    THS_CELL_NONE2 = 0x7000,
};

struct THSReplyCell
{
    int type = THS_CELL_NONE;
    int16_t fieldId = 0;
    std::string text;  // a text cell's bytes as received, zero bytes included
    int32_t intValue = 0;
    double doubleValue = 0;
    int32_t pair[2] = {0, 0};
};

using THSReplyTable = std::vector<THSReplyCell>;
