/*
 * Polls the spreadsheet for changes to report, answers the relay's requests out of its object
 * model, and writes fetched tables into local workbook copies. An answer takes a lease on the
 * shared block, checks that the exchange is still the one asked for, writes, checks again, drops
 * the lease and then posts to the master. A rewrite goes from SynDB through WriteSheetByName to
 * WriteSheet and needs the copy that CreateWorkbooks makes. Between rewrites m_rewritten keeps,
 * per workbook and sheet, the last table, the filled cells and the sheet's revision, so a refresh
 * can skip cells that still hold their text.
 */
#include "DVSheet_ExcelOperator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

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
    // On false, *names may already hold the names read before the failure, so a caller must test
    // the result before it uses the list.
    Outcome<Ref<Sheets>> sheets = book->GetWorksheets();
    if (!sheets || !sheets.value)
        return false;
    Outcome<int32_t> count = sheets.value->Count();
    if (!count)
        return false;
    // The model's collections count from 1, so the last index is the count itself.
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

// What numberForm leaves: a point, an exponent, anything after the digits.
bool otherNumberForm(const char16_t* text, double* value)
{
    // Digits, a point and digits: the text is the one a number shows exactly
    // when it has no needless zero ("007", "10.80", "-0"), at most 15
    // significant digits, and no more than three zeros after "0." (0.0001
    // shows so, 0.00001 as 1e-05). No conversion back is needed to know it.
    const char16_t* p = text;
    // The sign is only skipped here. It stays part of the text for from_chars further down, and it
    // matters for "-0", which no number shows.
    const bool negative = *p == u'-';
    if (negative)
        ++p;
    const char16_t* whole = p;
    while (*p >= u'0' && *p <= u'9')
        ++p;
    const auto wholeDigits = static_cast<std::size_t>(p - whole);
    // Text that does not start with a digit after the sign, such as ".5", "-" or a word, ends here
    // without a conversion.
    if (wholeDigits == 0)
        return false;
    // A single "0" before the point is fine; "007" or "00.5" has a needless zero and can only stay
    // text.
    bool shown = wholeDigits == 1 || *whole != u'0';
    // A leading zero is no significant digit. "0.00123" starts at 0 here, finds two zeros in the
    // fraction and ends with 5 - 2 = 3 significant digits, while "12.5" starts at 2 and ends with
    // 3.
    std::size_t significant = *whole == u'0' ? 0 : wholeDigits;
    bool point = false;
    if (*p == u'.') {
        point = true;
        const char16_t* fraction = ++p;
        while (*p >= u'0' && *p <= u'9')
            ++p;
        const auto fractionDigits = static_cast<std::size_t>(p - fraction);
        // "10.80" ends in '0' and "1." has no digit after the point; neither is how a number
        // shows. The digit count is tested first, so p[-1] is looked at only when it is a fraction
        // digit.
        shown = shown && fractionDigits > 0 && p[-1] != u'0';
        if (significant == 0) {
            std::size_t zeros = 0;
            while (zeros < fractionDigits && fraction[zeros] == u'0')
                ++zeros;
            shown = shown && zeros <= 3;
            significant = fractionDigits - zeros;
        } else {
            significant += fractionDigits;
        }
    }
    char ascii[40];
    std::size_t n = 0;
    // The scan reached the end of the text: it is digits with at most one point, and the counts
    // above settle whether a number shows so.
    if (*p == u'\0') {
        if (!shown || significant > 15 || wholeDigits > 15 || (negative && significant == 0))
            return false;  // "-0" shows as "0"
        if (!point) {
            // At most 15 digits come here, so the sum stays far below the int64 limit and the
            // double holds it exactly.
            int64_t number = 0;
            for (const char16_t* d = whole; d != p; ++d)
                number = number * 10 + (*d - u'0');
            *value = static_cast<double>(negative ? -number : number);
            return true;
        }
        // The buffer cannot overflow: the longest text left is a sign, "0.", three zeros and 15
        // digits, 21 characters out of 40.
        for (const char16_t* c = text; c != p; ++c)
            ascii[n++] = static_cast<char>(*c);
        return std::from_chars(ascii, ascii + n, *value).ec == std::errc();
    }
    // Anything else (an exponent, mostly): the cell's own text decides it.
    for (p = text; *p != u'\0'; ++p) {
        // A text over 40 characters or with a character outside ASCII is given up before anything
        // is converted.
        if (n == sizeof ascii || *p > 0x7F)
            return false;
        ascii[n++] = static_cast<char>(*p);
    }
    // The whole text must be consumed and must come back unchanged from NumberText. "1.5%" fails
    // the first test because reading stops at '%'; "1E5" reads as 100000 but shows as other
    // characters, so it stays text.
    const auto read = std::from_chars(ascii, ascii + n, *value);
    return read.ec == std::errc() && read.ptr == ascii + n && std::isfinite(*value) && *value != 0
           && NumberText(*value) == std::wstring(ascii, ascii + n);
}

// The number a fetched text stands for, when a number cell shows exactly that
// text (NumberText): the copy then holds a number, as the source did, and
// reads back the same text. Anything else ("007", "10.80", "1.5%") stays text.
// Whole numbers (most cells of a quote table) and texts no number shows are
// decided in one short pass over the digits.
inline bool numberForm(const char16_t* text, double* value)
{
    const bool negative = *text == u'-';
    const char16_t* whole = text + (negative ? 1 : 0);
    const char16_t* p = whole;
    int64_t number = 0;
    // Sixteen digits are one more than a number may have, enough to refuse the text while the sum
    // still fits an int64. With a longer run, *p is still a digit, so otherNumberForm gets the
    // text and refuses it by its digit count.
    while (*p >= u'0' && *p <= u'9' && p - whole < 16) {
        number = number * 10 + (*p - u'0');
        ++p;
    }
    // Only the first character after the digits is tested. It turns away most non-ASCII texts at
    // once; one that comes later, as in "1.5" followed by such a character, is caught by
    // otherNumberForm.
    if (*p > 0x7F)
        return false;  // no number's text holds it
    if (*p != u'\0')
        return otherNumberForm(text, value);
    // The text is digits to its end here. "-12" gives 2 digits and the value -12; "0" passes with
    // one digit.
    const auto digits = p - whole;
    // No digit, more than 15, a needless zero ("007"), or "-0".
    if (digits == 0 || digits > 15 || (*whole == u'0' && (digits > 1 || negative)))
        return false;
    *value = static_cast<double>(negative ? -number : number);
    return true;
}

// A cell's text as a content answer gives it, after what *out holds: a
// number as the cell shows it, "TRUE" or "FALSE", an error value nothing
// (the answer goes on).
void AppendCellText(const CellValue& value, std::u16string* out)
{
    // Appends and never clears: GetContent collects the texts of a whole range in one string and
    // remembers where each one starts.
    switch (value.kind) {
    case VariantKind::Text: AppendTableText(value.text, out); return;
    case VariantKind::Double:
        // A whole number below 1e15 shows as its digits (as NumberText
        // gives it), without formatting through a text of its own.
        if (std::fabs(value.number) < 1e15 && std::trunc(value.number) == value.number) {
            // Below 1e15 a number has at most 15 digits and a sign, so 24 characters are enough
            // and the result of to_chars needs no check. Minus zero becomes the integer 0 and
            // shows as "0". NaN and infinity fail the comparison above and go to NumberText.
            char digits[24];
            const auto wrote =
                std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value.number));
            // The iterator form of append widens each char to one UTF-16 unit, which is right for
            // digits and a sign.
            out->append(digits, wrote.ptr);
            return;
        }
        AppendTableText(NumberText(value.number), out);
        return;
    case VariantKind::Bool: AppendTableText(value.number != 0 ? L"TRUE" : L"FALSE", out); return;
    default: return;
    }
}

// Whether a cell holds what a fetched text writes.
bool holds(const CellValue& held, const char16_t* text)
{
    // WriteSheet leaves a cell alone when this is true, so it must accept exactly what valueOf
    // would write for the same text. If the two disagreed, the cell would be written again at each
    // refresh and raise a change event each time.
    double number = 0;
    // A number cell matches by value, but only for a text that a number shows: 10.8 matches "10.8"
    // and not "10.80", which has to be written as text.
    if (held.kind == VariantKind::Double)
        return numberForm(text, &number) && held.number == number;
    // A cell of another kind, such as a boolean, never matches, even when it shows the same
    // letters.
    if (held.kind != VariantKind::Text)
        return false;
    // The same characters (most texts are of the basic plane, unit for unit),
    // and not a number's text, which the copy holds as a number.
    const std::wstring& chars = held.text;
    // The loop compares without converting. Its test for the end of `text` also covers a cell
    // whose text contains a NUL: without it both sides would agree on the NUL and the loop would
    // read past the end of `text`.
    std::size_t i = 0;
    for (; i < chars.size() && static_cast<uint32_t>(chars[i]) < 0xD800; ++i)
        if (text[i] == u'\0' || text[i] != static_cast<char16_t>(chars[i]))
            return false;
    if (i < chars.size()) {
        // From the first character at or above 0xD800 one wide character may need two units, so
        // the whole text is converted and compared. The buffer is kept per thread to save an
        // allocation per cell.
        thread_local std::u16string units;
        PutTableText(chars, &units);
        if (units != text)
            return false;
    } else if (text[i] != u'\0') {
        // The cell's text is only the beginning of the fetched one, as "ab" is of "abc".
        return false;
    }
    // A text cell holding "12" is reported as different, so it gets replaced by the number 12.
    return !numberForm(text, &number);
}

Variant valueOf(const char16_t* text)
{
    // The choice between number and text is numberForm's, the same one that holds relies on.
    double number = 0;
    if (numberForm(text, &number))
        return Variant::FromDouble(number);
    return Variant::FromText(QString::fromUtf16(text).toStdWString());
}

// A cell's text; a cell that cannot be read counts as none, so it is written.
std::optional<std::wstring> cellText(Range* cells, int32_t row, int32_t column)
{
    // Counts from 1, as the model does; WriteSheet adds 1 to its own row and column before it
    // calls this.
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
    // A missing folder is logged and the operator goes on: scanning and answering do not use
    // m_copies, only the saving in CreateWorkbooks does.
    std::string error;
    if (!m_copies.Create(copiesBase, &error))
        ELLOG_ERROR("No folder for local copies: " << error);
}

DVSheet_ExcelOperator::~DVSheet_ExcelOperator() { m_snapshot.clear(); }

void DVSheet_ExcelOperator::Run()
{
    // With nothing remembered, the first scan that finds an open workbook posts a workbook change,
    // so the master hears of what was open before the loop began.
    m_snapshot.clear();
    while (!StopRequested()) {
        Scan();
        ThreadSleep(SCAN_PERIOD_MS);
    }
}

// An empty reference means that the model failed, not that no workbook is open; callers have to
// treat it as a failure.
Ref<Workbooks> DVSheet_ExcelOperator::workbooks()
{
    Ref<Application> app = QueryAs<Application>(m_application, InterfaceId::Application);
    if (!app)
        return {};
    Outcome<Ref<Workbooks>> books = app->GetWorkbooks();
    return books ? books.value : Ref<Workbooks>();
}

// Has three results: a workbook; none with *failed false, when no workbook of that name is open;
// none with *failed true, when the model could not tell. The flag is raised first so that each
// early return reports a failure unless it says otherwise.
Ref<Workbook> DVSheet_ExcelOperator::findWorkbook(const std::wstring& name, bool* failed)
{
    *failed = true;
    Ref<Workbooks> books = workbooks();
    if (!books)
        return {};
    Outcome<Ref<Workbook>> book = books->ItemByName(name);
    // Must come before the general test: a bad index is the model's way of saying that the name is
    // not there, and it would otherwise count as a failure.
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
    // Reads and lowers the flag in one step, so a request that arrives during this scan is kept
    // for the next one.
    if (m_forgetSnapshot.exchange(false))
        m_snapshot.clear();
    Ref<Workbooks> books = workbooks();
    if (!books)
        return;
    Outcome<int32_t> count = books->Count();
    if (!count)
        return;
    // The complete list is gathered before anything is compared. A model that fails halfway ends
    // the scan, and the missing names are not mistaken for closed workbooks.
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
    // A set makes the comparison independent of the order in which the model lists the workbooks.
    std::set<std::wstring> now;
    for (const auto& entry : current)
        now.insert(entry.first);
    // Equal sizes and no unknown name together mean equal sets. A renamed workbook keeps the size
    // but fails the second test.
    bool changed = now.size() != m_snapshot.size();
    for (auto it = now.begin(); !changed && it != now.end(); ++it)
        changed = m_snapshot.count(*it) == 0;
    if (changed) {
        m_master->PostMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr);
        // The entries start again with empty sheet sets, which the loop below fills without
        // posting: the workbook change already covers them.
        m_snapshot.clear();
        for (const std::wstring& name : now)
            m_snapshot[name];
    }
    for (const auto& entry : current) {
        std::vector<std::wstring> names;
        // Workbooks not reached keep the set they had. After a workbook change that set is empty,
        // so the next scan reports their sheets as changed and nothing is lost.
        if (!worksheetNames(entry.second.get(), &names))
            return;
        std::set<std::wstring> sheets(names.begin(), names.end());
        std::set<std::wstring>& seen = m_snapshot[entry.first];
        // The message names the workbook and not the sheets; one message covers any number of
        // added, removed or renamed sheets.
        if (!changed && seen != sheets) {
            std::wstring* payload = PayloadPool<std::wstring>().Acquire();
            *payload = entry.first;
            m_master->PostMessage(AIMLOOP_WORKSHEET_CHANGE, 0, payload);
        }
        seen = std::move(sheets);
    }
}

// Decides whether a failure may be announced. False means that the exchange now belongs to
// somebody else, and the caller must stay silent and leave the block alone.
bool DVSheet_ExcelOperator::clearedForFailure(RelaySharedBlock* block, uint32_t changesAtRequest)
{
    // Without a block there is no table to clear and no exchange to lose, so the failure can be
    // posted directly.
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
    // The names are collected before the block is touched, so a model that fails midway has
    // written nothing into it.
    std::vector<std::wstring> names;
    bool ok = false;
    if (Ref<Workbooks> books = workbooks()) {
        Outcome<int32_t> count = books->Count();
        ok = static_cast<bool>(count);
        // One name that cannot be read ends the loop and fails the whole answer; a shorter list
        // would look like closed workbooks.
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
        // The lease goes before the post, so the master cannot be handling the answer while this
        // thread still keeps the channel open. `block` must not be used after this.
        lease.Drop();
        m_master->PostMessage(AIMLOOP_WORKBOOKS, ANSWER_FAILED, nullptr);
        return;
    }
    // Checked before the first write: once the lock has changed hands, the table may be in use for
    // another exchange.
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Workbooks answer dropped: the exchange was given up");
        return;
    }
    const std::size_t written = SharedCellTable(*block).WriteList(names);
    // A list that does not fit is cut and logged, yet still answered as a success with the names
    // that were written.
    if (written < names.size())
        ELLOG_ERROR("Workbook list cut after " << written << " of " << names.size() << " names");
    // The exchange may have been given up during the write. The table is then no answer for anyone
    // and is not announced.
    if (!ExchangeIsOurs(*block, m_pid, changesAtRequest)) {
        ELLOG_ERROR("Workbooks answer dropped: the exchange was given up");
        return;
    }
    lease.Drop();
    m_master->PostMessage(AIMLOOP_WORKBOOKS, 0, nullptr);
}

// The name goes along with failures too, so the receiver can tell which workbook the answer is
// about.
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
    // findWorkbook has lowered the flag by now. A listing that breaks off must raise it again, or
    // the names read so far would go out as the full list.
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

// The request is copied into a payload of its own, so the caller keeps the one it passed in.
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
    // Each use returns right after it, because the lease is gone once a failure is posted. When
    // the exchange was given up it posts nothing at all.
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
    // Separated from other failures only for the log; the requester gets ANSWER_FAILED either way.
    if (item.code == RESULT_BAD_INDEX)
        return fail("worksheet not open");
    Ref<Worksheet> sheet = item && item.value ? QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet)
                                              : Ref<Worksheet>();
    Outcome<Ref<Range>> used = sheet ? sheet->GetUsedRange() : Outcome<Ref<Range>>{};
    if (!used || !used.value)
        return fail("the spreadsheet failed");
    Outcome<int32_t> rows = used.value->RowCount();
    Outcome<int32_t> columns = used.value->ColumnCount();
    // Zero rows or columns are allowed and give an empty table; a negative count could not be
    // turned into the unsigned sizes used below.
    if (!rows || !columns || rows.value < 0 || columns.value < 0)
        return fail("the spreadsheet failed");

    ContentAnswer answer(block, m_pid, changesAtRequest);
    if (!answer.Begin()) {
        ELLOG_ERROR("Content answer dropped: the exchange was given up");
        return;
    }
    // The size is announced before any cell. When it is too large, the cells are skipped and the
    // answer is still posted with value 0, since this is neither a dropped exchange nor a failure
    // of the model.
    ContentAnswer::Step step = answer.BeginContent(static_cast<uint64_t>(rows.value),
                                                   static_cast<uint64_t>(columns.value));
    if (step == ContentAnswer::Step::TooLarge)
        ELLOG_ERROR("Used range of " << rows.value << " x " << columns.value << " too large");
    // The stored cells at once, under the application's lock and into our
    // own memory; then the table, the empty cells between them answered
    // empty. An error value answers an empty text and the answer goes on. A
    // sheet gone before the table is written fails the whole answer, never a
    // table of empty cells.
    const auto columnCount = static_cast<uint64_t>(columns.value);
    // Multiplied in 64 bits because a sheet can exceed 32: 1,048,576 rows by 16,384 columns are
    // 17,179,869,184 cells.
    const uint64_t cellCount = static_cast<uint64_t>(rows.value) * columnCount;
    ResultCode cellFailure = RESULT_OK;
    if (step == ContentAnswer::Step::Ok && cellCount > 0) {
        // The two buffers are members so that their memory is reused by the next answer; they are
        // emptied here, not freed.
        std::vector<HeldCell>& held = m_heldCells;
        std::u16string& texts = m_heldTexts;
        held.clear();
        texts.clear();
        cellFailure = used.value->VisitValues([&](int32_t r, int32_t c, const CellValue& value) {
            const std::size_t start = texts.size();
            AppendCellText(value, &texts);
            // Holds a start and a length instead of a view, because `texts` may move while it
            // grows. The index counts row by row from 0: row 2, column 3 of a range 5 wide is 1 *
            // 5 + 2 = 7.
            held.push_back({static_cast<uint64_t>(r - 1) * columnCount + static_cast<uint64_t>(c - 1), start,
                            texts.size() - start});
            return true;
        });
        // Walks all positions of the table and the stored cells side by side. This needs the
        // visitor to deliver cells in row-major order: `cell` advances only on a match, so one out
        // of order would leave the rest of the table empty.
        auto cell = held.begin();
        for (uint64_t next = 0; Succeeded(cellFailure) && step == ContentAnswer::Step::Ok && next < cellCount; ++next) {
            std::u16string_view text;
            if (cell != held.end() && cell->index == next) {
                text = std::u16string_view(texts).substr(cell->start, cell->length);
                ++cell;
            }
            // Turns the position back into row and column: 7 in a table 5 wide is row 1, column 2,
            // both counted from 0.
            step = answer.PutCell(static_cast<uint32_t>(next / columnCount), static_cast<uint32_t>(next % columnCount),
                                  text);
        }
        // The loop reads only our own memory and would not notice the sheet going away. Asking the
        // range once more brings that failure to light.
        if (Succeeded(cellFailure) && step == ContentAnswer::Step::Ok)
            cellFailure = used.value->RowCount().code;
    }
    // A dropped exchange comes first: its requester has gone, so a model failure is no longer
    // reported to it.
    if (step != ContentAnswer::Step::Dropped && Failed(cellFailure))
        return fail(ResultCodeText(cellFailure));
    if (step == ContentAnswer::Step::Dropped || !answer.StillOurs()) {
        ELLOG_ERROR("Content answer dropped: the exchange was given up");
        return;
    }
    lease.Drop();
    postContent(request, 0);
}

// False covers both a missing sheet and a failing model, and callers cannot tell them apart. Names
// must match exactly, including case.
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
    // The lock is held just long enough to copy the two names and the address together; the
    // spreadsheet is called after it is released.
    m_sheet->LockCells(database, sheetName);
    const std::string address = m_sheet->ServerAddress();
    m_sheet->UnlockCells();
    std::wstring local;
    std::string error;
    if (!LocalCopyName::Compose(database, address, &local, &error)) {
        ELLOG_ERROR("No local copy of " << operatorLogName(database) << " from " << address << ": " << error);
        return false;
    }
    // Creates nothing: until CreateWorkbooks has made the copy and its sheet, a refresh ends here
    // with false.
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
    // The cells of the whole sheet, not the used range, so that positions count from the sheet's
    // first cell even when the rows above are empty.
    Outcome<Ref<Range>> cells = sheet->GetCells();
    return cells && cells.value && WriteSheet(workbook, worksheet, cells.value.get());
}

// Compares offsets first, then the stored text as one block of memory. Equal offsets into equal
// text mean equal cells, so no text has to be looked at alone. A different layout with the same
// cell texts counts as different, which costs only time.
bool DVSheet_ExcelOperator::Rewritten::SameTable(const SheetContent& content) const
{
    if (content.rows != rows || content.columns != columns)
        return false;
    const auto width = static_cast<std::size_t>(columns);
    for (int32_t r = 0; r < rows; ++r)
        if (std::memcmp(content.offsets[r], offsets.data() + static_cast<std::size_t>(r) * width,
                        width * sizeof(int32_t))
            != 0)
            return false;
    return texts.empty() || std::memcmp(content.text, texts.data(), texts.size() * sizeof(char16_t)) == 0;
}

void DVSheet_ExcelOperator::Rewritten::KeepTable(const SheetContent& content)
{
    // Negative counts become 0, which leaves the table empty.
    rows = std::max(content.rows, 0);
    columns = std::max(content.columns, 0);
    const auto width = static_cast<std::size_t>(columns);
    // Stored flat, row after row: the cell at row r, column c is at r * columns + c, the index
    // WriteSheet uses for `same` as well.
    offsets.resize(static_cast<std::size_t>(rows) * width);
    int32_t last = -1;
    for (int32_t r = 0; r < rows; ++r) {
        std::copy_n(content.offsets[r], width, offsets.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * width));
        for (std::size_t c = 0; c < width; ++c)
            last = std::max(last, content.offsets[r][c]);
    }
    // The text that starts last ends last: one starting before it ends at
    // the same NUL at the latest.
    texts.clear();
    // The final NUL is kept because later comparisons read up to it. With "ab", "c" and "d" at
    // offsets 0, 3 and 5, last is 5 and 5 + 1 + 1 = 7 units are stored. A table without cells
    // leaves last at -1 and stores no text.
    if (last >= 0)
        texts.assign(content.text, static_cast<std::size_t>(last) + std::char_traits<char16_t>::length(content.text + last) + 1);
}

bool DVSheet_ExcelOperator::WriteSheet(const std::wstring& workbook, const std::wstring& worksheet, Range* cells)
{
    // Multiplying by the fixed maximum instead of the table's width gives a cell the same key when
    // the width changes, so lists of different rewrites can be compared. Keys in ascending order
    // are in row-major order.
    auto keyOf = [](int32_t r, int32_t c) { return static_cast<uint32_t>(r) * SheetContent::MAX_COLUMNS + c; };
    // Makes the entry on the first rewrite of this sheet. It is a reference, so what is set below
    // lasts until the next refresh.
    Rewritten& state = m_rewritten[{workbook, worksheet}];
    Outcome<Ref<Worksheet>> sheet = cells->GetWorksheet();
    // Read before the cells: a write after this shows as another revision next time.
    const Outcome<uint64_t> revision = sheet && sheet.value ? sheet.value->CellsRevision() : Outcome<uint64_t>{};
    std::wstring database;
    std::wstring sheetName;
    // `content` refers to the locked cells and may be used only until UnlockCells. The lock
    // therefore stays held over the reading and writing of the sheet, and each way out has to
    // release it.
    const SheetContent& content = m_sheet->LockCells(database, sheetName);
    // The quickest way out: the last pass had nothing to write, nobody has written to the sheet
    // since, and the same table came again.
    if (state.settled && revision && revision.value == state.revision && state.SameTable(content)) {
        m_sheet->UnlockCells();
        return true;
    }
    state.settled = false;
    const int32_t rows = content.rows;
    const int32_t columns = content.columns;
    const auto width = static_cast<std::size_t>(std::max(columns, 0));
    // The cells already holding what came are left alone: every write is a
    // change event, and a refresh every 2 s would raise one per cell of the
    // sheet. They are read at once, not asked one by one.
    std::vector<uint8_t> same(static_cast<std::size_t>(std::max(rows, 0)) * width);
    // Builds a visitor for a range whose first cell is at `top` and `left`, counted from 0, while
    // the visitor's own r and c count from 1 within the range. With top 4 and left 2, its cell 1,
    // 1 is row 4, column 2. A cell the visitor does not reach keeps its 0 and is written if it has
    // a text.
    auto compare = [&](int32_t top, int32_t left) {
        return [&, top, left](int32_t r, int32_t c, const CellValue& held) {
            const int32_t row = top + r - 1;
            const int32_t column = left + c - 1;
            same[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)]
                = *content.Cell(row, column) != u'\0' && holds(held, content.Cell(row, column));
            return true;
        };
    };
    // The last rewrite left the copy holding its table's texts: a cell with
    // the same text that nobody wrote since still holds it. Only the others
    // are read.
    std::vector<std::size_t> unknown;
    std::vector<Worksheet::WrittenArea> areas;
    // The kept table is usable only with the same dimensions, as both are indexed by the same
    // position. `revision` is tested before WrittenSince because it was read only from a sheet
    // that exists.
    const bool known = !same.empty() && state.kept && revision && rows == state.rows && columns == state.columns
                       && Succeeded(sheet.value->WrittenSince(state.revision, &areas));
    if (known) {
        const bool sameTable = state.SameTable(content);
        for (std::size_t i = 0; i < same.size(); ++i) {
            const char16_t* text = content.text + content.offsets[i / width][i % width];
            if (*text == u'\0')
                continue;
            // The length includes the NUL, so "12" does not pass as the beginning of a kept "123".
            // With an equal table the comparison is skipped altogether.
            if (sameTable || std::char_traits<char16_t>::compare(text, state.texts.data() + state.offsets[i],
                                                                 std::char_traits<char16_t>::length(text) + 1) == 0)
                same[i] = 1;
            else
                unknown.push_back(i);
        }
        // Each area is cut to the table, since cells outside it do not matter. Its end is computed
        // in 64 bits because start plus size could exceed an int32. An area from row 3 with 2 rows
        // ends at row 4, or at 3 in a table of 3 rows.
        for (const Worksheet::WrittenArea& area : areas) {
            const int64_t endRow = std::min<int64_t>(static_cast<int64_t>(area.row) + area.rows - 1, rows);
            const int64_t endColumn = std::min<int64_t>(static_cast<int64_t>(area.column) + area.columns - 1, columns);
            for (int64_t r = std::max(area.row, 1); r <= endRow; ++r)
                for (int64_t c = std::max(area.column, 1); c <= endColumn; ++c) {
                    const std::size_t i = static_cast<std::size_t>(r - 1) * width + static_cast<std::size_t>(c - 1);
                    // Only a cell still believed the same is moved to the list. That keeps a cell
                    // lying in two overlapping areas from being listed twice and leaves out those
                    // without a text.
                    if (same[i]) {
                        same[i] = 0;
                        unknown.push_back(i);
                    }
                }
        }
    }
    // An empty table reads nothing and stays ok; no cell is written, and the clearing further down
    // then empties all that the last rewrite filled.
    bool ok = true;
    // A few doubtful cells are read one at a time; above the limit a single read of the whole
    // table replaces the many small calls.
    if (known && unknown.size() <= MAX_CELLS_READ_ALONE) {
        for (std::size_t i : unknown) {
            const auto row = static_cast<int32_t>(i / width);
            const auto column = static_cast<int32_t>(i % width);
            Outcome<Ref<Range>> cell = sheet.value->GetRange(row + 1, column + 1, 1, 1);
            // After the first failure `ok` stops the remaining reads, and nothing is written on
            // the strength of an incomplete comparison.
            ok = ok && cell && cell.value && Succeeded(cell.value->VisitValues(compare(row, column)));
        }
    } else if (!same.empty()) {
        std::fill(same.begin(), same.end(), uint8_t{0});   // every cell as it is now
        Outcome<Ref<Range>> area = sheet && sheet.value ? sheet.value->GetRange(1, 1, rows, columns)
                                                        : Outcome<Ref<Range>>{};
        ok = area && area.value && Succeeded(area.value->VisitValues(compare(0, 0)));
    }
    bool wrote = false;
    // Holds the cells known to carry the table's text now, whether just written or found the same.
    std::vector<uint32_t> written;  // row-major, so sorted
    written.reserve(same.size());
    for (int32_t r = 0; ok && r < rows; ++r) {
        const uint8_t* sameInRow = same.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
        for (int32_t c = 0; ok && c < columns; ++c) {
            // A cell found the same has a text; only the others are looked at.
            if (!sameInRow[c]) {
                const char16_t* text = content.Cell(r, c);
                if (*text == u'\0')
                    continue;
                // Set before the attempt, so even a failed write keeps the sheet from counting as
                // settled.
                wrote = true;
                ok = Succeeded(cells->SetItem(r + 1, c + 1, valueOf(text)));
            }
            if (ok)
                written.push_back(keyOf(r, c));
        }
    }
    // Without a revision there is no point to ask changes from, so a table kept then could not be
    // used next time.
    const bool keep = ok && revision;
    // Copied before the unlock, as `content` must not be read afterwards. Should the clearing
    // below fail, `kept` ends up false and this copy is not relied on.
    if (keep)
        state.KeepTable(content);
    m_sheet->UnlockCells();
    // Cells the last rewrite filled that this one left empty: the source
    // deleted them. What cannot be cleared stays on the list for next time.
    std::vector<uint32_t>& before = state.filled;
    std::vector<uint32_t> emptied;
    // Both lists must be sorted. With 0, 1 and 2 filled before and 0 and 2 written now, 1 is left
    // to be cleared.
    std::set_difference(before.begin(), before.end(), written.begin(), written.end(), std::back_inserter(emptied));
    std::vector<uint32_t> kept;
    for (uint32_t key : emptied) {
        if (ok) {
            // The reverse of keyOf; the unlocked table is not needed for it.
            const auto row = static_cast<int32_t>(key / SheetContent::MAX_COLUMNS);
            const auto column = static_cast<int32_t>(key % SheetContent::MAX_COLUMNS);
            const std::optional<std::wstring> now = cellText(cells, row + 1, column + 1);
            // A cell that is already empty is left alone, which saves a change event and lets the
            // pass still count as one that wrote nothing.
            if (!now || !now->empty()) {
                wrote = true;
                ok = Succeeded(cells->SetItem(row + 1, column + 1, Variant()));
            }
        }
        // After any failure, the keys not dealt with stay on the list. If 0, 1 and 2 were filled
        // and writing 1 fails, written is 0, both 1 and 2 are kept, and the union is again 0, 1,
        // 2. Otherwise cells of the old table would be forgotten and never cleared.
        if (!ok)
            kept.push_back(key);
    }
    std::vector<uint32_t> filled;
    filled.reserve(written.size() + kept.size());
    // Joins two sorted lists without a common key and leaves the result sorted, as the
    // set_difference of the next rewrite needs it.
    std::set_union(written.begin(), written.end(), kept.begin(), kept.end(), std::back_inserter(filled));
    before = std::move(filled);
    // Nothing written: the same table over the same cells finds the same.
    state.settled = keep && ok && !wrote;
    // Unlike `settled`, this holds after a pass that wrote. The revision stored is the one from
    // before the writes, so the next pass sees those cells as written since, reads them once more
    // and can then settle.
    state.kept = keep && ok;
    if (state.kept)
        state.revision = revision.value;
    return ok;
}

bool DVSheet_ExcelOperator::SelectOrAddSheet(const std::wstring& worksheet, Sheets* sheets)
{
    Outcome<Ref<Sheet>> item = sheets->ItemByName(worksheet);
    if (item && item.value) {
        Ref<Worksheet> sheet = QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet);
        return sheet && Succeeded(sheet->Select());
    }
    // Only a bad index says that the sheet is missing. After another failure it may well exist,
    // and adding one would clash with its name.
    if (item.code != RESULT_BAD_INDEX)
        return false;
    Outcome<Ref<Sheet>> added = sheets->Add(SheetType::Worksheet);
    Ref<Worksheet> sheet = added && added.value ? QueryAs<Worksheet>(added.value.get(), InterfaceId::Worksheet)
                                                : Ref<Worksheet>();
    // The new sheet gets its name first, since ItemByName finds it by that name in later calls.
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
    // Both ways below need it: a copy that is already open may lack this sheet, and a new one
    // starts without it.
    const std::wstring sheetName = m_sheet->SheetName();
    bool failed = true;
    Ref<Workbook> book = findWorkbook(local, &failed);
    // A failing model is not the same as a workbook that is not open; going on would make a second
    // workbook for a copy that may be open already.
    if (failed)
        return false;
    // An open copy is neither saved nor replaced, it only gets the sheet selected or added. The
    // record of its rewrites stays valid.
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
    // Saving also gives the workbook the copy's name, under which findWorkbook looks for it on the
    // next refresh.
    const ResultCode saved = added.value->SaveAs(m_copies.PathOf(local), FileFormat::Book);
    if (Failed(saved)) {
        ELLOG_ERROR("Local copy " << operatorLogName(local) << " not saved: " << ResultCodeText(saved));
        // Takes away the claimed file, so a failed save leaves no empty file under the copy's
        // name.
        m_copies.Remove(local);
        return false;
    }
    // A new workbook of that name: what an earlier one's rewrites filled, in
    // any of its sheets, was never written here.
    auto first = m_rewritten.lower_bound({local, std::wstring()});
    // The keys sort by workbook first, so its sheets form one unbroken run and a single erase
    // removes them all without touching other workbooks.
    auto last = first;
    while (last != m_rewritten.end() && last->first.first == local)
        ++last;
    m_rewritten.erase(first, last);
    Outcome<Ref<Sheets>> sheets = added.value->GetWorksheets();
    return sheets && sheets.value && SelectOrAddSheet(sheetName, sheets.value.get());
}
