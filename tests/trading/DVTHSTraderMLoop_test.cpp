// The stock trading loop over scripted sessions: which session call each
// code makes with which payload fields, the results it returns, every
// payload back in its pool with a login's password wiped, a second login
// replacing the session, requests for an account that never logged in, and
// the sessions logged out when the loop goes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVSTraderAccountData.h"
#include "DVTHSTraderMLoop.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "THSColumnMaps.h"
#include "THSExchange.h"
#include "THSTradeOps.h"

namespace DVTHSTraderMLoop_test {

namespace {

// Every call as one line: "name arg arg".
struct Journal
{
    // Oldest first, so back() is the call made by the message just sent.
    std::vector<std::string> calls;
    // Together with destroyed, tells whether the loop reused a session or replaced it. The counts
    // live here and not in the session so that they can be read after it is gone.
    int created = 0;
    int destroyed = 0;
    // What the session calls report, for every session sharing this journal. A test flips it to
    // make the same calls fail.
    bool answer = true;
};

class ScriptedSession final : public THSTraderSession
{
public:
    // Counts itself on construction, so the total equals the number of times the loop used its
    // factory.
    explicit ScriptedSession(Journal& journal) : m_journal(journal) { ++journal.created; }
    ~ScriptedSession() override { ++m_journal.destroyed; }

    int Login(const std::string& server, const std::string& account, const std::string& third,
              const std::string& password) override
    {
        // The password goes into the line in full, which lets a test compare all four arguments
        // and their order at once.
        log("Login " + server + " " + account + " " + third + " " + password);
        // A login reports a number, not a bool: nonzero stands for success and 0 for failure. The
        // loop must turn either into its own true or false.
        return m_journal.answer ? 77 : 0;
    }
    // Has no result, so the scripted answer is dropped here; the loop's result for a logout cannot
    // come from the session.
    void Logout() override { log("Logout"); }
    bool Require_ZJGP() override { return log("ZJGP"); }
    bool Require_DRWT() override { return log("DRWT"); }
    bool Require_DRCJ() override { return log("DRCJ"); }
    bool Require_LSCJ(unsigned b, unsigned e) override { return log("LSCJ " + num(b) + " " + num(e)); }
    bool Require_ZJMX_Today() override { return log("ZJMX_Today"); }
    bool Require_ZJMX(unsigned b, unsigned e) override { return log("ZJMX " + num(b) + " " + num(e)); }
    bool Require_JGD(unsigned b, unsigned e) override { return log("JGD " + num(b) + " " + num(e)); }
    bool Buy(const SecurityID_t& s, float p, int a) override { return log("Buy " + order(s, p, a)); }
    bool Sell(const SecurityID_t& s, float p, int a) override { return log("Sell " + order(s, p, a)); }
    bool Withdraw(const SecurityID_t& s, const std::string& no, int date) override
    {
        // Market and code are joined without a space: market 1 with code \"000001\" reads
        // \"1000001\".
        return log("Withdraw " + std::to_string(s.market) + s.code + " " + no + " " + std::to_string(date));
    }

private:
    static std::string num(unsigned v) { return std::to_string(v); }
    static std::string order(const SecurityID_t& s, float p, int a)
    {
        // The price is written in hundredths as a whole number, which keeps float formatting out
        // of the expected lines: 9.87f appears as 987.
        return std::to_string(s.market) + s.code + " " + std::to_string(static_cast<int>(p * 100)) + " " +
               std::to_string(a);
    }
    bool log(const std::string& call)
    {
        // Recorded before the answer is given, so a call scripted to fail still appears in the
        // journal.
        m_journal.calls.push_back(call);
        return m_journal.answer;
    }
    // A reference, so the journal must outlive every session, including those destroyed together
    // with the loop.
    Journal& m_journal;
};

const char* const SERVER = "127.0.0.1:18002";
const char* const ACCOUNT = "88001234";

// Requests after a login are addressed by this number, computed from the same server and account
// texts that the login carries. It is cast because SendMessage takes an int.
int accountKey() { return static_cast<int>(GlobalConfigHolder::STraderAccountID(SERVER, ACCOUNT)); }

class DVTHSTraderMLoop_Fixture : public ::testing::Test
{
protected:
    // Declared before the loop and therefore destroyed after it, since the loop's end still writes
    // logouts and counts into it.
    Journal journal;
    // The factory makes a new session at each call, all of them writing to the one journal. It
    // captures this, so the loop must not outlive the fixture.
    std::unique_ptr<DVTHSTraderMLoop> loop = std::make_unique<DVTHSTraderMLoop>(
        [this] { return std::unique_ptr<THSTraderSession>(new ScriptedSession(journal)); });

    bool send(int code, int value, void* data) { return loop->SendMessage(code, value, data); }

    THSLoginPar* loginPar(const std::string& password)
    {
        // Taken from the pool and not returned by the test: once sent, the payload belongs to the
        // loop, which puts it back. The tests check this by the number of payloads in use.
        THSLoginPar* par = EPIFPool<THSLoginPar>().Acquire();
        par->value = 5;
        par->texts[0] = SERVER;
        par->texts[1] = ACCOUNT;
        par->texts[2] = "third";
        par->texts[3] = password;
        return par;
    }
    // Sends the same server and account every time, so a second call in one test meets the session
    // of the first.
    bool login() { return send(THSTRADER_LOGIN, 5, loginPar("secret-pass-0123456789")); }
    THSDatePar* dates(int from, int to)
    {
        THSDatePar* par = EPIFPool<THSDatePar>().Acquire();
        par->fromDate = from;
        par->toDate = to;
        return par;
    }
    THSOrderPar* orderPar()
    {
        THSOrderPar* par = EPIFPool<THSOrderPar>().Acquire();
        // With this market, code, price and amount, a buy is recorded as \"Buy 2600000 987 300\".
        par->security = SecurityID_t(2, "600000");
        par->price = 9.87f;
        par->amount = 300;
        return par;
    }
    THSWithdrawPar* withdrawPar()
    {
        THSWithdrawPar* par = EPIFPool<THSWithdrawPar>().Acquire();
        par->security = SecurityID_t(1, "000001");
        par->order = "A0017";
        par->tradeDate = 20240307;
        return par;
    }
};

TEST_F(DVTHSTraderMLoop_Fixture, EachCodeCallsItsSessionOperationWithThePayloadsFields)
{
    // Taken before the login, so the login's own payload is part of the balance checked at the
    // end.
    const std::size_t inUse = EPIFPayloadsInUse();
    ASSERT_TRUE(login());
    ASSERT_EQ(journal.calls.back(), "Login 127.0.0.1:18002 88001234 third secret-pass-0123456789");
    const struct
    {
        int code;
        // A function and not a ready pointer, because the loop gives each payload back to the pool
        // and the table is run twice; every send needs a newly acquired one.
        std::function<void*()> payload;
        const char* call;
    } cases[] = {
        {THSTRADER_REQUIRE_ZJGP, [] { return nullptr; }, "ZJGP"},
        {THSTRADER_REQUIRE_DRWT, [] { return nullptr; }, "DRWT"},
        {THSTRADER_REQUIRE_CJ, [&] { return dates(0, 0); }, "DRCJ"},
        {THSTRADER_REQUIRE_CJ, [&] { return dates(20240101, 0); }, "DRCJ"},
        {THSTRADER_REQUIRE_CJ, [&] { return dates(0, 20240101); }, "DRCJ"},
        {THSTRADER_REQUIRE_CJ, [&] { return dates(20240101, 20240131); }, "LSCJ 20240101 20240131"},
        {THSTRADER_REQUIRE_ZJMX, [&] { return dates(0, 0); }, "ZJMX_Today"},
        {THSTRADER_REQUIRE_ZJMX, [&] { return dates(20240101, 20240131); }, "ZJMX 20240101 20240131"},
        {THSTRADER_REQUIRE_JGD, [&] { return dates(20231201, 20231231); }, "JGD 20231201 20231231"},
        {THSTRADER_REQUIRE_JGD, [&] { return dates(0, 0); }, "JGD 0 0"},
        {THSTRADER_BUY, [&] { return orderPar(); }, "Buy 2600000 987 300"},
        {THSTRADER_SELL, [&] { return orderPar(); }, "Sell 2600000 987 300"},
        {THSTRADER_WITHDRAW, [&] { return withdrawPar(); }, "Withdraw 1000001 A0017 20240307"},
        {THSTRADER_LOGOUT, [] { return nullptr; }, "Logout"},
    };
    // The first round has the session succeed, the second has it fail, so each result is shown to
    // come from the session. The logout ends the first round, yet the second still reaches the
    // same session.
    for (bool answer : {true, false}) {
        journal.answer = answer;
        for (const auto& c : cases) {
            const bool result = send(c.code, accountKey(), c.payload());
            EXPECT_EQ(journal.calls.back(), c.call) << MessageName(static_cast<unsigned>(c.code));
            // A logout is true whatever the session did.
            EXPECT_EQ(result, answer || c.code == THSTRADER_LOGOUT) << c.call;
        }
    }
    // Back to the starting count, so payloads were returned after failed calls as well as after
    // successful ones.
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);
    EXPECT_EQ(journal.created, 1);
    EXPECT_NE(loop->TEST_Session(accountKey()), nullptr);  // logged out, still there
}

TEST_F(DVTHSTraderMLoop_Fixture, ALoginsPasswordIsWipedBeforeItsPayloadGoesBack)
{
    // Long enough that the common string implementations keep it in allocated memory and not
    // inside the string object, which is the case where clearing the string alone would leave the
    // characters behind.
    const std::string password = "a-password-long-enough-for-the-heap";
    THSLoginPar* par = loginPar(password);
    // Taken before the send, since the address is needed afterwards to look at the memory the
    // password occupied.
    const char* bytes = par->texts[3].data();
    ASSERT_TRUE(send(THSTRADER_LOGIN, 5, par));
    // The pool keeps the object: its text and the bytes it held are zero.
    EXPECT_TRUE(par->texts[3].empty());
    // The same buffer is still attached, so the text was emptied in place and the bytes read next
    // belong to the pooled object.
    EXPECT_EQ(par->texts[3].data(), bytes);
    // Builds the string with an explicit length, so it covers all the former characters and does
    // not stop at the first zero.
    EXPECT_EQ(std::string(bytes, password.size()), std::string(password.size(), '\0'));
    // The account text is still there: the wipe is aimed at the password and does not reset the
    // whole payload.
    EXPECT_EQ(par->texts[1], ACCOUNT);
}

TEST_F(DVTHSTraderMLoop_Fixture, ASecondLoginReplacesTheSessionAndAFailedOneStaysInTheMap)
{
    ASSERT_TRUE(login());
    journal.answer = false;
    // This login creates its own session, and that session answers 0.
    EXPECT_FALSE(login());
    EXPECT_EQ(journal.created, 2);
    // Two created and one destroyed: the first session went although the login replacing it
    // failed.
    EXPECT_EQ(journal.destroyed, 1);
    EXPECT_NE(loop->TEST_Session(accountKey()), nullptr);
    EXPECT_FALSE(send(THSTRADER_REQUIRE_DRWT, accountKey(), nullptr));  // the session's own answer
    // The journal entry shows that the request reached the session. Without it, the false above
    // could also mean that the loop found no session for the account.
    EXPECT_EQ(journal.calls.back(), "DRWT");
}

TEST_F(DVTHSTraderMLoop_Fixture, RequestsOfAnAccountNeverLoggedInFailAndOtherCodesAnswerTrue)
{
    const std::size_t inUse = EPIFPayloadsInUse();
    // Relies on the request codes being consecutive from the logout to the withdrawal, with the
    // login outside that range.
    for (int code = THSTRADER_LOGOUT; code <= THSTRADER_WITHDRAW; ++code) {
        // Each code gets the payload type that belongs to it, because the pointer travels as void*
        // and its type is known from the code alone. Codes without fields get null.
        void* payload = code == THSTRADER_REQUIRE_CJ || code == THSTRADER_REQUIRE_ZJMX || code == THSTRADER_REQUIRE_JGD
                            ? static_cast<void*>(dates(1, 2))
                        : code == THSTRADER_BUY || code == THSTRADER_SELL ? static_cast<void*>(orderPar())
                        : code == THSTRADER_WITHDRAW                      ? static_cast<void*>(withdrawPar())
                                                                          : nullptr;
        // No login has taken place, so there is no session under any key, 12345 included.
        EXPECT_FALSE(send(code, 12345, payload)) << MessageName(static_cast<unsigned>(code));
    }
    EXPECT_TRUE(send(PROGRAM_EXIT, 0, nullptr));
    EXPECT_TRUE(journal.calls.empty());
    // Payloads must go back to the pool even when no session is found to use them; otherwise each
    // refused request would keep one.
    EXPECT_EQ(EPIFPayloadsInUse(), inUse);
}

TEST_F(DVTHSTraderMLoop_Fixture, TheLoopLogsEverySessionOutWhenItGoes)
{
    ASSERT_TRUE(login());
    // Destroys the loop while the fixture's journal lives on, so what its sessions did last can be
    // read below.
    loop.reset();
    EXPECT_EQ(journal.calls.back(), "Logout");
    EXPECT_EQ(journal.destroyed, 1);
}

// A session whose queries run over replies of one deals table each, the
// broker's deal number a text cell: "x1" is none.
class DealsSession final : public THSTraderSession, public THSExchange
{
public:
    // Both arguments are kept by reference. The test goes on reading data after each query, and
    // the list of numbers shrinks as replies are consumed.
    explicit DealsSession(std::vector<std::string>& numbers, DVSTraderAccountData& data)
        : m_numbers(numbers), m_data(data)
    {
    }
    int Login(const std::string&, const std::string&, const std::string&, const std::string&) override { return 1; }
    void Logout() override {}
    // The session hands itself to the trade operations as their exchange, so a query runs the real
    // operation over the scripted replies below.
    bool Require_ZJGP() override { return THSTradeOps::Require_ZJGP(*this); }
    bool Require_DRWT() override { return THSTradeOps::Require_DRWT(*this); }
    bool Require_DRCJ() override { return THSTradeOps::Require_DRCJ(*this); }
    bool Require_LSCJ(unsigned b, unsigned e) override { return THSTradeOps::Require_LSCJ(*this, b, e); }
    bool Require_ZJMX_Today() override { return THSTradeOps::Require_ZJMX_Today(*this); }
    bool Require_ZJMX(unsigned b, unsigned e) override { return THSTradeOps::Require_ZJMX(*this, b, e); }
    bool Require_JGD(unsigned b, unsigned e) override { return THSTradeOps::Require_JGD(*this, b, e); }
    bool Buy(const SecurityID_t& s, float p, int a) override { return THSTradeOps::Buy(*this, s, p, a); }
    bool Sell(const SecurityID_t& s, float p, int a) override { return THSTradeOps::Sell(*this, s, p, a); }
    bool Withdraw(const SecurityID_t& s, const std::string& no, int date) override
    {
        return THSTradeOps::Withdraw(*this, s, no, date);
    }

    // The connection, sending and server error steps report no trouble, so a failed query can come
    // only from the contents of the reply.
    bool CheckConnected() override { return true; }
    bool SendRequest(THSRequest&) override { return true; }
    // A packet is on offer as long as numbers remain. With none left it reports failure, so
    // ReadReplyTable is not led to take from an empty list.
    bool ReceivePacket(bool) override { return !m_numbers.empty(); }
    bool CheckServerError(std::string&) override { return false; }
    bool ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                        THSReplyTable& table) override
    {
        THSReplyCell cell;
        cell.fieldId = 2141;
        cell.type = THSColumnMaps::THS_CELL_TEXT;
        cell.text = m_numbers.front();
        // One number is used up per table: the first query reads \"12\", the second \"x1\", the
        // third \"34\".
        m_numbers.erase(m_numbers.begin());
        table = {cell};
        // One row of one column, matching the single cell put into the table.
        rows = columns = 1;
        dataOffset = rowLength = 0;
        return true;
    }
    // There are no raw bytes behind the table, as its cell already carries its text; the null
    // pointer goes with a length of 0.
    const uint8_t* ReplyData() const override { return nullptr; }
    std::size_t ReplyLength() const override { return 0; }
    // Both the deals and the error text of a query end up in this holder, which is where the test
    // looks for them.
    DVSTraderAccountData* AccountData() override { return &m_data; }
    const std::string& LogLabel() const override { return m_label; }
    void Pause(int) override {}

private:
    std::vector<std::string>& m_numbers;
    DVSTraderAccountData& m_data;
    const std::string m_label = "[deals]";
};

TEST(DVTHSTraderMLoop_Replies, ADealNumberThatIsNoNumberFailsTheQueryAndTheLoopGoesOn)
{
    std::vector<std::string> numbers{"12", "x1", "34"};
    DVSTraderAccountData data;
    // Declared after the numbers and the data, so the loop and its session go before the objects
    // they refer to.
    DVTHSTraderMLoop loop([&] { return std::unique_ptr<THSTraderSession>(new DealsSession(numbers, data)); });
    THSLoginPar* par = EPIFPool<THSLoginPar>().Acquire();
    // The third text is not set, since this session's Login ignores its arguments. Server and
    // account do matter: accountKey is computed from them.
    par->texts[0] = SERVER;
    par->texts[1] = ACCOUNT;
    par->texts[3] = "p";
    ASSERT_TRUE(loop.SendMessage(THSTRADER_LOGIN, 0, par));
    // Acquires a new range for every call, as the loop returns each one to the pool.
    auto deals = [&](int from, int to) {
        THSDatePar* range = EPIFPool<THSDatePar>().Acquire();
        range->fromDate = from;
        range->toDate = to;
        return loop.SendMessage(THSTRADER_REQUIRE_CJ, accountKey(), range);
    };
    // Two nonzero dates select the history query, so the result lands in the history deals.
    ASSERT_TRUE(deals(20240101, 20240131));
    ASSERT_EQ(data.GetHistoryDeals().at(0).int1, 12);
    // The text \"x1\" cannot be turned into a number. The failure must come back as false, not
    // leave the loop as an exception.
    EXPECT_FALSE(deals(20240101, 20240131));
    EXPECT_EQ(data.GetLastError(), L"Input parameter is wrong");
    EXPECT_EQ(data.GetHistoryDeals().at(0).int1, 12);  // the previous list stays
    // The same session takes the next query and replaces the list with the one holding 34, so the
    // failure left nothing behind that blocks it.
    ASSERT_TRUE(deals(20240101, 20240131));
    EXPECT_EQ(data.GetHistoryDeals().at(0).int1, 34);
}

} // namespace

} // namespace DVTHSTraderMLoop_test
