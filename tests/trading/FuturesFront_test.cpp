// The futures trader API over the simulated front: the day's requests and
// what they change, the refusals, the scripted faults, and the API object's
// thread, release and connection rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/crypto.h>

#include "CodePage.h"
#include "DamagedFiles.h"
#include "FuturesFront.h"
#include "FuturesFrontFixture.h"
#include "FuturesTraderApi.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace FuturesFront_test {
namespace {

using FuturesSim::FrontCallback;
using FuturesSim::FrontRequest;
using FuturesSim::FrontScript;
namespace Fix = FuturesFrontFixture;

// The longest a wait may last, ten seconds. Waits end as soon as their condition holds, so this
// much time is spent only when an expected callback does not come.
constexpr int WAIT_MS = 10000;

// Reads a fixed-size character field of an API record. The length is bounded by the field, so one
// filled to its last byte without a terminator is not read past its end.
template <std::size_t N>
std::string text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Clears the whole field before copying, so a shorter value leaves nothing of a longer one, and ""
// empties the field. At most N - 1 bytes are copied, which keeps the terminator: a 9-byte field
// takes 8 characters and the rest is cut off.
template <std::size_t N>
void put(char (&field)[N], const std::string& value)
{
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// One callback as it arrived. The record is kept as raw bytes copied during the callback, so it
// does not depend on the API's pointer later. Empty bytes mean that the callback was given a null
// record.
struct Call
{
    FrontCallback callback = FrontCallback::OnFrontConnected;
    int requestId = 0;
    bool isLast = false;
    int reason = 0;
    std::vector<uint8_t> record;
    // Kept apart from the info itself, so that a callback with no info can be told from one whose
    // info holds error 0.
    bool hasInfo = false;
    CThostFtdcRspInfoField info{};
    std::thread::id thread;

    template <class T>
    T As() const
    {
        // The caller must name the record type that belongs to the callback; nothing here checks
        // it. A null record yields a zeroed value, so its texts read as empty, and the copy is
        // bounded by the smaller of the two sizes.
        T value{};
        if (!record.empty())
            std::memcpy(&value, record.data(), std::min(record.size(), sizeof(T)));
        return value;
    }
    // Gives 0 both for a missing info and for an info without an error, as both mean success to
    // the tests.
    int errorId() const { return hasInfo ? info.ErrorID : 0; }
};

// Keeps every callback with the thread it came on.
class RecordingSpi final : public CThostFtdcTraderSpi
{
public:
    // Runs on the API's thread after each call is kept.
    void SetOnCall(std::function<void(const Call&)> onCall)
    {
        // The hook is read on the API's thread while a test may be setting it, so both sides take
        // the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onCall = std::move(onCall);
    }

    std::vector<Call> Calls() const
    {
        // Hands out a copy, so a test can walk through the calls while new ones arrive.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Waits until `done` holds for the calls kept so far.
    std::vector<Call> WaitFor(const std::function<bool(const std::vector<Call>&)>& done) const
    {
        // The condition runs with the lock held, so it must look only at the list it is given;
        // calling Calls() from it would lock the same mutex twice. A timeout raises no failure
        // here: the calls kept so far are returned, and the test has to check them.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return done(m_calls); });
        return m_calls;
    }
    // The responses of one request up to its last one.
    std::vector<Call> WaitAnswer(int requestId) const
    {
        // Request ids of the tests start at 1, while callbacks that answer no request are kept
        // with id 0, so the two do not mix. After a timeout the result is whatever arrived,
        // possibly nothing, so callers check the size before they index.
        const auto calls = WaitFor([&](const std::vector<Call>& c) {
            return std::any_of(c.begin(), c.end(), [&](const Call& x) { return x.requestId == requestId && x.isLast; });
        });
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.requestId == requestId)
                out.push_back(c);
        return out;
    }
    std::vector<Call> WaitCount(std::size_t n) const
    {
        // Counts callbacks of every kind, so the caller has to know all that its action sets off.
        // The result can hold more than n when further ones have already arrived.
        return WaitFor([&](const std::vector<Call>& c) { return c.size() >= n; });
    }
    std::vector<Call> Of(FrontCallback callback) const
    {
        // Takes what is there without waiting; call it once an earlier wait has shown that the
        // callback arrived.
        std::vector<Call> out;
        for (const Call& c : Calls())
            if (c.callback == callback)
                out.push_back(c);
        return out;
    }

    // The record type is spelled out because it cannot be deduced from a null pointer; with no
    // record the type has no effect.
    void OnFrontConnected() override { keep<int>(FrontCallback::OnFrontConnected, nullptr, nullptr, 0, true); }
    void OnFrontDisconnected(int reason) override
    {
        // Filled in by hand because keep() has no parameter for the reason.
        Call c;
        c.callback = FrontCallback::OnFrontDisconnected;
        c.reason = reason;
        c.isLast = true;
        add(std::move(c));
    }
// The name serves both as the method and as the FrontCallback value, so the two must be spelled
// alike. All these responses share one signature apart from their record, and writing them out by
// hand would invite a method recorded under another's name.
#define DV_KEEP_RSP(Name, Record)                                                                                 \
    void Name(Record* r, CThostFtdcRspInfoField* info, int id, bool last) override                                \
    {                                                                                                             \
        keep(FrontCallback::Name, r, info, id, last);                                                             \
    }
    DV_KEEP_RSP(OnRspUserLogin, CThostFtdcRspUserLoginField)
    DV_KEEP_RSP(OnRspUserLogout, CThostFtdcUserLogoutField)
    DV_KEEP_RSP(OnRspOrderInsert, CThostFtdcInputOrderField)
    DV_KEEP_RSP(OnRspOrderAction, CThostFtdcInputOrderActionField)
    DV_KEEP_RSP(OnRspQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField)
    DV_KEEP_RSP(OnRspQryOrder, CThostFtdcOrderField)
    DV_KEEP_RSP(OnRspQryTrade, CThostFtdcTradeField)
    DV_KEEP_RSP(OnRspQryInvestorPosition, CThostFtdcInvestorPositionField)
    DV_KEEP_RSP(OnRspQryTradingAccount, CThostFtdcTradingAccountField)
    DV_KEEP_RSP(OnRspQryInvestor, CThostFtdcInvestorField)
    DV_KEEP_RSP(OnRspQryInstrumentMarginRate, CThostFtdcInstrumentMarginRateField)
    DV_KEEP_RSP(OnRspQryInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField)
    DV_KEEP_RSP(OnRspQryInstrument, CThostFtdcInstrumentField)
    DV_KEEP_RSP(OnRspQrySettlementInfo, CThostFtdcSettlementInfoField)
    DV_KEEP_RSP(OnRspQryInvestorPositionDetail, CThostFtdcInvestorPositionDetailField)
    DV_KEEP_RSP(OnRspQryNotice, CThostFtdcNoticeField)
#undef DV_KEEP_RSP
    void OnRspError(CThostFtdcRspInfoField* info, int id, bool last) override
    {
        // Carries a request id but no record, so WaitAnswer finds it like any other answer.
        keep<int>(FrontCallback::OnRspError, nullptr, info, id, last);
    }
    // Returns belong to no request, so this and the three below are kept with id 0 and marked as
    // last.
    void OnRtnOrder(CThostFtdcOrderField* r) override { keep(FrontCallback::OnRtnOrder, r, nullptr, 0, true); }
    void OnRtnTrade(CThostFtdcTradeField* r) override { keep(FrontCallback::OnRtnTrade, r, nullptr, 0, true); }
    void OnErrRtnOrderInsert(CThostFtdcInputOrderField* r, CThostFtdcRspInfoField* info) override
    {
        keep(FrontCallback::OnErrRtnOrderInsert, r, info, 0, true);
    }
    void OnErrRtnOrderAction(CThostFtdcInputOrderActionField* r, CThostFtdcRspInfoField* info) override
    {
        keep(FrontCallback::OnErrRtnOrderAction, r, info, 0, true);
    }

private:
    // Copies the record and info during the callback itself and passes the result to add(). The
    // number of bytes comes from the record's type, which the override supplies.
    template <class T>
    void keep(FrontCallback callback, const T* record, const CThostFtdcRspInfoField* info, int id, bool last)
    {
        Call c;
        c.callback = callback;
        c.requestId = id;
        c.isLast = last;
        if (record != nullptr)
            c.record.assign(reinterpret_cast<const uint8_t*>(record),
                            reinterpret_cast<const uint8_t*>(record) + sizeof(T));
        if (info != nullptr) {
            c.hasInfo = true;
            c.info = *info;
        }
        add(std::move(c));
    }
    // Every callback ends here, still on the thread it came on, which is why the thread id is
    // taken here. The call is stored and the hook copied under the lock, but the waiters are woken
    // and the hook is run after it is released. A hook that calls Calls() or releases the client
    // would otherwise block on the lock its own thread holds.
    void add(Call c)
    {
        c.thread = std::this_thread::get_id();
        std::function<void(const Call&)> onCall;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(c);
            onCall = m_onCall;
        }
        m_changed.notify_all();
        if (onCall)
            onCall(c);
    }

    // Mutable because the readers and waits are const yet have to lock.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::function<void(const Call&)> m_onCall;
};

// One API object on the fixture front.
class Client
{
public:
    // The receiver, topics and front address are all set before Init, since connecting can start
    // from there and a callback without a receiver would be lost.
    explicit Client(const std::string& address)
    {
        m_api = CThostFtdcTraderApi::CreateFtdcTraderApi("", false);
        m_api->RegisterSpi(&spi);
        m_api->SubscribePublicTopic(THOST_TERT_QUICK);
        m_api->SubscribePrivateTopic(THOST_TERT_QUICK);
        m_api->RegisterFront(("tcp://" + address).c_str());
        m_api->Init();
    }
    // Releasing in the destructor's body comes before the members are destroyed, so the receiver
    // still exists while the API object is shut down.
    ~Client() { Release(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    CThostFtdcTraderApi& api() { return *m_api; }
    // May be called more than once: the pointer is cleared, so the destructor does nothing after a
    // test has released the object itself. api() must not be used after this, as it would
    // dereference null.
    void Release()
    {
        if (m_api != nullptr)
            m_api->Release();
        m_api = nullptr;
    }
    // Counts connections since the object was made, so 2 waits for the first reconnection. The
    // count is taken again from the returned calls, because WaitFor also returns when its time
    // runs out.
    bool WaitConnected(std::size_t times = 1)
    {
        const auto calls = spi.WaitFor([&](const std::vector<Call>& c) {
            return std::size_t(std::count_if(c.begin(), c.end(), [](const Call& x) {
                       return x.callback == FrontCallback::OnFrontConnected;
                   })) >= times;
        });
        return std::size_t(std::count_if(calls.begin(), calls.end(), [](const Call& x) {
                   return x.callback == FrontCallback::OnFrontConnected;
               })) >= times;
    }
    // Counts up from 1; 0 stays reserved for callbacks that answer no request.
    int NextId() { return ++m_requestId; }

    // The login's answer.
    Call Login(const std::string& broker = Fix::BROKER, const std::string& investor = Fix::INVESTOR,
               const std::string& password = Fix::PASSWORD)
    {
        CThostFtdcReqUserLoginField r{};
        put(r.BrokerID, broker);
        put(r.UserID, investor);
        put(r.Password, password);
        const int id = NextId();
        // A 0 means that the request was accepted for sending. Whether the login succeeded is told
        // by the answer that is waited for next.
        EXPECT_EQ(m_api->ReqUserLogin(&r, id), 0);
        const auto answer = spi.WaitAnswer(id);
        // With no answer in time this is a default Call, which has no error but also a different
        // callback kind than a login response.
        return answer.empty() ? Call{} : answer.back();
    }

    // Sends one request through `send` and returns its responses.
    template <class T>
    std::vector<Call> Ask(int (CThostFtdcTraderApi::*send)(T*, int), T record)
    {
        // The record was taken by value, so the API gets the address of this copy and the caller's
        // record stays as it was.
        const int id = NextId();
        EXPECT_EQ((m_api->*send)(&record, id), 0);
        return spi.WaitAnswer(id);
    }
    // For queries that need nothing but the broker and investor. All other fields stay zero, so no
    // instrument, day or other filter narrows the answer.
    template <class T>
    std::vector<Call> AskOwn(int (CThostFtdcTraderApi::*send)(T*, int))
    {
        T record{};
        put(record.BrokerID, Fix::BROKER);
        put(record.InvestorID, Fix::INVESTOR);
        return Ask(send, record);
    }

    // A limit order for the day that may fill in parts, with speculation as its hedge flag.
    // OrderRef stays empty, which leaves the numbering to the front; tests that need something
    // else change the returned record.
    CThostFtdcInputOrderField Order(const std::string& instrument, char direction, char offset, double price,
                                    int volume) const
    {
        CThostFtdcInputOrderField o{};
        put(o.BrokerID, Fix::BROKER);
        put(o.InvestorID, Fix::INVESTOR);
        put(o.InstrumentID, instrument);
        put(o.UserID, Fix::INVESTOR);
        o.OrderPriceType = FTDC_PRICE_LIMIT;
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = FTDC_HEDGE_SPECULATION;
        o.LimitPrice = price;
        o.VolumeTotalOriginal = volume;
        o.TimeCondition = FTDC_TIME_GFD;
        o.VolumeCondition = FTDC_VOLUME_ANY;
        o.MinVolume = 1;
        o.ContingentCondition = FTDC_CONTINGENT_IMMEDIATELY;
        o.ForceCloseReason = FTDC_FORCE_CLOSE_NOT;
        return o;
    }

    // Sends an insert and waits for the returns it causes: `rtns` callbacks
    // after the OnRspOrderInsert.
    std::vector<Call> Insert(const CThostFtdcInputOrderField& order, std::size_t rtns)
    {
        // Read before sending. The first callback can arrive before ReqOrderInsert has even
        // returned, and a later count would already include it and cut it from the result.
        const std::size_t before = spi.Calls().size();
        CThostFtdcInputOrderField copy = order;
        EXPECT_EQ(m_api->ReqOrderInsert(&copy, NextId()), 0);
        // One response plus the returns: a resting order has 1 return, the order itself, and a
        // filled one has 3, the order, the trade and the order again. Nothing else may be under
        // way, since foreign callbacks would be counted too.
        const auto calls = spi.WaitCount(before + 1 + rtns);
        return std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    }
    // Names the order by front, session and OrderRef, the three values copied from it besides the
    // ids. A test can therefore aim at an order that does not exist by changing the OrderRef
    // alone.
    std::vector<Call> Cancel(const CThostFtdcOrderField& order, std::size_t rtns)
    {
        CThostFtdcInputOrderActionField a{};
        std::memcpy(a.BrokerID, order.BrokerID, sizeof a.BrokerID);
        std::memcpy(a.InvestorID, order.InvestorID, sizeof a.InvestorID);
        std::memcpy(a.OrderRef, order.OrderRef, sizeof a.OrderRef);
        a.FrontID = order.FrontID;
        a.SessionID = order.SessionID;
        std::memcpy(a.InstrumentID, order.InstrumentID, sizeof a.InstrumentID);
        a.ActionFlag = FTDC_ACTION_DELETE;
        // Taken before sending for the same reason as in Insert: the callbacks may be faster than
        // the return of the call.
        const std::size_t before = spi.Calls().size();
        EXPECT_EQ(m_api->ReqOrderAction(&a, NextId()), 0);
        const auto calls = spi.WaitCount(before + 1 + rtns);
        return std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    }

    // Public, so tests can look at the callbacks directly. It has to outlive the API object, which
    // holds a pointer to it.
    RecordingSpi spi;

private:
    CThostFtdcTraderApi* m_api = nullptr;
    int m_requestId = 0;
};

// Gives each test its own front with a connected, not yet logged-in client. The configuration is a
// constructor parameter so that a derived fixture can alter it before the front is built, as
// FuturesFrontMarket does.
class FrontTest : public ::testing::Test
{
protected:
    explicit FrontTest(FuturesSim::FuturesFrontConfig config = Fix::Config()) : front(config) {}

    void SetUp() override
    {
        // Checked before the client is made, so a front that could not start reports its own error
        // and not a connection timeout.
        ASSERT_TRUE(front.Ok()) << front.Error();
        client = std::make_unique<Client>(front.Address());
        ASSERT_TRUE(client->WaitConnected());
    }
    void LogIn()
    {
        // The kind is checked besides the error because a login without an answer comes back as a
        // default Call whose error is 0 as well. These assertions leave only this helper: after a
        // failed login the test is marked as failed but its body goes on.
        const Call answer = client->Login();
        ASSERT_EQ(answer.callback, FrontCallback::OnRspUserLogin);
        ASSERT_EQ(answer.errorId(), 0);
    }

    // Declared before the client on purpose: members are destroyed in reverse, so the client is
    // released while its front still exists.
    FuturesSim::FuturesFront front;
    std::unique_ptr<Client> client;
};

// Reduces calls to their kinds, so one assertion checks both which callbacks came and in which
// order.
std::vector<FrontCallback> kinds(const std::vector<Call>& calls)
{
    std::vector<FrontCallback> out;
    for (const Call& c : calls)
        out.push_back(c.callback);
    return out;
}

// The records carry GBK bytes, so expected texts are written as wide literals and converted before
// comparing.
std::string gbk(const wchar_t* text) { return CodePage::WideToGBK(text); }

// ---- the day's trading ----

using FuturesFrontTrading = FrontTest;

// Follows one day on an account that starts with two holdings: an order rests and is cancelled, a
// second one fills, and its lot is closed again. The account is checked after each stage, so the
// steps build on each other and cannot be reordered.
TEST_F(FuturesFrontTrading, RestingOrderIsListedAndCancelledACrossingOneFillsIntoPositionsAndAccount)
{
    LogIn();
    const Call login = client->spi.Of(FrontCallback::OnRspUserLogin).back();
    const auto rsp = login.As<CThostFtdcRspUserLoginField>();
    EXPECT_EQ(text(rsp.TradingDay), Fix::TRADING_DAY);
    EXPECT_EQ(rsp.FrontID, Fix::FRONT_ID);

    // Below the price: it rests, with the front's numbers and an OrderRef.
    auto calls = client->Insert(client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3800, 1), 1);
    ASSERT_EQ(kinds(calls), (std::vector<FrontCallback>{FrontCallback::OnRspOrderInsert, FrontCallback::OnRtnOrder}));
    EXPECT_EQ(calls[0].errorId(), 0);
    // The request left OrderRef empty; the response already shows the number the front gave it.
    EXPECT_EQ(text(calls[0].As<CThostFtdcInputOrderField>().OrderRef), "1");
    const auto resting = calls[1].As<CThostFtdcOrderField>();
    EXPECT_EQ(resting.BrokerOrderSeq, 1);
    EXPECT_EQ(resting.FrontID, Fix::FRONT_ID);
    // Front, session and OrderRef together identify the order in the cancel below, so they have to
    // match what the login reported.
    EXPECT_EQ(resting.SessionID, rsp.SessionID);
    EXPECT_EQ(text(resting.OrderRef), "1");
    EXPECT_EQ(resting.OrderStatus, FTDC_ORDER_NO_TRADE_QUEUEING);
    EXPECT_EQ(resting.VolumeTotal, 1);
    EXPECT_EQ(text(resting.StatusMsg), gbk(L"未成交"));

    const auto listed = client->AskOwn(&CThostFtdcTraderApi::ReqQryOrder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].isLast);
    // Compares whole records, so the query must give back the order exactly as its return
    // announced it, padding and unused fields included.
    EXPECT_EQ(0, std::memcmp(listed[0].record.data(), &resting, sizeof resting));
    CThostFtdcTradingAccountField before{};
    ASSERT_TRUE(front.TradingAccount(Fix::BROKER, Fix::INVESTOR, before));
    // Frozen at the order's own limit and not at the market price: 3800 x 300 x 0.15 = 171000. The
    // 0.15 is the investor's rate for this contract.
    EXPECT_NEAR(before.FrozenMargin, 3800 * 300 * 0.15, 1e-6);

    calls = client->Cancel(resting, 1);
    ASSERT_EQ(kinds(calls), (std::vector<FrontCallback>{FrontCallback::OnRspOrderAction, FrontCallback::OnRtnOrder}));
    EXPECT_EQ(calls[0].errorId(), 0);
    EXPECT_EQ(calls[1].As<CThostFtdcOrderField>().OrderStatus, FTDC_ORDER_CANCELED);
    EXPECT_EQ(text(calls[1].As<CThostFtdcOrderField>().CancelTime), Fix::TIME);
    // The same order a second time: it is still known but no longer open, so the response carries
    // the error and an error return follows in place of an order return.
    calls = client->Cancel(resting, 1);
    ASSERT_EQ(kinds(calls),
              (std::vector<FrontCallback>{FrontCallback::OnRspOrderAction, FrontCallback::OnErrRtnOrderAction}));
    EXPECT_EQ(calls[0].errorId(), FuturesSim::FRONT_ERROR_ORDER_CLOSED);

    // At or above the price: it fills at the price.
    calls = client->Insert(client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3950, 1), 3);
    // Four callbacks: the response, the order as accepted, the trade, and the order again with its
    // final state.
    ASSERT_EQ(kinds(calls), (std::vector<FrontCallback>{FrontCallback::OnRspOrderInsert, FrontCallback::OnRtnOrder,
                                                        FrontCallback::OnRtnTrade, FrontCallback::OnRtnOrder}));
    const auto trade = calls[2].As<CThostFtdcTradeField>();
    // The buy was limited at 3950 but trades at the market's 3900, so a limit better than the
    // market costs nothing extra.
    EXPECT_EQ(trade.Price, Fix::IF2412_PRICE);
    EXPECT_EQ(trade.Volume, 1);
    // The first order took number 1, and its cancellations used up none.
    EXPECT_EQ(trade.BrokerOrderSeq, 2);
    EXPECT_EQ(text(trade.OrderRef), "2");
    EXPECT_EQ(calls[3].As<CThostFtdcOrderField>().OrderStatus, FTDC_ORDER_ALL_TRADED);
    EXPECT_EQ(calls[3].As<CThostFtdcOrderField>().VolumeTraded, 1);

    const auto trades = client->AskOwn(&CThostFtdcTraderApi::ReqQryTrade);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(0, std::memcmp(trades[0].record.data(), &trade, sizeof trade));

    const auto positions = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestorPosition);
    // The new long in IF2412 and the two holdings of the fixture, one row for each; only the final
    // row may be marked as last.
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_FALSE(positions[0].isLast);
    EXPECT_FALSE(positions[1].isLast);
    EXPECT_TRUE(positions[2].isLast);
    const auto today = positions[0].As<CThostFtdcInvestorPositionField>();
    EXPECT_EQ(text(today.InstrumentID), "IF2412");
    EXPECT_EQ(today.PosiDirection, FTDC_POSITION_LONG);
    EXPECT_EQ(today.Position, 1);
    EXPECT_EQ(today.OpenVolume, 1);
    EXPECT_EQ(today.YdPosition, 0);
    // Margin for a lot opened today follows its trade price: 3900 x 300 x 0.15 = 175500.
    EXPECT_NEAR(today.UseMargin, 3900 * 300 * 0.15, 1e-6);
    const auto held = positions[1].As<CThostFtdcInvestorPositionField>();
    EXPECT_EQ(text(held.InstrumentID), "IF2503");
    EXPECT_EQ(held.YdPosition, 2);
    // Two lots opened at 3880 and marked at 3920: 40 points x 300 x 2 = 24000.
    EXPECT_NEAR(held.PositionProfit, (3920 - 3880) * 300 * 2, 1e-6);
    const auto shortOne = positions[2].As<CThostFtdcInvestorPositionField>();
    EXPECT_EQ(text(shortOne.InstrumentID), "IH2412");
    EXPECT_EQ(shortOne.PosiDirection, FTDC_POSITION_SHORT);
    // A short gains when the price falls: sold at 2620 and marked at 2600, it shows plus 6000.
    EXPECT_NEAR(shortOne.PositionProfit, (2620 - 2600) * 300 * 1, 1e-6);

    const auto details = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestorPositionDetail);
    ASSERT_EQ(details.size(), 3u);
    // The details list the fixture's own lots first and today's trade last, while the positions
    // above start with today's contract. The trade id links the new detail to its trade.
    EXPECT_EQ(text(details[2].As<CThostFtdcInvestorPositionDetailField>().TradeID), text(trade.TradeID));
    EXPECT_EQ(text(details[0].As<CThostFtdcInvestorPositionDetailField>().TradeID), "T1001");

    const auto account = client->AskOwn(&CThostFtdcTraderApi::ReqQryTradingAccount);
    ASSERT_EQ(account.size(), 1u);
    const auto a = account[0].As<CThostFtdcTradingAccountField>();
    // Today's lot at the investor's own rate and the held ones at 0.12, each at its opening price:
    // 175500 + 279360 + 94320 = 549180.
    const double margin = 3900 * 300 * 0.15 + 3880 * 300 * 2 * 0.12 + 2620 * 300 * 0.12;
    // Opening 1170000 worth of contract at 0.000023 costs 26.91.
    const double commission = 3900 * 300 * 0.000023;
    const double profit = (3920 - 3880) * 300 * 2 + (2620 - 2600) * 300;
    EXPECT_NEAR(a.CurrMargin, margin, 1e-6);
    EXPECT_NEAR(a.Commission, commission, 1e-9);
    // Nothing may stay frozen: the cancelled order gave its share back, and the filled one now
    // counts as margin.
    EXPECT_NEAR(a.FrozenMargin, 0, 1e-9);
    EXPECT_NEAR(a.Balance, Fix::PRE_BALANCE + profit - commission, 1e-6);
    // With nothing frozen, what is available is the balance less the margin alone.
    EXPECT_NEAR(a.Available, a.Balance - margin, 1e-6);

    // Closing today's lot at the price: no profit, today's close rate.
    calls = client->Insert(client->Order("IF2412", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE_TODAY, 3850, 1), 3);
    EXPECT_EQ(calls[3].As<CThostFtdcOrderField>().OrderStatus, FTDC_ORDER_ALL_TRADED);
    const auto closed = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestorPosition);
    // The closed position stays listed for the day with nothing held and one lot closed, so the
    // number of rows does not drop.
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[0].As<CThostFtdcInvestorPositionField>().Position, 0);
    EXPECT_EQ(closed[0].As<CThostFtdcInvestorPositionField>().CloseVolume, 1);
    const auto after =
        client->AskOwn(&CThostFtdcTraderApi::ReqQryTradingAccount)[0].As<CThostFtdcTradingAccountField>();
    // Closing on the day of opening has a rate of its own, ten times the opening one: 1170000 x
    // 0.00023 = 269.10, on top of the 26.91 already charged.
    EXPECT_NEAR(after.Commission, commission + 3900 * 300 * 0.00023, 1e-9);
    // Only the two older holdings still need margin: 279360 + 94320 = 373680.
    EXPECT_NEAR(after.CurrMargin, 3880 * 300 * 2 * 0.12 + 2620 * 300 * 0.12, 1e-6);
}

TEST_F(FuturesFrontTrading, QueriesAnswerFromTheConfiguredState)
{
    LogIn();
    const auto investor = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestor);
    ASSERT_EQ(investor.size(), 1u);
    EXPECT_EQ(text(investor[0].As<CThostFtdcInvestorField>().InvestorName), gbk(L"张三"));
    EXPECT_EQ(text(investor[0].As<CThostFtdcInvestorField>().OpenDate), "20200102");

    // An empty instrument id asks for all contracts; the same record is then narrowed to one known
    // contract and to one that does not exist.
    CThostFtdcQryInstrumentField every{};
    const auto all = client->Ask(&CThostFtdcTraderApi::ReqQryInstrument, every);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[2].isLast && !all[0].isLast && !all[1].isLast);
    EXPECT_EQ(text(all[1].As<CThostFtdcInstrumentField>().InstrumentID), "IF2503");
    EXPECT_EQ(text(all[0].As<CThostFtdcInstrumentField>().InstrumentName), gbk(L"沪深300指数2412"));
    put(every.InstrumentID, "IH2412");
    const auto one = client->Ask(&CThostFtdcTraderApi::ReqQryInstrument, every);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].As<CThostFtdcInstrumentField>().VolumeMultiple, 300);
    put(every.InstrumentID, "XX9999");
    const auto none = client->Ask(&CThostFtdcTraderApi::ReqQryInstrument, every);
    ASSERT_EQ(none.size(), 1u);
    // No match is not an error: a single last response comes with a null record and error 0.
    // Without it a caller could not tell an empty result from one still on its way.
    EXPECT_TRUE(none[0].record.empty());
    EXPECT_EQ(none[0].errorId(), 0);

    // Long and short rates differ in the fixture, so an answer with the two mixed up would fail.
    CThostFtdcQryInstrumentMarginRateField margin{};
    put(margin.BrokerID, Fix::BROKER);
    put(margin.InvestorID, Fix::INVESTOR);
    put(margin.InstrumentID, "IF2412");
    margin.HedgeFlag = FTDC_HEDGE_SPECULATION;
    auto rate = client->Ask(&CThostFtdcTraderApi::ReqQryInstrumentMarginRate, margin)[0]
                    .As<CThostFtdcInstrumentMarginRateField>();
    EXPECT_EQ(rate.LongMarginRatioByMoney, 0.15);
    EXPECT_EQ(rate.ShortMarginRatioByMoney, 0.16);
    put(margin.InstrumentID, "IF2503");  // no rate of its own: the instrument's ratios
    rate = client->Ask(&CThostFtdcTraderApi::ReqQryInstrumentMarginRate, margin)[0]
               .As<CThostFtdcInstrumentMarginRateField>();
    // Falls back to the ratio stored with the contract itself.
    EXPECT_EQ(rate.LongMarginRatioByMoney, 0.12);

    CThostFtdcQryInstrumentCommissionRateField fee{};
    put(fee.BrokerID, Fix::BROKER);
    put(fee.InvestorID, Fix::INVESTOR);
    put(fee.InstrumentID, "IF2412");
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQryInstrumentCommissionRate, fee)[0]
                  .As<CThostFtdcInstrumentCommissionRateField>()
                  .CloseTodayRatioByMoney,
              0.00023);

    // The most that can be closed is what is held and not yet promised to another order: here the
    // two IF2503 lots.
    CThostFtdcQueryMaxOrderVolumeField volume{};
    put(volume.BrokerID, Fix::BROKER);
    put(volume.InvestorID, Fix::INVESTOR);
    put(volume.InstrumentID, "IF2503");
    volume.Direction = FTDC_DIRECTION_SELL;
    volume.OffsetFlag = FTDC_OFFSET_CLOSE;
    volume.HedgeFlag = FTDC_HEDGE_SPECULATION;
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQueryMaxOrderVolume, volume)[0]
                  .As<CThostFtdcQueryMaxOrderVolumeField>()
                  .MaxVolume,
              2);
    volume.Direction = FTDC_DIRECTION_BUY;
    volume.OffsetFlag = FTDC_OFFSET_OPEN;
    // The funds free for a new position: the opening balance plus both floating profits, 24000 and
    // 6000, less the margin of the held lots, 373680.
    const double available = Fix::PRE_BALANCE + (3920 - 3880) * 300 * 2 + (2620 - 2600) * 300
                             - 3880 * 300 * 2 * 0.12 - 2620 * 300 * 0.12;
    // One lot at the current price needs 3920 x 300 x 0.12 = 141120, and the answer is how many
    // whole lots fit. The division is rounded down, since part of a lot cannot be ordered; the
    // expected number leaves no room for commission.
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQueryMaxOrderVolume, volume)[0]
                  .As<CThostFtdcQueryMaxOrderVolumeField>()
                  .MaxVolume,
              static_cast<int>(std::floor(available / (3920 * 300 * 0.12))));

    // The statement in GB2312 pieces, none cutting a character; the latest
    // day when none is asked for.
    CThostFtdcQrySettlementInfoField day{};
    put(day.BrokerID, Fix::BROKER);
    put(day.InvestorID, Fix::INVESTOR);
    // The empty day and the explicit one must give the same statement, which shows that the empty
    // one picks the latest.
    for (const char* asked : {"", Fix::SETTLEMENT_DAY}) {
        SCOPED_TRACE(asked);
        put(day.TradingDay, asked);
        const auto pieces = client->Ask(&CThostFtdcTraderApi::ReqQrySettlementInfo, day);
        ASSERT_EQ(pieces.size(), 3u);
        std::wstring joined;
        for (const Call& piece : pieces) {
            const auto r = piece.As<CThostFtdcSettlementInfoField>();
            EXPECT_LE(text(r.Content).size(), std::size_t(Fix::PIECE_BYTES));
            // Each piece is converted by itself and strictly. If a two-byte character were split
            // between pieces, this conversion would have no value, while joining the bytes first
            // would hide the cut.
            const auto wide = CodePage::GBKToWideStrict(text(r.Content));
            ASSERT_TRUE(wide.has_value());
            joined += *wide;
        }
        EXPECT_EQ(joined, Fix::SettlementText());
    }
    // A day without a statement is answered like an unknown contract, by one empty response.
    put(day.TradingDay, "20240101");
    const auto noStatement = client->Ask(&CThostFtdcTraderApi::ReqQrySettlementInfo, day);
    ASSERT_EQ(noStatement.size(), 1u);
    EXPECT_TRUE(noStatement[0].record.empty());

    CThostFtdcQryNoticeField notice{};
    put(notice.BrokerID, Fix::BROKER);
    const auto noticePieces = client->Ask(&CThostFtdcTraderApi::ReqQryNotice, notice);
    ASSERT_EQ(noticePieces.size(), 2u);
    // The bytes are joined before the conversion, so this checks the order and completeness of the
    // notice but not where it was cut.
    EXPECT_EQ(CodePage::GBKToWide(text(noticePieces[0].As<CThostFtdcNoticeField>().Content)
                                  + text(noticePieces[1].As<CThostFtdcNoticeField>().Content)),
              Fix::NoticeText());
}

// Every refusal is expected as a pair, a response and an error return with the same error, and
// after all of them the account must look as if no order had been sent.
TEST_F(FuturesFrontTrading, RefusedInsertsChangeNothing)
{
    LogIn();
    struct Row
    {
        const char* name;
        // Alters a good order just enough to earn the row's refusal, so the row shows only what
        // differs.
        std::function<void(CThostFtdcInputOrderField&)> change;
        int errorId;
    };
    // The two large volumes work together: 501 fails as a field value, while 500 passes that check
    // and is stopped by the funds, needing 500 x 171000 = 85500000 in margin. The close rows keep
    // the price within the limits, so they get as far as the position check.
    const Row rows[] = {
        {"unknown instrument", [](auto& o) { put(o.InstrumentID, "XX9999"); }, FuturesSim::FRONT_ERROR_INSTRUMENT},
        {"direction", [](auto& o) { o.Direction = '7'; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"offset", [](auto& o) { o.CombOffsetFlag[0] = '2'; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"hedge", [](auto& o) { o.CombHedgeFlag[0] = 0; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"price type", [](auto& o) { o.OrderPriceType = '1'; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"no volume", [](auto& o) { o.VolumeTotalOriginal = 0; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"volume past the limit", [](auto& o) { o.VolumeTotalOriginal = 501; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"no price", [](auto& o) { o.LimitPrice = 0; }, FuturesSim::FRONT_ERROR_ORDER_FIELD},
        {"above the upper limit", [](auto& o) { o.LimitPrice = 4290.2 + 0.2; }, FuturesSim::FRONT_ERROR_PRICE_LIMIT},
        {"below the lower limit", [](auto& o) { o.LimitPrice = 3509.8; }, FuturesSim::FRONT_ERROR_PRICE_LIMIT},
        {"more than the funds", [](auto& o) { o.VolumeTotalOriginal = 500; }, FuturesSim::FRONT_ERROR_FUNDS},
        {"close without a position",
         [](auto& o) {
             o.Direction = FTDC_DIRECTION_SELL;
             o.CombOffsetFlag[0] = FTDC_OFFSET_CLOSE;
         },
         FuturesSim::FRONT_ERROR_POSITION},
        {"close more than held",
         [](auto& o) {
             put(o.InstrumentID, "IF2503");
             o.LimitPrice = 3920;
             o.Direction = FTDC_DIRECTION_SELL;
             o.CombOffsetFlag[0] = FTDC_OFFSET_CLOSE;
             o.VolumeTotalOriginal = 3;
         },
         FuturesSim::FRONT_ERROR_POSITION},
        {"another investor", [](auto& o) { put(o.InvestorID, "00099999"); }, FuturesSim::FRONT_ERROR_NOT_YOURS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One lot at 3800, which would rest if sent as it is. Each row starts from a new copy, so
        // the changes do not add up.
        CThostFtdcInputOrderField order = client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3800, 1);
        row.change(order);
        const auto calls = client->Insert(order, 1);
        ASSERT_EQ(kinds(calls),
                  (std::vector<FrontCallback>{FrontCallback::OnRspOrderInsert, FrontCallback::OnErrRtnOrderInsert}));
        EXPECT_EQ(calls[0].errorId(), row.errorId);
        EXPECT_EQ(text(calls[0].info.ErrorMsg), FuturesSim::FrontErrorText(row.errorId));
        EXPECT_EQ(calls[1].errorId(), row.errorId);
    }
    // Checked once after all rows: a refused order must leave no trace in the list, whichever
    // check stopped it.
    EXPECT_TRUE(front.Orders(Fix::BROKER, Fix::INVESTOR).empty());
    CThostFtdcTradingAccountField account{};
    ASSERT_TRUE(front.TradingAccount(Fix::BROKER, Fix::INVESTOR, account));
    // Compared exactly and not nearly, because nothing was ever frozen and no rounding can have
    // occurred.
    EXPECT_EQ(account.FrozenMargin, 0);

    // An OrderRef of the session's own cannot come twice.
    CThostFtdcInputOrderField order = client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3800, 1);
    // The test picks the number itself here. The first insert is accepted and rests, and the
    // identical second one is refused for its number alone.
    put(order.OrderRef, "77");
    EXPECT_EQ(client->Insert(order, 1)[0].errorId(), 0);
    EXPECT_EQ(client->Insert(order, 1)[0].errorId(), FuturesSim::FRONT_ERROR_ORDER_REF);
    put(order.OrderRef, "");
    // The front goes on counting from the highest number used in the session, so an order sent
    // without one after 77 gets 78 and cannot clash.
    EXPECT_EQ(text(client->Insert(order, 1)[0].As<CThostFtdcInputOrderField>().OrderRef), "78");

    // An action for an order that is not there.
    CThostFtdcOrderField ghost = front.Orders(Fix::BROKER, Fix::INVESTOR)[0];
    // A copy of a real order with only its OrderRef changed: broker, investor, front and session
    // are right, so the lookup of the order is the check that refuses it.
    put(ghost.OrderRef, "12345");
    const auto calls = client->Cancel(ghost, 1);
    EXPECT_EQ(calls[0].errorId(), FuturesSim::FRONT_ERROR_ORDER_NOT_FOUND);
    EXPECT_EQ(calls[1].callback, FrontCallback::OnErrRtnOrderAction);
}

// Walks one session through its states: before the login, failed logins, the login itself, a
// second login and the logout. The same query is sent at several points to show what each state
// allows.
TEST_F(FuturesFrontTrading, LoginsAndTheQueriesTheyAllow)
{
    CThostFtdcQryTradingAccountField q{};
    put(q.BrokerID, Fix::BROKER);
    put(q.InvestorID, Fix::INVESTOR);
    // Sent before any login. The refusal comes as an ordinary last response with an error and no
    // record, while the sending itself succeeds.
    auto calls = client->Ask(&CThostFtdcTraderApi::ReqQryTradingAccount, q);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].errorId(), FuturesSim::FRONT_ERROR_NOT_LOGGED_IN);
    EXPECT_TRUE(calls[0].record.empty());

    struct Row
    {
        const char* broker;
        const char* investor;
        const char* password;
        int errorId;
    };
    // The order matters, as all rows share one session: the failures come first and must leave it
    // logged out, the fifth logs in, and the sixth is the same login again, refused only because
    // of the fifth. An unknown investor and a wrong password get the same error, so the answer
    // does not tell which of them was wrong.
    const Row rows[] = {
        {"8888", Fix::INVESTOR, Fix::PASSWORD, FuturesSim::FRONT_ERROR_BROKER},
        {Fix::BROKER, "00099999", Fix::PASSWORD, FuturesSim::FRONT_ERROR_LOGIN},
        {Fix::BROKER, Fix::INVESTOR, "fut13579", FuturesSim::FRONT_ERROR_LOGIN},
        {Fix::BROKER, Fix::INVESTOR, "", FuturesSim::FRONT_ERROR_LOGIN},
        {Fix::BROKER, Fix::INVESTOR, Fix::PASSWORD, 0},
        {Fix::BROKER, Fix::INVESTOR, Fix::PASSWORD, FuturesSim::FRONT_ERROR_LOGGED_IN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.broker) + "/" + row.investor + "/" + row.password);
        EXPECT_EQ(client->Login(row.broker, row.investor, row.password).errorId(), row.errorId);
    }
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQryTradingAccount, q)[0].errorId(), 0);
    // Logged in, but asking for someone else's account: that error differs from the one for not
    // being logged in.
    put(q.InvestorID, "00099999");
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQryTradingAccount, q)[0].errorId(),
              FuturesSim::FRONT_ERROR_NOT_YOURS);
    put(q.InvestorID, Fix::INVESTOR);

    CThostFtdcUserLogoutField out{};
    put(out.BrokerID, Fix::BROKER);
    put(out.UserID, Fix::INVESTOR);
    calls = client->Ask(&CThostFtdcTraderApi::ReqUserLogout, out);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].callback, FrontCallback::OnRspUserLogout);
    EXPECT_EQ(calls[0].errorId(), 0);
    // The logout ends the right to query but not the connection, so the request is still answered,
    // now with the error from the beginning.
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQryTradingAccount, q)[0].errorId(),
              FuturesSim::FRONT_ERROR_NOT_LOGGED_IN);

    // The record holds the login, its password wiped.
    const auto received = front.Received();
    // Finds the first login received, the one with the unknown broker; it carries the same
    // investor id as the good one, so the check below holds for it.
    const auto login = std::find_if(received.begin(), received.end(), [](const FuturesSim::FrontReceived& r) {
        return r.request == FrontRequest::UserLogin;
    });
    ASSERT_NE(login, received.end());
    const auto record = login->As<CThostFtdcReqUserLoginField>();
    EXPECT_EQ(text(record.UserID), Fix::INVESTOR);
    const CThostFtdcReqUserLoginField zero{};
    // Compares the whole field with zeros. Reading it as text would stop at the first zero byte
    // and miss anything left behind it.
    EXPECT_EQ(0, std::memcmp(record.Password, zero.Password, sizeof zero.Password));
}

// Closing yesterday's positions at the price: the profit has the position's sign.
TEST_F(FuturesFrontTrading, ClosesTakeTheHeldLotsAndBookTheirProfit)
{
    LogIn();
    struct Row
    {
        const char* instrument;
        char direction;
        double limit;
        double profit;
        char posiDirection;
    };
    // Both limits are on the better side of the market, so the orders fill at once: the sell
    // limited at 3900 trades at 3920, the buy limited at 2610 at 2600. One lot each gives 40 x 300
    // = 12000 and 20 x 300 = 6000.
    const Row rows[] = {
        {"IF2503", FTDC_DIRECTION_SELL, 3900, (3920 - 3880) * 300.0, FTDC_POSITION_LONG},
        {"IH2412", FTDC_DIRECTION_BUY, 2610, (2620 - 2600) * 300.0, FTDC_POSITION_SHORT},
    };
    double booked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.instrument);
        const auto calls =
            client->Insert(client->Order(row.instrument, row.direction, FTDC_OFFSET_CLOSE, row.limit, 1), 3);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[3].As<CThostFtdcOrderField>().OrderStatus, FTDC_ORDER_ALL_TRADED);
        // The account adds up all closes of the day, 12000 and then 18000, while each position
        // below shows only its own.
        booked += row.profit;
        const auto a =
            client->AskOwn(&CThostFtdcTraderApi::ReqQryTradingAccount)[0].As<CThostFtdcTradingAccountField>();
        EXPECT_NEAR(a.CloseProfit, booked, 1e-6);
        for (const Call& p : client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestorPosition)) {
            const auto position = p.As<CThostFtdcInvestorPositionField>();
            // The query returns the other contracts too; only the row just closed is of interest.
            if (text(position.InstrumentID) != row.instrument)
                continue;
            EXPECT_EQ(position.PosiDirection, row.posiDirection);
            EXPECT_EQ(position.CloseVolume, 1);
            EXPECT_NEAR(position.CloseProfit, row.profit, 1e-6);
        }
    }
    // IF2503 had two lots, IH2412 one: what is left to close.
    CThostFtdcQueryMaxOrderVolumeField volume{};
    // Broker and investor stay blank in this record, and the answer is still expected to be about
    // the logged-in investor.
    put(volume.InstrumentID, "IF2503");
    volume.Direction = FTDC_DIRECTION_SELL;
    volume.OffsetFlag = FTDC_OFFSET_CLOSE;
    volume.HedgeFlag = FTDC_HEDGE_SPECULATION;
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQueryMaxOrderVolume, volume)[0]
                  .As<CThostFtdcQueryMaxOrderVolumeField>()
                  .MaxVolume,
              1);
    // A resting close holds its lot: nothing more can be closed meanwhile.
    client->Insert(client->Order("IF2503", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE, 4000, 1), 1);
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQueryMaxOrderVolume, volume)[0]
                  .As<CThostFtdcQueryMaxOrderVolumeField>()
                  .MaxVolume,
              0);
    // This sell would fill at once by its price, but the one remaining lot is promised to the
    // resting close at 4000, so it is refused for lack of a position.
    EXPECT_EQ(client->Insert(client->Order("IF2503", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE, 3900, 1), 1)[0].errorId(),
              FuturesSim::FRONT_ERROR_POSITION);
    put(volume.InstrumentID, "IH2412");
    volume.Direction = FTDC_DIRECTION_BUY;
    EXPECT_EQ(client->Ask(&CThostFtdcTraderApi::ReqQueryMaxOrderVolume, volume)[0]
                  .As<CThostFtdcQueryMaxOrderVolumeField>()
                  .MaxVolume,
              0);
}

// Both buys rest under the market price of 3900. At 3870 the one limited at 3880 is reached and
// the one at 3860 is not, so the single new price has to separate them.
TEST_F(FuturesFrontTrading, ANewPriceFillsTheRestingOrdersItCrosses)
{
    LogIn();
    client->Insert(client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3880, 1), 1);
    client->Insert(client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3860, 1), 1);
    // Counted before the price changes, because the fill is reported on the API's thread and may
    // come at once.
    const std::size_t before = client->spi.Calls().size();
    front.SetPrice("IF2412", 3870);
    const auto calls = client->spi.WaitCount(before + 2);
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].callback, FrontCallback::OnRtnTrade);
    // Trades at the new price of 3870 and not at the order's own 3880.
    EXPECT_EQ(calls[before].As<CThostFtdcTradeField>().Price, 3870);
    EXPECT_EQ(calls[before].As<CThostFtdcTradeField>().BrokerOrderSeq, 1);
    const auto orders = front.Orders(Fix::BROKER, Fix::INVESTOR);
    EXPECT_EQ(orders[0].OrderStatus, FTDC_ORDER_ALL_TRADED);
    EXPECT_EQ(orders[1].OrderStatus, FTDC_ORDER_NO_TRADE_QUEUEING);
}

// The market as the terminal shows it, on its own clock: a buy at the ask
// (a sell at the bid) trades there at once, one short of it rests until a
// quote reaches it, positions are marked at the last price, and the times
// are the market's.
class FuturesFrontMarket : public FrontTest
{
protected:
    // The front is a member of the base and is built there, so the configuration has to be ready
    // before it; a static function can supply it while this object does not exist yet.
    FuturesFrontMarket() : FrontTest(onTheMarketsClock()) {}
    static FuturesSim::FuturesFrontConfig onTheMarketsClock()
    {
        FuturesSim::FuturesFrontConfig config = Fix::Config();
        // With a fixed time in the configuration every record would carry that one. Emptying it
        // lets the time given through SetMarketTime show up in orders and trades.
        config.fixedTime.clear();
        return config;
    }
};

// Runs one sequence on a single contract: five orders against one quote, then a quote that reaches
// one of the two resting orders, then one that only moves the last price. Each part relies on the
// orders and lots left by the one before.
TEST_F(FuturesFrontMarket, OrdersTradeAtTheQuotedMarketOnItsClock)
{
    LogIn();
    front.SetMarketTime("10:31:25");
    // The three prices are last, bid and ask. They differ by one tick of 0.2 each, so a fill at
    // the wrong one of them would be noticed.
    front.SetQuote("IF2412", {3870.0, 3869.8, 3870.2});
    struct Case
    {
        const char* what;
        char direction;
        char offset;
        double limit;
        bool fills;
        double at;
    };
    // The order of the cases matters: the two buys that fill create the lots which the sells then
    // close. Without them the sells would be refused for lack of a position.
    const Case cases[] = {
        {"a buy one tick under the ask rests", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3870.0, false, 0},
        {"a buy at the ask fills at the ask", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3870.2, true, 3870.2},
        {"a buy above the ask fills at the ask, not at its limit", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3890.0,
         true, 3870.2},
        {"a sell at the bid fills at the bid", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE_TODAY, 3869.8, true, 3869.8},
        {"a sell one tick over the bid rests", FTDC_DIRECTION_SELL, FTDC_OFFSET_CLOSE_TODAY, 3870.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A filled order causes three returns, a resting one only the order itself.
        const auto calls = client->Insert(client->Order("IF2412", c.direction, c.offset, c.limit, 1),
                                          c.fills ? 3 : 1);
        ASSERT_EQ(calls.at(0).errorId(), 0);
        EXPECT_EQ(text(calls.at(1).As<CThostFtdcOrderField>().InsertTime), "10:31:25");
        if (!c.fills) {
            EXPECT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls.at(1).As<CThostFtdcOrderField>().OrderStatus, FTDC_ORDER_NO_TRADE_QUEUEING);
            continue;
        }
        ASSERT_EQ(calls.at(2).callback, FrontCallback::OnRtnTrade);
        const auto trade = calls.at(2).As<CThostFtdcTradeField>();
        // For the buy limited at 3890 this is the real point: it must trade at 3870.2, the ask,
        // and not at what the buyer was ready to pay.
        EXPECT_DOUBLE_EQ(trade.Price, c.at);
        EXPECT_EQ(text(trade.TradeTime), "10:31:25");
    }
    // The next step: the ask comes down to the resting buy, the bid stays
    // under the resting sell.
    front.SetMarketTime("10:31:30");
    // Taken before the new quote, so that only what the quote causes is looked at.
    const std::size_t seen = client->spi.Calls().size();
    // The ask drops to 3870.0, exactly the limit of the first buy, so touching the limit is enough
    // to fill. The bid is 3869.6, still under the sell at 3870.0.
    front.SetQuote("IF2412", {3869.8, 3869.6, 3870.0});
    const auto later = client->spi.WaitCount(seen + 2);
    ASSERT_EQ(later.size(), seen + 2);
    EXPECT_EQ(later[seen].callback, FrontCallback::OnRtnTrade);
    EXPECT_DOUBLE_EQ(later[seen].As<CThostFtdcTradeField>().Price, 3870.0);
    EXPECT_EQ(text(later[seen].As<CThostFtdcTradeField>().TradeTime), "10:31:30");
    const auto orders = front.Orders(Fix::BROKER, Fix::INVESTOR);
    // Orders are listed as they were inserted: index 0 is the first resting buy, now filled, and
    // index 4 the sell still waiting.
    ASSERT_EQ(orders.size(), 5u);
    EXPECT_EQ(orders[0].OrderStatus, FTDC_ORDER_ALL_TRADED);
    EXPECT_EQ(orders[4].OrderStatus, FTDC_ORDER_NO_TRADE_QUEUEING);
    // Two longs held (one of three closed): the account follows the last price,
    // 10 points down is 2 lots x 300 x 10 less.
    CThostFtdcTradingAccountField before{};
    ASSERT_TRUE(front.TradingAccount(Fix::BROKER, Fix::INVESTOR, before));
    // Ten points lower throughout. The only order still open is the sell at 3870.0, far above this
    // bid, so nothing trades and only the valuation changes.
    front.SetQuote("IF2412", {3859.8, 3859.6, 3860.0});
    CThostFtdcTradingAccountField down{};
    ASSERT_TRUE(front.TradingAccount(Fix::BROKER, Fix::INVESTOR, down));
    // The holdings in the other two contracts are in both values, but their prices did not move,
    // so the difference leaves IF2412 alone.
    EXPECT_NEAR(before.PositionProfit - down.PositionProfit, 2 * 300 * 10.0, 1e-6);
    // No trade lies between the two readings, so neither commission nor closed profit plays a part
    // and the balance falls by just as much as the floating profit.
    EXPECT_NEAR(before.Balance - down.Balance, 2 * 300 * 10.0, 1e-6);
}

// ---- scripts ----

using FuturesFrontScripts = FrontTest;

// Each row scripts the next account query and then checks the number, order, errors and last flags
// of its responses. One request kind is used throughout, so the rows differ only in their script.
TEST_F(FuturesFrontScripts, ResponsesAreShapedPerRequestKind)
{
    LogIn();
    // The invalid bytes at the end must arrive unchanged; a front that converted the message on
    // its way would alter or drop them.
    const std::string message = gbk(L"资金账户不存在") + "\xff\xfe";  // the tail is no GB2312
    struct Row
    {
        const char* name;
        FrontScript script;
        std::vector<FrontCallback> callbacks;
        std::vector<int> errors;   // per response
        std::vector<bool> last;
    };
    FrontScript three;
    three.responses = 3;
    // Built by copying: this one takes over the three responses, and errorFirst below takes over
    // the error as well and only moves it.
    FrontScript errorLast = three;
    errorLast.errorOn = FrontScript::LAST;
    errorLast.errorId = 90;
    errorLast.errorMsg = message;
    FrontScript errorFirst = errorLast;
    errorFirst.errorOn = 0;
    FrontScript rspError;
    // Here OnRspError replaces the usual response, so the row expects one callback and no account
    // record at all.
    rspError.rspErrorOnly = true;
    rspError.errorId = 91;
    rspError.errorMsg = message;
    FrontScript duplicate;
    duplicate.duplicateAfterMs = 0;
    FrontScript late;
    late.latencyMs = 20;
    FrontScript empty;
    empty.nullRecords = true;
    const auto A = FrontCallback::OnRspQryTradingAccount;
    // The duplicate repeats the whole answer, so both of its responses are marked as last. Latency
    // changes only when the answer comes, so its row looks like an ordinary one.
    const Row rows[] = {
        {"three responses", three, {A, A, A}, {0, 0, 0}, {false, false, true}},
        {"error on the last", errorLast, {A, A, A}, {0, 0, 90}, {false, false, true}},
        {"error on the first", errorFirst, {A, A, A}, {90, 0, 0}, {false, false, true}},
        {"OnRspError only", rspError, {FrontCallback::OnRspError}, {91}, {true}},
        {"a duplicate", duplicate, {A, A}, {0, 0}, {true, true}},
        {"latency", late, {A}, {0}, {true}},
        {"no record", empty, {A}, {0}, {true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        front.Script(FrontRequest::QryTradingAccount, row.script);
        // Taken separately because the test has to pick out this request's callbacks itself.
        const int id = client->NextId();
        CThostFtdcQryTradingAccountField q{};
        put(q.BrokerID, Fix::BROKER);
        put(q.InvestorID, Fix::INVESTOR);
        ASSERT_EQ(client->api().ReqQryTradingAccount(&q, id), 0);
        // Waits for a number of responses and not for the last one: WaitAnswer would be content
        // with the first response of the duplicate row, which is already marked as last.
        const auto calls = client->spi.WaitFor([&](const std::vector<Call>& c) {
            return std::size_t(std::count_if(c.begin(), c.end(), [&](const Call& x) { return x.requestId == id; }))
                   >= row.callbacks.size();
        });
        std::vector<Call> mine;
        for (const Call& c : calls)
            if (c.requestId == id)
                mine.push_back(c);
        ASSERT_EQ(kinds(mine), row.callbacks);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(mine[i].errorId(), row.errors[i]);
            // An element of a vector of bool is a proxy object; the conversion gives the
            // comparison macro a plain bool to compare and print.
            EXPECT_EQ(mine[i].isLast, bool(row.last[i]));
            if (row.errors[i] != 0) {
                EXPECT_EQ(text(mine[i].info.ErrorMsg), message);
            }
            if (mine[i].callback == A) {
                EXPECT_EQ(mine[i].record.empty(), row.script.nullRecords);
                // A null record reads as a zeroed one, so its account id is expected to be empty.
                EXPECT_EQ(text(mine[i].As<CThostFtdcTradingAccountField>().AccountID),
                          row.script.nullRecords ? "" : Fix::INVESTOR);
            }
        }
    }
}

// The order is priced at 3950 and would fill at once without the script, so an empty order list
// shows that the scripted error took the place of the trade.
TEST_F(FuturesFrontScripts, AScriptedErrorRefusesAnInsertWithoutAnOrder)
{
    LogIn();
    FrontScript refuse;
    refuse.errorOn = FrontScript::LAST;
    refuse.errorId = 42;
    refuse.errorMsg = gbk(L"交易所拒单");
    front.Script(FrontRequest::OrderInsert, refuse);
    const auto calls = client->Insert(client->Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3950, 1), 1);
    ASSERT_EQ(kinds(calls),
              (std::vector<FrontCallback>{FrontCallback::OnRspOrderInsert, FrontCallback::OnErrRtnOrderInsert}));
    EXPECT_EQ(calls[0].errorId(), 42);
    EXPECT_EQ(calls[1].errorId(), 42);
    EXPECT_EQ(text(calls[1].info.ErrorMsg), gbk(L"交易所拒单"));
    // A refused insert must not stay behind as an order, not even one marked as rejected.
    EXPECT_TRUE(front.Orders(Fix::BROKER, Fix::INVESTOR).empty());
}

// Requests are taken in order on the front's thread, so once a later one is
// answered an earlier one without a response is not going to get one.
TEST_F(FuturesFrontScripts, UnansweredAndHeldResponses)
{
    LogIn();
    // Three kinds of delay on three request kinds: no answer at all, an answer kept back until it
    // is released, and an answer sent at once whose duplicate is kept back.
    FrontScript silent;
    silent.noAnswer = true;
    front.Script(FrontRequest::QryTradingAccount, silent);
    FrontScript held;
    held.hold = true;
    front.Script(FrontRequest::QryInvestorPosition, held);
    FrontScript heldDuplicate;
    heldDuplicate.holdDuplicate = true;
    front.Script(FrontRequest::QryInvestor, heldDuplicate);

    CThostFtdcQryTradingAccountField account{};
    const int accountId = client->NextId();
    ASSERT_EQ(client->api().ReqQryTradingAccount(&account, accountId), 0);
    CThostFtdcQryInvestorPositionField position{};
    const int positionId = client->NextId();
    ASSERT_EQ(client->api().ReqQryInvestorPosition(&position, positionId), 0);
    // The marker request: it was sent last and its answer is waited for, so the two requests
    // before it have been handled by then.
    const auto investor = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestor);
    ASSERT_EQ(investor.size(), 1u);
    for (const Call& c : client->spi.Calls()) {
        EXPECT_NE(c.requestId, accountId);
        EXPECT_NE(c.requestId, positionId);
    }
    const auto received = front.Received();
    EXPECT_EQ(received.back().request, FrontRequest::QryInvestor);
    // Third from the end: a request that gets no answer is still recorded as received, ahead of
    // the position and investor queries.
    EXPECT_EQ(received[received.size() - 3].request, FrontRequest::QryTradingAccount);

    // Lets go of both things kept back, the position's answer and the investor's duplicate, while
    // the account query stays unanswered.
    front.ReleaseHeld();
    const auto positions = client->spi.WaitAnswer(positionId);
    // One response for each of the fixture's two holdings; holding them back loses none.
    EXPECT_EQ(positions.size(), 2u);
    // Looks for exactly two responses with the investor query's id, the original and its repeat.
    // WaitAnswer would return as soon as it saw the original.
    const auto again = client->spi.WaitFor([&](const std::vector<Call>& c) {
        return std::count_if(c.begin(), c.end(),
                             [&](const Call& x) { return x.requestId == investor[0].requestId; }) == 2;
    });
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [&](const Call& x) { return x.requestId == investor[0].requestId; }),
              2);
}

// The refusal is the return value of the request call itself, so no callback may follow and the
// caller must not wait for one.
TEST_F(FuturesFrontScripts, FlowRefusalsReturnFromTheRequestAndSendNothing)
{
    LogIn();
    for (int code : {-2, -3}) {
        SCOPED_TRACE(code);
        FrontScript refuse;
        refuse.refuse = code;
        front.Script(FrontRequest::QryOrder, refuse);
        // Taken before the refused call, so the comparison at the end covers both that call and
        // the accepted one after it.
        const std::size_t sent = front.Sent().size();
        CThostFtdcQryOrderField q{};
        EXPECT_EQ(client->api().ReqQryOrder(&q, client->NextId()), code);
        // The refused request is still recorded, together with the code it was given.
        EXPECT_EQ(front.Received().back().returnCode, code);
        // The next one goes through, and nothing came for the refused one.
        EXPECT_EQ(client->AskOwn(&CThostFtdcTraderApi::ReqQryOrder).size(), 1u);
        // One more than before, although two requests were made: the single response belongs to
        // the accepted query.
        EXPECT_EQ(front.Sent().size(), sent + 1);
    }
}

// Goes through both ways of losing the connection: a scripted cut that comes back by itself, and a
// call to Disconnect() that does not. A login does not survive the first, and requests are not
// even accepted after the second.
TEST_F(FuturesFrontScripts, ADisconnectLogsTheSessionOutAndTheReconnectionGivesANewOne)
{
    LogIn();
    const int firstSession =
        client->spi.Of(FrontCallback::OnRspUserLogin)[0].As<CThostFtdcRspUserLoginField>().SessionID;
    // With both delays at 0 the cut follows right after the answer and the reconnection right
    // after the cut, so the test has nothing to sleep for.
    FrontScript cut;
    cut.disconnectAfterMs = 0;
    cut.reconnectAfterMs = 0;
    front.Script(FrontRequest::QryInvestor, cut);
    const auto answer = client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestor);
    ASSERT_EQ(answer.size(), 1u);
    // The second connection is the last callback of the sequence, so once it is there the three at
    // the end of the list are complete.
    ASSERT_TRUE(client->WaitConnected(2));
    const auto all = kinds(client->spi.Calls());
    const std::vector<FrontCallback> tail(all.end() - 3, all.end());
    EXPECT_EQ(tail, (std::vector<FrontCallback>{FrontCallback::OnRspQryInvestor, FrontCallback::OnFrontDisconnected,
                                                FrontCallback::OnFrontConnected}));
    EXPECT_EQ(client->spi.Of(FrontCallback::OnFrontDisconnected)[0].reason, 0x1001);
    // Connected again, but the login belonged to the old session, so the query is answered with an
    // error until a new login.
    EXPECT_EQ(client->AskOwn(&CThostFtdcTraderApi::ReqQryInvestor)[0].errorId(), FuturesSim::FRONT_ERROR_NOT_LOGGED_IN);
    const Call again = client->Login();
    EXPECT_EQ(again.errorId(), 0);
    // A new session number keeps an OrderRef from before the cut apart from the same OrderRef used
    // after it.
    EXPECT_NE(again.As<CThostFtdcRspUserLoginField>().SessionID, firstSession);

    // Cut for good: requests are refused at once.
    const std::size_t before = client->spi.Calls().size();
    front.Disconnect();
    const auto cutCalls = client->spi.WaitCount(before + 1);
    EXPECT_EQ(cutCalls.back().callback, FrontCallback::OnFrontDisconnected);
    CThostFtdcQryInvestorField q{};
    // The call itself returns -1 without a connection; no response follows.
    EXPECT_EQ(client->api().ReqQryInvestor(&q, client->NextId()), -1);
}

// ---- the API object ----

class FuturesFrontApi : public ::testing::Test
{
};

// Two clients on one front show that each object has a thread of its own. The second client then
// serves as the marker that the first one's held response was passed over after its release.
TEST_F(FuturesFrontApi, CallbacksComeOnTheObjectsOwnThreadAndNoneAfterRelease)
{
    // Declared before the clients, so it is destroyed after them.
    FuturesSim::FuturesFront front(Fix::Config());
    ASSERT_TRUE(front.Ok());
    Client one(front.Address());
    Client two(front.Address());
    ASSERT_TRUE(one.WaitConnected());
    ASSERT_TRUE(two.WaitConnected());
    EXPECT_EQ(one.Login().errorId(), 0);
    EXPECT_EQ(two.Login().errorId(), 0);
    const auto calls = one.spi.Calls();
    // Covers the connection as well as the login: all callbacks of one object share a single
    // thread, and it is not the one making the requests.
    for (const Call& c : calls) {
        EXPECT_NE(c.thread, std::this_thread::get_id());
        EXPECT_EQ(c.thread, calls[0].thread);
    }
    EXPECT_NE(two.spi.Calls()[0].thread, calls[0].thread);

    FrontScript held;
    held.hold = true;
    front.Script(FrontRequest::QryInvestor, held);
    CThostFtdcQryInvestorField q{};
    ASSERT_EQ(one.api().ReqQryInvestor(&q, one.NextId()), 0);
    // Taken after sending but before the release. The scripted query is being held, so no further
    // callback is due, and any later increase would be a callback after Release.
    const std::size_t kept = one.spi.Calls().size();
    // The order is the point: the object goes first, and only then is its waiting response let go.
    one.Release();
    front.ReleaseHeld();
    // The released object's response was due before this one's.
    EXPECT_EQ(two.AskOwn(&CThostFtdcTraderApi::ReqQryTradingAccount).size(), 1u);
    EXPECT_EQ(one.spi.Calls().size(), kept);
}

// Release is called on the very thread that delivers the callbacks. If it waited there for that
// thread to end, it would wait for itself, the promise would stay unset and the wait below would
// time out.
TEST_F(FuturesFrontApi, ReleaseFromACallbackEndsTheObject)
{
    FuturesSim::FuturesFront front(Fix::Config());
    ASSERT_TRUE(front.Ok());
    auto client = std::make_unique<Client>(front.Address());
    ASSERT_TRUE(client->WaitConnected());
    std::promise<void> released;
    client->spi.SetOnCall([&](const Call& c) {
        if (c.callback == FrontCallback::OnRspUserLogin) {
            client->Release();
            // Set after Release has returned, so once the future is ready the client's API pointer
            // is already null and destroying the client does not release it a second time.
            released.set_value();
        }
    });
    client->Login();
    EXPECT_EQ(released.get_future().wait_for(std::chrono::milliseconds(WAIT_MS)), std::future_status::ready);
    // The thread ends by itself after the callback: nothing is left to join.
    client.reset();
}

// Sends the same query through objects that are not connected for different reasons, and expects
// -1 from the call in each case: a silent front, an address without a front, an object that was
// never set up, and finally a front that has gone away.
TEST_F(FuturesFrontApi, RequestsNeedAConnectedFront)
{
    FuturesSim::FuturesFrontConfig config = Fix::Config(true);
    // A second address on the same front, without the silent flag, so that one front has both a
    // mute and an answering entrance.
    FuturesSim::FrontAddress open;
    open.frontId = 2;
    open.host = Fix::HOST;
    config.fronts.push_back(open);
    FuturesSim::FuturesFront front(config);
    ASSERT_TRUE(front.Ok()) << front.Error();
    Client silent(front.Address(0));
    Client nowhere("127.0.0.1:1");
    // Has no receiver and no front address and was never started, so it stands for an object used
    // too early.
    CThostFtdcTraderApi* bare = CThostFtdcTraderApi::CreateFtdcTraderApi();
    // Created last on purpose, so its successful connection can serve as the time by which the
    // earlier ones would have heard something.
    Client normal(front.Address(1));
    ASSERT_TRUE(normal.WaitConnected());
    EXPECT_EQ(normal.Login().errorId(), 0);
    // The silent ones were attached first and connected at no delay: they would have been told by now.
    EXPECT_TRUE(silent.spi.Calls().empty());
    EXPECT_TRUE(nowhere.spi.Calls().empty());
    CThostFtdcQryInvestorField q{};
    EXPECT_EQ(silent.api().ReqQryInvestor(&q, 1), -1);
    EXPECT_EQ(nowhere.api().ReqQryInvestor(&q, 1), -1);
    EXPECT_EQ(bare->ReqQryInvestor(&q, 1), -1);
    // A null record is refused with the same -1 even though this object is connected and logged
    // in.
    EXPECT_EQ(normal.api().ReqQryInvestor(nullptr, 2), -1);
    // Not wrapped in a Client, so it has to be released by hand.
    bare->Release();
    // The front id comes from the address that was used, here the second one, so it must be 2
    // although both belong to the same front.
    EXPECT_EQ(normal.spi.Of(FrontCallback::OnRspUserLogin)[0].As<CThostFtdcRspUserLoginField>().FrontID, 2);

    // A front that goes away tells its objects once and takes no more requests.
    FuturesSim::FuturesFrontConfig second = Fix::Config();
    // Held by pointer so that the front can be destroyed while its client still exists, the
    // reverse of the usual order.
    auto gone = std::make_unique<FuturesSim::FuturesFront>(second);
    ASSERT_TRUE(gone->Ok());
    Client orphan(gone->Address());
    ASSERT_TRUE(orphan.WaitConnected());
    gone.reset();
    const auto calls = orphan.spi.WaitCount(2);
    // Exactly these two: the connection and a single disconnection, with no repeat from the
    // destruction.
    EXPECT_EQ(kinds(calls), (std::vector<FrontCallback>{FrontCallback::OnFrontConnected,
                                                        FrontCallback::OnFrontDisconnected}));
    EXPECT_EQ(orphan.api().ReqQryInvestor(&q, 1), -1);
}

TEST_F(FuturesFrontApi, FrontAddressesAreTheirsAlone)
{
    FuturesSim::FuturesFrontConfig config = Fix::Config();
    config.fronts[0].port = 41777;
    FuturesSim::FuturesFront first(config);
    ASSERT_TRUE(first.Ok());
    // The same configuration again while the first front is still alive: the address is taken, so
    // this one is not usable and its error names the address.
    FuturesSim::FuturesFront second(config);
    EXPECT_FALSE(second.Ok());
    EXPECT_NE(second.Error().find("127.0.0.1:41777"), std::string::npos);
    // Both use the fixture's configuration unchanged, without a port chosen by the test, and still
    // have to end up with different addresses.
    FuturesSim::FuturesFront free1(Fix::Config());
    FuturesSim::FuturesFront free2(Fix::Config());
    ASSERT_TRUE(free1.Ok() && free2.Ok());
    EXPECT_NE(free1.Address(), free2.Address());
    EXPECT_EQ(first.Address(), "127.0.0.1:41777");
}

// With the limit at 2 and the answers held back, two requests fill it and the third is turned away
// in the call itself. Once the first two are answered there is room again.
TEST_F(FuturesFrontApi, TooManyUnansweredRequestsAreRefused)
{
    FuturesSim::FuturesFrontConfig config = Fix::Config();
    config.maxPending = 2;
    FuturesSim::FuturesFront front(config);
    ASSERT_TRUE(front.Ok());
    Client client(front.Address());
    ASSERT_TRUE(client.WaitConnected());
    FrontScript held;
    held.hold = true;
    // One script has to cover all the order queries here, so that the first two both stay
    // unanswered.
    held.times = 0;
    front.Script(FrontRequest::QryOrder, held);
    CThostFtdcQryOrderField q{};
    EXPECT_EQ(client.api().ReqQryOrder(&q, 1), 0);
    EXPECT_EQ(client.api().ReqQryOrder(&q, 2), 0);
    EXPECT_EQ(client.api().ReqQryOrder(&q, 3), -2);
    // Cleared before the release, so that the fourth query further down is not held by the same
    // script.
    front.ClearScripts();
    front.ReleaseHeld();
    // Waiting for the second answer makes sure the queue has emptied; without it the fourth
    // request could still meet the limit.
    client.spi.WaitAnswer(2);
    EXPECT_EQ(client.api().ReqQryOrder(&q, 4), 0);
}

// ---- the terminal's front from the application folder ----

class FuturesFrontApplication : public ::testing::Test
{
protected:
    // The front of the application is shared by the whole process and reads its file from the
    // application folder. The folder is switched first and the front reset after, so that the next
    // client to connect starts it from this test's folder.
    void SetUp() override
    {
        m_oldDir = g_GlobalConfig.GetAppDir();
        g_GlobalConfig.SetAppDir(CodePage::UTF8ToWide(m_dir.path()));
        FuturesSim::FuturesFront::TEST_ResetApplicationFront();
    }
    // The front goes before the folder is put back, so none built from this test's file remains
    // for the tests that follow.
    void TearDown() override
    {
        FuturesSim::FuturesFront::TEST_ResetApplicationFront();
        g_GlobalConfig.SetAppDir(m_oldDir);
    }
    void writeFile(const std::string& body)
    {
        TestSupport::WriteFile(m_dir.file("futures_front.cf"), body);
    }
    TestSupport::TempDir m_dir;
    std::wstring m_oldDir;
};

// Writes salt and hash as the investor entry of the file expects them, two digits for each byte.
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST_F(FuturesFrontApplication, TheFileInTheApplicationFolderSetsUpTheFront)
{
    FuturesSim::FrontPasswordHash hash;
    // A salt of 16 bytes and 1000 rounds are the smallest values the file format accepts, which
    // keeps the hashing short.
    ASSERT_TRUE(FuturesSim::HashFrontPassword("s3cret", std::vector<uint8_t>(16, 7), 1000, hash));
    // Written before the client exists, because connecting is what makes the front read its file.
    // The hash is put in as computed, so the password itself is not in the file.
    writeFile("front.3 = 127.0.0.1:41998\n"
              "broker.9999 = demo\n"
              "investor.9999.00001111 = pbkdf2-sha256 1000 " + hex(hash.salt) + " " + hex(hash.hash) + "\n");
    // No front is created by this test: the address is found because the file names it.
    Client client("127.0.0.1:41998");
    ASSERT_TRUE(client.WaitConnected());
    const Call login = client.Login("9999", "00001111", "s3cret");
    EXPECT_EQ(login.errorId(), 0);
    // The 3 comes from the key "front.3".
    EXPECT_EQ(login.As<CThostFtdcRspUserLoginField>().FrontID, 3);
}

// The terminal's quotes and clock, given before anything traded, are the
// market of the front that starts at the first login; the terminal is told
// which contracts to keep quoted.
TEST_F(FuturesFrontApplication, TheTerminalsMarketIsTheFrontsFromItsStart)
{
    std::vector<std::string> watched;
    // The callback writes into a local of this test, which is why it is taken away again in the
    // last line.
    FuturesSim::FuturesFront::SetApplicationWatch([&](const std::vector<std::string>& ids) { watched = ids; });
    // Quote and time are given while neither the file nor a front exists, so they have to be kept
    // until the front starts.
    FuturesSim::FuturesFront::ApplicationQuote("IF2412", {3870.0, 3869.8, 3870.2});
    FuturesSim::FuturesFront::ApplicationMarketTime("10:31:25");
    FuturesSim::FrontPasswordHash hash;
    ASSERT_TRUE(FuturesSim::HashFrontPassword("s3cret", std::vector<uint8_t>(16, 7), 1000, hash));
    writeFile("front.3 = 127.0.0.1:41997\n"
              "broker.9999 = demo\n"
              "investor.9999.00001111 = pbkdf2-sha256 1000 " + hex(hash.salt) + " " + hex(hash.hash) + "\n"
              "account.9999.00001111 = 10000000 0 0\n"
              "instrument.IF2412 = CFFEX IF 300 0.2 3900 3510 4290 0.12 0.12 202412 20240419 20241220\n");
    Client client("127.0.0.1:41997");
    ASSERT_TRUE(client.WaitConnected());
    // Already set when the client is connected: the list is the one contract the file declares.
    EXPECT_EQ(watched, std::vector<std::string>{"IF2412"});
    ASSERT_EQ(client.Login("9999", "00001111", "s3cret").errorId(), 0);
    CThostFtdcInputOrderField order = client.Order("IF2412", FTDC_DIRECTION_BUY, FTDC_OFFSET_OPEN, 3870.2, 1);
    // Order() fills in the fixture's broker and investor; these three lines put the ones from this
    // file in their place.
    put(order.BrokerID, "9999");
    put(order.InvestorID, "00001111");
    put(order.UserID, "00001111");
    const auto calls = client.Insert(order, 3);
    ASSERT_EQ(calls.size(), 4u);
    ASSERT_EQ(calls[2].callback, FrontCallback::OnRtnTrade);
    // Shows which market was used: at the file's own price of 3900 a buy limited at 3870.2 would
    // rest, so a trade at 3870.2 must come from the quote given beforehand.
    EXPECT_DOUBLE_EQ(calls[2].As<CThostFtdcTradeField>().Price, 3870.2);
    EXPECT_EQ(text(calls[2].As<CThostFtdcTradeField>().TradeTime), "10:31:25");
    FuturesSim::FuturesFront::SetApplicationWatch(nullptr);
}

TEST_F(FuturesFrontApplication, WithoutAGoodFileNothingConnects)
{
    // The round without a file has to come first, since nothing has been written to the folder
    // yet; the second round leaves one there. The cast gives both elements one type, which the
    // list needs. The second address is not a loopback one, so the reader refuses it.
    for (const char* body : {static_cast<const char*>(nullptr), "front.1 = 10.0.0.1:41998\n"}) {
        SCOPED_TRACE(body == nullptr ? "no file" : body);
        FuturesSim::FuturesFront::TEST_ResetApplicationFront();
        if (body != nullptr)
            writeFile(body);
        Client client("127.0.0.1:41998");
        // A front of the test's own, reached after the other was given its chance.
        FuturesSim::FuturesFront probe(Fix::Config());
        // Shows that enough time has passed: it is created after the client under test, so when it
        // is connected, the other had its turn as well.
        Client witness(probe.Address());
        ASSERT_TRUE(witness.WaitConnected());
        // No file: silence, as before a real broker's front. A bad file: the
        // API's own error says the front did not start.
        const auto calls = client.spi.Calls();
        // The two cases must differ for the user: a missing file means that no simulated front is
        // wanted, while a bad one is reported.
        if (body == nullptr) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].callback, FrontCallback::OnRspError);
            EXPECT_EQ(calls[0].errorId(), FuturesSim::FRONT_ERROR_NOT_STARTED);
        }
    }
}

// A damaged file, the program stopped: no front, the API's first answer
// says why, the file is kept beside, one log line without its bytes, and
// every other file of the folder as it was.
TEST_F(FuturesFrontApplication, ADamagedFileIsKeptToldAndLoggedWithoutItsBytes)
{
    FuturesSim::FrontPasswordHash hash;
    ASSERT_TRUE(FuturesSim::HashFrontPassword("s3cret", std::vector<uint8_t>(16, 7), 1000, hash));
    const std::string good = "front.3 = 127.0.0.1:41998\n"
                             "broker.9999 = demo\n"
                             "investor.9999.00001111 = pbkdf2-sha256 1000 " + hex(hash.salt) + " " +
                             hex(hash.hash) + "\n";
    const std::string path = m_dir.file("futures_front.cf");
    // A bystander: the damaged front file must not lead to any change in it.
    TestSupport::WriteFile(m_dir.file("user.xml"), "<UserConfig/>");
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        FuturesSim::FuturesFront::TEST_ResetApplicationFront();
        // Removes whatever the last round left at that path, even a directory, which a plain
        // remove would refuse when it is not empty.
        std::filesystem::remove_all(path);
        // Copies kept in earlier rounds have to go as well, or they could pass for the copy that
        // this round must make.
        for (const auto& copy : TestSupport::KeptCopies(path))
            std::filesystem::remove(copy.first);
        writeFile(good);
        TestSupport::ApplyDamage(path, damage.kind);
        // Made after the damage and before the client, so it knows the folder exactly as the front
        // will find it.
        const TestSupport::DamagedFolder witness(m_dir.path(), path, damage.kind);

        // Has to be in place before the client is created, since the reading and its log line
        // happen while connecting.
        TestSupport::LogCapture log;
        Client client("127.0.0.1:41998");
        const auto calls = client.spi.WaitCount(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].callback, FrontCallback::OnRspError);
        EXPECT_EQ(calls[0].errorId(), FuturesSim::FRONT_ERROR_NOT_STARTED);
        EXPECT_EQ(CodePage::GBKToWide(calls[0].info.ErrorMsg), L"期货前置未启动：futures_front.cf 无法读取，详见日志");

        const auto lines = log.Starting("Could not read the futures front's settings");
        // One line and no more, however many steps of the reading noticed the damage.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("the futures front is not started"), std::string::npos) << lines[0].text;
        for (const auto& line : log.Lines()) {
            // Sixteen digits of the hash are enough to catch a line that quotes only part of the
            // file.
            EXPECT_EQ(line.text.find(hex(hash.hash).substr(0, 16)), std::string::npos) << line.text;
            // Printable ASCII only, so raw bytes of a damaged file cannot get into the log, not
            // even as part of an error text.
            EXPECT_TRUE(std::all_of(line.text.begin(), line.text.end(),
                                    [](char c) { return c >= 0x20 && c < 0x7f; }))
                << "a byte of the file in: " << line.text;
        }
        EXPECT_TRUE(witness.Kept());
    }
}

} // namespace
} // namespace FuturesFront_test
