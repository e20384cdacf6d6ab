/*
 * Moves a workbook between memory and two forms on disk: one binary file with a checksum, and a
 * folder of UTF-8 TSV files with a list of their order. Cells sit in CellStore as sorted rows of
 * sorted entries; the writers walk them in that order and the binary reader insists on it. Readers
 * build a local object and hand it over at the very end, so a failed read leaves the caller's
 * workbook untouched. The binary form keeps the kind of each value, while TSV turns cells into
 * text.
 */
#include "SheetBookFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <QString>
#include <QTextCodec>

#include "AtomicFile.h"
#include "ByteReader.h"

namespace sheetapp {

namespace {

constexpr char BOOK_MAGIC[4] = {'D', 'V', 'B', 'K'};
constexpr std::uint16_t BOOK_VERSION = 1;
// These kind numbers are part of the file format, so changing one makes existing files unreadable
// or misread.
constexpr std::uint8_t CELL_BOOL = 1;
constexpr std::uint8_t CELL_NUMBER = 2;
constexpr std::uint8_t CELL_TEXT = 3;
constexpr std::uint8_t CELL_ERROR = 4;
// Smallest encoded cell: row, column, kind, a bool.
constexpr std::uint64_t MIN_CELL_BYTES = 4 + 2 + 1 + 1;
// A TSV file or a book file larger than this is refused before it is read.
constexpr std::uintmax_t MAX_FILE_BYTES = 512ULL * 1024 * 1024;
constexpr const char* TSV_ORDER_FILE = "order.txt";

// The common reflected CRC-32, with all bits inverted at the start and the end. The table is built
// on the first call and then reused.
std::uint32_t crc32Of(const char* data, std::size_t size)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        // An entry holds the result of eight bit steps for one byte value, which lets the loop
        // below take a whole byte at a time.
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}

void putU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// Multi-byte numbers go out lowest byte first whatever the machine: 0x0102 is written as 02 01.
void putU16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The bit pattern is copied rather than a decimal text, so a number comes back exactly as it was.
void putF64(std::string& out, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
// The count in front is in UTF-16 units, not bytes or characters. readText refuses a count of 0,
// so text written here must not be empty.
void putText(std::string& out, const std::wstring& text)
{
    const std::u16string units = ToUtf16(text);
    putU32(out, static_cast<std::uint32_t>(units.size()));
    for (char16_t u : units)
        putU16(out, u);
}

// Counterpart of putText. On failure the reader may have moved on, so callers give up on the whole
// file.
bool readText(ByteReader& in, std::uint32_t maxUnits, std::wstring* out)
{
    std::uint32_t count = 0;
    // The bytes must be there before memory is taken, so a damaged count cannot cause a huge
    // allocation. The 2ULL makes the product 64 bits wide, so it cannot wrap.
    if (!in.ReadU32(count) || count == 0 || count > maxUnits || !in.Has(2ULL * count))
        return false;
    std::u16string units(count, u'\0');
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t u = 0;
        in.ReadU16(u);
        units[i] = static_cast<char16_t>(u);
    }
    // Surrogates come in pairs: a lone one has no character to become.
    for (std::uint32_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // Steps over the second half of the pair, which was just checked and would look like a
            // lone one on the next turn.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    *out = FromUtf16(units.data(), units.size());
    return true;
}

// Returns the error code so that callers can report and leave in one statement; error may be null.
ResultCode fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return RESULT_IO_ERROR;
}

// Strict decoding: bad bytes show up in invalidChars and a sequence cut off at the end in
// remainingChars, as when the text ends in a lone byte C3. The result is assigned even when the
// answer is false. The size must fit an int, which the file size limit ensures for file content.
bool decodeUtf8(const std::string& bytes, QString* out)
{
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *out = codec->toUnicode(bytes.data(), static_cast<int>(bytes.size()), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The size is checked before any memory is taken. A file that shrinks between the size query and
// the read makes the read come up short, which is an error.
ResultCode readWholeFile(const std::filesystem::path& path, std::string* out, std::string* error)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return fail(error, "cannot read " + path.string() + ": " + ec.message());
    if (size > MAX_FILE_BYTES)
        return fail(error, path.string() + " is larger than the allowed size");
    std::ifstream in(path, std::ios::binary);
    out->assign(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(out->data(), static_cast<std::streamsize>(size)))
        return fail(error, "cannot read " + path.string());
    return RESULT_OK;
}

ResultCode writeWholeFile(const std::filesystem::path& path, const std::string& bytes, std::string* error)
{
    AtomicFile file(path);
    std::error_code ec;
    // The steps run in this order and stop at the first failure, so a file that was not fully
    // written is not committed.
    if (!file.Open(ec) || !file.Write(bytes.data(), bytes.size(), ec) || !file.Commit(ec))
        return fail(error, "cannot write " + path.string() + ": " + ec.message());
    return RESULT_OK;
}

bool hasControl(const std::wstring& name)
{
    return std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

} // namespace

// Counts as the file format does, without converting: a character above 0xFFFF takes two units, so
// U+1F600 counts as 2.
std::size_t Utf16Length(const std::wstring& text)
{
    std::size_t n = 0;
    for (wchar_t c : text)
        n += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

std::u16string ToUtf16(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdU16String();
}

std::wstring FromUtf16(const char16_t* units, std::size_t count)
{
    return QString::fromUtf16(units, static_cast<int>(count)).toStdWString();
}

bool IsValidBookName(const std::wstring& name)
{
    return !name.empty() && Utf16Length(name) <= MAX_NAME_UNITS && !hasControl(name);
}

// A sheet's name becomes a file name in WriteTsvFolder, so it must not hold a path separator or be
// a directory entry of its own.
bool IsValidSheetName(const std::wstring& name)
{
    return IsValidBookName(name) && name.find(L'/') == std::wstring::npos && name != L"." && name != L"..";
}

// The number field also carries bools, as 0 or 1, and error codes; kind tells how to read it.
Variant CellValue::ToVariant() const
{
    switch (kind) {
    case VariantKind::Bool: return Variant::FromBool(number != 0);
    case VariantKind::Double: return Variant::FromDouble(number);
    case VariantKind::Text: return Variant::FromText(text);
    case VariantKind::Error: return Variant::FromError(static_cast<ResultCode>(number));
    default: return Variant();
    }
}

// Reduces a variant to the kinds a cell can hold. Both 32-bit integer kinds become doubles, which
// hold them exactly. Empty text becomes an empty cell. A kind with no cell form gives false and
// leaves out alone.
bool CellValue::FromVariant(const Variant& v, CellValue* out)
{
    CellValue c;
    switch (v.Kind()) {
    case VariantKind::Empty: break;
    case VariantKind::Bool: c.kind = VariantKind::Bool; c.number = v.Bool() ? 1 : 0; break;
    case VariantKind::Int32: c.kind = VariantKind::Double; c.number = v.Int(); break;
    case VariantKind::UInt32: c.kind = VariantKind::Double; c.number = v.UInt(); break;
    case VariantKind::Double:
        // DecodeBook refuses infinities and NaN, so a cell holding one could be saved but not read
        // back.
        if (!std::isfinite(v.Double()))
            return false;
        c.kind = VariantKind::Double;
        c.number = v.Double();
        break;
    case VariantKind::Text:
        if (!v.Text().empty()) {
            c.kind = VariantKind::Text;
            c.text = v.Text();
        }
        break;
    case VariantKind::Error: c.kind = VariantKind::Error; c.number = v.Error(); break;
    default: return false;
    }
    *out = std::move(c);
    return true;
}

// Finds the first entry at or right of the column, or the end. With entries in columns 2, 5 and 9,
// asking for 6 gives 9 and asking for 10 gives the end. Callers must compare the column
// themselves.
CellStore::Row::const_iterator CellStore::firstAt(const Row& cells, std::int32_t column)
{
    // From the row's start (the walks over whole rows): no search.
    if (cells.empty() || cells.front().column >= column)
        return cells.begin();
    return std::lower_bound(cells.begin(), cells.end(), column,
                            [](const Entry& e, std::int32_t c) { return e.column < c; });
}

// Finds the first held row at or after the wanted one, or the end. With rows 1, 4 and 7 held,
// asking for 5 gives 7, so callers must check which row they got.
CellStore::RowList::const_iterator CellStore::rowAt(std::int32_t row) const
{
    // Rows are mostly added at the end: the last one first.
    if (m_rows.empty() || m_rows.back().first < row)
        return m_rows.end();
    return std::lower_bound(m_rows.begin(), m_rows.end(), row,
                            [](const std::pair<std::int32_t, Row>& r, std::int32_t wanted) { return r.first < wanted; });
}

CellStore::RowList::iterator CellStore::rowAt(std::int32_t row)
{
    // Runs the const search and turns its position into a writable iterator by distance, which
    // keeps the search in one place.
    const auto it = static_cast<const CellStore*>(this)->rowAt(row);
    return m_rows.begin() + (it - m_rows.cbegin());
}

// Null means the cell is empty, since empty cells are not kept. The pointer leads into the store,
// so do not hold it across a change.
const CellValue* CellStore::Find(std::int32_t row, std::int32_t column) const
{
    const auto it = rowAt(row);
    if (it == m_rows.end() || it->first != row)
        return nullptr;
    const auto cell = firstAt(it->second, column);
    return cell != it->second.end() && cell->column == column ? &cell->value : nullptr;
}

// Answers whether the store changed. It keeps the rules the other methods rely on: rows and
// columns rise without repeats, no held row is empty, no entry has the Empty kind, and m_size is
// the number of entries. Setting an empty value removes the cell.
bool CellStore::Set(std::int32_t row, std::int32_t column, CellValue value)
{
    auto it = rowAt(row);
    const bool held = it != m_rows.end() && it->first == row;
    if (value.kind == VariantKind::Empty) {
        if (!held)
            return false;
        Row& cells = it->second;
        const auto cell = firstAt(cells, column);
        if (cell == cells.end() || cell->column != column)
            return false;
        cells.erase(cell);
        --m_size;
        // Bounds takes the first and last entry of a row unchecked, so a row without cells must
        // go.
        if (cells.empty())
            m_rows.erase(it);
        return true;
    }
    // The iterator marks where the row belongs, so inserting there keeps the rows sorted. It is
    // assigned again because the insertion may move the storage.
    if (!held)
        it = m_rows.emplace(it, row, Row());
    Row& cells = it->second;
    // A row is mostly written left to right: the new cell goes last.
    if (cells.empty() || cells.back().column < column) {
        cells.push_back(Entry{column, std::move(value)});
        ++m_size;
        return true;
    }
    // The last column is at or beyond the wanted one here, so the search cannot reach the end and
    // the result can be read directly.
    const auto at = cells.begin() + (firstAt(cells, column) - cells.cbegin());
    if (at->column == column) {
        // Writing an equal value is no change.
        if (at->value == value)
            return false;
        at->value = std::move(value);
        return true;
    }
    cells.insert(at, Entry{column, std::move(value)});
    ++m_size;
    return true;
}

// Clears from row and column over the given counts, the end not included: row 3 with 2 rows covers
// rows 3 and 4. The ends are 64 bits wide so that a large count cannot overflow.
void CellStore::ClearArea(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns)
{
    const std::int64_t endRow = static_cast<std::int64_t>(row) + rows;
    const std::int64_t endColumn = static_cast<std::int64_t>(column) + columns;
    for (auto it = rowAt(row); it != m_rows.end() && it->first < endRow;) {
        Row& cells = it->second;
        const auto first = cells.begin() + (firstAt(cells, column) - cells.cbegin());
        auto last = first;
        while (last != cells.end() && last->column < endColumn)
            ++last;
        // Counted before the erase, which makes both iterators invalid.
        m_size -= static_cast<std::size_t>(last - first);
        cells.erase(first, last);
        // Erasing an emptied row already yields the next one; otherwise step on by hand.
        it = cells.empty() ? m_rows.erase(it) : it + 1;
    }
}

// The smallest rectangle around the held cells; false for an empty store, with out untouched. Rows
// come from the two ends of the sorted list, but columns need a look at each row.
bool CellStore::Bounds(CellBounds* out) const
{
    if (m_rows.empty())
        return false;
    CellBounds b;
    b.firstRow = m_rows.begin()->first;
    b.lastRow = m_rows.back().first;
    // The column limits start crossed over, so the first row replaces both.
    b.firstColumn = MAX_COLUMNS;
    b.lastColumn = 1;
    for (const auto& [row, cells] : m_rows) {
        b.firstColumn = std::min(b.firstColumn, cells.front().column);
        b.lastColumn = std::max(b.lastColumn, cells.back().column);
    }
    *out = b;
    return true;
}

// Layout: a 16-byte header (magic, version, reserved, sheet count, active sheet), then for each
// sheet its type, name, cell count and cells, and a checksum last. A change here needs the same
// change in DecodeBook.
std::string EncodeBook(const BookData& book)
{
    std::string out(BOOK_MAGIC, sizeof BOOK_MAGIC);
    putU16(out, BOOK_VERSION);
    putU16(out, 0);
    putU32(out, static_cast<std::uint32_t>(book.sheets.size()));
    putU32(out, static_cast<std::uint32_t>(book.activeSheet));
    for (const SheetData& sheet : book.sheets) {
        putU8(out, static_cast<std::uint8_t>(sheet.type));
        putText(out, sheet.name);
        putU32(out, static_cast<std::uint32_t>(sheet.cells.Size()));
        for (const auto& [row, cells] : sheet.cells.Rows()) {
            for (const CellStore::Entry& entry : cells) {
                const CellValue& cell = entry.value;
                putU32(out, static_cast<std::uint32_t>(row));
                putU16(out, static_cast<std::uint16_t>(entry.column));
                switch (cell.kind) {
                case VariantKind::Bool: putU8(out, CELL_BOOL); putU8(out, cell.number != 0 ? 1 : 0); break;
                case VariantKind::Double: putU8(out, CELL_NUMBER); putF64(out, cell.number); break;
                case VariantKind::Error:
                    putU8(out, CELL_ERROR);
                    // Goes through a signed integer first, because converting a negative double
                    // straight to an unsigned type is undefined.
                    putU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(cell.number)));
                    break;
                default: putU8(out, CELL_TEXT); putText(out, cell.text); break;
                }
            }
        }
    }
    // The checksum covers everything before it, the magic included, so it must be added last.
    putU32(out, crc32Of(out.data(), out.size()));
    return out;
}

// Accepts only what passes every check below, since the counts, names and cells come from a file
// that may be damaged.
ResultCode DecodeBook(const std::string& bytes, BookData* out, std::string* error)
{
    // 16 bytes of header, so with the checksum the shortest text let through here is 20 bytes.
    constexpr std::size_t HEADER = sizeof BOOK_MAGIC + 2 + 2 + 4 + 4;
    if (bytes.size() < HEADER + 4 || std::memcmp(bytes.data(), BOOK_MAGIC, sizeof BOOK_MAGIC) != 0)
        return fail(error, "not a workbook file");
    {
        ByteReader tail(reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size() - 4, 4);
        std::uint32_t crc = 0;
        tail.ReadU32(crc);
        // Checked before the fields are read, so ordinary damage is reported as such and not as
        // some odd count or name.
        if (crc != crc32Of(bytes.data(), bytes.size() - 4))
            return fail(error, "workbook file damaged (checksum)");
    }
    // The reader's range leaves out the checksum, so AtEnd below means the last sheet ended
    // exactly where it should.
    ByteReader in(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 4);
    std::uint16_t version = 0, reserved = 0;
    std::uint32_t sheetCount = 0, active = 0;
    in.Skip(sizeof BOOK_MAGIC);
    if (!in.ReadU16(version) || !in.ReadU16(reserved) || !in.ReadU32(sheetCount) || !in.ReadU32(active))
        return fail(error, "workbook file cut short");
    if (version != BOOK_VERSION)
        return fail(error, "workbook file of another version (" + std::to_string(version) + ")");
    if (reserved != 0)
        return fail(error, "workbook file damaged (reserved field)");
    if (sheetCount == 0 || sheetCount > BOOK_MAX_SHEETS || active >= sheetCount)
        return fail(error, "workbook file damaged (sheet count)");
    BookData book;
    book.activeSheet = active;
    std::set<std::wstring> names;
    std::uint64_t totalCells = 0;
    bool anyWorksheet = false;
    for (std::uint32_t s = 0; s < sheetCount; ++s) {
        SheetData sheet;
        std::uint8_t type = 0;
        if (!in.ReadU8(type) || (type != 1 && type != 2))
            return fail(error, "workbook file damaged (sheet " + std::to_string(s + 1) + " type)");
        sheet.type = type;
        anyWorksheet = anyWorksheet || type == 1;
        // The insert fails for a name already taken, which rules out two sheets with the same
        // name.
        if (!readText(in, MAX_NAME_UNITS, &sheet.name) || !IsValidSheetName(sheet.name)
            || !names.insert(sheet.name).second)
            return fail(error, "workbook file damaged (sheet " + std::to_string(s + 1) + " name)");
        std::uint32_t cellCount = 0;
        // Each cell takes at least 8 bytes, so 100 cells need 800 bytes left; a false count fails
        // here and not after a long loop. Type 2 sheets hold no cells.
        if (!in.ReadU32(cellCount) || !in.Has(MIN_CELL_BYTES * cellCount) || (type == 2 && cellCount != 0))
            return fail(error, "workbook file damaged (sheet " + std::to_string(s + 1) + " cell count)");
        totalCells += cellCount;
        // The limit is for the workbook as a whole, so the count runs on across sheets.
        if (totalCells > BOOK_MAX_CELLS)
            return fail(error, "workbook file has too many cells");
        std::uint64_t lastKey = 0;
        for (std::uint32_t i = 0; i < cellCount; ++i) {
            std::uint32_t row = 0;
            std::uint16_t column = 0;
            std::uint8_t kind = 0;
            if (!in.ReadU32(row) || !in.ReadU16(column) || !in.ReadU8(kind))
                return fail(error, "workbook file cut short");
            if (row < 1 || row > static_cast<std::uint32_t>(MAX_ROWS) || column < 1
                || column > MAX_COLUMNS)
                return fail(error, "workbook file damaged (cell outside the sheet)");
            const std::uint64_t key = CellStore::Key(static_cast<std::int32_t>(row), column);
            // Keys must rise strictly, which refuses repeated cells as well as unsorted ones and
            // lets Set append at the end without a search. The key starts at 0 for each sheet, so
            // the first cell's key must be above that.
            if (key <= lastKey)
                return fail(error, "workbook file damaged (cells out of order)");
            lastKey = key;
            CellValue cell;
            switch (kind) {
            case CELL_BOOL: {
                std::uint8_t b = 0;
                if (!in.ReadU8(b) || b > 1)
                    return fail(error, "workbook file damaged (bool cell)");
                cell.kind = VariantKind::Bool;
                cell.number = b;
                break;
            }
            case CELL_NUMBER:
                if (!in.ReadF64(cell.number) || !std::isfinite(cell.number))
                    return fail(error, "workbook file damaged (number cell)");
                cell.kind = VariantKind::Double;
                break;
            case CELL_TEXT:
                if (!readText(in, BOOK_MAX_TEXT_UNITS, &cell.text))
                    return fail(error, "workbook file damaged (text cell)");
                cell.kind = VariantKind::Text;
                break;
            case CELL_ERROR: {
                std::int32_t code = 0;
                // Only negative codes are taken as errors.
                if (!in.ReadI32(code) || code >= 0)
                    return fail(error, "workbook file damaged (error cell)");
                cell.kind = VariantKind::Error;
                cell.number = code;
                break;
            }
            default:
                return fail(error, "workbook file damaged (cell kind)");
            }
            sheet.cells.Set(static_cast<std::int32_t>(row), column, std::move(cell));
        }
        book.sheets.push_back(std::move(sheet));
    }
    if (!in.AtEnd())
        return fail(error, "workbook file damaged (bytes after the last sheet)");
    // At least one sheet must be of type 1, the type that can hold cells.
    if (!anyWorksheet)
        return fail(error, "workbook file has no worksheet");
    *out = std::move(book);
    return RESULT_OK;
}

ResultCode WriteBookFile(const std::string& path, const BookData& book, std::string* error)
{
    return writeWholeFile(path, EncodeBook(book), error);
}

// Reading errors and format errors both arrive through error.
ResultCode ReadBookFile(const std::string& path, BookData* out, std::string* error)
{
    std::string bytes;
    const ResultCode rc = readWholeFile(path, &bytes, error);
    if (Failed(rc))
        return rc;
    return DecodeBook(bytes, out, error);
}

// Escapes the characters that would break a line into wrong fields, and the backslash so that
// TsvToSheet can undo it. A tab between a and b becomes the four characters a\tb. Working byte by
// byte is sound because the bytes of a multi-byte UTF-8 character are 0x80 or above.
std::string TsvField(const std::wstring& text)
{
    std::string out;
    for (char ch : QString::fromStdWString(text).toUtf8().toStdString()) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(ch);
        }
    }
    return out;
}

// Writes just the rectangle around the held cells. Its place in the sheet is not kept: if the
// first held row is 3 and the first column 2, the cell there becomes the first field and is read
// back at row 1, column 1. An empty sheet gives one empty line.
std::string SheetToTsv(const CellStore& cells)
{
    CellBounds b;
    if (!cells.Bounds(&b))
        return "\n";
    std::string out;
    // This iterator and the one for cells move along with r and c, stepping on only when their
    // cell or row was written, so no position needs a search.
    auto row = cells.Rows().begin();
    for (std::int32_t r = b.firstRow; r <= b.lastRow; ++r) {
        const bool held = row != cells.Rows().end() && row->first == r;
        // A row without cells gets an unset iterator that must not be compared, which is why held
        // is tested first below. Cells in columns 1 and 3 holding x and y give x, two tabs and y.
        auto cell = held ? row->second.begin() : CellStore::Row::const_iterator();
        for (std::int32_t c = b.firstColumn; c <= b.lastColumn; ++c) {
            if (c > b.firstColumn)
                out.push_back('\t');
            if (!held || cell == row->second.end() || cell->column != c)
                continue;
            std::wstring text;
            // An error value dumps as an empty field, as the relay is sent it.
            VariantToText(cell->value.ToVariant(), &text);
            out += TsvField(text);
            ++cell;
        }
        if (held)
            ++row;
        out.push_back('\n');
    }
    return out;
}

// Reads what SheetToTsv writes, placing the first field at row 1, column 1. Cells come back as
// text, numbers too, and empty fields make no cell.
ResultCode TsvToSheet(const std::string& bytes, CellStore* out, std::string* error)
{
    QString decoded;
    if (!decodeUtf8(bytes, &decoded))
        return fail(error, "TSV text is not UTF-8");
    const std::wstring text = decoded.toStdWString();
    CellStore cells;
    std::int32_t row = 1, column = 1;
    std::wstring field;
    bool lineOpen = false;
    // Stores the collected text at the current row and column; the caller moves on to the next
    // position afterwards.
    auto endField = [&]() -> bool {
        if (!field.empty()) {
            if (Utf16Length(field) > BOOK_MAX_TEXT_UNITS)
                return false;
            CellValue cell;
            cell.kind = VariantKind::Text;
            cell.text = std::move(field);
            cells.Set(row, column, std::move(cell));
        }
        // After the move the string's content is unspecified, so it is cleared for the next field.
        field.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        lineOpen = true;
        if (ch == L'\t') {
            if (!endField())
                return fail(error, "TSV cell text too long");
            if (++column > MAX_COLUMNS)
                return fail(error, "TSV line " + std::to_string(row) + " has too many columns");
        } else if (ch == L'\n' || (ch == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')) {
            // A carriage return ends a line only together with the line feed after it, and both
            // are taken here. One standing alone is kept as text.
            if (ch == L'\r')
                ++i;
            if (!endField())
                return fail(error, "TSV cell text too long");
            column = 1;
            lineOpen = false;
            // One row beyond the limit is let through because a full sheet may end in a newline.
            // The check at the end of the loop refuses it once that extra line holds a character.
            if (++row > MAX_ROWS + 1)
                return fail(error, "TSV text has too many lines");
        } else if (ch == L'\\') {
            if (i + 1 >= text.size())
                return fail(error, "TSV line " + std::to_string(row) + " ends in a lone backslash");
            // Takes the character after the backslash as well, so an escaped backslash cannot
            // start another escape.
            const wchar_t next = text[++i];
            switch (next) {
            case L't': field.push_back(L'\t'); break;
            case L'n': field.push_back(L'\n'); break;
            case L'r': field.push_back(L'\r'); break;
            case L'\\': field.push_back(L'\\'); break;
            default: return fail(error, "TSV line " + std::to_string(row) + " has an unknown escape");
            }
        } else if (ch < 0x20 && ch != L'\r') {
            return fail(error, "TSV line " + std::to_string(row) + " holds a control character");
        } else {
            field.push_back(ch);
        }
        if (row > MAX_ROWS && lineOpen)
            return fail(error, "TSV text has too many lines");
    }
    // A last line without a newline still has a field waiting.
    if (!endField())
        return fail(error, "TSV cell text too long");
    *out = std::move(cells);
    return RESULT_OK;
}

// If the order file exists, it alone decides which sheets are read and in what order; a TSV file
// it does not list is ignored, and a listed one that is missing is an error. Otherwise the
// folder's .tsv files are taken by name.
ResultCode ReadTsvFolder(const std::string& folder, BookData* out, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return fail(error, folder + " is not a folder");
    std::vector<std::string> stems;
    const fs::path order = fs::path(folder) / TSV_ORDER_FILE;
    if (fs::exists(order, ec)) {
        std::string bytes;
        const ResultCode rc = readWholeFile(order, &bytes, error);
        if (Failed(rc))
            return rc;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            std::string stem = bytes.substr(start, end - start);
            // A list written with CRLF line ends, as TSV content may be.
            if (!stem.empty() && stem.back() == '\r')
                stem.pop_back();
            if (!stem.empty())
                stems.push_back(std::move(stem));
            // With no newline left, end is the size, so this passes it and the loop stops.
            start = end + 1;
        }
    } else {
        // The error-code forms do not throw; a failure ends the loop and is reported below.
        for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
            if (it->path().extension() == ".tsv")
                stems.push_back(it->path().stem().string());
        }
        if (ec)
            return fail(error, "cannot list " + folder + ": " + ec.message());
        // A directory is listed in no set order, so sorting makes the sheet order repeatable.
        std::sort(stems.begin(), stems.end());
    }
    if (stems.empty())
        return fail(error, folder + " holds no TSV file");
    if (stems.size() > BOOK_MAX_SHEETS)
        return fail(error, folder + " holds too many TSV files");
    BookData book;
    std::set<std::wstring> names;
    for (const std::string& stem : stems) {
        QString name;
        if (!decodeUtf8(stem, &name))
            return fail(error, "a TSV file name is not UTF-8");
        SheetData sheet;
        sheet.name = name.toStdWString();
        // Names from the order file become paths below, so they are checked before use.
        if (!IsValidSheetName(sheet.name) || !names.insert(sheet.name).second)
            return fail(error, "bad or repeated sheet name \"" + stem + "\"");
        std::string bytes;
        ResultCode rc = readWholeFile(fs::path(folder) / (stem + ".tsv"), &bytes, error);
        if (Failed(rc))
            return rc;
        // Collected apart so that the file's name can be put in front of the reason.
        std::string why;
        rc = TsvToSheet(bytes, &sheet.cells, &why);
        if (Failed(rc))
            return fail(error, stem + ".tsv: " + why);
        // The folder keeps neither the sheet type nor the active sheet, so both stay at their
        // defaults.
        book.sheets.push_back(std::move(sheet));
    }
    *out = std::move(book);
    return RESULT_OK;
}

// Writes the sheet files first and the order list last, so a new list names only files that were
// written. Older TSV files in the folder are left there, but ReadTsvFolder skips them because the
// list does not name them. A failure part way leaves the sheets written so far.
ResultCode WriteTsvFolder(const std::string& folder, const BookData& book, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return fail(error, "cannot make " + folder + ": " + ec.message());
    std::string order;
    for (const SheetData& sheet : book.sheets) {
        if (sheet.type != 1)
            continue;   // a chart sheet has no cells to keep
        const std::string stem = QString::fromStdWString(sheet.name).toUtf8().toStdString();
        const ResultCode rc = writeWholeFile(fs::path(folder) / (stem + ".tsv"), SheetToTsv(sheet.cells), error);
        if (Failed(rc))
            return rc;
        order += stem + "\n";
    }
    return writeWholeFile(fs::path(folder) / TSV_ORDER_FILE, order, error);
}

} // namespace sheetapp
