// The futures trading loop over sessions whose trader API the test drives:
// which request each code sends with which payload fields, every payload
// back in its pool (a login's password wiped), keys that never logged in,
// codes outside the table, logins that share a key, and the API objects
// released without a logout when the loop goes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVFTraderAccountData.h"
#include "DVTHostTraderMLoop.h"
#include "EPIFPayloadPools.h"
#include "FakeTraderApi.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"

namespace DVTHostTraderMLoop_test {

namespace {

using namespace FakeTrader;

// Host, broker and investor are what the account key is made from, so loginPar and key have to use
// the same texts. The front addresses expected further down repeat this host.
const char* const HOST = "127.0.0.1";
const char* const BROKER = "9999";

// Counts up from 55000001. Account data sit in the global configuration and outlast a test, so a
// reused investor would meet the data of an earlier test.
std::string nextInvestor()
{
    static int next = 0;
    return std::to_string(55000000 + ++next);
}

// One loop over one scripted front. login, key and data read investor at the moment of the call,
// so a test moves on to another account just by assigning a new investor.
class LoopFixture : public ::testing::Test
{
public:
    // The wait is a static setting shared by all sessions. A test that shortens it would pass the
    // short wait on to the next test without this.
    void TearDown() override { DVTHostTraderSpi::TEST_SetWaitMilliseconds(0); }

    bool send(int code, int value, void* data) { return loop->SendMessage(code, value, data); }

    // The texts go by position: host, port, broker, investor, password in 0 to 4. Once sent, the
    // payload is the loop's to give back to the pool; a caller may only look at it afterwards
    // because the pool keeps its objects.
    THostLoginPar* loginPar(const std::string& port, const std::string& password)
    {
        THostLoginPar* par = EPIFPool<THostLoginPar>().Acquire();
        par->value = 3;
        par->texts[0] = HOST;
        par->texts[1] = port;
        par->texts[2] = BROKER;
        par->texts[3] = investor;
        par->texts[4] = password;
        return par;
    }
    // The 3 sent as the message value is not an account key, unlike the value of the other
    // requests. The session is found afterwards under key(), which comes from the payload's texts.
    bool login(const std::string& port = "41205", const std::string& password = "pass-word")
    {
        return send(THOSTTRADER_LOGIN, 3, loginPar(port, password));
    }
    // Port and password take no part, so logins that differ only there get the same key. Computing
    // it adds no account, which the test of unknown keys depends on.
    int key() const { return static_cast<int>(GlobalConfigHolder::FTraderAccountID(HOST, BROKER, investor)); }
    // Null until a login has made the account's data, so code that may run before a login has to
    // check it, as payloadFor does.
    DVFTraderAccountData* data() const { return g_GlobalConfig.GetFTraderAccountData(static_cast<uint32_t>(key())); }

    // A payload for a code, its fields recognisable in the records.
    void* payloadFor(int code)
    {
        switch (code) {
        case THOSTTRADER_ORDER_INSERT: {
            // The offset '3' differs from direction and hedge, both '1', so an offset that lands
            // in the wrong field shows in the record.
            auto* par = EPIFPool<THostOrderPar>().Acquire();
            *par = THostOrderPar{key(), "IF2412", '1', '3', '1', 3512.4, 6};
            return par;
        }
        case THOSTTRADER_ORDER_ACTION: {
            // The first order of the latest order query, if any.
            std::vector<CThostFtdcOrderField> orders;
            // For a key that never logged in there are no data, and the sequence falls back to 1.
            // That is enough there, because the test only wants the request refused and its
            // payload returned.
            if (data() != nullptr)
                data()->GetOrders(orders);
            auto* par = EPIFPool<THostActionPar>().Acquire();
            *par = THostActionPar{key(), orders.empty() ? 1 : orders[0].BrokerOrderSeq};
            return par;
        }
        case THOSTTRADER_QRY_MAXORDERVOLUME: {
            auto* par = EPIFPool<THostVolumePar>().Acquire();
            *par = THostVolumePar{key(), "IF2503", '0', '1', '1'};
            return par;
        }
        case THOSTTRADER_QRY_INSTRUMENTMARGINRATE:
        case THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE:
        case THOSTTRADER_QRY_INSTRUMENT: {
            auto* par = EPIFPool<THostInstrumentPar>().Acquire();
            *par = THostInstrumentPar{key(), "IF2412", '2'};
            return par;
        }
        case THOSTTRADER_QRY_SETTLEMENTINFO: {
            auto* par = EPIFPool<THostSettlementPar>().Acquire();
            *par = THostSettlementPar{key(), "20241216"};
            return par;
        }
        // Logout and the queries without arguments travel with null data.
        default:
            return nullptr;
        }
    }

    Front front;  // before the loop: the sessions' API objects refer to it
    std::unique_ptr<DVTHostTraderMLoop> loop = std::make_unique<DVTHostTraderMLoop>(front.Factory());
    std::string investor = nextInvestor();
};

using DVTHostTraderMLoopCodes = LoopFixture;

// The order of the rows matters. The order query runs before the cancel, because payloadFor takes
// the cancel's sequence from the orders that query stored, and the logout comes last so that the
// other rows find a live session.
TEST_F(DVTHostTraderMLoopCodes, EachCodeSendsItsRequestWithThePayloadsFields)
{
    // Taken before the login, so that the login's own payload is part of the balance checked at
    // the end, after both passes over the table.
    const std::size_t inUse = EPIFPayloadsInUse();
    ASSERT_TRUE(login());
    const struct
    {
        int code;
        Kind kind;
        std::function<void(const Sent&)> check;  // null: the kind is enough
    } cases[] = {
        {THOSTTRADER_QRY_ORDER, ORDER, nullptr},
        {THOSTTRADER_ORDER_INSERT, ORDER_INSERT,
         [](const Sent& s) {
             const auto r = s.As<CThostFtdcInputOrderField>();
             EXPECT_STREQ(r.InstrumentID, "IF2412");
             EXPECT_EQ(r.Direction, '1');
             EXPECT_EQ(r.CombOffsetFlag[0], '3');
             EXPECT_EQ(r.CombHedgeFlag[0], '1');
             EXPECT_EQ(r.LimitPrice, 3512.4);
             EXPECT_EQ(r.VolumeTotalOriginal, 6);
         }},
        {THOSTTRADER_ORDER_ACTION, ORDER_ACTION, nullptr},
        {THOSTTRADER_QRY_MAXORDERVOLUME, MAX_ORDER_VOLUME,
         [](const Sent& s) {
             const auto r = s.As<CThostFtdcQueryMaxOrderVolumeField>();
             EXPECT_STREQ(r.InstrumentID, "IF2503");
             // payloadFor gave '0', '1', '1'. Joined into one string, a direction swapped with
             // either flag would read "101" or "110".
             EXPECT_EQ(std::string({r.Direction, r.OffsetFlag, r.HedgeFlag}), "011");
         }},
        {THOSTTRADER_QRY_TRADE, TRADE, nullptr},
        {THOSTTRADER_QRY_INVESTORPOSITION, POSITION, nullptr},
        {THOSTTRADER_QRY_TRADINGACCOUNT, TRADING_ACCOUNT, nullptr},
        {THOSTTRADER_QRY_INVESTOR, INVESTOR, nullptr},
        {THOSTTRADER_QRY_INSTRUMENTMARGINRATE, MARGIN_RATE,
         [](const Sent& s) {
             const auto r = s.As<CThostFtdcQryInstrumentMarginRateField>();
             EXPECT_STREQ(r.InstrumentID, "IF2412");
             EXPECT_EQ(r.HedgeFlag, '2');
         }},
        {THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE, COMMISSION_RATE,
         [](const Sent& s) { EXPECT_STREQ(s.As<CThostFtdcQryInstrumentCommissionRateField>().InstrumentID, "IF2412"); }},
        {THOSTTRADER_QRY_INSTRUMENT, INSTRUMENT,
         [](const Sent& s) { EXPECT_STREQ(s.As<CThostFtdcQryInstrumentField>().InstrumentID, "IF2412"); }},
        {THOSTTRADER_QRY_SETTLEMENTINFO, SETTLEMENT,
         [](const Sent& s) { EXPECT_STREQ(s.As<CThostFtdcQrySettlementInfoField>().TradingDay, "20241216"); }},
        {THOSTTRADER_QRY_INVESTORPOSITIONDETAIL, POSITION_DETAIL, nullptr},
        {THOSTTRADER_QRY_NOTICE, NOTICE, nullptr},
        {THOSTTRADER_LOGOUT, LOGOUT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(MessageName(static_cast<unsigned>(c.code)));
        EXPECT_TRUE(send(c.code, key(), payloadFor(c.code)));
        const std::vector<Sent> sent = front.Requests();
        // The row's own request is the newest one. Stopping on an empty list keeps back() defined.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().kind, c.kind);
        if (c.check)
            c.check(sent.back());
    }
    // Logged out now: every request refused by the session, the payload back all the same.
    for (const auto& c : cases) {
        // A logout succeeds without a login too, so it does not fit the refusals expected here; it
        // is sent once more after this loop.
        if (c.code == THOSTTRADER_LOGOUT)
            continue;
        SCOPED_TRACE(MessageName(static_cast<unsigned>(c.code)));
        EXPECT_FALSE(send(c.code, key(), payloadFor(c.code)));
        EXPECT_EQ(data()->GetLastError(), L"服务器连接不可用！");
    }
    EXPECT_TRUE(send(THOSTTRADER_LOGOUT, key(), nullptr)) << "true when not logged in too";
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);
    EXPECT_NE(loop->TEST_Session(key()), nullptr) << "sessions stay";
}

TEST_F(DVTHostTraderMLoopCodes, AKeyNeverLoggedInIsFalseAndTouchesNothing)
{
    const std::size_t inUse = EPIFPayloadsInUse();
    const std::size_t accounts = g_GlobalConfig.FuturesAccounts().Size();
    for (int code = THOSTTRADER_LOGOUT; code <= THOSTTRADER_QRY_NOTICE; ++code) {
        // This code is answered with true, as the test of codes outside the table shows, so it
        // cannot be part of a loop that expects false.
        if (code == 5131)
            continue;
        SCOPED_TRACE(code);
        EXPECT_FALSE(send(code, key(), payloadFor(code)));
    }
    // Looking up an unknown key must leave no trace: no API object, no account entry and no
    // account data. The payloads built above must still be returned.
    EXPECT_EQ(front.Created(), 0);
    EXPECT_EQ(g_GlobalConfig.FuturesAccounts().Size(), accounts);
    EXPECT_EQ(data(), nullptr);
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);
}

TEST_F(DVTHostTraderMLoopCodes, CodesOutsideTheTableAreTrueAndDoNothing)
{
    ASSERT_TRUE(login());
    // A marker: a request that reached the session and failed would replace this text.
    data()->SetLastError(L"kept");
    const std::size_t sent = front.Requests().size();
    for (int code : {5131, static_cast<int>(PROGRAM_EXIT), THOSTTRADER_QRY_NOTICE + 1, 0}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(send(code, key(), nullptr));
    }
    EXPECT_EQ(front.Requests().size(), sent);
    EXPECT_TRUE(loop->TEST_Session(key())->IsLoggedIn()) << "PROGRAM_EXIT logs nobody out";
    EXPECT_EQ(data()->GetLastError(), L"kept");
}

using DVTHostTraderMLoopLogin = LoopFixture;

TEST_F(DVTHostTraderMLoopLogin, LoginsDifferingInPortOrPasswordShareKeySessionAndData)
{
    ASSERT_TRUE(login("41205", "first"));
    // Kept for comparison by address. The second login has to reuse both objects, since others may
    // hold pointers to them under the same key.
    DVTHostTraderSpi* session = loop->TEST_Session(key());
    DVFTraderAccountData* account = data();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(account, nullptr);
    const std::size_t accounts = g_GlobalConfig.FuturesAccounts().Size();

    ASSERT_TRUE(login("41999", "second"));
    EXPECT_EQ(loop->TEST_Session(key()), session);
    EXPECT_EQ(data(), account);
    EXPECT_EQ(g_GlobalConfig.FuturesAccounts().Size(), accounts);
    // Each login connects to its own port, so there are two fronts although the account is one.
    EXPECT_EQ(front.Fronts(), (std::vector<std::string>{"tcp://127.0.0.1:41205", "tcp://127.0.0.1:41999"}));
    std::vector<Kind> kinds;
    for (const Sent& s : front.Requests())
        kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{LOGIN, LOGOUT, LOGIN})) << "the second login logged the first out";
    EXPECT_STREQ(front.Requests(LOGIN).back().As<CThostFtdcReqUserLoginField>().Password, "second");
}

TEST_F(DVTHostTraderMLoopLogin, APasswordIsWipedBeforeItsPayloadGoesBack)
{
    // At 35 characters this is longer than the small buffer inside the usual std::string, so the
    // text lives in heap memory.
    const std::string password = "a-password-long-enough-for-the-heap";
    THostLoginPar* par = loginPar("41205", password);
    // Reading through this pointer after the send works only while the wipe empties the string
    // without freeing its buffer and the pool keeps the object. The comparison of data() with it
    // below checks the first condition.
    const char* bytes = par->texts[4].data();
    ASSERT_TRUE(send(THOSTTRADER_LOGIN, 3, par));
    // The pool keeps the object: its text and the bytes it held are zero.
    EXPECT_TRUE(par->texts[4].empty());
    EXPECT_EQ(par->texts[4].data(), bytes);
    EXPECT_EQ(std::string(bytes, password.size()), std::string(password.size(), '\0'));
    EXPECT_EQ(par->texts[3], investor);
}

TEST_F(DVTHostTraderMLoopLogin, AFailedLoginIsFalseWithItsErrorAndTheSessionStays)
{
    // The front reports no connection, so the login ends by the 100 ms wait set next.
    front.Connect(Answer::NEVER);
    DVTHostTraderSpi::TEST_SetWaitMilliseconds(100);
    EXPECT_FALSE(login());
    ASSERT_NE(data(), nullptr);
    EXPECT_EQ(data()->GetLastError(), L"连接服务器超时！");
    ASSERT_NE(loop->TEST_Session(key()), nullptr);
    // The session kept after the failure answers this itself and writes its error text. An unknown
    // key would give a plain false with no account data to hold a text.
    EXPECT_FALSE(send(THOSTTRADER_QRY_ORDER, key(), nullptr));
    EXPECT_EQ(data()->GetLastError(), L"服务器连接不可用！");
    EXPECT_FALSE(send(THOSTTRADER_LOGIN, 3, nullptr)) << "a login without its payload";
}

TEST_F(DVTHostTraderMLoopLogin, DestroyingTheLoopReleasesTheApiObjectsWithoutALogout)
{
    ASSERT_TRUE(login());
    // Another investor gives another key, so the loop now holds two sessions with an API object
    // each.
    investor = nextInvestor();
    ASSERT_TRUE(login());
    ASSERT_EQ(front.Created(), 2);
    // The front outlives the loop, so its counters can still be read after the sessions are gone.
    loop.reset();
    EXPECT_EQ(front.Released(), 2);
    EXPECT_TRUE(front.Requests(LOGOUT).empty());
}

} // namespace

} // namespace DVTHostTraderMLoop_test
