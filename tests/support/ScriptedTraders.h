#pragma once
// Trading loops and account data for the interface server's tests and for
// epif_host. The futures trading loop (THOSTTRADER_*) is scripted, playing
// one fixture account; the stock trading requests (THSTRADER_*) go on to the
// real stock trading loop, whose account data the program's registry keeps.
// The accounts are found by account key as the interface loop reads them
// (TraderAccountAccess): stock ones in g_GlobalConfig, futures ones here.
//
// The futures script: a login to the fixture front creates the account's
// data; the right broker, investor and password log it in, anything else
// fails with ScriptedTrading::BAD_LOGIN. A login elsewhere creates nothing.
// Logged in, every query answers the fixture records and the orders
// succeed. A request for an account that is not logged in fails with
// NOT_LOGGED_IN. Every call of either loop is counted; payloads go back to
// their pools, as the real loops do.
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
// Futures login texts: front host, front port, broker, investor, password.
inline const char* const FUTURES_HOST = "127.0.0.1";
inline const char* const FUTURES_PORT = "41205";
inline const char* const FUTURES_BROKER = "9999";
inline const char* const FUTURES_INVESTOR = "880001";
inline const char* const FUTURES_PASSWORD = "246800";

inline const wchar_t* const BAD_LOGIN = L"账号或密码错误！";
inline const wchar_t* const NOT_LOGGED_IN = L"尚未登录！";
inline const wchar_t* const SETTLEMENT_TEXT = L"结算单 20240307：权益 1,000,000.00";
inline const wchar_t* const NOTICE_TEXT = L"今日交割：IF2412";

// Raw futures records are filled with `seed + i` bytes.
template <typename Raw>
Raw RawRecord(unsigned char seed)
{
    Raw r;
    for (std::size_t i = 0; i < sizeof(r); ++i)
        reinterpret_cast<unsigned char*>(&r)[i] = static_cast<unsigned char>(seed + i);
    return r;
}
} // namespace ScriptedTrading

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
    // The stock trading loop's account data, in the program's registry.
    const STraderAccountView* FindStock(uint32_t key) const override;
    const FTraderAccountView* FindFutures(uint32_t key) const override;

    // Get-or-create, as a connector registers an account at its login.
    ScriptedFuturesAccount& FuturesData(uint32_t key);
    ScriptedFuturesAccount* FindFuturesData(uint32_t key) const;

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, std::unique_ptr<ScriptedFuturesAccount>> m_futures;
};

// One of the two trading loops; handles only what is sent to it. With a
// stock loop it passes every message on to it (which gives the payload
// back); without, it plays the futures account.
class ScriptedTraderLoop final : public ELThread
{
public:
    ScriptedTraderLoop(ScriptedTraderAccounts& accounts, ELThread* stockLoop)
        : m_accounts(accounts), m_stockLoop(stockLoop)
    {
    }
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
    bool handleFutures(int code, int value, void* data);

    ScriptedTraderAccounts& m_accounts;
    ELThread* const m_stockLoop;  // not owned
    mutable std::mutex m_mutex;
    std::function<void(int code)> m_hold;  // guarded by m_mutex
    std::vector<Call> m_calls;
};
