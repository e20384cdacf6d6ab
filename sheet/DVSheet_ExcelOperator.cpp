#include "DVSheet_ExcelOperator.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <unistd.h>

#include <QString>

#include "ClientDBSheet.h"
#include "CommonFunction.h"
#include "ContentAnswer.h"
#include "LocalCopyName.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "RelaySharedBlock.h"
#include "SharedCellTable.h"

using namespace sheetapp;

namespace {

constexpr std::string_view LogTag = "DVSheet_ExcelOperator";

std::string operatorLogName(const std::wstring& name) { return CommonFunction::WStrToStr(name); }

// The worksheets' names of a workbook in order; false when the model failed.
bool worksheetNames(Workbook* book, std::vector<std::wstring>* names)
{
    Outcome<Ref<Sheets>> sheets = book->GetWorksheets();
    if (!sheets || !sheets.value)
        return false;
    Outcome<int32_t> count = sheets.value->Count();
    if (!count)
        return false;
    for (int32_t k = 1; k <= count.value; ++k) {
        Outcome<Ref<Sheet>> item = sheets.value->Item(k);
        if (!item || !item.value)
            return false;
        Ref<Worksheet> sheet = QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet);
        if (!sheet)
            return false;
        Outcome<std::wstring> name = sheet->Name();
        if (!name)
            return false;
        names->push_back(std::move(name.value));
    }
    return true;
}

std::wstring fromUnits(const char16_t* text)
{
    return QString::fromUtf16(text).toStdWString();
}

// A cell's text; a cell that cannot be read counts as none, so it is written.
std::optional<std::wstring> cellText(Range* cells, int32_t row, int32_t column)
{
    Outcome<Variant> cell = cells->Item(row, column);
    std::wstring text;
    if (!cell || Failed(VariantToText(cell.value, &text)))
        return std::nullopt;
    return text;
}

} // namespace

DVSheet_ExcelOperator::DVSheet_ExcelOperator(ELThread* master, Dispatch* application, ClientDBSheet* sheet,
                                             BlockSource block, const std::string& copiesBase)
    : m_master(master),
      m_application(application),
      m_sheet(sheet),
      m_block(std::move(block)),
      m_pid(static_cast<uint32_t>(::getpid()))
{
    std::string error;
    if (!m_copies.Create(copiesBase, &error))
        ELLOG_ERROR("No folder for local copies: " << error);
}

DVSheet_ExcelOperator::~DVSheet_ExcelOperator() { m_snapshot.clear(); }

void DVSheet_ExcelOperator::Run()
{
    m_snapshot.clear();
    while (!StopRequested()) {
        Scan();
        ThreadSleep(SCAN_PERIOD_MS);
    }
}

Ref<Workbooks> DVSheet_ExcelOperator::workbooks()
{
    Ref<Application> app = QueryAs<Application>(m_application, InterfaceId::Application);
    if (!app)
        return {};
    Outcome<Ref<Workbooks>> books = app->GetWorkbooks();
    return books ? books.value : Ref<Workbooks>();
}

Ref<Workbook> DVSheet_ExcelOperator::findWorkbook(const std::wstring& name, bool* failed)
{
    *failed = true;
    Ref<Workbooks> books = workbooks();
    if (!books)
        return {};
    Outcome<Ref<Workbook>> book = books->ItemByName(name);
    if (book.code == RESULT_BAD_INDEX) {
        *failed = false;
        return {};
    }
    if (!book || !book.value)
        return {};
    *failed = false;
    return book.value;
}

void DVSheet_ExcelOperator::Scan()
{
    if (m_forgetSnapshot.exchange(false))
        m_snapshot.clear();
    Ref<Workbooks> books = workbooks();
    if (!books)
        return;
    Outcome<int32_t> count = books->Count();
    if (!count)
        return;
    std::vector<std::pair<std::wstring, Ref<Workbook>>> current;
    for (int32_t i = 1; i <= count.value; ++i) {
        Outcome<Ref<Workbook>> book = books->Item(i);
        if (!book || !book.value)
            return;
        Outcome<std::wstring> name = book.value->Name();
        if (!name)
            return;
        current.emplace_back(std::move(name.value), book.value);
    }
    std::set<std::wstring> now;
    for (const auto& entry : current)
        now.insert(entry.first);
    bool changed = now.size() != m_snapshot.size();
    for (auto it = now.begin(); !changed && it != now.end(); ++it)
        changed = m_snapshot.count(*it) == 0;
    if (changed) {
        m_master->PostMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr);
        m_snapshot.clear();
        for (const std::wstring& name : now)
            m_snapshot[name];
    }
    for (const auto& entry : current) {
        std::vector<std::wstring> names;
        if (!worksheetNames(entry.second.get(), &names))
            return;
        std::set<std::wstring> sheets(names.begin(), names.end());
        std::set<std::wstring>& seen = m_snapshot[entry.first];
        if (!changed && seen != sheets) {
            std::wstring* payload = PayloadPool<std::wstring>().Acquire();
            *payload = entry.first;
            m_master->PostMessage(AIMLOOP_WORKSHEET_CHANGE, 0, payload);
        }
        seen = std::move(sheets);
    }
}

bool DVSheet_ExcelOperator::clearedForFailure(RelaySharedBlock* block, uint32_t changesAtRequest)
{
    if (block == nullptr)
        return true;
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest))
        return false;
    SharedCellTable(*block).Prepare();
    return true;
}

void DVSheet_ExcelOperator::GetWorkbooks(uint32_t changesAtRequest)
{
    // Held to the last check: the channel cannot close under the writes.
    RelayBlockLease lease = m_block ? m_block() : RelayBlockLease();
    RelaySharedBlock* block = lease.Block();
    std::vector<std::wstring> names;
    bool ok = false;
    if (Ref<Workbooks> books = workbooks()) {
        Outcome<int32_t> count = books->Count();
        ok = static_cast<bool>(count);
        for (int32_t i = 1; ok && i <= count.value; ++i) {
            Outcome<Ref<Workbook>> book = books->Item(i);
            Outcome<std::wstring> name = book && book.value ? book.value->Name() : Outcome<std::wstring>{};
            ok = static_cast<bool>(name);
            if (ok)
                names.push_back(std::move(name.value));
        }
    }
    if (block == nullptr || !ok) {
        if (!clearedForFailure(block, changesAtRequest)) {
            ELLOG_ERROR("Workbooks answer dropped: the exchange was given up");
            return;
        }
        lease.Drop();
        m_master->PostMessage(AIMLOOP_WORKBOOKS, ANSWER_FAILED, nullptr);
        return;
    }
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Workbooks answer dropped: the exchange was given up");
        return;
    }
    const std::size_t written = SharedCellTable(*block).WriteList(names);
    if (written < names.size())
        ELLOG_ERROR("Workbook list cut after " << written << " of " << names.size() << " names");
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Workbooks answer dropped: the exchange was given up");
        return;
    }
    lease.Drop();
    m_master->PostMessage(AIMLOOP_WORKBOOKS, 0, nullptr);
}

void DVSheet_ExcelOperator::postWorksheets(const std::wstring& workbook, int32_t value)
{
    std::wstring* payload = PayloadPool<std::wstring>().Acquire();
    *payload = workbook;
    m_master->PostMessage(AIMLOOP_WORKSHEETS, value, payload);
}

void DVSheet_ExcelOperator::GetWorksheets(const std::wstring& workbook, uint32_t changesAtRequest)
{
    RelayBlockLease lease = m_block ? m_block() : RelayBlockLease();
    RelaySharedBlock* block = lease.Block();
    bool failed = true;
    std::vector<std::wstring> names;
    Ref<Workbook> book = findWorkbook(workbook, &failed);
    if (book && !worksheetNames(book.get(), &names))
        failed = true;
    if (block == nullptr || failed) {
        if (!clearedForFailure(block, changesAtRequest)) {
            ELLOG_ERROR("Worksheets answer dropped: the exchange was given up");
            return;
        }
        lease.Drop();
        postWorksheets(workbook, ANSWER_FAILED);
        return;
    }
    // A workbook not open answers the empty list.
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Worksheets answer dropped: the exchange was given up");
        return;
    }
    const std::size_t written = SharedCellTable(*block).WriteList(names);
    if (written < names.size())
        ELLOG_ERROR("Worksheet list of " << operatorLogName(workbook) << " cut after " << written << " of " << names.size()
                                         << " names");
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Worksheets answer dropped: the exchange was given up");
        return;
    }
    lease.Drop();
    postWorksheets(workbook, 0);
}

void DVSheet_ExcelOperator::postContent(const ClientDBRequest& request, int32_t value)
{
    ClientDBRequest* payload = PayloadPool<ClientDBRequest>().Acquire();
    *payload = request;
    m_master->PostMessage(AIMLOOP_CONTENT, value, payload);
}

void DVSheet_ExcelOperator::GetContent(const ClientDBRequest& request, uint32_t changesAtRequest)
{
    // Held to the last check: a large answer takes seconds, and the channel
    // must not close (unmapping the block) under its writes.
    RelayBlockLease lease = m_block ? m_block() : RelayBlockLease();
    RelaySharedBlock* block = lease.Block();
    auto fail = [&](const char* why) {
        if (!clearedForFailure(block, changesAtRequest)) {
            ELLOG_ERROR("Content answer dropped: the exchange was given up");
            return;
        }
        lease.Drop();
        ELLOG_ERROR("No content of " << operatorLogName(request.database) << " / " << operatorLogName(request.sheet) << ": "
                                     << why);
        postContent(request, ANSWER_FAILED);
    };
    if (block == nullptr)
        return fail("not registered");
    bool failed = true;
    Ref<Workbook> book = findWorkbook(request.database, &failed);
    if (!book)
        return fail(failed ? "the spreadsheet failed" : "workbook not open");
    Outcome<Ref<Sheets>> sheets = book->GetWorksheets();
    if (!sheets || !sheets.value)
        return fail("the spreadsheet failed");
    Outcome<Ref<Sheet>> item = sheets.value->ItemByName(request.sheet);
    if (item.code == RESULT_BAD_INDEX)
        return fail("worksheet not open");
    Ref<Worksheet> sheet = item && item.value ? QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet)
                                              : Ref<Worksheet>();
    Outcome<Ref<Range>> used = sheet ? sheet->GetUsedRange() : Outcome<Ref<Range>>{};
    if (!used || !used.value)
        return fail("the spreadsheet failed");
    Outcome<int32_t> rows = used.value->RowCount();
    Outcome<int32_t> columns = used.value->ColumnCount();
    if (!rows || !columns || rows.value < 0 || columns.value < 0)
        return fail("the spreadsheet failed");

    ContentAnswer answer(block, m_pid, changesAtRequest);
    if (!answer.Begin()) {
        ELLOG_ERROR("Content answer dropped: the exchange was given up");
        return;
    }
    ContentAnswer::Step step = answer.BeginContent(static_cast<uint64_t>(rows.value),
                                                   static_cast<uint64_t>(columns.value));
    if (step == ContentAnswer::Step::TooLarge)
        ELLOG_ERROR("Used range of " << rows.value << " x " << columns.value << " too large");
    ResultCode cellFailure = RESULT_OK;
    for (int32_t r = 1; step == ContentAnswer::Step::Ok && cellFailure == RESULT_OK && r <= rows.value; ++r) {
        for (int32_t c = 1; step == ContentAnswer::Step::Ok && c <= columns.value; ++c) {
            std::wstring text;
            Outcome<Variant> cell = used.value->Item(r, c);
            cellFailure = cell ? VariantToText(cell.value, &text) : cell.code;
            // An error value (or a value with no text) answers an empty text
            // and the answer goes on; a sheet gone meanwhile or any other
            // failure fails the whole answer, never a table of empty cells.
            if (cellFailure == RESULT_VALUE_ERROR || cellFailure == RESULT_TYPE_MISMATCH) {
                cellFailure = RESULT_OK;
                text.clear();
            }
            if (Failed(cellFailure))
                break;
            step = answer.PutCell(static_cast<uint32_t>(r - 1), static_cast<uint32_t>(c - 1), ToTableText(text));
        }
    }
    if (step != ContentAnswer::Step::Dropped && Failed(cellFailure))
        return fail(ResultCodeText(cellFailure));
    if (step == ContentAnswer::Step::Dropped || !answer.StillOurs()) {
        ELLOG_ERROR("Content answer dropped: the exchange was given up");
        return;
    }
    lease.Drop();
    postContent(request, 0);
}

bool DVSheet_ExcelOperator::HasSheet(const std::wstring& workbook, const std::wstring& worksheet)
{
    bool failed = true;
    Ref<Workbook> book = findWorkbook(workbook, &failed);
    std::vector<std::wstring> names;
    if (!book || !worksheetNames(book.get(), &names))
        return false;
    return std::find(names.begin(), names.end(), worksheet) != names.end();
}

bool DVSheet_ExcelOperator::SynDB()
{
    std::wstring database;
    std::wstring sheetName;
    m_sheet->LockCells(database, sheetName);
    const std::string address = m_sheet->ServerAddress();
    m_sheet->UnlockCells();
    std::wstring local;
    std::string error;
    if (!LocalCopyName::Compose(database, address, &local, &error)) {
        ELLOG_ERROR("No local copy of " << operatorLogName(database) << " from " << address << ": " << error);
        return false;
    }
    if (!HasSheet(local, sheetName))
        return false;
    bool failed = true;
    Ref<Workbook> book = findWorkbook(local, &failed);
    if (!book)
        return false;
    Outcome<Ref<Sheets>> sheets = book->GetWorksheets();
    return sheets && sheets.value && WriteSheetByName(local, sheetName, sheets.value.get());
}

bool DVSheet_ExcelOperator::WriteSheetByName(const std::wstring& workbook, const std::wstring& worksheet,
                                             Sheets* sheets)
{
    Outcome<Ref<Sheet>> item = sheets->ItemByName(worksheet);
    Ref<Worksheet> sheet = item && item.value ? QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet)
                                              : Ref<Worksheet>();
    if (!sheet)
        return false;
    Outcome<Ref<Range>> cells = sheet->GetCells();
    return cells && cells.value && WriteSheet(workbook, worksheet, cells.value.get());
}

bool DVSheet_ExcelOperator::WriteSheet(const std::wstring& workbook, const std::wstring& worksheet, Range* cells)
{
    auto keyOf = [](int32_t r, int32_t c) { return static_cast<uint32_t>(r) * SheetContent::MAX_COLUMNS + c; };
    std::wstring database;
    std::wstring sheetName;
    const SheetContent& content = m_sheet->LockCells(database, sheetName);
    std::vector<uint32_t> written;  // row-major, so sorted
    bool ok = true;
    for (int32_t r = 0; ok && r < content.rows; ++r) {
        for (int32_t c = 0; ok && c < content.columns; ++c) {
            const char16_t* text = content.Cell(r, c);
            if (*text == u'\0')
                continue;
            // A cell already holding the text is left alone: every write is
            // a change event, and a refresh every 2 s would raise one per
            // cell of the sheet.
            std::wstring wanted = fromUnits(text);
            if (cellText(cells, r + 1, c + 1) != wanted)
                ok = Succeeded(cells->SetItem(r + 1, c + 1, Variant::FromText(std::move(wanted))));
            if (ok)
                written.push_back(keyOf(r, c));
        }
    }
    m_sheet->UnlockCells();
    // Cells the last rewrite filled that this one left empty: the source
    // deleted them. What cannot be cleared stays on the list for next time.
    std::vector<uint32_t>& before = m_filled[{workbook, worksheet}];
    std::vector<uint32_t> kept;
    for (uint32_t key : before) {
        if (std::binary_search(written.begin(), written.end(), key))
            continue;
        if (ok) {
            const auto row = static_cast<int32_t>(key / SheetContent::MAX_COLUMNS);
            const auto column = static_cast<int32_t>(key % SheetContent::MAX_COLUMNS);
            const std::optional<std::wstring> now = cellText(cells, row + 1, column + 1);
            if (!now || !now->empty())
                ok = Succeeded(cells->SetItem(row + 1, column + 1, Variant()));
        }
        if (!ok)
            kept.push_back(key);
    }
    std::vector<uint32_t> filled;
    filled.reserve(written.size() + kept.size());
    std::set_union(written.begin(), written.end(), kept.begin(), kept.end(), std::back_inserter(filled));
    before = std::move(filled);
    return ok;
}

bool DVSheet_ExcelOperator::SelectOrAddSheet(const std::wstring& worksheet, Sheets* sheets)
{
    Outcome<Ref<Sheet>> item = sheets->ItemByName(worksheet);
    if (item && item.value) {
        Ref<Worksheet> sheet = QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet);
        return sheet && Succeeded(sheet->Select());
    }
    if (item.code != RESULT_BAD_INDEX)
        return false;
    Outcome<Ref<Sheet>> added = sheets->Add(SheetType::Worksheet);
    Ref<Worksheet> sheet = added && added.value ? QueryAs<Worksheet>(added.value.get(), InterfaceId::Worksheet)
                                                : Ref<Worksheet>();
    return sheet && Succeeded(sheet->SetName(worksheet)) && Succeeded(sheet->Select());
}

bool DVSheet_ExcelOperator::CreateWorkbooks(const std::string& address, const std::wstring& workbook)
{
    std::wstring local;
    std::string error;
    if (!LocalCopyName::Compose(workbook, address, &local, &error)) {
        ELLOG_ERROR("No local copy of " << operatorLogName(workbook) << " from " << address << ": " << error);
        return false;
    }
    const std::wstring sheetName = m_sheet->SheetName();
    bool failed = true;
    Ref<Workbook> book = findWorkbook(local, &failed);
    if (failed)
        return false;
    if (book) {
        Outcome<Ref<Sheets>> sheets = book->GetWorksheets();
        return sheets && sheets.value && SelectOrAddSheet(sheetName, sheets.value.get());
    }
    Ref<Workbooks> books = workbooks();
    Outcome<Ref<Workbook>> added = books ? books->Add() : Outcome<Ref<Workbook>>{};
    if (!added || !added.value)
        return false;
    // A copy of an earlier run of this folder's name goes; the claim keeps the
    // name ours until the save replaces the empty file.
    m_copies.Remove(local);
    if (!m_copies.Claim(local, &error)) {
        ELLOG_ERROR("Local copy " << operatorLogName(local) << " not saved: " << error);
        return false;
    }
    const ResultCode saved = added.value->SaveAs(m_copies.PathOf(local), FileFormat::Book);
    if (Failed(saved)) {
        ELLOG_ERROR("Local copy " << operatorLogName(local) << " not saved: " << ResultCodeText(saved));
        m_copies.Remove(local);
        return false;
    }
    // A new workbook of that name: what an earlier one's rewrites filled, in
    // any of its sheets, was never written here.
    auto first = m_filled.lower_bound({local, std::wstring()});
    auto last = first;
    while (last != m_filled.end() && last->first.first == local)
        ++last;
    m_filled.erase(first, last);
    Outcome<Ref<Sheets>> sheets = added.value->GetWorksheets();
    return sheets && sheets.value && SelectOrAddSheet(sheetName, sheets.value.get());
}
