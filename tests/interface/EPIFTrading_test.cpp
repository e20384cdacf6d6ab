// Trading through the interface loop with the stock trading loop (against
// the simulated broker in process) and the futures trading loop (against the
// simulated futures front in process): the client's handle stays the
// interface's own, the loops get the account key, the replies carry what the
// account data holds (for futures, the records the front sent, byte for
// byte), and a handle not of this client's current login never reaches a
// loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DVEPIFMLoop.h"
#include "EPIFHost.h"
#include "EPIFPayloadPools.h"
#include "EPIFTestSupport.h"
#include "GlobalConfigHolder.h"
#include "InterMessageCodes.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "RecordArchive.h"
#include "RecordingLoop.h"
#include "BrokerFixture.h"
#include "BrokerSimulator.h"
#include "DVSTraderAccountData.h"
#include "DVTHostTraderSpi.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"

namespace EPIFTrading_test {

namespace EPIFTradingTest {

namespace FFF = FuturesFrontFixture;
using FuturesSim::FrontCallback;
namespace BF = BrokerFixture;
using EPIFTest::ArchiveBytes;
using EPIFTest::AskingClient;
using EPIFTest::Reply;

// A reply value with all 64 bits set marks a refused or failed request, and its body then holds an
// error text; success is 0.
constexpr uint64_t FAILED = ~uint64_t{0};

// The strings are captured by value, so the returned function can still write the request after
// the caller's temporaries, such as host.BrokerServer(), are gone.
EPIFTest::BodyFn StockLogin(const std::string& server, const std::string& account, const std::string& password)
{
    return [=](EPIFOArchive& out) {
        out.Text(server);
        out.Text(account);
        out.Text("");
        out.Text(password);
    };
}

// Only host, port and password vary. Broker and investor come from the fixture, so each successful
// futures login here is to the one account that futuresKey is built from.
EPIFTest::BodyFn FuturesLogin(const std::string& host, const std::string& port, const std::string& password)
{
    return [=](EPIFOArchive& out) {
        out.Text(host);
        out.Text(port);
        out.Text(FFF::BROKER);
        out.Text(FFF::INVESTOR);
        out.Text(password);
    };
}

// The records the front handed a session through this callback since its
// record was last cleared, in order (null records left out).
template <typename T>
std::vector<T> SentRecords(const FuturesSim::FuturesFront& front, FrontCallback callback)
{
    // T must be the record type that belongs to the callback, since nothing but the size check
    // below ties the two together.
    std::vector<T> records;
    for (const FuturesSim::FrontSent& sent : front.Sent())
        if (sent.callback == callback && !sent.record.empty()) {
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
            // cannot stand in a function that returns one.
            EXPECT_EQ(sent.record.size(), sizeof(T));
            records.push_back(sent.As<T>());
        }
    return records;
}

// Reads the wide text at the start of a reply body. It fits only refused replies; on a successful
// one the same bytes would be account data or a handle.
std::wstring ErrorOf(const Reply& reply)
{
    EPIFIArchive in(reply.body.data(), reply.body.size());
    std::wstring text;
    EXPECT_TRUE(in.WideText(text));
    return text;
}

// The handle travels as a signed 32-bit number and the cast keeps its bits: -1 on the wire becomes
// 0xFFFFFFFF here. The local starts at 0, the number the tests treat as no handle.
uint32_t HandleOf(const Reply& reply)
{
    EPIFIArchive in(reply.body.data(), reply.body.size());
    int32_t handle = 0;
    EXPECT_TRUE(in.I32(handle));
    return static_cast<uint32_t>(handle);
}

// Runs one interface host with two registered clients, so that a test can set one client's handles
// against the other's. Tests log in through LoginStock or Ask, clear the recorded trading calls,
// send a request and then count what reached the trading loops.
class EPIFTrading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the tag keeps test processes that run side by side on separate
        // channels. It has to be in the environment before the host starts and the clients
        // register.
        const std::string tag = "epiftrade-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        // With SIGPIPE ignored, writing to a pipe or socket whose reader is gone returns an error
        // and does not end the test process; one test kills a client on purpose.
        signal(SIGPIPE, SIG_IGN);
        // A failed ASSERT here skips the test body, but gtest still runs TearDown, which is why
        // TearDown asks whether each client is registered.
        ASSERT_TRUE(host.Start());
        ASSERT_TRUE(a.Register());
        ASSERT_TRUE(b.Register());
    }
    void TearDown() override
    {
        // The clients leave while the host still runs, since the confirmation of Unregister comes
        // over the relay.
        for (AskingClient* c : {&a, &b})
            if (c->relay.Registered() && c->relay.Unregister()) {
                // The wait for the confirmation ends after 2 seconds and its result is ignored, so
                // a missing answer cannot hang the teardown.
                DVAI_InterMessage_t confirm;
                c->relay.Receive(confirm, 2000);
            }
        host.Stop();
        // Counted after Stop, when no request is under way any more: a payload still in use now
        // was never given back to its pool.
        EXPECT_EQ(EPIFPayloadsInUse(), 0u);
    }

    // Each call is a new login with a handle of its own, even for the same client and account. The
    // checks are EXPECTs, so a failed login still returns a number; callers that depend on it must
    // check it.
    uint32_t LoginStock(AskingClient& c)
    {
        const Reply r = c.Ask(MES_EPIF_THS_LOGIN, 0, StockLogin(host.BrokerServer(), BF::ACCOUNT, BF::PASSWORD));
        EXPECT_EQ(r.type, MES_EPIF_THS_HANDLE);
        EXPECT_EQ(r.value, 0u);
        return HandleOf(r);
    }
    // Counts the calls recorded since the last ClearTradingCalls, logins and logouts included.
    std::size_t TraderCalls() const { return host.TradingCalls().size(); }
    // Asks until the master has told the loop that the client left.
    bool WaitForHandles(std::size_t count)
    {
        // The steady clock keeps the 20-second limit right even if the system time is changed
        // meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host.Loop().TradingHandleCount() != count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The count is read once more, so a change that arrives just at the deadline still counts
        // as reached.
        return host.Loop().TradingHandleCount() == count;
    }

    // Declared before the clients, so it is destroyed after them: members go in reverse order of
    // declaration.
    EPIFHost host;
    AskingClient a;
    AskingClient b;
};

TEST_F(EPIFTrading, RequestsAnswerFromTheAccountOrFailWithItsText)
{
    const uint32_t stock = LoginStock(a);
    ASSERT_NE(stock, 0u);
    const Reply fl = a.Ask(MES_EPIF_THOST_LOGIN, 0, FuturesLogin(FFF::HOST, host.FuturesPort(), FFF::PASSWORD));
    ASSERT_EQ(fl.value, 0u);
    const uint32_t futures = HandleOf(fl);
    ASSERT_NE(futures, 0u);
    ASSERT_NE(futures, stock);

    // The loops know the account by its key, never by the client's handle.
    const uint32_t stockKey = GlobalConfigHolder::STraderAccountID(host.BrokerServer(), BF::ACCOUNT);
    // What the interface must carry: the stock account's data as the
    // request left it, read when the reply is compared.
    const DVSTraderAccountData* data = g_GlobalConfig.GetSTraderAccountData(stockKey);
    // The cases below capture this pointer and read through it later, so a null must end the test
    // here.
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetFunds().value5, 2800.0);  // the login's funds, completed from the positions
    // The key is made of host, broker and investor. The port is no part of it, so the front may
    // listen on any free one.
    const uint32_t futuresKey =
        GlobalConfigHolder::FTraderAccountID(FFF::HOST, FFF::BROKER, FFF::INVESTOR);

    // Two dates, where 0 leaves that end open. Only a range with both ends set yields the history;
    // the cases below try all four combinations for deals.
    auto range = [](int32_t from, int32_t to) {
        return [=](EPIFOArchive& out) {
            out.I32(from);
            out.I32(to);
        };
    };
    // Below the market (8.00): the order stays open, to be cancelled.
    auto order = [](EPIFOArchive& out) {
        SaveObject(out, SecurityID_t(SH, "600000"));
        out.F32(7.5f);
        out.I32(300);
    };
    // The margin rate request carries one more byte after the instrument than the other two
    // requests do. It is the character '1', not the number 1.
    auto instrument = [](bool hedge) {
        return [=](EPIFOArchive& out) {
            out.Text("IF2412");
            if (hedge)
                out.U8('1');
        };
    };
    // The futures replies: what the front sent through the callback, read
    // when the reply is compared (the last record for a single one; a count
    // of 0 for a list: any but none).
    FuturesSim::FuturesFront& front = host.FuturesFront();
    auto sentOne = [&front](auto record, FrontCallback callback) {
        using Record = decltype(record);
        return [&front, record, callback](EPIFOArchive& out) {
            // Runs when the expected archive is built, after the reply has come, and so sees the
            // records sent for this very case.
            const auto sent = SentRecords<Record>(front, callback);
            EXPECT_FALSE(sent.empty());
            SaveObject(out, sent.empty() ? record : sent.back());
        };
    };
    auto sentAll = [&front](auto record, FrontCallback callback, std::size_t count) {
        using Record = decltype(record);
        // The whole vector is saved in the order sent, so a reply with the same records in another
        // order fails too.
        return [&front, callback, count](EPIFOArchive& out) {
            const auto sent = SentRecords<Record>(front, callback);
            if (count == 0)
                EXPECT_FALSE(sent.empty());
            else
                EXPECT_EQ(sent.size(), count);
            SaveVector(out, sent);
        };
    };
    auto text = [](const std::wstring& t) { return [=](EPIFOArchive& out) { out.WideText(t); }; };
    // The two inserts differ in the price alone, so the price decides whether the front queues the
    // order or fills it.
    auto insert = [](double price) {
        return [=](EPIFOArchive& out) {
            out.Text("IF2412");
            out.U8('0');
            out.U8('0');
            out.U8('1');
            out.F64(price);
            out.I32(1);
        };
    };
    // The queued order's number, as the front keeps it.
    auto queued = [&front](EPIFOArchive& out) {
        // Runs when the request is written, not when the table is built, because the order exists
        // only after the insert case. The -1 keeps front() off an empty vector.
        const std::vector<CThostFtdcOrderField> orders = front.Orders(FFF::BROKER, FFF::INVESTOR);
        out.I32(orders.empty() ? -1 : orders.front().BrokerOrderSeq);
    };

    // One request and all that must follow from it: the reply's type, its exact bytes, and the one
    // call into a trading loop.
    struct Case
    {
        const char* what;
        uint64_t request;
        uint32_t handle;
        EPIFTest::BodyFn body;
        uint64_t reply;
        int traderCode;          // the loop's code; 0: no loop call
        // Called only after the reply is in, so it can read what the request has just fetched. A
        // null function stands for an archive of the header alone.
        EPIFTest::BodyFn expect; // the whole reply archive
    };
    // The order of the rows matters. The buy makes the order that "today's orders" lists and
    // "withdraw" cancels; the insert below the price makes the one order that is listed and then
    // cancelled; the insert above it brings the count to 2 and makes the single trade.
    const Case cases[] = {
        {"funds and positions", MES_EPIF_THS_GET_ZJGP, stock, nullptr, MES_EPIF_THS_ZJGP, THSTRADER_REQUIRE_ZJGP,
         [data](EPIFOArchive& out) {
             // Funds and positions share one archive, funds first; swapping the two lines would
             // change the expected bytes.
             SaveObject(out, data->GetFunds());
             SaveVector(out, data->GetPositions());
         }},
        {"today's deals", MES_EPIF_THS_GET_CJ, stock, range(0, 0), MES_EPIF_THS_CJ, THSTRADER_REQUIRE_CJ,
         [data](EPIFOArchive& out) { SaveVector(out, data->GetTodayDeals()); }},
        {"deals by dates", MES_EPIF_THS_GET_CJ, stock, range(BF::HISTORY_BEGIN, BF::HISTORY_END), MES_EPIF_THS_CJ,
         THSTRADER_REQUIRE_CJ, [data](EPIFOArchive& out) { SaveVector(out, data->GetHistoryDeals()); }},
        // Half a range is today's, in the trading loop as here: the reply is
        // the list the loop just fetched, not the history left from before.
        {"deals from a date on", MES_EPIF_THS_GET_CJ, stock, range(BF::HISTORY_BEGIN, 0), MES_EPIF_THS_CJ,
         THSTRADER_REQUIRE_CJ, [data](EPIFOArchive& out) { SaveVector(out, data->GetTodayDeals()); }},
        {"deals up to a date", MES_EPIF_THS_GET_CJ, stock, range(0, BF::HISTORY_END), MES_EPIF_THS_CJ,
         THSTRADER_REQUIRE_CJ, [data](EPIFOArchive& out) { SaveVector(out, data->GetTodayDeals()); }},
        {"settlements", MES_EPIF_THS_GET_JGD, stock, range(BF::HISTORY_BEGIN, BF::HISTORY_END), MES_EPIF_THS_JGD,
         THSTRADER_REQUIRE_JGD, [data](EPIFOArchive& out) { SaveVector(out, data->GetSettlements()); }},
        {"buy: a header and nothing else", MES_EPIF_THS_BUY, stock, order, MES_EPIF_THS_RESULT, THSTRADER_BUY,
         nullptr},
        {"today's orders", MES_EPIF_THS_GET_DRWT, stock, nullptr, MES_EPIF_THS_DRWT, THSTRADER_REQUIRE_DRWT,
         [data](EPIFOArchive& out) { SaveVector(out, data->GetTodayOrders()); }},
        {"withdraw", MES_EPIF_THS_WITHDRAW, stock,
         [data](EPIFOArchive& out) {
             SaveObject(out, SecurityID_t(SH, "600000"));
             // Read when the request is written, by which time the buy and the query of today's
             // orders have run. The last order in the list is the one to withdraw.
             const std::vector<THSDRWT_t> orders = data->GetTodayOrders();
             out.Text(orders.empty() ? std::string("none") : orders.back().text2);  // its contract number
         },
         MES_EPIF_THS_RESULT, THSTRADER_WITHDRAW, nullptr},
        {"max order volume", MES_EPIF_THOST_QRY_MAXORDERVOLUME, futures,
         [](EPIFOArchive& out) {
             out.Text("IF2412");
             out.U8('0');
             out.U8('0');
             out.U8('1');
         },
         MES_EPIF_THOST_MAXORDERVOLUME, THOSTTRADER_QRY_MAXORDERVOLUME,
         sentOne(CThostFtdcQueryMaxOrderVolumeField{}, FrontCallback::OnRspQueryMaxOrderVolume)},
        {"trading account", MES_EPIF_THOST_QRY_TRADINGACCOUNT, futures, nullptr, MES_EPIF_THOST_TRADINGACCOUNT,
         THOSTTRADER_QRY_TRADINGACCOUNT, sentOne(CThostFtdcTradingAccountField{}, FrontCallback::OnRspQryTradingAccount)},
        {"investor", MES_EPIF_THOST_QRY_INVESTOR, futures, nullptr, MES_EPIF_THOST_INVESTOR,
         THOSTTRADER_QRY_INVESTOR, sentOne(CThostFtdcInvestorField{}, FrontCallback::OnRspQryInvestor)},
        {"margin rate", MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, futures, instrument(true),
         MES_EPIF_THOST_INSTRUMENTMARGINRATE, THOSTTRADER_QRY_INSTRUMENTMARGINRATE,
         sentOne(CThostFtdcInstrumentMarginRateField{}, FrontCallback::OnRspQryInstrumentMarginRate)},
        {"commission rate", MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, futures, instrument(false),
         MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE, THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE,
         sentOne(CThostFtdcInstrumentCommissionRateField{}, FrontCallback::OnRspQryInstrumentCommissionRate)},
        {"instrument", MES_EPIF_THOST_QRY_INSTRUMENT, futures, instrument(false), MES_EPIF_THOST_INSTRUMENT,
         THOSTTRADER_QRY_INSTRUMENT, sentOne(CThostFtdcInstrumentField{}, FrontCallback::OnRspQryInstrument)},
        {"settlement text", MES_EPIF_THOST_QRY_SETTLEMENTINFO, futures,
         [](EPIFOArchive& out) { out.Text(FFF::SETTLEMENT_DAY); }, MES_EPIF_THOST_SETTLEMENTINFO,
         THOSTTRADER_QRY_SETTLEMENTINFO, text(FFF::SettlementText())},
        {"notice", MES_EPIF_THOST_QRY_NOTICE, futures, nullptr, MES_EPIF_THOST_NOTICE, THOSTTRADER_QRY_NOTICE,
         text(FFF::NoticeText())},
        {"order insert below the price", MES_EPIF_THOST_ORDERINSERT, futures, insert(FFF::IF2412_PRICE - 100),
         MES_EPIF_THOST_RESULT, THOSTTRADER_ORDER_INSERT, nullptr},
        {"orders: the queued one", MES_EPIF_THOST_QRY_ORDER, futures, nullptr, MES_EPIF_THOST_ORDER,
         THOSTTRADER_QRY_ORDER, sentAll(CThostFtdcOrderField{}, FrontCallback::OnRspQryOrder, 1)},
        {"order action by its number", MES_EPIF_THOST_ORDERACTION, futures, queued, MES_EPIF_THOST_RESULT,
         THOSTTRADER_ORDER_ACTION, nullptr},
        {"order insert above the price", MES_EPIF_THOST_ORDERINSERT, futures, insert(FFF::IF2412_PRICE + 100),
         MES_EPIF_THOST_RESULT, THOSTTRADER_ORDER_INSERT, nullptr},
        {"orders: cancelled and filled", MES_EPIF_THOST_QRY_ORDER, futures, nullptr, MES_EPIF_THOST_ORDER,
         THOSTTRADER_QRY_ORDER, sentAll(CThostFtdcOrderField{}, FrontCallback::OnRspQryOrder, 2)},
        {"trades", MES_EPIF_THOST_QRY_TRADE, futures, nullptr, MES_EPIF_THOST_TRADE, THOSTTRADER_QRY_TRADE,
         sentAll(CThostFtdcTradeField{}, FrontCallback::OnRspQryTrade, 1)},
        {"positions", MES_EPIF_THOST_QRY_INVESTORPOSITION, futures, nullptr, MES_EPIF_THOST_INVESTORPOSITION,
         THOSTTRADER_QRY_INVESTORPOSITION,
         sentAll(CThostFtdcInvestorPositionField{}, FrontCallback::OnRspQryInvestorPosition, 3)},
        {"position details", MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, futures, nullptr,
         MES_EPIF_THOST_INVESTORPOSITIONDETAIL, THOSTTRADER_QRY_INVESTORPOSITIONDETAIL,
         sentAll(CThostFtdcInvestorPositionDetailField{}, FrontCallback::OnRspQryInvestorPositionDetail, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case, so the count of exactly one call below belongs to this request
        // and not to the logins or the case before.
        host.ClearTradingCalls();
        // Clears the record of what was sent, not the orders the front keeps: later cases and the
        // checks after the loop still find them through front.Orders.
        front.ClearRecord();
        const Reply r = a.Ask(c.request, c.handle, c.body);
        EXPECT_EQ(r.type, c.reply);
        EXPECT_EQ(r.value, 0u);
        // Compares whole archives, header included, so an extra, missing or reordered field fails
        // even where each value is right.
        EXPECT_EQ(r.body, ArchiveBytes(c.expect));
        // Relies on the numbering of the codes: those from THOSTTRADER_LOGIN upwards are the
        // futures loop's, those below it the stock loop's.
        const bool isFutures = c.traderCode >= THOSTTRADER_LOGIN;
        const auto calls = host.TradingCalls();
        // Has to be an ASSERT, since the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, c.traderCode);
        // The cast brings the recorded value to the key's unsigned type, so that a key with its
        // top bit set still compares equal.
        EXPECT_EQ(static_cast<uint32_t>(calls[0].value), isFutures ? futuresKey : stockKey);
        // Counts afresh, where the check above used a copy taken earlier; a second call that came
        // in meanwhile shows up here.
        EXPECT_EQ(TraderCalls(), 1u);
    }

    // The orders' states as the front has them: the first cancelled, the
    // second filled.
    const std::vector<CThostFtdcOrderField> orders = front.Orders(FFF::BROKER, FFF::INVESTOR);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].OrderStatus, FTDC_ORDER_CANCELED);
    EXPECT_EQ(orders[1].OrderStatus, FTDC_ORDER_ALL_TRADED);

    // The account data was the broker's, not empty lists.
    EXPECT_EQ(data->GetPositions().size(), 2u);
    // The cases compared the replies with this same data, and two empty lists would have matched
    // as well. The counts rule that out.
    EXPECT_EQ(data->GetHistoryDeals().size(), 1u);
    EXPECT_EQ(data->GetSettlements().size(), 1u);
    EXPECT_EQ(data->GetTodayOrders().size(), 1u);

    // A refused sell (300 of the 100 held): all ones and the broker's text.
    const Reply sell = a.Ask(MES_EPIF_THS_SELL, stock, order);
    EXPECT_EQ(sell.type, MES_EPIF_THS_RESULT);
    EXPECT_EQ(sell.value, FAILED);
    EXPECT_EQ(ErrorOf(sell), L"可用股份不足！");
}

// Client a holds three stock handles in turn, all for one account: the first stays valid, the
// second is logged out, the third is taken afterwards. Every wrong use must be refused by the
// interface itself, with the same text whatever the reason.
TEST_F(EPIFTrading, AHandleNotOfThisClientsLoginNeverReachesALoop)
{
    const uint32_t stock = LoginStock(a);
    const Reply fl = a.Ask(MES_EPIF_THOST_LOGIN, 0, FuturesLogin(FFF::HOST, host.FuturesPort(), FFF::PASSWORD));
    const uint32_t futures = HandleOf(fl);
    const uint32_t key = GlobalConfigHolder::STraderAccountID(host.BrokerServer(), BF::ACCOUNT);
    const uint32_t loggedOut = LoginStock(a);
    host.ClearTradingCalls();
    ASSERT_EQ(a.Ask(MES_EPIF_THS_LOGOUT, loggedOut, nullptr).value, 0u);
    // The logout itself does go to the trading loop, once; the refused requests below must not.
    ASSERT_EQ(TraderCalls(), 1u);
    // The logout ended the account's session in the loop; log in again.
    const uint32_t live = LoginStock(a);
    // A number just revoked must not come back with the next login, or the "after logout" case
    // would be using a valid handle.
    ASSERT_NE(live, loggedOut);

    struct Case
    {
        const char* what;
        AskingClient* client;
        uint64_t request;
        uint32_t handle;
        uint64_t reply;
    };
    // The never given handle mixes both real ones with a constant: for 1 and 2 it would be 1 ^ 2 ^
    // 0x5A5A5A5A = 0x5A5A5A59. The wrong-kind rows use handles that are a's own and valid, so only
    // the kind of account can be the ground for refusal.
    const Case cases[] = {
        {"the account key itself", &a, MES_EPIF_THS_GET_ZJGP, key, MES_EPIF_THS_ZJGP},
        {"no handle", &a, MES_EPIF_THS_GET_ZJGP, 0, MES_EPIF_THS_ZJGP},
        {"a handle never given", &a, MES_EPIF_THS_GET_DRWT, stock ^ live ^ 0x5A5A5A5Au, MES_EPIF_THS_DRWT},
        {"another client's handle", &b, MES_EPIF_THS_GET_ZJGP, live, MES_EPIF_THS_ZJGP},
        {"another client's handle, with a body", &b, MES_EPIF_THS_BUY, stock, MES_EPIF_THS_RESULT},
        {"after logout", &a, MES_EPIF_THS_GET_ZJGP, loggedOut, MES_EPIF_THS_ZJGP},
        {"a futures handle for stock", &a, MES_EPIF_THS_GET_DRWT, futures, MES_EPIF_THS_DRWT},
        {"a stock handle for futures", &a, MES_EPIF_THOST_QRY_TRADINGACCOUNT, live, MES_EPIF_THOST_TRADINGACCOUNT},
        {"a stock handle for a futures order", &a, MES_EPIF_THOST_ORDERACTION, stock, MES_EPIF_THOST_RESULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.ClearTradingCalls();
        EPIFTest::BodyFn body;
        // Requests that need a body get a complete one, so that the refusal can come only from the
        // handle and not from a body that cannot be read.
        if (c.request == MES_EPIF_THS_BUY)
            body = [](EPIFOArchive& out) {
                SaveObject(out, SecurityID_t(SH, "600000"));
                out.F32(10.5f);
                out.I32(300);
            };
        // No order with this number has to exist, as the request must be refused before a loop
        // looks for it.
        if (c.request == MES_EPIF_THOST_ORDERACTION)
            body = [](EPIFOArchive& out) { out.I32(17); };
        const Reply r = c.client->Ask(c.request, c.handle, body);
        EXPECT_EQ(r.type, c.reply);
        EXPECT_EQ(r.value, FAILED);
        EXPECT_EQ(ErrorOf(r), L"无效句柄！");
        // The error text alone could also have come back from a loop; the count of 0 shows that
        // none was asked.
        EXPECT_EQ(TraderCalls(), 0u);
    }
    // The handles that are still this client's still work.
    EXPECT_EQ(a.Ask(MES_EPIF_THS_GET_ZJGP, live, nullptr).value, 0u);
    // This handle is from the first login. Logging out the second revoked that one handle only,
    // and the new login gave their shared account a session again.
    EXPECT_EQ(a.Ask(MES_EPIF_THS_GET_ZJGP, stock, nullptr).value, 0u);
}

TEST_F(EPIFTrading, LoginsGiveUnrelatedHandlesOrTheirFailure)
{
    struct Case
    {
        const char* what;
        EPIFTest::BodyFn body;
        uint64_t request;
        std::wstring error;  // empty: a handle
        // Only the case without a front shortens the wait, to 300 ms; the others answer by
        // themselves.
        int waitMs = 0;      // the futures session's waits; 0: its own 20,000 ms
    };
    const Case cases[] = {
        {"no server there: the connection's text", StockLogin("127.0.0.1:1", BF::ACCOUNT, BF::PASSWORD),
         MES_EPIF_THS_LOGIN, L"与服务器连接出错！"},
        {"wrong password: the account's text", StockLogin(host.BrokerServer(), BF::ACCOUNT, "000000"),
         MES_EPIF_THS_LOGIN, L"通讯密码错误！"},
        {"futures, wrong password: the front's error", FuturesLogin(FFF::HOST, host.FuturesPort(), "000000"),
         MES_EPIF_THOST_LOGIN, L"错误码(3) 用户名或密码错误"},
        {"futures, no such front: the connection's wait runs out",
         FuturesLogin("127.0.0.2", host.FuturesPort(), FFF::PASSWORD), MES_EPIF_THOST_LOGIN, L"连接服务器超时！",
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.ClearTradingCalls();
        // A connection that never comes is not waited for the whole 20 s.
        DVTHostTraderSpi::TEST_SetWaitMilliseconds(c.waitMs);
        const Reply r = a.Ask(c.request, 0, c.body);
        // The setting is static and outlives the case, so it is put back at once and later futures
        // logins get their normal wait.
        DVTHostTraderSpi::TEST_SetWaitMilliseconds(0);
        // A failed login answers with the same message type as a successful one; only the value
        // tells them apart.
        EXPECT_EQ(r.type, c.request == MES_EPIF_THS_LOGIN ? MES_EPIF_THS_HANDLE : MES_EPIF_THOST_HANDLE);
        EXPECT_EQ(r.value, FAILED);
        EXPECT_EQ(ErrorOf(r), c.error);
        // Unlike a bad handle, a failed login does reach its loop, exactly once, since the loop is
        // what finds the failure.
        EXPECT_EQ(TraderCalls(), 1u);
    }
    // A failed login must leave no entry behind. The count of 8 further down also starts from this
    // 0.
    EXPECT_EQ(host.Loop().TradingHandleCount(), 0u);

    // Logins of one account by two clients: each its own handle, in no
    // order a client could follow to another's.
    std::set<uint32_t> handles;
    std::vector<uint32_t> order;
    for (int i = 0; i < 8; ++i) {
        const uint32_t h = LoginStock(i % 2 == 0 ? a : b);
        EXPECT_NE(h, 0u);
        // The set drops duplicates, so its size falls below 8 if two logins were given the same
        // handle; the vector keeps the order for the step check.
        handles.insert(h);
        order.push_back(h);
    }
    EXPECT_EQ(handles.size(), 8u);
    // The distances between neighbouring handles, in unsigned arithmetic that wraps. Handles 5, 6,
    // 7 give the single step 1 and fail; 5, 9, 2 give 4 and 0xFFFFFFF9, two different steps, and
    // pass.
    std::set<uint32_t> steps;
    for (std::size_t i = 1; i < order.size(); ++i)
        steps.insert(order[i] - order[i - 1]);
    EXPECT_GT(steps.size(), 1u);
    // A new login to the same account does not replace the earlier ones: all eight handles stay
    // valid side by side.
    EXPECT_EQ(host.Loop().TradingHandleCount(), 8u);
}

// A client that logs in and reports its id and handle, then waits to be killed.
pid_t LoggedInChild(const std::string& server, unsigned& id, uint32_t& handle)
{
    // The child reports through this pipe: it writes to out[1] and the parent reads from out[0].
    int out[2];
    if (pipe(out) != 0)
        return -1;
    // If fork fails, the parent's path below still ends soon: no writer is left once out[1] is
    // closed, the read gets 0 bytes, and -1 is returned with id and handle untouched.
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        AskingClient c;
        // Zeros report a failed registration or login, so the parent gets an answer either way.
        uint32_t got[2] = {0, 0};
        if (c.Register()) {
            got[0] = c.relay.Id();
            const Reply r =
                c.Ask(MES_EPIF_THS_LOGIN, 0, StockLogin(server, BF::ACCOUNT, BF::PASSWORD));
            // The body is read as a handle only on success; otherwise it holds the error text,
            // whose first bytes would pass for a number.
            got[1] = r.value == 0 ? HandleOf(r) : 0;
        }
        if (write(out[1], got, sizeof(got)) != sizeof(got))
            _exit(1);
        // Stays registered and logged in until the signal comes. _exit then avoids running the
        // exit handlers copied from the test process.
        pause();
        _exit(0);
    }
    // Without this the parent would itself keep the pipe open for writing, and a child that died
    // early would cost the full 30 seconds instead of an end of file.
    close(out[1]);
    uint32_t got[2] = {0, 0};
    pollfd p{out[0], POLLIN, 0};
    // Both numbers are taken over together or not at all, so the caller's zeros remain if the
    // child said nothing in time.
    if (poll(&p, 1, 30000) > 0 && read(out[0], got, sizeof(got)) == sizeof(got)) {
        id = got[0];
        handle = got[1];
    }
    close(out[0]);
    // Returned even when no report came. The caller has to kill and reap the child.
    return child;
}

TEST_F(EPIFTrading, UnregistAndTheClientsEndRevokeItsHandlesEvenForItsIdAgain)
{
    // UNREGIST, then the same process takes its id again.
    const uint32_t before = LoginStock(a);
    const unsigned id = a.relay.Id();
    ASSERT_TRUE(a.relay.Unregister());
    DVAI_InterMessage_t confirm;
    ASSERT_TRUE(a.relay.Receive(confirm, 5000));
    // The confirmation goes to the client, while the handles are dropped by the interface loop,
    // which hears of the departure separately; hence the wait.
    ASSERT_TRUE(WaitForHandles(0));
    ASSERT_TRUE(a.Register(id));
    // The same id is essential: under another one the refusal would only repeat the case of a
    // foreign handle.
    ASSERT_EQ(a.relay.Id(), id);
    host.ClearTradingCalls();
    Reply r = a.Ask(MES_EPIF_THS_GET_ZJGP, before, nullptr);
    EXPECT_EQ(r.value, FAILED);
    EXPECT_EQ(ErrorOf(r), L"无效句柄！");
    EXPECT_EQ(TraderCalls(), 0u);

    // A killed client: a new process that is given its id gets none of its handles.
    unsigned deadId = 0;
    uint32_t deadHandle = 0;
    const pid_t child = LoggedInChild(host.BrokerServer(), deadId, deadHandle);
    ASSERT_GT(child, 0);
    ASSERT_NE(deadHandle, 0u);
    // Only the child's handle may be left, as a has not logged in again since it took its id back.
    ASSERT_EQ(host.Loop().TradingHandleCount(), 1u);
    // SIGKILL cannot be caught, so the child has no chance to unregister or log out.
    kill(child, SIGKILL);
    // Reaps the child, so that it is gone as a process, not a zombie, before its id is asked for
    // again.
    waitpid(child, nullptr, 0);
    AskingClient heir;
    ASSERT_TRUE(heir.Register(deadId));
    ASSERT_EQ(heir.relay.Id(), deadId);
    // The dead client sent no notice of its own, so here the wait follows the heir's registration,
    // whereas above it came before the id was taken again.
    ASSERT_TRUE(WaitForHandles(0));
    host.ClearTradingCalls();
    r = heir.Ask(MES_EPIF_THS_GET_ZJGP, deadHandle, nullptr);
    EXPECT_EQ(r.value, FAILED);
    EXPECT_EQ(ErrorOf(r), L"无效句柄！");
    EXPECT_EQ(TraderCalls(), 0u);
    // The heir is local to this test and TearDown knows only a and b, so it has to leave here.
    heir.relay.Unregister();
    heir.relay.Receive(confirm, 2000);
}

TEST_F(EPIFTrading, ADepartureTheFullQueueRefusesStillRevokes)
{
    const uint32_t handle = LoginStock(a);
    ASSERT_NE(handle, 0u);
    const uint32_t other = LoginStock(b);
    // Hold the interface loop inside b's next request, fill its queue, then
    // let a leave: the master's notice finds no room.
    std::promise<void> held;
    std::promise<void> release;
    // The observer can wait on this future without owning the promise; setting release lets it go
    // on.
    std::shared_future<void> go = release.get_future().share();
    // Only the first matching message may pass: a second set_value on the same promise would
    // throw.
    std::atomic<bool> first{true};
    // The main loop's observer runs on the sending thread, the interface loop's.
    host.MainLoop().SetObserver([&](const RecordedMessage& m) {
        if (m.code == THSTRADER_REQUIRE_ZJGP && first.exchange(false)) {
            // Signals first and waits after. The other way round the test would wait for held, and
            // the loop for release, without end.
            held.set_value();
            go.wait();
        }
    });
    // Ask blocks until its reply, which the held loop cannot give yet, so it needs a thread of its
    // own.
    std::thread asking([&] { b.Ask(MES_EPIF_THS_GET_ZJGP, other, nullptr); });
    held.get_future().wait();
    TestSupport::LogCapture log;
    // Posts one message more than the limit while nothing is taken out, so the queue is full
    // afterwards even if it was empty before.
    for (int i = 0; i <= DVEPIFMLoop::QUEUE_LIMIT; ++i)
        host.Loop().PostMessage(AIMLOOP_EPIF_GET_GCONF, static_cast<int>(b.relay.Id()), nullptr);
    ASSERT_TRUE(a.relay.Unregister());
    DVAI_InterMessage_t confirm;
    ASSERT_TRUE(a.relay.Receive(confirm, 5000));
    const std::string dropped = "drop message " + std::to_string(AIMLOOP_AIAVAILABLE_CHANGE);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.Contains(2, dropped) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Checked before the loop is let go. If the notice had found room, the handle would be revoked
    // in the ordinary way and the test would show nothing.
    EXPECT_TRUE(log.Contains(2, dropped));
    release.set_value();
    asking.join();
    // The observer refers to locals of this test and must be gone before they are.
    host.MainLoop().SetObserver(nullptr);
    // b's refused requests are answered; a's handle is gone, b's is not.
    DVAI_InterMessage_t m;
    // Empties b's queue until 2 seconds pass without a message, releasing the segment lock after
    // each one, so that the Ask below does not meet an old answer.
    while (b.relay.Receive(m, 2000))
        b.relay.ReleaseSegmentLock();
    // From two handles to one: a's is revoked although the notice itself was dropped.
    EXPECT_TRUE(WaitForHandles(1));
    EXPECT_EQ(b.Ask(MES_EPIF_THS_GET_ZJGP, other, nullptr).value, 0u);
}

} // namespace EPIFTradingTest

} // namespace EPIFTrading_test
