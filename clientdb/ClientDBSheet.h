#pragma once
// The cell texts of one fetched sheet, shared by the client-database loop
// (writer), the sheet view and the interface server (readers). Created once
// for the whole run, always on the heap: the offsets table alone is 64 MiB.
//
// Threads: any. Readers hold LockCells/UnlockCells, writers LockForWrite/
// UnlockWrite; the lock is not recursive. A caller that needs its own fetch
// to be the one it reads holds LockRequest around the request and the read:
//
//   sheet->LockRequest();
//   if (mainLoop->SendMessage(CDB_ASK_CONTENT, 0, request)) {
//       std::wstring database, name;
//       const SheetContent& cells = sheet->LockCells(database, name);
//       ... compare database and name with the request, then read cells ...
//       sheet->UnlockCells();
//   }
//   sheet->UnlockRequest();

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "RelaySharedBlock.h"


// The cells: UTF-16 texts in row-major order, each followed by one NUL; the
// text of cell (r, c) starts at text + offsets[r][c]. Only r < rows and
// c < columns are meaningful. Owns its text buffer, which only grows.
struct SheetContent
{
    static constexpr int32_t MAX_ROWS = static_cast<int32_t>(RelaySharedBlock::MAX_ROWS);
    static constexpr int32_t MAX_COLUMNS = static_cast<int32_t>(RelaySharedBlock::MAX_COLUMNS);

    SheetContent() = default;
    ~SheetContent() { delete[] text; }
    SheetContent(const SheetContent&) = delete;
    SheetContent& operator=(const SheetContent&) = delete;

    // REQUIRES: r < rows, c < columns.
    const char16_t* Cell(int32_t r, int32_t c) const { return text + offsets[r][c]; }

    // Makes the buffer hold at least `chars` code units, all zero when it had
    // to grow. False (buffer freed, capacity 0) when memory runs out.
    bool Reserve(int64_t chars);
    // Fills the offsets of rows x columns texts found in the first `limit`
    // code units (at most the capacity); `end` gets the position after the
    // last text's NUL. False when fewer texts end inside the limit, or when
    // rows or columns are out of range.
    bool Index(int32_t limit, int32_t* end);

    int32_t capacity = 0;
    // Left unset at construction: only rows below `rows` are ever read, and
    // touching all 64 MiB would cost a page fault per 4 KiB.
    int32_t offsets[MAX_ROWS][MAX_COLUMNS];
    int32_t rows = 0;
    int32_t columns = 0;
    char16_t* text = nullptr;
};

class ClientDBSheet final
{
public:
    ClientDBSheet();
    ~ClientDBSheet();
    ClientDBSheet(const ClientDBSheet&) = delete;
    ClientDBSheet& operator=(const ClientDBSheet&) = delete;

    // Taken by callers around a whole request and its read; the sheet itself
    // never takes it. Outermost lock of the client-database link.
    void LockRequest() { m_requestMutex.lock(); }
    void UnlockRequest() { m_requestMutex.unlock(); }
    // Whether another thread holds the request lock; never call it from the holder.
    bool TEST_RequestLockHeld()
    {
        if (!m_requestMutex.try_lock())
            return true;
        m_requestMutex.unlock();
        return false;
    }
    // Whether some caller holds the request lock now (tests only).
    bool TEST_RequestLocked()
    {
        if (!m_requestMutex.try_lock())
            return true;
        m_requestMutex.unlock();
        return false;
    }

    // Copies of the names; the caller holds a lock while the sheet is shared.
    std::string ServerAddress() const { return m_server; }
    std::wstring DatabaseName() const { return m_database; }
    std::wstring SheetName() const { return m_sheet; }
    // REQUIRES: the caller holds the writer lock.
    void SetNames(const std::string& server, const std::wstring& database, const std::wstring& sheet);

    // Empties the names and the cells; keeps the buffer and its capacity.
    void Clear();

    SheetContent& LockForWrite();
    void UnlockWrite();
    // The same, for a writer that wrote no text at or past writtenChars.
    void UnlockWrite(int32_t writtenChars);
    // Copies the database and sheet names out and holds the reader lock.
    const SheetContent& LockCells(std::wstring& database, std::wstring& sheet);
    void UnlockCells();

    // Recomputes every offset from the texts, never reading past the
    // capacity; when the texts run short, rows and columns become 0 and the
    // result is false. Call it without holding the writer lock.
    bool RebuildOffsets();
    // Position of the NUL that ends the last cell's text; 0 for an empty sheet.
    int32_t UsedTextLength();

    // Copies a table out of the relay's shared block; the server address is
    // kept. False, leaving rows and columns 0, when the block's counts or
    // offsets do not fit its text or the buffer cannot grow.
    bool CopyFrom(const std::wstring& database, const std::wstring& sheet, const RelaySharedBlock& block);

private:
    // REQUIRES: the writer lock is held.
    void markUsedRows();
    // Zeroes the text from `from` on (only up to m_dirtyChars, the rest is zero).
    void zeroTextFrom(int32_t from);

    std::shared_mutex m_lock;
    std::mutex m_requestMutex;
    SheetContent m_content;
    std::string m_server;
    std::wstring m_database;
    std::wstring m_sheet;
    // Offset rows, and columns of them, in use since the last Clear; Clear
    // zeroes only these, the rest has not been read or written since.
    int32_t m_usedRows = 0;
    int32_t m_usedColumns = 0;
    // Every text unit at or past this one is zero: Clear and CopyFrom zero
    // the buffer up to it only, which leaves it as zeroing it all would.
    int32_t m_dirtyChars = 0;
};
