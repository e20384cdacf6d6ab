// The client-database loop on loopback: round trips with the relay program
// and its sheet hosts (RelayHostsRig.h, started once for the program) and two
// senders sharing the loop there; against the tests' form service, replies
// cut in ways the relay never sends, every damaged reply refused inside the
// buffers, and the tree's rules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientDBDump.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "ClientDBWire.h"
#include "DVClientDBMLoop.h"
#include "FormServiceFixture.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RelayHostsRig.h"
#include "TestSupport.h"

namespace DVClientDBMLoop_test {

namespace {

using TestSupport::FormServiceFixture;
using namespace ClientDBWire;

// Three rows of two columns; the empty first cell of the last row checks that an empty text still
// takes its place in the row. The static keeps the returned reference valid for the whole run.
const FormServiceFixture::Cells& smallCells()
{
    static const FormServiceFixture::Cells cells = {{L"代码", L"名称"}, {L"600000", L"浦发银行"}, {L"", L"末行"}};
    return cells;
}

// 10,000 x 100 cells of varying width, some empty; the reply spans hundreds of blocks.
const FormServiceFixture::Cells& bigCells()
{
    static const FormServiceFixture::Cells cells = [] {
        // The 10,000 x 100 cells start as empty strings, so a cell that the loop below skips stays
        // empty without further work.
        FormServiceFixture::Cells made(10000, std::vector<std::wstring>(100));
        // Cells where r + c is a multiple of 37 stay empty, such as (0, 37). The others hold r *
        // 100 + c, so no two filled cells are alike and a shifted cell would show: (2, 11) is
        // "211" and (2, 10), in a tenth column, is "行210".
        for (int r = 0; r < 10000; ++r)
            for (int c = 0; c < 100; ++c)
                if ((r + c) % 37 != 0)
                    made[r][c] = (c % 10 == 0 ? L"行" : L"") + std::to_wstring(r * 100 + c);
        return made;
    }();
    return cells;
}

class ClientDBLoop : public ::testing::Test
{
protected:
    // The sheets are registered while the service is still stopped. A test sets its options,
    // canned reply or further sheets first and then calls start().
    void SetUp() override
    {
        m_service.AddSheet(L"行情表", L"小表", smallCells());
        m_service.AddSheet(L"行情表", L"空表", {});
        m_service.AddSheet(L"Book2", L"Sheet1", {{L"x"}});
    }

    // Has to be called again after each Stop(), because the loop connects to the port handed over
    // here. A failed ASSERT leaves just this helper; the test body goes on.
    void start()
    {
        ASSERT_TRUE(m_service.Start(0));
        m_loop.TEST_SetServicePort(m_service.Port());
    }

    // Makes one request through the loop on the calling thread and returns the loop's answer. A
    // tree request leaves both names empty.
    bool send(int code, const std::string& server, const std::wstring& database = L"",
              const std::wstring& sheet = L"")
    {
        // The request comes from the pool and goes to the loop as a bare pointer; this helper does
        // not give it back. The assignment below replaces the whole object, so no name from an
        // earlier use of it can remain.
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = ClientDBRequest{database, sheet, server};
        return m_loop.SendMessage(code, 0, request);
    }

    // True when both counts are 0; zero rows with some columns left would not pass. The counts are
    // read between lock and unlock, as the reference points into the shared sheet.
    bool cellsEmpty()
    {
        std::wstring database;
        std::wstring name;
        const SheetContent& cells = m_sheet->LockCells(database, name);
        const bool empty = cells.rows == 0 && cells.columns == 0;
        m_sheet->UnlockCells();
        return empty;
    }

    FormServiceFixture m_service;
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    // Declared last and so destroyed first: the loop holds raw pointers to the tree and the sheet
    // above, which must outlive it.
    DVClientDBMLoop m_loop{&m_tree, m_sheet.get(), nullptr};
};

TEST_F(ClientDBLoop, SheetsComeBackWholeHoweverTheReplyIsCut)
{
    struct Case
    {
        const char* name;
        FormServiceFixture::Options options;
        bool big;  // the header cases need only the small sheet
    };
    FormServiceFixture::Options pieces1;
    pieces1.pieces = 1;
    pieces1.piecesUpTo = 70000;  // header, names and past the first block byte by byte
    FormServiceFixture::Options merged;
    merged.merge = true;
    // A content header is 20 bytes, so 7-byte pieces cut it after 7 and 14 bytes, in the middle of
    // its second and fourth words. The 12-byte tree header is cut after 7.
    FormServiceFixture::Options headerSplit;
    headerSplit.pieces = 7;
    headerSplit.piecesUpTo = 40;
    const Case cases[] = {{"1-byte pieces", pieces1, true},
                          {"merged sends", merged, true}, {"split inside the header", headerSplit, false}};
    // Added before the first start, so the tree lists 大表 in each case, also in the one that does
    // not fetch it.
    m_service.AddSheet(L"行情表", L"大表", bigCells());
    // The expected texts are built once, outside the loop, because the large one covers a million
    // cells.
    const std::string bigTsv = TestSupport::SheetTsv(bigCells());
    const std::string smallTsv = TestSupport::SheetTsv(smallCells());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options are changed while the service is stopped; start() then passes the new port on.
        // The sheet and the tree are kept from case to case.
        m_service.Stop();
        m_service.SetOptions(c.options);
        start();
        // The pointer to the expected text also tells the two sheets apart: the test below
        // compares addresses, not contents.
        for (const auto& [sheet, tsv] : {std::pair{L"小表", &smallTsv}, std::pair{L"大表", &bigTsv}}) {
            if (tsv == &bigTsv && !c.big)
                continue;
            ASSERT_TRUE(send(CDB_ASK_CONTENT, "127.0.0.1", L"行情表", sheet));
            EXPECT_EQ(TestSupport::SheetDump(*m_sheet), *tsv);
            EXPECT_EQ(m_sheet->ServerAddress(), "127.0.0.1");
            EXPECT_EQ(m_sheet->SheetName(), sheet);
        }
        ASSERT_TRUE(send(CDB_ASK_TREE, "127.0.0.1"));
        // The tree comes out sorted by name, not in the order the sheets were added: 大 (U+5927), 小
        // (U+5C0F), 空 (U+7A7A), although 小表 was added first and 大表 last.
        EXPECT_EQ(TestSupport::TreeDump(m_tree), "IP: 127.0.0.1\n\tBook2\n\t\tSheet1\n\t行情表\n\t\t大表\n\t\t小表\n\t\t空表\n");
    }
    // An empty sheet is a success with no cells.
    ASSERT_TRUE(send(CDB_ASK_CONTENT, "127.0.0.1", L"行情表", L"空表"));
    // The sheet still held the cells of 小表 from the last case, so zero counts show that the empty
    // reply replaced them.
    EXPECT_TRUE(cellsEmpty());
}

TEST_F(ClientDBLoop, RequestsAreOneBlockWithTheReservedWordsZero)
{
    // Plain good replies are the relay's to give, not the fixture's.
    FormServiceFixture plain;
    // The sheet is there so that the refused start below cannot be put down to a service with
    // nothing to serve.
    plain.AddSheet(L"Book2", L"Sheet1", {{L"x"}});
    EXPECT_FALSE(plain.Start(0));
    // The same good reply, written by hand, whatever is asked: the request is what counts.
    m_service.SetCannedReply(TreeReply({L"Book2", L"Sheet1", L"===="}));
    start();
    ASSERT_TRUE(send(CDB_ASK_TREE, "127.0.0.1"));
    // Sixteen bytes, all zero. The third word is the kind: 0 here for the tree, 1 in the content
    // request below, which also carries two NUL-ended names after the same four words.
    EXPECT_EQ(m_service.LastRequest(), Le32(0) + Le32(0) + Le32(0) + Le32(0));
    m_service.Stop();
    m_service.SetCannedReply(ContentReply(L"Book2", L"Sheet1", 1, 1, Text(L"x")));
    start();
    ASSERT_TRUE(send(CDB_ASK_CONTENT, "127.0.0.1", L"Book2", L"Sheet1"));
    EXPECT_EQ(m_service.LastRequest(), Le32(0) + Le32(0) + Le32(1) + Le32(0) + Text(L"Book2") + Text(L"Sheet1"));

    // Names that do not fit into one block are refused before anything is sent.
    TestSupport::LogCapture log;
    const int before = m_service.Requests();
    // 16 header bytes, 2 x 16,371 for the long name and 2 x 7 for "Sheet1" make 32,772, which is 4
    // bytes more than a block of 32,768.
    EXPECT_FALSE(send(CDB_ASK_CONTENT, "127.0.0.1", std::wstring(16370, L'名'), L"Sheet1"));
    EXPECT_EQ(m_service.Requests(), before);
    EXPECT_EQ(log.Starting("Names of ").size(), 1u);
    // The sheet held "x" from the request before, so a request refused before sending clears the
    // cells too.
    EXPECT_TRUE(cellsEmpty());
    // Any other code does nothing and answers true.
    EXPECT_TRUE(m_loop.SendMessage(FILLER_K, 0, nullptr));
    EXPECT_EQ(m_service.Requests(), before);
}

TEST_F(ClientDBLoop, TreeRulesAndAddressesKeptApart)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> texts;
        const char* dump;
    };
    // A database counts once its "====" arrives. In the first row A is closed with a1, while B and
    // b1 run to the end of the reply and are dropped, yet the request still succeeds. The last row
    // is a reply of the 12-byte header alone, which is a success as well.
    const Case cases[] = {
        {"a last database without the separator is lost", {L"A", L"a1", L"====", L"B", L"b1"}, "\tA\n\t\ta1\n"},
        {"a database followed by the separator has no sheets", {L"A", L"====", L"B", L"b1", L"===="},
         "\tA\n\tB\n\t\tb1\n"},
        {"a repeated database keeps its first sheets", {L"A", L"a1", L"====", L"A", L"a2", L"===="}, "\tA\n\t\ta1\n"},
        {"a lone last name is lost", {L"A", L"====", L"B"}, "\tA\n"},
        {"no databases at all", {}, ""},
    };
    // Put straight into the tree under an address that is not asked here, so any change to it
    // would come from a reply for 127.0.0.1.
    m_tree.SetServerTree("192.0.2.1", {{L"kept", {L"s"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.Stop();
        m_service.SetCannedReply(TreeReply(c.texts));
        start();
        ASSERT_TRUE(send(CDB_ASK_TREE, "127.0.0.1"));
        // The second tree of an address replaces the first; the other address stays.
        EXPECT_EQ(TestSupport::TreeDump(m_tree), std::string("IP: 127.0.0.1\n") + c.dump + "IP: 192.0.2.1\n\tkept\n\t\ts\n");
    }
}

TEST_F(ClientDBLoop, DamagedRepliesFailInsideTheBuffers)
{
    // 20 header bytes, 12 and 14 for the names and 16 for the four texts: 62 bytes in all. Many
    // rows below damage one thing in a reply like this one.
    const std::string good = ContentReply(L"Book2", L"Sheet1", 2, 2, Texts({L"a", L"", L"bc", L"d"}));
    // Rows that need a false total put their own first word before header.substr(4), which keeps
    // the kind, 2 rows, 2 columns and the reserved word.
    const std::string header = good.substr(0, 20);
    struct Case
    {
        const char* name;
        bool tree;
        std::string reply;
        FormServiceFixture::Options options;
        // The beginning of the log line that the failure must write, exactly once.
        const char* log;
    };
    // Closes after 59 of the 62 bytes, so the missing part lies in the last texts, behind a good
    // header and good names.
    FormServiceFixture::Options closeEarly;
    closeEarly.closeAfter = static_cast<int64_t>(good.size()) - 3;
    // The reply it is used with has 20 + 26 + 40,002 = 40,048 bytes. The close after 40,000 comes
    // beyond the first block of 32,768, while the rest is being read.
    FormServiceFixture::Options longClose;
    longClose.closeAfter = 40000;
    const std::string longCells(40000, 'x');
    // Some sums: the tree text without its NUL has a true total of 12 + 4 + 6 = 22, so just the
    // ending is wrong. A total of 26 leaves 6 bytes after the header, three letters of "Book2".
    // The 2 GiB total has the top bit set and must be logged as 2147483648, so it is not taken as
    // negative. A total of 20 means a missing sheet, whatever rows and columns say.
    const Case cases[] = {
        {"tree kind not 1", true, TreeReply({L"A", L"===="}, -1, 2), {}, "Receive package format wrong!"},
        {"tree total over a block", true, TreeReply({L"A", L"===="}, 32769), {}, "Receive package format wrong! Tree"},
        {"tree total below its header", true, TreeReply({}, 8), {}, "Receive package format wrong! Tree"},
        {"tree bytes after the total", true, TreeReply({L"A", L"===="}, 12) + Text(L"A") + Text(L"===="), {},
         "Receive package format wrong! Bytes"},
        {"tree text without its NUL", true, Le32(22) + Le32(1) + Le32(0) + Text(L"A") + CodePage::WideToUTF16LE(L"==="), {},
         "Receive package format wrong! tree reply ends"},
        {"tree of no bytes", true, "", {}, "Receive zero package when ask client database tree!"},
        {"total below the header", false, Le32(19) + header.substr(4), {}, "Receive package format wrong! Content"},
        {"total beyond the bytes before the close", false, good, closeEarly,
         "Receive zero package when ask client database tree!"},
        {"long total beyond the bytes before the close", false,
         ContentReply(L"Book2", L"Sheet1", 1, 1, longCells + std::string(2, '\0')), longClose,
         "Receive zero package when ask client database tree!"},
        {"bytes after the total", false, good + Text(L"more"), {}, "Receive package format wrong! Bytes"},
        {"rows 65,537", false, ContentReply(L"Book2", L"Sheet1", 65537, 1, Text(L"a")), {},
         "Receive package format wrong! content reply of 65537 rows"},
        {"columns 257", false, ContentReply(L"Book2", L"Sheet1", 1, 257, Text(L"a")), {},
         "Receive package format wrong! content reply of 1 rows and 257"},
        {"negative rows", false, ContentReply(L"Book2", L"Sheet1", -1, 2, Text(L"a")), {},
         "Receive package format wrong! content reply of -1"},
        {"fewer texts than rows x columns", false, ContentReply(L"Book2", L"Sheet1", 2, 2, Texts({L"a", L"b", L"c"})),
         {}, "Receive package format wrong! content reply texts"},
        {"more texts than rows x columns", false, ContentReply(L"Book2", L"Sheet1", 1, 2, Texts({L"a", L"b", L"c"})),
         {}, "Receive package format wrong! content reply texts"},
        {"texts for a sheet without cells", false, ContentReply(L"Book2", L"Sheet1", 0, 2, Texts({L"a"})), {},
         "Receive package format wrong! content reply texts"},
        {"a last text without its NUL", false, ContentReply(L"Book2", L"Sheet1", 1, 2, Text(L"a") + CodePage::WideToUTF16LE(L"b")), {},
         "Receive package format wrong! content reply texts"},
        {"an odd text byte count", false, ContentReply(L"Book2", L"Sheet1", 1, 1, Text(L"a") + "b"), {},
         "Receive package format wrong! content reply texts of an odd"},
        {"a total of 2 GiB", false, ContentReply(L"Book2", L"Sheet1", 1, 1, Text(L"a"), int64_t(1) << 31), {},
         "Receive package format wrong! Content reply of 2147483648"},
        {"names cut by the total", false, ContentReply(L"Book2", L"Sheet1", 0, 0, "", 26), {},
         "Receive package format wrong! content reply names"},
        {"exactly the header", false, Le32(20) + header.substr(4), {}, "Asked sheet not exist!"},
        {"other names", false, ContentReply(L"Book2", L"其他", 1, 1, Text(L"a")), {}, "Receive wrong sheet: Book2 "},
        {"a reply of no bytes", false, "", {}, "Receive zero package when ask client database tree!"},
    };
    // The fixture's service gives the damaged reply in each round, so the good sheet has to come
    // from the relay.
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();
    ASSERT_TRUE(rig.Ready()) << rig.Error();
    // Stored under the address that is asked below, so a failed tree request that replaced or
    // dropped the entry would change the dump.
    m_tree.SetServerTree("127.0.0.1", {{L"before", {}}});
    const std::string treeBefore = TestSupport::TreeDump(m_tree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.Stop();
        m_service.SetCannedReply(c.reply);
        // Set in each round, also when the options are the defaults; otherwise an early close from
        // one row would carry over to the next.
        m_service.SetOptions(c.options);
        start();
        // A good sheet first, so an emptied sheet shows.
        m_loop.TEST_SetServicePort(rig.Port());
        // start() pointed the loop at the damaged service, so the port goes to the relay for this
        // one request and back again afterwards.
        ASSERT_TRUE(send(CDB_ASK_CONTENT, "127.0.0.1", L"行情.dvbook", L"自选"));
        ASSERT_FALSE(cellsEmpty());
        m_loop.TEST_SetServicePort(m_service.Port());
        // The capture begins after the good request, so the count below covers the failing one
        // alone.
        TestSupport::LogCapture log;
        if (c.tree)
            EXPECT_FALSE(send(CDB_ASK_TREE, "127.0.0.1"));
        else
            EXPECT_FALSE(send(CDB_ASK_CONTENT, "127.0.0.1", L"Book2", L"Sheet1"));
        EXPECT_EQ(log.Starting(c.log).size(), 1u);
        // A failed sheet request leaves no cells; a failed tree request
        // touches neither table.
        EXPECT_EQ(cellsEmpty(), !c.tree);
        EXPECT_EQ(TestSupport::TreeDump(m_tree), treeBefore);
    }
}

TEST_F(ClientDBLoop, UnreachableHostAndStalledServiceFailOnce)
{
    TestSupport::LogCapture log;
    // Nobody listens on this port, so the connection itself fails. Two requests must log two
    // lines, one each without repeats.
    m_loop.TEST_SetServicePort(TestSupport::FreeLoopbackPort());
    EXPECT_FALSE(send(CDB_ASK_TREE, "127.0.0.1"));
    EXPECT_FALSE(send(CDB_ASK_CONTENT, "127.0.0.1", L"Book2", L"Sheet1"));
    EXPECT_EQ(log.Starting("Connect to client database 127.0.0.1 failed!").size(), 2u);

    // A service that never answers costs the caller one time-out, not several.
    FormServiceFixture::Options stall;
    // Far longer than the upper bound below, so the wait can end in time only through the loop's
    // own time-out.
    stall.stallSeconds = 60;
    m_service.SetOptions(stall);
    start();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(send(CDB_ASK_CONTENT, "127.0.0.1", L"Book2", L"Sheet1"));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    // One wait of 9,500 ms or a little more passes; two such waits in a row would take at least
    // 19,000 ms and fail the second check.
    EXPECT_GE(waited.count(), 9500);
    EXPECT_LT(waited.count(), 19000);
    EXPECT_EQ(log.Starting("Failed when ask client database tree!").size(), 1u);
    EXPECT_TRUE(cellsEmpty());
}

// Through the relay program: both hosts' sheets come back whole, the large
// one over hundreds of blocks, and the tree holds both hosts' workbooks.
TEST_F(ClientDBLoop, SheetsComeBackWholeFromTheRelaysHosts)
{
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();
    ASSERT_TRUE(rig.Ready()) << rig.Error();
    m_loop.TEST_SetServicePort(rig.Port());
    struct Case
    {
        const wchar_t* database;
        const wchar_t* sheet;
        std::string tsv;
    };
    // The relay serves both workbooks at one port, so going from one host's sheet to the other's
    // needs no change of address.
    const Case cases[] = {{L"行情.dvbook", L"行情", RelayHostsRig::SmallSheet()},
                          {L"历史.dvbook", L"日线", RelayHostsRig::BigSheet()},
                          {L"行情.dvbook", L"自选", "600000\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(CodePage::WideToUTF8(c.sheet));
        ASSERT_TRUE(send(CDB_ASK_CONTENT, "127.0.0.1", c.database, c.sheet));
        // Compared as a plain condition, so a mismatch does not print both texts, which for the
        // large sheet run over hundreds of blocks.
        EXPECT_TRUE(TestSupport::SheetDump(*m_sheet) == c.tsv);
        EXPECT_EQ(m_sheet->ServerAddress(), "127.0.0.1");
        EXPECT_EQ(m_sheet->SheetName(), c.sheet);
    }
    ASSERT_TRUE(send(CDB_ASK_TREE, "127.0.0.1"));
    EXPECT_EQ(TestSupport::TreeDump(m_tree), "IP: 127.0.0.1\n\t历史.dvbook\n\t\t日线\n\t行情.dvbook\n\t\t自选\n\t\t行情\n");
    // A sheet nobody holds is a failed request that leaves no cells.
    EXPECT_FALSE(send(CDB_ASK_CONTENT, "127.0.0.1", L"行情.dvbook", L"没有"));
    // The sheet held the cells of 自选 from the last case, so the failed request must have cleared
    // them.
    EXPECT_TRUE(cellsEmpty());
}

// The GUI thread and the interface server's thread each fetch their own sheet
// through the relay, each holding the sheet's request lock around its request
// and its read: every successful request reads its own names and cells.
TEST_F(ClientDBLoop, TwoSendersEachReadTheirOwnSheet)
{
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();
    ASSERT_TRUE(rig.Ready()) << rig.Error();
    m_loop.TEST_SetServicePort(rig.Port());
    // Both threads write the two counters, hence atomics; they are checked after the join, on the
    // test's own thread.
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    auto sender = [&](const std::wstring& database, const std::wstring& sheet, const std::string& expected) {
        for (int i = 0; i < 200; ++i) {
            // Held from the request to the end of the comparison. Without it the other sender's
            // reply could replace the cells between this sender's request and its read.
            m_sheet->LockRequest();
            // A failed request adds to neither counter; it shows as a done count below 400.
            if (send(CDB_ASK_CONTENT, "127.0.0.1", database, sheet)) {
                std::wstring gotDatabase;
                std::wstring gotSheet;
                // Taken for the names: they are copied into locals and can be compared after the
                // unlock, while the request lock still keeps the other sender out.
                m_sheet->LockCells(gotDatabase, gotSheet);
                m_sheet->UnlockCells();
                if (gotDatabase != database || gotSheet != sheet || TestSupport::SheetDump(*m_sheet) != expected)
                    ++wrong;
                ++done;
            }
            m_sheet->UnlockRequest();
        }
    };
    std::thread other(sender, L"行情.dvbook", L"自选", "600000\n");
    // The test's own thread is the second sender. The lambda refers to locals of this test, which
    // stay alive because the other thread is joined before they go.
    sender(L"行情.dvbook", L"行情", RelayHostsRig::SmallSheet());
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    // Two senders of 200 rounds each, so not a single request may fail.
    EXPECT_EQ(done.load(), 400);
}

} // namespace

} // namespace DVClientDBMLoop_test
