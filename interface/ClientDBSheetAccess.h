#pragma once
// What the interface loop uses of the shared client-database sheet, and the
// adapter over ClientDBSheet. The request lock is held around the fetch and
// the read, so the sheet read is the one this request fetched.
//
// Threads: the interface loop's thread; the sheet's own locks apply.

#include <string>

#include "DVRelay_EPIFCoder.h"

class ClientDBSheet;

class ClientDBSheetAccess
{
public:
    virtual ~ClientDBSheetAccess() = default;
    virtual void LockRequest() = 0;
    virtual void UnlockRequest() = 0;
    // The names fetched and the cells, valid until UnlockCells.
    virtual EPIFSheetView LockCells(std::wstring& database, std::wstring& sheet) = 0;
    virtual void UnlockCells() = 0;
};

class ClientDBSheetAdapter final : public ClientDBSheetAccess
{
public:
    explicit ClientDBSheetAdapter(ClientDBSheet& sheet) : m_sheet(sheet) {}
    void LockRequest() override;
    void UnlockRequest() override;
    // The text ends after the last cell's NUL, never past the buffer.
    EPIFSheetView LockCells(std::wstring& database, std::wstring& sheet) override;
    void UnlockCells() override;

private:
    ClientDBSheet& m_sheet;
};
