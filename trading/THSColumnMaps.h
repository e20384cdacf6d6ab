#pragma once
// Which reply column fills which field of the stock trade records. A field
// is found by the column's field id wherever the column stands; other ids are
// ignored, a missing column leaves the field cleared, and of two cells with
// one id the later wins. Plain functions; any thread.
//
//   std::vector<THSDRWT_t> orders;
//   std::string error;
//   if (!THSColumnMaps::ReadRows(table, rows, columns, orders, error)) ...

#include <string>
#include <vector>

#include "THSRequest.h"
#include "TradeRecords.h"

namespace THSColumnMaps {

// Cell types, the type bits of a column descriptor, as far as the maps read them.
constexpr int THS_CELL_TEXT = 0x1000;
constexpr int THS_CELL_TEXT2 = 0x2000;
constexpr int THS_CELL_INT = 0x3000;
constexpr int THS_CELL_DOUBLE = 0x5000;

// Funds columns; field 5 takes whichever of its two comes later in the row.
constexpr int FUNDS_FIELD5_COLUMN = 2191;
constexpr int FUNDS_FIELD5_ALT_COLUMN = 2973;

// One row of `columns` cells into a cleared record. The int-or-text fields
// read a text cell as a decimal number: false, with the reason in `error`,
// when it is none (empty or not digits); the record is then incomplete.
bool FillRecord(const THSReplyCell* row, int columns, THSZJ_t& funds, std::string& error);
bool FillRecord(const THSReplyCell* row, int columns, THSGP_t& position, std::string& error);
bool FillRecord(const THSReplyCell* row, int columns, THSDRWT_t& order, std::string& error);
bool FillRecord(const THSReplyCell* row, int columns, THSCJ_t& deal, std::string& error);
bool FillRecord(const THSReplyCell* row, int columns, THSJGD_t& line, std::string& error);

// Every row, in row order, into `records` (replaced). REQUIRES: the table
// holds rows × columns cells. False on the first row that fails, with
// `records` left as it was.
template <typename Record>
bool ReadRows(const THSReplyTable& table, int rows, int columns, std::vector<Record>& records, std::string& error)
{
    std::vector<Record> read;
    read.reserve(rows > 0 ? static_cast<std::size_t>(rows) : 0);
    for (int r = 0; r < rows; ++r) {
        Record record;
        if (!FillRecord(table.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns), columns,
                        record, error))
            return false;
        read.push_back(std::move(record));
    }
    records.swap(read);
    return true;
}

// Funds from row 0 only; a table without rows leaves them cleared.
bool ReadFunds(const THSReplyTable& table, int rows, int columns, THSZJ_t& funds, std::string& error);

// A funds field 5 of exactly 0 becomes the sum of the positions' field 7;
// true when it changed the record.
bool CompleteFunds(THSZJ_t& funds, const std::vector<THSGP_t>& positions);

} // namespace THSColumnMaps
