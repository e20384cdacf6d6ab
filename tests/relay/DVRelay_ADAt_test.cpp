// The form service over real TCP with a raw client: the tree, content
// fetched through a stand-in master loop (answering, silent, under other
// names), requests in pieces, cut or stalled, ignored kinds, a client gone
// mid-reply, refused peers, and the log lines letter for letter.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVClientDBMLoop.h"
#include "DVRelay_ADAt.h"
#include "DVRelay_LoopMessages.h"
#include "ELThread.h"
#include "EPIFHostProcess.h"
#include "EPIFProbeChild.h"
#include "LogCapture.h"
#include "RawFormClient.h"
#include "TestSupport.h"

namespace DVRelay_ADAt_test {

namespace {

using namespace RawFormClient;

// A wide stream whose lines a test reads while the service writes.
class LogLines : public std::wstreambuf
{
public:
    // Hands out a copy made under the lock, so the caller can compare it while the service thread
    // goes on writing.
    std::wstring Text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text.clear();
    }

protected:
    // No put area is ever set, so each character written to the stream arrives here. The lock
    // covers one character at a time, which means that Text() can return a line still being
    // written; tests read it once the exchange has ended.
    int_type overflow(int_type ch) override
    {
        if (ch != traits_type::eof()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text.push_back(static_cast<wchar_t>(ch));
        }
        return ch;
    }

private:
    std::mutex m_mutex;
    std::wstring m_text;
};

// Cells "<prefix><r>,<c>", each followed by its NUL, row-major.
std::u16string cellTexts(int32_t rows, int32_t columns, const std::u16string& prefix)
{
    std::u16string texts;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // The cell text is plain ASCII digits and a comma, so widening it char by char is
            // exact. With prefix "c", 3 rows and 2 columns give six cells of five units, NUL
            // included: 30 units.
            const std::string cell = std::to_string(r) + "," + std::to_string(c);
            texts += prefix + std::u16string(cell.begin(), cell.end()) + u'\0';
        }
    }
    return texts;
}

// The master loop as the service sees it: answers AIMLOOP_CONTENT_GET the
// way the add-in behaves, gives the pair back and, as the master does,
// returns true whatever happened.
class StandInMaster final : public ELThread
{
public:
    // Silent records the request but leaves the sheet as it was, OtherNames fills it under a
    // different workbook, and Large and Huge differ from Answer only in size: 100,000 and
    // 1,000,000 cells against 6.
    enum class Mode { Answer, Silent, OtherNames, Large, Huge };

    // The sheet is borrowed and must outlive this loop; the fixture deletes it afterwards.
    explicit StandInMaster(ClientDBSheet* sheet) : m_sheet(sheet) {}
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage& message) override
    {
        if (message.code != AIMLOOP_CONTENT_GET)
            return true;
        auto* names = static_cast<DVRelay_NamePair*>(message.data);
        // Copied before the release, because the pool may hand the same pair to another sender as
        // soon as it is back.
        const DVRelay_NamePair asked = *names;
        DVRelay_PairPool().Release(names);
        // Held through the whole fill, so SetMode and Asked wait for a running answer to finish.
        // Fill must therefore not take this mutex itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the mode is looked at, so a test can tell a silent add-in from one that
        // was never asked.
        m_asked.emplace_back(message.value, asked);
        switch (m_mode) {
        case Mode::Answer: Fill(asked.first, asked.second, 3, 2, u"c"); break;
        case Mode::OtherNames: Fill(L"other.dvbook", asked.second, 3, 2, u"c"); break;
        case Mode::Large: Fill(asked.first, asked.second, 2000, 50, u"0123456789"); break;
        // More than any socket buffers hold, so a client gone mid-reply fails the send.
        case Mode::Huge: Fill(asked.first, asked.second, 10000, 100, u"value "); break;
        case Mode::Silent: break;
        }
        return true;
    }

    // Cells "<prefix><r>,<c>".
    void Fill(const std::wstring& database, const std::wstring& sheet, int32_t rows, int32_t columns,
              const std::u16string& prefix)
    {
        // Built before the write lock is taken, so the lock covers just the copy, the dimensions
        // and the names.
        const std::u16string texts = cellTexts(rows, columns, prefix);
        SheetContent& content = m_sheet->LockForWrite();
        // Not an assertion: returning with the write lock held would hang the service, not fail.
        if (!content.Reserve(static_cast<int64_t>(texts.size()))) {
            m_sheet->UnlockWrite();
            ADD_FAILURE() << "no room for " << texts.size() << " units";
            return;
        }
        // Reserve counts 16-bit units while memcpy counts bytes, hence the factor 2: 30 units are
        // 60 bytes.
        std::memcpy(content.text, texts.data(), texts.size() * 2);
        content.rows = rows;
        content.columns = columns;
        // The names change under the same lock as the cells, so a reader that checks the names
        // sees the content that belongs to them.
        m_sheet->SetNames("", database, sheet);
        m_sheet->UnlockWrite();
        // Has to come after the text and dimensions are in place, since the offsets describe them.
        // The assertion leaves this function only, and by now the lock is free.
        ASSERT_TRUE(m_sheet->RebuildOffsets());
    }

    void SetMode(Mode mode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = mode;
    }
    // A copy of the requests so far, each with the message value, which is the number of the
    // add-in asked. The list is never cleared, so tests compare against an earlier size.
    std::vector<std::pair<int32_t, DVRelay_NamePair>> Asked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    ClientDBSheet* const m_sheet;
    // Guards `m_mode` and `m_asked`, which the tests touch while a request may be handled.
    std::mutex m_mutex;
    Mode m_mode = Mode::Answer;
    std::vector<std::pair<int32_t, DVRelay_NamePair>> m_asked;
};

// The expected content reply of StandInMaster's cells.
std::string contentReply(const std::wstring& database, const std::wstring& sheet, int32_t rows, int32_t columns,
                         const std::u16string& prefix)
{
    const std::u16string texts = cellTexts(rows, columns, prefix);
    const std::string body = text16(database) + text16(sheet)
                             + std::string(reinterpret_cast<const char*>(texts.data()), texts.size() * 2);
    // Five 32-bit fields make the 20-byte head: total size, kind 2, rows, columns and a zero. The
    // total counts the head too, so a reader knows where the reply ends.
    return le32(static_cast<int64_t>(20 + body.size())) + le32(2) + le32(rows) + le32(columns) + le32(0) + body;
}

// One service for the whole program; each test sets what it needs.
class DVRelay_ADAtTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_tree = new ClientDBTree(0);
        s_sheet = new ClientDBSheet();
        s_master = new StandInMaster(s_sheet);
        s_service = new DVRelay_ADAt(s_tree, s_sheet, s_master);
        s_port = TestSupport::FreeLoopbackPort();
        // Port, access, time-outs and log stream are all set before Start, so the first connection
        // already meets the test values. The short request time-out keeps the stalled-client row
        // from holding up the run.
        s_service->TEST_SetPort(s_port);
        s_service->TEST_SetAccess({});
        s_service->TEST_SetTimeouts({2000});
        s_service->SetLogStream(&s_logStream);
        s_service->Start();
    }
    static void TearDownTestSuite()
    {
        // Stopped before anything is deleted, as the service works on the tree, sheet and master
        // through plain pointers.
        s_service->Stop();
        delete s_service;
        delete s_master;
        delete s_sheet;
        delete s_tree;
    }
    void SetUp() override
    {
        s_log.Clear();
        // Add-in 1 has a workbook with two sheets and one with none, and add-in 2 has one
        // workbook. Add-in 3 is entered as false, so its "gone.dvbook" is in the tree's data but
        // must be treated as unavailable.
        s_tree->SetDatabases(1, {{L"行情.dvbook", {L"Sheet1", L"自选"}}, {L"空.dvbook", {}}});
        s_tree->SetEntry(1, true);
        s_tree->SetDatabases(2, {{L"乙.dvbook", {L"S"}}});
        s_tree->SetEntry(2, true);
        s_tree->SetDatabases(3, {{L"gone.dvbook", {L"x"}}});
        s_tree->SetEntry(3, false);
        s_master->SetMode(StandInMaster::Mode::Answer);
    }
    // Name pairs travel from the service to the master through a pool. One still in use after a
    // test was lost on the way.
    void TearDown() override { EXPECT_EQ(DVRelay_PairPool().InUse(), 0u); }

    // One connection: sends the pieces, then reads until the service closes.
    std::string exchange(const std::vector<std::string>& pieces, bool shutdownAfter = false)
    {
        RawClient client(s_port);
        EXPECT_TRUE(client.Connected());
        for (const std::string& piece : pieces)
            client.Send(piece);
        // Closes the sending side only: the service sees the end of the request while the client
        // can still read a reply.
        if (shutdownAfter)
            client.ShutdownWrite();
        return client.ReadAll();
    }

    static ClientDBTree* s_tree;
    static ClientDBSheet* s_sheet;
    static StandInMaster* s_master;
    static DVRelay_ADAt* s_service;
    static int s_port;
    static LogLines s_log;
    static std::wostream s_logStream;
};

ClientDBTree* DVRelay_ADAtTest::s_tree = nullptr;
ClientDBSheet* DVRelay_ADAtTest::s_sheet = nullptr;
StandInMaster* DVRelay_ADAtTest::s_master = nullptr;
DVRelay_ADAt* DVRelay_ADAtTest::s_service = nullptr;
int DVRelay_ADAtTest::s_port = 0;
// Must be defined before `s_logStream`, which is built on its address; within one source file
// static members are initialized in order of definition.
LogLines DVRelay_ADAtTest::s_log;
std::wostream DVRelay_ADAtTest::s_logStream(&DVRelay_ADAtTest::s_log);

} // namespace

TEST_F(DVRelay_ADAtTest, TreeOfTheOpenAddIns)
{
    const std::string reply = exchange({ClientDBReplies::TreeRequest()});
    // Add-ins come in number order, and the workbooks of one add-in in code point order, not in
    // the order SetUp gave them. Each workbook ends with "====", so the one without sheets is
    // followed by it directly. The unavailable add-in does not appear.
    const std::string body = text16(L"空.dvbook") + text16(L"====") + text16(L"行情.dvbook") + text16(L"Sheet1")
                             + text16(L"自选") + text16(L"====") + text16(L"乙.dvbook") + text16(L"S")
                             + text16(L"====");
    EXPECT_EQ(reply, le32(static_cast<int64_t>(12 + body.size())) + le32(1) + le32(0) + body);
    EXPECT_EQ(s_log.Text(), L"客户端连入：127.0.0.1\n请求数据库结构\n发送数据库结构\n");
}

TEST_F(DVRelay_ADAtTest, ContentFetchedAfresh)
{
    struct Row
    {
        const char* name;
        StandInMaster::Mode mode;
        std::wstring book;
        std::wstring sheet;
        bool answered;
        std::wstring logTail;  // after the request line
    };
    // In the second row the sheet is not in the tree at all: the workbook alone decides which
    // add-in is asked, and whether the sheet exists is left to the add-in.
    const Row rows[] = {
        {"answered", StandInMaster::Mode::Answer, L"行情.dvbook", L"Sheet1", true, L"发送表单内容：行情.dvbook Sheet1\n"},
        {"owner found by workbook alone", StandInMaster::Mode::Answer, L"乙.dvbook", L"不在", true,
         L"发送表单内容：乙.dvbook 不在\n"},
        {"silent add-in", StandInMaster::Mode::Silent, L"行情.dvbook", L"Sheet1", false,
         L"Fetch failed, empty reply: 行情.dvbook Sheet1\n"},
        {"answer under other names", StandInMaster::Mode::OtherNames, L"行情.dvbook", L"Sheet1", false,
         L"Fetched sheet has other names, empty reply: other.dvbook Sheet1\n"},
    };
    for (const Row& row : rows) {
        s_log.Clear();
        s_master->SetMode(row.mode);
        // The sheet held before has the very names asked for: it must never
        // stand in for a failed fetch.
        s_master->Fill(row.book, row.sheet, 1, 1, u"old");
        // The master serves every test and keeps all requests, so only the difference counts.
        const std::size_t askedBefore = s_master->Asked().size();
        const std::string reply = exchange({contentRequest(row.book, row.sheet)});
        // A failed fetch still gets a reply, the empty one, so the client is not left waiting for
        // content.
        EXPECT_EQ(reply, row.answered ? contentReply(row.book, row.sheet, 3, 2, u"c") : EMPTY_REPLY) << row.name;
        const auto asked = s_master->Asked();
        ASSERT_EQ(asked.size(), askedBefore + 1) << row.name;
        // The number is the owner's: 乙.dvbook belongs to add-in 2 and the other workbook to add-in
        // 1.
        EXPECT_EQ(asked.back().first, row.book == L"乙.dvbook" ? 2 : 1) << row.name;
        EXPECT_EQ(asked.back().second, DVRelay_NamePair(row.book, row.sheet)) << row.name;
        EXPECT_EQ(s_log.Text(), L"客户端连入：127.0.0.1\n请求表单内容：" + row.book + L" " + row.sheet + L"\n" + row.logTail)
            << row.name;
    }
}

TEST_F(DVRelay_ADAtTest, ContentLogLinesOnThePageAndInTheProgramLog)
{
    TestSupport::LogCapture program;
    exchange({contentRequest(L"行情.dvbook", L"自选")});
    EXPECT_EQ(s_log.Text(), L"客户端连入：127.0.0.1\n请求表单内容：行情.dvbook 自选\n发送表单内容：行情.dvbook 自选\n");
    // The program log has the same texts as the page, in UTF-8 and looked up without the line end.
    for (const char* line : {"客户端连入：127.0.0.1", "请求表单内容：行情.dvbook 自选", "发送表单内容：行情.dvbook 自选"})
        EXPECT_TRUE(program.Contains(Logger::LOG_INFO, line)) << line;
}

TEST_F(DVRelay_ADAtTest, UnknownOrUnavailableWorkbookAsksNobody)
{
    // One name is unknown and the other belongs to the add-in entered as false. Both end the same
    // way, with the empty reply and no message to the master.
    for (const std::wstring& book : {std::wstring(L"无.dvbook"), std::wstring(L"gone.dvbook")}) {
        s_log.Clear();
        const std::size_t askedBefore = s_master->Asked().size();
        EXPECT_EQ(exchange({contentRequest(book, L"x")}), EMPTY_REPLY);
        EXPECT_EQ(s_master->Asked().size(), askedBefore);
        EXPECT_EQ(s_log.Text(), L"客户端连入：127.0.0.1\n请求表单内容：" + book + L" x\n表单（" + book + L"）不存在！\n");
    }
}

TEST_F(DVRelay_ADAtTest, RequestsInPiecesBadOrCut)
{
    const std::string content = contentRequest(L"行情.dvbook", L"Sheet1");
    const std::string tree = ClientDBReplies::TreeRequest();
    struct Row
    {
        const char* name;
        std::vector<std::string> pieces;
        bool shutdownAfter;
        bool answered;
        std::wstring log;
    };
    // The cuts at 5, 21 and 9 are odd offsets, so they land inside a field and not between two. An
    // ignored request leaves only the connection line in the log, while one that breaks off or
    // stalls adds the receive error.
    const Row rows[] = {
        {"content in three segments", {content.substr(0, 5), content.substr(5, 16), content.substr(21)}, false,
         true, L""},
        {"tree in two segments", {tree.substr(0, 9), tree.substr(9)}, false, true, L""},
        {"offset 4 not 0", {le32(16) + le32(1) + le32(0) + le32(0)}, false, false, L"客户端连入：127.0.0.1\n"},
        {"unknown kind", {le32(16) + le32(0) + le32(7) + le32(0)}, false, false, L"客户端连入：127.0.0.1\n"},
        {"closed before the sheet's terminator", {content.substr(0, content.size() - 2)}, true, false,
         L"客户端连入：127.0.0.1\n接收数据包出错！\n"},
        {"closed before any byte", {}, true, false, L"客户端连入：127.0.0.1\n接收数据包出错！\n"},
        // The service's request time-out, shortened, ends the wait.
        {"stalled inside a name", {content.substr(0, 20)}, false, false, L"客户端连入：127.0.0.1\n接收数据包出错！\n"},
    };
    for (const Row& row : rows) {
        s_log.Clear();
        const std::string reply = exchange(row.pieces, row.shutdownAfter);
        if (row.answered) {
            EXPECT_GT(reply.size(), 20u) << row.name;
            // The total at the front must equal the bytes received, which shows that the split
            // request got one complete reply and nothing after it.
            EXPECT_EQ(ClientDBReplies::ReadTotal(reinterpret_cast<const uint8_t*>(reply.data())), reply.size())
                << row.name;
        } else {
            EXPECT_EQ(reply, "") << row.name;
            EXPECT_EQ(s_log.Text(), row.log) << row.name;
        }
    }
}

TEST_F(DVRelay_ADAtTest, ClientGoneMidReplyLeavesTheNextServed)
{
    s_master->SetMode(StandInMaster::Mode::Huge);
    {
        RawClient client(s_port);
        ASSERT_TRUE(client.Connected());
        client.Send(contentRequest(L"行情.dvbook", L"Sheet1"));
        // Reading just 1000 bytes proves that the reply is under way; leaving the block then
        // closes the socket with the rest unsent.
        EXPECT_EQ(client.ReadAll(1000).size(), 1000u);
    }
    // The huge fill is over by now, since its reply has begun to arrive, so changing the mode
    // affects only the next request.
    s_master->SetMode(StandInMaster::Mode::Answer);
    EXPECT_EQ(exchange({contentRequest(L"乙.dvbook", L"S")}), contentReply(L"乙.dvbook", L"S", 3, 2, u"c"));
    // The failed send is logged once, before the next client's lines.
    EXPECT_EQ(s_log.Text(), L"客户端连入：127.0.0.1\n请求表单内容：行情.dvbook Sheet1\n发送表单内容：行情.dvbook Sheet1\n"
                            L"发送数据包出错！\n"
                            L"客户端连入：127.0.0.1\n请求表单内容：乙.dvbook S\n发送表单内容：乙.dvbook S\n");
}

TEST_F(DVRelay_ADAtTest, LargeReplyInTwoSendsArrivesWhole)
{
    // 100,000 cells are far more than one read returns, and the whole reply is compared byte for
    // byte.
    s_master->SetMode(StandInMaster::Mode::Large);
    EXPECT_EQ(exchange({contentRequest(L"行情.dvbook", L"Sheet1")}),
              contentReply(L"行情.dvbook", L"Sheet1", 2000, 50, u"0123456789"));
}

TEST_F(DVRelay_ADAtTest, PeerNotAllowedIsClosedUnread)
{
    DVRelay_ADAt::Access access;
    // The list replaces the default one and leaves out the loopback address this client connects
    // from.
    access.allowedClients = {"10.1.2.3"};
    s_service->TEST_SetAccess(access);
    TestSupport::LogCapture program;
    const std::string reply = exchange({ClientDBReplies::TreeRequest()});
    // Restored before the checks: the service is shared, so a leftover list would refuse the last
    // exchange here and every later test.
    s_service->TEST_SetAccess({});
    EXPECT_EQ(reply, "");
    // The refusal is the only line. A connection or request line would mean that the peer had been
    // let in first.
    EXPECT_EQ(s_log.Text(), L"Client refused: 127.0.0.1\n");
    EXPECT_TRUE(program.Contains(Logger::LOG_WARNNING, "Client refused: 127.0.0.1"));
    EXPECT_GT(exchange({ClientDBReplies::TreeRequest()}).size(), 12u);
}

TEST_F(DVRelay_ADAtTest, InterfaceSelfDatabaseThroughARealClientLoop)
{
    // epif_host --clientdb fetches with DVClientDBMLoop from DV_CDB_PORT;
    // an interface client's self-database request then carries the cells
    // this service sent.
    ::setenv("DV_CDB_PORT", std::to_string(s_port).c_str(), 1);
    // The child takes the port from the environment it is started with, so the variable can be
    // unset right after.
    EPIFTest::HostProcess host({"--clientdb", "--step-ms", "100000"});
    ::unsetenv("DV_CDB_PORT");
    // The first line is "ready " followed by the channel tag. The prefix is six characters long,
    // so substr(6) yields the tag, which has to be in the environment before the probe is made.
    ASSERT_EQ(host.FirstLine().rfind("ready ", 0), 0u) << host.FirstLine();
    ::setenv("DV_CHANNEL_TAG", host.FirstLine().substr(6).c_str(), 1);
    ChannelTest::Probe probe;
    ASSERT_EQ(probe.Ask("register 0").rfind("id ", 0), 0u);
    struct Row
    {
        const char* command;
        const char* line;
    };
    // The unavailable workbook gives zero rows and columns, with the same leading 0 as a
    // successful answer.
    const Row rows[] = {
        {"get-selfdb 127.0.0.1 行情.dvbook Sheet1",
         "SELFDB 0 rows=3 columns=2 r0c0=c0,0 r0c1=c0,1 r1c0=c1,0 r1c1=c1,1 r2c0=c2,0 r2c1=c2,1"},
        {"get-selfdb 127.0.0.1 gone.dvbook x", "SELFDB 0 rows=0 columns=0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(probe.Ask(row.command, 30000), row.line) << row.command;
    // The first command is repeated with a silent add-in: the cells fetched for it earlier must
    // not be served again.
    s_master->SetMode(StandInMaster::Mode::Silent);
    EXPECT_EQ(probe.Ask(rows[0].command, 30000), "SELFDB 0 rows=0 columns=0");
    ::unsetenv("DV_CHANNEL_TAG");
}

TEST_F(DVRelay_ADAtTest, ClientDatabaseProbeOnTheServicePort)
{
    // cdb-probe as it is, its port from DV_CDB_PORT.
    const EPIFTest::TempFolder folder;
    const std::string dump = folder.path + "/dump";
    std::string text;
    // Runs the probe with the dump option appended, returns its exit code and leaves the dumped
    // file in `text`, replacing the content of the run before.
    auto run = [&](const std::vector<std::string>& words) {
        std::vector<std::string> argv{DV_CDB_PROBE_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        argv.insert(argv.end(), {"--dump", dump});
        ::setenv("DV_CDB_PORT", std::to_string(s_port).c_str(), 1);
        const int exitCode = TestSupport::RunCommand(argv).exitCode;
        ::unsetenv("DV_CDB_PORT");
        std::ifstream in(dump, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return exitCode;
    };
    ASSERT_EQ(run({"tree", "127.0.0.1"}), 0);
    // The dump lists workbooks in code point order over all add-ins, so 乙.dvbook of add-in 2 comes
    // first, unlike in the wire reply. The workbook without sheets keeps its own line.
    EXPECT_EQ(text, "IP: 127.0.0.1\n\t乙.dvbook\n\t\tS\n\t空.dvbook\n\t行情.dvbook\n\t\tSheet1\n\t\t自选\n");
    ASSERT_EQ(run({"sheet", "127.0.0.1", "行情.dvbook", "自选"}), 0);
    EXPECT_EQ(text, "c0,0\tc0,1\nc1,0\tc1,1\nc2,0\tc2,1\n");
}

// A port another program listens on: the start fails where the log and the
// page (set after the start, as the window's is) show it, and a later start
// on the freed port serves.
TEST(DVRelay_ADAtBindTest, TakenPortIsAFailedStartLoggedOnThePage)
{
    const int port = TestSupport::FreeLoopbackPort();
    // A plain listening socket takes the port, so the service's own listen on it has to fail.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    ClientDBTree tree(0);
    tree.SetDatabases(1, {{L"行情.dvbook", {L"Sheet1"}}});
    tree.SetEntry(1, true);
    const auto sheet = std::make_unique<ClientDBSheet>();
    // No master is given: only the tree is requested here, so no content is fetched. The service
    // is declared after the tree and sheet and so is destroyed before them.
    DVRelay_ADAt service(&tree, sheet.get(), nullptr);
    service.TEST_SetPort(port);
    service.TEST_SetAccess({});
    // Only the start of the message is compared; what follows the comma is left open.
    const std::string expected = "Listen failed on 127.0.0.1:" + std::to_string(port) + ", ";
    {
        TestSupport::LogCapture program;
        service.Start();
        EXPECT_FALSE(service.Started());
        EXPECT_TRUE(program.Contains(Logger::LOG_ERROR, expected));
    }
    LogLines page;
    std::wostream pageStream(&page);
    // Setting the stream writes out the failure that happened before there was a page, which is
    // what the next check looks for.
    service.SetLogStream(&pageStream);
    EXPECT_EQ(page.Text().rfind(CodePage::UTF8ToWide(expected), 0), 0u) << CodePage::WideToUTF8(page.Text());
    EXPECT_EQ(page.Text().back(), L'\n');

    ::close(holder);
    // Cleared so that the last comparison covers the second start alone.
    page.Clear();
    service.Start();
    EXPECT_TRUE(service.Started());
    RawClient client(port);
    EXPECT_TRUE(client.Connected());
    client.Send(ClientDBReplies::TreeRequest());
    EXPECT_GT(client.ReadAll().size(), 12u);
    service.Stop();
    // The stream and its buffer are declared after the service and are destroyed before it, so the
    // service must let go of them first.
    service.SetLogStream(nullptr);
    EXPECT_EQ(page.Text(), L"客户端连入：127.0.0.1\n请求数据库结构\n发送数据库结构\n");
}

TEST(DVRelay_ADAtAccessTest, BindAddressAndAllowedClientsFromTheRegistryFile)
{
    const EPIFTest::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    std::filesystem::create_directories(folder.path + "/Drovane");
    struct Row
    {
        const char* name;
        const char* file;  // null: no registry file
        std::string bind;
        std::set<std::string> allowed;
    };
    const Row rows[] = {
        {"no file", nullptr, "127.0.0.1", {"127.0.0.1"}},
        {"other group", "[Software/Drovane]\nBindAddress=0.0.0.0\n", "127.0.0.1", {"127.0.0.1"}},
        {"opened to two machines",
         "[Software/Drovane/DVRelay]\nBindAddress=0.0.0.0\nAllowedClients=\"10.0.0.2, 10.0.0.3\"\n", "0.0.0.0",
         {"127.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"bad entries left out",
         "[Software/Drovane/DVRelay]\nBindAddress=localhost\nAllowedClients=\"10.0.0.2,bogus,,300.1.1.1, \"\n",
         "127.0.0.1", {"127.0.0.1", "10.0.0.2"}},
    };
    for (const Row& row : rows) {
        const std::string path = folder.path + "/Drovane/registry.ini";
        // Removes the file of the previous row, so each row reads its own settings; a file that is
        // not there is no error.
        std::filesystem::remove(path);
        // The temporary stream closes at the end of its statement, so the text is on disk before
        // ReadAccess opens the file.
        if (row.file != nullptr)
            std::ofstream(path) << row.file;
        const DVRelay_ADAt::Access access = DVRelay_ADAt::ReadAccess();
        EXPECT_EQ(access.bindAddress, row.bind) << row.name;
        EXPECT_EQ(access.allowedClients, row.allowed) << row.name;
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(DVRelay_ADAtPortTest, ServicePortFromTheEnvironmentOnBothSides)
{
    struct Row
    {
        const char* value;  // null: unset
        int port;
    };
    // Whole numbers from 1 to 65535 are taken. Zero, negative or larger numbers and text with
    // trailing letters, such as "12x", give 8861 and are not cut down to a usable part.
    const Row rows[] = {
        {nullptr, 8861}, {"", 8861}, {"9000", 9000}, {"65535", 65535},
        {"0", 8861}, {"65536", 8861}, {"-5", 8861}, {"12x", 8861}, {"abc", 8861},
    };
    ClientDBTree tree(1);
    const auto sheet = std::make_unique<ClientDBSheet>();
    const char* before = std::getenv("DV_CDB_PORT");
    // Copied at once, because the setenv and unsetenv calls in the loop may invalidate the pointer
    // from getenv.
    const std::string saved = before ? before : "";
    for (const Row& row : rows) {
        if (row.value == nullptr)
            ::unsetenv("DV_CDB_PORT");
        else
            ::setenv("DV_CDB_PORT", row.value, 1);
        EXPECT_EQ(DVRelay_ADAt::ServicePort(), row.port) << (row.value ? row.value : "unset");
        // The terminal's, the add-in's and epif_host's client reads the same.
        const DVClientDBMLoop client(&tree, sheet.get(), nullptr);
        EXPECT_EQ(client.ServicePort(), row.port) << (row.value ? row.value : "unset");
    }
    // Tests the pointer and not the text, so a variable that was set but empty is restored as
    // empty instead of being unset.
    if (before != nullptr)
        ::setenv("DV_CDB_PORT", saved.c_str(), 1);
    else
        ::unsetenv("DV_CDB_PORT");
}

} // namespace DVRelay_ADAt_test
