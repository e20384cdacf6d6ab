/*
 * Passes the locking calls on to the sheet and turns its raw cells into a view for the coder.
 */
#include "ClientDBSheetAccess.h"

#include "ClientDBSheet.h"

void ClientDBSheetAdapter::LockRequest() { m_sheet.LockRequest(); }

void ClientDBSheetAdapter::UnlockRequest() { m_sheet.UnlockRequest(); }

EPIFSheetView ClientDBSheetAdapter::LockCells(std::wstring& database, std::wstring& sheet)
{
    const SheetContent& cells = m_sheet.LockCells(database, sheet);
    EPIFSheetView view;
    // The cell lock is still held with this empty view, so UnlockCells is due.
    if (cells.rows <= 0 || cells.columns <= 0 || cells.text == nullptr)
        return view;
    view.rows = cells.rows;
    view.columns = cells.columns;
    view.offsets = cells.offsets;
    view.text = cells.text;
    // If "ab" starts at offset 10, end stops at 12 and textLength is 13.
    int64_t end = cells.offsets[cells.rows - 1][cells.columns - 1];
    while (end >= 0 && end < cells.capacity && cells.text[end] != u'\0')
        ++end;
    view.textLength = end < 0 ? 0 : std::min<int64_t>(end + 1, cells.capacity);
    return view;
}

void ClientDBSheetAdapter::UnlockCells() { m_sheet.UnlockCells(); }
