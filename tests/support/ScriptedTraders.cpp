/*
 * Handles trading messages either by playing a scripted futures account or by passing them to a
 * stock loop, and records the calls in both cases. HandleMessage runs the hold, logs the call,
 * then forwards it or lets handleFutures decide the result and gives the payload back.
 * handleFutures changes just an account's login flag and error text; the record getters return
 * fixed byte patterns whatever was asked. Accounts are created at a login and found by key
 * afterwards. The loop, the account map and each account's error text have mutexes of their own.
 */
#include "ScriptedTraders.h"

#include "DVSTraderAccountData.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"

namespace {

// The void pointer carries no type, so T has to be the type whose pool the payload came from. Null
// means there is nothing to give back.
template <typename T>
void scriptedGiveBack(void* data)
{
    if (data != nullptr)
        EPIFPool<T>().Release(static_cast<T*>(data));
}

// Gives a trading payload back to its pool, whichever it is.
void scriptedRelease(int code, void* data)
{
    // The message code alone tells the payload's type. A new code that carries a pooled payload
    // needs a case here, or the default leaves it out of its pool.
    switch (code) {
    case THOSTTRADER_LOGIN: scriptedGiveBack<FTraderLoginRequest>(data); break;
    case THOSTTRADER_ORDER_INSERT: scriptedGiveBack<FTraderOrderInsertRequest>(data); break;
    case THOSTTRADER_ORDER_ACTION: scriptedGiveBack<FTraderOrderActionRequest>(data); break;
    case THOSTTRADER_QRY_MAXORDERVOLUME: scriptedGiveBack<FTraderMaxVolumeRequest>(data); break;
    case THOSTTRADER_QRY_INSTRUMENTMARGINRATE:
    case THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE:
    case THOSTTRADER_QRY_INSTRUMENT: scriptedGiveBack<FTraderInstrumentRequest>(data); break;
    case THOSTTRADER_QRY_SETTLEMENTINFO: scriptedGiveBack<FTraderSettlementRequest>(data); break;
    default: break;  // the data word is a handle
    }
}

} // namespace

void ScriptedFuturesAccount::GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const
{
    // Seed 5 fills the record with 5, 6, 7 and so on, wrapping from 255 to 0. The seeds in these
    // getters all differ, so a record returned for the wrong query shows in its first byte.
    out = ScriptedTrading::RawRecord<CThostFtdcQueryMaxOrderVolumeField>(5);
}
void ScriptedFuturesAccount::GetTradingAccount(CThostFtdcTradingAccountField& out) const
{
    out = ScriptedTrading::RawRecord<CThostFtdcTradingAccountField>(9);
}
void ScriptedFuturesAccount::GetInvestor(CThostFtdcInvestorField& out) const
{
    out = ScriptedTrading::RawRecord<CThostFtdcInvestorField>(10);
}
void ScriptedFuturesAccount::GetMarginRate(CThostFtdcInstrumentMarginRateField& out) const
{
    out = ScriptedTrading::RawRecord<CThostFtdcInstrumentMarginRateField>(12);
}
void ScriptedFuturesAccount::GetCommissionRate(CThostFtdcInstrumentCommissionRateField& out) const
{
    out = ScriptedTrading::RawRecord<CThostFtdcInstrumentCommissionRateField>(13);
}
void ScriptedFuturesAccount::GetInstrument(CThostFtdcInstrumentField& out) const
{
    out = ScriptedTrading::RawRecord<CThostFtdcInstrumentField>(14);
}
void ScriptedFuturesAccount::GetOrders(std::vector<CThostFtdcOrderField>& out) const
{
    // Two records, beginning with bytes 6 and 60, so both the count and the order can be checked.
    out = {ScriptedTrading::RawRecord<CThostFtdcOrderField>(6), ScriptedTrading::RawRecord<CThostFtdcOrderField>(60)};
}
void ScriptedFuturesAccount::GetTrades(std::vector<CThostFtdcTradeField>& out) const
{
    out = {ScriptedTrading::RawRecord<CThostFtdcTradeField>(7)};
}
void ScriptedFuturesAccount::GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const
{
    out = {ScriptedTrading::RawRecord<CThostFtdcInvestorPositionField>(8), ScriptedTrading::RawRecord<CThostFtdcInvestorPositionField>(80)};
}
void ScriptedFuturesAccount::GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const
{
    out = {ScriptedTrading::RawRecord<CThostFtdcInvestorPositionDetailField>(16)};
}
std::wstring ScriptedFuturesAccount::GetSettlementInfo() const { return ScriptedTrading::SETTLEMENT_TEXT; }
std::wstring ScriptedFuturesAccount::GetNotice() const { return ScriptedTrading::NOTICE_TEXT; }
std::wstring ScriptedFuturesAccount::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}
void ScriptedFuturesAccount::SetLastError(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
}

const STraderAccountView* ScriptedTraderAccounts::FindStock(uint32_t key) const
{
    return g_GlobalConfig.GetSTraderAccountData(key);
}
const FTraderAccountView* ScriptedTraderAccounts::FindFutures(uint32_t key) const { return FindFuturesData(key); }

ScriptedFuturesAccount& ScriptedTraderAccounts::FuturesData(uint32_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_futures[key];
    // The map holds pointers and nothing erases them, so the returned reference stays valid after
    // the lock is gone and while other accounts are added.
    if (!slot)
        slot = std::make_unique<ScriptedFuturesAccount>();
    return *slot;
}

ScriptedFuturesAccount* ScriptedTraderAccounts::FindFuturesData(uint32_t key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_futures.find(key);
    return it == m_futures.end() ? nullptr : it->second.get();
}

ScriptedTraderLoop::~ScriptedTraderLoop()
{
    // Stops the loop here because the base destructor runs only after the mutex, hold and call
    // list that HandleMessage uses are destroyed.
    if (IsRunning())
        Stop();
}

bool ScriptedTraderLoop::HandleMessage(ELThreadMessage& message)
{
    std::function<void(int)> hold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that the hold runs without the mutex; a hold that blocks then does not block
        // Calls() or CallCount() on other threads.
        hold = m_hold;
    }
    if (hold)
        hold(message.code);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged after the hold and before the handling, so a message being held is not counted
        // yet, while one that fails is.
        m_calls.push_back({message.code, message.value});
    }
    // The stock loop takes over the payload, so this path returns before scriptedRelease, which
    // would give it back a second time.
    if (m_stockLoop != nullptr)
        return m_stockLoop->SendMessage(message.code, message.value, message.data);  // its payload now
    const bool ok = handleFutures(message.code, message.value, message.data);
    // Released only now, since handleFutures reads the login texts from the payload.
    scriptedRelease(message.code, message.data);
    return ok;
}

bool ScriptedTraderLoop::handleFutures(int code, int value, void* data)
{
    if (code == THOSTTRADER_LOGIN) {
        const auto* login = static_cast<const FTraderLoginRequest*>(data);
        if (login->texts[0] != ScriptedTrading::FUTURES_HOST || login->texts[1] != ScriptedTrading::FUTURES_PORT)
            return false;
        // The account is created before the credentials are checked, so a failed login has a place
        // for its error text. The password is not part of the key: a wrong one for a logged-in
        // account finds that same account and logs it out.
        ScriptedFuturesAccount& account = m_accounts.FuturesData(
            GlobalConfigHolder::FTraderAccountID(login->texts[0], login->texts[2], login->texts[3]));
        const bool ok = login->texts[2] == ScriptedTrading::FUTURES_BROKER && login->texts[3] == ScriptedTrading::FUTURES_INVESTOR &&
                        login->texts[4] == ScriptedTrading::FUTURES_PASSWORD;
        account.loggedIn = ok;
        account.SetLastError(ok ? L"" : ScriptedTrading::BAD_LOGIN);
        return ok;
    }
    ScriptedFuturesAccount* account = m_accounts.FindFuturesData(static_cast<uint32_t>(value));
    // With no account there is nowhere to store an error text, so the caller gets just false.
    if (account == nullptr)
        return false;
    if (!account->loggedIn) {
        account->SetLastError(ScriptedTrading::NOT_LOGGED_IN);
        return false;
    }
    if (code == THOSTTRADER_LOGOUT)
        account->loggedIn = false;
    account->SetLastError(L"");
    // A range test, which relies on the codes from logout to the notice query being numbered
    // without foreign codes between them. A logout passes too and returns true.
    return code >= THOSTTRADER_LOGOUT && code <= THOSTTRADER_QRY_NOTICE;
}

void ScriptedTraderLoop::SetHold(std::function<void(int code)> hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = std::move(hold);
}

std::vector<ScriptedTraderLoop::Call> ScriptedTraderLoop::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::size_t ScriptedTraderLoop::CallCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls.size();
}

void ScriptedTraderLoop::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}
