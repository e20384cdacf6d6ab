#pragma once
// The simulated futures broker front behind CThostFtdcTraderApi: brokers,
// investors (passwords as salted PBKDF2-HMAC-SHA256 hashes), trading
// accounts, instruments with prices and rates, positions and their details,
// settlement statements and notices, all in this process and on a thread of
// its own. API objects reach it through the addresses of its fronts
// ("tcp://host:port" in RegisterFront); no socket is opened.
//
// What it does: a login checks the password; an insert gets BrokerOrderSeq,
// FrontID, SessionID and (when empty) an OrderRef; a limit order that
// crosses the market (the latest quote given, else the instrument's price)
// fills there at once (trade, position, detail, account), else rests until
// a quote crosses it; an action cancels an open order; each query answers
// from the state. Tests script faults per request kind and read what
// the front received and sent.
//
// Every public function may be called from any thread, except that a front
// must not be destroyed from an API callback.
//
//   FuturesSim::FuturesFrontConfig config;            // or LoadFuturesFrontFile(...)
//   FuturesSim::FuturesFront front(config);            // registers its fronts, starts its thread
//   if (!front.Ok()) fail(front.Error());
//   api->RegisterFront(("tcp://" + front.Address(0)).c_str());
//   auto sent = front.WaitSent(3);

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FuturesTraderRecords.h"

namespace FuturesSim {

// ---- Configuration (what "/futures_front.cf" holds; FuturesFrontFile.h reads it) ----

struct FrontPasswordHash
{
    int iterations = 0;
    std::vector<uint8_t> salt;  // 16 to 64 bytes
    std::vector<uint8_t> hash;  // 32 bytes: PBKDF2-HMAC-SHA256(password, salt, iterations)
};

struct FrontAddress
{
    int frontId = 1;       // FrontID of the sessions opened through it
    std::string host;      // a loopback IPv4 address or "localhost"
    int port = 0;          // 0: the first port from 42000 up that no front of this process has
    bool silent = false;   // accepts API objects but never connects them
};

// Texts below are GB2312 (GBK) bytes, as they go into the records.
struct FrontBroker
{
    std::string brokerId;
    std::string name;
};

struct FrontInvestor
{
    std::string brokerId;
    std::string investorId;
    FrontPasswordHash password;
    std::string name;
    std::string groupId;
    char cardType = '1';
    std::string cardNo;
    std::string telephone;
    std::string address;
    std::string mobile;
    std::string openDate;  // YYYYMMDD or empty
};

struct FrontAccount
{
    std::string brokerId;
    std::string investorId;  // also the AccountID
    double preBalance = 0;
    double deposit = 0;
    double withdraw = 0;
};

struct FrontInstrument
{
    std::string instrumentId;
    std::string exchangeId;
    std::string name;  // at most 20 bytes
    std::string productId;
    int volumeMultiple = 1;
    double priceTick = 0.2;
    double price = 0;       // the last price: a limit order crossing it fills at it
    double lowerLimit = 0;
    double upperLimit = 0;
    double longMarginRatio = 0;
    double shortMarginRatio = 0;
    int deliveryYear = 0;
    int deliveryMonth = 0;
    std::string openDate;
    std::string expireDate;
    int maxLimitOrderVolume = 500;
    int minLimitOrderVolume = 1;
};

// Rates of one broker for one instrument; without one the instrument's
// margin ratios by money stand and commissions are zero.
struct FrontMarginRate
{
    std::string brokerId;
    std::string instrumentId;
    double longByMoney = 0;
    double longByVolume = 0;
    double shortByMoney = 0;
    double shortByVolume = 0;
};

struct FrontCommissionRate
{
    std::string brokerId;
    std::string instrumentId;
    double openByMoney = 0;
    double openByVolume = 0;
    double closeByMoney = 0;
    double closeByVolume = 0;
    double closeTodayByMoney = 0;
    double closeTodayByVolume = 0;
};

// One opening trade still held; the positions are summed from these.
struct FrontDetail
{
    std::string brokerId;
    std::string investorId;
    std::string instrumentId;
    char direction = FTDC_DIRECTION_BUY;
    char hedgeFlag = FTDC_HEDGE_SPECULATION;
    int volume = 0;
    double openPrice = 0;
    std::string openDate;  // YYYYMMDD; before the trading day: yesterday's position
    std::string tradeId;   // empty: made up at load
};

struct FrontSettlement
{
    std::string brokerId;
    std::string investorId;
    std::string tradingDay;
    std::string text;  // the whole statement; sent in pieces of pieceBytes
};

struct FrontNotice
{
    std::string brokerId;
    std::string text;
};

struct FuturesFrontConfig
{
    std::string tradingDay;  // YYYYMMDD; empty: the local date when the front starts
    std::string fixedTime;   // HH:MM:SS for every time field; empty: the local clock
    int pieceBytes = 500;    // bytes of one settlement or notice Content piece, 1..500
    int maxPending = 64;     // requests received and not yet answered before -2
    int maxPerSecond = 0;    // requests per second of one API object before -3; 0: no limit
    bool keepRecord = true;  // off: Received() and Sent() stay empty (a front that runs for hours)
    std::vector<FrontAddress> fronts;
    std::vector<FrontBroker> brokers;
    std::vector<FrontInvestor> investors;
    std::vector<FrontAccount> accounts;
    std::vector<FrontInstrument> instruments;
    std::vector<FrontMarginRate> marginRates;
    std::vector<FrontCommissionRate> commissionRates;
    std::vector<FrontDetail> details;
    std::vector<FrontSettlement> settlements;
    std::vector<FrontNotice> notices;
};

// The hash the front keeps of a password. False only when OpenSSL fails.
bool HashFrontPassword(const std::string& password, const std::vector<uint8_t>& salt, int iterations,
                       FrontPasswordHash& out);
// Constant-time comparison of a password's hash with the kept one.
bool CheckFrontPassword(const std::string& password, const FrontPasswordHash& kept);

// ---- Error ids of the front's responses (ErrorMsg in GB2312) ----

enum FrontErrorId : int {
    FRONT_ERROR_BROKER = 2,          // 经纪公司不存在
    FRONT_ERROR_LOGIN = 3,           // 用户名或密码错误
    FRONT_ERROR_NOT_LOGGED_IN = 4,   // 用户尚未登录
    FRONT_ERROR_LOGGED_IN = 5,       // 用户已经登录
    FRONT_ERROR_NOT_YOURS = 6,       // 经纪公司或投资者与登录用户不符
    FRONT_ERROR_ORDER_FIELD = 15,    // 报单字段有误
    FRONT_ERROR_INSTRUMENT = 16,     // 找不到合约
    FRONT_ERROR_PRICE_LIMIT = 17,    // 报单价格超出涨跌停板
    FRONT_ERROR_ORDER_REF = 22,      // 重复的报单引用
    FRONT_ERROR_ORDER_NOT_FOUND = 25,  // 撤单找不到相应报单
    FRONT_ERROR_ORDER_CLOSED = 26,   // 报单已全部成交或已撤销，不能再撤
    FRONT_ERROR_POSITION = 30,       // 平仓量超过持仓量
    FRONT_ERROR_FUNDS = 31,          // 资金不足
    FRONT_ERROR_NOT_STARTED = 100,   // the API object's own: no front started (text: why)
};
// The GB2312 text of an id above; empty for any other.
std::string FrontErrorText(int errorId);

// ---- Requests, callbacks, scripts and the record ----

enum class FrontRequest {
    Connect,  // Init reaching a front (scripts only: latency, no answer)
    UserLogin,
    UserLogout,
    OrderInsert,
    OrderAction,
    QueryMaxOrderVolume,
    QryOrder,
    QryTrade,
    QryInvestorPosition,
    QryTradingAccount,
    QryInvestor,
    QryInstrumentMarginRate,
    QryInstrumentCommissionRate,
    QryInstrument,
    QrySettlementInfo,
    QryInvestorPositionDetail,
    QryNotice,
};
// "ReqQryOrder", "Connect" ...
const char* FrontRequestName(FrontRequest request);

enum class FrontCallback {
    OnFrontConnected,
    OnFrontDisconnected,
    OnRspUserLogin,
    OnRspUserLogout,
    OnRspOrderInsert,
    OnRspOrderAction,
    OnRspQueryMaxOrderVolume,
    OnRspQryOrder,
    OnRspQryTrade,
    OnRspQryInvestorPosition,
    OnRspQryTradingAccount,
    OnRspQryInvestor,
    OnRspQryInstrumentMarginRate,
    OnRspQryInstrumentCommissionRate,
    OnRspQryInstrument,
    OnRspQrySettlementInfo,
    OnRspQryInvestorPositionDetail,
    OnRspQryNotice,
    OnRspError,
    OnRtnOrder,
    OnRtnTrade,
    OnErrRtnOrderInsert,
    OnErrRtnOrderAction,
};
const char* FrontCallbackName(FrontCallback callback);

// What the next request(s) of one kind meet. The default answers normally.
struct FrontScript
{
    static constexpr int NONE = -1;
    static constexpr int LAST = -2;

    int times = 1;           // requests it applies to; 0: every one until ClearScripts
    int latencyMs = 0;       // before the first response
    int responses = NONE;    // this many OnRsp* (records repeated in turn, null when none); NONE: as the state has it
    bool nullRecords = false;  // the OnRsp* carry a null record pointer
    int errorOn = NONE;      // index of the response that carries the error, or LAST
    int errorId = 0;
    std::string errorMsg;    // GB2312 bytes (any bytes are sent as they are)
    bool rspErrorOnly = false;  // OnRspError(errorId, errorMsg) in place of the responses
    bool noAnswer = false;      // received, never answered (Connect: the front stays silent)
    int refuse = 0;             // Req* returns this (-2 or -3) and the front never sees the request
    int duplicateAfterMs = NONE;  // the last response again, this long after the first ones
    bool holdDuplicate = false;   // ... kept until ReleaseHeld() instead
    bool hold = false;            // responses kept until ReleaseHeld()
    int disconnectAfterMs = NONE;  // after the responses: OnFrontDisconnected, the session logged out
    int reconnectAfterMs = NONE;   // ... and OnFrontConnected that long after (a new SessionID)
};

// One request as the front saw it: the record's bytes (a login's Password
// zeroed) and what Req* returned.
struct FrontReceived
{
    uint64_t sequence = 0;
    int apiId = 0;  // one per API object, from 1
    FrontRequest request = FrontRequest::Connect;
    int requestId = 0;
    int returnCode = 0;
    std::vector<uint8_t> record;

    template <class T>
    T As() const
    {
        T value{};
        if (!record.empty())
            std::memcpy(&value, record.data(), record.size() < sizeof(T) ? record.size() : sizeof(T));
        return value;
    }
};

// One callback handed to an API object, with the record's bytes (empty: a
// null record pointer) and the response info (hasInfo false: a null one).
struct FrontSent
{
    uint64_t sequence = 0;
    int apiId = 0;
    FrontCallback callback = FrontCallback::OnFrontConnected;
    int requestId = 0;
    bool isLast = false;
    int reason = 0;  // OnFrontDisconnected
    std::vector<uint8_t> record;
    bool hasInfo = false;
    CThostFtdcRspInfoField info{};

    template <class T>
    T As() const
    {
        T value{};
        if (!record.empty())
            std::memcpy(&value, record.data(), record.size() < sizeof(T) ? record.size() : sizeof(T));
        return value;
    }
};

class FrontCore;

// A contract's market as the terminal shows it. A zero bid or ask stands
// for the last price.
struct FrontQuote
{
    double last = 0;
    double bid = 0;
    double ask = 0;
};

class FuturesFront final
{
public:
    // Registers the fronts' addresses in this process and starts the thread.
    // Ok() is false (and nothing registered) when an address is already
    // taken by another front of the process or the configuration is unusable.
    explicit FuturesFront(const FuturesFrontConfig& config);
    // Unregisters; API objects still attached see OnFrontDisconnected and
    // then nothing, their Req* return -1.
    ~FuturesFront();
    FuturesFront(const FuturesFront&) = delete;
    FuturesFront& operator=(const FuturesFront&) = delete;

    bool Ok() const;
    const std::string& Error() const;
    // "host:port" of the front at that index of the configuration, the port
    // chosen when it was 0; empty for an index past the end.
    std::string Address(std::size_t index = 0) const;

    void Script(FrontRequest request, const FrontScript& script);
    void ClearScripts();
    // Hands every held response on, in the order it was held, those of the
    // requests sent before this call included.
    void ReleaseHeld();
    // Every attached API object: OnFrontDisconnected now, sessions logged
    // out; OnFrontConnected again after reconnectAfterMs (NONE: never).
    void Disconnect(int reconnectAfterMs = FrontScript::NONE);

    // A new last price; resting orders it crosses fill at it.
    void SetPrice(const std::string& instrumentId, double price);
    // The market now: positions are marked at its last price; a buy at or
    // above its ask fills at the ask (a sell at or below its bid at the
    // bid), at once or, resting, when a later quote reaches it.
    void SetQuote(const std::string& instrumentId, const FrontQuote& quote);
    // "HH:MM:SS" of the market's clock for the time fields from now on
    // (a fixed time of the configuration still wins); empty: the local clock.
    void SetMarketTime(const std::string& time);

    std::vector<FrontReceived> Received() const;
    std::vector<FrontSent> Sent() const;
    // The record once it holds n entries, or what it holds after timeoutMs.
    std::vector<FrontReceived> WaitReceived(std::size_t n, int timeoutMs = 10000) const;
    std::vector<FrontSent> WaitSent(std::size_t n, int timeoutMs = 10000) const;
    void ClearRecord();

    // The state as the front keeps it (copies), for tests to compare with.
    std::vector<CThostFtdcOrderField> Orders(const std::string& brokerId, const std::string& investorId) const;
    bool TradingAccount(const std::string& brokerId, const std::string& investorId,
                        CThostFtdcTradingAccountField& out) const;

    // The front the terminal's API objects use: "/futures_front.cf" in the
    // application folder (g_GlobalConfig.GetAppDir()), read once per process
    // on the first CreateFtdcTraderApi. No file: no front (every connect
    // stays silent); a bad file is logged and gives no front either: an API
    // object that finds no front then answers its connect with OnRspError
    // (request 0) naming the failure.
    static void EnsureApplicationFront();
    // Why the application front did not start, for the trader to say (GB2312);
    // empty when it started or there is no file. A file that did not read is
    // kept beside as "futures_front.cf.damaged-<time>" (DamagedFile.h).
    static std::string ApplicationFrontFailure();
    // Tests: drop the application front, so the next API object reads the file again.
    static void TEST_ResetApplicationFront();

    // The terminal's market for the application front, kept from before it
    // starts: each quote of a contract and the market's clock ("HH:MM:SS").
    // Any thread; they take the front's locks only.
    static void ApplicationQuote(const std::string& instrumentId, const FrontQuote& quote);
    static void ApplicationMarketTime(const std::string& time);
    // Told the application front's instruments once it runs (at once when
    // it already does), for the terminal to keep them quoted; empty: none.
    // Called without the front's locks held.
    using Watch = std::function<void(const std::vector<std::string>& instrumentIds)>;
    static void SetApplicationWatch(Watch watch);

private:
    std::shared_ptr<FrontCore> m_core;  // null when it did not start
    std::string m_error;
};

} // namespace FuturesSim
