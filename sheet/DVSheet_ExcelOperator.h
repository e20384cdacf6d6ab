#pragma once
// The add-in's one reader and writer of the spreadsheet's workbooks: answers
// the relay's three questions into the relay channel's cell table and posts
// the reply to the master; on its own thread scans the open workbooks every
// 100 ms and posts a notice when their set, or a workbook's set of
// worksheets, changed; makes and rewrites the local copies of synchronised
// sheets in a private folder made at each start.
//
// Threads: the scan runs on the operator's thread (Start/Stop); the request
// operations run on the worksheet-side loop's thread, SynDB and
// CreateWorkbooks on the application thread, all under that loop's handler
// mutex. The model may be called from any thread.
//
// Every request is answered: value 0 when the answer is in the table, value
// 1 (counts 0) when the model failed or the workbook or sheet is not open.
// An exchange the relay gave up meanwhile gets no answer at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClientDBRequest.h"
#include "ELThread.h"
#include "LocalCopyFolder.h"
#include "RelayBlockLease.h"
#include "SheetModel.h"

class ClientDBSheet;
struct RelaySharedBlock;
struct SheetContent;

class DVSheet_ExcelOperator final : public ELThread
{
public:
    static constexpr unsigned SCAN_PERIOD_MS = 100;
    // The reply's value when the answer is not in the table.
    static constexpr int32_t ANSWER_FAILED = 1;

    // The channel's block in this process, kept mapped while the lease is
    // held; a null block while not registered.
    using BlockSource = std::function<RelayBlockLease()>;

    // The master, the application and the sheet must outlive the operator;
    // the application is not reference-counted here. copiesBase: where the
    // local copies' folder is made ("" for the temporary folder).
    DVSheet_ExcelOperator(ELThread* master, sheetapp::Dispatch* application, ClientDBSheet* sheet,
                          BlockSource block, const std::string& copiesBase = {});
    // REQUIRES: the scan thread was stopped.
    ~DVSheet_ExcelOperator() override;

    // The scan: an empty snapshot, then a pass every 100 ms until stopped.
    void Run() override;

    // changesAtRequest: the segment lock's change count when the request
    // arrived (the message's value).
    void GetWorkbooks(uint32_t changesAtRequest);
    void GetWorksheets(const std::wstring& workbook, uint32_t changesAtRequest);
    void GetContent(const ClientDBRequest& request, uint32_t changesAtRequest);
    // Rewrites the local copy of the client-database sheet; false when the
    // copy is not open or the model failed.
    bool SynDB();
    // Makes the local copy exist and selects the sheet the client-database
    // sheet names; false when it could not be made or saved (a workbook that
    // failed to save stays open).
    bool CreateWorkbooks(const std::string& address, const std::wstring& workbook);

    // One scan pass (the scan thread's, or a test's while it is stopped).
    void Scan();
    // A new registration while the scan runs: its next pass starts from an
    // empty snapshot, so the new relay hears WORKBOOK_CHANGE as after a start.
    void ForgetSnapshot() { m_forgetSnapshot.store(true); }

    const LocalCopyFolder& Copies() const { return m_copies; }
    void TEST_SetProcessId(uint32_t pid) { m_pid = pid; }

private:
    sheetapp::Ref<sheetapp::Workbooks> workbooks();
    // The open workbook of that exact name; null, with *failed false, when
    // none is open.
    sheetapp::Ref<sheetapp::Workbook> findWorkbook(const std::wstring& name, bool* failed);
    bool HasSheet(const std::wstring& workbook, const std::wstring& worksheet);
    bool WriteSheetByName(const std::wstring& workbook, const std::wstring& worksheet, sheetapp::Sheets* sheets);
    bool WriteSheet(const std::wstring& workbook, const std::wstring& worksheet, sheetapp::Range* cells);
    bool SelectOrAddSheet(const std::wstring& worksheet, sheetapp::Sheets* sheets);
    void postContent(const ClientDBRequest& request, int32_t value);
    void postWorksheets(const std::wstring& workbook, int32_t value);
    // Counts 0 for a failed answer, when the exchange is still ours.
    bool clearedForFailure(RelaySharedBlock* block, uint32_t changesAtRequest);

    ELThread* const m_master;
    sheetapp::Dispatch* const m_application;
    ClientDBSheet* const m_sheet;
    const BlockSource m_block;
    uint32_t m_pid;
    LocalCopyFolder m_copies;

    // Scan thread only: workbook name to its worksheet names, as last seen.
    std::map<std::wstring, std::set<std::wstring>> m_snapshot;
    std::atomic<bool> m_forgetSnapshot{false};

    // What the rewrites of one local copy leave for the next.
    struct Rewritten
    {
        // The cells the last rewrite filled (row x 256 + column, sorted), so
        // the next one clears what the source emptied.
        std::vector<uint32_t> filled;
        // Kept by a rewrite that wrote or cleared all it had to (`kept`): the
        // fetched table it compared and the sheet's cell revision before it.
        // Its cells of the same text that nobody wrote since are not read
        // again. When it wrote nothing (`settled`), the same table over the
        // same revision would be found the same again, so it is not compared.
        bool kept = false;
        bool settled = false;
        uint64_t revision = 0;
        int32_t rows = 0;
        int32_t columns = 0;
        std::vector<int32_t> offsets;  // rows x columns
        std::u16string texts;          // the text buffer up to its last text's NUL

        // REQUIRES: the sheet's reader lock is held.
        bool SameTable(const SheetContent& content) const;
        void KeepTable(const SheetContent& content);
    };
    // Under the worksheet-side loop's handler mutex: per local copy (workbook, sheet).
    std::map<std::pair<std::wstring, std::wstring>, Rewritten> m_rewritten;
    // Past this many cells to read, one read of the whole table is cheaper.
    static constexpr std::size_t MAX_CELLS_READ_ALONE = 64;
    // A content answer's cells as read, before the table is written: kept
    // from one answer to the next (the worksheet side answers one at a time),
    // so a large sheet's answer does not map fresh pages each time.
    struct HeldCell
    {
        uint64_t index;  // row-major in the used range
        std::size_t start, length;  // in m_heldTexts
    };
    std::vector<HeldCell> m_heldCells;
    std::u16string m_heldTexts;
};
