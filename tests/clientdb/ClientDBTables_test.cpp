// The shared tree and sheet: offsets from the texts, clearing and copying
// without losing the buffer, the id-keyed merges, and the request order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"

namespace ClientDBTables_test {

namespace {

// Writes NUL-ended texts into the sheet's buffer, growing it to `capacity`.
void fillTexts(ClientDBSheet& sheet, int32_t rows, int32_t columns, const std::u16string& texts, int32_t capacity)
{
    SheetContent& content = sheet.LockForWrite();
    ASSERT_TRUE(content.Reserve(capacity));
    std::memcpy(content.text, texts.data(), texts.size() * sizeof(char16_t));
    content.rows = rows;
    content.columns = columns;
    sheet.UnlockWrite();
}

std::u16string cellOf(ClientDBSheet& sheet, int32_t r, int32_t c)
{
    std::wstring database;
    std::wstring name;
    const SheetContent& content = sheet.LockCells(database, name);
    std::u16string text(content.Cell(r, c));
    sheet.UnlockCells();
    return text;
}

// A relay block with its text in the data area right after it.
struct SharedBlock
{
    explicit SharedBlock(const std::u16string& text)
    {
        const std::size_t bytes = sizeof(RelaySharedBlock) + (text.size() + 1) * sizeof(char16_t);
        memory.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        block = reinterpret_cast<RelaySharedBlock*>(memory.get());
        block->dataCapacity = static_cast<uint32_t>(text.size());
        std::memcpy(memory.get() + sizeof(RelaySharedBlock), text.data(), text.size() * sizeof(char16_t));
    }
    struct Free
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> memory;
    RelaySharedBlock* block = nullptr;
};

TEST(ClientDBSheet, OffsetsFollowTheTextsAndStopAtTheCapacity)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    EXPECT_EQ(sheet->UsedTextLength(), 0);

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
    const Short cases[] = {{"too few texts", 2, 2, std::u16string(u"a\0b\0c\0", 6) + std::u16string(10, u'x')},
                           {"last text without its NUL", 1, 2, std::u16string(16, u'x')},
                           {"rows over the limit", 65537, 1, std::u16string(16, u'\0')},
                           {"columns over the limit", 1, 257, std::u16string(16, u'\0')}};
    for (const Short& c : cases) {
        SCOPED_TRACE(c.name);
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
    const char16_t* buffer = before.text;
    sheet->UnlockWrite();

    sheet->Clear();
    std::wstring database = L"?";
    std::wstring name = L"?";
    const SheetContent& cleared = sheet->LockCells(database, name);
    EXPECT_EQ(cleared.capacity, 64);
    EXPECT_EQ(cleared.text, buffer);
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
    fillTexts(*sheet, 0, 0, std::u16string(40, u'z'), 64);
    SharedBlock small(std::u16string(u"x\0yz\0", 5));
    small.block->rowCount = 1;
    small.block->columnCount = 2;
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
    EXPECT_EQ(sheet->UsedTextLength(), 4);

    // A larger block grows the buffer to its length.
    SharedBlock large(std::u16string(100, u'w') + u'\0');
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
    const Bad bad[] = {{"offset past the text", 1, 1, 5, std::u16string(u"ab\0", 3)},
                       {"negative offset", 1, 1, -1, std::u16string(u"ab\0", 3)},
                       {"text without its last NUL", 1, 1, 0, u"abc"},
                       {"rows over the limit", 65537, 1, 0, std::u16string(u"a\0", 2)},
                       {"negative columns", 1, -1, 0, std::u16string(u"a\0", 2)}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        SharedBlock block(b.text);
        block.block->rowCount = static_cast<uint32_t>(b.rows);
        block.block->columnCount = static_cast<uint32_t>(b.columns);
        block.block->cells[0] = static_cast<uint32_t>(b.offset);
        EXPECT_FALSE(sheet->CopyFrom(L"d", L"s", *block.block));
        EXPECT_EQ(sheet->UsedTextLength(), 0);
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
    ids.MergeDatabaseNames(7, {L"C", L"B"});
    ids.MergeSheetNames(7, L"C", {L"c1"});
    ids.MergeSheetNames(7, L"B", {L"b3", L"b2"});
    ids.MergeDatabaseNames(9, {L"N"});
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
    ids.SetEntry(3, false);
    ids.SetEntry(5, false);
    EXPECT_EQ(ids.FindDatabaseId(L"B"), 7);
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
        if (c.less) {
            EXPECT_FALSE(less(c.b, c.a));
        }
    }
}

} // namespace

} // namespace ClientDBTables_test
