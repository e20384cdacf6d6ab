#pragma once
// Inside the futures API target: the front's state and thread, and the link
// between one API object and the front. Not for other targets.
//
// Locks: FrontCore::m_mutex, then ApiLink::mutex, never the other way; the
// API's callback thread runs callbacks with neither held, so a callback may
// send a request.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FuturesFront.h"
#include "FuturesTraderApi.h"

namespace FuturesSim {

// One callback for an API object.
struct Delivery
{
    FrontCallback callback = FrontCallback::OnFrontConnected;
    int requestId = 0;
    bool isLast = true;
    int reason = 0;
    bool hasRecord = false;
    std::vector<uint8_t> record;
    bool hasInfo = false;
    CThostFtdcRspInfoField info{};
};

// Shared by one API object (its callback thread) and the front.
struct ApiLink
{
    explicit ApiLink(int id) : apiId(id) {}

    const int apiId;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Delivery> inbox;          // guarded by mutex
    CThostFtdcTraderSpi* spi = nullptr;  // guarded by mutex
    bool closed = false;                 // guarded by mutex; no callback once set
};

// Runs the callbacks of one API object until its link is closed.
void RunCallbacks(const std::shared_ptr<ApiLink>& link);

class FrontCore final : public std::enable_shared_from_this<FrontCore>
{
public:
    explicit FrontCore(const FuturesFrontConfig& config);
    ~FrontCore();
    FrontCore(const FrontCore&) = delete;
    FrontCore& operator=(const FrontCore&) = delete;

    // Registers the addresses and starts the thread; false with the reason.
    // REQUIRES: owned by a shared_ptr.
    bool Start(std::string& error);
    // Unregisters, tells attached objects they are disconnected, joins the thread.
    void Stop();
    std::string Address(std::size_t index) const;

    // From an API object's Init: a session through the front with that id.
    void Attach(const std::shared_ptr<ApiLink>& link, int frontId, bool silent);
    // From Release: nothing more reaches the link.
    void Detach(int apiId);
    // From a Req*: 0 queued, -1 not connected, -2/-3 refused.
    int Submit(int apiId, FrontRequest request, const void* record, std::size_t size, int requestId);

    void Script(FrontRequest request, const FrontScript& script);
    void ClearScripts();
    void ReleaseHeld();
    void Disconnect(int reconnectAfterMs);
    void SetQuote(const std::string& instrumentId, const FrontQuote& quote);
    void SetMarketTime(const std::string& time);
    std::vector<std::string> InstrumentIds() const;

    std::vector<FrontReceived> Received() const;
    std::vector<FrontSent> Sent() const;
    std::vector<FrontReceived> WaitReceived(std::size_t n, int timeoutMs) const;
    std::vector<FrontSent> WaitSent(std::size_t n, int timeoutMs) const;
    void ClearRecord();
    std::vector<CThostFtdcOrderField> Orders(const std::string& brokerId, const std::string& investorId) const;
    bool TradingAccount(const std::string& brokerId, const std::string& investorId,
                        CThostFtdcTradingAccountField& out) const;

private:
    using Clock = std::chrono::steady_clock;

    struct Session
    {
        std::shared_ptr<ApiLink> link;
        int frontId = 0;
        int sessionId = 0;
        int epoch = 0;  // one per connection: what was meant for an earlier one is dropped
        bool connected = false;
        bool loggedIn = false;
        std::string brokerId;
        std::string investorId;
        int maxOrderRef = 0;
        std::set<std::string> orderRefs;
        int pending = 0;  // requests not yet answered
        Clock::time_point windowStart;
        int windowCount = 0;
    };

    struct Incoming
    {
        bool releaseHeld = false;  // not a request: ReleaseHeld, in its place among them
        int apiId = 0;
        FrontRequest request = FrontRequest::Connect;
        int requestId = 0;
        std::vector<uint8_t> record;
        bool scripted = false;
        FrontScript script;
        // A login's password, checked by run() with the lock released: the
        // key derivation takes long and would stall every other session.
        bool passwordOk = false;

        template <class T>
        T As() const
        {
            T value{};
            if (!record.empty())
            std::memcpy(&value, record.data(), record.size() < sizeof(T) ? record.size() : sizeof(T));
            return value;
        }
    };

    enum class Event { Deliver, Connect, Disconnect };
    struct Scheduled
    {
        Event event = Event::Deliver;
        int apiId = 0;
        int epoch = 0;
        Delivery delivery;
        bool completesRequest = false;
        int reconnectAfterMs = FrontScript::NONE;
    };

    struct Order
    {
        CThostFtdcOrderField record{};
        int apiId = 0;
        double frozenMargin = 0;
        double frozenCommission = 0;
    };

    struct Detail
    {
        FrontDetail detail;
        double margin = 0;
        int closeVolume = 0;
        double closeAmount = 0;
        double closeProfit = 0;
        int openedVolume = 0;  // at the start of the day or when opened today
    };

    struct AccountState
    {
        FrontAccount config;
        double commission = 0;
        double closeProfit = 0;
    };

    struct Investor
    {
        FrontInvestor config;
        AccountState account;
        std::vector<Detail> details;
        std::map<std::string, double> positionCommission;  // by instrument, direction, hedge
        std::map<std::string, double> positionCloseProfit;
    };

    void run();
    void process(Incoming& in);
    // REQUIRES: `lock` holds m_mutex; released while the key is derived.
    void checkLoginPassword(Incoming& in, std::unique_lock<std::mutex>& lock);
    void fire(Scheduled& item);
    void schedule(Clock::time_point due, Scheduled item);
    void push(Session& session, Delivery delivery);
    bool takeScript(FrontRequest request, FrontScript& out);
    void answer(Session& session, const Incoming& in, std::vector<Delivery> main, std::vector<Delivery> after);

    // Request handlers: the main responses and the returns that follow them.
    void onLogin(Session& s, const Incoming& in, std::vector<Delivery>& main);
    void onLogout(Session& s, const Incoming& in, std::vector<Delivery>& main);
    void onInsert(Session& s, const Incoming& in, std::vector<Delivery>& main, std::vector<Delivery>& after);
    void onAction(Session& s, const Incoming& in, std::vector<Delivery>& main, std::vector<Delivery>& after);
    void onQuery(Session& s, const Incoming& in, std::vector<Delivery>& main);

    int checkSession(const Session& s, const char* brokerId, const char* investorId) const;
    Investor* findInvestor(const std::string& brokerId, const std::string& investorId);
    const Investor* findInvestor(const std::string& brokerId, const std::string& investorId) const;
    const FrontInstrument* findInstrument(const std::string& id) const;
    FrontMarginRate marginRate(const std::string& brokerId, const FrontInstrument& in) const;
    FrontCommissionRate commissionRate(const std::string& brokerId, const std::string& instrumentId) const;
    CThostFtdcTradingAccountField accountRecord(const Investor& investor) const;
    std::vector<CThostFtdcInvestorPositionField> positionRecords(const Investor& investor) const;
    double available(const Investor& investor) const;
    int closable(const Investor& investor, const std::string& instrumentId, char closeDirection, char hedge) const;
    void fill(Order& order, double price, std::vector<Delivery>& out);
    std::string timeText() const;
    // Where an order of that direction trades now (0: no price).
    double marketFor(const std::string& instrumentId, char direction) const;

    FuturesFrontConfig m_config;            // constant after Start (which settles the trading day)
    std::vector<FrontAddress> m_addresses;  // ports chosen; constant after Start

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;              // the front thread
    mutable std::condition_variable m_recorded;  // WaitReceived, WaitSent
    bool m_stop = false;                         // guarded by m_mutex
    bool m_started = false;
    std::map<int, Session> m_sessions;           // guarded by m_mutex, by apiId
    std::deque<Incoming> m_input;                // guarded by m_mutex
    std::map<std::pair<Clock::time_point, uint64_t>, Scheduled> m_schedule;  // guarded by m_mutex
    std::vector<Scheduled> m_held;               // guarded by m_mutex
    std::map<FrontRequest, std::deque<FrontScript>> m_scripts;  // guarded by m_mutex
    std::vector<FrontReceived> m_received;       // guarded by m_mutex
    std::vector<FrontSent> m_sent;               // guarded by m_mutex
    uint64_t m_sequence = 0;                     // guarded by m_mutex
    std::map<std::string, double> m_prices;      // guarded by m_mutex: the last prices, for marking
    std::map<std::string, FrontQuote> m_quotes;  // guarded by m_mutex
    std::string m_marketTime;                    // guarded by m_mutex
    std::map<std::pair<std::string, std::string>, Investor> m_investors;  // guarded by m_mutex
    std::vector<Order> m_orders;                 // guarded by m_mutex, in BrokerOrderSeq order
    std::vector<CThostFtdcTradeField> m_trades;  // guarded by m_mutex
    int m_nextSessionId = 1;                     // guarded by m_mutex
    int m_nextOrderSeq = 1;                      // guarded by m_mutex
    int m_nextTradeId = 1;                       // guarded by m_mutex
    std::thread m_thread;
};

// The front registered under "host:port"; null when there is none.
std::shared_ptr<FrontCore> FindFront(const std::string& hostPort, int& frontId, bool& silent);

} // namespace FuturesSim
