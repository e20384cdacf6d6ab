/*
 * Keeps one sheet as a single text buffer plus a table of cell offsets, guarded by a reader-writer
 * lock. Content arrives either through LockForWrite and UnlockWrite, with the offsets built by
 * Index, or whole from a relay block through CopyFrom, which checks the block's own offsets
 * instead. Two high-water marks, one for the offset table and one for the text, record what may be
 * non-zero, so that clearing touches only that part. Each path that writes cells has to update
 * them before the lock is released.
 */
#include "ClientDBSheet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "ClientDBSheet";

} // namespace

bool SheetContent::Reserve(int64_t chars)
{
    // A buffer that is already large enough keeps its old texts; one that has to grow loses them,
    // because the old block is freed before the new one is allocated.
    if (chars <= capacity)
        return true;
    delete[] text;
    text = nullptr;
    capacity = 0;
    if (chars > INT32_MAX)
        return false;
    text = new (std::nothrow) char16_t[static_cast<std::size_t>(chars)]();
    if (text == nullptr)
        return false;
    capacity = static_cast<int32_t>(chars);
    return true;
}

// Walks the texts in row-major order, noting where each starts. For 2 x 2 cells "a", "", "bc", "d"
// the offsets become 0, 2, 3, 6 and end becomes 8. On failure end stays 0, though some offsets may
// already be overwritten.
bool SheetContent::Index(int32_t limit, int32_t* end)
{
    *end = 0;
    if (rows < 0 || rows > MAX_ROWS || columns < 0 || columns > MAX_COLUMNS)
        return false;
    if (rows == 0 || columns == 0)
        return true;
    limit = std::min(limit, capacity);
    // Most texts are a few units: one pass over the units, no call per cell.
    const char16_t* const units = text;
    int32_t position = 0;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t* const row = offsets[r];
        for (int32_t c = 0; c < columns; ++c) {
            if (position >= limit)
                return false;
            row[c] = position;
            // The limit is tested right after each step, so the unit at the limit is never read; a
            // text without its NUL before that point fails the whole index.
            while (units[position] != u'\0')
                if (++position == limit)
                    return false;
            ++position;
        }
    }
    *end = position;
    return true;
}

ClientDBSheet::ClientDBSheet() = default;
ClientDBSheet::~ClientDBSheet() = default;

void ClientDBSheet::SetNames(const std::string& server, const std::wstring& database, const std::wstring& sheet)
{
    m_server = server;
    m_database = database;
    m_sheet = sheet;
}

// The marks only grow here, so a small sheet that follows a large one still leaves the larger area
// to be zeroed by Clear.
void ClientDBSheet::markUsedRows()
{
    if (m_content.rows > 0 && m_content.columns > 0) {
        m_usedRows = std::max(m_usedRows, std::min(m_content.rows, SheetContent::MAX_ROWS));
        m_usedColumns = std::max(m_usedColumns, std::min(m_content.columns, SheetContent::MAX_COLUMNS));
    }
}

void ClientDBSheet::Clear()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_server.clear();
    m_database.clear();
    m_sheet.clear();
    m_content.rows = 0;
    m_content.columns = 0;
    // At full width the used rows lie next to each other and one memset covers them; otherwise
    // only the used start of each row is zeroed, for 100 x 10 cells 100 runs of 40 bytes.
    if (m_usedColumns == SheetContent::MAX_COLUMNS) {
        std::memset(m_content.offsets, 0, sizeof(m_content.offsets[0]) * static_cast<std::size_t>(m_usedRows));
    } else {
        for (int32_t r = 0; r < m_usedRows; ++r)
            std::memset(m_content.offsets[r], 0, sizeof(int32_t) * static_cast<std::size_t>(m_usedColumns));
    }
    m_usedRows = 0;
    m_usedColumns = 0;
    zeroTextFrom(0);
}

// With 100 dirty units, from = 40 zeroes units 40 to 99 and lowers the mark to 40; from = 120
// zeroes nothing and leaves the mark at 100.
void ClientDBSheet::zeroTextFrom(int32_t from)
{
    const int32_t end = std::min(m_dirtyChars, m_content.capacity);
    if (m_content.text != nullptr && end > from)
        std::memset(m_content.text + from, 0, sizeof(char16_t) * static_cast<std::size_t>(end - from));
    m_dirtyChars = std::min(m_dirtyChars, from);
}

SheetContent& ClientDBSheet::LockForWrite()
{
    m_lock.lock();
    return m_content;
}

// Without a count from the writer, the whole buffer has to be taken as written.
void ClientDBSheet::UnlockWrite() { UnlockWrite(m_content.capacity); }

void ClientDBSheet::UnlockWrite(int32_t writtenChars)
{
    m_dirtyChars = std::max(m_dirtyChars, std::min(writtenChars, m_content.capacity));
    markUsedRows();
    m_lock.unlock();
}

// The names are copied under the same lock that protects the cells, so they belong to the cells
// returned. The reference is good until UnlockCells.
const SheetContent& ClientDBSheet::LockCells(std::wstring& database, std::wstring& sheet)
{
    m_lock.lock_shared();
    database = m_database;
    sheet = m_sheet;
    return m_content;
}

void ClientDBSheet::UnlockCells() { m_lock.unlock_shared(); }

bool ClientDBSheet::RebuildOffsets()
{
    // Index rewrites the offsets, so this needs the exclusive lock although the texts stay as they
    // are.
    std::unique_lock<std::shared_mutex> lock(m_lock);
    int32_t end = 0;
    if (m_content.Index(m_content.capacity, &end)) {
        markUsedRows();
        return true;
    }
    ELLOG_ERROR("Sheet texts end before " << m_content.rows << " x " << m_content.columns << " cells");
    m_content.rows = 0;
    m_content.columns = 0;
    return false;
}

int32_t ClientDBSheet::UsedTextLength()
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const SheetContent& c = m_content;
    if (c.rows <= 0 || c.columns <= 0)
        return 0;
    // With offsets 0, 2, 3, 6 and a last text "d" the result is 6 + 1 = 7.
    const int32_t last = c.offsets[c.rows - 1][c.columns - 1];
    return last + static_cast<int32_t>(std::char_traits<char16_t>::length(c.text + last));
}

bool ClientDBSheet::CopyFrom(const std::wstring& database, const std::wstring& sheet, const RelaySharedBlock& block)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_database = database;
    m_sheet = sheet;
    m_content.rows = 0;
    m_content.columns = 0;
    // The relay's block: the text length is its capacity word, the text its
    // data area, the offsets its cell table.
    const uint32_t rowWord = block.rowCount;
    const uint32_t columnWord = block.columnCount;
    const uint32_t lengthWord = block.dataCapacity;
    // Every offset must start a text that ends inside the copied length, or a
    // reader would run past the buffer.
    bool fits = rowWord <= RelaySharedBlock::MAX_ROWS && columnWord <= RelaySharedBlock::MAX_COLUMNS
                && lengthWord <= RelaySharedBlock::AREA_BYTES / sizeof(char16_t);
    const auto rows = static_cast<int32_t>(rowWord);
    const auto columns = static_cast<int32_t>(columnWord);
    const auto length = static_cast<int32_t>(lengthWord);
    const auto* source = reinterpret_cast<const char16_t*>(block.Area());
    // A NUL in the last unit means that a text starting at any offset below the length ends inside
    // it, so the loop below need only compare offsets.
    if (fits && rows > 0 && columns > 0)
        fits = length > 0 && source[length - 1] == u'\0';
    uint32_t lastStart = 0;
    for (int32_t r = 0; fits && r < rows; ++r)
        for (int32_t c = 0; fits && c < columns; ++c) {
            // The block's table has a fixed stride of MAX_COLUMNS, however few columns are in use.
            const uint32_t offset =
                block.cells[static_cast<std::size_t>(r) * RelaySharedBlock::MAX_COLUMNS + static_cast<std::size_t>(c)];
            fits = offset < lengthWord;
            lastStart = std::max(lastStart, offset);
        }
    if (!fits) {
        ELLOG_ERROR("Shared sheet block out of range: " << rowWord << " x " << columnWord << ", text " << lengthWord);
        return false;
    }
    if (!m_content.Reserve(length)) {
        ELLOG_ERROR("Failed allocate memory!");
        return false;
    }
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            m_content.offsets[r][c] = static_cast<int32_t>(
                block.cells[static_cast<std::size_t>(r) * RelaySharedBlock::MAX_COLUMNS + static_cast<std::size_t>(c)]);
    // No reader looks past the text that starts last (one that starts before
    // it ends at the same NUL at the latest), and past it the block holds the
    // zeros its writer cleared: the copy stops there, and the buffer beyond
    // is zero as after a whole clear.
    const int32_t used = rows > 0 && columns > 0
        ? static_cast<int32_t>(lastStart + std::char_traits<char16_t>::length(source + lastStart) + 1)
        : 0;
    if (m_content.text != nullptr) {
        // If 500 units were dirty and 120 are now used, units 120 to 499 are zeroed, the first 120
        // are overwritten and the mark becomes 120.
        zeroTextFrom(used);
        std::memcpy(m_content.text, source, sizeof(char16_t) * static_cast<std::size_t>(used));
        m_dirtyChars = used;
    }
    m_content.rows = rows;
    m_content.columns = columns;
    markUsedRows();
    return true;
}
