// The futures session over a trader API the test drives exactly: what each
// request sends, the failures as a table (silent front, flow refusal, no
// answer, errors, requests before login, lost logout, ...), the field
// widths, GB2312 texts, secrets, and the ordering of responses against the
// waiting requester (early, late, duplicated, stray), with another thread
// reading the account data meanwhile.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVFTraderAccountData.h"
#include "DVTHostTraderSpi.h"
#include "FakeTraderApi.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"

namespace DVTHostTraderSpi_test {

namespace {

using namespace FakeTrader;

const char* const HOST = "127.0.0.1";
const char* const PORT = "41205";
const char* const BROKER = "9999";
// Distinctive enough that the search through the log lines cannot hit it by chance.
const char* const PASSWORD = "pw-Secret-731";
// Waits that are meant to run out; the others never come near it.
constexpr int SHORT_WAIT_MS = 150;

// Broker texts reach the session as GBK bytes. Writing them wide and converting here lets a row
// use the same readable text for the answer and for the expected error.
std::string gbk(const std::wstring& text) { return CodePage::WideToGBK(text); }

// Every test logs a fresh investor in, so account data never carry over.
std::string freshInvestor()
{
    // The first investor is 66000001. The loop tests count from 55000001, so the two ranges stay
    // apart if both run in one process.
    static int next = 0;
    return std::to_string(66000000 + ++next);
}

// The table rows reach into it: everything public.
class SessionFixture : public ::testing::Test
{
public:
    // Fresh investors have no entry in the global account table yet. Creation is switched on
    // first, so that login and account() can add one.
    void SetUp() override { g_GlobalConfig.FuturesAccounts().EnableCreation(); }
    // Undoes shortWaits, which changes a static setting and would otherwise reach into the next
    // test.
    void TearDown() override { DVTHostTraderSpi::TEST_SetWaitMilliseconds(0); }

    // Gives the account key, or 0 when the login failed. Broker and investor are read at the call,
    // so a row can change them first, as the width rows do.
    int login(const std::string& password = PASSWORD)
    {
        return session.Login(HOST, PORT, broker, investor, password);
    }
    // The data of the account the fixture's texts name, made when absent.
    DVFTraderAccountData& account()
    {
        // The inner call has to come first: it turns the texts into the key and makes the account,
        // so that the outer lookup finds data to refer to.
        return *g_GlobalConfig.GetFTraderAccountData(g_GlobalConfig.GetFTraderAccount(HOST, broker, investor));
    }
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const Sent& s : front.Requests())
            out.push_back(s.kind);
        return out;
    }
    // Holds for all sessions until set back to 0. Table rows call it after their good login, so
    // that only the request under test runs out of time.
    static void shortWaits() { DVTHostTraderSpi::TEST_SetWaitMilliseconds(SHORT_WAIT_MS); }

    Front front;  // before the session: its API objects refer to it
    DVTHostTraderSpi session{front.Factory()};
    std::string broker = BROKER;
    std::string investor = freshInvestor();
};

// --- what the requests send -------------------------------------------------

Answer answerWith(Answer::When when, int result, std::vector<Callback> callbacks = {})
{
    // The result is what the request call itself returns, and the callbacks are the responses that
    // follow. EARLY delivers them before the session starts to wait, HELD while it waits, and
    // NEVER not at all.
    Answer a;
    a.when = when;
    a.result = result;
    a.callbacks = std::move(callbacks);
    return a;
}

using DVTHostTraderSpiRequests = SessionFixture;

TEST_F(DVTHostTraderSpiRequests, LoginConnectsThenSendsTheLoginRecordAndWipesIt)
{
    // Started before the login, so that the line announcing it and any line showing the password
    // are both caught.
    TestSupport::LogCapture log;
    front.Script(LOGIN, [](int id) {
        Answer a;
        a.when = Answer::HELD;  // the record is looked at while the session waits
        a.callbacks = Responses(LOGIN, id);
        return a;
    });
    const int key = login();
    ASSERT_NE(key, 0);
    EXPECT_EQ(static_cast<uint32_t>(key), GlobalConfigHolder::FTraderAccountID(HOST, BROKER, investor));
    EXPECT_TRUE(session.IsLoggedIn());
    EXPECT_EQ(front.Fronts(), std::vector<std::string>{"tcp://127.0.0.1:41205"});

    const std::vector<Sent> logins = front.Requests(LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    const auto sent = logins[0].As<CThostFtdcReqUserLoginField>();
    EXPECT_STREQ(sent.BrokerID, BROKER);
    EXPECT_STREQ(sent.UserID, investor.c_str());
    EXPECT_STREQ(sent.Password, PASSWORD);
    // This is the session's record as it stood when the response came, while logins[0] is what was
    // sent. The first must be all zeros although the second still shows the password.
    const std::string later = front.LoginRecordAtResponse();
    // The size is checked first. If nothing had been captured, the comparison below would set an
    // empty string against an empty string and pass.
    ASSERT_EQ(later.size(), sizeof(CThostFtdcReqUserLoginField));
    EXPECT_EQ(later, std::string(later.size(), '\0')) << "the login record is wiped once handed over";

    bool logged = false;
    // One pass for two checks: no line may contain the password, and at least one line must be
    // exactly the login announcement.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.text.find(PASSWORD), std::string::npos) << line.text;
        logged = logged || line.text == "Login server 127.0.0.1 brokerID 9999 investorID " + investor;
    }
    EXPECT_TRUE(logged);
}

TEST_F(DVTHostTraderSpiRequests, RecordsCarryTheSessionsAndTheCallersFields)
{
    ASSERT_NE(login(), 0);
    ASSERT_TRUE(session.OrderInsert("IF2412", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE, FTDC_HEDGE_SPECULATION,
                                    3456.2, 3));
    // With at(0), a request that was not sent throws and fails the test, where a plain index would
    // read past the end.
    const auto order = front.Requests(ORDER_INSERT).at(0).As<CThostFtdcInputOrderField>();
    EXPECT_STREQ(order.BrokerID, BROKER);
    EXPECT_STREQ(order.InvestorID, investor.c_str());
    EXPECT_STREQ(order.InstrumentID, "IF2412");
    EXPECT_STREQ(order.OrderRef, "") << "the front gives the reference";
    // The caller passes only instrument, direction, offset, hedge, price and volume. The price
    // type here and the time, volume, contingent and force-close fields further down are values
    // the session has to fill in by itself.
    EXPECT_EQ(order.OrderPriceType, '2');
    EXPECT_EQ(order.Direction, '1');
    EXPECT_STREQ(order.CombOffsetFlag, "1");
    EXPECT_STREQ(order.CombHedgeFlag, "1");
    EXPECT_EQ(order.LimitPrice, 3456.2);
    EXPECT_EQ(order.VolumeTotalOriginal, 3);
    EXPECT_EQ(order.TimeCondition, '3');
    EXPECT_EQ(order.VolumeCondition, '1');
    EXPECT_EQ(order.MinVolume, 1);
    EXPECT_EQ(order.ContingentCondition, '1');
    EXPECT_EQ(order.ForceCloseReason, '0');
    EXPECT_EQ(order.IsAutoSuspend, 0);
    EXPECT_EQ(order.UserForceClose, 0);

    // The cancel takes its fields from the order the latest query listed.
    front.Script(ORDER, [](int id) {
        // Broker, investor and instrument differ on purpose from those of the session and of the
        // insert above. The cancel then shows where its fields come from: "0001" means the listed
        // order, "9999" would mean the session.
        CThostFtdcOrderField listed{};
        std::strcpy(listed.BrokerID, "0001");
        std::strcpy(listed.InvestorID, "77");
        std::strcpy(listed.InstrumentID, "IF2503");
        std::strcpy(listed.OrderRef, "          12");
        listed.FrontID = 4;
        listed.SessionID = -99;
        listed.BrokerOrderSeq = 1201;
        Answer a;
        a.callbacks.push_back(Response(&CThostFtdcTraderSpi::OnRspQryOrder, &listed, id, true));
        return a;
    });
    // The query has to come before the cancel, which looks for order number 1201 among the stored
    // orders and sends nothing when it is not there.
    ASSERT_TRUE(session.QryOrder());
    ASSERT_TRUE(session.OrderAction(1201));
    const auto action = front.Requests(ORDER_ACTION).at(0).As<CThostFtdcInputOrderActionField>();
    EXPECT_STREQ(action.BrokerID, "0001");
    EXPECT_STREQ(action.InvestorID, "77");
    EXPECT_STREQ(action.InstrumentID, "IF2503");
    EXPECT_STREQ(action.OrderRef, "          12");
    EXPECT_EQ(action.FrontID, 4);
    EXPECT_EQ(action.SessionID, -99);
    EXPECT_EQ(action.ActionFlag, '0');

    ASSERT_TRUE(session.QryMaxOrderVolume("IF2503", '0', '1', '1'));
    const auto volume = front.Requests(MAX_ORDER_VOLUME).at(0).As<CThostFtdcQueryMaxOrderVolumeField>();
    EXPECT_STREQ(volume.InstrumentID, "IF2503");
    EXPECT_EQ(std::string({volume.Direction, volume.OffsetFlag, volume.HedgeFlag}), "011");
    EXPECT_STREQ(volume.BrokerID, BROKER);
    ASSERT_TRUE(session.QryInstrumentMarginRate("IF2412", '3'));
    const auto margin = front.Requests(MARGIN_RATE).at(0).As<CThostFtdcQryInstrumentMarginRateField>();
    EXPECT_STREQ(margin.InstrumentID, "IF2412");
    EXPECT_EQ(margin.HedgeFlag, '3');
    EXPECT_STREQ(margin.InvestorID, investor.c_str());
    ASSERT_TRUE(session.QryInstrument("IF2412"));
    const auto instrument = front.Requests(INSTRUMENT).at(0).As<CThostFtdcQryInstrumentField>();
    EXPECT_STREQ(instrument.InstrumentID, "IF2412");
    EXPECT_STREQ(instrument.ExchangeID, "");
    ASSERT_TRUE(session.QrySettlementInfo("20241216"));
    const auto settlement = front.Requests(SETTLEMENT).at(0).As<CThostFtdcQrySettlementInfoField>();
    EXPECT_STREQ(settlement.TradingDay, "20241216");
    EXPECT_STREQ(settlement.BrokerID, BROKER);
    ASSERT_TRUE(session.QryNotice());
    const auto notice = front.Requests(NOTICE).at(0).As<CThostFtdcQryNoticeField>();
    EXPECT_STREQ(notice.BrokerID, BROKER);

    // Every request id is new.
    std::vector<int> ids;
    // The list covers all kinds, the login included. Ids must rise strictly, because responses are
    // matched to requests by id: a repeated one would let a late answer complete a later request.
    for (const Sent& s : front.Requests())
        ids.push_back(s.requestId);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids[i], ids[i - 1]);
}

TEST_F(DVTHostTraderSpiRequests, ARefusedOrderFailsTheInsertWithTheBrokersText)
{
    ASSERT_NE(login(), 0);
    // A marker that the refusal has to replace. Further down it is set again, and there a
    // successful insert has to leave it alone.
    account().SetLastError(L"before");
    TestSupport::LogCapture log;
    front.Script(ORDER_INSERT, [](int id) {
        // The refusal comes twice, as the response and as an error return. The return carries the
        // id 31 without a text, so the expected last error also shows that it does not replace the
        // broker's text from the response.
        CThostFtdcRspInfoField info{};
        info.ErrorID = 31;
        return answerWith(Answer::EARLY, 0,
                          {Response<CThostFtdcInputOrderField>(&CThostFtdcTraderSpi::OnRspOrderInsert, nullptr, id,
                                                               true, 31, gbk(L"资金不足")),
                           [info](CThostFtdcTraderSpi& spi) mutable { spi.OnErrRtnOrderInsert(nullptr, &info); }});
    });
    EXPECT_FALSE(session.OrderInsert("IF2412", '0', '0', '1', 3900, 100));
    EXPECT_EQ(account().GetLastError(), L"错误码(31) 资金不足");
    std::size_t refusals = 0;
    // Each comparison adds 0 or 1, so this counts the lines at level 2 that mention 31. The text
    // can stand in a line for other reasons, hence the level as a second condition.
    for (const auto& line : log.Lines())
        refusals += line.level == 2 && line.text.find("31") != std::string::npos;
    EXPECT_EQ(refusals, 2u) << "both refusals, at level 2, with the error id";
    // A taken order's return of an earlier insert completes no later one.
    front.Script(ORDER_INSERT, [](int id) {
        // Both returns arrive while the insert waits. For a request id of 4, the first one names 3
        // and must be passed over, and the second names 4 and ends the wait.
        CThostFtdcOrderField earlier{};
        earlier.RequestID = id - 1;
        CThostFtdcOrderField mine{};
        mine.RequestID = id;
        return answerWith(Answer::HELD, 0,
                          {[earlier](CThostFtdcTraderSpi& spi) mutable { spi.OnRtnOrder(&earlier); },
                           [mine](CThostFtdcTraderSpi& spi) mutable { spi.OnRtnOrder(&mine); }});
    });
    account().SetLastError(L"before");
    EXPECT_TRUE(session.OrderInsert("IF2412", '0', '0', '1', 3900, 1));
    EXPECT_EQ(account().GetLastError(), L"before");
}

// --- the failures and edge cases, one row each ------------------------------

struct SessionCase
{
    const char* name;
    std::function<void(SessionFixture&)> arrange;   // after a good login unless loggedIn is false
    // Its answer is compared with result. Rows whose call has no outcome of its own, such as the
    // logouts, return true.
    std::function<bool(SessionFixture&)> act;
    // Also decides when the marker error is set: after the good login and before arrange if true,
    // after arrange if false.
    bool loggedIn;
    bool result;
    const wchar_t* lastError;  // null: left as it was
    // Runs when result and last error have already been compared, so it may drive the session
    // further and cause new errors. Null when there is nothing more to look at.
    std::function<void(SessionFixture&)> check;
};

// A login the broker refuses: the session knows its account, not logged in.
void refusedLogin(SessionFixture& f)
{
    // The single response carries error 3, so the login gives 0. Because the account is known even
    // so, the requests refused afterwards can write their error text into its data, where the rows
    // read it.
    f.front.Script(LOGIN, [](int id) { return answerWith(Answer::EARLY, 0, Responses(LOGIN, id, 1, 3, "no")); });
    EXPECT_EQ(f.login(), 0);
}

// Each row runs on a fixture of its own. The values stand in the order of the struct: name,
// arrange, act, loggedIn, result, lastError, check.
const SessionCase SESSION_CASES[] = {
    {"silent front: the login times out, the next one releases the kept API object",
     [](SessionFixture& f) { f.front.Connect(Answer::NEVER); f.shortWaits(); },
     [](SessionFixture& f) { return f.login() != 0; }, false, false, L"连接服务器超时！",
     [](SessionFixture& f) {
         EXPECT_TRUE(f.session.TEST_HasApi()) << "kept for the next login";
         EXPECT_EQ(f.front.Released(), 0);
         EXPECT_FALSE(f.session.IsLoggedIn());
         // Connection and wait are put back before the second login, which would otherwise run
         // into the same time-out.
         f.front.Connect(Answer::EARLY);
         DVTHostTraderSpi::TEST_SetWaitMilliseconds(0);
         ASSERT_NE(f.login(), 0);
         EXPECT_EQ(f.front.Released(), 1);
         EXPECT_EQ(f.front.Created(), 2);
         // The login that timed out sent nothing, as it had no connection. The next one first
         // sends a logout through the kept API object and releases it, then logs in through a new
         // one: two created, one released.
         EXPECT_EQ(f.kinds(), (std::vector<Kind>{LOGOUT, LOGIN}));
     }},
    {"flow refusal of a query",
     [](SessionFixture& f) { f.front.Script(ORDER, [](int) { return answerWith(Answer::EARLY, -2); }); },
     [](SessionFixture& f) { return f.session.QryOrder(); }, true, false, L"操作受到流控！", nullptr},
    {"flow refusal of an insert",
     [](SessionFixture& f) { f.front.Script(ORDER_INSERT, [](int) { return answerWith(Answer::EARLY, -3); }); },
     [](SessionFixture& f) { return f.session.OrderInsert("IF2412", '0', '0', '1', 3500, 1); }, true, false,
     L"操作受到流控！", nullptr},
    {"flow refusal of the login request",
     [](SessionFixture& f) { f.front.Script(LOGIN, [](int) { return answerWith(Answer::EARLY, -2); }); },
     [](SessionFixture& f) { return f.login() != 0; }, false, false, L"操作受到流控！",
     [](SessionFixture& f) { EXPECT_FALSE(f.session.IsLoggedIn()); }},
    {"no answer",
     [](SessionFixture& f) {
         // A result of 0 means the request was taken, so it is the end of the wait that fails it.
         // The flow refusals above fail on the negative result of the call, with no response
         // involved.
         f.front.Script(TRADING_ACCOUNT, [](int) { return answerWith(Answer::NEVER, 0); });
         f.shortWaits();
     },
     [](SessionFixture& f) { return f.session.QryTradingAccount(); }, true, false, L"操作超时！", nullptr},
    {"error on the last of three positions: false, two kept, the broker's text converted",
     [](SessionFixture& f) {
         // Three responses with error 31 on the last. The rows that came before the error stay
         // stored, so the check finds 2, and a caller that gets false may still see a partial
         // list.
         f.front.Script(POSITION,
                        [](int id) { return answerWith(Answer::HELD, 0, Responses(POSITION, id, 3, 31, gbk(L"持仓不足"))); });
     },
     [](SessionFixture& f) { return f.session.QryInvestorPosition(); }, true, false, L"错误码(31) 持仓不足",
     [](SessionFixture& f) {
         std::vector<CThostFtdcInvestorPositionField> positions;
         f.account().GetPositions(positions);
         EXPECT_EQ(positions.size(), 2u);
     }},
    {"an error answered through OnRspError fails the request at once",
     [](SessionFixture& f) {
         // OnRspError is not tied to one kind of query, so the session can only tell by the
         // request id that this is its answer. The broker's text as last error, not the
         // time-out's, shows that the error ended the wait.
         f.front.Script(INVESTOR, [](int id) {
             return answerWith(Answer::HELD, 0, {ErrorResponse(id, 90, gbk(L"查询未就绪"))});
         });
     },
     [](SessionFixture& f) { return f.session.QryInvestor(); }, true, false, L"错误码(90) 查询未就绪", nullptr},
    {"query before a login succeeded: nothing sent",
     refusedLogin, [](SessionFixture& f) { return f.session.QryOrder(); }, false, false, L"服务器连接不可用！",
     [](SessionFixture& f) { EXPECT_EQ(f.kinds(), std::vector<Kind>{LOGIN}); }},
    {"insert before a login succeeded: nothing sent",
     refusedLogin, [](SessionFixture& f) { return f.session.OrderInsert("IF2412", '0', '0', '1', 1, 1); }, false,
     false, L"服务器连接不可用！", [](SessionFixture& f) { EXPECT_EQ(f.kinds(), std::vector<Kind>{LOGIN}); }},
    {"unknown order number: nothing sent",
     nullptr, [](SessionFixture& f) { return f.session.OrderAction(424242); }, true, false, L"委托单未找到！",
     [](SessionFixture& f) { EXPECT_TRUE(f.front.Requests(ORDER_ACTION).empty()); }},
    {"logout response lost: released after the wait, flag clear",
     [](SessionFixture& f) {
         // With no response the logout waits its 150 ms out. The API object must be released and
         // the flag cleared all the same, or the session would stay tied to a dead login.
         f.front.Script(LOGOUT, [](int) { return answerWith(Answer::NEVER, 0); });
         f.shortWaits();
     },
     [](SessionFixture& f) {
         f.session.Logout();
         return true;
     },
     true, true, nullptr,
     [](SessionFixture& f) {
         EXPECT_FALSE(f.session.TEST_HasApi());
         EXPECT_FALSE(f.session.IsLoggedIn());
         EXPECT_EQ(f.front.Released(), 1);
         // Placed last because a refused query writes a last error of its own, which by now no
         // longer matters.
         EXPECT_FALSE(f.session.QryNotice()) << "logged out";
     }},
    {"logout without an API object does nothing",
     nullptr, [](SessionFixture& f) { f.session.Logout(); return true; }, false, true, nullptr,
     [](SessionFixture& f) { EXPECT_TRUE(f.front.Requests().empty()); }},
    {"a second login logs out first",
     nullptr, [](SessionFixture& f) { return f.login("other password") != 0; }, true, true, nullptr,
     [](SessionFixture& f) {
         // The first login is ended before the second begins. Each login makes an API object, so
         // two are created and the first is released.
         EXPECT_EQ(f.kinds(), (std::vector<Kind>{LOGIN, LOGOUT, LOGIN}));
         EXPECT_EQ(f.front.Created(), 2);
         EXPECT_EQ(f.front.Released(), 1);
         EXPECT_TRUE(f.session.IsLoggedIn());
     }},
    {"a login refused by the broker leaves the flag clear and every request refused",
     [](SessionFixture& f) {
         f.front.Script(LOGIN, [](int id) { return answerWith(Answer::EARLY, 0, Responses(LOGIN, id, 1, 3, gbk(L"密码错误"))); });
     },
     [](SessionFixture& f) { return f.login() != 0; }, false, false, L"错误码(3) 密码错误",
     [](SessionFixture& f) {
         EXPECT_FALSE(f.session.IsLoggedIn());
         // The API object is kept as after a time-out, so having one does not mean being logged
         // in. Requests have to go by the flag, as the refused trade query shows.
         EXPECT_TRUE(f.session.TEST_HasApi());
         EXPECT_FALSE(f.session.QryTrade());
         EXPECT_EQ(f.account().GetLastError(), L"服务器连接不可用！");
     }},
    {"a trading-account response with neither record nor error: true, record unchanged",
     [](SessionFixture& f) {
         // The first query fills the account with a record whose Balance is not zero. The scripted
         // answer then brings a null record and no error, which must count as success without
         // clearing what is stored.
         ASSERT_TRUE(f.session.QryTradingAccount());  // stores the tagged record
         f.front.Script(TRADING_ACCOUNT, [](int id) {
             return answerWith(Answer::EARLY, 0,
                               {Response<CThostFtdcTradingAccountField>(&CThostFtdcTraderSpi::OnRspQryTradingAccount,
                                                                        nullptr, id, true)});
         });
     },
     [](SessionFixture& f) { return f.session.QryTradingAccount(); }, true, true, nullptr,
     [](SessionFixture& f) {
         // Starts zeroed, so a Balance other than 0 can only have come from the account data.
         CThostFtdcTradingAccountField stored{};
         f.account().GetTradingAccount(stored);
         EXPECT_NE(stored.Balance, 0) << "the earlier record stays";
     }},
    {"a failed trading-account query keeps the earlier record",
     [](SessionFixture& f) {
         ASSERT_TRUE(f.session.QryTradingAccount());
         // Error 7 comes with the only response. The query fails, and the record stored by the
         // query before it must not be overwritten or cleared.
         f.front.Script(TRADING_ACCOUNT,
                        [](int id) { return answerWith(Answer::EARLY, 0, Responses(TRADING_ACCOUNT, id, 1, 7, "x")); });
     },
     [](SessionFixture& f) { return f.session.QryTradingAccount(); }, true, false, L"错误码(7) x",
     [](SessionFixture& f) {
         CThostFtdcTradingAccountField stored{};
         f.account().GetTradingAccount(stored);
         EXPECT_NE(stored.Balance, 0);
     }},
    {"after OnFrontDisconnected the flag stays set and requests go out",
     [](SessionFixture& f) {
         // Delivered while no request waits. The session leaves its flag set, so the next query is
         // sent and answered as usual; IsLoggedIn must therefore not be read as proof of a live
         // connection.
         f.front.DeliverNow({[](CThostFtdcTraderSpi& spi) { spi.OnFrontDisconnected(0x1001); }});
     },
     [](SessionFixture& f) { return f.session.QryInvestor(); }, true, true, nullptr,
     [](SessionFixture& f) {
         EXPECT_TRUE(f.session.IsLoggedIn());
         EXPECT_EQ(f.front.Requests(INVESTOR).size(), 1u);
     }},
    {"an empty instrument id answered many times: the first releases, the last stays",
     [](SessionFixture& f) {
         f.front.Script(INSTRUMENT, [](int id) {
             std::vector<Callback> answers;
             // Four records tagged 100, 200, 300 and 400, of which only the fourth is marked as
             // the last.
             for (int i = 1; i <= 4; ++i) {
                 const CThostFtdcInstrumentField r = Tagged<CThostFtdcInstrumentField>(i * 100);
                 answers.push_back(Response(&CThostFtdcTraderSpi::OnRspQryInstrument, &r, id, i == 4));
             }
             return answerWith(Answer::HELD, 0, answers);
         });
     },
     [](SessionFixture& f) { return f.session.QryInstrument(""); }, true, true, nullptr,
     [](SessionFixture& f) {
         // The query may return at the first answer while the others are still being delivered.
         // Draining the front first makes the read certain: each answer overwrites the one before,
         // and the fourth leaves 4 * 100 = 400.
         f.front.Drain();
         CThostFtdcInstrumentField stored{};
         f.account().GetInstrument(stored);
         EXPECT_EQ(stored.VolumeMultiple, 400);
     }},
    {"three settlement pieces join, wide; the next query starts empty",
     [](SessionFixture& f) {
         f.front.Script(SETTLEMENT, [](int id) {
             std::vector<Callback> answers;
             // The middle piece begins and ends with a space, so a join that trimmed the pieces or
             // put something between them would show in the text.
             const std::wstring pieces[] = {L"交易结算单", L" 2024-12-16 ", L"权益 1000000"};
             for (int i = 0; i < 3; ++i) {
                 CThostFtdcSettlementInfoField r{};
                 std::strcpy(r.Content, gbk(pieces[i]).c_str());
                 answers.push_back(Response(&CThostFtdcTraderSpi::OnRspQrySettlementInfo, &r, id, i == 2));
             }
             return answerWith(Answer::HELD, 0, answers);
         });
     },
     [](SessionFixture& f) { return f.session.QrySettlementInfo("20241216"); }, true, true, nullptr,
     [](SessionFixture& f) {
         EXPECT_EQ(f.account().GetSettlementInfo(), L"交易结算单 2024-12-16 权益 1000000");
         // No piece is delivered this time. The empty text afterwards shows that the query clears
         // the old settlement before it waits, not when its first piece arrives, so a failed query
         // cannot pass off an earlier day's text as its own.
         f.front.Script(SETTLEMENT, [](int id) { return answerWith(Answer::NEVER, 0, Responses(SETTLEMENT, id)); });
         f.shortWaits();
         EXPECT_FALSE(f.session.QrySettlementInfo("20241217"));
         EXPECT_EQ(f.account().GetSettlementInfo(), L"");
     }},
    {"bytes that are not GB2312 become U+FFFD in an error text",
     [](SessionFixture& f) {
         f.front.Script(INVESTOR, [](int id) {
             // The length of 4 is given outright: "ok" and two bytes of 0xFF. Each bad byte
             // becomes one U+FFFD of its own, so the expected text has two.
             return answerWith(Answer::EARLY, 0, Responses(INVESTOR, id, 1, 12, std::string("ok\xFF\xFF", 4)));
         });
     },
     [](SessionFixture& f) { return f.session.QryInvestor(); }, true, false, L"错误码(12) ok\xFFFD\xFFFD", nullptr},
    {"bytes that are not GB2312 become U+FFFD in a notice; an unterminated Content stops at its width",
     [](SessionFixture& f) {
         f.front.Script(NOTICE, [](int id) {
             CThostFtdcNoticeField bad{};
             // The literal is split because b is a hex digit: written together, the escape would
             // take it in as part of the number.
             std::strcpy(bad.Content, "a\xFF" "b");
             CThostFtdcNoticeField full{};
             std::memset(full.Content, 'z', sizeof full.Content);  // no terminator
             // Marks the text outside Content. A read that ran past the unterminated field would
             // bring a q into the notice.
             std::memset(full.SequenceLabel, 'q', sizeof full.SequenceLabel);
             return answerWith(Answer::EARLY, 0,
                               {Response(&CThostFtdcTraderSpi::OnRspQryNotice, &bad, id, false),
                                Response(&CThostFtdcTraderSpi::OnRspQryNotice, &full, id, true)});
         });
     },
     [](SessionFixture& f) { return f.session.QryNotice(); }, true, true, nullptr,
     [](SessionFixture& f) {
         // The two notices are joined with nothing between them: three characters from the first,
         // then exactly as many z as Content has bytes. The wide literal is split for the same
         // reason as the narrow one above.
         EXPECT_EQ(f.account().GetNotice(), L"a\xFFFD" L"b" + std::wstring(sizeof(CThostFtdcNoticeField::Content), L'z'));
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const SessionCase& row, std::ostream* out) { *out << row.name; }

class DVTHostTraderSpiCases : public SessionFixture, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P(DVTHostTraderSpiCases, Row)
{
    const SessionCase& row = GetParam();
    SCOPED_TRACE(row.name);
    if (row.loggedIn) {
        ASSERT_NE(login(), 0);
        // A text no request produces. A row with a null lastError expects to find it unchanged
        // after act.
        account().SetLastError(L"before");
    }
    if (row.arrange)
        row.arrange(*this);
    // An ASSERT that fails inside arrange only leaves that function. Without this check the row
    // would go on with a session that is only half prepared.
    if (HasFatalFailure())
        return;
    // Only now, because arrange may itself have left an error, as refusedLogin does, and that must
    // not be taken for the outcome of act.
    if (!row.loggedIn)
        account().SetLastError(L"before");
    EXPECT_EQ(row.act(*this), row.result);
    // Compared before check runs, as some checks send further requests that change the last error.
    EXPECT_EQ(account().GetLastError(), row.lastError != nullptr ? std::wstring(row.lastError) : L"before");
    if (row.check)
        row.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Table, DVTHostTraderSpiCases, ::testing::ValuesIn(SESSION_CASES),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             // Test names allow only letters, digits and underscores, so the row's
                             // index stands in the name and its text goes into the trace.
                             return "row" + std::to_string(info.index);
                         });

// --- field widths -----------------------------------------------------------

struct WidthCase
{
    const char* name;
    std::size_t width;  // terminator included
    bool login;         // the text goes into the login, else into a request after it
    // Tells whether the request succeeded. The broker and investor rows store the text in the
    // fixture, so account() follows it to another account.
    std::function<bool(SessionFixture&, const std::string&)> send;
};

// One row for each text that goes into a fixed-width field. The instrument appears five times
// because each request copies it into a record of its own and has to check it there.
const WidthCase WIDTH_CASES[] = {
    {"broker", FTDC_BROKER_ID_LEN, true,
     [](SessionFixture& f, const std::string& t) {
         f.broker = t;
         return f.login() != 0;
     }},
    {"investor", FTDC_INVESTOR_ID_LEN, true,
     [](SessionFixture& f, const std::string& t) {
         f.investor = t;
         return f.login() != 0;
     }},
    {"password", FTDC_PASSWORD_LEN, true,
     [](SessionFixture& f, const std::string& t) { return f.login(t) != 0; }},
    {"instrument of an insert", FTDC_INSTRUMENT_ID_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.OrderInsert(t, '0', '0', '1', 1.0, 1); }},
    {"instrument of the max volume query", FTDC_INSTRUMENT_ID_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.QryMaxOrderVolume(t, '0', '0', '1'); }},
    {"instrument of the margin query", FTDC_INSTRUMENT_ID_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.QryInstrumentMarginRate(t, '1'); }},
    {"instrument of the commission query", FTDC_INSTRUMENT_ID_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.QryInstrumentCommissionRate(t); }},
    {"instrument of the instrument query", FTDC_INSTRUMENT_ID_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.QryInstrument(t); }},
    {"trading day", FTDC_DATE_LEN, false,
     [](SessionFixture& f, const std::string& t) { return f.session.QrySettlementInfo(t); }},
};

void PrintTo(const WidthCase& row, std::ostream* out) { *out << row.name; }

class DVTHostTraderSpiWidths : public SessionFixture, public ::testing::WithParamInterface<WidthCase>
{
};

TEST_P(DVTHostTraderSpiWidths, WidthMinusOneIsSentWidthIsRefused)
{
    const WidthCase& row = GetParam();
    SCOPED_TRACE(row.name);
    if (!row.login) {
        ASSERT_NE(login(), 0);
    }
    const std::size_t before = front.Requests().size();

    // One less than the width leaves room for the terminator: a width of 9 gives eight sevens, the
    // longest text that still fits.
    const std::string fits(row.width - 1, '7');
    EXPECT_TRUE(row.send(*this, fits));
    const std::vector<Sent> sent = front.Requests();
    ASSERT_GT(sent.size(), before);
    // Looking through the raw bytes lets one check serve all record types. A text cut short by
    // even one character would not be found whole.
    EXPECT_NE(sent.back().bytes.find(fits), std::string::npos) << "the whole text in the record";

    const std::size_t afterFit = sent.size();
    account().SetLastError(L"before");
    const std::string tooLong(row.width, '7');
    EXPECT_FALSE(row.send(*this, tooLong));
    // In the login rows the session is logged in at this point, so an unchanged count also means
    // that no logout went out: the texts are checked before the running login is ended.
    EXPECT_EQ(front.Requests().size(), afterFit) << "nothing sent";
    // In the broker and investor rows account() now stands for the account of the overlong text,
    // and the refusal is expected there. In the other rows it has to replace the marker set above.
    EXPECT_EQ(account().GetLastError(), L"输入参数错误！");
}

INSTANTIATE_TEST_SUITE_P(Table, DVTHostTraderSpiWidths, ::testing::ValuesIn(WIDTH_CASES),
                         [](const ::testing::TestParamInfo<WidthCase>& info) {
                             return "row" + std::to_string(info.index);
                         });


// --- ordering: responses against the waiting requester ----------------------

using DVTHostTraderSpiOrdering = SessionFixture;

TEST_F(DVTHostTraderSpiOrdering, AResponseBeforeTheWaitCompletesTheRequest)
{
    ASSERT_NE(login(), 0);
    shortWaits();  // a response the wait missed would show as a time-out
    // One kind kept as a single record, one as a list and one as joined text. The session has to
    // remember that an answer came before it began to wait, or it would wait for something already
    // past.
    for (Kind kind : {TRADING_ACCOUNT, ORDER, SETTLEMENT}) {
        front.Script(kind, [kind](int id) { return answerWith(Answer::EARLY, 0, Responses(kind, id, 2)); });
    }
    EXPECT_TRUE(session.QryTradingAccount());
    EXPECT_TRUE(session.QryOrder());
    EXPECT_TRUE(session.QrySettlementInfo("20241216"));
    EXPECT_EQ(account().GetLastError(), L"");
}

// A callback meant for no waiting request, arriving while a query waits.
struct StrayCase
{
    const char* name;
    // Gets the fixture because some strays are made from a real earlier request: the row sends it,
    // keeps its responses and hands them over. It runs after the login and before the query that
    // will be waiting.
    std::function<std::vector<Callback>(SessionFixture&)> stray;
};

const StrayCase STRAY_CASES[] = {
    {"a late OnRspOrderAction",
     [](SessionFixture& f) {
         // Shared between the row and the script. The script fills it when the request goes out,
         // as only then is the id known, and the row returns the contents afterwards.
         auto late = std::make_shared<std::vector<Callback>>();
         f.front.Script(ORDER_ACTION, [late](int id) {
             *late = Responses(ORDER_ACTION, id);
             // The cancel succeeds below although no answer comes, so it does not wait for one.
             // Its response can therefore turn up during any later request.
             return answerWith(Answer::NEVER, 0);
         });
         // Gives the account a list of orders, without which the cancel would have no number to
         // name.
         EXPECT_TRUE(f.session.QryOrder());
         std::vector<CThostFtdcOrderField> orders;
         f.account().GetOrders(orders);
         EXPECT_TRUE(f.session.OrderAction(orders.at(0).BrokerOrderSeq));
         return *late;
     }},
    {"a duplicate of the previous query's last response",
     [](SessionFixture& f) {
         auto again = std::make_shared<std::vector<Callback>>();
         f.front.Script(TRADING_ACCOUNT, [again](int id) {
             *again = Responses(TRADING_ACCOUNT, id);
             // The same responses are delivered here as the proper answer and returned for a
             // second delivery, when their id belongs to a finished request.
             return answerWith(Answer::EARLY, 0, *again);
         });
         EXPECT_TRUE(f.session.QryTradingAccount());
         return *again;
     }},
    {"a response to an earlier request that timed out",
     [](SessionFixture& f) {
         auto late = std::make_shared<std::vector<Callback>>();
         f.front.Script(INVESTOR, [late](int id) {
             *late = Responses(INVESTOR, id);
             return answerWith(Answer::NEVER, 0);
         });
         // Only this request is meant to run out. The wait is reset before the row returns, and
         // the response is kept for after its requester has given up.
         f.shortWaits();
         EXPECT_FALSE(f.session.QryInvestor());
         DVTHostTraderSpi::TEST_SetWaitMilliseconds(0);
         return *late;
     }},
    {"OnFrontConnected after a reconnection",
     [](SessionFixture&) {
         // A login waits for OnFrontConnected, a query does not. Arriving during a query, it must
         // not be taken for the event the session is waiting for.
         return std::vector<Callback>{[](CThostFtdcTraderSpi& spi) { spi.OnFrontDisconnected(0x2001); },
                                      [](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }};
     }},
    {"an OnRspError naming another request",
     [](SessionFixture&) { return std::vector<Callback>{ErrorResponse(1, 99, "stale")}; }},
};

void PrintTo(const StrayCase& row, std::ostream* out) { *out << row.name; }

class DVTHostTraderSpiStrays : public SessionFixture, public ::testing::WithParamInterface<StrayCase>
{
};

TEST_P(DVTHostTraderSpiStrays, NeverCompletesTheWaitingQuery)
{
    SCOPED_TRACE(GetParam().name);
    ASSERT_NE(login(), 0);
    const std::vector<Callback> stray = GetParam().stray(*this);
    // The rows use EXPECT while they collect their strays. If that already failed, the results
    // below would say nothing about the stray.
    ASSERT_FALSE(HasFailure());

    // Alone, the stray must leave the waiting query to its time-out.
    front.HoldForNextWait(stray);
    // None of the strays belongs to a trade query, and this one gets no answer. The time-out text
    // as last error then shows that the stray neither completed the query nor left its own error.
    front.Script(TRADE, [](int) { return answerWith(Answer::NEVER, 0); });
    shortWaits();
    EXPECT_FALSE(session.QryTrade());
    EXPECT_EQ(account().GetLastError(), L"操作超时！");

    // Before the query's own answer, it changes nothing of the result.
    DVTHostTraderSpi::TEST_SetWaitMilliseconds(0);
    // Removes the time-out text of the first half, so that an error written by the stray would be
    // seen.
    account().SetLastError(L"");
    front.HoldForNextWait(stray);
    // The session picks the request id, so the script notes it here. The stored positions carry it
    // in their Position field, which ties them to this query.
    int own = 0;
    front.Script(POSITION, [&own](int id) {
        own = id;
        return answerWith(Answer::HELD, 0, Responses(POSITION, id, 2));
    });
    EXPECT_TRUE(session.QryInvestorPosition());
    std::vector<CThostFtdcInvestorPositionField> positions;
    account().GetPositions(positions);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].Position, own);
    EXPECT_EQ(account().GetLastError(), L"") << "a stray's error is not the request's";
    EXPECT_TRUE(session.IsLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Table, DVTHostTraderSpiStrays, ::testing::ValuesIn(STRAY_CASES),
                         [](const ::testing::TestParamInfo<StrayCase>& info) {
                             return "row" + std::to_string(info.index);
                         });

// What a round's own responses left in the account data, by their tag; a
// list or text holding anything else (a stale answer's rows) counts as far
// off, so it never matches the round's own count.
constexpr int FOREIGN = 1000;
// Adds 1 for a record tagged with the id and 1000 for any other. Two own rows and one stale row
// give 1002, which cannot equal a round's count of 1 to 3.
int ownRecords(DVFTraderAccountData& data, Kind kind, int id)
{
    int n = 0;
    // Generic over list and tag, because each record type keeps the id in a different field.
    auto count = [&](const auto& list, auto tag) {
        for (const auto& r : list)
            n += tag(r) == id ? 1 : FOREIGN;
    };
    switch (kind) {
    case ORDER: {
        std::vector<CThostFtdcOrderField> v;
        data.GetOrders(v);
        count(v, [](const CThostFtdcOrderField& r) { return r.RequestID; });
        return n;
    }
    case TRADE: {
        std::vector<CThostFtdcTradeField> v;
        data.GetTrades(v);
        count(v, [](const CThostFtdcTradeField& r) { return r.BrokerOrderSeq; });
        return n;
    }
    case POSITION: {
        std::vector<CThostFtdcInvestorPositionField> v;
        data.GetPositions(v);
        count(v, [](const CThostFtdcInvestorPositionField& r) { return r.Position; });
        return n;
    }
    case POSITION_DETAIL: {
        std::vector<CThostFtdcInvestorPositionDetailField> v;
        data.GetPositionDetails(v);
        count(v, [](const CThostFtdcInvestorPositionDetailField& r) { return r.Volume; });
        return n;
    }
    case SETTLEMENT:
    case NOTICE: {
        const std::wstring text = kind == SETTLEMENT ? data.GetSettlementInfo() : data.GetNotice();
        // The brackets make the match exact: a search for <7> does not hit <17>, where a bare 7
        // would.
        const std::wstring piece = L"<" + std::to_wstring(id) + L">";
        for (std::size_t at = text.find(piece); at != std::wstring::npos; at = text.find(piece, at + 1))
            ++n;
        // Counts all pieces by their opening bracket. In "<7><7><5>" the id 7 is found twice but
        // there are 3 pieces, so the result is 1002 and the stale piece is noticed.
        const auto pieces = static_cast<int>(std::count(text.begin(), text.end(), L'<'));
        return pieces == n ? n : n + FOREIGN;
    }
    case TRADING_ACCOUNT: {
        CThostFtdcTradingAccountField r{};
        data.GetTradingAccount(r);
        // Kinds that keep a single record give 1 if it carries the id, else 0, which fits the
        // count of 1 a round expects of them.
        return r.Balance == id;
    }
    case INVESTOR: {
        CThostFtdcInvestorField r{};
        data.GetInvestor(r);
        return r.IsActive == id;
    }
    case MAX_ORDER_VOLUME: {
        CThostFtdcQueryMaxOrderVolumeField r{};
        data.GetMaxOrderVolume(r);
        return r.MaxVolume == id;
    }
    case MARGIN_RATE: {
        CThostFtdcInstrumentMarginRateField r{};
        data.GetMarginRate(r);
        return r.IsRelative == id;
    }
    case COMMISSION_RATE: {
        CThostFtdcInstrumentCommissionRateField r{};
        data.GetCommissionRate(r);
        return r.OpenRatioByVolume == id;
    }
    case INSTRUMENT: {
        CThostFtdcInstrumentField r{};
        data.GetInstrument(r);
        return r.VolumeMultiple == id;
    }
    default:
        return 0;
    }
}

// For these kinds several responses add up, as rows or as joined text. The others keep one record,
// so more than one response would not raise what ownRecords finds.
bool isListKind(Kind kind)
{
    return kind == ORDER || kind == TRADE || kind == POSITION || kind == POSITION_DETAIL || kind == SETTLEMENT ||
           kind == NOTICE;
}

// The arguments are plain fillers: what comes back is decided by the script and tagged with the
// request id, not by what was asked.
bool runQuery(DVTHostTraderSpi& session, Kind kind)
{
    switch (kind) {
    case ORDER: return session.QryOrder();
    case TRADE: return session.QryTrade();
    case POSITION: return session.QryInvestorPosition();
    case POSITION_DETAIL: return session.QryInvestorPositionDetail();
    case SETTLEMENT: return session.QrySettlementInfo("20241216");
    case NOTICE: return session.QryNotice();
    case TRADING_ACCOUNT: return session.QryTradingAccount();
    case INVESTOR: return session.QryInvestor();
    case MAX_ORDER_VOLUME: return session.QryMaxOrderVolume("IF2412", '0', '0', '1');
    case MARGIN_RATE: return session.QryInstrumentMarginRate("IF2412", '1');
    case COMMISSION_RATE: return session.QryInstrumentCommissionRate("IF2412");
    case INSTRUMENT: return session.QryInstrument("");
    default: return false;
    }
}

TEST_F(DVTHostTraderSpiOrdering, ThousandRandomRoundsCompleteEachRequestByItsOwnResponses)
{
    ASSERT_NE(login(), 0);
    DVFTraderAccountData& data = account();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Reads the account data while responses are being written, so that missing locking can show
    // as a crash or under a thread sanitizer. What it reads is not compared; the counter only
    // proves that it ran.
    std::thread reader([&] {
        std::vector<CThostFtdcOrderField> orders;
        std::vector<CThostFtdcInvestorPositionField> positions;
        CThostFtdcTradingAccountField tradingAccount{};
        CThostFtdcOrderField found{};
        while (!stop.load()) {
            data.GetOrders(orders);
            data.GetPositions(positions);
            data.GetTradingAccount(tradingAccount);
            data.FindOrder(3, found);
            (void)data.GetSettlementInfo();
            (void)data.GetLastError();
            reads.fetch_add(1);
            std::this_thread::yield();
        }
    });

    const Kind queries[] = {ORDER,    TRADE,           POSITION,       POSITION_DETAIL, SETTLEMENT, NOTICE,
                            TRADING_ACCOUNT, INVESTOR, MAX_ORDER_VOLUME, MARGIN_RATE,  COMMISSION_RATE, INSTRUMENT};
    // The fixed seed repeats the same rounds on each run, so a round number in a failure can be
    // found again. The standard fixes the output of mt19937, and plain remainders keep it the same
    // on all libraries, which its distributions would not.
    std::mt19937 random(20241216);
    std::vector<Callback> previous;  // the latest query's responses, for a duplicate
    bool strayHeld = false;
    int failures = 0;
    // Gives up after five failures, as one broken rule would otherwise fill the output with
    // hundreds of rounds.
    for (int round = 0; round < 1000 && failures < 5; ++round) {
        // Of 16 values, 0 makes an insert, 1 a cancel, and the other 14 a query.
        const int pick = static_cast<int>(random() % 16);
        if (pick == 0) {
            // strayHeld is left as it is, whether or not this wait took the stray. At worst the
            // next query gets its answer held where an early one would have done.
            EXPECT_TRUE(session.OrderInsert("IF2412", '0', '0', '1', 3500, 1)) << "round " << round;
            continue;
        }
        if (pick == 1) {
            std::vector<CThostFtdcOrderField> orders;
            data.GetOrders(orders);
            // Until an order query has stored something there is no number to cancel.
            if (orders.empty())
                continue;
            // Its response comes late, while a later query waits.
            front.Script(ORDER_ACTION, [](int id) { return answerWith(Answer::HELD, 0, Responses(ORDER_ACTION, id)); });
            EXPECT_TRUE(session.OrderAction(orders.back().BrokerOrderSeq)) << "round " << round;
            // The cancel returned without waiting, so its held response is still with the front
            // and will meet the next request that waits.
            strayHeld = true;
            continue;
        }
        const Kind kind = queries[random() % (sizeof queries / sizeof queries[0])];
        // One to three responses for the kinds that add up, a single one for the rest.
        const int count = isListKind(kind) ? 1 + static_cast<int>(random() % 3) : 1;
        // Own responses behind a held stray, so the stray comes first.
        const bool early = !strayHeld && random() % 2 == 0;
        // Set by the script when the request goes out, since the session picks the id. The count
        // below depends on it.
        int own = 0;
        front.Script(kind, [&, kind, count, early](int id) {
            own = id;
            previous = Responses(kind, id, count);
            return answerWith(early ? Answer::EARLY : Answer::HELD, 0, previous);
        });
        const bool ok = runQuery(session, kind);
        // This query's wait has taken whatever was held, so the next round may answer early again.
        strayHeld = false;
        const int stored = ownRecords(data, kind, own);
        // Both conditions are needed. A query completed by a stray could report true with too few
        // rows, and one that accepted stale rows would give a number above 1000.
        if (!ok || stored != count) {
            ++failures;
            ADD_FAILURE() << "round " << round << " kind " << kind << ": result " << ok << ", " << stored << " of "
                          << count << " own records, last error " << CodePage::WideToUTF8(data.GetLastError());
        }
        // Two of the four values leave a stray behind for the next wait, the other two leave none.
        switch (random() % 4) {
        case 0:  // the last response once more, late
            // The last response is the one that ends a query, so it is the duplicate most able to
            // complete the wrong one. Its id belongs to the round just finished.
            front.HoldForNextWait({previous.back()});
            strayHeld = true;
            break;
        case 1:  // a reconnection while the next query waits
            front.HoldForNextWait({[](CThostFtdcTraderSpi& spi) { spi.OnFrontDisconnected(0x1001); },
                                   [](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }});
            strayHeld = true;
            break;
        default:
            break;
        }
    }
    // The thread uses locals of this test and has to be joined before they go. Destroying a
    // running std::thread ends the program, which is why the rounds above report with EXPECT and
    // ADD_FAILURE and do not leave early through an ASSERT.
    stop.store(true);
    reader.join();
    EXPECT_EQ(failures, 0);
    // Without a single read the rounds would have run with no other thread beside them, and that
    // part of the test would be empty.
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(session.IsLoggedIn());
}

} // namespace

} // namespace DVTHostTraderSpi_test
