// The operator over our spreadsheet model: its answers in the cell table and
// their replies, the scan's notices, and the local copies it makes and
// rewrites. The relay's side of the table is a zeroed segment in this process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "DVSheet_ExcelOperator.h"
#include "LocalCopyName.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelayBlockLease.h"
#include "RelaySharedBlock.h"
#include "SegmentLock.h"
#include "SharedCellTable.h"
#include "SheetGrid.h"
#include "SheetMembers.h"
#include "SheetModel.h"

namespace DVSheet_ExcelOperator_test {

namespace {

using namespace sheetapp;

// SetUp takes the segment lock under this id and gives the operator the same one, so the lock
// counts as held by the operator's own process.
constexpr uint32_t OUR_PID = 5151;
// No code of the add-in's: the settling marker.
constexpr int MARKER = 0x7FFE;
using Grid = std::vector<std::vector<std::wstring>>;

// The segments come from calloc, and a unique_ptr to void has no default deleter that compiles, so
// this one hands the memory back to free.
struct FreeMemory
{
    void operator()(void* p) const { std::free(p); }
};

// Plays both neighbours of the operator: the relay, by holding the segment lock and reading the
// table back, and the master, by recording what is posted to it. Tests call the operator directly,
// then check the block and the recorded messages.
class DVSheet_ExcelOperatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_segment.reset(std::calloc(1, RELAY_SEGMENT_BYTES));
        // The zeroed segment would claim room for 0 bytes of data, so the capacity has to be
        // filled in before anything is written to the table.
        block()->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        m_fetched.reset(std::calloc(1, RELAY_SEGMENT_BYTES));
        // Held from here on, unless a test releases it itself, so changes() read in a test names
        // the exchange its answers belong to.
        ASSERT_TRUE(SegmentLock::Take(block()->lock, OUR_PID, 1, 0));
        m_app = CreateApplication();
        // The operator gets plain pointers to the master, the application and the fetched sheet,
        // so all three have to outlive it; TearDown and the order of the fields see to that.
        m_operator = std::make_unique<DVSheet_ExcelOperator>(
            &m_master, m_app.get(), m_sheet.get(), [this] { return block(); }, dir());
        m_operator->TEST_SetProcessId(OUR_PID);
        // Tests read the payloads of these three codes back with PayloadOf, so the type given here
        // has to be the one used there. The workbook notice is merely counted and needs no entry.
        m_master.KeepPayload<ClientDBRequest>(AIMLOOP_CONTENT);
        m_master.KeepPayload<std::wstring>(AIMLOOP_WORKSHEETS);
        m_master.KeepPayload<std::wstring>(AIMLOOP_WORKSHEET_CHANGE);
        ASSERT_TRUE(m_master.Start());
    }
    // The order matters: messages still queued are handled first, then the operator goes while the
    // application it points to is alive, and the application shuts down last. After that both
    // payload pools must be back at 0, so a message that leaked its payload fails the test that
    // caused it.
    void TearDown() override
    {
        settle();
        m_operator.reset();
        m_app->Shutdown();
        EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
        EXPECT_EQ(PayloadPool<std::wstring>().InUse(), 0u);
    }

    // Waits until the master handled everything posted so far: the queue is
    // first in, first out, so a marker posted last comes out last.
    void settle()
    {
        // The target is taken before the post. With 3 markers recorded it waits for the 4th; after
        // a Clear it starts again from 1. Tests settle before they Clear, or a message still
        // queued would be recorded after it and be counted in the next case.
        const std::size_t markers = m_master.Count(MARKER) + 1;
        m_master.PostMessage(MARKER, 0, nullptr);
        ASSERT_TRUE(m_master.WaitCount(MARKER, markers, 10000));
    }
    std::vector<RecordedMessage> replies(int code)
    {
        settle();
        return m_master.Of(code);
    }
    std::size_t count(int code)
    {
        settle();
        return m_master.Count(code);
    }
    // Every message but the markers.
    std::size_t total()
    {
        // Settling adds a marker of its own, so the markers are subtracted after it and not
        // before.
        settle();
        return m_master.Messages().size() - m_master.Count(MARKER);
    }

    RelaySharedBlock* block() { return static_cast<RelaySharedBlock*>(m_segment.get()); }
    std::string dir() const { return m_dir.path().toStdString(); }
    // The lock's change counter as it stands now. Answers take it as the mark of the exchange they
    // are for, and stay silent if the lock has been taken anew since.
    uint32_t changes() { return block()->lock.changes.load(); }

    // The helpers that return a value check with EXPECT, because gtest's ASSERT macros return
    // without a value and compile only in void functions.
    Ref<Workbooks> books()
    {
        Outcome<Ref<Workbooks>> b = m_app->GetWorkbooks();
        EXPECT_TRUE(b);
        return b.value;
    }
    // A saved workbook of that file name whose sheets hold the grids from the
    // given top-left cells.
    Ref<Workbook> book(const std::wstring& name, const std::vector<std::wstring>& sheets,
                       const std::vector<Grid>& grids = {}, int32_t top = 1, int32_t left = 1)
    {
        Outcome<Ref<Workbook>> made = books()->Add();
        EXPECT_TRUE(made);
        Ref<Workbook> b = made.value;
        Outcome<Ref<Sheets>> ws = b->GetWorksheets();
        // A new workbook already has a sheet, so the first name renames that one and the others
        // are added behind it. Sheets beyond the last grid stay empty: two names with one grid
        // give one filled and one empty sheet.
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            Ref<Sheet> s;
            if (i == 0) {
                s = ws.value->Item(1).value;
            } else {
                s = ws.value->Add(SheetType::Worksheet, true).value;
            }
            EXPECT_TRUE(Succeeded(s->SetName(sheets[i])));
            if (i < grids.size())
                fill(QueryAs<Worksheet>(s.get(), InterfaceId::Worksheet), grids[i], top, left);
        }
        // The workbook is saved under the given name in the test's own folder; that file name is
        // what the operator is asked for afterwards.
        const std::string path = dir() + "/" + QString::fromStdWString(name).toStdString();
        EXPECT_TRUE(Succeeded(b->SaveAs(path))) << path;
        return b;
    }
    // Writes the grid with its first text at (top, left), both counted from 1: with 3 and 3,
    // grid[1][0] lands in row 4, column 3. Empty texts are skipped, so those cells are left
    // unwritten and do not stretch the used range.
    static void fill(const Ref<Worksheet>& sheet, const Grid& grid, int32_t top, int32_t left)
    {
        Ref<Range> cells = sheet->GetCells().value;
        for (std::size_t r = 0; r < grid.size(); ++r)
            for (std::size_t c = 0; c < grid[r].size(); ++c)
                if (!grid[r][c].empty()) {
                    EXPECT_TRUE(Succeeded(cells->SetItem(top + static_cast<int32_t>(r), left + static_cast<int32_t>(c),
                                                         Variant::FromText(grid[r][c]))));
                }
    }
    // The used range of a local sheet as text.
    Grid used(const std::wstring& workbook, const std::wstring& sheet)
    {
        return SheetGrid::UsedCells(m_app.get(), workbook, sheet);
    }
    // Unfolds the block's flat list of cells, which runs row by row: with 2 columns, index 3 is
    // row 1, column 1. A failed answer with counts 0 gives an empty grid, and the loop with its
    // division by the column count does not run.
    Grid table()
    {
        uint32_t rows = 0, columns = 0;
        std::vector<std::wstring> cells;
        std::string error;
        EXPECT_TRUE(SharedCellTable::ReadContent(*block(), rows, columns, cells, error)) << error;
        Grid out(rows, std::vector<std::wstring>(columns));
        for (uint32_t i = 0; i < cells.size(); ++i)
            out[i / columns][i % columns] = cells[i];
        return out;
    }
    std::vector<std::wstring> list()
    {
        std::vector<std::wstring> names;
        std::string error;
        EXPECT_TRUE(SharedCellTable::ReadList(*block(), names, error)) << error;
        return names;
    }
    // What the client-database loop would have fetched from address.
    // alter: what to change in the relay's block before the copy.
    void fetched(const std::string& address, const std::wstring& database, const std::wstring& sheet, const Grid& grid,
                 const std::function<void(RelaySharedBlock&)>& alter = {})
    {
        // Built in a segment of its own, so the block under the lock, which holds the operator's
        // answers, is not disturbed.
        auto* source = static_cast<RelaySharedBlock*>(m_fetched.get());
        source->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        SharedCellTable writer(*source);
        writer.Prepare();
        for (std::size_t r = 0; r < grid.size(); ++r)
            for (std::size_t c = 0; c < grid[r].size(); ++c) {
                // Kept in a variable because the view passed to PutCell points into it. The
                // conversion is needed since wchar_t is wider than UTF-16 on this platform, while
                // the table stores UTF-16.
                const QString text = QString::fromStdWString(grid[r][c]);
                writer.PutCell(static_cast<uint32_t>(r), static_cast<uint32_t>(c),
                               std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
            }
        // The width is that of the first row, so grids have to be rectangular. An empty grid gives
        // 0 by 0 without touching grid[0].
        writer.SetCounts(static_cast<uint32_t>(grid.size()), grid.empty() ? 0 : static_cast<uint32_t>(grid[0].size()));
        // Runs after the counts and cells are in place, so a test can override them, for example
        // leave the texts alone and set columnCount to 1.
        if (alter)
            alter(*source);
        // The names are set under the sheet's write lock and before the copy, and CopyFrom is
        // given the same database and sheet. They also decide which local copy a later SynDB
        // rewrites.
        m_sheet->LockForWrite();
        m_sheet->SetNames(address, database, sheet);
        m_sheet->UnlockWrite();
        ASSERT_TRUE(m_sheet->CopyFrom(database, sheet, *source));
    }

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // three are fields and stand before it.
    int argc = 1;
    char name[32] = "DVSheet_ExcelOperator_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_qt{argc, argv};
    QTemporaryDir m_dir;
    // Fields are destroyed in reverse order, so both segments outlive the master, the fetched
    // sheet, the application and the operator declared below them.
    std::unique_ptr<void, FreeMemory> m_segment;
    std::unique_ptr<void, FreeMemory> m_fetched;
    RecordingLoop m_master;
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_ExcelOperator> m_operator;
};

// Checks the name lists in the block and the reply that goes with each list of sheets. An empty
// application answers with a readable list of no names.
TEST_F(DVSheet_ExcelOperatorTest, ListsAndTheirReplies)
{
    m_operator->GetWorkbooks(changes());
    EXPECT_TRUE(list().empty());
    book(L"行情表.dvbook", {L"小表", L"Sheet"});
    book(L"持仓.dvbook", {L"持仓"});
    m_operator->GetWorkbooks(changes());
    // The names come in the order the workbooks were opened.
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"行情表.dvbook", L"持仓.dvbook"}));

    const struct
    {
        std::wstring workbook;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"行情表.dvbook", {L"小表", L"Sheet"}},
        {L"持仓.dvbook", {L"持仓"}},
        {L"行情表.DVBOOK", {}},  // exact names only
        {L"missing", {}},
    };
    for (const auto& c : cases) {
        settle();
        m_master.Clear();
        m_operator->GetWorksheets(c.workbook, changes());
        // An unknown workbook is not an error here: the list is empty, and the reply below still
        // carries the name asked for and the value 0. GetContent, in contrast, answers
        // ANSWER_FAILED.
        EXPECT_EQ(list(), c.names);
        const auto got = replies(AIMLOOP_WORKSHEETS);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(PayloadOf<std::wstring>(got[0]), c.workbook);
        EXPECT_EQ(got[0].value, 0);
    }
    
}

// Each request gets one reply that echoes it, whether it succeeded or failed; the value tells
// which, and a failure leaves the table with no cells.
TEST_F(DVSheet_ExcelOperatorTest, ContentAnswersAndFailures)
{
    const Grid cells = {{L"代码", L"名称"}, {L"600000", L""}, {L"", L"末行"}};
    // The grid starts at C3 and the second sheet gets none. The answer begins at the first used
    // cell, so the offset is gone from the table: C3 comes back as row 0, column 0.
    book(L"行情表.dvbook", {L"从C3", L"空表"}, {cells}, 3, 3);
    const struct
    {
        const char* label;
        std::wstring workbook, sheet;
        int32_t value;
        Grid expected;
    } cases[] = {
        {"used range from C3", L"行情表.dvbook", L"从C3", 0, cells},
        {"empty sheet: one empty cell", L"行情表.dvbook", L"空表", 0, {{L""}}},
        {"sheet not open", L"行情表.dvbook", L"从c3", DVSheet_ExcelOperator::ANSWER_FAILED, {}},
        {"workbook not open", L"其他.dvbook", L"从C3", DVSheet_ExcelOperator::ANSWER_FAILED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        settle();
        m_master.Clear();
        const ClientDBRequest request{c.workbook, c.sheet, "TRANSMIT_MASTER"};
        m_operator->GetContent(request, changes());
        // Compared before the next case overwrites the block. In the failed cases this also shows
        // that the cells of the case before are gone.
        EXPECT_EQ(table(), c.expected);
        const auto got = replies(AIMLOOP_CONTENT);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].value, c.value);
        const ClientDBRequest echoed = PayloadOf<ClientDBRequest>(got[0]);
        EXPECT_EQ(echoed.database, request.database);
        EXPECT_EQ(echoed.sheet, request.sheet);
        EXPECT_EQ(echoed.server, request.server);
    }
}

// The row count the answer set, read while it runs on another thread: the
// writer's plain store is the signal, so the sanitizer is told to look away.
__attribute__((no_sanitize("thread"))) uint32_t rowCountNow(const RelaySharedBlock* block)
{
    // The atomic load makes the waiting loops read memory on each turn; with a plain read the
    // compiler could load the value once and spin for ever.
    return __atomic_load_n(&block->rowCount, __ATOMIC_ACQUIRE);
}

// The two halves draw the line between an error inside a cell, which is an ordinary value shown as
// an empty text, and an error from reading the sheet, which fails the answer.
TEST_F(DVSheet_ExcelOperatorTest, OnlyErrorValuesBecomeEmptyTextsAndASheetGoneMidAnswerFailsIt)
{
    Ref<Workbook> b = book(L"行情表.dvbook", {L"留", L"大表"});
    Ref<Sheets> sheets = b->GetWorksheets().value;
    Ref<Range> kept = QueryAs<Worksheet>(sheets->ItemByName(L"留").value.get(), InterfaceId::Worksheet)->GetCells().value;
    ASSERT_TRUE(Succeeded(kept->SetItem(1, 1, Variant::FromError(RESULT_VALUE_ERROR))));
    ASSERT_TRUE(Succeeded(kept->SetItem(1, 2, Variant::FromText(L"值"))));
    m_operator->GetContent({L"行情表.dvbook", L"留", "TRANSMIT_MASTER"}, changes());
    // The error cell still counts towards the used range, so the text beside it stays in the
    // second column.
    EXPECT_EQ(table(), (Grid{{L"", L"值"}}));
    auto got = replies(AIMLOOP_CONTENT);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 0);

    // A range of 320,000 cells, deleted as soon as its counts are set.
    Ref<Worksheet> big = QueryAs<Worksheet>(sheets->ItemByName(L"大表").value.get(), InterfaceId::Worksheet);
    ASSERT_TRUE(Succeeded(big->GetCells().value->SetItem(1, 1, Variant::FromText(L"首"))));
    // Two cells are enough: the used range spans from row 1, column 1 to row 20000, column 16,
    // which is 20000 × 16 = 320,000 cells and keeps the answer busy while the sheet is deleted.
    ASSERT_TRUE(Succeeded(big->GetCells().value->SetItem(20000, 16, Variant::FromText(L"末"))));
    // The test gives up its own reference before the answer starts and looks the sheet up again by
    // name to delete it.
    big = Ref<Worksheet>();
    settle();
    m_master.Clear();
    // The answer above left a row count of 1, which would end the wait below before the second
    // answer had begun.
    block()->rowCount = 0;
    // Read here and not in the thread, as a relay's request would carry it: the number belongs to
    // the moment of asking.
    const uint32_t seen = changes();
    std::thread answering([&] { m_operator->GetContent({L"行情表.dvbook", L"大表", "TRANSMIT_MASTER"}, seen); });
    while (rowCountNow(block()) == 0)
        std::this_thread::yield();
    ASSERT_TRUE(Succeeded(sheets->ItemByName(L"大表").value->Delete()));
    answering.join();
    // Failed, counts 0: never a table of empty cells given as the sheet's.
    got = replies(AIMLOOP_CONTENT);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, DVSheet_ExcelOperator::ANSWER_FAILED);
    // The counts were already set when the sheet went, so the failing answer has to take them back
    // to 0.
    EXPECT_EQ(block()->rowCount, 0u);
    EXPECT_EQ(block()->columnCount, 0u);
}

// Uses an operator of its own whose lease carries a shared lock on the channel, and shows that an
// exclusive lock is not granted while an answer is being written.
TEST_F(DVSheet_ExcelOperatorTest, ClosingTheChannelWaitsForTheAnswerUnderWay)
{
    // The channel's mutex as the attendant lends it: shared to the answer,
    // exclusive to the close that unmaps the block.
    std::shared_mutex channel;
    // The block is handed out together with the shared lock, so the lock lasts as long as the
    // lease does. The mutex is declared first and therefore outlives the operator.
    DVSheet_ExcelOperator leasing(
        &m_master, m_app.get(), m_sheet.get(),
        [&] { return RelayBlockLease(block(), std::shared_lock<std::shared_mutex>(channel)); }, dir());
    leasing.TEST_SetProcessId(OUR_PID);
    Ref<Workbook> b = book(L"行情表.dvbook", {L"大表"});
    Ref<Range> cells =
        QueryAs<Worksheet>(b->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet)->GetCells().value;
    ASSERT_TRUE(Succeeded(cells->SetItem(1, 1, Variant::FromText(L"首"))));
    ASSERT_TRUE(Succeeded(cells->SetItem(20000, 16, Variant::FromText(L"末"))));
    block()->rowCount = 0;
    const uint32_t seen = changes();
    std::thread answering([&] { leasing.GetContent({L"行情表.dvbook", L"大表", "TRANSMIT_MASTER"}, seen); });
    // A row count other than 0 means the answer has its lease and has begun to write, so the close
    // below really competes with it.
    while (rowCountNow(block()) == 0)
        std::this_thread::yield();
    {
        // As the master's thread handling the relay's confirmation: the close
        // gets the mutex only once the answer is whole.
        std::unique_lock<std::shared_mutex> closing(channel);
        // Read while the exclusive lock is held. Had the lock been granted early, the last of the
        // 320,000 cells would still be missing.
        Grid got = table();
        ASSERT_EQ(got.size(), 20000u);
        EXPECT_EQ(got[0][0], L"首");
        // Indexes from 0: this is the cell written above at row 20000, column 16.
        EXPECT_EQ(got[19999][15], L"末");
    }
    // The exclusive lock ended with its scope, so the answering thread cannot be kept waiting for
    // the mutex while this thread waits for it.
    answering.join();
    const auto got = replies(AIMLOOP_CONTENT);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 0);
}

// An answer that comes too late must neither write to the block nor post anything, since both
// would be taken as the reply to the newer request.
TEST_F(DVSheet_ExcelOperatorTest, AnExchangeTheRelayGaveUpGetsNoAnswer)
{
    book(L"行情表.dvbook", {L"表"}, {{{L"x"}}});
    const uint32_t seen = changes();
    // The relay timed out and asked again: the lock is ours, but not the same take.
    SegmentLock::Release(block()->lock, OUR_PID);
    // Taken again under the same process id, so the owner alone would not tell the two exchanges
    // apart; the change counter differs from the one in seen.
    ASSERT_TRUE(SegmentLock::Take(block()->lock, OUR_PID, 2, 0));
    // A mark no answer here would leave: the workbook has one sheet with one cell, so any table
    // written would replace the 9.
    block()->rowCount = 9;
    m_operator->GetContent({L"行情表.dvbook", L"表", "TRANSMIT_MASTER"}, seen);
    m_operator->GetWorkbooks(seen);
    m_operator->GetWorksheets(L"行情表.dvbook", seen);
    // This workbook does not exist, so the failing path is covered too: it must be just as silent
    // and not post ANSWER_FAILED.
    m_operator->GetContent({L"无", L"表", "TRANSMIT_MASTER"}, seen);
    EXPECT_EQ(total(), 0u);
    EXPECT_EQ(block()->rowCount, 9u);
}

// Scan compares the open workbooks and their sheets with what the scan before saw, and posts a
// notice for a difference.
TEST_F(DVSheet_ExcelOperatorTest, ScanNoticesChangedSets)
{
    m_operator->Scan();
    EXPECT_EQ(total(), 0u);
    Ref<Workbook> b = book(L"行情表.dvbook", {L"A"});
    m_operator->Scan();
    // A workbook seen for the first time gives the workbook notice alone; its sheets are not
    // announced as a change on top.
    EXPECT_EQ(count(AIMLOOP_WORKBOOK_CHANGE), 1u);
    EXPECT_EQ(count(AIMLOOP_WORKSHEET_CHANGE), 0u);
    m_operator->Scan();
    // The second scan found the same sets, so the total stays at the 1 notice of the first.
    EXPECT_EQ(total(), 1u);

    settle();
    m_master.Clear();
    Ref<Sheet> added = b->GetWorksheets().value->Add(SheetType::Worksheet, true).value;
    // The added sheet is noticed here under its default name, so the rename that follows is a
    // change of its own and makes the second notice.
    m_operator->Scan();
    ASSERT_TRUE(Succeeded(added->SetName(L"a")));  // differs from "A" in case only
    m_operator->Scan();
    const auto notices = replies(AIMLOOP_WORKSHEET_CHANGE);
    ASSERT_EQ(notices.size(), 2u);
    for (const RecordedMessage& m : notices)
        EXPECT_EQ(PayloadOf<std::wstring>(m), L"行情表.dvbook");
    EXPECT_EQ(count(AIMLOOP_WORKBOOK_CHANGE), 0u);
}

// Follows one local copy through its life: made, filled, rewritten, joined by a second sheet, and
// closed. CreateWorkbooks makes the workbook and its sheet, SynDB fills the cells, so the first
// has to come before the second.
TEST_F(DVSheet_ExcelOperatorTest, LocalCopiesAreMadeOnceAndFollowTheSource)
{
    // The local name is the remote one, an @, the address with its dots turned into underscores,
    // and .xls. The address is part of it so that equal names from two machines stay apart.
    const std::wstring local = L"行情表.dvbook@127_0_0_1.xls";
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", {{L"a", L"b"}, {L"c", L"d"}, {L"e", L"f"}});
    const int32_t before = books()->Count().value;
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    // The second call finds the copy open and still succeeds, which is why the count rises by 1
    // and not by 2.
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    EXPECT_EQ(books()->Count().value, before + 1);
    Ref<Workbook> copy = books()->ItemByName(local).value;
    ASSERT_TRUE(copy);
    struct stat st;
    EXPECT_EQ(::stat(m_operator->Copies().PathOf(local).c_str(), &st), 0);
    EXPECT_EQ(QString::fromStdString(copy->FullName().value).toStdString(), m_operator->Copies().PathOf(local));

    ASSERT_TRUE(m_operator->SynDB());
    EXPECT_EQ(used(local, L"小表"), (Grid{{L"a", L"b"}, {L"c", L"d"}, {L"e", L"f"}}));

    // A cell the user wrote beside the copy is never touched.
    Ref<Worksheet> sheet =
        QueryAs<Worksheet>(copy->GetWorksheets().value->ItemByName(L"小表").value.get(), InterfaceId::Worksheet);
    // Column 4 lies outside the two columns of the fetched table.
    ASSERT_TRUE(Succeeded(sheet->GetCells().value->SetItem(1, 4, Variant::FromText(L"mine"))));
    // At the source: a cell changed, one emptied, the last row removed.
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", {{L"A", L""}, {L"c", L"d"}});
    ASSERT_TRUE(m_operator->SynDB());
    // The third row held e and f; both were emptied, so the used range ends at row 2. It is 4
    // columns wide because of the user's cell, and b became an empty text.
    EXPECT_EQ(used(local, L"小表"), (Grid{{L"A", L"", L"", L"mine"}, {L"c", L"d", L"", L""}}));

    // A second sheet of the same remote workbook joins the same local workbook.
    fetched("127.0.0.1", L"行情表.dvbook", L"大表", {{L"1"}});
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    ASSERT_TRUE(m_operator->SynDB());
    EXPECT_EQ(books()->Count().value, before + 1);
    EXPECT_EQ(used(local, L"大表"), (Grid{{L"1"}}));

    // The same sheet from another address is another copy.
    fetched("10.0.0.5", L"行情表.dvbook", L"大表", {{L"2"}});
    ASSERT_TRUE(m_operator->CreateWorkbooks("10.0.0.5", L"行情表.dvbook"));
    EXPECT_EQ(books()->Count().value, before + 2);

    // SynDB does not open the copy again by itself. The names are set back to the first address
    // below, since SynDB works on the sheet fetched last and the copy for the other address is
    // still open.
    ASSERT_TRUE(Succeeded(copy->Close()));
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", {{L"x"}});
    EXPECT_FALSE(m_operator->SynDB());
}

// Counts the application's change events.
class ChangeCounter final : public RefCounted<Dispatch>
{
public:
    // Both ids are answered with this same object: the plain dispatch interface, and the events
    // interface the sink is connected for.
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant*) override
    {
        // Other events are accepted as well but not counted, so opening a workbook or adding a
        // sheet does not disturb the numbers.
        if (id == EVENT_SHEET_CHANGE)
            ++m_changes;
        return RESULT_OK;
    }
    // The changes delivered since the last call.
    int Take(Application* app)
    {
        // Events wait in the application until they are delivered, so they are delivered first;
        // reading the counter alone would miss the latest writes.
        app->DeliverEvents();
        return std::exchange(m_changes, 0);
    }

private:
    int m_changes = 0;  // application thread only
};

// A sink advised to the application's events while it lives.
class ChangeWatch
{
public:
    // Each step may fail, and each failure leaves the cookie at COOKIE_NONE. A constructor cannot
    // use ASSERT, so tests check Advised() straight after.
    ChangeWatch(Application* app, Dispatch* sink)
    {
        auto container = QueryAs<ConnectionPointContainer>(app, InterfaceId::ConnectionPointContainer);
        ConnectionPoint* point = nullptr;
        // The point comes back with a reference already counted for the caller; adopting it takes
        // that one over instead of adding another that nobody would release.
        if (container && container->FindConnectionPoint(InterfaceId::ApplicationEvents, &point) == RESULT_OK)
            m_events = Ref<ConnectionPoint>::Adopt(point);
        if (m_events && m_events->Advise(sink, &m_cookie) != RESULT_OK)
            m_cookie = COOKIE_NONE;
    }
    // Tests declare the watch after the counter, so the sink is disconnected before its last
    // reference here goes, and before TearDown shuts the application down.
    ~ChangeWatch()
    {
        if (m_cookie != COOKIE_NONE) {
            EXPECT_EQ(m_events->Unadvise(m_cookie), RESULT_OK);
        }
    }
    bool Advised() const { return m_cookie != COOKIE_NONE; }

private:
    Ref<ConnectionPoint> m_events;
    ConnectionCookie m_cookie = COOKIE_NONE;
};

// Counts the change events of each rewrite, to show that SynDB writes the cells that differ and
// leaves the others alone.
TEST_F(DVSheet_ExcelOperatorTest, ARefreshWritesOnlyTheCellsThatChanged)
{
    Ref<ChangeCounter> counter(new ChangeCounter);
    ChangeWatch watch(m_app.get(), counter.get());
    ASSERT_TRUE(watch.Advised());

    const std::wstring local = L"行情表.dvbook@127_0_0_1.xls";
    const Grid first = {{L"a", L"b"}, {L"c", L"d"}, {L"e", L"f"}};
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", first);
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    // Drops whatever making the copy caused, so the first tick counts the writes of SynDB and
    // nothing else.
    counter->Take(m_app.get());
    const struct
    {
        const char* label;
        Grid source;
        int changes;
        Grid copy;
    } ticks[] = {
        {"first rewrite", first, 6, first},
        {"nothing changed", first, 0, first},
        {"one changed, one emptied", {{L"a", L"B"}, {L"c", L""}, {L"e", L"f"}}, 2,
         {{L"a", L"B"}, {L"c", L""}, {L"e", L"f"}}},
        {"the emptied one back", first, 2, first},
    };
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.label);
        fetched("127.0.0.1", L"行情表.dvbook", L"小表", tick.source);
        ASSERT_TRUE(m_operator->SynDB());
        // The first rewrite fills 3 × 2 = 6 cells. Changing b to B and emptying d makes 2, and
        // undoing both makes 2 again.
        EXPECT_EQ(counter->Take(m_app.get()), tick.changes);
        EXPECT_EQ(used(local, L"小表"), tick.copy);
    }
    // The user's entry stays a change even when the value does not.
    Ref<Worksheet> sheet = QueryAs<Worksheet>(
        books()->ItemByName(local).value->GetWorksheets().value->ItemByName(L"小表").value.get(), InterfaceId::Worksheet);
    // The cell already holds this text and still gives an event. So the counter sees writes, not
    // differences, and a 0 above means that nothing was written.
    ASSERT_TRUE(Succeeded(sheet->GetCells().value->SetItem(1, 1, Variant::FromText(L"a"))));
    EXPECT_EQ(counter->Take(m_app.get()), 1);
}

// A rewrite that found every cell as it was is not compared again while
// neither the fetched table nor the copy's cells changed; any change to
// either is still seen.
TEST_F(DVSheet_ExcelOperatorTest, AnUnchangedRefreshMissesNoChange)
{
    Ref<ChangeCounter> counter(new ChangeCounter);
    ChangeWatch watch(m_app.get(), counter.get());
    ASSERT_TRUE(watch.Advised());

    const std::wstring local = L"行情表.dvbook@127_0_0_1.xls";
    const Grid first = {{L"a", L"b"}, {L"10.8", L"d"}, {L"e", L"f"}};
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", first);
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    // Looks the sheet up by name on each call instead of keeping a reference, and works as soon as
    // CreateWorkbooks has made the copy.
    auto copyCells = [&] {
        return QueryAs<Worksheet>(
                   books()->ItemByName(local).value->GetWorksheets().value->ItemByName(L"小表").value.get(),
                   InterfaceId::Worksheet)
            ->GetCells()
            .value;
    };
    // The first two cells' offsets swapped: the same texts, other cells.
    const auto swapFirstTwo = [](RelaySharedBlock& b) { std::swap(b.cells[0], b.cells[1]); };
    const Grid swapped = {{L"b", L"a"}, {L"10.8", L"d"}, {L"e", L"f"}};
    // Its first column alone, the texts and the first column's offsets as they were.
    const auto oneColumn = [](RelaySharedBlock& b) { b.columnCount = 1; };
    // B replaces b and, in the next grid, 10.9 replaces 10.8: the lengths and offsets of the texts
    // stay the same, so a check that looked at sizes or positions alone would miss the change.
    const Grid changed = {{L"a", L"B"}, {L"10.8", L"d"}, {L"e", L"f"}};
    const Grid changedNumber = {{L"a", L"B"}, {L"10.9", L"d"}, {L"e", L"f"}};
    // Read row by row this is the same run of six texts as in first, a, b, 10.8, d, e, f, but as 2
    // × 3 instead of 3 × 2. Only the counts tell the two tables apart.
    const Grid wide = {{L"a", L"b", L"10.8"}, {L"d", L"e", L"f"}};
    const struct
    {
        const char* label;
        Grid source;
        std::function<void(RelaySharedBlock&)> alter;
        std::function<void()> before;  // what the user does first (its own events not counted)
        // Writes expected from SynDB. Going from the single column a, 10.8, e to the wide grid
        // gives 6: a stays, five cells get a new text, and the e in row 3 is emptied.
        int changes;
        Grid copy;
    } ticks[] = {
        {"first rewrite", first, {}, {}, 6, first},
        {"the same: compared", first, {}, {}, 0, first},
        {"the same again", first, {}, {}, 0, first},
        {"the user typed over a cell", first, {}, [&] { copyCells()->SetItem(2, 1, Variant::FromText(L"x")); }, 1,
         first},
        {"the user wrote a cell's own value", first, {}, [&] { copyCells()->SetItem(1, 1, Variant::FromText(L"a")); },
         0, first},
        {"the user typed beside the table", first, {}, [&] { copyCells()->SetItem(9, 9, Variant::FromText(L"mine")); },
         0, first},
        {"settled after the user", first, {}, {}, 0, first},
        {"the user cleared a number", first, {}, [&] { copyCells()->SetItem(2, 1, Variant()); }, 1, first},
        {"settled again", first, {}, {}, 0, first},
        {"one text of the same length changed", changed, {}, {}, 1, changed},
        // After a rewrite that wrote, only the cells of another text and the
        // cells written since are read again.
        {"the user typed over a cell after a rewrite", changed, {},
         [&] { copyCells()->SetItem(1, 1, Variant::FromText(L"x")); }, 1, changed},
        {"a number of the same length changed after a rewrite", changedNumber, {}, {}, 1, changedNumber},
        {"the user cleared a cell after a rewrite", changedNumber, {}, [&] { copyCells()->SetItem(3, 2, Variant()); },
         1, changedNumber},
        {"the user wrote a cell's own value after a rewrite", changedNumber, {},
         [&] { copyCells()->SetItem(3, 1, Variant::FromText(L"e")); }, 0, changedNumber},
        {"back to the changed text", changed, {}, {}, 1, changed},
        {"settled on it", changed, {}, {}, 0, changed},
        {"the number changed", changedNumber, {}, {}, 1, changedNumber},
        {"settled on that", changedNumber, {}, {}, 0, changedNumber},
        {"back to the first", first, {}, {}, 2, first},
        {"settled on the first", first, {}, {}, 0, first},
        {"the same offsets' texts in another order", first, swapFirstTwo, {}, 2, swapped},
        {"settled on them", first, swapFirstTwo, {}, 0, swapped},
        {"and back", first, {}, {}, 2, first},
        {"settled on the first once more", first, {}, {}, 0, first},
        {"a column fewer over the same texts", first, oneColumn, {}, 3, {{L"a"}, {L"10.8"}, {L"e"}}},
        {"settled on one column", first, oneColumn, {}, 0, {{L"a"}, {L"10.8"}, {L"e"}}},
        {"the same texts in another shape", wide, {}, {}, 6, wide},
        {"settled on the shape", wide, {}, {}, 0, wide},
        {"a row less", {wide[0]}, {}, {}, 3, {wide[0]}},
        {"settled on one row", {wide[0]}, {}, {}, 0, {wide[0]}},
        {"nothing at all", {}, {}, {}, 3, {{L""}}},
        {"nothing again", {}, {}, {}, 0, {{L""}}},
        {"the first again", first, {}, {}, 6, first},
    };
    counter->Take(m_app.get());
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.label);
        // The user's own write is delivered and dropped before the rewrite, so it is not mistaken
        // for one of SynDB's.
        if (tick.before) {
            tick.before();
            counter->Take(m_app.get());
        }
        // The table is fetched anew in each tick, also when its texts are the same, so "unchanged"
        // has to be recognised by content and not by the absence of a fetch.
        fetched("127.0.0.1", L"行情表.dvbook", L"小表", tick.source, tick.alter);
        ASSERT_TRUE(m_operator->SynDB());
        EXPECT_EQ(counter->Take(m_app.get()), tick.changes);
        Grid copy = used(local, L"小表");
        // The cell at row 9, column 9 stretches the used range to 9 × 9, so it is checked by
        // itself and then cleared; the comparison below can then use the plain grid.
        if (tick.label == std::string("the user typed beside the table")) {
            // Their own cell stays; the table is as it was.
            ASSERT_EQ(copy.size(), 9u);
            EXPECT_EQ(copy[8][8], L"mine");
            ASSERT_TRUE(Succeeded(copyCells()->SetItem(9, 9, Variant())));
            // Clearing the cell is an event too and would be counted in the next tick.
            counter->Take(m_app.get());
            copy = used(local, L"小表");
        }
        EXPECT_EQ(copy, tick.copy);
    }

    // A new copy of the same name is written whole, settled or not before.
    ASSERT_TRUE(m_operator->SynDB());
    // Closing the copy takes its cells away while the fetched table stays as it was. What was
    // remembered about the old copy must not make SynDB skip the new one.
    ASSERT_TRUE(Succeeded(books()->ItemByName(local).value->Close()));
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    counter->Take(m_app.get());
    ASSERT_TRUE(m_operator->SynDB());
    // All 3 × 2 cells are written again, although the source has not changed since the rewrite
    // before.
    EXPECT_EQ(counter->Take(m_app.get()), 6);
    EXPECT_EQ(used(local, L"小表"), first);
}

// The wire carries texts: a text that a number cell shows for its value
// comes back a number in the copy (right-aligned, summed by formulas); any
// other stays text. A copy's earlier text of a number becomes the number, and
// a second rewrite finds every cell as it is.
TEST_F(DVSheet_ExcelOperatorTest, NumbersOfTheSourceAreNumbersInTheCopy)
{
    Ref<ChangeCounter> counter(new ChangeCounter);
    ChangeWatch watch(m_app.get(), counter.get());
    ASSERT_TRUE(watch.Advised());

    // The rule is a round trip: a text becomes a number if a cell holding that number would show
    // exactly the same text. So 10.8 is a number, but 10.80 and 007 would come back as 10.8 and 7
    // and stay text. The same goes for 1e-05, which is a number, and 0.00001, which is not.
    const struct
    {
        const wchar_t* text;
        VariantKind kind;
        // Compared for the Double rows alone; in the Text rows the 0 is a filler.
        double number;
    } cells[] = {
        {L"10.8", VariantKind::Double, 10.8},
        {L"600000", VariantKind::Double, 600000},
        {L"-3.5", VariantKind::Double, -3.5},
        {L"0", VariantKind::Double, 0},
        {L"0.0001", VariantKind::Double, 0.0001},
        {L"123456789012345", VariantKind::Double, 123456789012345.0},
        {L"1e+21", VariantKind::Double, 1e21},
        {L"007", VariantKind::Text, 0},
        {L"10.80", VariantKind::Text, 0},
        {L"-0", VariantKind::Text, 0},
        {L"1.5%", VariantKind::Text, 0},
        {L"1E5", VariantKind::Text, 0},
        {L"1e-05", VariantKind::Double, 1e-05},
        {L"0.00001", VariantKind::Text, 0},
        {L"1234567890123456", VariantKind::Text, 0},
        {L"inf", VariantKind::Text, 0},
        {L" 12", VariantKind::Text, 0},
        {L"+12", VariantKind::Text, 0},
        {L"TRUE", VariantKind::Text, 0},
        {L"行情", VariantKind::Text, 0},
    };
    // One row with a column for each case, so case i is found at row 1, column i + 1.
    Grid source(1);
    for (const auto& cell : cells)
        source[0].push_back(cell.text);
    const std::wstring local = L"行情表.dvbook@127_0_0_1.xls";
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", source);
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    Ref<Range> copy = QueryAs<Worksheet>(
                          books()->ItemByName(local).value->GetWorksheets().value->ItemByName(L"小表").value.get(),
                          InterfaceId::Worksheet)
                          ->GetCells()
                          .value;
    // An earlier rewrite that kept the number as text.
    ASSERT_TRUE(Succeeded(copy->SetItem(1, 1, Variant::FromText(L"10.8"))));
    counter->Take(m_app.get());
    ASSERT_TRUE(m_operator->SynDB());
    // One write for each cell. That includes the first, which already showed 10.8 but as text: the
    // kind of the value counts as a difference, not just what it shows.
    EXPECT_EQ(counter->Take(m_app.get()), static_cast<int>(std::size(cells)));
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        SCOPED_TRACE(QString::fromWCharArray(cells[i].text).toStdString());
        // Item hands back the cell as an object inside a variant, so it is asked for its Range
        // interface before the value can be read. The value is needed here because the shown text
        // is the same for both kinds.
        const Variant value = QueryAs<Range>(copy->Item(1, static_cast<int32_t>(i) + 1).value.Object().get(),
                                             InterfaceId::Range)
                                  ->Value()
                                  .value;
        ASSERT_EQ(value.Kind(), cells[i].kind);
        if (cells[i].kind == VariantKind::Double)
            EXPECT_EQ(value.Double(), cells[i].number);
        else
            EXPECT_EQ(value.Text(), cells[i].text);
    }
    // Shown as text, numbers and texts alike match the source.
    EXPECT_EQ(used(local, L"小表"), source);
    ASSERT_TRUE(m_operator->SynDB());
    EXPECT_EQ(counter->Take(m_app.get()), 0);
    // Served again, the copy answers the source's texts.
    m_operator->GetContent({local, L"小表", "TRANSMIT_MASTER"}, changes());
    EXPECT_EQ(table(), source);
    ASSERT_EQ(replies(AIMLOOP_CONTENT).size(), 1u);
}

// What SynDB remembers of the cells it filled belongs to one open workbook. Two sheets are used
// because the copy is made again through the first, and the second must be forgotten as well.
TEST_F(DVSheet_ExcelOperatorTest, AReopenedCopyForgetsWhatTheClosedOneFilledInEverySheet)
{
    const std::wstring local = L"行情表.dvbook@127_0_0_1.xls";
    // Leaves "old" in A1 of both sheets, so there is something to remember for each of them.
    for (const wchar_t* sheet : {L"小表", L"大表"}) {
        fetched("127.0.0.1", L"行情表.dvbook", sheet, {{L"old"}});
        ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
        ASSERT_TRUE(m_operator->SynDB());
    }
    ASSERT_TRUE(Succeeded(books()->ItemByName(local).value->Close()));
    // Made again, its first sheet first; the second joins the new workbook.
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", {{L"a"}});
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    // A1 is empty at the source now. If the write of "old" were still remembered, SynDB would
    // empty A1 as a cell of its own, and the user's text with it.
    fetched("127.0.0.1", L"行情表.dvbook", L"大表", {{L"", L"2"}});
    ASSERT_TRUE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    // The user's cell where the closed copy had "old": never written here, so it stays.
    Ref<Workbook> copy = books()->ItemByName(local).value;
    Ref<Worksheet> big =
        QueryAs<Worksheet>(copy->GetWorksheets().value->ItemByName(L"大表").value.get(), InterfaceId::Worksheet);
    ASSERT_TRUE(Succeeded(big->GetCells().value->SetItem(1, 1, Variant::FromText(L"mine"))));
    ASSERT_TRUE(m_operator->SynDB());
    EXPECT_EQ(used(local, L"大表"), (Grid{{L"mine", L"2"}}));
}

// Covers the ways making a copy can fail, and whether a workbook is left open in each: yes when
// the save fails, no when the name is refused beforehand.
TEST_F(DVSheet_ExcelOperatorTest, AFailedSaveLeavesTheNewWorkbookOpen)
{
    fetched("127.0.0.1", L"行情表.dvbook", L"小表", {{L"a"}});
    const int32_t before = books()->Count().value;
    // A folder where the copy goes: neither removed nor written over (and,
    // unlike a mode, stops root too).
    const std::string path = m_operator->Copies().PathOf(L"行情表.dvbook@127_0_0_1.xls");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(m_operator->CreateWorkbooks("127.0.0.1", L"行情表.dvbook"));
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The workbook is opened before it is saved, so the failed save leaves one more open; the next
    // check shows that it does not carry the copy's name.
    EXPECT_EQ(books()->Count().value, before + 1);
    EXPECT_FALSE(books()->ItemByName(L"行情表.dvbook@127_0_0_1.xls").value);
    // A name that is no file name is refused before anything opens.
    EXPECT_FALSE(m_operator->CreateWorkbooks("127.0.0.1", std::wstring(300, L'x')));
    // Unchanged, so the 300-character name was turned down before a workbook was added.
    EXPECT_EQ(books()->Count().value, before + 1);
    // Names at the longest the save takes, and one byte over: either saved,
    // or refused before a workbook opens.
    const std::size_t tail = std::string("@127_0_0_1.xls").size();
    for (const std::size_t bytes : {LocalCopyName::MAX_NAME_BYTES, LocalCopyName::MAX_NAME_BYTES + 1}) {
        SCOPED_TRACE(bytes);
        // With the added part the local name is exactly as long as the case says.
        const std::wstring remote(bytes - tail, L'n');
        fetched("127.0.0.1", remote, L"小表", {{L"a"}});
        const int32_t open = books()->Count().value;
        const bool fits = bytes <= LocalCopyName::MAX_NAME_BYTES;
        EXPECT_EQ(m_operator->CreateWorkbooks("127.0.0.1", remote), fits);
        // The longest name that fits opens one workbook; the name one byte longer opens none.
        EXPECT_EQ(books()->Count().value, open + (fits ? 1 : 0));
    }
}

} // namespace

} // namespace DVSheet_ExcelOperator_test
