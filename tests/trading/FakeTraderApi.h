/*
 * Stands in for the trading API in memory. A Req* call copies its record into the Front's log,
 * asks the Front for an Answer, then queues the callbacks on the Api and waits for them, or parks
 * them in the Front until the session's wait hook runs ReleaseHeld. An Api runs its queue first
 * in, first out on one thread, which Init starts and Release joins, so RegisterSpi and Init must
 * come before a delivery. The Front's mutex guards the scripts, log and held callbacks, and the
 * Api's mutex guards its queue; neither is held while a script or callback runs.
 */
#pragma once
// A trader API for the session's tests, driven exactly: each request is
// recorded with its bytes and answered as the test's script says, on the
// API's own callback thread, either before the Req* call returns (early),
// once the requester waits (held until DVTHostTraderSpi's wait hook lets it
// go) or never. The front object outlives the API objects it makes.
//
//   FakeTrader::Front front;
//   DVTHostTraderSpi session(front.Factory());
//   front.Script(FakeTrader::ORDER, [](int id) { ... return answer; });
//
// Threads: the Front from any thread; its script runs on the requester's.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DVTHostTraderSpi.h"
#include "FuturesTraderApi.h"

namespace FakeTrader {

// Keys both the scripts and the request log. ORDER_INSERT sends an order, while ORDER queries
// orders. KIND_COUNT is no request: it is the default of an empty Sent, and Responses makes no
// callbacks for it.
enum Kind {
    LOGIN,
    LOGOUT,
    ORDER_INSERT,
    ORDER_ACTION,
    MAX_ORDER_VOLUME,
    ORDER,
    TRADE,
    POSITION,
    TRADING_ACCOUNT,
    INVESTOR,
    MARGIN_RATE,
    COMMISSION_RATE,
    INSTRUMENT,
    SETTLEMENT,
    POSITION_DETAIL,
    NOTICE,
    KIND_COUNT
};

using Callback = std::function<void(CThostFtdcTraderSpi&)>;

// How a request is answered.
struct Answer
{
    // EARLY blocks the Req* call until its callbacks have run, and HELD parks them for the next
    // wait. NEVER drops the callbacks but still returns `result`.
    enum When { EARLY, HELD, NEVER };
    // Anything but 0 means the request was refused: `when` and `callbacks` are then ignored,
    // though the request stays in the log.
    int result = 0;  // what the Req* call returns
    When when = EARLY;
    std::vector<Callback> callbacks;
};

// One response callback: the record (none when `hasRecord` is false), an
// error when errorId is not 0, the request id and the last flag.
template <typename Record, typename Method>
Callback Response(Method method, const Record* record, int requestId, bool isLast, int errorId = 0,
                  const std::string& errorMsg = std::string())
{
    // The record is copied here and the lambda keeps the copy, so the caller's record may go out
    // of scope before the callback runs. For no record pass a typed null pointer, since Record is
    // deduced from it and a bare nullptr would not compile.
    const bool hasRecord = record != nullptr;
    Record copy{};
    if (hasRecord)
        copy = *record;
    CThostFtdcRspInfoField info{};
    info.ErrorID = errorId;
    // The struct starts zeroed and at most size - 1 bytes are copied, so a message that is too
    // long is cut and still ends in a null byte.
    std::strncpy(info.ErrorMsg, errorMsg.c_str(), sizeof info.ErrorMsg - 1);
    // Mutable because the spi methods take non-const pointers, and the captured copies would
    // otherwise be const.
    return [=](CThostFtdcTraderSpi& spi) mutable {
        (spi.*method)(hasRecord ? &copy : nullptr, errorId != 0 ? &info : nullptr, requestId, isLast);
    };
}

// Goes through OnRspError, which carries no record, and has the last flag set. Unlike Response, it
// passes the error info even when errorId is 0.
inline Callback ErrorResponse(int requestId, int errorId, const std::string& errorMsg)
{
    CThostFtdcRspInfoField info{};
    info.ErrorID = errorId;
    std::strncpy(info.ErrorMsg, errorMsg.c_str(), sizeof info.ErrorMsg - 1);
    return [=](CThostFtdcTraderSpi& spi) mutable { spi.OnRspError(&info, requestId, true); };
}

// The record a default answer carries: zero but for a tag, so a test tells
// whose answer it holds.
template <typename Record>
Record Tagged(int tag);

template <> inline CThostFtdcRspUserLoginField Tagged<CThostFtdcRspUserLoginField>(int tag) { CThostFtdcRspUserLoginField r{}; r.SessionID = tag; return r; }
// The tag is ignored, so a logout answer is told apart by its request id alone.
template <> inline CThostFtdcUserLogoutField Tagged<CThostFtdcUserLogoutField>(int) { return CThostFtdcUserLogoutField{}; }
template <> inline CThostFtdcInputOrderActionField Tagged<CThostFtdcInputOrderActionField>(int tag) { CThostFtdcInputOrderActionField r{}; r.RequestID = tag; return r; }
template <> inline CThostFtdcQueryMaxOrderVolumeField Tagged<CThostFtdcQueryMaxOrderVolumeField>(int tag) { CThostFtdcQueryMaxOrderVolumeField r{}; r.MaxVolume = tag; return r; }
// Serves both the order query and the first return of an inserted order. OnRtnOrder has no request
// id argument, so there the tag in the record is what links the return to its request.
template <> inline CThostFtdcOrderField Tagged<CThostFtdcOrderField>(int tag) { CThostFtdcOrderField r{}; r.RequestID = tag; r.BrokerOrderSeq = tag; return r; }
template <> inline CThostFtdcTradeField Tagged<CThostFtdcTradeField>(int tag) { CThostFtdcTradeField r{}; r.BrokerOrderSeq = tag; return r; }
template <> inline CThostFtdcInvestorPositionField Tagged<CThostFtdcInvestorPositionField>(int tag) { CThostFtdcInvestorPositionField r{}; r.Position = tag; return r; }
template <> inline CThostFtdcTradingAccountField Tagged<CThostFtdcTradingAccountField>(int tag) { CThostFtdcTradingAccountField r{}; r.Balance = tag; return r; }
template <> inline CThostFtdcInvestorField Tagged<CThostFtdcInvestorField>(int tag) { CThostFtdcInvestorField r{}; r.IsActive = tag; return r; }
template <> inline CThostFtdcInstrumentMarginRateField Tagged<CThostFtdcInstrumentMarginRateField>(int tag) { CThostFtdcInstrumentMarginRateField r{}; r.IsRelative = tag; return r; }
template <> inline CThostFtdcInstrumentCommissionRateField Tagged<CThostFtdcInstrumentCommissionRateField>(int tag) { CThostFtdcInstrumentCommissionRateField r{}; r.OpenRatioByVolume = tag; return r; }
template <> inline CThostFtdcInstrumentField Tagged<CThostFtdcInstrumentField>(int tag) { CThostFtdcInstrumentField r{}; r.VolumeMultiple = tag; return r; }
// The text carries the tag as well as the number: tag 7 gives SequenceNo 7 and Content "<7>".
template <> inline CThostFtdcSettlementInfoField Tagged<CThostFtdcSettlementInfoField>(int tag) { CThostFtdcSettlementInfoField r{}; r.SequenceNo = tag; std::snprintf(r.Content, sizeof r.Content, "<%d>", tag); return r; }
template <> inline CThostFtdcInvestorPositionDetailField Tagged<CThostFtdcInvestorPositionDetailField>(int tag) { CThostFtdcInvestorPositionDetailField r{}; r.Volume = tag; return r; }
template <> inline CThostFtdcNoticeField Tagged<CThostFtdcNoticeField>(int tag) { CThostFtdcNoticeField r{}; std::snprintf(r.Content, sizeof r.Content, "<%d>", tag); return r; }

// `count` responses of the kind, tagged with the request id; the last has
// the last flag and, when errorId is not 0, the error.
inline std::vector<Callback> Responses(Kind kind, int requestId, int count = 1, int errorId = 0,
                                       const std::string& errorMsg = std::string())
{
    std::vector<Callback> out;
    for (int i = 0; i < count; ++i) {
        // With requestId 7, count 3 and errorId 5, the first two callbacks carry a record tagged 7
        // and no error; the third has a null record, error 5 and the last flag. A count of 0 gives
        // an empty list, so the request is accepted but gets no callback.
        const bool last = i + 1 == count;
        const int error = last ? errorId : 0;
        const std::string msg = last ? errorMsg : std::string();
// The `break` inside the braces leaves the switch, not the loop, so each case adds one callback
// per turn and needs no break of its own. A macro is used because both the record type and the spi
// method change with the kind.
#define FAKE_TRADER_RESPONSE(R, M)                                                                  \
    {                                                                                               \
        const R record = Tagged<R>(requestId);                                                      \
        out.push_back(Response(&CThostFtdcTraderSpi::M, error != 0 ? nullptr : &record, requestId, last, \
                               error, msg));                                                        \
        break;                                                                                      \
    }
        switch (kind) {
        case LOGIN: FAKE_TRADER_RESPONSE(CThostFtdcRspUserLoginField, OnRspUserLogin)
        case LOGOUT: FAKE_TRADER_RESPONSE(CThostFtdcUserLogoutField, OnRspUserLogout)
        case ORDER_INSERT: {
            // Taken: the order's first return, carrying the request id.
            CThostFtdcOrderField record = Tagged<CThostFtdcOrderField>(requestId);
            // This return has neither a last flag nor an error argument, so errorId and errorMsg
            // have no effect for this kind. To script a rejected insert, build the callbacks by
            // hand, for example with ErrorResponse.
            out.push_back([record](CThostFtdcTraderSpi& spi) mutable { spi.OnRtnOrder(&record); });
            break;
        }
        case ORDER_ACTION: FAKE_TRADER_RESPONSE(CThostFtdcInputOrderActionField, OnRspOrderAction)
        case MAX_ORDER_VOLUME: FAKE_TRADER_RESPONSE(CThostFtdcQueryMaxOrderVolumeField, OnRspQueryMaxOrderVolume)
        case ORDER: FAKE_TRADER_RESPONSE(CThostFtdcOrderField, OnRspQryOrder)
        case TRADE: FAKE_TRADER_RESPONSE(CThostFtdcTradeField, OnRspQryTrade)
        case POSITION: FAKE_TRADER_RESPONSE(CThostFtdcInvestorPositionField, OnRspQryInvestorPosition)
        case TRADING_ACCOUNT: FAKE_TRADER_RESPONSE(CThostFtdcTradingAccountField, OnRspQryTradingAccount)
        case INVESTOR: FAKE_TRADER_RESPONSE(CThostFtdcInvestorField, OnRspQryInvestor)
        case MARGIN_RATE: FAKE_TRADER_RESPONSE(CThostFtdcInstrumentMarginRateField, OnRspQryInstrumentMarginRate)
        case COMMISSION_RATE:
            FAKE_TRADER_RESPONSE(CThostFtdcInstrumentCommissionRateField, OnRspQryInstrumentCommissionRate)
        case INSTRUMENT: FAKE_TRADER_RESPONSE(CThostFtdcInstrumentField, OnRspQryInstrument)
        case SETTLEMENT: FAKE_TRADER_RESPONSE(CThostFtdcSettlementInfoField, OnRspQrySettlementInfo)
        case POSITION_DETAIL:
            FAKE_TRADER_RESPONSE(CThostFtdcInvestorPositionDetailField, OnRspQryInvestorPositionDetail)
        case NOTICE: FAKE_TRADER_RESPONSE(CThostFtdcNoticeField, OnRspQryNotice)
        case KIND_COUNT: break;
        }
#undef FAKE_TRADER_RESPONSE
    }
    return out;
}

// A request as the API received it.
struct Sent
{
    Kind kind = KIND_COUNT;
    int requestId = 0;
    std::string bytes;  // the record, copied whole
    template <typename Record>
    Record As() const
    {
        Record r{};
        // Copies the smaller of the two sizes, so asking for a type other than the one sent cannot
        // read past the bytes; whatever is not covered stays zero.
        std::memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
        return r;
    }
};

class Front;

// One API object as the session sees it. It lives on the heap and ends only through Release, which
// is why the destructor is private. Its Req* methods differ only in the kind they pass to
// request().
class Api final : public CThostFtdcTraderApi
{
public:
    explicit Api(Front& front) : m_front(front) {}

    void Release() override;
    void Init() override;
    void RegisterFront(const char* address) override;
    // Call before Init: run() reads m_spi without a lock, and it is the start of the thread that
    // makes this write visible to it.
    void RegisterSpi(CThostFtdcTraderSpi* spi) override { m_spi = spi; }
    void SubscribePublicTopic(THOST_TE_RESUME_TYPE type) override { m_publicTopic = type; }
    void SubscribePrivateTopic(THOST_TE_RESUME_TYPE type) override { m_privateTopic = type; }

    int ReqUserLogin(CThostFtdcReqUserLoginField* r, int id) override { return request(LOGIN, r, id); }
    int ReqUserLogout(CThostFtdcUserLogoutField* r, int id) override { return request(LOGOUT, r, id); }
    int ReqOrderInsert(CThostFtdcInputOrderField* r, int id) override { return request(ORDER_INSERT, r, id); }
    int ReqOrderAction(CThostFtdcInputOrderActionField* r, int id) override { return request(ORDER_ACTION, r, id); }
    int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* r, int id) override
    {
        return request(MAX_ORDER_VOLUME, r, id);
    }
    int ReqQryOrder(CThostFtdcQryOrderField* r, int id) override { return request(ORDER, r, id); }
    int ReqQryTrade(CThostFtdcQryTradeField* r, int id) override { return request(TRADE, r, id); }
    int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* r, int id) override
    {
        return request(POSITION, r, id);
    }
    int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* r, int id) override
    {
        return request(TRADING_ACCOUNT, r, id);
    }
    int ReqQryInvestor(CThostFtdcQryInvestorField* r, int id) override { return request(INVESTOR, r, id); }
    int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* r, int id) override
    {
        return request(MARGIN_RATE, r, id);
    }
    int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* r, int id) override
    {
        return request(COMMISSION_RATE, r, id);
    }
    int ReqQryInstrument(CThostFtdcQryInstrumentField* r, int id) override { return request(INSTRUMENT, r, id); }
    int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* r, int id) override
    {
        return request(SETTLEMENT, r, id);
    }
    int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* r, int id) override
    {
        return request(POSITION_DETAIL, r, id);
    }
    int ReqQryNotice(CThostFtdcQryNoticeField* r, int id) override { return request(NOTICE, r, id); }

    // Queues callbacks for the API's thread; with `wait`, returns once they ran.
    void Deliver(std::vector<Callback> callbacks, bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counts callbacks over the API's whole life, so a waiter knows when its own have run even
        // if others queue more behind them. With 5 queued so far and 2 added, the target is 7 and
        // the wait ends once m_done reaches 7. Do not wait from inside a callback: that thread is
        // the one that must raise m_done.
        const uint64_t target = m_queued + callbacks.size();
        for (Callback& c : callbacks)
            m_queue.push_back(std::move(c));
        m_queued = target;
        m_wake.notify_all();
        if (wait)
            m_ran.wait(lock, [&] { return m_done >= target || m_stop; });
    }

    THOST_TE_RESUME_TYPE m_publicTopic = THOST_TERT_RESTART;
    THOST_TE_RESUME_TYPE m_privateTopic = THOST_TERT_RESTART;

private:
    ~Api() override = default;

    template <typename Record>
    int request(Kind kind, Record* record, int requestId);

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;  // what is still queued is dropped: no callback after Release
            Callback callback = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is let go during the callback so that other threads, or the callback
            // itself, can queue more. m_done rises only after the callback returns, so a waiter
            // finds its effects complete.
            lock.unlock();
            callback(*m_spi);
            lock.lock();
            ++m_done;
            m_ran.notify_all();
        }
    }

    Front& m_front;
    CThostFtdcTraderSpi* m_spi = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ran;
    std::deque<Callback> m_queue;  // guarded by m_mutex
    uint64_t m_queued = 0;         // guarded by m_mutex
    uint64_t m_done = 0;           // guarded by m_mutex
    bool m_stop = false;           // guarded by m_mutex
};

class Front final
{
public:
    using ScriptFn = std::function<Answer(int requestId)>;

    Front()
    {
        // The hook is set by a static call, not per session, and captures this Front; the
        // destructor clears it so that no later wait calls into a dead object.
        DVTHostTraderSpi::TEST_OnWaitBegins([this] { ReleaseHeld(); });
    }
    ~Front() { DVTHostTraderSpi::TEST_OnWaitBegins(nullptr); }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    DVTHostTraderSpi::ApiFactory Factory()
    {
        // The lambda refers to this Front, so it must not be called after the Front is gone. The
        // caller takes the new API over and gives it back through Release.
        return [this]() -> CThostFtdcTraderApi* {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_created;
            return new Api(*this);
        };
    }

    // The answer to every request of the kind from now on; none given: one
    // early, tagged, successful response.
    void Script(Kind kind, ScriptFn script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts[kind] = std::move(script);
    }
    // Whether Init connects (early, held or never).
    void Connect(Answer::When when)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connect = when;
    }
    // Callbacks for the API of the latest request, let go when the next wait
    // begins (after those already held).
    void HoldForNextWait(std::vector<Callback> callbacks)
    {
        // Each callback is tied to the API that is the latest now, not at the time of the wait. An
        // API must therefore have had Init or a request, and not yet been released, because
        // ReleaseHeld uses the stored pointer without testing it.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Callback& c : callbacks)
            m_held.emplace_back(m_latest, std::move(c));
    }

    std::vector<Sent> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<Sent> Requests(Kind kind) const
    {
        std::vector<Sent> out;
        // Requests() returns a copy made under the lock, so moving entries out of it leaves the
        // log itself untouched.
        for (Sent& s : Requests())
            if (s.kind == kind)
                out.push_back(std::move(s));
        return out;
    }
    std::vector<std::string> Fronts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fronts;
    }
    int Created() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_created;
    }
    // Read without the mutex, which the atomic counter allows.
    int Released() const { return m_released.load(); }
    // The login record's bytes as they lay in the session's memory when
    // the login's response was delivered.
    std::string LoginRecordAtResponse() const
    {
        // Empty until a login response has been delivered; a later login overwrites it.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loginAtResponse;
    }

    // Returns once the API of the latest request has run what it was given.
    void Drain()
    {
        Api* api;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            api = m_latest;
        }
        // Queues an empty callback and waits for it; since the queue runs in order, everything
        // queued earlier has then run. Callbacks still held in the Front are not included. The
        // Front's mutex is released first because the login callback takes it, and waiting with it
        // locked would deadlock.
        if (api != nullptr)
            api->Deliver({[](CThostFtdcTraderSpi&) {}}, true);
    }
    // Runs callbacks on the API of the latest request before returning.
    void DeliverNow(std::vector<Callback> callbacks)
    {
        Api* api;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            api = m_latest;
        }
        // Does nothing when no API is current, as before the first Init or after the latest one
        // was released. The API must not be released by another thread during the call.
        if (api != nullptr)
            api->Deliver(std::move(callbacks), true);
    }

    // Called by the session's wait hook, under the session's mutex.
    void ReleaseHeld()
    {
        std::vector<std::pair<Api*, Callback>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Takes the whole list in one step, so callbacks held from here on go to the following
            // wait.
            held.swap(m_held);
        }
        for (auto& entry : held)
            entry.first->Deliver({std::move(entry.second)}, false);
    }

private:
    friend class Api;

    Answer answerFor(Kind kind, int requestId)
    {
        // The script is copied under the lock and run outside it, so it may itself call Script,
        // Requests or other Front methods that lock the mutex.
        ScriptFn script;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_scripts.find(kind);
            if (it != m_scripts.end())
                script = it->second;
        }
        if (script)
            return script(requestId);
        Answer answer;
        // An unscripted request gets the defaults of Answer: result 0 and EARLY, with one response
        // that has the last flag where its callback takes one.
        answer.callbacks = Responses(kind, requestId);
        return answer;
    }

    void released(Api* api)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Drops what is still held for this API, so that a later ReleaseHeld does not use a
        // deleted object. Entries for other APIs keep their order.
        std::vector<std::pair<Api*, Callback>> kept;
        for (auto& entry : m_held)
            if (entry.first != api)
                kept.push_back(std::move(entry));
        m_held.swap(kept);
        // Clearing it turns Drain and DeliverNow into no-ops until another API has Init or a
        // request.
        if (m_latest == api)
            m_latest = nullptr;
        ++m_released;
    }

    mutable std::mutex m_mutex;
    std::map<int, ScriptFn> m_scripts;                        // guarded by m_mutex
    Answer::When m_connect = Answer::EARLY;               // guarded by m_mutex
    std::vector<std::pair<Api*, Callback>> m_held;        // guarded by m_mutex
    // The API that last had Init or a request; not owned.
    Api* m_latest = nullptr;                              // guarded by m_mutex
    std::vector<Sent> m_sent;                             // guarded by m_mutex
    std::vector<std::string> m_fronts;                    // guarded by m_mutex
    std::string m_loginAtResponse;                        // guarded by m_mutex
    int m_created = 0;                                    // guarded by m_mutex
    std::atomic<int> m_released{0};
};

inline void Api::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that run() cannot test the flag, miss the change and then sleep
        // through the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    // Not joinable if Init was never called. Otherwise this waits for a callback in progress to
    // finish, so Release must not be called from a callback. Only after the join may the Front
    // forget this object and the memory be freed.
    if (m_thread.joinable())
        m_thread.join();
    m_front.released(this);
    delete this;
}

inline void Api::Init()
{
    // Started before anything is delivered, because the early case below waits for this thread to
    // run the callback.
    m_thread = std::thread([this] { run(); });
    Answer::When when;
    {
        std::lock_guard<std::mutex> lock(m_front.m_mutex);
        when = m_front.m_connect;
        // Makes this the latest API before any request, so a held connect callback is tied to it.
        // The block ends before HoldForNextWait, which locks the same mutex again.
        m_front.m_latest = this;
    }
    Callback connected = [](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); };
    if (when == Answer::EARLY)
        Deliver({connected}, true);
    else if (when == Answer::HELD)
        m_front.HoldForNextWait({connected});
}

inline void Api::RegisterFront(const char* address)
{
    std::lock_guard<std::mutex> lock(m_front.m_mutex);
    // Copies the text, so the address need not outlive the call; it must not be null.
    m_front.m_fronts.emplace_back(address);
}

template <typename Record>
int Api::request(Kind kind, Record* record, int requestId)
{
    {
        std::lock_guard<std::mutex> lock(m_front.m_mutex);
        Sent sent;
        sent.kind = kind;
        sent.requestId = requestId;
        // Copies the record as it is at the call, so later changes by the session do not alter the
        // log. The request is logged before the answer is chosen, so a script that calls
        // Requests() finds its own request there.
        sent.bytes.assign(reinterpret_cast<const char*>(record), sizeof(Record));
        m_front.m_sent.push_back(std::move(sent));
        m_front.m_latest = this;
    }
    Answer answer = m_front.answerFor(kind, requestId);
    if (answer.result != 0 || answer.when == Answer::NEVER)
        return answer.result;
    if (kind == LOGIN) {
        // Looks at the session's record once the session has let go of it.
        const auto* bytes = reinterpret_cast<const char*>(record);
        Front* front = &m_front;
        // Placed first so that it runs just before the login's own callbacks. It keeps a pointer,
        // not a copy, to see what the memory holds at that moment; the record must therefore still
        // exist then, even for a held answer whose Req* call has long returned.
        answer.callbacks.insert(answer.callbacks.begin(), [front, bytes](CThostFtdcTraderSpi&) {
            std::lock_guard<std::mutex> lock(front->m_mutex);
            front->m_loginAtResponse.assign(bytes, sizeof(Record));
        });
    }
    if (answer.when == Answer::EARLY)
        Deliver(std::move(answer.callbacks), true);
    else
        m_front.HoldForNextWait(std::move(answer.callbacks));
    return 0;
}

} // namespace FakeTrader
