/*
 * Writes tables of texts into a shared block and reads them back, to check both sides of its
 * layout: two counts, a grid of offsets, and a text area measured in char16_t units. Each test
 * builds a zeroed Segment, fills it through SharedCellTable and then looks at the raw words or
 * calls the static ReadContent or ReadList on the same block. Content needs Prepare, then PutCell,
 * then SetCounts, while WriteList and SetTooLarge set the counts themselves. The size tests lower
 * dataCapacity before writing; the last test alters a block that has just read well and expects
 * the readers to refuse it.
 */
#include "SharedCellTable.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace SharedCellTable_test {
namespace {

// A whole segment, zeroed without touching its pages; the capacity word
// shrinks the text area so limits are reached with a few cells.
struct Segment
{
    // calloc makes the counts and offsets start at zero, so the body has to set just the capacity.
    // The struct frees this memory in its destructor, so keep it as a plain local and do not copy
    // it.
    Segment() : bytes(static_cast<uint8_t*>(std::calloc(1, RELAY_SEGMENT_BYTES)))
    {
        block()->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
    }
    ~Segment() { std::free(bytes); }
    RelaySharedBlock* block() { return reinterpret_cast<RelaySharedBlock*>(bytes); }
    // Indexes count char16_t units from the start of the text area, the same unit as the offsets
    // in cells, so text()[cells[i]] is the first character of entry i.
    char16_t* text() { return reinterpret_cast<char16_t*>(block()->Area()); }
    uint8_t* bytes;
};

// Narrows each wchar_t to one char16_t. Where wchar_t has 32 bits this holds just for characters
// up to U+FFFF, so keep test texts within that range.
std::u16string u16(const std::wstring& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(SharedCellTableWriter, ContentReadsBackCellByCellFromRowMajorPackedTexts)
{
    Segment segment;
    SharedCellTable table(*segment.block());
    table.Prepare();
    const std::vector<std::wstring> cells = {L"代码", L"", L"600000", L"-3.5", L"浦发银行", L"1e+21"};
    // With two columns, i / 2 is the row and i % 2 the column: i = 3 fills row 1, column 1.
    for (uint32_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(table.PutCell(i / 2, i % 2, u16(cells[i])));
    table.SetCounts(3, 2);
    // Packed: each text right after the previous one's NUL.
    EXPECT_EQ(segment.block()->cells[0], 0u);
    // The first text takes units 0 and 1 and its NUL unit 2, so the next starts at 3. That one is
    // empty and takes just a NUL, so row 1 starts at 4. Rows lie MAX_COLUMNS entries apart in
    // cells, however few columns are used.
    EXPECT_EQ(segment.block()->cells[1], 3u);
    EXPECT_EQ(segment.block()->cells[RelaySharedBlock::MAX_COLUMNS], 4u);
    uint32_t rows = 0, columns = 0;
    std::vector<std::wstring> read;
    std::string error;
    ASSERT_TRUE(SharedCellTable::ReadContent(*segment.block(), rows, columns, read, error)) << error;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(columns, 2u);
    EXPECT_EQ(read, cells);
}

TEST(SharedCellTableWriter, PrepareClearsWhatAnEarlierAnswerLeft)
{
    Segment segment;
    SharedCellTable table(*segment.block());
    table.Prepare();
    // Eight characters long, so that unit 3, checked below, lies inside the old text and can be
    // zero only if Prepare wiped it.
    ASSERT_TRUE(table.PutCell(0, 0, u"一个很长的旧答案"));
    table.SetCounts(1, 1);
    table.Prepare();
    EXPECT_EQ(segment.block()->rowCount, 0u);
    EXPECT_EQ(segment.block()->columnCount, 0u);
    EXPECT_EQ(segment.text()[3], u'\0');
    EXPECT_EQ(table.Position(), 0u);
}

// The size test: offset + 2 x length reaching the capacity is too large,
// even when the characters alone would fit.
TEST(SharedCellTableWriter, SizeTestAtCapacityMinusOneAndAtCapacity)
{
    struct Row
    {
        const char* name;
        uint32_t before;  // units already written
        uint32_t length;
        bool fits;
    };
    const uint32_t capacity = 41;
    // The rule is offset + 2 x length < 41. Offset 5 with length 18 gives exactly 41 and is
    // refused, while length 17 gives 39 and fits. An empty text at 40 still passes, and its NUL
    // takes the last unit.
    const Row rows[] = {
        {"offset 0, 2 x length = capacity - 1", 0, 20, true},
        {"offset 0, 2 x length = capacity", 0, 21, false},  // 21 units and a NUL would still fit
        {"offset 5, sum = capacity - 1", 5, 17, true},
        {"offset 5, sum = capacity", 5, 18, false},
        {"offset 5, sum = capacity + 1", 5, 19, false},
        {"empty text at capacity - 1", 40, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Segment segment;
        segment.block()->dataCapacity = capacity;
        SharedCellTable table(*segment.block());
        table.Prepare();
        // Reach the offset with empty texts, one unit (the NUL) each.
        for (uint32_t column = 0; table.Position() < row.before; ++column)
            ASSERT_TRUE(table.PutCell(0, column, u""));
        // Each empty text moves the position by one, so the loop must stop exactly at the wanted
        // offset; otherwise the row would test another sum.
        ASSERT_EQ(table.Position(), row.before);
        EXPECT_EQ(SharedCellTable::ContentFits(row.before, row.length, capacity), row.fits);
        EXPECT_EQ(table.PutCell(1, 0, std::u16string(row.length, u'y')), row.fits);
        // A refused cell must leave the position alone, while an accepted one moves it by its
        // length and the NUL.
        EXPECT_EQ(table.Position(), row.fits ? row.before + row.length + 1 : row.before);
    }
}

TEST(SharedCellTableWriter, TooLargeIsOneCellWithTheErrorText)
{
    Segment segment;
    SharedCellTable table(*segment.block());
    table.Prepare();
    ASSERT_TRUE(table.PutCell(0, 0, u"旧"));
    ASSERT_TRUE(table.PutCell(0, 1, u"内容"));
    // Called on a table that already holds two cells, with no second Prepare, so it has to replace
    // the old counts and text itself.
    table.SetTooLarge();
    uint32_t rows = 0, columns = 0;
    std::vector<std::wstring> read;
    std::string error;
    ASSERT_TRUE(SharedCellTable::ReadContent(*segment.block(), rows, columns, read, error)) << error;
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(columns, 1u);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], L"出错，表单过大！");
    EXPECT_EQ(segment.text()[read[0].size() + 1], u'\0');  // nothing of the old answer after it
}

TEST(SharedCellTableWriter, TooLargeInATinyAreaAnswersNothingRatherThanWritePastIt)
{
    const uint32_t length = static_cast<uint32_t>(SharedCellTable::TOO_LARGE_TEXT.size());
    // The error text needs its length plus one unit for the NUL, so length + 1 is the smallest
    // capacity that gives a cell. The doubled size test of PutCell does not apply here, as it
    // would refuse the text at that capacity.
    const struct
    {
        uint32_t capacity;
        uint32_t cells;  // what the reader then finds
    } rows[] = {{0, 0}, {length, 0}, {length + 1, 1}, {length + 2, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.capacity);
        Segment segment;
        segment.block()->dataCapacity = row.capacity;
        // With a capacity of 0 this marker is the very first unit of the area, so even a lone NUL
        // written there would be noticed.
        segment.text()[row.capacity] = u'Z';  // the first unit beyond the capacity
        SharedCellTable table(*segment.block());
        table.SetTooLarge();
        uint32_t r = 0, c = 0;
        std::vector<std::wstring> read;
        std::string error;
        // A block with no cells is a valid answer: the read succeeds and gives an empty vector.
        ASSERT_TRUE(SharedCellTable::ReadContent(*segment.block(), r, c, read, error)) << error;
        EXPECT_EQ(read.size(), row.cells);
        EXPECT_EQ(r * c, row.cells);
        EXPECT_EQ(segment.text()[row.capacity], u'Z');
    }
}

TEST(SharedCellTableWriter, ListsRunOnThroughTheTableAndAreCutAfterTheLastWholeName)
{
    struct Row
    {
        const char* name;
        uint32_t capacity;
        std::vector<std::wstring> names;
        std::size_t written;
    };
    // Each name takes 12 to 16 units with its NUL, so the count of names and not their length is
    // what this list stretches.
    std::vector<std::wstring> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(L"行情表" + std::to_wstring(i) + L".dvbook");
    // Lists count plain length plus NUL, not twice the length: "abc" and "defg" take 4 + 5 = 9
    // units and fill a capacity of 9. Writing stops at the first name that does not fit, so with
    // capacity 3 the later "d" is not tried although its 2 units would fit.
    const Row rows[] = {
        {"empty list: no row", RelaySharedBlock::DATA_CAPACITY, {}, 0},
        {"20,000 names, beyond 256 columns", RelaySharedBlock::DATA_CAPACITY, many, 20000},
        {"texts and NULs exactly fill the area", 9, {L"abc", L"defg"}, 2},
        {"one unit short: the second name goes", 8, {L"abc", L"defg"}, 1},
        {"the first name does not fit", 3, {L"abc", L"d"}, 0},
        {"an empty name costs its NUL", 2, {L"", L"", L"x"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Segment segment;
        segment.block()->dataCapacity = row.capacity;
        SharedCellTable table(*segment.block());
        EXPECT_EQ(table.WriteList(row.names), row.written);
        EXPECT_EQ(segment.block()->rowCount, row.written > 0 ? 1u : 0u);
        // A list is one row whose column count may pass 256, since its entries run on through the
        // whole offset table.
        EXPECT_EQ(segment.block()->columnCount, row.written);
        std::vector<std::wstring> read;
        std::string error;
        ASSERT_TRUE(SharedCellTable::ReadList(*segment.block(), read, error)) << error;
        EXPECT_EQ(read, std::vector<std::wstring>(row.names.begin(), row.names.begin() + row.written));
    }
}

// Damage that another process may leave in the block: each row fails with a
// reason, and the same block undamaged reads.
TEST(SharedCellTableReaders, DamagedCountsOffsetsAndTextsFailCleanly)
{
    struct Row
    {
        const char* name;
        bool list;
        // A plain function pointer, so the damage lambdas cannot capture; they work from the block
        // alone.
        void (*damage)(RelaySharedBlock&);
    };
    // The offset 0x500000 is below the false capacity of all ones, so comparing it with that word
    // alone would let it pass. In the row with one long text each of the 1000 entries is well
    // formed, but together they would copy 63,000 characters out of a 64-unit area, so the total
    // has to be limited too.
    const Row rows[] = {
        {"a list of two rows", true, [](RelaySharedBlock& b) { b.rowCount = 2; }},
        {"a list beyond the table", true, [](RelaySharedBlock& b) { b.columnCount = SharedCellTable::MAX_LIST_ENTRIES + 1; }},
        {"a list count of all ones", true, [](RelaySharedBlock& b) { b.columnCount = 0xFFFFFFFFu; }},
        {"a list offset at the capacity", true, [](RelaySharedBlock& b) { b.cells[1] = b.dataCapacity; }},
        {"a list offset far out", true, [](RelaySharedBlock& b) { b.cells[0] = 0x7FFFFFFFu; }},
        {"a capacity word beyond the area", true,
         [](RelaySharedBlock& b) { b.dataCapacity = 0xFFFFFFFFu; b.cells[1] = 0x500000u; }},
        {"an unterminated last text", true,
         [](RelaySharedBlock& b) {
             auto* t = reinterpret_cast<char16_t*>(b.Area());
             for (uint32_t i = 0; i < b.dataCapacity; ++i)
                 t[i] = u'z';
         }},
        {"every entry on one long text", true,
         [](RelaySharedBlock& b) {
             auto* t = reinterpret_cast<char16_t*>(b.Area());
             for (uint32_t i = 0; i + 1 < b.dataCapacity; ++i)
                 t[i] = u'z';
             b.columnCount = 1000;
             for (uint32_t i = 0; i < 1000; ++i)
                 b.cells[i] = 0;
         }},
        {"content rows beyond the table", false, [](RelaySharedBlock& b) { b.rowCount = SharedCellTable::MAX_CONTENT_ROWS + 1; }},
        {"content columns beyond 256", false, [](RelaySharedBlock& b) { b.columnCount = 257; }},
        {"a content offset at the capacity", false,
         [](RelaySharedBlock& b) { b.cells[RelaySharedBlock::MAX_COLUMNS + 1] = b.dataCapacity; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Segment segment;
        segment.block()->dataCapacity = 64;
        SharedCellTable table(*segment.block());
        table.Prepare();
        // Four texts of two characters and a NUL take 12 of the 64 units. They form one row of
        // four for a list and two rows of two for content.
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_TRUE(table.PutCell(row.list ? 0 : i / 2, row.list ? i : i % 2, u"名" + std::u16string(1, u'a' + i)));
        table.SetCounts(row.list ? 1 : 2, row.list ? 4 : 2);
        std::vector<std::wstring> read;
        std::string error;
        // This rows hides the array of the same name inside the loop body; the loop has already
        // bound its range, so it still walks the array.
        uint32_t rows = 0, columns = 0;
        ASSERT_TRUE(row.list ? SharedCellTable::ReadList(*segment.block(), read, error)
                             : SharedCellTable::ReadContent(*segment.block(), rows, columns, read, error))
            << error;
        ASSERT_EQ(read.size(), 4u);
        row.damage(*segment.block());
        error.clear();
        EXPECT_FALSE(row.list ? SharedCellTable::ReadList(*segment.block(), read, error)
                              : SharedCellTable::ReadContent(*segment.block(), rows, columns, read, error));
        EXPECT_FALSE(error.empty());
        // The good content read above set both counts to 2, so a failing ReadContent must set them
        // back to 0. ReadList does not take them, and they stay 0 in its rows.
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(columns, 0u);
    }
}

} // namespace
} // namespace SharedCellTable_test
