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

bool SheetContent::Index(int32_t limit, int32_t* end)
{
    *end = 0;
    if (rows < 0 || rows > MAX_ROWS || columns < 0 || columns > MAX_COLUMNS)
        return false;
    if (rows == 0 || columns == 0)
        return true;
    limit = std::min(limit, capacity);
    int32_t position = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (position >= limit)
                return false;
            offsets[r][c] = position;
            const char16_t* found = std::char_traits<char16_t>::find(text + position, limit - position, u'\0');
            if (found == nullptr)
                return false;
            position = static_cast<int32_t>(found - text) + 1;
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

void ClientDBSheet::markUsedRows()
{
    if (m_content.rows > 0 && m_content.columns > 0)
        m_usedRows = std::max(m_usedRows, std::min(m_content.rows, SheetContent::MAX_ROWS));
}

void ClientDBSheet::Clear()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_server.clear();
    m_database.clear();
    m_sheet.clear();
    m_content.rows = 0;
    m_content.columns = 0;
    std::memset(m_content.offsets, 0, sizeof(m_content.offsets[0]) * static_cast<std::size_t>(m_usedRows));
    m_usedRows = 0;
    if (m_content.text != nullptr)
        std::memset(m_content.text, 0, sizeof(char16_t) * static_cast<std::size_t>(m_content.capacity));
}

SheetContent& ClientDBSheet::LockForWrite()
{
    m_lock.lock();
    return m_content;
}

void ClientDBSheet::UnlockWrite()
{
    markUsedRows();
    m_lock.unlock();
}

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
    if (fits && rows > 0 && columns > 0)
        fits = length > 0 && source[length - 1] == u'\0';
    for (int32_t r = 0; fits && r < rows; ++r)
        for (int32_t c = 0; fits && c < columns; ++c)
            fits = block.cells[static_cast<std::size_t>(r) * RelaySharedBlock::MAX_COLUMNS + static_cast<std::size_t>(c)]
                   < lengthWord;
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
    if (m_content.text != nullptr) {
        std::memset(m_content.text, 0, sizeof(char16_t) * static_cast<std::size_t>(m_content.capacity));
        std::memcpy(m_content.text, source, sizeof(char16_t) * static_cast<std::size_t>(length));
    }
    m_content.rows = rows;
    m_content.columns = columns;
    markUsedRows();
    return true;
}
