// The stock trading loop and its broker sessions against the simulated
// broker on a loopback port, started once: a whole day's round trip (login,
// queries, buy, sell, cancel, logout) with the account data compared field
// by field and the broker's record of every request; then the failures, one
// table: each with the text the account is left with and what reached the
// broker.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrokerWire.h"  // before the simulator's header, which uses its constants
#include "BrokerSimulator.h"
#include "CommonFunction.h"
#include "DVSTraderAccountData.h"
#include "DVTHSTrader.h"
#include "DVTHSTraderMLoop.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "SealkitBinding.h"
#include "THSCipher.h"

namespace StockTradingRoundTrip_test {

namespace {

constexpr int TODAY = 20240105;
const char* const ACCOUNT = "88001234";
// Six characters: fixtureAccount passes that length to Md5Digest as a literal 6, so a password of
// another length needs that number changed too.
const char* const PASSWORD = "135790";

// Builds the account that the tests register with the broker. The expected values further down are
// these same figures, so a change here must be carried into them. Accounts differ only in their
// id; the password is shared.
BrokerSim::BrokerAccount fixtureAccount(const std::string& id)
{
    BrokerSim::BrokerAccount a;
    a.id = id;
    Md5Digest(reinterpret_cast<const uint8_t*>(PASSWORD), 6, a.passwordMd5.data());
    a.shareholders = {{2, "A123456789"}, {1, "0012345678"}};
    a.funds[0] = 100000;
    a.funds[1] = 90000;
    a.funds[2] = 10000;
    a.funds[3] = 112000;
    a.funds[4] = 0;  // the client sums the positions
    a.positions = {{2, "600000", "浦发银行", 1000, 1000, 8.5, 10000}, {1, "000001", "平安银行", 200, 200, 11.0, 2000}};
    BrokerSim::BrokerDeal deal;
    deal.number = 12;
    deal.date = TODAY;
    deal.market = 2;
    deal.code = "600000";
    deal.name = "浦发银行";
    deal.amount = 100;
    deal.price = 8.5;
    deal.contract = "00000007";
    // The vector takes a copy, so changing deal below leaves this entry alone. The settlement
    // keeps the code, name and price but gets number 7 and 20231215, a date inside the December
    // range the round trip asks for.
    a.deals = {deal};
    deal.number = 7;
    deal.date = 20231215;
    a.settlements = {deal};
    return a;
}

class StockTradingRoundTrip_Broker : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));  // the request signatures
        BrokerSim::BrokerSimulator::Options o;
        o.today = TODAY;
        o.nowTime = 93000;
        o.site.greeting = THSTradingConfig().greeting + "\r\n";
        o.site.keyMask = THSTradingConfig().mask;
        // One price of 10.0 for any security decides the outcomes below: the positions are worth
        // (1000 + 200) * 10 = 12000, a buy at 9.0 waits and a sell at 9.5 fills.
        o.prices = [](int, const std::string&, double& price) {
            price = 10.0;
            return true;
        };
        broker = new BrokerSim::BrokerSimulator(o);
        ASSERT_TRUE(broker->Ok()) << broker->Error();
    }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;  // the cryptographic library stays bound until the program ends
    }

    // Faults and the request record are cleared before each test, but accounts are not, neither in
    // the broker nor in g_GlobalConfig. The tests therefore use different account ids.
    void SetUp() override
    {
        broker->ClearFaults();
        broker->ClearRequests();
    }

    static std::string server() { return "127.0.0.1:" + std::to_string(broker->Port()); }

    // A loop whose sessions skip their pauses.
    static std::unique_ptr<DVTHSTraderMLoop> makeLoop()
    {
        // The loop gets its sessions from this factory, so the setting is in place before a
        // session is used. The session is handed over as the base type THSTraderSession, which is
        // why the round trip casts back to DVTHSTrader.
        return std::make_unique<DVTHSTraderMLoop>([] {
            auto session = std::make_unique<DVTHSTrader>();
            session->TEST_SkipPauses(true);
            return std::unique_ptr<THSTraderSession>(std::move(session));
        });
    }

    // Fills a pooled payload and gives it to the loop, as the helpers below do; none of them
    // releases it. The round trip checks that the payloads are back after the logout. The texts go
    // by position: server, account, an empty one, password.
    static bool login(DVTHSTraderMLoop& loop, const std::string& account, const std::string& password)
    {
        THSLoginPar* par = EPIFPool<THSLoginPar>().Acquire();
        par->value = 1;
        par->texts[0] = server();
        par->texts[1] = account;
        par->texts[2] = "";
        par->texts[3] = password;
        return loop.SendMessage(THSTRADER_LOGIN, 1, par);
    }
    // Both dates 0 asks for today's deals, which land in GetTodayDeals; a real range fills
    // GetHistoryDeals, or GetSettlements with the other code. A begin after the end is refused
    // before anything is sent.
    static bool dated(DVTHSTraderMLoop& loop, int code, int key, int from, int to)
    {
        THSDatePar* par = EPIFPool<THSDatePar>().Acquire();
        par->handle = key;
        par->fromDate = from;
        par->toDate = to;
        return loop.SendMessage(code, key, par);
    }
    static bool order(DVTHSTraderMLoop& loop, int code, int key, const SecurityID_t& security, float price,
                      int amount)
    {
        THSOrderPar* par = EPIFPool<THSOrderPar>().Acquire();
        par->handle = key;
        par->security = security;
        par->price = price;
        par->amount = amount;
        return loop.SendMessage(code, key, par);
    }
    static bool withdraw(DVTHSTraderMLoop& loop, int key, const SecurityID_t& security, const std::string& contract)
    {
        THSWithdrawPar* par = EPIFPool<THSWithdrawPar>().Acquire();
        par->handle = key;
        par->security = security;
        par->order = contract;
        par->tradeDate = TODAY;
        return loop.SendMessage(THSTRADER_WITHDRAW, key, par);
    }

    // The key comes from server and account together, so it depends on the broker's port and can
    // be computed without a login. dataOf casts it back to uint32_t, so a key that is negative as
    // an int still finds its account.
    static int keyOf(const std::string& account)
    {
        return static_cast<int>(GlobalConfigHolder::STraderAccountID(server(), account));
    }
    static DVSTraderAccountData* dataOf(const std::string& account)
    {
        return g_GlobalConfig.GetSTraderAccountData(static_cast<uint32_t>(keyOf(account)));
    }
    static std::vector<uint16_t> types(const std::vector<BrokerSim::RecordedRequest>& record)
    {
        std::vector<uint16_t> out;
        for (const auto& r : record)
            out.push_back(r.type);
        return out;
    }

    // The account's last error and the broker's record, for a failure message.
    static std::string why(const std::string& account)
    {
        std::string out;
        if (DVSTraderAccountData* data = dataOf(account))
            out = CommonFunction::WStrToStr(data->GetLastError());
        for (const auto& r : broker->Requests())
            out += "\n" + BrokerSim::Describe(r);
        return out;
    }

    static BrokerSim::BrokerSimulator* broker;
};

BrokerSim::BrokerSimulator* StockTradingRoundTrip_Broker::broker = nullptr;

const SecurityID_t SH600000(2, "600000");

// The order of the steps matters: each query refreshes the list that the next lines read, and the
// requests sent must match the expected sequence near the end one for one. A message added here
// needs its request types added there.
TEST_F(StockTradingRoundTrip_Broker, ADaysRoundTripLeavesTheBrokersDataAndRecord)
{
    broker->AddAccount(fixtureAccount(ACCOUNT));
    auto loop = makeLoop();
    // Taken before the first payload is acquired and compared after the logout: a payload still
    // held by then makes the counts differ.
    const std::size_t inUse = EPIFPayloadsInUse();
    ASSERT_TRUE(login(*loop, ACCOUNT, PASSWORD)) << why(ACCOUNT);
    const int key = keyOf(ACCOUNT);
    DVSTraderAccountData* data = dataOf(ACCOUNT);
    ASSERT_NE(data, nullptr);

    ASSERT_TRUE(loop->SendMessage(THSTRADER_REQUIRE_ZJGP, key, nullptr)) << why(ACCOUNT);
    const THSZJ_t funds = data->GetFunds();
    EXPECT_EQ(funds.value1, 100000);
    EXPECT_EQ(funds.value2, 90000);
    EXPECT_EQ(funds.value3, 10000);
    EXPECT_EQ(funds.value4, 112000);
    EXPECT_EQ(funds.value5, 12000.0);  // the positions at the market (10.00): the broker sent 0
    const std::vector<THSGP_t> positions = data->GetPositions();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].text1, "600000");
    EXPECT_EQ(positions[0].int1, 1000);
    EXPECT_EQ(positions[0].int2, 1000);
    EXPECT_EQ(positions[0].value1, 8.5);
    EXPECT_EQ(positions[0].value2, 10000);
    EXPECT_EQ(positions[1].text1, "000001");
    EXPECT_EQ(positions[1].value2, 2000);

    ASSERT_TRUE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    EXPECT_TRUE(data->GetTodayOrders().empty());
    ASSERT_TRUE(dated(*loop, THSTRADER_REQUIRE_CJ, key, 0, 0));
    ASSERT_EQ(data->GetTodayDeals().size(), 1u);
    EXPECT_EQ(data->GetTodayDeals()[0].int1, 12);  // sent as the text "12"
    EXPECT_EQ(data->GetTodayDeals()[0].text1, "00000007");
    ASSERT_TRUE(dated(*loop, THSTRADER_REQUIRE_CJ, key, 20240101, TODAY));
    EXPECT_EQ(data->GetHistoryDeals().size(), 1u);
    ASSERT_TRUE(dated(*loop, THSTRADER_REQUIRE_JGD, key, 20231201, 20231231));
    ASSERT_EQ(data->GetSettlements().size(), 1u);
    EXPECT_EQ(data->GetSettlements()[0].int1, 7);
    EXPECT_EQ(data->GetSettlements()[0].text6, "7");  // an int cell, as text

    ASSERT_TRUE(order(*loop, THSTRADER_BUY, key, SH600000, 9.0f, 100)) << why(ACCOUNT);  // below the market: stays open
    ASSERT_TRUE(order(*loop, THSTRADER_SELL, key, SH600000, 9.5f, 100));       // at or below: fills
    ASSERT_TRUE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    std::vector<THSDRWT_t> orders = data->GetTodayOrders();
    ASSERT_EQ(orders.size(), 2u);
    // A copy, since orders is assigned again after the withdrawal. The buy was sent first and is
    // expected first in the list.
    const std::string contract = orders[0].text2;
    EXPECT_FALSE(contract.empty());
    EXPECT_EQ(orders[0].text3, "600000");
    EXPECT_EQ(orders[0].int1, 100);
    EXPECT_EQ(orders[0].value1, 9.0);
    ASSERT_TRUE(withdraw(*loop, key, SH600000, contract));
    ASSERT_TRUE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    orders = data->GetTodayOrders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].text10, "1");  // cancelled
    EXPECT_EQ(orders[1].int2, 100);   // the sell filled
    EXPECT_TRUE(loop->SendMessage(THSTRADER_LOGOUT, key, nullptr));
    EXPECT_TRUE(static_cast<DVTHSTrader*>(loop->TEST_Session(key))->TEST_KeyMaterialZero());
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);

    // The request types in the order sent. The login starts with 0, 16, 4096, 1541; the three
    // dated queries give 1538, 1538, 1543; the buy is 1025, 1025, 258, 5 and the sell 1025, 1025,
    // 259 without the 5; 4 is the withdrawal between two 1539 order queries. The logout adds
    // nothing after the last 1539.
    const std::vector<uint16_t> expected{0,    16,   4096, 1541, 2304, 1570, 1537, 50,   1570, 1537, 1539,
                                         1538, 1538, 1543, 1025, 1025, 258,  5,    1025, 1025, 259,  1539,
                                         4,    1539};
    const auto record = broker->WaitRequests(expected.size());
    ASSERT_EQ(types(record), expected);
    EXPECT_EQ(record[1].counter, 1u);
    EXPECT_EQ(record[2].counter, 2u);
    // Starts at index 2: the first two requests, 0 and 16, are not held to these checks.
    for (std::size_t i = 2; i < record.size(); ++i) {
        EXPECT_TRUE(record[i].enciphered) << record[i].type;
        EXPECT_TRUE(record[i].signatureOk) << record[i].type;
        EXPECT_EQ(record[i].answer, "ok") << i << " " << record[i].type;
    }
    // The order carries the first check's mark, not the second's.
    EXPECT_EQ(record[16].mark, record[14].mark);
    // Indexes follow the list above: 14 and 15 are the two 1025 checks before the buy at 16, and
    // 18 is the first check before the sell at 20. The two checks must give different marks, or
    // the equality above could not tell which one was used.
    EXPECT_NE(record[16].mark, record[15].mark);
    EXPECT_EQ(record[20].mark, record[18].mark);
    EXPECT_EQ(record[16].price, 9.0f);
    EXPECT_EQ(record[16].amount, 100u);
    EXPECT_EQ(record[22].contract, contract);
}

// Runs each row on its own account and loop: log in if asked, clear the record, script the fault,
// act, then compare the return value, the account's text and the requests sent.
TEST_F(StockTradingRoundTrip_Broker, EachFailureLeavesItsTextAndSendsOnlyWhatItMust)
{
    using BrokerSim::Fault;
    const std::string busy = CommonFunction::WStrToStr(L"柜台繁忙，请稍后");
    using Action = std::function<bool(DVTHSTraderMLoop&, int key)>;
    const Action drwt = [](DVTHSTraderMLoop& loop, int key) {
        return loop.SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr);
    };
    const struct
    {
        const char* name;
        std::string account;
        bool loginFirst;
        // Runs after the optional login, so the fault meets the action's requests and not those of
        // the preparing login.
        std::function<void()> script;
        Action action;
        std::wstring error;
        std::vector<uint16_t> sent;  // what reached the broker in the action
    } rows[] = {
        {"wrong password", "88000001", false, [] {},
         [](DVTHSTraderMLoop& loop, int) { return login(loop, "88000001", "000000"); }, L"通讯密码错误！", {0, 16}},
        {"error marker", "88000002", true, [&] { broker->ScriptFault(1539, Fault::ErrorMarker, busy); }, drwt,
         L"柜台繁忙，请稍后", {1539}},
        {"no table tag", "88000003", true, [] { broker->ScriptFault(1539, Fault::NoTag); }, drwt, L"服务器过载！",
         {1539}},
        {"dropped mid-reply", "88000004", true, [] { broker->ScriptFault(1539, Fault::DropMidReply); }, drwt,
         L"与服务器连接出错！", {1539}},
        {"begin after end", "88000005", true, [] {},
         [](DVTHSTraderMLoop& loop, int key) { return dated(loop, THSTRADER_REQUIRE_CJ, key, 20240201, 20240101); },
         L"输入参数错误！", {}},
        {"follow-up refused after the order", "88000006", true,
         [&] { broker->ScriptFault(5, Fault::ErrorMarker, busy); },
         [](DVTHSTraderMLoop& loop, int key) {
             // The order, 258, has reached the broker before the 5 is refused, so a false result
             // here does not mean that no order was sent.
             return order(loop, THSTRADER_BUY, key, SH600000, 9.0f, 100);
         },
         L"柜台繁忙，请稍后", {1025, 1025, 258, 5}},
        {"one shareholder row", "88000007", false, [] { broker->ScriptFault(1541, Fault::OneShareholderRow); },
         [](DVTHSTraderMLoop& loop, int) { return login(loop, "88000007", PASSWORD); }, L"", {0, 16, 4096, 1541}},
        {"closed after the greeting", "88000008", false, [] { broker->ScriptFault(0, Fault::CloseAfterGreeting); },
         [](DVTHSTraderMLoop& loop, int) { return login(loop, "88000008", PASSWORD); }, L"与服务器连接出错！",
         {0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        broker->AddAccount(fixtureAccount(row.account));
        auto loop = makeLoop();
        if (row.loginFirst) {
            ASSERT_TRUE(login(*loop, row.account, PASSWORD)) << why(row.account);
        }
        // Drops the login's own requests, so that the record below holds just the action's.
        broker->ClearRequests();
        row.script();
        EXPECT_FALSE(row.action(*loop, keyOf(row.account)));
        // The account data exists even when the login itself failed, since the error text is kept
        // there.
        ASSERT_NE(dataOf(row.account), nullptr);
        EXPECT_EQ(dataOf(row.account)->GetLastError(), row.error) << why(row.account);
        // Nothing more comes: the last request the action sent has been recorded.
        const auto record = broker->WaitRequests(row.sent.size());
        EXPECT_EQ(types(record), row.sent) << why(row.account);
        broker->ClearFaults();
    }
}

// A lost connection gives two different texts: the request that was cut off reports a connection
// error, and the next one reports that the connection is not available. A new login makes the
// account usable again.
TEST_F(StockTradingRoundTrip_Broker, AfterADroppedReplyTheSessionIsUnconnectedUntilTheNextLogin)
{
    const std::string account = "88000010";
    broker->AddAccount(fixtureAccount(account));
    auto loop = makeLoop();
    ASSERT_TRUE(login(*loop, account, PASSWORD)) << why(account);
    const int key = keyOf(account);
    DVSTraderAccountData* data = dataOf(account);
    broker->ScriptFault(1539, BrokerSim::Fault::DropMidReply);
    EXPECT_FALSE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    EXPECT_EQ(data->GetLastError(), L"与服务器连接出错！");
    EXPECT_FALSE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr));
    EXPECT_EQ(data->GetLastError(), L"服务器连接不可用！");
    EXPECT_TRUE(loop->SendMessage(THSTRADER_LOGOUT, key, nullptr));  // unconnected: still true

    // A second login replaces the session; the first one's lists stay until replaced.
    const THSZJ_t before = data->GetFunds();
    ASSERT_EQ(before.value5, 12000.0);
    ASSERT_TRUE(login(*loop, account, PASSWORD)) << why(account);
    // The same object, because the account data is found by server and account and not by session;
    // a pointer held across a second login stays the right one.
    EXPECT_EQ(dataOf(account), data);
    EXPECT_EQ(data->GetFunds().value1, before.value1);
    // The fault scripted above was not cleared, so this success also shows that it applied to one
    // request only.
    EXPECT_TRUE(loop->SendMessage(THSTRADER_REQUIRE_DRWT, key, nullptr)) << why(account);
}

} // namespace

} // namespace StockTradingRoundTrip_test
