// The synchronisation loop against a recording master: which entries it
// keeps, the order and pairing of its fetches and rewrites, and what a close
// of a local sheet or workbook forgets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "DVSheet_SynDBMLoop.h"
#include "LocalCopyName.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"

namespace DVSheet_SynDBMLoop_test {

namespace {

ClientDBRequest req(const std::wstring& database, const std::wstring& sheet, const std::string& server)
{
    return ClientDBRequest{database, sheet, server};
}

// Puts the server first because that is the order the loop sorts by, so expected lists read in
// sorted order.
std::string text(const ClientDBRequest& r)
{
    return r.server + "|" + LocalCopyName::ToFileName(r.database) + "|" + LocalCopyName::ToFileName(r.sheet);
}

class DVSheet_SynDBMLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // sent() reads the request of a recorded fetch later, so the master has to keep that
        // payload.
        m_master.KeepPayload<ClientDBRequest>(CDB_ASK_CONTENT);
        m_baseInUse = PayloadPool<ClientDBRequest>().InUse();
    }
    // Runs while m_loop still exists, so a payload must be back in the pool once its message is
    // handled, not merely when the loop is destroyed.
    void TearDown() override { EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), m_baseInUse); }

    // Sends a message with a pooled copy of the request, as the master does.
    void send(int code, const ClientDBRequest& r)
    {
        // The loop takes over the payload and gives it back to the pool; releasing it here as well
        // would return it twice.
        ClientDBRequest* payload = PayloadPool<ClientDBRequest>().Acquire();
        *payload = r;
        EXPECT_TRUE(m_loop->SendMessage(code, 0, payload));
    }
    void add(const ClientDBRequest& r) { send(SYNDBMLOOP_ADDMONITOR, r); }
    void closeSheet(const std::wstring& local, const std::wstring& sheet)
    {
        send(AIMLOOP_WORKSHEET_CLOSE, req(local, sheet, ""));
    }
    void closeWorkbook(const std::wstring& local) { send(AIMLOOP_WORKBOOK_CLOSE, req(local, L"", "")); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        for (const auto& entry : m_loop->Entries())
            out.push_back(text(entry.first));
        return out;
    }
    // The codes the master received, fetches shown with their request.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const RecordedMessage& m : m_master.Messages()) {
            if (m.code == CDB_ASK_CONTENT)
                out.push_back("fetch " + text(PayloadOf<ClientDBRequest>(m)));
            else if (m.code == AIMLOOP_SYN_DB)
                out.push_back("rewrite");
            else
                out.push_back(MessageName(static_cast<unsigned>(m.code)));
        }
        return out;
    }

    RecordingLoop m_master;
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    // Gets raw pointers to the master and the sheet, so it must be declared after both.
    std::unique_ptr<DVSheet_SynDBMLoop> m_loop = std::make_unique<DVSheet_SynDBMLoop>(&m_master, m_sheet.get());
    std::size_t m_baseInUse = 0;
};

TEST_F(DVSheet_SynDBMLoopTest, EntriesAreKeptOnceInAddressWorkbookSheetOrder)
{
    add(req(L"B", L"s1", "10.0.0.5"));
    add(req(L"A", L"s2", "10.0.0.5"));
    add(req(L"A", L"s1", "10.0.0.5"));
    add(req(L"A", L"s1", "10.0.0.5"));
    add(req(L"A", L"s1", "10.0.0.10"));
    add(req(L"a", L"s1", "10.0.0.5"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"10.0.0.10|A|s1", "10.0.0.5|A|s1", "10.0.0.5|A|s2",
                                                    "10.0.0.5|B|s1", "10.0.0.5|a|s1"}));
    const auto kept = m_loop->Entries();
    EXPECT_EQ(kept[0].second, L"A@10_0_0_10.xls");
    EXPECT_EQ(kept[1].second, L"A@10_0_0_5.xls");

    m_loop->Refresh();
    // A fetch is followed at once by its own rewrite, before the next entry is fetched.
    EXPECT_EQ(sent(), (std::vector<std::string>{"fetch 10.0.0.10|A|s1", "rewrite", "fetch 10.0.0.5|A|s1", "rewrite",
                                                "fetch 10.0.0.5|A|s2", "rewrite", "fetch 10.0.0.5|B|s1", "rewrite",
                                                "fetch 10.0.0.5|a|s1", "rewrite"}));
    // The rewrite depends on the fetch's answer, so a fetch has to be sent synchronously and not
    // posted.
    for (const RecordedMessage& m : m_master.Messages())
        EXPECT_TRUE(m.sync);
}

TEST_F(DVSheet_SynDBMLoopTest, AFailedFetchSkipsOnlyItsRewriteAndKeepsTheEntry)
{
    add(req(L"A", L"s1", "127.0.0.1"));
    add(req(L"A", L"s2", "127.0.0.1"));
    // Makes the master answer false to a fetch. The first failure must not keep the second entry
    // from being tried.
    m_master.SetAnswer(CDB_ASK_CONTENT, false);
    m_loop->Refresh();
    EXPECT_EQ(sent(), (std::vector<std::string>{"fetch 127.0.0.1|A|s1", "fetch 127.0.0.1|A|s2"}));
    EXPECT_EQ(entries().size(), 2u);

    // The service is back: the next tick rewrites both.
    m_master.Clear();
    m_master.SetAnswer(CDB_ASK_CONTENT, true);
    // Goes through the message this time and must do the same as calling Refresh directly.
    EXPECT_TRUE(m_loop->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr));
    EXPECT_EQ(sent(), (std::vector<std::string>{"fetch 127.0.0.1|A|s1", "rewrite", "fetch 127.0.0.1|A|s2",
                                                "rewrite"}));

    // An empty set makes a tick a no-op.
    closeWorkbook(L"A@127_0_0_1.xls");
    // Cleared after the close, so that what remains recorded can come from Refresh alone.
    m_master.Clear();
    m_loop->Refresh();
    EXPECT_TRUE(m_master.Messages().empty());
}

TEST_F(DVSheet_SynDBMLoopTest, ClosesForgetExactlyTheirEntries)
{
    add(req(L"W", L"S", "10.0.0.5"));
    add(req(L"W", L"T", "10.0.0.5"));
    add(req(L"W", L"S", "10.0.0.6"));
    add(req(L"X", L"S", "10.0.0.5"));
    // Remote names the old parse of the local name got wrong.
    add(req(L"a@b", L"S", "10.0.0.5"));
    add(req(L"行情表.dvbook", L"S", "127.0.0.1"));

    closeSheet(L"W@10_0_0_5.xls", L"S");
    closeSheet(L"W@10_0_0_5.xls", L"s");         // case differs: no entry
    closeSheet(L"W@10_0_0_5.xls", L"missing");   // not in the set: nothing
    closeSheet(L"W", L"T");                      // no "@": not a copy
    EXPECT_EQ(entries(), (std::vector<std::string>{"10.0.0.5|W|T", "10.0.0.5|X|S", "10.0.0.5|a@b|S",
                                                    "10.0.0.6|W|S", "127.0.0.1|行情表.dvbook|S"}));

    closeWorkbook(L"W@10_0_0_5.xls");
    // The remote name has an "@" of its own, so cutting the local name at its first "@" would give
    // workbook a and miss this entry.
    closeWorkbook(L"a@b@10_0_0_5.xls");
    closeSheet(L"行情表.dvbook@127_0_0_1.xls", L"S");
    std::vector<std::wstring> left;
    for (const auto& entry : m_loop->Entries())
        left.push_back(entry.second);
    EXPECT_EQ(left, (std::vector<std::wstring>{L"X@10_0_0_5.xls", L"W@10_0_0_6.xls"}));
}

TEST_F(DVSheet_SynDBMLoopTest, PostedClosesAreHandledOnTheLoopsThreadAndBadPayloadsAreLogged)
{
    // The loop is not started yet, so this add is handled on the test's own thread, before the
    // posted messages exist.
    add(req(L"W", L"S", "10.0.0.5"));
    ASSERT_TRUE(m_loop->Start());
    ClientDBRequest* payload = PayloadPool<ClientDBRequest>().Acquire();
    *payload = req(L"W@10_0_0_5.xls", L"S", "");
    m_loop->PostMessage(AIMLOOP_WORKSHEET_CLOSE, 0, payload);
    // A close without a payload must leave the loop running, as the exit message behind it still
    // has to be handled.
    m_loop->PostMessage(AIMLOOP_WORKBOOK_CLOSE, 0, nullptr);
    m_loop->PostMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
    // Stop handles what is queued first.
    m_loop->Stop();
    EXPECT_TRUE(m_loop->Entries().empty());

    // A name the folder cannot take has no copy, so it is not kept.
    EXPECT_TRUE(m_loop->SendMessage(SYNDBMLOOP_ADDMONITOR, 0, nullptr));
    // 300 characters are more than the 255 bytes a file name may have, so no local name can be
    // composed. TearDown still checks that the refused request went back to the pool.
    add(req(std::wstring(300, L'x'), L"S", "10.0.0.5"));
    EXPECT_TRUE(m_loop->Entries().empty());
}

} // namespace

} // namespace DVSheet_SynDBMLoop_test
