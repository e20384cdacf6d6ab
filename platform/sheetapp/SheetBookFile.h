#pragma once
// The contents of a workbook as plain data, and its two file forms: the
// ".dvbook" file (layout in docs/dvbook.md) and a folder of UTF-8 TSV files,
// one per worksheet. Readers take bytes from outside: every damage is a clear
// error, never a partial book. Value types; one thread at a time per object.

#include "SheetComponent.h"
#include "SheetLimits.h"
#include "SheetVariant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sheetapp {

// One cell's value: empty, bool, number, text or error.
struct CellValue {
    VariantKind kind = VariantKind::Empty;
    double number = 0;         // Double; Bool as 0 or 1; Error as its code
    std::wstring text;         // Text

    bool operator==(const CellValue& o) const
    {
        return kind == o.kind && number == o.number && text == o.text;
    }
    bool operator!=(const CellValue& o) const { return !(*this == o); }
    Variant ToVariant() const;
    // Empty, Bool, Int32, UInt32, Double, Text and Error become a cell; others fail.
    static bool FromVariant(const Variant& v, CellValue* out);
};

struct CellBounds {
    std::int32_t firstRow = 1, firstColumn = 1, lastRow = 1, lastColumn = 1;
};

// Sparse cells of one worksheet, 1-based, up to MAX_ROWS x MAX_COLUMNS; an
// empty value is never stored. Row by row, each row's cells side by side in
// column order: a walk over a sheet reads its cells in a line, not one
// scattered node after the other.
class CellStore final
{
public:
    struct Entry {
        std::int32_t column = 1;
        CellValue value;
        bool operator==(const Entry& o) const { return column == o.column && value == o.value; }
    };
    using Row = std::vector<Entry>;   // by column, none empty

    // Row-major order of positions, as a file lists its cells.
    static std::uint64_t Key(std::int32_t row, std::int32_t column)
    {
        return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint32_t>(column);
    }

    // REQUIRES: the position is inside the sheet (the callers check).
    const CellValue* Find(std::int32_t row, std::int32_t column) const;
    // Returns true when the stored value changed.
    bool Set(std::int32_t row, std::int32_t column, CellValue value);
    // Empties a rectangle; walks the stored cells, not the area.
    void ClearArea(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns);
    std::size_t Size() const { return m_size; }
    // False when no cell holds a value.
    bool Bounds(CellBounds* out) const;
    // The rows that hold a value, by row number, side by side too.
    using RowList = std::vector<std::pair<std::int32_t, Row>>;
    const RowList& Rows() const { return m_rows; }
    // visit(row, column, value) for every stored cell inside the rectangle,
    // row-major; stops when visit returns false.
    template <class Visit>
    void VisitArea(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns, Visit&& visit) const
    {
        const std::int64_t endRow = static_cast<std::int64_t>(row) + rows;
        const std::int64_t endColumn = static_cast<std::int64_t>(column) + columns;
        for (auto it = rowAt(row); it != m_rows.end() && it->first < endRow; ++it) {
            const Row& cells = it->second;
            auto cell = firstAt(cells, column);
            for (; cell != cells.end() && cell->column < endColumn; ++cell)
                if (!visit(it->first, cell->column, cell->value))
                    return;
        }
    }
    void Clear()
    {
        m_rows.clear();
        m_size = 0;
    }
    bool operator==(const CellStore& o) const { return m_rows == o.m_rows; }
    bool operator!=(const CellStore& o) const { return !(*this == o); }

private:
    static Row::const_iterator firstAt(const Row& cells, std::int32_t column);
    // The first row at or after row.
    RowList::const_iterator rowAt(std::int32_t row) const;
    RowList::iterator rowAt(std::int32_t row);

    RowList m_rows;
    std::size_t m_size = 0;
};

struct SheetData {
    std::int32_t type = 1;     // SheetType
    std::wstring name;
    CellStore cells;           // worksheets only
};

struct BookData {
    std::vector<SheetData> sheets;
    std::size_t activeSheet = 0;
};

// Limits a file may not exceed (checked before allocating).
constexpr std::uint32_t BOOK_MAX_SHEETS = 4096;
constexpr std::uint64_t BOOK_MAX_CELLS = 64ULL * 1024 * 1024;
constexpr std::uint32_t BOOK_MAX_TEXT_UNITS = 1U << 20;   // one cell's text

// Whether a name may be used for a workbook or a sheet: not empty, at most
// MAX_NAME_UNITS UTF-16 units, no control character; a sheet name holds no "/"
// either (it names its TSV file), nor is it "." or "..".
bool IsValidBookName(const std::wstring& name);
bool IsValidSheetName(const std::wstring& name);
// UTF-16 units of a name (characters beyond the basic plane count two).
std::size_t Utf16Length(const std::wstring& text);
std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const char16_t* units, std::size_t count);

std::string EncodeBook(const BookData& book);
// Fails with RESULT_IO_ERROR and the reason in *error.
ResultCode DecodeBook(const std::string& bytes, BookData* out, std::string* error);

// Through AtomicFile: the old file stays when writing fails.
ResultCode WriteBookFile(const std::string& path, const BookData& book, std::string* error);
ResultCode ReadBookFile(const std::string& path, BookData* out, std::string* error);

// A worksheet's used cells as UTF-8 TSV: one line per row of the used range,
// each ended by "\n", cells by "\t"; a tab, newline, CR or backslash in a text
// is written "\t", "\n", "\r", "\\". An empty sheet gives one empty line.
std::string SheetToTsv(const CellStore& cells);
// One cell's text as SheetToTsv writes it (UTF-8, the four escapes), for
// every writer whose files must compare equal to its dumps.
std::string TsvField(const std::wstring& text);
// The reverse; a number-looking field stays text (TSV keeps no kinds), except
// "TRUE"/"FALSE" stay text too. Damaged UTF-8 or a bad escape fails.
ResultCode TsvToSheet(const std::string& bytes, CellStore* out, std::string* error);

// A folder of "<sheet name>.tsv" files, sheets in file-name order (an
// "order.txt" listing the names, one per line, wins when present).
ResultCode ReadTsvFolder(const std::string& folder, BookData* out, std::string* error);
ResultCode WriteTsvFolder(const std::string& folder, const BookData& book, std::string* error);

} // namespace sheetapp
