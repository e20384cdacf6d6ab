#pragma once
// Trading loops and account data for the interface server's tests and for
// epif_host: the stock and futures trading loops behind their own message
// codes (THSTRADER_*, THOSTTRADER_*), playing two fixture accounts, and the
// account data they leave, found by account key as the interface loop reads
// it (TraderAccountAccess).
//
// The script: a login to the fixture server (stock) or front (futures)
// creates the account's data; the right account and password log it in,
// anything else fails with ScriptedTrading::BAD_LOGIN. A login elsewhere
// creates nothing. Logged in, every query answers the fixture records, a buy
// and a withdrawal succeed, a sell is refused with REFUSED_SELL, and the
// futures orders succeed. A request for an account that is not logged in
// fails with NOT_LOGGED_IN. Every call is counted; payloads go back to their
// pools, as the real loops do.
//
// Threads: the loops' handlers run on the sender's thread (the interface
// loop's); the counters and the accounts are guarded, any thread may read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ELThread.h"
#include "TraderAccountAccess.h"

namespace ScriptedTrading {
// Stock login texts: server, account, (unused), password.
inline const char* const STOCK_SERVER = "127.0.0.1:7708";
inline const char* const STOCK_ACCOUNT = "310000012345";
inline const char* const STOCK_PASSWORD = "135790";
// Futures login texts: front host, front port, broker, investor, password.
inline const char* const FUTURES_HOST = "127.0.0.1";
inline const char* const FUTURES_PORT = "41205";
inline const char* const FUTURES_BROKER = "9999";
inline const char* const FUTURES_INVESTOR = "880001";
inline const char* const FUTURES_PASSWORD = "246800";

inline const wchar_t* const BAD_LOGIN = L"账号或密码错误！";
inline const wchar_t* const REFUSED_SELL = L"可卖股份不足！";
inline const wchar_t* const NOT_LOGGED_IN = L"尚未登录！";
inline const wchar_t* const SETTLEMENT_TEXT = L"结算单 20240307：权益 1,000,000.00";
inline const wchar_t* const NOTICE_TEXT = L"今日交割：IF2412";

// The fixture records, their texts in code page 936 as the terminal's
// trading records hold them; raw futures records are filled with `seed + i`
// bytes.
std::string Gbk(const wchar_t* text);
THSZJ_t Funds();
std::vector<THSGP_t> Positions();
std::vector<THSDRWT_t> TodayOrders();
std::vector<THSCJ_t> TodayDeals();
std::vector<THSCJ_t> HistoryDeals();
std::vector<THSJGD_t> Settlements();
template <typename Raw>
Raw RawRecord(unsigned char seed)
{
    Raw r;
    for (std::size_t i = 0; i < sizeof(r.bytes); ++i)
        r.bytes[i] = static_cast<unsigned char>(seed + i);
    return r;
}
} // namespace ScriptedTrading

class ScriptedStockAccount final : public STraderAccountView
{
public:
    void GetFunds(THSZJ_t& funds) const override;
    void GetPositions(std::vector<THSGP_t>& positions) const override;
    void GetTodayOrders(std::vector<THSDRWT_t>& orders) const override;
    void GetTodayDeals(std::vector<THSCJ_t>& deals) const override;
    void GetHistoryDeals(std::vector<THSCJ_t>& deals) const override;
    void GetSettlements(std::vector<THSJGD_t>& lines) const override;
    std::wstring GetLastError() const override;

    void SetLastError(const std::wstring& text);
    std::atomic<bool> loggedIn{false};

private:
    mutable std::mutex m_mutex;
    std::wstring m_lastError;
};

class ScriptedFuturesAccount final : public FTraderAccountView
{
public:
    void GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const override;
    void GetTradingAccount(CThostFtdcTradingAccountField& out) const override;
    void GetInvestor(CThostFtdcInvestorField& out) const override;
    void GetMarginRate(CThostFtdcInstrumentMarginRateField& out) const override;
    void GetCommissionRate(CThostFtdcInstrumentCommissionRateField& out) const override;
    void GetInstrument(CThostFtdcInstrumentField& out) const override;
    void GetOrders(std::vector<CThostFtdcOrderField>& out) const override;
    void GetTrades(std::vector<CThostFtdcTradeField>& out) const override;
    void GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const override;
    void GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const override;
    std::wstring GetSettlementInfo() const override;
    std::wstring GetNotice() const override;
    std::wstring GetLastError() const override;

    void SetLastError(const std::wstring& text);
    std::atomic<bool> loggedIn{false};

private:
    mutable std::mutex m_mutex;
    std::wstring m_lastError;
};

class ScriptedTraderAccounts final : public TraderAccountAccess
{
public:
    const STraderAccountView* FindStock(uint32_t key) const override;
    const FTraderAccountView* FindFutures(uint32_t key) const override;

    // Get-or-create, as a connector registers an account at its login.
    ScriptedStockAccount& StockData(uint32_t key);
    ScriptedFuturesAccount& FuturesData(uint32_t key);
    ScriptedStockAccount* FindStockData(uint32_t key) const;
    ScriptedFuturesAccount* FindFuturesData(uint32_t key) const;

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, std::unique_ptr<ScriptedStockAccount>> m_stock;
    std::map<uint32_t, std::unique_ptr<ScriptedFuturesAccount>> m_futures;
};

// One of the two trading loops; handles only what is sent to it.
class ScriptedTraderLoop final : public ELThread
{
public:
    ScriptedTraderLoop(ScriptedTraderAccounts& accounts, bool futures) : m_accounts(accounts), m_futures(futures) {}
    ~ScriptedTraderLoop() override;

    bool HandleMessage(ELThreadMessage& message) override;
    // Runs before each message is handled, on the handling thread (a test
    // holds the interface loop there). Before the first message.
    void SetHold(std::function<void(int code)> hold);

    struct Call
    {
        int code;
        int value;
    };
    std::vector<Call> Calls() const;
    std::size_t CallCount() const;
    void ClearCalls();

private:
    bool handleStock(int code, int value, void* data);
    bool handleFutures(int code, int value, void* data);

    ScriptedTraderAccounts& m_accounts;
    const bool m_futures;
    mutable std::mutex m_mutex;
    std::function<void(int code)> m_hold;  // guarded by m_mutex
    std::vector<Call> m_calls;
};
