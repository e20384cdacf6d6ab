// The service's side of the wire: requests read from partial bytes, the tree
// reply cut to one block, content replies in one or two sends read back by
// the client's own parsers.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "ClientDBWire.h"
#include "FormServiceWire.h"

namespace FormServiceWire_test {

namespace {

using FormServiceWire::RequestState;
using ClientDBWire::Le32;
using ClientDBWire::Text;

// A view into the string, valid while it lives unchanged. The size is passed separately, which
// lets a test hand the parser a mere prefix.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Builds the request with the client's own writer, so the service's parser is tested against what
// the client sends. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::string contentRequest(const std::wstring& database, const std::wstring& sheet)
{
    std::string request;
    EXPECT_TRUE(ClientDBReplies::ContentRequest(database, sheet, request));
    return request;
}

// Fills a sheet with rows x columns cells, cell texts given row-major.
void fillSheet(ClientDBSheet& sheet, int32_t rows, int32_t columns, const std::vector<std::u16string>& cells)
{
    // Each cell gets its own NUL, empty ones too: "a" and "" become the units a, 0, 0. The number
    // of NULs therefore equals the number of cells.
    std::u16string texts;
    for (const std::u16string& cell : cells)
        texts += cell + u'\0';
    SheetContent& content = sheet.LockForWrite();
    // Counted in UTF-16 units with 16 to spare, whereas the copy below counts bytes, hence its
    // factor of sizeof(char16_t).
    ASSERT_TRUE(content.Reserve(static_cast<int64_t>(texts.size()) + 16));
    std::memcpy(content.text, texts.data(), texts.size() * sizeof(char16_t));
    content.rows = rows;
    content.columns = columns;
    sheet.UnlockWrite();
    // The texts were copied straight into the buffer, so the cell offsets must be built again from
    // them and the two counts before a cell is looked up.
    ASSERT_TRUE(sheet.RebuildOffsets());
}

// Stands in for the connection: each call of the sender becomes one piece, so a test can check
// both how many sends were made and the bytes they add up to.
struct Sends
{
    std::vector<std::string> pieces;
    // Makes the sender answer false. The piece is recorded all the same, so a failed attempt still
    // counts.
    bool fail = false;

    // The returned function keeps a pointer to this object, so the object must stay in place until
    // the sending is over.
    FormServiceWire::Sender sender()
    {
        return [this](const void* data, std::size_t size) {
            // Copies the bytes, because the memory behind the pointer belongs to the caller and
            // may change after the call.
            pieces.emplace_back(static_cast<const char*>(data), size);
            return !fail;
        };
    }
    std::string stream() const
    {
        std::string all;
        for (const std::string& piece : pieces)
            all += piece;
        return all;
    }
};

class FormServiceWireContentTest : public ::testing::Test
{
protected:
    // Sends the current sheet and leaves the outcome in m_result. The reply carries the names
    // given here; those that LockCells reports are ignored. The lock is held through the whole
    // send, since the texts are read from the sheet meanwhile.
    Sends send(const std::wstring& database, const std::wstring& name)
    {
        Sends sends;
        std::wstring d;
        std::wstring s;
        const SheetContent& cells = m_sheet->LockCells(d, s);
        m_result = FormServiceWire::SendContentReply(m_buffer.data(), cells, database, name, sends.sender());
        m_sheet->UnlockCells();
        return sends;
    }

    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    // One block, filled with 0xEE rather than 0, so a reserved word or a NUL that was not written
    // would show in the byte comparisons.
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(ClientDBReplies::BLOCK_SIZE, 0xEE);
    // Starts as a failure, so a test expecting Sent cannot pass on the initial value.
    FormServiceWire::ContentSend m_result = FormServiceWire::ContentSend::SendFailed;
};

} // namespace

TEST(FormServiceWireRequestTest, TableOfRequests)
{
    const std::string tree = ClientDBReplies::TreeRequest();
    struct Row
    {
        const char* name;
        std::string bytes;
        RequestState state;
    };
    // The total and the tag do not matter for a tree request: 999 and -7 pass. The second and
    // third words decide as soon as they are there, so 12 bytes are enough for Ignored, while a
    // good request of 15 bytes is still Incomplete. Two empty names take 4 bytes, so that content
    // request is whole at 20.
    const Row rows[] = {
        {"tree", tree, RequestState::Tree},
        {"tree with any total and tag", Le32(999) + Le32(0) + Le32(0) + Le32(-7), RequestState::Tree},
        {"tree with bytes after it", tree + "junk", RequestState::Tree},
        {"tree one byte short", tree.substr(0, 15), RequestState::Incomplete},
        {"nothing", std::string(), RequestState::Incomplete},
        {"offset 4 not 0", Le32(16) + Le32(1) + Le32(0) + Le32(0), RequestState::Ignored},
        {"offset 4 not 0, known before the tag", Le32(16) + Le32(1) + Le32(1), RequestState::Ignored},
        {"kind 2", Le32(16) + Le32(0) + Le32(2) + Le32(0), RequestState::Ignored},
        {"kind -1", Le32(16) + Le32(0) + Le32(-1) + Le32(0), RequestState::Ignored},
        {"content without names", Le32(16) + Le32(0) + Le32(1) + Le32(0), RequestState::Incomplete},
        {"content, sheet name unterminated", Le32(0) + Le32(0) + Le32(1) + Le32(0) + Text(L"B") + "S\0",
         RequestState::Incomplete},
        {"content, odd byte after the book", Le32(0) + Le32(0) + Le32(1) + Le32(0) + Text(L"B") + "S",
         RequestState::Incomplete},
        {"content", contentRequest(L"行情.dvbook", L"Sheet1"), RequestState::Content},
        {"content with empty names", contentRequest(L"", L""), RequestState::Content},
    };
    for (const Row& row : rows) {
        FormServiceWire::FormRequest request;
        EXPECT_EQ(FormServiceWire::ParseRequest(bytesOf(row.bytes), row.bytes.size(), request), row.state)
            << row.name;
    }
}

TEST(FormServiceWireRequestTest, ContentIsCompleteOnlyWithBothTerminators)
{
    // A name beyond the basic plane takes two units; no prefix may pass for
    // the whole request, and the names come back as sent.
    const std::wstring book = L"书\U0001F600.dvbook";
    const std::wstring sheet = L"表一";
    // Six bytes that are not part of the request follow it, to show below that they do not end up
    // in the names.
    const std::string request = contentRequest(book, sheet) + std::string(6, '\x55');
    const std::size_t whole = request.size() - 6;
    // 16 header bytes, 22 for the book and 6 for the sheet make 44, so sizes 0 to 43 are tried.
    // The remaining bytes are still in memory behind each prefix; a parser that read past the
    // given size would find the terminators and answer Content.
    for (std::size_t size = 0; size < whole; ++size) {
        FormServiceWire::FormRequest parsed;
        ASSERT_EQ(FormServiceWire::ParseRequest(bytesOf(request), size, parsed), RequestState::Incomplete) << size;
    }
    for (std::size_t size : {whole, request.size()}) {
        FormServiceWire::FormRequest parsed;
        ASSERT_EQ(FormServiceWire::ParseRequest(bytesOf(request), size, parsed), RequestState::Content);
        EXPECT_EQ(parsed.database, book);
        EXPECT_EQ(parsed.sheet, sheet);
    }
}

TEST(FormServiceWireTreeTest, OpenEntriesInIdOrder)
{
    // Entered in the order 2, 1, 3 and with sheet b before a, so the expected order below cannot
    // come from the order of entry. The entry whose flag is false must be left out.
    ClientDBEntries entries;
    entries[{2, ""}] = {true, {{L"乙.dvbook", {L"S2"}}}};
    entries[{1, ""}] = {true, {{L"甲.dvbook", {L"b", L"a"}}, {L"空.dvbook", {}}}};
    entries[{3, ""}] = {false, {{L"gone.dvbook", {L"x"}}}};
    std::vector<uint8_t> buffer(ClientDBReplies::BLOCK_SIZE, 0xEE);
    const FormServiceWire::TreeReply reply = FormServiceWire::WriteTreeReply(buffer.data(), entries);
    // The nine texts take 49 units with their NULs, so the total is 12 + 98 = 110 bytes. 空.dvbook
    // has no sheets and still gets its separator.
    const std::string expected = ClientDBWire::TreeReply(
        {L"甲.dvbook", L"a", L"b", L"====", L"空.dvbook", L"====", L"乙.dvbook", L"S2", L"===="});
    ASSERT_EQ(reply.total, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), reply.total), expected);
    EXPECT_EQ(reply.workbooksCut, 0);

    // Nothing open: the header alone.
    entries.clear();
    // The buffer still holds the longer tree from above, so the header has to be written anew even
    // when no text follows.
    entries[{4, ""}] = {false, {{L"x", {}}}};
    const FormServiceWire::TreeReply none = FormServiceWire::WriteTreeReply(buffer.data(), entries);
    EXPECT_EQ(none.total, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 12), ClientDBWire::TreeReply({}));
}

TEST(FormServiceWireTreeTest, CutAfterTheLastWholeWorkbook)
{
    // Each workbook takes 2 x (name + 1) + 10 bytes (no sheets, "====").
    // Sizes chosen so the payload ends exactly at the limit, then one byte over.
    struct Row
    {
        const char* name;
        std::size_t lastNameUnits;  // of the second workbook
        int cut;                    // once one does not fit, none after it is written
        std::size_t kept;
    };
    const std::size_t limit = FormServiceWire::TREE_PAYLOAD_LIMIT;
    const std::size_t firstBlock = 2 * (1000 + 1) + 10;
    // Solves 2 x (name + 1) + 10 = limit - firstBlock for the name. The first workbook, with 1,000
    // letters, takes 2,012 bytes.
    const std::size_t fits = (limit - firstBlock - 10) / 2 - 1;
    // With the first row both long workbooks fit and "c" alone is cut. With the second row "b" no
    // longer fits; "c" needs just 18 bytes and would fit in the space left, but it is cut too,
    // which makes 2.
    const Row rows[] = {
        {"exactly full", fits, 1, 2},
        {"one unit over", fits + 1, 2, 1},
    };
    for (const Row& row : rows) {
        ClientDBEntries entries;
        entries[{1, ""}] = {true, {{std::wstring(1000, L'a'), {}}, {std::wstring(row.lastNameUnits, L'b'), {}}}};
        entries[{2, ""}] = {true, {{L"c", {L"s"}}}};
        // Eight bytes longer than a block; the first of them must still be 0xEE afterwards, which
        // shows that the writer stopped at the block's end.
        std::vector<uint8_t> buffer(ClientDBReplies::BLOCK_SIZE + 8, 0xEE);
        const FormServiceWire::TreeReply reply = FormServiceWire::WriteTreeReply(buffer.data(), entries);
        EXPECT_LE(reply.total, ClientDBReplies::BLOCK_SIZE) << row.name;
        EXPECT_EQ(buffer[ClientDBReplies::BLOCK_SIZE], 0xEE) << row.name;
        EXPECT_EQ(reply.workbooksCut, row.cut) << row.name;
        ClientDBDatabases databases;
        std::string error;
        // The client's parser must accept the shortened reply, which it can only do if the cut
        // falls between whole texts.
        ASSERT_TRUE(ClientDBReplies::ParseTree(buffer.data(), reply.total, databases, error)) << error;
        EXPECT_EQ(databases.size(), row.kept) << row.name;
        EXPECT_EQ(databases.count(L"c"), 0u) << row.name;
    }
}

TEST_F(FormServiceWireContentTest, EmptyReplyIsTwentyBytes)
{
    // Longer than the reply, so the check of byte 20 catches a write beyond the header. No names
    // follow the five words; the client loop reports a content reply with a total of 20 as a sheet
    // that does not exist.
    std::vector<uint8_t> buffer(32, 0xEE);
    ASSERT_EQ(FormServiceWire::WriteEmptyContentReply(buffer.data()), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 20),
              Le32(20) + Le32(2) + Le32(0) + Le32(0) + Le32(0));
    EXPECT_EQ(buffer[20], 0xEE);
}

TEST_F(FormServiceWireContentTest, OneSendBelowTheLimitTwoAtIt)
{
    // Names "B" and "S": payload = 2 x (1 + 1 + n) + 6.
    struct Row
    {
        const char* name;
        std::size_t payload;
        std::size_t sends;
    };
    // With the 20-byte header the first reply has 32,766 bytes and goes out in one send. The
    // second has 32,768, exactly a block, and already takes two.
    const Row rows[] = {
        {"32,746-byte payload", 32746, 1},
        {"32,748-byte payload", 32748, 2},
        {"a large sheet", 2 * 200000 + 10, 2},
    };
    for (const Row& row : rows) {
        // Turns the payload back into text units: 32,746 gives n = 16,368, of which n - 2 are x,
        // one is the inner NUL and one is y. The final NUL is in the fixed part.
        const std::size_t n = (row.payload - 10) / 2;
        // Two cells, so the text carries an inner NUL too.
        fillSheet(*m_sheet, 1, 2, {std::u16string(n - 2, u'x'), u"y"});
        const Sends sends = send(L"B", L"S");
        ASSERT_EQ(m_result, FormServiceWire::ContentSend::Sent) << row.name;
        EXPECT_EQ(sends.pieces.size(), row.sends) << row.name;
        const std::string stream = sends.stream();
        ASSERT_EQ(stream.size(), 20 + row.payload) << row.name;
        // The expected text is put together here by hand instead of being read from the sheet, so
        // an error in filling the sheet would show as well.
        std::u16string text(n - 2, u'x');
        text += u'\0';
        text += u"y";
        text += u'\0';
        const std::string expected = ClientDBWire::ContentReply(
            L"B", L"S", 1, 2, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
        EXPECT_EQ(stream, expected) << row.name;
    }
}

TEST_F(FormServiceWireContentTest, ClientParsersReadTheReplyBack)
{
    struct Row
    {
        const char* name;
        int32_t rows;
        int32_t columns;
        std::vector<std::u16string> cells;
        std::string text;  // the reply's text bytes
    };
    const Row rows[] = {
        {"3 x 2 with empty cells", 3, 2, {u"a", u"", u"价格", u"1.5", u"", u"z"}, ""},
        {"0 rows: a single 0 unit", 0, 4, {}, std::string(2, '\0')},
        {"one empty cell", 1, 1, {u""}, std::string(2, '\0')},
    };
    for (const Row& row : rows) {
        if (row.cells.empty()) {
            m_sheet->Clear();
            // Keeps 4 columns with 0 rows after the clear: the reply must carry the column count
            // even when there are no cells.
            m_sheet->LockForWrite().columns = row.columns;
            m_sheet->UnlockWrite();
        } else {
            fillSheet(*m_sheet, row.rows, row.columns, row.cells);
        }
        const Sends sends = send(L"工作簿.dvbook", L"表\U0001F600");
        ASSERT_EQ(m_result, FormServiceWire::ContentSend::Sent) << row.name;
        const std::string stream = sends.stream();
        if (!row.text.empty()) {
            EXPECT_EQ(stream, ClientDBWire::ContentReply(L"工作簿.dvbook", L"表\U0001F600", row.rows, row.columns,
                                                         row.text))
                << row.name;
        }
        ClientDBReplies::ContentHead head;
        std::string error;
        ASSERT_TRUE(ClientDBReplies::ParseContentHead(bytesOf(stream), stream.size(), head, error)) << error;
        EXPECT_EQ(head.total, stream.size()) << row.name;
        EXPECT_EQ(head.database, L"工作簿.dvbook");
        EXPECT_EQ(head.sheet, L"表\U0001F600");
        EXPECT_EQ(head.rows, row.rows) << row.name;
        // Without rows there is no cell to look up, so the head and the bytes checked so far are
        // enough.
        if (row.rows == 0)
            continue;
        auto back = std::make_unique<ClientDBSheet>();
        SheetContent& content = back->LockForWrite();
        // Units after the names, with each NUL included. In the first row the names end at 20 + 22
        // + 8 = 50 and the six cells take 13 units, so a total of 76 gives (76 - 50) / 2 = 13.
        const int32_t chars = static_cast<int32_t>((head.total - head.textStart) / 2);
        ASSERT_TRUE(content.Reserve(chars));
        std::memcpy(content.text, stream.data() + head.textStart, head.total - head.textStart);
        // The client indexes the texts before the final NUL's end.
        ASSERT_TRUE(ClientDBReplies::IndexContent(content, head, chars, error)) << row.name << ": " << error;
        // The expected cells are stored row by row: in the 3 x 2 case, row 1 and column 0 is index
        // 1 * 2 + 0 = 2, which is 价格.
        for (int32_t r = 0; r < row.rows; ++r) {
            for (int32_t c = 0; c < row.columns; ++c)
                EXPECT_EQ(std::u16string(content.Cell(r, c)), row.cells[static_cast<std::size_t>(r * row.columns + c)])
                    << row.name;
        }
        back->UnlockWrite();
    }
}

TEST_F(FormServiceWireContentTest, FailuresSendNothingMoreOrNothingAtAll)
{
    // 40,000 units are more than a block holds, so a working sender would be called twice; that
    // makes the single piece below meaningful.
    fillSheet(*m_sheet, 1, 1, {std::u16string(40000, u'x')});
    Sends failing;
    failing.fail = true;
    {
        // Done by hand because send() makes its own recorder, whose sender succeeds.
        std::wstring d;
        std::wstring s;
        const SheetContent& cells = m_sheet->LockCells(d, s);
        m_result = FormServiceWire::SendContentReply(m_buffer.data(), cells, L"B", L"S", failing.sender());
        m_sheet->UnlockCells();
    }
    EXPECT_EQ(m_result, FormServiceWire::ContentSend::SendFailed);
    EXPECT_EQ(failing.pieces.size(), 1u) << "no texts after a failed head";

    // This name fills a whole block by itself, with no room for the header. It must be refused
    // before the first send, and m_result changes from SendFailed to NamesTooLong.
    const Sends sends = send(std::wstring(ClientDBReplies::BLOCK_SIZE / 2, L'n'), L"S");
    EXPECT_EQ(m_result, FormServiceWire::ContentSend::NamesTooLong);
    EXPECT_TRUE(sends.pieces.empty());
}

} // namespace FormServiceWire_test
