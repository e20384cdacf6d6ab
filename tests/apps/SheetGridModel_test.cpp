// The host window's grid over a worksheet of the model: it shows the model's
// texts, an edit becomes one cell's change (with its change event) of the
// right kind, the table covers the used range and grows when cells change
// further out without passing the sheet's edge, and a sheet that is gone
// leaves an empty grid that refuses edits instead of failing.

#include "SheetGridModel.h"

#include <cmath>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SheetMembers.h"

namespace SheetGridModel_test {

namespace {

using namespace sheetapp;
using sheethost::SheetGridModel;

// Makes the one QCoreApplication of the process on the first call. Later fixtures find it through
// instance() and leave it alone, since Qt allows one application object at a time.
void ensureQtApplication()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static: locals would dangle once this function returns.
        static int argc = 1;
        static char name[] = "SheetGridModel_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);   // lives for the whole program
    }
}

// Counts the change events, with the last one's range.
class ChangeSink final : public RefCounted<Dispatch>
{
public:
    // Runs on over the sink's whole life and is never reset, so a test compares it with a value
    // taken just before the step it checks.
    int changes = 0;
    std::wstring sheet;
    std::int32_t row = 0, column = 0, rows = 0, columns = 0;

    // Both ids are answered with this same object as a Dispatch, so it can be handed to Advise for
    // the application's events.
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    // Reads the changed sheet from args[0] and the changed range from args[1]. Other events are
    // answered with OK and leave the counters and the last range untouched.
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        if (id != EVENT_SHEET_CHANGE)
            return RESULT_OK;
        ++changes;
        // An argument that is no worksheet gives "?", so a test comparing the name fails on it and
        // no null is dereferenced.
        auto s = QueryAs<Sheet>(args[0].Object().get(), InterfaceId::Worksheet);
        sheet = s ? s->Name().value : L"?";
        auto range = QueryAs<Range>(args[1].Object().get(), InterfaceId::Range);
        if (range) {
            row = range->Row().value;
            column = range->Column().value;
            rows = range->RowCount().value;
            columns = range->ColumnCount().value;
        }
        return RESULT_OK;
    }
};

class SheetGridModel_testFixture : public ::testing::Test
{
protected:
    // Order matters: the Qt application comes first, then the book and its sheet, then the sink.
    // Each ASSERT stops the setup before a null or failed result is used by the next step.
    void SetUp() override
    {
        ensureQtApplication();
        app = CreateApplication();
        book = app->GetWorkbooks().value->Add().value;
        ASSERT_TRUE(book);
        sheet = QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet);
        ASSERT_TRUE(sheet);
        cells = sheet->GetCells().value;
        sink = Ref<ChangeSink>(new ChangeSink);
        auto container = QueryAs<ConnectionPointContainer>(app.get(), InterfaceId::ConnectionPointContainer);
        ConnectionPoint* raw = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(InterfaceId::ApplicationEvents, &raw), RESULT_OK);
        point = Ref<ConnectionPoint>::Adopt(raw);
        ASSERT_EQ(point->Advise(sink.get(), &cookie), RESULT_OK);
        // Delivers what the setup may have queued, so a test starts without events left from it.
        // Tests likewise call this after an edit, before they read the sink.
        app->DeliverEvents();
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT ended SetUp early, and then there may be no connection
        // point to leave.
        if (point)
            point->Unadvise(cookie);
        app->Shutdown();
    }

    // Takes the sheet's one-based row and column, not the grid's zero-based ones. A cell that
    // can't be reached gives an error value, which is not empty and so can't pass for a cleared
    // cell.
    Variant valueAt(std::int32_t row, std::int32_t column)
    {
        auto cell = QueryAs<Range>(cells->Item(row, column).value.Object().get(), InterfaceId::Range);
        return cell ? cell->Value().value : Variant::FromError(RESULT_FAIL);
    }

    Ref<Application> app;
    Ref<Workbook> book;
    Ref<Worksheet> sheet;
    Ref<Range> cells;
    Ref<ChangeSink> sink;
    Ref<ConnectionPoint> point;
    // Filled by Advise and handed back to Unadvise, which ends this one connection.
    ConnectionCookie cookie = COOKIE_NONE;
};

TEST_F(SheetGridModel_testFixture, ShowsTheModelsTextsWithNumbersToTheRight)
{
    // The sheet counts from 1 and grid indexes from 0, so the cell set at (2, 3) is read at
    // index(1, 2) below.
    ASSERT_EQ(cells->SetItem(1, 1, Variant::FromText(L"名称")), RESULT_OK);
    ASSERT_EQ(cells->SetItem(2, 3, Variant::FromDouble(12.5)), RESULT_OK);
    ASSERT_EQ(cells->SetItem(3, 2, Variant::FromBool(true)), RESULT_OK);
    ASSERT_EQ(cells->SetItem(4, 4, Variant::FromDouble(1e21)), RESULT_OK);
    SheetGridModel grid(sheet);
    EXPECT_EQ(grid.data(grid.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("名称"));
    EXPECT_EQ(grid.data(grid.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("12.5"));
    EXPECT_EQ(grid.data(grid.index(1, 2), Qt::EditRole).toString(), QStringLiteral("12.5"));
    EXPECT_EQ(grid.data(grid.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("TRUE"));
    EXPECT_EQ(grid.data(grid.index(3, 3), Qt::DisplayRole).toString(), QStringLiteral("1e+21"));
    EXPECT_EQ(grid.data(grid.index(5, 5), Qt::DisplayRole).toString(), QString());
    // The role's value also carries vertical alignment bits; the mask leaves the horizontal ones
    // for the comparison.
    EXPECT_EQ(grid.data(grid.index(1, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
    EXPECT_EQ(grid.data(grid.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
    // Sections count from 0, so section 27 is the 28th column: 26 single letters, then AA, then
    // AB.
    EXPECT_EQ(grid.headerData(27, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("AB"));
    EXPECT_EQ(grid.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("1"));
    EXPECT_TRUE(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable);
}

// Each edit is one change of that one cell, of the kind its text reads as.
TEST_F(SheetGridModel_testFixture, AnEditIsOneCellsChangeOfTheKindItsTextReadsAs)
{
    // For a Double case only number is compared with the stored value, otherwise only text. The
    // shown text may differ from the typed one: "1e3" is stored as 1000 and shown as "1000".
    struct Case {
        const char* typed;
        VariantKind kind;
        double number;
        const wchar_t* text;
        const char* shown;
    } cases[] = {
        {"12.5", VariantKind::Double, 12.5, L"", "12.5"},
        {"-3", VariantKind::Double, -3, L"", "-3"},
        {"1e3", VariantKind::Double, 1000, L"", "1000"},
        {"abc", VariantKind::Text, 0, L"abc", "abc"},
        {"代码", VariantKind::Text, 0, L"代码", "代码"},
        {"000001", VariantKind::Double, 1, L"", "1"},
        {" 12", VariantKind::Text, 0, L" 12", " 12"},   // blanks kept: a text, as typed
        {"12,5", VariantKind::Text, 0, L"12,5", "12,5"},
        {"inf", VariantKind::Text, 0, L"inf", "inf"},
        {"nan", VariantKind::Text, 0, L"nan", "nan"},
        {"1e999", VariantKind::Text, 0, L"1e999", "1e999"},
    };
    SheetGridModel grid(sheet);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = sink->changes;
        // Every case writes its own row, in grid column 1, which is the sheet's column 2, so no
        // result can come from an earlier case.
        ASSERT_TRUE(grid.setData(grid.index(row, 1), QString::fromUtf8(c.typed), Qt::EditRole));
        app->DeliverEvents();
        EXPECT_EQ(sink->changes, before + 1);
        EXPECT_EQ(sink->sheet, L"Sheet1");
        EXPECT_EQ(sink->row, row + 1);
        EXPECT_EQ(sink->column, 2);
        // One cell means one row by one column, hence a product of 1.
        EXPECT_EQ(sink->rows * sink->columns, 1);
        const Variant stored = valueAt(row + 1, 2);
        EXPECT_EQ(stored.Kind(), c.kind);
        if (c.kind == VariantKind::Double)
            EXPECT_EQ(stored.Double(), c.number);
        else
            EXPECT_EQ(stored.Text(), c.text);
        EXPECT_EQ(grid.data(grid.index(row, 1), Qt::DisplayRole).toString(), QString::fromUtf8(c.shown));
        ++row;
    }
    // An empty text clears the cell, with its change too.
    const int before = sink->changes;
    // Cell (1, 2) still holds 12.5 from the first case, so this clears a filled cell.
    ASSERT_TRUE(grid.setData(grid.index(0, 1), QString(), Qt::EditRole));
    app->DeliverEvents();
    EXPECT_EQ(sink->changes, before + 1);
    EXPECT_TRUE(valueAt(1, 2).IsEmpty());
    // Only edits write: another role changes nothing.
    EXPECT_FALSE(grid.setData(grid.index(0, 2), QStringLiteral("x"), Qt::DisplayRole));
    app->DeliverEvents();
    EXPECT_EQ(sink->changes, before + 1);
}

// The table covers the used range with room beyond it; a change further out
// grows it (rows and columns inserted, the changed cells shown anew), never
// past the sheet's edge, and a range at that edge does not wrap.
TEST_F(SheetGridModel_testFixture, CoversTheUsedRangeAndGrowsUpToTheSheetsEdge)
{
    {
        SheetGridModel empty(sheet);
        EXPECT_EQ(empty.rowCount(), SheetGridModel::MIN_ROWS);
        EXPECT_EQ(empty.columnCount(), SheetGridModel::MIN_COLUMNS);
    }
    // Lies beyond the minimum size in both directions, so the used range plus SPARE decides the
    // size, not MIN_ROWS and MIN_COLUMNS.
    ASSERT_EQ(cells->SetItem(150, 40, Variant::FromText(L"x")), RESULT_OK);
    SheetGridModel grid(sheet);
    EXPECT_EQ(grid.rowCount(), 150 + SheetGridModel::SPARE);
    EXPECT_EQ(grid.columnCount(), 40 + SheetGridModel::SPARE);
    EXPECT_EQ(grid.data(grid.index(149, 39), Qt::DisplayRole).toString(), QStringLiteral("x"));

    // The spies are attached after the grid has its first size, so they record only what
    // cellsChanged causes.
    QSignalSpy rows(&grid, &QAbstractItemModel::rowsInserted);
    QSignalSpy columns(&grid, &QAbstractItemModel::columnsInserted);
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    // The cases build on each other, as the grid keeps its size between them. With a SPARE of 20
    // it starts at 170 by 60. Row 300 gives 320 rows; columns 100 to 104 give 124 and leave the
    // 320 rows alone. At the last cell the spare is cut off at the sheet's edge.
    struct Case {
        std::int32_t row, column, rowCount, columnCount;
        int expectRows, expectColumns;
    } cases[] = {
        {2, 2, 3, 3, 170, 60},                                   // inside: no growth
        {300, 1, 1, 1, 320, 60},                                 // further down
        {1, 100, 1, 5, 320, 124},                                // further right
        {MAX_ROWS, MAX_COLUMNS, 1, 1, MAX_ROWS, MAX_COLUMNS},    // the last cell
        {1, 1, MAX_ROWS, MAX_COLUMNS, MAX_ROWS, MAX_COLUMNS},    // the whole sheet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        changed.clear();
        grid.cellsChanged(c.row, c.column, c.rowCount, c.columnCount);
        EXPECT_EQ(grid.rowCount(), c.expectRows);
        EXPECT_EQ(grid.columnCount(), c.expectColumns);
        // Fatal, because the lines below read the first recorded signal.
        ASSERT_EQ(changed.count(), 1);
        const QModelIndex topLeft = changed[0][0].value<QModelIndex>();
        const QModelIndex bottomRight = changed[0][1].value<QModelIndex>();
        EXPECT_EQ(topLeft.row(), c.row - 1);
        EXPECT_EQ(topLeft.column(), c.column - 1);
        // The last row is start plus count minus 1, then one less for the zero-based index: row
        // 300 with one row gives 299, the whole sheet gives MAX_ROWS - 1.
        EXPECT_EQ(bottomRight.row(), std::min(c.row + c.rowCount - 1, MAX_ROWS) - 1);
        EXPECT_EQ(bottomRight.column(), std::min(c.column + c.columnCount - 1, MAX_COLUMNS) - 1);
    }
    // Rows grow to 320 and then to MAX_ROWS, columns to 124 and then to MAX_COLUMNS. Each growth
    // is a single insertion, however many rows or columns it adds.
    EXPECT_EQ(rows.count(), 2);
    EXPECT_EQ(columns.count(), 2);
    // Ranges no sheet has are ignored.
    changed.clear();
    // In turn: a start before the first row, a range without rows, and a range that ends before
    // the first cell.
    grid.cellsChanged(0, 1, 1, 1);
    grid.cellsChanged(1, 1, 0, 1);
    grid.cellsChanged(-5, -5, 2, 2);
    EXPECT_EQ(changed.count(), 0);
}

// A deleted sheet's grid shows nothing and refuses edits; its name stays.
TEST_F(SheetGridModel_testFixture, AGoneSheetLeavesAnEmptyGridThatRefusesEdits)
{
    ASSERT_EQ(cells->SetItem(1, 1, Variant::FromText(L"x")), RESULT_OK);
    // With a second sheet in the book, the deletion below doesn't take its only one.
    ASSERT_TRUE(book->GetSheets().value->Add(SheetType::Worksheet, true));
    SheetGridModel grid(sheet);
    // Shows that the grid did read the cell, so the missing value later comes from the deletion.
    ASSERT_EQ(grid.data(grid.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("x"));
    ASSERT_EQ(sheet->Delete(), RESULT_OK);
    // Delivers the deletion's own events before the count is taken, so the comparison covers only
    // the refused edit and the reload.
    app->DeliverEvents();
    const int before = sink->changes;
    // Checks isValid and not the text, because toString gives an empty string both for a missing
    // value and for an empty cell.
    EXPECT_FALSE(grid.data(grid.index(0, 0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(grid.setData(grid.index(0, 0), QStringLiteral("y"), Qt::EditRole));
    grid.reload();
    app->DeliverEvents();
    EXPECT_EQ(sink->changes, before);
    EXPECT_EQ(grid.sheetName(), L"Sheet1");
}

// columnName counts from 1, unlike the header's sections. Letters act as digits from 1 to 26 with
// no zero, so the cases sit where a letter carries: 702 = 26 * 26 + 26 is ZZ, and 703 needs a
// third letter. XFD is 24 * 676 + 6 * 26 + 4 = 16384.
TEST(SheetGridModel_testNames, ColumnNamesRunAToZThenTwoAndThreeLetters)
{
    const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                                 {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& c : cases)
        EXPECT_EQ(SheetGridModel::columnName(c.first), QString::fromLatin1(c.second)) << c.first;
}

} // namespace

} // namespace SheetGridModel_test
