// The object model as the add-in and the host drive it: used ranges, exact
// names, the sheet limits, closed objects, files, the members by dispatch id,
// connection points, and every change's event with its arguments, on the
// application thread and after the change, also when another thread made it.

#include "SheetModel.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "SheetMembers.h"
#include "TestSupport.h"

namespace SheetModel_test {

namespace {

using namespace sheetapp;
using TestSupport::TempDir;

// Makes the one QCoreApplication of the process on the first call and does nothing on later ones.
// The thread that makes it becomes the application thread, the one RecordingSink compares with, so
// the tests must all run on that thread.
void ensureQtApplication()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and the argv pointer for as long as it lives,
        // so these must be static. Locals would dangle as soon as this function returned.
        static int argc = 1;
        static char name[] = "SheetModel_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);   // lives for the whole program
    }
}

// Asks for the name by dispatch, so it works alike for sheets and workbooks. A null object or a
// failed call gives "?", which then shows up in the compared event text instead of ending the
// test.
std::wstring nameOf(Dispatch* object)
{
    Variant v;
    if (!object || Failed(object->Invoke(MEMBER_NAME, InvokeKind::PropertyGet, {}, &v)))
        return L"?";
    return v.Text();
}

// Writes a range as "row,column rowsxcolumns", counted from 1: C3:E10 becomes "3,3 8x3". An object
// that is no range gives "?".
std::wstring addressOf(Dispatch* range)
{
    auto r = QueryAs<Range>(range, InterfaceId::Range);
    if (!r)
        return L"?";
    return std::to_wstring(r->Row().value) + L"," + std::to_wstring(r->Column().value) + L" "
        + std::to_wstring(r->RowCount().value) + L"x" + std::to_wstring(r->ColumnCount().value);
}

// Records every event as text, with the thread it came on; can cancel closes.
class RecordingSink final : public RefCounted<Dispatch>
{
public:
    // Written into every before-close event this sink gets, so a test sets it before it calls
    // Close and must set it back to let a later Close through.
    bool cancelClose = false;
    std::function<void(DispatchId)> onEvent;

    // One sink class answers both event interfaces, so the same object can be advised on the
    // application's point and on a button's. Advise refuses a sink that does not answer the
    // interface of its point.
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out,
                                     {InterfaceId::Dispatch, InterfaceId::ApplicationEvents,
                                      InterfaceId::CommandBarButtonEvents});
    }

    // Builds the line first and takes the lock only to store it, because naming objects and
    // reading values call back into the model. The arguments are read by position: the sheet,
    // workbook or control comes first, the changed range or the cancel flag second.
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        std::wstring line;
        switch (id) {
        case EVENT_SHEET_ACTIVATE: line = L"activate " + nameOf(args[0].Object().get()); break;
        case EVENT_SHEET_DEACTIVATE: line = L"deactivate " + nameOf(args[0].Object().get()); break;
        case EVENT_SHEET_CALCULATE: line = L"calculate " + nameOf(args[0].Object().get()); break;
        case EVENT_SHEET_CHANGE: {
            // The change is made before the event: the value is there to read.
            Variant value;
            std::wstring text;
            // The value is read back through the range itself, so the line shows what the model
            // holds when the event arrives. A cleared area reads as an empty text, and its line
            // ends after "= ".
            args[1].Object()->Invoke(MEMBER_VALUE, InvokeKind::PropertyGet, {}, &value);
            VariantToText(value, &text);
            line = L"change " + nameOf(args[0].Object().get()) + L" " + addressOf(args[1].Object().get()) + L" = "
                + text;
            break;
        }
        case EVENT_WORKBOOK_BEFORE_CLOSE:
            // The second argument is a reference to a bool. What is written through it is the
            // sink's answer, and true makes Close return RESULT_CANCELLED.
            line = L"before close " + nameOf(args[0].Object().get());
            *args[1].BoolRef() = cancelClose;
            break;
        case EVENT_WORKBOOK_OPEN: line = L"open " + nameOf(args[0].Object().get()); break;
        case EVENT_NEW_WORKBOOK: line = L"new " + nameOf(args[0].Object().get()); break;
        case EVENT_BUTTON_CLICK: {
            // The event carries a plain dispatch object, so the caption needs the control
            // interface. Without it the line is "click ?".
            auto control = QueryAs<CommandBarControl>(args[0].Object().get(), InterfaceId::CommandBarControl);
            line = L"click " + (control ? control->Caption().value : L"?");
            break;
        }
        default: line = L"unknown " + std::to_wstring(id); break;
        }
        {
            // The lock covers the lines and the thread flag together, as an event may come on one
            // thread while another reads them.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
            // The flag sticks: one event on a wrong thread keeps it true for the sink's whole
            // life, and Take does not reset it. A single check at the end of a test therefore
            // covers all its events.
            m_offThread = m_offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        }
        // Called after the lock is released, so the callback may itself call Take or OffThread.
        // The mutex is not recursive, and doing so under the lock would deadlock.
        if (onEvent)
            onEvent(id);
        return RESULT_OK;
    }

    // Hands over the lines and leaves an empty list, so each call returns just the events since
    // the one before.
    std::vector<std::wstring> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    bool OffThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_offThread;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
    bool m_offThread = false;
};

// Gives each test its own application with one recording sink already advised on the application
// events. Tests change the model through app and books, then compare what events_ returns.
class SheetModel_testFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before the model is made, since event delivery and the thread check both
        // rest on the Qt application object.
        ensureQtApplication();
        app = CreateApplication();
        books = app->GetWorkbooks().value;
        auto container = QueryAs<ConnectionPointContainer>(app.get(), InterfaceId::ConnectionPointContainer);
        ASSERT_TRUE(container);
        ConnectionPoint* point = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(InterfaceId::ApplicationEvents, &point), RESULT_OK);
        // The raw pointer from the out parameter goes into a Ref, so the point stays at hand for
        // tests that advise and unadvise further sinks.
        events = Ref<ConnectionPoint>::Adopt(point);
        sink = Ref<RecordingSink>(new RecordingSink);
        ASSERT_EQ(events->Advise(sink.get(), &cookie), RESULT_OK);
    }

    void TearDown() override
    {
        // Runs after a test that shut the application down itself too, so a second Shutdown must
        // do no harm.
        app->Shutdown();
    }

    // Runs what is queued for the application thread before it takes the lines, so events
    // delivered through the queue are included. Tests also call it just to drop the events of
    // their own preparation.
    std::vector<std::wstring> events_()
    {
        QCoreApplication::processEvents();
        return sink->Take();
    }

    // The index counts from 1 within the worksheets alone, so chart sheets do not shift it. The
    // result is null if the object does not answer the worksheet interface.
    Ref<Worksheet> worksheet(Workbook* book, std::int32_t index)
    {
        auto sheet = book->GetWorksheets().value->Item(index).value;
        return QueryAs<Worksheet>(sheet.get(), InterfaceId::Worksheet);
    }

    Ref<Application> app;
    Ref<Workbooks> books;
    Ref<ConnectionPoint> events;
    Ref<RecordingSink> sink;
    // The cookie of the fixture's own sink. Tests compare it with later cookies to see that no two
    // connections share one.
    ConnectionCookie cookie = COOKIE_NONE;
};

TEST_F(SheetModel_testFixture, UsedRangeIsTheBoxOfNonEmptyCells)
{
    auto book = books->Add().value;
    auto sheet = worksheet(book.get(), 1);
    auto cells = sheet->GetCells().value;
    // The steps build on each other, so their order matters. A row of 0 means no write, just a
    // look at the sheet as it is. C3 and E10 span rows 3 to 10 and columns 3 to 5, hence 8x3.
    struct Step {
        const char* label;
        std::int32_t row, column;
        Variant value;
        std::wstring used;
    } steps[] = {
        {"empty sheet: A1 alone", 0, 0, Variant(), L"1,1 1x1"},
        {"one cell at C3", 3, 3, Variant::FromDouble(1), L"3,3 1x1"},
        {"and one at E10", 10, 5, Variant::FromText(L"x"), L"3,3 8x3"},
        {"an empty text is no value", 20, 20, Variant::FromText(L""), L"3,3 8x3"},
        {"C3 cleared", 3, 3, Variant(), L"10,5 1x1"},
        {"the far corner", MAX_ROWS, MAX_COLUMNS, Variant::FromBool(false), L"10,5 1048567x16380"},
        {"all cleared", 10, 5, Variant(), L"1048576,16384 1x1"},
    };
    // With E10 and the far corner filled, the box has 1048576 - 10 + 1 = 1048567 rows and 16384 -
    // 5 + 1 = 16380 columns. False counts as a value there, unlike the empty text. Clearing E10
    // then leaves just the corner, so the box must shrink from its top left as well.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        if (s.row) {
            ASSERT_EQ(cells->SetItem(s.row, s.column, s.value), RESULT_OK);
        }
        auto used = sheet->GetUsedRange().value;
        EXPECT_EQ(addressOf(used.get()), s.used);
    }
    // Rows and Columns count the same rectangle by rows or by columns.
    cells->SetItem(MAX_ROWS, MAX_COLUMNS, Variant());
    // C3 and F4 are opposite corners of the box: rows 3 to 4 make 2, columns 3 to 6 make 4, and
    // all 8 cells count although only two hold a value.
    cells->SetItem(3, 3, Variant::FromDouble(1));
    cells->SetItem(4, 6, Variant::FromDouble(1));
    auto used = sheet->GetUsedRange().value;
    EXPECT_EQ(used->GetRows().value->Count().value, 2);
    EXPECT_EQ(used->GetColumns().value->Count().value, 4);
    EXPECT_EQ(used->Count().value, 8);
    // Item is relative to the range: (1, 1) of C3:F4 is C3.
    std::wstring text;
    EXPECT_EQ(VariantToText(used->Item(1, 1).value, &text), RESULT_OK);
    EXPECT_EQ(text, L"1");
}

// The cell revision: new at every write, whatever it writes, and at no
// read; no two sheets share one; a sheet gone has none.
TEST_F(SheetModel_testFixture, EveryWriteToACellGivesANewRevision)
{
    auto book = books->Add().value;
    auto sheet = worksheet(book.get(), 1);
    auto other = QueryAs<Worksheet>(book->GetWorksheets().value->Add().value.get(), InterfaceId::Worksheet);
    auto cells = sheet->GetCells().value;
    // Starts with the revisions of both sheets, and a size of 2 shows that they differ although
    // neither sheet has been written to.
    std::set<std::uint64_t> seen = {sheet->CellsRevision().value, other->CellsRevision().value};
    EXPECT_EQ(seen.size(), 2u);
    // Run in order on the same cells, so the second write really repeats the first. Writes that
    // change nothing, such as clearing an empty cell, are listed because they must count as well.
    const struct {
        const char* label;
        std::function<ResultCode()> write;
    } writes[] = {
        {"a text", [&] { return cells->SetItem(2, 2, Variant::FromText(L"x")); }},
        {"the same text again", [&] { return cells->SetItem(2, 2, Variant::FromText(L"x")); }},
        {"a number over it", [&] { return cells->SetItem(2, 2, Variant::FromDouble(1)); }},
        {"cleared", [&] { return cells->SetItem(2, 2, Variant()); }},
        {"an empty cell cleared", [&] { return cells->SetItem(3, 3, Variant()); }},
        {"an area set", [&] { return sheet->GetRange(1, 1, 2, 2).value->SetValue(Variant::FromBool(true)); }},
        {"an area's contents cleared", [&] { return sheet->GetRange(1, 1, 2, 2).value->ClearContents(); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.label);
        const std::uint64_t before = sheet->CellsRevision().value;
        ASSERT_EQ(w.write(), RESULT_OK);
        const Outcome<std::uint64_t> after = sheet->CellsRevision();
        ASSERT_TRUE(after);
        // The insert fails for a revision seen at any time before, not just the last one. A scheme
        // that went back to an old number when an old value returned would be caught here.
        EXPECT_TRUE(seen.insert(after.value).second) << after.value << " after " << before;
    }
    // Reads and other sheets' writes leave it.
    const std::uint64_t now = sheet->CellsRevision().value;
    // The results are dropped on purpose: what counts is that asking for them does not move the
    // revision.
    cells->Item(2, 2);
    sheet->GetUsedRange();
    cells->VisitValues([](std::int32_t, std::int32_t, const CellValue&) { return true; });
    ASSERT_EQ(other->GetCells().value->SetItem(1, 1, Variant::FromText(L"y")), RESULT_OK);
    EXPECT_EQ(sheet->CellsRevision().value, now);
    // Another application's new sheet has another one too.
    Ref<Application> second = CreateApplication();
    // The set still holds the first application's revisions, so numbering that began anew for each
    // application would collide here.
    auto far = worksheet(second->GetWorkbooks().value->Add().value.get(), 1);
    EXPECT_TRUE(seen.insert(far->CellsRevision().value).second);
    // The fixture shuts down only its own application, so this one has to be ended here.
    second->Shutdown();
    ASSERT_EQ(book->Close(), RESULT_OK);
    EXPECT_EQ(sheet->CellsRevision().code, RESULT_OBJECT_GONE);
}

// What was written after a revision, so a reader that compared the cells
// then reads only those again; never an answer for a revision the sheet did
// not have or has forgotten.
TEST_F(SheetModel_testFixture, TheAreasWrittenSinceARevisionAreKnown)
{
    auto book = books->Add().value;
    auto sheet = worksheet(book.get(), 1);
    auto other = QueryAs<Worksheet>(book->GetWorksheets().value->Add().value.get(), InterfaceId::Worksheet);
    auto cells = sheet->GetCells().value;
    using Areas = std::vector<std::array<std::int32_t, 4>>;
    // Turns the areas into plain arrays of row, column, rows and columns, which compare with ==.
    // The output is emptied even when the call fails, so no result of an earlier call is left in
    // it.
    auto since = [&](std::uint64_t revision, Areas* out) {
        std::vector<Worksheet::WrittenArea> areas;
        const ResultCode rc = sheet->WrittenSince(revision, &areas);
        out->clear();
        for (const auto& a : areas)
            out->push_back({a.row, a.column, a.rows, a.columns});
        return rc;
    };
    Areas got;
    const std::uint64_t start = sheet->CellsRevision().value;
    ASSERT_EQ(since(start, &got), RESULT_OK);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(cells->SetItem(2, 3, Variant::FromText(L"x")), RESULT_OK);
    // Taken right after the first write. Asking from here must leave that write out and list just
    // the ones that follow.
    const std::uint64_t afterOne = sheet->CellsRevision().value;
    ASSERT_EQ(other->GetCells().value->SetItem(1, 1, Variant::FromText(L"y")), RESULT_OK);
    const std::uint64_t between = other->CellsRevision().value;   // among this sheet's, not its own
    ASSERT_EQ(sheet->GetRange(4, 1, 2, 3).value->ClearContents(), RESULT_OK);
    ASSERT_EQ(cells->SetItem(2, 3, Variant::FromText(L"x")), RESULT_OK);   // the same value: a write still
    ASSERT_EQ(since(start, &got), RESULT_OK);
    // One entry for each write, oldest first and not merged: the cell at 2,3 appears twice because
    // it was written twice, and the area cleared between them keeps its full size.
    EXPECT_EQ(got, (Areas{{2, 3, 1, 1}, {4, 1, 2, 3}, {2, 3, 1, 1}}));
    ASSERT_EQ(since(afterOne, &got), RESULT_OK);
    EXPECT_EQ(got, (Areas{{4, 1, 2, 3}, {2, 3, 1, 1}}));
    ASSERT_EQ(since(sheet->CellsRevision().value, &got), RESULT_OK);
    EXPECT_TRUE(got.empty());
    // Another sheet's revision is not this sheet's, from before its writes or among them.
    EXPECT_EQ(since(start - 1, &got), RESULT_BAD_VALUE);
    EXPECT_EQ(since(between, &got), RESULT_BAD_VALUE);
    // Past its memory of writes the old revisions are refused, the recent kept.
    std::uint64_t recent = 0;
    // The write with i = 250 sets the recent revision, and i = 251 to 299 follow it, which makes
    // the 49 areas expected below. The start revision has 3 + 300 = 303 writes after it. The
    // memory must therefore hold at least 49 writes and fewer than 303 for this test to pass.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(cells->SetItem(1, 1, Variant::FromInt(i)), RESULT_OK);
        if (i == 250)
            recent = sheet->CellsRevision().value;
    }
    EXPECT_EQ(since(start, &got), RESULT_BAD_VALUE);
    ASSERT_EQ(since(recent, &got), RESULT_OK);
    EXPECT_EQ(got.size(), 49u);
    ASSERT_EQ(book->Close(), RESULT_OK);
    // A revision that was good a moment ago now fails for the closed workbook, not as a bad value.
    EXPECT_EQ(since(recent, &got), RESULT_OBJECT_GONE);
}

TEST_F(SheetModel_testFixture, CellsOutsideTheSheetAndBadValuesAreRefused)
{
    auto sheet = worksheet(books->Add().value.get(), 1);
    auto cells = sheet->GetCells().value;
    EXPECT_EQ(cells->Count().code, RESULT_BAD_VALUE);   // 2^34 cells do not fit an int
    EXPECT_EQ(cells->GetRows().value->Count().value, MAX_ROWS);
    EXPECT_EQ(cells->GetColumns().value->Count().value, MAX_COLUMNS);
    EXPECT_EQ(cells->SetItem(MAX_ROWS + 1, 1, Variant::FromInt(1)), RESULT_BAD_INDEX);
    EXPECT_EQ(cells->SetItem(1, MAX_COLUMNS + 1, Variant::FromInt(1)), RESULT_BAD_INDEX);
    EXPECT_EQ(cells->SetItem(0, 1, Variant::FromInt(1)), RESULT_BAD_INDEX);
    EXPECT_EQ(cells->Item(1, 0).code, RESULT_BAD_INDEX);
    // The address A1 is good in these two calls, so it is the value that is refused: not-a-number
    // and an omitted argument cannot be stored in a cell.
    EXPECT_EQ(cells->SetItem(1, 1, Variant::FromDouble(std::nan(""))), RESULT_TYPE_MISMATCH);
    EXPECT_EQ(cells->SetItem(1, 1, Variant::Missing()), RESULT_TYPE_MISMATCH);
    // The range starts on the last row and asks for two, so its start is good and only its end
    // lies outside. A check of the first cell alone would let it through.
    EXPECT_EQ(sheet->GetRange(MAX_ROWS, 1, 2, 1).code, RESULT_BAD_INDEX);
    EXPECT_EQ(sheet->GetRange(1, 1, 0, 1).code, RESULT_BAD_INDEX);
    // By dispatch an index past 32 bits is refused too, not wrapped.
    EXPECT_EQ(cells->Invoke(MEMBER_ITEM, InvokeKind::PropertyGet,
                            {Variant::FromDouble(4294967297.0), Variant::FromInt(1)}, nullptr),
              RESULT_BAD_INDEX);
    EXPECT_EQ(sheet->GetUsedRange().value->Count().value, 1);
}

TEST_F(SheetModel_testFixture, NamesAreExactAndUnique)
{
    auto book = books->Add().value;
    const std::wstring bookName = book->Name().value;
    EXPECT_EQ(bookName, L"Book1");
    EXPECT_TRUE(books->ItemByName(L"Book1"));
    // The lookup compares case, so a name differing only in that finds nothing.
    EXPECT_EQ(books->ItemByName(L"book1").code, RESULT_BAD_INDEX);

    auto sheets = book->GetWorksheets().value;
    auto second = QueryAs<Worksheet>(sheets->Add().value.get(), InterfaceId::Worksheet);
    // All names go to the second sheet in turn, and a refused one leaves the last accepted name in
    // place. "sheet1" is allowed beside "Sheet1" because uniqueness is exact too.
    struct Case {
        const char* label;
        std::wstring name;
        ResultCode code;
    } cases[] = {
        {"taken", L"Sheet1", RESULT_BAD_VALUE},
        {"other case is another name", L"sheet1", RESULT_OK},
        {"Chinese", L"持仓", RESULT_OK},
        {"empty", L"", RESULT_BAD_VALUE},
        {"slash", L"a/b", RESULT_BAD_VALUE},
        {"control character", std::wstring(L"a\nb"), RESULT_BAD_VALUE},
        {"dot", L".", RESULT_BAD_VALUE},
        {"longest", std::wstring(MAX_NAME_UNITS, L'x'), RESULT_OK},
        {"one too long", std::wstring(MAX_NAME_UNITS + 1, L'x'), RESULT_BAD_VALUE},
        {"257 units", std::wstring(257, L'名'), RESULT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(second->SetName(c.name), c.code);
    }
    // Also ties down the limit: the case built from MAX_NAME_UNITS moves with the constant, but
    // 257 units must be accepted and kept whole, so the constant cannot go below 257.
    EXPECT_EQ(second->Name().value, std::wstring(257, L'名'));
    EXPECT_TRUE(sheets->ItemByName(L"Sheet1"));
    EXPECT_EQ(sheets->ItemByName(L"SHEET1").code, RESULT_BAD_INDEX);
}

TEST_F(SheetModel_testFixture, ChartSheetIsNoWorksheet)
{
    auto book = books->Add().value;
    auto all = book->GetSheets().value;
    auto chart = all->Add(SheetType::Chart).value;
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->Type(), SheetType::Chart);
    EXPECT_FALSE(QueryAs<Worksheet>(chart.get(), InterfaceId::Worksheet));
    EXPECT_TRUE(QueryAs<ChartSheet>(chart.get(), InterfaceId::ChartSheet));
    // GetSheets counts both kinds of sheet and GetWorksheets only worksheets, so the two
    // collections differ by the chart.
    EXPECT_EQ(all->Count().value, 2);
    EXPECT_EQ(book->GetWorksheets().value->Count().value, 1);
    EXPECT_EQ(book->GetWorksheets().value->Add(SheetType::Chart).code, RESULT_BAD_VALUE);
    // The last worksheet stays; a chart sheet may go.
    EXPECT_EQ(worksheet(book.get(), 1)->Delete(), RESULT_FAIL);
    // The worksheet above could not be deleted although the chart was still there: the rule counts
    // worksheets, not sheets of any kind.
    EXPECT_EQ(chart->Delete(), RESULT_OK);
    EXPECT_EQ(chart->Name().code, RESULT_OBJECT_GONE);
}

TEST_F(SheetModel_testFixture, EachChangeGivesItsEventInOrder)
{
    auto book = books->Add().value;
    auto sheet1 = worksheet(book.get(), 1);
    auto cells = sheet1->GetCells().value;
    // The second argument makes the new sheet the active one. The later activation of Sheet1
    // depends on it, as it expects Sheet2 to be deactivated first.
    auto sheet2 = book->GetWorksheets().value->Add(SheetType::Worksheet, true).value;
    // Each step starts from the state the one before left. After the rename the calculate lines
    // show the new name, and the last step gives "Book2" because Book1 is still open. Deleting the
    // active sheet reports only the sheet that takes its place, with no deactivate for the one
    // gone.
    struct Step {
        const char* label;
        std::function<ResultCode()> act;
        std::vector<std::wstring> events;
    } steps[] = {
        {"set a cell", [&] { return cells->SetItem(2, 3, Variant::FromDouble(-3.5)); },
         {L"change Sheet1 2,3 1x1 = -3.5"}},
        {"set the same value again", [&] { return cells->SetItem(2, 3, Variant::FromDouble(-3.5)); },
         {L"change Sheet1 2,3 1x1 = -3.5"}},
        {"clear a range",
         [&] { return sheet1->GetRange(1, 1, 5, 5).value->ClearContents(); }, {L"change Sheet1 1,1 5x5 = "}},
        {"activate another sheet", [&] { return sheet1->Activate(); },
         {L"deactivate Sheet2", L"activate Sheet1"}},
        {"activate the active sheet", [&] { return sheet1->Activate(); }, {}},
        {"rename: no event", [&] { return sheet2->SetName(L"持仓"); }, {}},
        {"calculate one sheet", [&] { return sheet1->Calculate(); }, {L"calculate Sheet1"}},
        {"calculate all", [&] { return app->Calculate(); }, {L"calculate Sheet1", L"calculate 持仓"}},
        {"delete the active sheet", [&] { return sheet1->Delete(); }, {L"activate 持仓"}},
        {"new workbook", [&] { return books->Add().code; }, {L"new Book2"}},
    };
    // Drops the events of the workbook and sheet made above, which would otherwise be counted with
    // the first step.
    events_();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        // Stops at the first failed step, since the later ones would start from a wrong state.
        ASSERT_EQ(s.act(), RESULT_OK);
        // The whole list is compared, so an extra event or a changed order fails as much as a
        // missing one. An empty list asserts that nothing was sent.
        EXPECT_EQ(events_(), s.events);
    }
    EXPECT_FALSE(sink->OffThread());
}

TEST_F(SheetModel_testFixture, CloseAsksFirstAndCanBeCancelled)
{
    auto book = books->Add().value;
    auto sheet = worksheet(book.get(), 1);
    events_();
    sink->cancelClose = true;
    // The sink refuses, so the workbook must stay in the collection, and the next Close has to ask
    // again instead of remembering the answer.
    EXPECT_EQ(book->Close(), RESULT_CANCELLED);
    EXPECT_EQ(events_(), std::vector<std::wstring>{L"before close Book1"});
    EXPECT_EQ(books->Count().value, 1);
    sink->cancelClose = false;
    EXPECT_EQ(book->Close(), RESULT_OK);
    EXPECT_EQ(events_(), std::vector<std::wstring>{L"before close Book1"});
    EXPECT_EQ(books->Count().value, 0);
    // Its objects fail from now on.
    EXPECT_EQ(book->Name().code, RESULT_OBJECT_GONE);
    // The Refs still keep these objects alive. What ends with the workbook is their use: each call
    // answers with an error code.
    EXPECT_EQ(sheet->Name().code, RESULT_OBJECT_GONE);
    EXPECT_EQ(sheet->GetUsedRange().code, RESULT_OBJECT_GONE);
    EXPECT_EQ(book->Close(), RESULT_OBJECT_GONE);
    EXPECT_FALSE(app->GetActiveWorkbook().value);
}

TEST_F(SheetModel_testFixture, OtherThreadsCallAndEventsComeOnTheApplicationThread)
{
    auto book = books->Add().value;
    events_();
    // The application thread must run events while the worker works, because Close on the worker
    // waits for a sink here. Joining the worker before running the loop would leave both threads
    // waiting for each other.
    QEventLoop loop;
    // The worker only counts its failures, and the test thread checks the sum after the join.
    std::atomic<int> failures{0};
    std::thread worker([&] {
        // Another thread's objects, asked from the application anew.
        auto workbooks = app->GetWorkbooks().value;
        auto b = workbooks->ItemByName(L"Book1").value;
        auto sheet = QueryAs<Worksheet>(b->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet);
        auto cells = sheet->GetCells().value;
        // Each row is written once with its own number, so the text read when an event arrives is
        // the same however late it comes.
        for (int i = 1; i <= 100; ++i)
            failures += Failed(cells->SetItem(i, 1, Variant::FromInt(i))) ? 1 : 0;
        // A close waits for the application thread's sinks.
        failures += b->Close() == RESULT_OK ? 0 : 1;
        failures += b->Name().code == RESULT_OBJECT_GONE ? 0 : 1;
        // Queued, so quit runs inside the loop on its own thread. A direct call could come before
        // exec had started and be lost, and the loop would then never end.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(failures, 0);
    const auto lines = events_();
    // 100 cell changes and one before-close. Index 99 is the hundredth change, so the checks below
    // show that the order of the writes was kept and that the close came after them.
    ASSERT_EQ(lines.size(), 101U);
    EXPECT_EQ(lines.front(), L"change Sheet1 1,1 1x1 = 1");
    EXPECT_EQ(lines[99], L"change Sheet1 100,1 1x1 = 100");
    EXPECT_EQ(lines.back(), L"before close Book1");
    EXPECT_FALSE(sink->OffThread());
}

TEST_F(SheetModel_testFixture, SavedBookOpensAgainAndAFailedSaveKeepsItOpen)
{
    TempDir dir;
    auto book = books->Add().value;
    auto cells = worksheet(book.get(), 1)->GetCells().value;
    cells->SetItem(3, 3, Variant::FromText(L"行情"));
    cells->SetItem(4, 4, Variant::FromDouble(1e21));
    const std::string path = dir.file("行情表.dvbook");
    ASSERT_EQ(book->SaveAs(path), RESULT_OK);
    // A successful save changes the workbook's name to the file name with its extension, and this
    // new name is what blocks the Open below.
    EXPECT_EQ(book->Name().value, L"行情表.dvbook");
    EXPECT_EQ(book->FullName().value, path);
    // Open while a workbook of that name is open: refused.
    std::string error;
    EXPECT_EQ(books->Open(path, &error).code, RESULT_BAD_VALUE);
    ASSERT_EQ(book->Close(), RESULT_OK);
    events_();
    auto again = books->Open(path, &error);
    ASSERT_TRUE(again) << error;
    // Loading the cells sends no change events, just the one for the opened workbook.
    EXPECT_EQ(events_(), std::vector<std::wstring>{L"open 行情表.dvbook"});
    auto used = worksheet(again.value.get(), 1)->GetUsedRange().value;
    // The values at 3,3 and 4,4 come back at their own places, so the box starts at C3, and its
    // item 2,2 is D4 with the large number.
    EXPECT_EQ(addressOf(used.get()), L"3,3 2x2");
    std::wstring text;
    VariantToText(used->Item(2, 2).value, &text);
    EXPECT_EQ(text, L"1e+21");

    auto fresh = books->Add().value;
    // The folder does not exist, so nothing can be written. The workbook must keep its old name
    // and stay in the collection beside the reopened one, hence the count of 2.
    EXPECT_EQ(fresh->SaveAs(dir.file("no/such/folder/x.xls")), RESULT_IO_ERROR);
    EXPECT_EQ(fresh->Name().value, L"Book2");
    EXPECT_EQ(books->Count().value, 2);
    // The test makes no folder of this name either, yet the answer is a bad value and not a file
    // error: the name is checked against the open workbooks before the file is touched.
    EXPECT_EQ(fresh->SaveAs(dir.file("other/行情表.dvbook")), RESULT_BAD_VALUE);   // the open one's name

    TestSupport::WriteFile(dir.file("bad.dvbook"), "DVBK and then nothing");
    // An unreadable file gives an error code and a text, and must leave no half-opened workbook in
    // the collection.
    auto bad = books->Open(dir.file("bad.dvbook"), &error);
    EXPECT_EQ(bad.code, RESULT_IO_ERROR);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(books->Count().value, 2);
}

TEST_F(SheetModel_testFixture, MembersAnswerByDispatchId)
{
    auto book = books->Add().value;
    worksheet(book.get(), 1)->GetCells().value->SetItem(2, 2, Variant::FromText(L"v"));
    Ref<Dispatch> appDispatch(app.get());
    // Uses EXPECT because an ASSERT may stand only in a function returning void. After a failure
    // it returns whatever the Variant holds, and the test goes on.
    auto get = [](const Ref<Dispatch>& object, DispatchId id, std::vector<Variant> args = {}) {
        Variant out;
        EXPECT_EQ(object->Invoke(id, InvokeKind::PropertyGet, args, &out), RESULT_OK) << id;
        return out;
    };
    const Variant wbs = get(appDispatch, MEMBER_WORKBOOKS);
    EXPECT_EQ(get(wbs.Object(), MEMBER_COUNT).Int(), 1);
    const Variant wb = get(wbs.Object(), MEMBER_ITEM, {Variant::FromInt(1)});
    EXPECT_EQ(get(wb.Object(), MEMBER_NAME).Text(), L"Book1");
    const Variant sheets = get(wb.Object(), MEMBER_WORKSHEETS);
    const Variant sheet = get(sheets.Object(), MEMBER_ITEM, {Variant::FromInt(1)});
    const Variant used = get(sheet.Object(), MEMBER_USED_RANGE);
    // The one filled cell is B2, so the used range has a single row, and its item 1,1 is B2 and
    // not A1.
    EXPECT_EQ(get(get(used.Object(), MEMBER_ROWS).Object(), MEMBER_COUNT).Int(), 1);
    const Variant cell = get(used.Object(), MEMBER_ITEM, {Variant::FromInt(1), Variant::FromInt(1)});
    std::wstring text;
    EXPECT_EQ(VariantToText(cell, &text), RESULT_OK);
    EXPECT_EQ(text, L"v");
    const Variant cells = get(sheet.Object(), MEMBER_CELLS);
    // For a put the new value comes last, after the indexes. Unsigned indexes must be taken as
    // well as signed ones, and the result pointer may be null.
    EXPECT_EQ(cells.Object()->Invoke(MEMBER_ITEM, InvokeKind::PropertyPut,
                                     {Variant::FromUInt(1), Variant::FromUInt(1), Variant::FromText(L"w")}, nullptr),
              RESULT_OK);
    EXPECT_EQ(sheet.Object()->Invoke(MEMBER_NAME, InvokeKind::PropertyPut, {Variant::FromText(L"名")}, nullptr),
              RESULT_OK);
    // A new sheet with every argument omitted; a workbook from an omitted template.
    Variant added;
    // An argument passed as Missing counts as left out, so the kind of sheet falls back to a
    // worksheet.
    EXPECT_EQ(sheets.Object()->Invoke(MEMBER_ADD, InvokeKind::Method,
                                      {Variant::Missing(), Variant::Missing(), Variant::Missing(), Variant::Missing()},
                                      &added),
              RESULT_OK);
    EXPECT_TRUE(QueryAs<Worksheet>(added.Object().get(), InterfaceId::Worksheet));
    EXPECT_EQ(wbs.Object()->Invoke(MEMBER_ADD, InvokeKind::Method, {Variant::Missing()}, &added), RESULT_OK);

    // The kind of call is part of finding a member: a known id with the wrong kind is not found,
    // and so the get of MEMBER_CLOSE does not close the workbook. With id and kind right, a
    // missing argument, a wrong type and a bad value each have their own code.
    struct Bad {
        const char* label;
        Ref<Dispatch> object;
        DispatchId id;
        InvokeKind kind;
        std::vector<Variant> args;
        ResultCode code;
    } bad[] = {
        {"unknown member", appDispatch, 0x7777, InvokeKind::PropertyGet, {}, RESULT_MEMBER_NOT_FOUND},
        {"get of a method", wb.Object(), MEMBER_CLOSE, InvokeKind::PropertyGet, {}, RESULT_MEMBER_NOT_FOUND},
        {"put of a get", wbs.Object(), MEMBER_COUNT, InvokeKind::PropertyPut, {}, RESULT_MEMBER_NOT_FOUND},
        {"item index 0", wbs.Object(), MEMBER_ITEM, InvokeKind::PropertyGet, {Variant::FromInt(0)}, RESULT_BAD_INDEX},
        {"item without index", sheets.Object(), MEMBER_ITEM, InvokeKind::PropertyGet, {}, RESULT_BAD_ARGUMENT_COUNT},
        {"item of a bool ref", sheets.Object(), MEMBER_ITEM, InvokeKind::PropertyGet, {Variant::FromBoolRef(nullptr)},
         RESULT_TYPE_MISMATCH},
        {"name put of a number", sheet.Object(), MEMBER_NAME, InvokeKind::PropertyPut, {Variant::FromInt(1)},
         RESULT_TYPE_MISMATCH},
        {"save as without a name", wb.Object(), MEMBER_SAVE_AS, InvokeKind::Method, {}, RESULT_BAD_ARGUMENT_COUNT},
        {"workbook from a template", wbs.Object(), MEMBER_ADD, InvokeKind::Method, {Variant::FromText(L"t")},
         RESULT_BAD_VALUE},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.label);
        Variant out;
        EXPECT_EQ(b.object->Invoke(b.id, b.kind, b.args, &out), b.code);
    }
}

TEST_F(SheetModel_testFixture, ConnectionPointsKeepCookiesApart)
{
    Ref<RecordingSink> other(new RecordingSink);
    ConnectionCookie second = COOKIE_NONE;
    // A sink may be connected only once to a point, and a refused Advise leaves the cookie as it
    // was.
    EXPECT_EQ(events->Advise(sink.get(), &second), RESULT_ALREADY_CONNECTED);
    EXPECT_EQ(second, COOKIE_NONE);
    ASSERT_EQ(events->Advise(other.get(), &second), RESULT_OK);
    EXPECT_NE(second, cookie);

    // A sink that does not answer the events interface is refused.
    class Plain final : public RefCounted<Dispatch>
    {
    public:
        ResultCode QueryInterface(InterfaceId id, void** out) override
        {
            // The empty list offers no events interface, which is what Advise has to notice.
            return AnswerQuery<Dispatch>(this, id, out, {});
        }
        ResultCode Invoke(DispatchId, InvokeKind, const std::vector<Variant>&, Variant*) override { return RESULT_OK; }
    };
    Ref<Plain> plain(new Plain);
    ConnectionCookie third = COOKIE_NONE;
    EXPECT_EQ(events->Advise(plain.get(), &third), RESULT_NO_INTERFACE);

    books->Add();
    // Called for its queue run before the other sink is read. Both sinks hang on the same point,
    // so one new workbook gives each of them one event.
    events_();
    EXPECT_EQ(other->Take().size(), 1U);
    // The cookie ends with the connection: using it again is an error, and the fixture's own sink
    // stays connected.
    EXPECT_EQ(events->Unadvise(second), RESULT_OK);
    EXPECT_EQ(events->Unadvise(second), RESULT_NOT_CONNECTED);
    EXPECT_EQ(events->Unadvise(COOKIE_NONE), RESULT_NOT_CONNECTED);
    books->Add();
    EXPECT_EQ(events_().size(), 1U);
    EXPECT_TRUE(other->Take().empty());
    auto container = QueryAs<ConnectionPointContainer>(app.get(), InterfaceId::ConnectionPointContainer);
    ConnectionPoint* point = nullptr;
    // The application has no point for button events, as these belong to each button, and the
    // pointer stays null.
    EXPECT_EQ(container->FindConnectionPoint(InterfaceId::CommandBarButtonEvents, &point), RESULT_NO_INTERFACE);
    EXPECT_EQ(point, nullptr);
}

TEST_F(SheetModel_testFixture, MenuButtonsClickOnTheApplicationThread)
{
    auto bar = app->GetCommandBars().value->GetActiveMenuBar().value;
    auto controls = bar->GetControls().value;
    // The second argument marks the control as temporary, which decides at the end of the test
    // whether it outlives the application.
    auto popup = QueryAs<CommandBarPopup>(controls->Add(ControlType::Popup, true).value.get(),
                                          InterfaceId::CommandBarPopup);
    ASSERT_TRUE(popup);
    popup->SetCaption(L"Drovane(&M)");
    auto button = QueryAs<CommandBarButton>(popup->GetControls().value->Add(ControlType::Button, true).value.get(),
                                            InterfaceId::CommandBarButton);
    ASSERT_TRUE(button);
    button->SetCaption(L"注册为数据源");
    EXPECT_EQ(button->SetState(BUTTON_DOWN), RESULT_OK);
    EXPECT_EQ(button->SetState(7), RESULT_BAD_VALUE);
    // The button is its own connection point container, so a sink hears only the buttons it was
    // advised on.
    auto container = QueryAs<ConnectionPointContainer>(button.get(), InterfaceId::ConnectionPointContainer);
    ConnectionPoint* raw = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(InterfaceId::CommandBarButtonEvents, &raw), RESULT_OK);
    auto point = Ref<ConnectionPoint>::Adopt(raw);
    ConnectionCookie c = COOKIE_NONE;
    ASSERT_EQ(point->Advise(sink.get(), &c), RESULT_OK);

    events_();
    EXPECT_EQ(button->Click(), RESULT_OK);
    EXPECT_EQ(events_(), std::vector<std::wstring>{L"click 注册为数据源"});
    QEventLoop loop;
    // The click is made on the worker while the loop runs on the application thread, where the
    // event has to arrive. Quit is queued from the worker after the click, and the join comes
    // after the loop.
    std::thread worker([&] {
        button->Click();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(events_(), std::vector<std::wstring>{L"click 注册为数据源"});
    EXPECT_FALSE(sink->OffThread());
    button->SetEnabled(false);
    // A disabled button refuses the click with an error code.
    EXPECT_EQ(button->Click(), RESULT_FAIL);

    // Temporary controls go with the application; a lasting one stays.
    controls->Add(ControlType::Button, false);
    // The popup and the new button make 2. The button inside the popup is in the popup's own list
    // and is not counted here. After Shutdown the temporary popup is gone and the lasting button
    // is the 1 left.
    EXPECT_EQ(controls->Count().value, 2);
    app->Shutdown();
    EXPECT_EQ(controls->Count().value, 1);
}

} // namespace

} // namespace SheetModel_test
