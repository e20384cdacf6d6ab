// The stock queries and orders over a scripted session: the requests each
// one sends (type, menu id, dates, price, amount, mark) and which replies it
// reads with which skip flag, in a table; then the failures (not connected,
// dates the wrong way round, a dropped connection, the server's error
// marker, a number column without a number, a reply too short for the mark)
// and what each leaves in the account data.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVSTraderAccountData.h"
#include "THSColumnMaps.h"
#include "THSExchange.h"
#include "THSTradeOps.h"

namespace THSTradeOps_test {

namespace {

using THSColumnMaps::THS_CELL_DOUBLE;
using THSColumnMaps::THS_CELL_INT;
using THSColumnMaps::THS_CELL_TEXT;

// One scripted answer. Its kind picks the call of ScriptedExchange that fails: DROP fails in
// ReceivePacket, SERVER_ERROR is reported by CheckServerError, NO_TAG fails in ReadReplyTable. A
// default Reply is a table with no rows, which every one of them accepts.
struct Reply
{
    enum Kind { TABLE, DROP, SERVER_ERROR, NO_TAG } kind = TABLE;
    int rows = 0;
    int columns = 0;
    THSReplyTable cells;
    std::string errorText;
    // Must stay longer than MARK_OFFSET, since markedReply writes at that index without a bounds
    // check.
    std::vector<uint8_t> data = std::vector<uint8_t>(400, 0);
};

// Cells go in row by row, rows * columns of them: a 2 by 2 table takes four, the first two being
// the first row. The count is not checked here.
Reply tableOf(int rows, int columns, THSReplyTable cells)
{
    Reply r;
    r.rows = rows;
    r.columns = columns;
    r.cells = std::move(cells);
    return r;
}
// The text matters for SERVER_ERROR alone; CheckServerError does not look at it for the other
// kinds.
Reply kindOf(Reply::Kind kind, const std::string& text = std::string())
{
    Reply r;
    r.kind = kind;
    r.errorText = text;
    return r;
}

// Callers fill the value that goes with the type and leave the others at their defaults, so a cell
// read as the wrong type yields an empty text or a zero.
THSReplyCell cell(int id, int type, const std::string& text, int32_t i = 0, double d = 0)
{
    THSReplyCell c;
    c.fieldId = static_cast<int16_t>(id);
    c.type = type;
    c.text = text;
    c.intValue = i;
    c.doubleValue = d;
    return c;
}

// Plays the replies in order and records what the operation did, as the
// session's own checks would leave it.
class ScriptedExchange final : public THSExchange
{
public:
    // Cleared by a drop as well as by a test, so every later CheckConnected on the same object
    // fails too.
    bool connected = true;
    // Taken from the front, one per successful ReceivePacket. Running out counts as a dropped
    // connection, so a script with too few replies fails with an error text.
    std::deque<Reply> replies;
    // Copies, not references: an operation may change its request and send it again, and each
    // entry has to keep the price, amount and mark it had when it was sent.
    std::vector<THSRequest> sent;
    std::vector<bool> reads;  // the skip flag of every read
    int pauses = 0;
    DVSTraderAccountData data;

    bool CheckConnected() override
    {
        if (!connected)
            data.SetLastError(L"服务器连接不可用！");
        return connected;
    }
    // Makes SendRequest refuse before it records anything, so sent holds just the requests that
    // went out.
    bool sendFails = false;
    bool SendRequest(THSRequest& request) override
    {
        if (sendFails) {
            data.SetLastError(L"请求签名失败！");
            return false;
        }
        sent.push_back(request);
        return true;
    }
    bool ReceivePacket(bool skipC401) override
    {
        // Recorded before the outcome is known, so a read that fails still shows up in reads.
        reads.push_back(skipC401);
        // The empty test has to come first, as front() on an empty deque is undefined. A DROP
        // entry is not popped.
        if (replies.empty() || replies.front().kind == Reply::DROP) {
            data.SetLastError(L"与服务器连接出错！");
            connected = false;
            // Forgets the previous reply, so that its bytes and cells cannot be taken for the
            // answer to the failed read.
            m_current = Reply();
            return false;
        }
        m_current = replies.front();
        replies.pop_front();
        return true;
    }
    bool CheckServerError(std::string& text) override
    {
        if (m_current.kind != Reply::SERVER_ERROR)
            return false;
        text = m_current.errorText;
        // Widens char by char, which is right for ASCII only; the scripted error texts must keep
        // to that.
        data.SetLastError(std::wstring(text.begin(), text.end()));
        return true;
    }
    // Hands over cells that are already decoded, so the offset and row length have nothing to
    // describe and are 0. On failure the counts are zeroed and the table is left as the caller
    // passed it.
    bool ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                        THSReplyTable& table) override
    {
        dataOffset = rowLength = 0;
        if (m_current.kind != Reply::TABLE) {
            rows = columns = 0;
            data.SetLastError(L"服务器过载！");
            return false;
        }
        rows = m_current.rows;
        columns = static_cast<int16_t>(m_current.columns);
        table = m_current.cells;
        return true;
    }
    // Points into the current reply; the next ReceivePacket overwrites it, so a caller must take
    // what it needs, such as the mark, before reading again.
    const uint8_t* ReplyData() const override { return m_current.data.data(); }
    std::size_t ReplyLength() const override { return m_current.data.size(); }
    DVSTraderAccountData* AccountData() override { return &data; }
    const std::string& LogLabel() const override { return m_label; }
    // Counts instead of sleeping, which keeps the tests fast and lets them check that an operation
    // waited.
    void Pause(int) override { ++pauses; }

private:
    Reply m_current;
    const std::string m_label = "[127.0.0.1:88001234]";
};

const SecurityID_t SH600000(2, "600000");

// The request fields compared for every case. The mark is a char, so with signed chars a
// brace-initialised constant above 0x7F would not compile; 0x5C and 0x31 fit.
struct Sent
{
    uint16_t type;
    int menuId;
    int32_t beginDate, endDate;
    float price;
    int32_t amount;
    char mark;
};

// An operation that read one byte too early would send 0xEE, and one byte too late 0, so either
// slip shows up in the mark of the next request.
Reply markedReply(uint8_t mark)
{
    Reply r = tableOf(0, 0, {});
    r.data[THSTradeOps::MARK_OFFSET] = mark;
    r.data[THSTradeOps::MARK_OFFSET - 1] = 0xEE;  // a neighbour that must not be taken
    return r;
}

TEST(THSTradeOps_Sequences, EachOperationSendsItsRequestsAndReadsItsReplies)
{
    const Reply t = tableOf(0, 0, {});
    // Each row is a complete script: the replies to play, then the requests and skip flags
    // expected. Orders read one reply fewer than they send requests: buy sends four and reads
    // three, sell sends three and reads two. Their second request already carries the mark from
    // the first reply, so that reply must be read in between.
    const struct
    {
        const char* name;
        std::function<bool(THSExchange&)> run;
        std::vector<Reply> replies;
        std::vector<Sent> sent;
        std::vector<bool> reads;
    } cases[] = {
        {"ZJGP", [](THSExchange& s) { return THSTradeOps::Require_ZJGP(s); }, {t, t},
         {{1570, 165, 0, 0, 0, 1, 0}, {1537, 165, 0, 0, 0, 1, 0}}, {true, true}},
        {"DRWT", [](THSExchange& s) { return THSTradeOps::Require_DRWT(s); }, {t}, {{1539, 168, 0, 0, 0, 1, 0}},
         {true}},
        {"DRCJ", [](THSExchange& s) { return THSTradeOps::Require_DRCJ(s); }, {t}, {{1538, 167, 0, 0, 0, 1, 0}},
         {true}},
        {"LSCJ", [](THSExchange& s) { return THSTradeOps::Require_LSCJ(s, 20240101, 20240131); }, {t},
         {{1538, 510, 20240101, 20240131, 0, 1, 0}}, {true}},
        {"LSCJ one day", [](THSExchange& s) { return THSTradeOps::Require_LSCJ(s, 20240105, 20240105); }, {t},
         {{1538, 510, 20240105, 20240105, 0, 1, 0}}, {true}},
        {"JGD", [](THSExchange& s) { return THSTradeOps::Require_JGD(s, 20231201, 20231231); }, {t},
         {{1543, 176, 20231201, 20231231, 0, 1, 0}}, {true}},
        {"ZJMX today", [](THSExchange& s) { return THSTradeOps::Require_ZJMX_Today(s); }, {t},
         {{2304, 523, 0, 0, 0, 1, 0}}, {true}},
        {"ZJMX range sends nothing", [](THSExchange& s) { return THSTradeOps::Require_ZJMX(s, 20240101, 20240102); },
         {}, {}, {}},
        {"buy", [](THSExchange& s) { return THSTradeOps::Buy(s, SH600000, 9.87f, 300); },
         {markedReply(0x5C), t, t},
         {{1025, 161, 0, 0, 0, 1, 0},
          {1025, 161, 0, 0, 9.87f, 1, 0x5C},
          {258, 161, 0, 0, 9.87f, 300, 0x5C},
          {5, 161, 0, 0, 9.87f, 300, 0x5C}},
         {false, true, true}},
        {"sell", [](THSExchange& s) { return THSTradeOps::Sell(s, SH600000, 10.5f, 200); },
         {markedReply(0x31), t},
         {{1025, 162, 0, 0, 0, 1, 0}, {1025, 162, 0, 0, 10.5f, 1, 0x31}, {259, 162, 0, 0, 10.5f, 200, 0x31}},
         {false, true}},
        {"withdraw", [](THSExchange& s) { return THSTradeOps::Withdraw(s, SH600000, "A0017", 20240307); }, {t},
         {{4, 168, 20240307, 0, 0, 1, 0}}, {false}},
    };
    for (const auto& c : cases) {
        ScriptedExchange s;
        s.replies.assign(c.replies.begin(), c.replies.end());
        ASSERT_TRUE(c.run(s)) << c.name;
        EXPECT_EQ(s.reads, c.reads) << c.name;
        // One pause per successful operation, however many requests it made; the ZJMX range, which
        // sends nothing, pauses once too.
        EXPECT_EQ(s.pauses, 1) << c.name;
        // Has to be an ASSERT, because the loop below indexes s.sent by the expected count.
        ASSERT_EQ(s.sent.size(), c.sent.size()) << c.name;
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            const THSRequest& got = s.sent[i];
            const Sent& want = c.sent[i];
            EXPECT_EQ(got.type, want.type) << c.name << " #" << i;
            EXPECT_EQ(got.menuId, want.menuId) << c.name << " #" << i;
            EXPECT_EQ(got.beginDate, want.beginDate) << c.name << " #" << i;
            EXPECT_EQ(got.endDate, want.endDate) << c.name << " #" << i;
            // Exact comparison of floats works here because both sides come from the same literal,
            // such as 9.87f, with no arithmetic between.
            EXPECT_EQ(got.price, want.price) << c.name << " #" << i;
            EXPECT_EQ(got.amount, want.amount) << c.name << " #" << i;
            EXPECT_EQ(got.mark, want.mark) << c.name << " #" << i;
            EXPECT_FALSE(got.altCommand) << c.name << " #" << i;
            if (got.type == 1025) {
                EXPECT_EQ(got.operation, want.menuId == 161 ? 'B' : 'S') << c.name;
            }
            // These are the order, order check and withdrawal types; for the queries the security
            // is left unchecked.
            if (want.type == 4 || want.type == 5 || want.type == 258 || want.type == 259 || want.type == 1025) {
                EXPECT_TRUE(got.security == SH600000) << c.name << " #" << i;
            }
        }
        if (c.sent.size() == 1 && c.sent[0].type == 4) {
            EXPECT_EQ(s.sent[0].contractNo, "A0017");
        }
    }
}

TEST(THSTradeOps_Failures, EachFailureLeavesItsTextAndSendsNoMoreThanItMust)
{
    const Reply t = tableOf(0, 0, {});
    // The sent count shows how far an operation got before it gave up. A refused order check stops
    // at 1, so no order goes out, while a refused follow-up gives 4: the buy order was already
    // sent although Buy returns false. The short reply holds exactly MARK_OFFSET bytes, its last
    // index being MARK_OFFSET - 1, so it lacks just the mark.
    const struct
    {
        const char* name;
        bool connected;
        std::function<bool(THSExchange&)> run;
        std::vector<Reply> replies;
        std::size_t sent;
        std::wstring error;
    } cases[] = {
        {"not connected", false, [](THSExchange& s) { return THSTradeOps::Require_DRWT(s); }, {}, 0,
         L"服务器连接不可用！"},
        {"order not connected", false, [](THSExchange& s) { return THSTradeOps::Buy(s, SH600000, 1, 100); }, {}, 0,
         L"服务器连接不可用！"},
        {"LSCJ begin after end", true, [](THSExchange& s) { return THSTradeOps::Require_LSCJ(s, 20240201, 20240131); },
         {}, 0, L"输入参数错误！"},
        {"JGD begin after end", true, [](THSExchange& s) { return THSTradeOps::Require_JGD(s, 2, 1); }, {}, 0,
         L"输入参数错误！"},
        {"ZJMX begin after end", true, [](THSExchange& s) { return THSTradeOps::Require_ZJMX(s, 2, 1); }, {}, 0,
         L"输入参数错误！"},
        {"dropped mid-reply", true, [](THSExchange& s) { return THSTradeOps::Require_DRCJ(s); },
         {kindOf(Reply::DROP)}, 1, L"与服务器连接出错！"},
        {"server error", true, [](THSExchange& s) { return THSTradeOps::Require_DRWT(s); },
         {kindOf(Reply::SERVER_ERROR, "busy")}, 1, L"busy"},
        {"no table tag", true, [](THSExchange& s) { return THSTradeOps::Require_JGD(s, 1, 2); },
         {kindOf(Reply::NO_TAG)}, 1, L"服务器过载！"},
        {"follow-up refused after the buy order", true,
         [](THSExchange& s) { return THSTradeOps::Buy(s, SH600000, 1, 100); },
         {markedReply(1), t, kindOf(Reply::SERVER_ERROR, "no funds")}, 4, L"no funds"},
        {"order check refused", true, [](THSExchange& s) { return THSTradeOps::Sell(s, SH600000, 1, 100); },
         {kindOf(Reply::SERVER_ERROR, "closed")}, 1, L"closed"},
        {"order check too short for the mark", true,
         [](THSExchange& s) { return THSTradeOps::Buy(s, SH600000, 1, 100); },
         {[] { Reply r = tableOf(0, 0, {}); r.data.resize(THSTradeOps::MARK_OFFSET); return r; }()}, 1,
         L"服务器过载！"},
        {"withdraw refused", true, [](THSExchange& s) { return THSTradeOps::Withdraw(s, SH600000, "1", 0); },
         {kindOf(Reply::SERVER_ERROR, "done")}, 1, L"done"},
        {"deal number not a number", true, [](THSExchange& s) { return THSTradeOps::Require_DRCJ(s); },
         {tableOf(1, 1, {cell(2141, THS_CELL_TEXT, "x1")})}, 1, L"Input parameter is wrong"},
    };
    for (const auto& c : cases) {
        ScriptedExchange s;
        s.connected = c.connected;
        s.replies.assign(c.replies.begin(), c.replies.end());
        EXPECT_FALSE(c.run(s)) << c.name;
        EXPECT_EQ(s.sent.size(), c.sent) << c.name;
        EXPECT_EQ(s.data.GetLastError(), c.error) << c.name;
        // The pause belongs to success alone; a failed operation returns without it.
        EXPECT_EQ(s.pauses, 0) << c.name;
    }
    // A request that cannot be sent is not waited for.
    ScriptedExchange s;
    s.sendFails = true;
    // A good reply is waiting, so an operation that ignored the failed send would go on to succeed
    // and be caught.
    s.replies = {t};
    EXPECT_FALSE(THSTradeOps::Require_DRWT(s));
    EXPECT_TRUE(s.reads.empty());
    EXPECT_EQ(s.data.GetLastError(), L"请求签名失败！");
}

TEST(THSTradeOps_Data, FundsFallBackOnPositionsAndAFailedQueryKeepsTheOldList)
{
    // One exchange serves all the steps below, so each starts from the account data the previous
    // one left; assigning replies replaces the whole queue.
    ScriptedExchange s;
    s.replies = {tableOf(2, 2,
                         {cell(2112, THS_CELL_DOUBLE, "", 0, 1000), cell(2191, THS_CELL_DOUBLE, "", 0, 0),
                          cell(2112, THS_CELL_DOUBLE, "", 0, 7), cell(2191, THS_CELL_DOUBLE, "", 0, 7)}),
                 tableOf(2, 2,
                         {cell(2102, THS_CELL_TEXT, std::string("600000\0\0", 8)),
                          cell(2125, THS_CELL_DOUBLE, "", 0, 1.5), cell(2102, THS_CELL_TEXT, "000001"),
                          cell(2125, THS_CELL_DOUBLE, "", 0, 2.5)})};
    ASSERT_TRUE(THSTradeOps::Require_ZJGP(s));
    EXPECT_EQ(s.data.GetFunds().value1, 1000);
    // Field 2191 of the first funds row is 0, so the value is summed from field 2125 of the
    // positions: 1.5 + 2.5 = 4.0. The second funds row, all sevens, must not count.
    EXPECT_EQ(s.data.GetFunds().value5, 4.0);
    ASSERT_EQ(s.data.GetPositions().size(), 2u);
    // The cell held eight characters, two of them trailing nulls, which must be gone from the
    // stored text.
    EXPECT_EQ(s.data.GetPositions()[0].text1, "600000");
    EXPECT_EQ(s.data.GetPositions()[1].text1, "000001");

    // New funds, then the positions fail: the funds stay, the old positions too.
    s.replies = {tableOf(1, 1, {cell(2112, THS_CELL_DOUBLE, "", 0, 5)}), kindOf(Reply::NO_TAG)};
    EXPECT_FALSE(THSTradeOps::Require_ZJGP(s));
    // Funds are stored before the positions are read, so a failure halfway leaves new funds beside
    // old positions.
    EXPECT_EQ(s.data.GetFunds().value1, 5);
    EXPECT_EQ(s.data.GetPositions().size(), 2u);

    // Deals: an int cell and a text cell of digits; then a row that fails.
    s.replies = {tableOf(2, 1, {cell(2141, THS_CELL_INT, "", 34), cell(2141, THS_CELL_TEXT, "12")})};
    ASSERT_TRUE(THSTradeOps::Require_LSCJ(s, 1, 1));
    ASSERT_EQ(s.data.GetHistoryDeals().size(), 2u);
    EXPECT_EQ(s.data.GetHistoryDeals()[1].int1, 12);
    // Today's and past deals share request type 1538 but fill separate lists.
    EXPECT_TRUE(s.data.GetTodayDeals().empty());
    s.replies = {tableOf(1, 1, {cell(2141, THS_CELL_TEXT, "")})};
    // An empty text is no number either. The query fails as a whole and the two deals stored
    // before remain.
    EXPECT_FALSE(THSTradeOps::Require_LSCJ(s, 1, 1));
    EXPECT_EQ(s.data.GetHistoryDeals().size(), 2u);

    // Settlements: the int cell of 2105 as text.
    s.replies = {tableOf(1, 1, {cell(2105, THS_CELL_INT, "", 7)})};
    ASSERT_TRUE(THSTradeOps::Require_JGD(s, 1, 2));
    EXPECT_EQ(s.data.GetSettlements().at(0).text6, "7");

    // Fund movements store nothing and succeed even without a table.
    s.replies = {kindOf(Reply::NO_TAG)};
    // The same reply makes Require_JGD and Require_ZJGP fail, so the missing table is tolerated
    // for this query in particular.
    EXPECT_TRUE(THSTradeOps::Require_ZJMX_Today(s));
}

} // namespace

} // namespace THSTradeOps_test
