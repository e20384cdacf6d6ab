#pragma once
// One futures account's session with the broker's trader API: owns one
// CThostFtdcTraderApi object, logs in, sends orders, cancels and queries.
// Every request but the action waits up to 20,000 ms for its callbacks (an
// insert for the front's answer or its first order return, so a refusal
// fails it with the broker's text); results and the error text of a failure
// land in the account's DVFTraderAccountData.
//
// Threads: the request operations on one thread at a time (the futures
// trading loop's caller, under its handler lock); the callbacks on the API's
// thread. A waiting request is completed only by a callback carrying its
// own request id (a connect only by OnFrontConnected); other callbacks store
// their records and wake nobody. Not copyable.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "FuturesTraderApi.h"

class DVFTraderAccountData;

class DVTHostTraderSpi final : public CThostFtdcTraderSpi
{
public:
    // Makes the API object of one login; the session releases it.
    using ApiFactory = std::function<CThostFtdcTraderApi*()>;

    static constexpr int WAIT_MILLISECONDS = 20000;

    explicit DVTHostTraderSpi(ApiFactory factory);
    // Releases the API object (its thread joined) without a logout.
    ~DVTHostTraderSpi() override;
    DVTHostTraderSpi(const DVTHostTraderSpi&) = delete;
    DVTHostTraderSpi& operator=(const DVTHostTraderSpi&) = delete;

    // The account key, non-zero, on success; 0 on failure with the reason as
    // the account's last error. A text too long for its field is refused
    // before anything is sent. The password goes into the login record only,
    // which is wiped once the API has it.
    int Login(const std::string& host, const std::string& port, const std::string& broker,
              const std::string& investor, const std::string& password);
    // Nothing without an API object; else releases it after the response or
    // the wait, and clears the logged-in flag.
    void Logout();

    // No wait: true once the API has queued the request.
    bool OrderInsert(const std::string& instrument, char direction, char offsetFlag, char hedgeFlag,
                     double price, int volume);
    // `order` is the BrokerOrderSeq of an order of the latest order query.
    bool OrderAction(int order);

    bool QryMaxOrderVolume(const std::string& instrument, char direction, char offsetFlag, char hedgeFlag);
    bool QryOrder();
    bool QryTrade();
    bool QryInvestorPosition();
    bool QryTradingAccount();
    bool QryInvestor();
    bool QryInstrumentMarginRate(const std::string& instrument, char hedgeFlag);
    bool QryInstrumentCommissionRate(const std::string& instrument);
    bool QryInstrument(const std::string& instrument);
    bool QrySettlementInfo(const std::string& tradingDay);
    bool QryInvestorPositionDetail();
    bool QryNotice();

    bool IsLoggedIn() const { return m_loggedIn.load(); }
    bool TEST_HasApi() const { return m_api != nullptr; }
    // Every wait of every session lasts this long; 0 restores 20,000 ms.
    static void TEST_SetWaitMilliseconds(int milliseconds);
    // Called by every session as a wait begins, with the session's mutex
    // held (so a callback it lets go arrives while the requester waits); it
    // must not call the session. Set while no session waits; empty: none.
    static void TEST_OnWaitBegins(std::function<void()> hook);

    void OnFrontConnected() override;
    void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int requestId,
                        bool isLast) override;
    void OnRspUserLogout(CThostFtdcUserLogoutField* logout, CThostFtdcRspInfoField* info, int requestId,
                         bool isLast) override;
    void OnRspOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info, int requestId,
                          bool isLast) override;
    void OnRspOrderAction(CThostFtdcInputOrderActionField* action, CThostFtdcRspInfoField* info, int requestId,
                          bool isLast) override;
    void OnRspQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* volume, CThostFtdcRspInfoField* info,
                                  int requestId, bool isLast) override;
    void OnRspQryOrder(CThostFtdcOrderField* order, CThostFtdcRspInfoField* info, int requestId,
                       bool isLast) override;
    void OnRspQryTrade(CThostFtdcTradeField* trade, CThostFtdcRspInfoField* info, int requestId,
                       bool isLast) override;
    void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* position, CThostFtdcRspInfoField* info,
                                  int requestId, bool isLast) override;
    void OnRspQryTradingAccount(CThostFtdcTradingAccountField* account, CThostFtdcRspInfoField* info,
                                int requestId, bool isLast) override;
    void OnRspQryInvestor(CThostFtdcInvestorField* investor, CThostFtdcRspInfoField* info, int requestId,
                          bool isLast) override;
    void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* rate, CThostFtdcRspInfoField* info,
                                      int requestId, bool isLast) override;
    void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* rate,
                                          CThostFtdcRspInfoField* info, int requestId, bool isLast) override;
    void OnRspQryInstrument(CThostFtdcInstrumentField* instrument, CThostFtdcRspInfoField* info, int requestId,
                            bool isLast) override;
    void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* settlement, CThostFtdcRspInfoField* info,
                                int requestId, bool isLast) override;
    void OnRspQryInvestorPositionDetail(CThostFtdcInvestorPositionDetailField* detail,
                                        CThostFtdcRspInfoField* info, int requestId, bool isLast) override;
    void OnRspQryNotice(CThostFtdcNoticeField* notice, CThostFtdcRspInfoField* info, int requestId,
                        bool isLast) override;
    void OnRspError(CThostFtdcRspInfoField* info, int requestId, bool isLast) override;
    void OnErrRtnOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info) override;
    void OnRtnOrder(CThostFtdcOrderField* order) override;

private:
    // What the requester waits for; guarded by m_mutex.
    struct Waiting
    {
        bool active = false;   // a requester armed it and has not given up
        bool connect = false;  // waits for OnFrontConnected, not a response
        int requestId = 0;
        bool done = false;
        bool response = false;  // the success of the latest matching response
    };
    enum class Notify { ALWAYS, ON_LAST };
    // What a query fills in the account data; only the answers to the
    // latest query of a kind are stored, so a stale or repeated answer
    // cannot add rows to the list a later query refilled.
    enum Result {
        NO_RESULT,
        MAX_ORDER_VOLUME,
        ORDERS,
        TRADES,
        POSITIONS,
        TRADING_ACCOUNT,
        INVESTOR,
        MARGIN_RATE,
        COMMISSION_RATE,
        INSTRUMENT,
        SETTLEMENT,
        POSITION_DETAILS,
        NOTICE,
        RESULT_COUNT
    };

    bool checkConnected();
    bool refuseInput();
    void setLastError(const std::wstring& text);
    // Arms the wait for `requestId` (0: the front's connection), the latest
    // query of its kind.
    void arm(int requestId, bool connect, Result result = NO_RESULT);
    // Waits for the armed request; false on time-out. Disarms it either way.
    bool waitArmed(bool& response);
    // The API call's result, then the armed request's completion.
    bool waitResponse(int result);
    // `clear` empties the result the request refills, once the request is
    // the latest of its kind: a late answer to the one before is dropped,
    // not stored into the emptied result.
    template <typename Record, typename Call>
    bool sendAndWait(Record& record, Call call, Result result, void (DVFTraderAccountData::*clear)() = nullptr);
    // A query naming only the session's broker and investor.
    template <typename Record, typename Call>
    bool queryAccount(Call call, Result result, void (DVFTraderAccountData::*clear)());
    // A callback's error test, store and completion, under m_mutex.
    template <typename Record, typename Store>
    void respond(Record* record, CThostFtdcRspInfoField* info, int requestId, bool isLast, Notify notify,
                 Result result, Store store);
    bool completesLocked(int requestId) const;

    // Constant after construction.
    const ApiFactory m_factory;

    // Requesting thread only.
    int m_requestId = 0;
    CThostFtdcTraderApi* m_api = nullptr;
    std::string m_host;
    std::string m_port;
    std::string m_broker;
    std::string m_investor;
    std::atomic<bool> m_loggedIn{false};

    std::mutex m_mutex;
    std::condition_variable m_condition;
    Waiting m_waiting;                         // guarded by m_mutex
    int m_latest[RESULT_COUNT] = {};           // request ids; guarded by m_mutex
    // Written by the requester under m_mutex, read there or under m_mutex.
    DVFTraderAccountData* m_account = nullptr;
};
