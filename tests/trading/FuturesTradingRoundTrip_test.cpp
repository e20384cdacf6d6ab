// The futures session against the simulated broker front in process: the
// failures as a table of the front's scripts (silent front, flow refusal,
// no answer, an error on the last of three, OnRspError only, a response
// without a record, lost logout, late duplicates and action responses while
// a query waits, a disconnect), and the password in no log line, level 4
// included.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DamagedFiles.h"
#include "DVFTraderAccountData.h"
#include "DVTHostTraderSpi.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"
#include "FuturesTraderApi.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace FuturesTradingRoundTrip_test {

namespace {

using FuturesSim::FrontRequest;
using FuturesSim::FrontScript;
namespace Fixture = FuturesFrontFixture;

// Waits that are meant to run out; the front answers the others at once.
constexpr int SHORT_WAIT_MS = 200;

// Gives each test its own front and session, joined only by the address and port that login()
// passes. The account data lives in g_GlobalConfig and the wait settings are static in
// DVTHostTraderSpi, so both outlast the fixture; TearDown puts the wait settings back.
class FrontSession : public ::testing::Test
{
public:
    void SetUp() override
    {
        g_GlobalConfig.FuturesAccounts().EnableCreation();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // front that did not start.
        ASSERT_TRUE(front->Ok()) << front->Error();
        // Held responses go on as a wait begins: they arrive while it waits.
        DVTHostTraderSpi::TEST_OnWaitBegins([this] { front->ReleaseHeld(); });
    }
    void TearDown() override
    {
        session.reset();  // its API object goes before the front
        // The hook holds this fixture's address and is static, so it would be called on a
        // destroyed object in the next test if it stayed.
        DVTHostTraderSpi::TEST_OnWaitBegins(nullptr);
        // The wait is static too: without this line the 200 ms of a test that called shortWaits()
        // would carry over to the tests after it.
        DVTHostTraderSpi::TEST_SetWaitMilliseconds(0);
    }

    // Returns 0 on failure and something else on success. The port is read from front at each
    // call, so a test that replaces front logs in to the new one.
    int login(const std::string& password = Fixture::PASSWORD)
    {
        return session->Login(Fixture::HOST, Fixture::Port(*front), Fixture::BROKER, Fixture::INVESTOR, password);
    }
    // The account is found by host, broker and investor, without the port, so logins to different
    // ports, and from a session made anew, report into the same record. The tests here call it
    // only after a first Login.
    DVFTraderAccountData& account()
    {
        return *g_GlobalConfig.GetFTraderAccountData(
            g_GlobalConfig.GetFTraderAccount(Fixture::HOST, Fixture::BROKER, Fixture::INVESTOR));
    }
    std::size_t received(FrontRequest request) const
    {
        std::size_t n = 0;
        // The comparison binds tighter than += and adds 1 for each match.
        for (const auto& r : front->Received())
            n += r.request == request;
        return n;
    }
    // Each call starts from a default FrontScript, so an edit names only what differs and nothing
    // carries over from an earlier call.
    void script(FrontRequest request, std::function<void(FrontScript&)> edit)
    {
        FrontScript s;
        edit(s);
        front->Script(request, s);
    }
    static void shortWaits() { DVTHostTraderSpi::TEST_SetWaitMilliseconds(SHORT_WAIT_MS); }

    // Declared before session, so it is built first and destroyed last. The hook set in SetUp
    // reaches it through this member and therefore follows a replacement.
    std::unique_ptr<FuturesSim::FuturesFront> front = std::make_unique<FuturesSim::FuturesFront>(Fixture::Config());
    // The session is given a factory rather than an object, because it needs a new API object
    // after it has released the old one.
    std::unique_ptr<DVTHostTraderSpi> session =
        std::make_unique<DVTHostTraderSpi>([] { return CThostFtdcTraderApi::CreateFtdcTraderApi("", false); });
};

// One row of the failure table, run by the Row test: arrange sets up the front, act makes the one
// call under test, and its return value and the account's last error are compared. arrange and
// check may be null; act may not. The functions take a FrontSession because the parameterized
// class is declared further down.
struct FrontCase
{
    const char* name;
    std::function<void(FrontSession&)> arrange;  // after a good login
    std::function<bool(FrontSession&)> act;
    bool result;
    const wchar_t* lastError;  // null: left as it was
    std::function<void(FrontSession&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrontCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FrontCase& row, std::ostream* out) { *out << row.name; }

// Scripted errors travel as GBK bytes, while lastError holds the wide text, so each row with such
// a message also checks the session's conversion.
std::string gbk(const std::wstring& text) { return CodePage::WideToGBK(text); }

// The lambdas run only inside a test, so gbk() and the fixture are not touched while this array is
// being initialized.
const FrontCase FRONT_CASES[] = {
    {"flow refusal", [](FrontSession& f) { f.script(FrontRequest::QryOrder, [](FrontScript& s) { s.refuse = -2; }); },
     [](FrontSession& f) { return f.session->QryOrder(); }, false, L"操作受到流控！", nullptr},
    {"flow refusal of an insert",
     [](FrontSession& f) { f.script(FrontRequest::OrderInsert, [](FrontScript& s) { s.refuse = -3; }); },
     [](FrontSession& f) { return f.session->OrderInsert("IF2412", '0', '0', '1', 3800, 1); }, false,
     L"操作受到流控！", nullptr},
    {"no answer",
     [](FrontSession& f) {
         f.script(FrontRequest::QryTradingAccount, [](FrontScript& s) { s.noAnswer = true; });
         f.shortWaits();
     },
     [](FrontSession& f) { return f.session->QryTradingAccount(); }, false, L"操作超时！", nullptr},
    {"an error on the last of three positions",
     [](FrontSession& f) {
         // The first two responses carry records and the third the error. The call fails, yet the
         // two positions that came before it stay in the account, hence the 2 in the check. The id
         // and text come back joined: 30 becomes 错误码(30) followed by the message.
         f.script(FrontRequest::QryInvestorPosition, [](FrontScript& s) {
             s.responses = 3;
             s.errorOn = FrontScript::LAST;
             s.errorId = 30;
             s.errorMsg = gbk(L"平仓量超过持仓量");
         });
     },
     [](FrontSession& f) { return f.session->QryInvestorPosition(); }, false, L"错误码(30) 平仓量超过持仓量",
     [](FrontSession& f) {
         std::vector<CThostFtdcInvestorPositionField> kept;
         f.account().GetPositions(kept);
         EXPECT_EQ(kept.size(), 2u);
     }},
    {"OnRspError only fails the request at once",
     [](FrontSession& f) {
         // The waits are not shortened here: a session that ignored OnRspError would sit out the
         // whole wait and then report the time-out text instead of error 4.
         f.script(FrontRequest::QryInvestor, [](FrontScript& s) {
             s.rspErrorOnly = true;
             s.errorId = 4;
             s.errorMsg = gbk(L"用户尚未登录");
         });
     },
     [](FrontSession& f) { return f.session->QryInvestor(); }, false, L"错误码(4) 用户尚未登录", nullptr},
    {"an ErrorMsg that is not GB2312",
     [](FrontSession& f) {
         // 0xFF cannot begin a GBK character, so each of the three bytes becomes one U+FFFD and
         // the error id is still reported. The expected literal ends in hex escapes, which would
         // swallow any hex digit written right after them.
         f.script(FrontRequest::QryInstrument, [](FrontScript& s) {
             s.errorOn = FrontScript::LAST;
             s.errorId = 16;
             s.errorMsg = std::string("\xFF\xFF\xFF", 3);
         });
     },
     [](FrontSession& f) { return f.session->QryInstrument("IF2412"); }, false, L"错误码(16) \xFFFD\xFFFD\xFFFD",
     nullptr},
    {"a trading-account response with neither record nor error: true, the record unchanged",
     [](FrontSession& f) {
         // The first query runs unscripted and fills the record; only then can the check tell an
         // unchanged record from one that was cleared.
         ASSERT_TRUE(f.session->QryTradingAccount());
         f.script(FrontRequest::QryTradingAccount, [](FrontScript& s) { s.nullRecords = true; });
     },
     [](FrontSession& f) { return f.session->QryTradingAccount(); }, true, nullptr,
     [](FrontSession& f) {
         CThostFtdcTradingAccountField kept{};
         f.account().GetTradingAccount(kept);
         EXPECT_EQ(kept.PreBalance, Fixture::PRE_BALANCE);
     }},
    {"an unknown order number: nothing sent", nullptr, [](FrontSession& f) { return f.session->OrderAction(987654); },
     false, L"委托单未找到！", [](FrontSession& f) { EXPECT_EQ(f.received(FrontRequest::OrderAction), 0u); }},
    {"the logout response lost: released after the wait",
     [](FrontSession& f) {
         f.script(FrontRequest::UserLogout, [](FrontScript& s) { s.noAnswer = true; });
         f.shortWaits();
     },
     [](FrontSession& f) {
         // Logout's outcome is not judged here, so the row returns a fixed true and leaves the
         // verdict to check.
         f.session->Logout();
         return true;
     },
     true, nullptr,
     [](FrontSession& f) {
         EXPECT_FALSE(f.session->TEST_HasApi());
         EXPECT_FALSE(f.session->IsLoggedIn());
         EXPECT_EQ(f.received(FrontRequest::UserLogout), 1u);
     }},
    {"a second login logs out first", nullptr, [](FrontSession& f) { return f.login() != 0; }, true, nullptr,
     [](FrontSession& f) {
         // Only logins and logouts are kept, so other requests in between do not disturb the
         // comparison. The first login in the list is the one Row makes before act.
         std::vector<FrontRequest> kinds;
         for (const auto& r : f.front->Received())
             if (r.request == FrontRequest::UserLogin || r.request == FrontRequest::UserLogout)
                 kinds.push_back(r.request);
         EXPECT_EQ(kinds, (std::vector<FrontRequest>{FrontRequest::UserLogin, FrontRequest::UserLogout,
                                                      FrontRequest::UserLogin}));
     }},
    {"a late duplicate while the next query waits completes nothing",
     [](FrontSession& f) {
         // The query in arrange is answered normally and its duplicate is held. When QryInvestor
         // begins to wait, the hook from SetUp releases the duplicate; as QryInvestor itself gets
         // no answer, only that duplicate could end the wait early, and the time-out proves it did
         // not.
         f.script(FrontRequest::QryTradingAccount, [](FrontScript& s) {
             s.duplicateAfterMs = 0;
             s.holdDuplicate = true;
         });
         ASSERT_TRUE(f.session->QryTradingAccount());
         f.script(FrontRequest::QryInvestor, [](FrontScript& s) { s.noAnswer = true; });
         f.shortWaits();
     },
     [](FrontSession& f) { return f.session->QryInvestor(); }, false, L"操作超时！", nullptr},
    {"a late action response while a query waits completes nothing",
     [](FrontSession& f) {
         f.script(FrontRequest::OrderAction, [](FrontScript& s) { s.hold = true; });
         ASSERT_TRUE(f.session->OrderInsert("IF2412", '0', '0', '1', Fixture::IF2412_PRICE - 200, 1));
         // The order number is known only from the queried orders, hence insert, query, then
         // action. The held action response comes out when QryNotice starts waiting.
         ASSERT_TRUE(f.session->QryOrder());
         std::vector<CThostFtdcOrderField> orders;
         f.account().GetOrders(orders);
         // back() on an empty vector is undefined, so the row stops here if the query stored no
         // order.
         ASSERT_FALSE(orders.empty());
         ASSERT_TRUE(f.session->OrderAction(orders.back().BrokerOrderSeq));
         f.script(FrontRequest::QryNotice, [](FrontScript& s) { s.noAnswer = true; });
         f.shortWaits();
     },
     [](FrontSession& f) { return f.session->QryNotice(); }, false, L"操作超时！", nullptr},
    {"after a disconnect the flag stays set and requests go to the API",
     [](FrontSession& f) {
         // The count is taken before the disconnect, so WaitSent waits for one callback more.
         // Without that wait act could run before the session had been told of the disconnect.
         const std::size_t before = f.front->Sent().size();
         f.front->Disconnect();
         const auto sent = f.front->WaitSent(before + 1);
         ASSERT_GT(sent.size(), before);
         EXPECT_EQ(sent.back().callback, FuturesSim::FrontCallback::OnFrontDisconnected);
     },
     // The API refuses what it cannot send: the session goes on as if connected.
     [](FrontSession& f) { return f.session->QryOrder(); }, false, L"操作受到流控！",
     [](FrontSession& f) { EXPECT_TRUE(f.session->IsLoggedIn()); }},
};

// FrontSession is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FuturesTradingRoundTripCases : public FrontSession, public ::testing::WithParamInterface<FrontCase>
{
};

TEST_P(FuturesTradingRoundTripCases, Row)
{
    const FrontCase& row = GetParam();
    SCOPED_TRACE(row.name);
    // The login comes before arrange, so scripts and short waits do not affect it.
    ASSERT_NE(login(), 0);
    if (row.arrange)
        row.arrange(*this);
    // An ASSERT inside arrange returns only from that lambda; this check is what ends the test.
    if (HasFatalFailure())
        return;
    // A marker for rows with a null lastError: they expect "before" again, which shows that the
    // call neither set nor cleared the error.
    account().SetLastError(L"before");
    EXPECT_EQ(row.act(*this), row.result);
    EXPECT_EQ(account().GetLastError(), row.lastError != nullptr ? std::wstring(row.lastError) : L"before");
    if (row.check)
        row.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Table, FuturesTradingRoundTripCases, ::testing::ValuesIn(FRONT_CASES),
                         [](const ::testing::TestParamInfo<FrontCase>& info) {
                             // GoogleTest allows no spaces in test names, so rows are named by
                             // index, from row0 on. A row inserted in the middle renames the ones
                             // after it; SCOPED_TRACE still gives the readable name.
                             return "row" + std::to_string(info.index);
                         });

using FuturesTradingRoundTripLogin = FrontSession;

TEST_F(FuturesTradingRoundTripLogin, ASilentFrontTimesOutAndTheNextLoginReleasesItsApiObject)
{
    // The session has not logged in yet and holds no API object, so the front can be replaced
    // under it.
    front = std::make_unique<FuturesSim::FuturesFront>(Fixture::Config(true));
    ASSERT_TRUE(front->Ok()) << front->Error();
    shortWaits();
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(account().GetLastError(), L"连接服务器超时！");
    EXPECT_TRUE(session->TEST_HasApi());
    // Cleared so that the same text below can only come from the second login.
    account().SetLastError(L"");
    EXPECT_EQ(login(), 0) << "the kept object logged out and released, a new one waits";
    EXPECT_EQ(account().GetLastError(), L"连接服务器超时！");
    // The session sends its login request only once it is connected, so the front has seen none
    // from either attempt.
    EXPECT_EQ(received(FrontRequest::UserLogin), 0u);
}

TEST_F(FuturesTradingRoundTripLogin, NoFrontAtTheAddressTimesOutAndNothingElseBreaks)
{
    shortWaits();
    // The terminal's API objects find no front file here: only the fixture's front exists.
    EXPECT_EQ(session->Login(Fixture::HOST, "1", Fixture::BROKER, Fixture::INVESTOR, Fixture::PASSWORD), 0);
    EXPECT_EQ(account().GetLastError(), L"连接服务器超时！");
    // With no connection the query fails under a message of its own, different from the time-out
    // that the login left.
    EXPECT_FALSE(session->QryOrder());
    EXPECT_EQ(account().GetLastError(), L"服务器连接不可用！");
    // The kept object's logout is never answered: it goes after the (short) wait.
    EXPECT_NE(login(), 0) << "the same session reaches the front at its address afterwards";
    EXPECT_TRUE(session->QryOrder());
}

// The terminal's own front did not start from a damaged file: the login
// says so at once, not a time-out after the whole wait.
TEST_F(FuturesTradingRoundTripLogin, ADamagedFrontFileIsSaidAtOnceNotATimeOut)
{
    TestSupport::TempDir dir;
    const std::wstring oldDir = g_GlobalConfig.GetAppDir();
    g_GlobalConfig.SetAppDir(CodePage::UTF8ToWide(dir.path()));
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        // Done in each round before the file is rewritten, so that the front is started again from
        // the newly damaged file.
        FuturesSim::FuturesFront::TEST_ResetApplicationFront();
        // remove_all also clears a directory, should the previous damage have left one at this
        // path.
        std::filesystem::remove_all(dir.file("futures_front.cf"));
        // A readable file is written first, so the damage is the only thing wrong with it. Its
        // port matches the one the login uses.
        TestSupport::WriteFile(dir.file("futures_front.cf"), "broker.9999 = demo\nfront.1 = 127.0.0.1:41998\n");
        TestSupport::ApplyDamage(dir.file("futures_front.cf"), damage.kind);
        // A new session drops whatever API object the previous round's failed login kept.
        session = std::make_unique<DVTHostTraderSpi>([] { return CThostFtdcTraderApi::CreateFtdcTraderApi("", false); });
        EXPECT_EQ(session->Login(Fixture::HOST, "41998", Fixture::BROKER, Fixture::INVESTOR, Fixture::PASSWORD), 0);
        EXPECT_EQ(account().GetLastError(), L"错误码(100) 期货前置未启动：futures_front.cf 无法读取，详见日志");
    }
    // The session goes before the application front its API object used; TearDown's reset then
    // finds it empty. The old directory is put back before dir goes out of scope.
    session.reset();
    FuturesSim::FuturesFront::TEST_ResetApplicationFront();
    g_GlobalConfig.SetAppDir(oldDir);
}

TEST_F(FuturesTradingRoundTripLogin, AWrongPasswordIsTheBrokersErrorAndNoPasswordIsLogged)
{
    // Capturing starts before the first login, so the lines cover the refused login, the good one,
    // the query and the logout.
    TestSupport::LogCapture log;
    EXPECT_EQ(login("not-the-password-42"), 0);
    // rfind with position 0 tests for a prefix: the error id is fixed, the broker's wording after
    // it is not.
    EXPECT_EQ(account().GetLastError().rfind(L"错误码(3) ", 0), 0u) << CodePage::WideToUTF8(account().GetLastError());
    EXPECT_FALSE(session->IsLoggedIn());
    ASSERT_NE(login(), 0);
    ASSERT_TRUE(session->QryTradingAccount());
    session->Logout();
    const auto lines = log.Lines();
    // With no lines captured, the loop below would pass without checking anything.
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.text.find(Fixture::PASSWORD), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("not-the-password-42"), std::string::npos) << line.text;
    }
    // What the front kept of the logins holds no password either.
    for (const auto& r : front->Received()) {
        if (r.request == FrontRequest::UserLogin) {
            EXPECT_STREQ(r.As<CThostFtdcReqUserLoginField>().Password, "");
        }
    }
}

} // namespace

} // namespace FuturesTradingRoundTrip_test
