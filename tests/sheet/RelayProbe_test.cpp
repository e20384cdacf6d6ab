#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "ClientDBRequest.h"
#include "CodePage.h"
#include "DVSheet_TransmitMLoop.h"
#include "EPIFProbeChild.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "SharedCellTable.h"

namespace RelayProbe_test {
namespace {

constexpr int WAIT_MS = 20000;  // bounds a failure only

// relay_probe as the relay, the add-in's relay channel loop in this process,
// and the test answering the worksheet side's part by hand, as the
// spreadsheet operator will: the table written, then the reply.
class RelayProbeExchange : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string tag = "relayprobe-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        signal(SIGPIPE, SIG_IGN);
        s_probe = new ChannelTest::Probe(RELAY_PROBE_PATH, {});
        ASSERT_EQ(s_probe->Read(), "ready");
    }
    static void TearDownTestSuite()
    {
        s_probe->Tell("exit");
        s_probe->Finish();
        delete s_probe;
        unsetenv("DV_CHANNEL_TAG");
    }
    void SetUp() override
    {
        m_master.KeepPayload<std::wstring>(AIMLOOP_GET_WORKSHEETS);
        m_master.KeepPayload<ClientDBRequest>(AIMLOOP_GET_CONTENT);
        ASSERT_TRUE(m_master.Start());
    }

    // The next line that starts with `prefix`; the probe's "asked" may come
    // before or after the answer it led to, and is skipped.
    std::string lineStarting(const std::string& prefix)
    {
        for (;;) {
            const std::string line = s_probe->Read(WAIT_MS);
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return line;
            EXPECT_EQ(line, "asked") << "waiting for " << prefix;
        }
    }
    std::string id() { return std::to_string(m_loop.TEST_Attendant().ClientId()); }
    SharedCellTable table() { return SharedCellTable(*m_loop.TEST_Attendant().SharedBlock()); }

    static ChannelTest::Probe* s_probe;
    RecordingLoop m_master;
    DVSheet_TransmitMLoop m_loop{&m_master};
};

ChannelTest::Probe* RelayProbeExchange::s_probe = nullptr;

std::string utf8(const std::wstring& text)
{
    return CodePage::WideToUTF8(text);
}

TEST_F(RelayProbeExchange, ListsContentNoticesAndTheRelaysQuit)
{
    ASSERT_TRUE(m_loop.Register());
    ASSERT_EQ(lineStarting("regist"), "regist " + id());

    // Workbooks: a list read back whole.
    s_probe->Tell("ask-workbooks " + id());
    ASSERT_TRUE(m_master.WaitCount(AIMLOOP_GET_WORKBOOKS, 1, WAIT_MS));
    // The request carries the lock's change count of its exchange, which
    // stays until the relay has read the answer.
    EXPECT_EQ(static_cast<uint32_t>(m_master.Of(AIMLOOP_GET_WORKBOOKS)[0].value),
              m_loop.TEST_Attendant().SharedBlock()->lock.changes.load());
    const std::vector<std::wstring> books = {L"行情表.dvbook", L"持仓.dvbook"};
    EXPECT_EQ(table().WriteList(books), 2u);
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKBOOKS, 0, nullptr));
    EXPECT_EQ(lineStarting("workbooks"), "workbooks " + id() + " 2\t" + utf8(books[0]) + "\t" + utf8(books[1]));

    // 20,000 names run on past the 256 columns of a sheet.
    std::vector<std::wstring> many;
    std::string expected = "workbooks " + id() + " 20000";
    for (int i = 0; i < 20000; ++i) {
        many.push_back(L"簿" + std::to_wstring(i));
        expected += "\t" + utf8(many.back());
    }
    s_probe->Tell("ask-workbooks " + id());
    ASSERT_TRUE(m_master.WaitCount(AIMLOOP_GET_WORKBOOKS, 2, WAIT_MS));
    EXPECT_EQ(table().WriteList(many), 20000u);
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKBOOKS, 0, nullptr));
    EXPECT_EQ(lineStarting("workbooks"), expected);

    // Worksheets of one workbook.
    s_probe->Tell("ask-worksheets " + id() + " " + utf8(books[0]));
    ASSERT_TRUE(m_master.WaitCount(AIMLOOP_GET_WORKSHEETS, 1, WAIT_MS));
    const std::wstring asked = PayloadOf<std::wstring>(m_master.Of(AIMLOOP_GET_WORKSHEETS)[0]);
    EXPECT_EQ(asked, books[0]);
    EXPECT_EQ(table().WriteList({L"Sheet1", L"大表"}), 2u);
    std::wstring* name = PayloadPool<std::wstring>().Acquire();
    *name = asked;
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKSHEETS, 0, name));
    EXPECT_EQ(lineStarting("worksheets"), "worksheets " + id() + " " + utf8(books[0]) + " 2\tSheet1\t大表");

    // Content: the cells reach the relay's file as the same TSV as a dump,
    // escapes and all.
    const std::string file = ::testing::TempDir() + "relay_probe_content_" + std::to_string(getpid()) + ".tsv";
    s_probe->Tell("ask-content " + id() + " " + file + " " + utf8(books[0]) + "\tSheet1");
    ASSERT_TRUE(m_master.WaitCount(AIMLOOP_GET_CONTENT, 1, WAIT_MS));
    const ClientDBRequest request = PayloadOf<ClientDBRequest>(m_master.Of(AIMLOOP_GET_CONTENT)[0]);
    EXPECT_EQ(request.database, books[0]);
    EXPECT_EQ(request.sheet, L"Sheet1");
    EXPECT_EQ(request.server, "TRANSMIT_MASTER");
    SharedCellTable cells = table();
    cells.Prepare();
    const std::u16string texts[3][2] = {{u"代码", u"名称"}, {u"600000", u"浦发\t银行\\\r\n"}, {u"", u"-3.5"}};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 2; ++c)
            ASSERT_TRUE(cells.PutCell(r, c, texts[r][c]));
    cells.SetCounts(3, 2);
    ClientDBRequest* reply = PayloadPool<ClientDBRequest>().Acquire();
    *reply = request;
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_CONTENT, 0, reply));
    EXPECT_EQ(lineStarting("content"), "content " + id() + " 3 2 " + utf8(books[0]) + "\tSheet1");
    std::ifstream in(file, std::ios::binary);
    std::stringstream dumped;
    dumped << in.rdbuf();
    EXPECT_EQ(dumped.str(), "代码\t名称\n600000\t浦发\\t银行\\\\\\r\\n\n\t-3.5\n");
    std::remove(file.c_str());

    // A sheet the worksheet side could not read is still answered: counts 0,
    // value 1.
    s_probe->Tell("ask-content " + id() + " " + file + " " + utf8(books[1]) + "\t不存在");
    ASSERT_TRUE(m_master.WaitCount(AIMLOOP_GET_CONTENT, 2, WAIT_MS));
    table().Prepare();
    reply = PayloadPool<ClientDBRequest>().Acquire();
    *reply = PayloadOf<ClientDBRequest>(m_master.Of(AIMLOOP_GET_CONTENT)[1]);
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_CONTENT, 1, reply));
    EXPECT_EQ(lineStarting("failed content"), "failed content " + id() + " 0 0 " + utf8(books[1]) + "\t不存在");
    std::remove(file.c_str());

    // Notices.
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr));
    EXPECT_EQ(lineStarting("notice"), "notice MES_AI_WORKBOOK_CHANGE " + id());
    name = PayloadPool<std::wstring>().Acquire();
    *name = books[1];
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKSHEET_CHANGE, 0, name));
    EXPECT_EQ(lineStarting("notice"), "notice MES_AI_WORKSHEET_CHANGE " + id() + " " + utf8(books[1]));
    ClientDBRequest* change = PayloadPool<ClientDBRequest>().Acquire();
    *change = {books[0], L"Sheet1", ""};
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_CONTENT_CHANGE, 0, change));
    EXPECT_EQ(lineStarting("notice"), "notice MES_AI_CONTENT_CHANGE " + id() + " " + utf8(books[0]) + "\tSheet1");

    // The relay quits: the add-in leaves as the master loop has it do.
    const std::string me = id();
    s_probe->Tell("quit");
    ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST, 1, WAIT_MS));
    m_loop.Unregister();
    ASSERT_TRUE(m_master.WaitCount(MAINLOOP_UNREGIST_CONFIRM, 1, WAIT_MS));
    m_loop.OnUnregisterConfirmed();
    EXPECT_EQ(lineStarting("unregist"), "unregist " + me);
    EXPECT_EQ(lineStarting("quit-done"), "quit-done");
    EXPECT_FALSE(m_loop.IsRegistered());
    // Nothing more reaches the relay: the next line is the answer to a
    // command that asks an unregistered client.
    ASSERT_TRUE(m_loop.SendMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr));
    s_probe->Tell("ask-workbooks " + me);
    EXPECT_EQ(s_probe->Read(WAIT_MS), "lock-fail");
}

} // namespace
} // namespace RelayProbe_test
