// The shared tree and sheet: offsets from the texts, clearing and copying
// without losing the buffer, the id-keyed merges, and the request order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"

namespace ClientDBTables_test {

namespace {

// Writes NUL-ended texts into the sheet's buffer, growing it to `capacity`.
void fillTexts(ClientDBSheet& sheet, int32_t rows, int32_t columns, const std::u16string& texts, int32_t capacity)
{
    // Writes units and counts but no offsets, so a caller that wants cells has to run
    // RebuildOffsets afterwards. `texts` must fit in `capacity`, as the copy itself checks
    // nothing.
    SheetContent& content = sheet.LockForWrite();
    ASSERT_TRUE(content.Reserve(capacity));
    std::memcpy(content.text, texts.data(), texts.size() * sizeof(char16_t));
    content.rows = rows;
    content.columns = columns;
    // Unlocks without saying how many units were written; the sheet must then allow for a write
    // anywhere in the buffer.
    sheet.UnlockWrite();
}

std::u16string cellOf(ClientDBSheet& sheet, int32_t r, int32_t c)
{
    std::wstring database;
    std::wstring name;
    const SheetContent& content = sheet.LockCells(database, name);
    // Copied into a string of its own while the lock is held, because the buffer may be rewritten
    // once it is released.
    std::u16string text(content.Cell(r, c));
    sheet.UnlockCells();
    return text;
}

// A relay block with its text in the data area right after it.
struct SharedBlock
{
    // One zeroed allocation holds the header and then the text. Counts and offsets start at 0, so
    // a test sets just those that differ, and cells[0] already points at the first text.
    explicit SharedBlock(const std::u16string& text)
    {
        const std::size_t bytes = sizeof(RelaySharedBlock) + (text.size() + 1) * sizeof(char16_t);
        memory.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        block = reinterpret_cast<RelaySharedBlock*>(memory.get());
        // The spare zero unit allocated after the text is not counted. For "abc" the capacity is
        // 3, so a reader that keeps to it finds no NUL, while one that strays still lands in owned
        // memory.
        block->dataCapacity = static_cast<uint32_t>(text.size());
        std::memcpy(memory.get() + sizeof(RelaySharedBlock), text.data(), text.size() * sizeof(char16_t));
    }
    struct Free
    {
        // The memory comes from calloc, so it has to go back through free; unique_ptr's default
        // delete would not match.
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> memory;
    // Points into `memory` and owns nothing; it is valid as long as this object lives.
    RelaySharedBlock* block = nullptr;
};

TEST(ClientDBSheet, OffsetsFollowTheTextsAndStopAtTheCapacity)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    EXPECT_EQ(sheet->UsedTextLength(), 0);

    // The length is given because a plain literal would end at its first NUL. The four texts are
    // "a" at 0, an empty one at 2, "bc" at 3 and "d" at 6, each closed by a NUL, which makes 8
    // units.
    const std::u16string texts(u"a\0\0bc\0d\0", 8);
    fillTexts(*sheet, 2, 2, texts, 16);
    ASSERT_TRUE(sheet->RebuildOffsets());
    std::wstring database;
    std::wstring name;
    const SheetContent& content = sheet->LockCells(database, name);
    EXPECT_EQ((std::vector<int32_t>{content.offsets[0][0], content.offsets[0][1], content.offsets[1][0],
                                    content.offsets[1][1]}),
              (std::vector<int32_t>{0, 2, 3, 6}));
    sheet->UnlockCells();
    // Counts up to the end of the last text without its NUL: "d" starts at 6 and is 1 long, so 7.
    EXPECT_EQ(sheet->UsedTextLength(), 7);
    EXPECT_EQ(cellOf(*sheet, 1, 0), u"bc");

    // Rows with no columns and columns with no rows are empty sheets.
    for (auto [rows, columns] : {std::pair{3, 0}, std::pair{0, 3}}) {
        fillTexts(*sheet, rows, columns, u"", 16);
        EXPECT_TRUE(sheet->RebuildOffsets());
        EXPECT_EQ(sheet->UsedTextLength(), 0);
    }

    // Texts that run out before rows x columns, or a buffer with no NUL at
    // its end: refused without reading past the capacity, and no cells left.
    struct Short
    {
        const char* name;
        int32_t rows;
        int32_t columns;
        std::u16string texts;
    };
    // Each text block fills all 16 units, so no spare zero can end a text by luck. In the first
    // case three NULs serve four cells: the fourth text starts at 6 and runs to the end of the
    // buffer. 257 columns is one more than the widest sheet filled in
    // ClearZeroesEveryOffsetItWrote.
    const Short cases[] = {{"too few texts", 2, 2, std::u16string(u"a\0b\0c\0", 6) + std::u16string(10, u'x')},
                           {"last text without its NUL", 1, 2, std::u16string(16, u'x')},
                           {"rows over the limit", 65537, 1, std::u16string(16, u'\0')},
                           {"columns over the limit", 1, 257, std::u16string(16, u'\0')}};
    for (const Short& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty sheet, so its refusal does not depend on what the case
        // before left.
        sheet->Clear();
        fillTexts(*sheet, c.rows, c.columns, c.texts, 16);
        EXPECT_FALSE(sheet->RebuildOffsets());
        EXPECT_EQ(sheet->UsedTextLength(), 0);
    }
}

TEST(ClientDBSheet, ClearAndCopyKeepTheLargerBufferZeroed)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    fillTexts(*sheet, 1, 1, std::u16string(u"abcdefgh\0", 9), 64);
    ASSERT_TRUE(sheet->RebuildOffsets());
    SheetContent& before = sheet->LockForWrite();
    sheet->SetNames("10.0.0.1", L"db", L"sheet");
    // Kept to show by address that later steps reuse this allocation; equal capacity alone would
    // not tell it from a new one of the same size.
    const char16_t* buffer = before.text;
    sheet->UnlockWrite();

    sheet->Clear();
    // Filled with a marker so that the empty strings checked below must have been written by
    // LockCells.
    std::wstring database = L"?";
    std::wstring name = L"?";
    const SheetContent& cleared = sheet->LockCells(database, name);
    EXPECT_EQ(cleared.capacity, 64);
    EXPECT_EQ(cleared.text, buffer);
    // Compares the whole capacity, not just the 9 units once used, since a later writer may rely
    // on zeros anywhere in it.
    EXPECT_EQ(std::u16string(cleared.text, 64), std::u16string(64, u'\0'));
    EXPECT_EQ(cleared.offsets[0][0], 0);
    EXPECT_EQ(cleared.rows + cleared.columns, 0);
    sheet->UnlockCells();
    EXPECT_EQ(database + name, L"");
    EXPECT_EQ(sheet->ServerAddress(), "");

    // A smaller block keeps the buffer, zeroed past its text; the address stays.
    sheet->LockForWrite();
    sheet->SetNames("10.0.0.1", L"", L"");
    sheet->UnlockWrite();
    // 40 units of z lie under the 5-unit copy that follows; any the copy failed to zero would show
    // in the comparison of all 64 units.
    fillTexts(*sheet, 0, 0, std::u16string(40, u'z'), 64);
    SharedBlock small(std::u16string(u"x\0yz\0", 5));
    small.block->rowCount = 1;
    small.block->columnCount = 2;
    // "x" takes unit 0 and its NUL unit 1, so the second cell starts at 2.
    small.block->cells[1] = 2;
    ASSERT_TRUE(sheet->CopyFrom(L"书", L"表", *small.block));
    const SheetContent& copied = sheet->LockCells(database, name);
    EXPECT_EQ(copied.capacity, 64);
    EXPECT_EQ(copied.text, buffer);
    EXPECT_EQ(std::u16string(copied.text, 64), std::u16string(u"x\0yz\0", 5) + std::u16string(59, u'\0'));
    sheet->UnlockCells();
    EXPECT_EQ(database + name, L"书表");
    EXPECT_EQ(sheet->ServerAddress(), "10.0.0.1");
    EXPECT_EQ(cellOf(*sheet, 0, 1), u"yz");
    // The last text starts at 2 and is 2 long, which gives 4; its NUL is not counted.
    EXPECT_EQ(sheet->UsedTextLength(), 4);

    // A larger block grows the buffer to its length.
    SharedBlock large(std::u16string(100, u'w') + u'\0');
    // 101 units do not fit in the 64 of the present buffer, so this copy has to grow it. The one
    // cell starts at 0, hence a used length of 100.
    large.block->rowCount = 1;
    large.block->columnCount = 1;
    ASSERT_TRUE(sheet->CopyFrom(L"书", L"表", *large.block));
    EXPECT_EQ(sheet->UsedTextLength(), 100);

    // Blocks whose counts or offsets do not fit their text are refused.
    struct Bad
    {
        const char* name;
        int32_t rows;
        int32_t columns;
        int32_t offset;
        std::u16string text;
    };
    // Apart from the fault it is named for, each block is plausible. Offset 5 lies beyond a 3-unit
    // text, and "abc" has no NUL within its capacity of 3.
    const Bad bad[] = {{"offset past the text", 1, 1, 5, std::u16string(u"ab\0", 3)},
                       {"negative offset", 1, 1, -1, std::u16string(u"ab\0", 3)},
                       {"text without its last NUL", 1, 1, 0, u"abc"},
                       {"rows over the limit", 65537, 1, 0, std::u16string(u"a\0", 2)},
                       {"negative columns", 1, -1, 0, std::u16string(u"a\0", 2)}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        SharedBlock block(b.text);
        // The block's fields are unsigned, so -1 is stored as 4294967295; the copy has to refuse
        // it rather than use it as a count or an index.
        block.block->rowCount = static_cast<uint32_t>(b.rows);
        block.block->columnCount = static_cast<uint32_t>(b.columns);
        block.block->cells[0] = static_cast<uint32_t>(b.offset);
        EXPECT_FALSE(sheet->CopyFrom(L"d", L"s", *block.block));
        // A refusal also drops what the sheet held: the first bad block arrives while the 100-unit
        // text is still there.
        EXPECT_EQ(sheet->UsedTextLength(), 0);
    }
}

// Clear zeroes every offset written since the last clear, through the
// widest sheet of them: fills of these shapes one after the other.
TEST(ClientDBSheet, ClearZeroesEveryOffsetItWrote)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    // In the runs of two fills neither shape covers the other. After 2 x 2 and then 1 x 7,
    // offsets[1][1] still holds 9 from the first fill, outside the last shape, so clearing by the
    // current counts would miss it.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> runs = {
        {{3, 5}}, {{2, 2}, {1, 7}}, {{1, 256}, {4, 3}}, {{5, 1}, {2, 256}}};
    for (const auto& run : runs) {
        int32_t rows = 0;
        int32_t columns = 0;
        for (const auto& [r, c] : run) {
            std::u16string texts;
            // Each text takes 3 units, so cell i starts at 3 * i and every offset but the first is
            // non-zero and can be caught if left behind. The largest fill, 2 x 256, needs 1536 of
            // the 4096 units.
            for (int32_t i = 0; i < r * c; ++i)
                texts += u"ab" + std::u16string(1, u'\0');
            fillTexts(*sheet, r, c, texts, 4096);
            ASSERT_TRUE(sheet->RebuildOffsets());
            // Rows and columns grow separately, so the box scanned after the clear covers all
            // fills of the run: 5 x 1 and 2 x 256 give 5 x 256.
            rows = std::max(rows, r);
            columns = std::max(columns, c);
        }
        sheet->Clear();
        std::wstring database;
        std::wstring name;
        const SheetContent& cleared = sheet->LockCells(database, name);
        int32_t left = 0;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                left += cleared.offsets[r][c] != 0 ? 1 : 0;
        sheet->UnlockCells();
        EXPECT_EQ(left, 0) << run.size() << " fills up to " << rows << " x " << columns;
    }
}

// Clear and CopyFrom zero only what was written since the buffer was last
// zero; after each the buffer reads as if they had zeroed all of it. A block's
// units after its last text (its writer's zeros) are not copied.
TEST(ClientDBSheet, ClearsLeaveNoUnitOfAnEarlierText)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    constexpr int32_t CAPACITY = 128;
    // Sets the buffer's size once. The steps below stay within 128 units, so all of them work on
    // the same capacity.
    fillTexts(*sheet, 0, 0, u"", CAPACITY);
    // A writer of n units that says so, or says nothing (-1).
    const auto write = [&](const std::u16string& texts, int32_t said) {
        SheetContent& content = sheet->LockForWrite();
        std::memcpy(content.text, texts.data(), texts.size() * sizeof(char16_t));
        content.rows = 0;
        content.columns = 0;
        if (said < 0)
            sheet->UnlockWrite();
        else
            sheet->UnlockWrite(said);
    };
    const auto copy = [&](const std::u16string& texts, uint32_t lastStart) {
        SharedBlock block(texts);
        block.block->rowCount = 1;
        // A start of 0 stands for a one-cell block; any other value is where the second of two
        // cells begins.
        block.block->columnCount = lastStart > 0 ? 2 : 1;
        block.block->cells[1] = lastStart;
        ASSERT_TRUE(sheet->CopyFrom(L"书", L"表", *block.block));
    };
    const std::u16string twoCells(u"x\0yz\0", 5);
    // The order of the steps is part of the test, as each one has to erase what the step before
    // left. After the 100 w's, the 5-unit copy must turn units 5 to 99 back to zero.
    const struct
    {
        const char* label;
        std::function<void()> step;
        std::u16string kept;  // the buffer's start; zeros after it
    } steps[] = {
        {"a long copy", [&] { copy(std::u16string(100, u'w') + u'\0', 0); }, std::u16string(100, u'w')},
        {"a short copy over it", [&] { copy(twoCells, 2); }, twoCells},
        {"cleared", [&] { sheet->Clear(); }, u""},
        {"a writer that says how far", [&] { write(std::u16string(40, u'z'), 40); }, std::u16string(40, u'z')},
        {"a copy over that", [&] { copy(twoCells, 2); }, twoCells},
        {"a writer that says nothing", [&] { write(std::u16string(CAPACITY, u'q'), -1); }, std::u16string(CAPACITY, u'q')},
        {"cleared after it", [&] { sheet->Clear(); }, u""},
        {"units after the last text not copied", [&] { copy(twoCells + u"junk" + u'\0', 2); }, twoCells},
        {"one empty cell", [&] { copy(std::u16string(u"\0", 1), 0); }, u""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        s.step();
        std::wstring database;
        std::wstring name;
        const SheetContent& content = sheet->LockCells(database, name);
        ASSERT_EQ(content.capacity, CAPACITY);
        std::u16string expected = s.kept;
        // Pads the kept text with zeros to 128 units, so a single comparison covers both the text
        // and everything after it.
        expected.resize(CAPACITY, u'\0');
        EXPECT_EQ(std::u16string(content.text, CAPACITY), expected);
        sheet->UnlockCells();
    }
}

TEST(ClientDBTree, ServerTreesAndIdMerges)
{
    ClientDBTree tree(1);
    tree.SetServerTree("10.0.0.2", {{L"A", {L"a1"}}});
    tree.SetServerTree("10.0.0.1", {{L"X", {}}});
    tree.SetServerTree("10.0.0.2", {{L"B", {L"b1"}}});
    {
        const ClientDBEntries& entries = tree.LockTree();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries.begin()->first.address, "10.0.0.1");
        EXPECT_EQ(entries.rbegin()->second.databases, (ClientDBDatabases{{L"B", {L"b1"}}}));
        tree.UnlockTree();
    }

    ClientDBTree ids(0);
    ids.SetDatabases(7, {{L"A", {L"a1"}}, {L"B", {L"b1", L"b2"}}});
    // The merged list decides which databases stay: A is dropped, C is added without sheets, and B
    // keeps the sheets it had.
    ids.MergeDatabaseNames(7, {L"C", L"B"});
    ids.MergeSheetNames(7, L"C", {L"c1"});
    // The same rule one level down: b1 is dropped, b2 stays and b3 is new.
    ids.MergeSheetNames(7, L"B", {L"b3", L"b2"});
    ids.MergeDatabaseNames(9, {L"N"});
    // Neither id 11 nor its database M exists yet; the merge creates both, and the entry starts
    // open.
    ids.MergeSheetNames(11, L"M", {L"m1"});
    const ClientDBEntries& entries = ids.LockTree();
    EXPECT_EQ(entries.at(ClientDBKey{7, ""}).databases,
              (ClientDBDatabases{{L"B", {L"b2", L"b3"}}, {L"C", {L"c1"}}}));
    EXPECT_EQ(entries.at(ClientDBKey{9, ""}).databases, (ClientDBDatabases{{L"N", {}}}));
    EXPECT_EQ(entries.at(ClientDBKey{11, ""}).databases, (ClientDBDatabases{{L"M", {L"m1"}}}));
    EXPECT_TRUE(entries.at(ClientDBKey{11, ""}).open);
    ids.UnlockTree();

    // Closed entries are skipped; setting the flag keeps the databases.
    ids.SetDatabases(3, {{L"B", {}}});
    // Ids 3 and 7 both hold B. With 3 closed the search goes on to 7, and once 3 is open again it
    // is found first, being the lower id.
    ids.SetEntry(3, false);
    // Setting the flag of an unknown id creates an entry without databases, checked at the end.
    ids.SetEntry(5, false);
    EXPECT_EQ(ids.FindDatabaseId(L"B"), 7);
    // 0 is the answer for a name that no open entry has.
    EXPECT_EQ(ids.FindDatabaseId(L"nowhere"), 0);
    ids.SetEntry(3, true);
    EXPECT_EQ(ids.FindDatabaseId(L"B"), 3);
    ids.SetDatabases(3, {{L"Z", {}}});
    const ClientDBEntries& after = ids.LockTree();
    EXPECT_TRUE(after.at(ClientDBKey{3, ""}).open);
    EXPECT_FALSE(after.at(ClientDBKey{5, ""}).open);
    EXPECT_TRUE(after.at(ClientDBKey{5, ""}).databases.empty());
    ids.UnlockTree();
}

TEST(ThreeStringKeyLess, AddressThenWorkbookThenSheet)
{
    struct Case
    {
        ClientDBRequest a;
        ClientDBRequest b;
        bool less;
    };
    // The initialisers run workbook, sheet, address, while the comparison starts with the address.
    // Where an earlier key decides, a later one often points the other way: in the first row z, z
    // sorts before a, a because of its address.
    const Case cases[] = {
        {{L"z", L"z", "10.0.0.1"}, {L"a", L"a", "10.0.0.2"}, true},
        {{L"a", L"z", "10.0.0.1"}, {L"b", L"a", "10.0.0.1"}, true},
        {{L"a", L"a", "10.0.0.1"}, {L"a", L"b", "10.0.0.1"}, true},
        {{L"a", L"b", "10.0.0.1"}, {L"a", L"b", "10.0.0.1"}, false},
        {{L"b", L"a", "10.0.0.1"}, {L"a", L"z", "10.0.0.1"}, false},
    };
    ThreeStringKeyLess less;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.server << " vs " << c.b.server);
        EXPECT_EQ(less(c.a, c.b), c.less);
        // An ordering must not hold both ways, or a sorted container keyed by it would break. The
        // row of equal keys covers the other rule, that nothing is less than itself.
        if (c.less) {
            EXPECT_FALSE(less(c.b, c.a));
        }
    }
}

} // namespace

} // namespace ClientDBTables_test
