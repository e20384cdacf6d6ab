#pragma once
// The sizes the spreadsheet application keeps to, for its model and its files.

#include <cstddef>
#include <cstdint>

namespace sheetapp {

constexpr std::int32_t MAX_ROWS = 1048576;
constexpr std::int32_t MAX_COLUMNS = 16384;
// Workbook and sheet names: not empty, at most this many UTF-16 units, no NUL
// or other control character; compared exactly (case counts), unique among the
// open workbooks or among the sheets of one workbook.
constexpr std::size_t MAX_NAME_UNITS = 4096;

} // namespace sheetapp
