/*
 * Keeps a table of texts in a shared block: NUL-terminated UTF-16 texts packed in the area, and in
 * cells the unit offset of each. Writing starts with Prepare, puts texts one after another at
 * m_position and ends with SetCounts; WriteList and SetTooLarge run that whole sequence
 * themselves. Lists use consecutive entries of one row, while content uses a fixed row stride. The
 * readers check counts, offsets and terminators before they hand out any text.
 */
#include "SharedCellTable.h"

#include <algorithm>
#include <cstring>

#include "CodePage.h"
#include "ProgramStatics.h"

const std::u16string SharedCellTable::TOO_LARGE_TEXT = u"出错，表单过大！";

namespace {

constexpr std::string_view LogTag = "SharedCellTable";

// Copying UTF-16LE bytes straight into char16_t relies on a little-endian host.
std::u16string toUnits(const std::wstring& text)
{
    const std::string bytes = CodePage::WideToUTF16LE(text);
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

// Reads the texts of `count` entries of the offset table, in order. Every
// text must end with a NUL inside the capacity, and all of them together
// with their NULs may not hold more units than the capacity: a table the
// writer filled is packed, so more means overlapping or repeated offsets,
// which would let a few kilobytes of table make gigabytes of names.
bool readCellTexts(const RelaySharedBlock& block, std::size_t count, uint32_t rowStride, uint32_t columns,
                   std::vector<std::wstring>& out, std::string& error)
{
    const uint32_t capacity = SharedCellTable::Capacity(block);
    const auto* area = reinterpret_cast<const char16_t*>(block.Area());
    std::vector<std::wstring> texts;
    // The count comes from the block, so the memory reserved up front is capped whatever it says.
    texts.reserve(std::min<std::size_t>(count, 4096));
    uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // With columns 0 the entries are consecutive. Otherwise i is split into row and column:
        // with 3 columns, i = 7 is row 2, column 1, at entry 2 * rowStride + 1.
        const std::size_t entry = columns == 0 ? i : (i / columns) * rowStride + i % columns;
        const uint32_t offset = block.cells[entry];
        if (offset >= capacity) {
            error = "cell " + std::to_string(i) + " offset " + std::to_string(offset) + " beyond the text capacity "
                    + std::to_string(capacity);
            return false;
        }
        const char16_t* start = area + offset;
        const char16_t* end = std::find(start, area + capacity, u'\0');
        if (end == area + capacity) {
            error = "cell " + std::to_string(i) + " text not terminated inside the area";
            return false;
        }
        const auto length = static_cast<std::size_t>(end - start);
        // The NUL counts too: in a capacity of 10, two entries pointing at the same 5-unit text
        // add up to 12 and are refused.
        total += length + 1;
        if (total > capacity) {
            error = "cell texts overlap: more than the capacity of " + std::to_string(capacity) + " units";
            return false;
        }
        texts.push_back(CodePage::UTF16LEToWide(std::string_view(reinterpret_cast<const char*>(start), length * 2)));
    }
    // Handed over only when every entry has passed, so a failure leaves out as it was.
    out = std::move(texts);
    return true;
}

} // namespace

// In 16-bit units, not bytes, and rounded down: an area of 101 bytes holds 50.
uint32_t SharedCellTable::Capacity(const RelaySharedBlock& block)
{
    return static_cast<uint32_t>(block.AreaSize() / sizeof(char16_t));
}

// Must run before the first text is put. The zeroed area supplies the terminators that putAt only
// steps over, and the zero counts make the table read as empty until SetCounts.
void SharedCellTable::Prepare()
{
    m_block->SetEnd();
    std::memset(m_block->Area(), 0, std::size_t{Capacity(*m_block)} * sizeof(char16_t));
    m_block->rowCount = 0;
    m_block->columnCount = 0;
    m_position = 0;
}

void SharedCellTable::putAt(std::size_t entry, std::u16string_view units)
{
    // An empty text may have no storage at all.
    if (!units.empty())
        std::memcpy(text() + m_position, units.data(), units.size() * sizeof(char16_t));
    // The offset is where the text starts. From position 0, "AB" is stored at offset 0 and moves
    // the position to 3; an empty text still uses one unit. Room is not checked here, so callers
    // do it first.
    m_block->cells[entry] = m_position;
    m_position += static_cast<uint32_t>(units.size()) + 1;  // the NUL Prepare left
}

// Returns false with nothing written when the cell is out of range or the text does not fit. The
// counts are left alone, so the caller sets them once the cells are in.
bool SharedCellTable::PutCell(uint32_t row, uint32_t column, std::u16string_view units)
{
    if (row >= MAX_CONTENT_ROWS || column >= MAX_CONTENT_COLUMNS)
        return false;
    if (!ContentFits(m_position, units.size(), Capacity(*m_block)))
        return false;
    // The stride is the block's full width, not the content's column count, and ReadContent has to
    // use the same one.
    putAt(std::size_t{row} * RelaySharedBlock::MAX_COLUMNS + column, units);
    return true;
}

// Throws away the cells put so far and answers with a 1 x 1 table holding the message.
void SharedCellTable::SetTooLarge()
{
    Prepare();
    // A block too small even for the one cell answers nothing (counts 0).
    if (TOO_LARGE_TEXT.size() + 1 > Capacity(*m_block)) {
        ELLOG_ERROR("No room for the too-large answer in " << Capacity(*m_block) << " units");
        return;
    }
    putAt(0, TOO_LARGE_TEXT);
    SetCounts(1, 1);
}

void SharedCellTable::SetCounts(uint32_t rows, uint32_t columns)
{
    m_block->rowCount = rows;
    m_block->columnCount = columns;
}

std::size_t SharedCellTable::WriteList(const std::vector<std::wstring>& names)
{
    Prepare();
    const uint32_t capacity = Capacity(*m_block);
    std::size_t written = 0;
    for (const std::wstring& name : names) {
        if (written >= MAX_LIST_ENTRIES)
            break;
        const std::u16string units = toUnits(name);
        // At position 6 of 10, a name of 3 units just fits with its NUL and one of 4 does not. The
        // loop stops there instead of trying shorter names, so what is stored is always the
        // beginning of the list.
        if (uint64_t{m_position} + units.size() + 1 > capacity)
            break;
        putAt(written, units);
        ++written;
    }
    // With nothing written the counts stay 0, which ReadList takes as an empty list and not as an
    // error.
    if (written > 0)
        SetCounts(1, static_cast<uint32_t>(written));
    if (written < names.size())
        ELLOG_WARN("List cut after " << written << " of " << names.size() << " names: the cell table is full");
    return written;
}

bool SharedCellTable::ReadList(const RelaySharedBlock& block, std::vector<std::wstring>& names, std::string& error)
{
    names.clear();
    const uint32_t rows = block.rowCount;
    const uint32_t columns = block.columnCount;
    if (rows == 0)
        return true;
    if (rows != 1) {
        error = "a list has one row, not " + std::to_string(rows);
        return false;
    }
    if (columns > MAX_LIST_ENTRIES) {
        error = "list of " + std::to_string(columns) + " entries beyond the table's "
                + std::to_string(MAX_LIST_ENTRIES);
        return false;
    }
    return readCellTexts(block, columns, 0, 0, names, error);
}

bool SharedCellTable::ReadContent(const RelaySharedBlock& block, uint32_t& rows, uint32_t& columns,
                                  std::vector<std::wstring>& cells, std::string& error)
{
    cells.clear();
    rows = 0;
    columns = 0;
    const uint32_t rowWord = block.rowCount;
    const uint32_t columnWord = block.columnCount;
    // Limits the counts before they are multiplied into the number of entries to read.
    if (rowWord > MAX_CONTENT_ROWS || columnWord > MAX_CONTENT_COLUMNS) {
        error = "content of " + std::to_string(rowWord) + " x " + std::to_string(columnWord) + " beyond "
                + std::to_string(MAX_CONTENT_ROWS) + " x " + std::to_string(MAX_CONTENT_COLUMNS);
        return false;
    }
    if (rowWord == 0 || columnWord == 0)
        return true;
    if (!readCellTexts(block, std::size_t{rowWord} * columnWord, RelaySharedBlock::MAX_COLUMNS, columnWord, cells,
                       error))
        return false;
    // Set last, so after a failure the caller sees 0 x 0 and no cells.
    rows = rowWord;
    columns = columnWord;
    return true;
}
