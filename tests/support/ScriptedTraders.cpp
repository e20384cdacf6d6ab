#include "ScriptedTraders.h"

#include "CodePage.h"
#include "EPIFPayloadPools.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"

namespace ScriptedTrading {

std::string Gbk(const wchar_t* text) { return CodePage::WideToGBK(text); }

THSZJ_t Funds()
{
    THSZJ_t f;
    f.value1 = 1000000.5;
    f.value2 = 250000.25;
    f.value3 = 750000.25;
    f.value4 = 12.5;
    f.value5 = 1250000.75;
    return f;
}

std::vector<THSGP_t> Positions()
{
    THSGP_t a;
    a.text1 = "600000";
    a.text2 = Gbk(L"浦发银行");
    a.int1 = 1000;
    a.int2 = 800;
    a.int3 = 200;
    a.value1 = 10.25;
    a.value2 = 10250.0;
    a.text3 = "A123456789";
    a.text4 = Gbk(L"上海A股");
    THSGP_t b = a;
    b.text1 = "000001";
    b.text2 = Gbk(L"平安银行");
    b.int1 = 500;
    b.text4 = Gbk(L"深圳A股");
    return {a, b};
}

std::vector<THSDRWT_t> TodayOrders()
{
    THSDRWT_t o;
    o.text1 = "09:31:02";
    o.text2 = "600000";
    o.text3 = Gbk(L"浦发银行");
    o.text4 = Gbk(L"买入");
    o.text5 = Gbk(L"已成");
    o.value1 = 10.2;
    o.int1 = 300;
    o.int2 = 300;
    o.value2 = 10.19;
    o.text6 = "1001";
    o.text7 = "A123456789";
    o.text8 = Gbk(L"限价");
    o.text9 = "";
    o.int3 = 1;
    o.text10 = Gbk(L"正常");
    return {o};
}

std::vector<THSCJ_t> TodayDeals()
{
    THSCJ_t d;
    d.int1 = 20240307;
    d.text1 = "09:31:05";
    d.text2 = "600000";
    d.text3 = Gbk(L"浦发银行");
    d.text4 = Gbk(L"买入");
    d.int2 = 300;
    d.value1 = 10.19;
    d.value2 = 3057.0;
    d.text5 = "1001";
    d.text6 = "C0001";
    d.int3 = 1;
    d.int4 = 0;
    d.text7 = "A123456789";
    d.value3 = 5.0;
    d.value4 = 0.0;
    d.value5 = 0.06;
    d.int5 = 7;
    d.value6 = 3062.06;
    d.text8 = "today";
    return {d};
}

std::vector<THSCJ_t> HistoryDeals()
{
    std::vector<THSCJ_t> deals = TodayDeals();
    deals[0].int1 = 20240301;
    deals[0].text8 = "history";
    THSCJ_t second = deals[0];
    second.int1 = 20240304;
    second.text4 = Gbk(L"卖出");
    deals.push_back(second);
    return deals;
}

std::vector<THSJGD_t> Settlements()
{
    THSJGD_t s;
    s.int1 = 20240305;
    s.text1 = "600000";
    s.text2 = Gbk(L"浦发银行");
    s.text3 = Gbk(L"证券买入");
    s.text4 = "A123456789";
    s.int2 = 200;
    s.value1 = 10.05;
    s.value2 = 2010.0;
    s.text5 = "C0002";
    s.value3 = 5.0;
    s.value4 = 0.0;
    s.value5 = 0.04;
    s.value6 = 2015.04;
    s.text6 = Gbk(L"人民币");
    s.value7 = 997984.96;
    THSJGD_t t = s;
    t.int1 = 20240306;
    t.value7 = 995000.0;
    return {s, t};
}

} // namespace ScriptedTrading

namespace {

template <typename T>
void scriptedGiveBack(void* data)
{
    if (data != nullptr)
        EPIFPool<T>().Release(static_cast<T*>(data));
}

// Gives a trading payload back to its pool, whichever it is.
void scriptedRelease(int code, void* data)
{
    switch (code) {
    case THSTRADER_LOGIN: scriptedGiveBack<STraderLoginRequest>(data); break;
    case THSTRADER_REQUIRE_CJ:
    case THSTRADER_REQUIRE_JGD: scriptedGiveBack<STraderDateRangeRequest>(data); break;
    case THSTRADER_BUY:
    case THSTRADER_SELL: scriptedGiveBack<STraderOrderRequest>(data); break;
    case THSTRADER_WITHDRAW: scriptedGiveBack<STraderWithdrawRequest>(data); break;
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

void ScriptedStockAccount::GetFunds(THSZJ_t& funds) const { funds = ScriptedTrading::Funds(); }
void ScriptedStockAccount::GetPositions(std::vector<THSGP_t>& positions) const { positions = ScriptedTrading::Positions(); }
void ScriptedStockAccount::GetTodayOrders(std::vector<THSDRWT_t>& orders) const { orders = ScriptedTrading::TodayOrders(); }
void ScriptedStockAccount::GetTodayDeals(std::vector<THSCJ_t>& deals) const { deals = ScriptedTrading::TodayDeals(); }
void ScriptedStockAccount::GetHistoryDeals(std::vector<THSCJ_t>& deals) const { deals = ScriptedTrading::HistoryDeals(); }
void ScriptedStockAccount::GetSettlements(std::vector<THSJGD_t>& lines) const { lines = ScriptedTrading::Settlements(); }
std::wstring ScriptedStockAccount::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}
void ScriptedStockAccount::SetLastError(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
}

void ScriptedFuturesAccount::GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const
{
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

const STraderAccountView* ScriptedTraderAccounts::FindStock(uint32_t key) const { return FindStockData(key); }
const FTraderAccountView* ScriptedTraderAccounts::FindFutures(uint32_t key) const { return FindFuturesData(key); }

ScriptedStockAccount& ScriptedTraderAccounts::StockData(uint32_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_stock[key];
    if (!slot)
        slot = std::make_unique<ScriptedStockAccount>();
    return *slot;
}

ScriptedFuturesAccount& ScriptedTraderAccounts::FuturesData(uint32_t key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_futures[key];
    if (!slot)
        slot = std::make_unique<ScriptedFuturesAccount>();
    return *slot;
}

ScriptedStockAccount* ScriptedTraderAccounts::FindStockData(uint32_t key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_stock.find(key);
    return it == m_stock.end() ? nullptr : it->second.get();
}

ScriptedFuturesAccount* ScriptedTraderAccounts::FindFuturesData(uint32_t key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_futures.find(key);
    return it == m_futures.end() ? nullptr : it->second.get();
}

ScriptedTraderLoop::~ScriptedTraderLoop()
{
    if (IsRunning())
        Stop();
}

bool ScriptedTraderLoop::HandleMessage(ELThreadMessage& message)
{
    std::function<void(int)> hold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hold = m_hold;
    }
    if (hold)
        hold(message.code);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({message.code, message.value});
    }
    const bool ok = m_futures ? handleFutures(message.code, message.value, message.data)
                              : handleStock(message.code, message.value, message.data);
    scriptedRelease(message.code, message.data);
    return ok;
}

bool ScriptedTraderLoop::handleStock(int code, int value, void* data)
{
    if (code == THSTRADER_LOGIN) {
        const auto* login = static_cast<const STraderLoginRequest*>(data);
        if (login->texts[0] != ScriptedTrading::STOCK_SERVER)
            return false;  // no server, no account data
        ScriptedStockAccount& account =
            m_accounts.StockData(GlobalConfigHolder::STraderAccountID(login->texts[0], login->texts[1]));
        const bool ok = login->texts[1] == ScriptedTrading::STOCK_ACCOUNT && login->texts[3] == ScriptedTrading::STOCK_PASSWORD;
        account.loggedIn = ok;
        account.SetLastError(ok ? L"" : ScriptedTrading::BAD_LOGIN);
        return ok;
    }
    ScriptedStockAccount* account = m_accounts.FindStockData(static_cast<uint32_t>(value));
    if (account == nullptr)
        return false;
    if (!account->loggedIn) {
        account->SetLastError(ScriptedTrading::NOT_LOGGED_IN);
        return false;
    }
    switch (code) {
    case THSTRADER_LOGOUT:
        account->loggedIn = false;
        return true;
    case THSTRADER_SELL:
        account->SetLastError(ScriptedTrading::REFUSED_SELL);
        return false;
    case THSTRADER_REQUIRE_ZJGP:
    case THSTRADER_REQUIRE_DRWT:
    case THSTRADER_REQUIRE_CJ:
    case THSTRADER_REQUIRE_JGD:
    case THSTRADER_BUY:
    case THSTRADER_WITHDRAW:
        account->SetLastError(L"");
        return true;
    default:
        return false;
    }
}

bool ScriptedTraderLoop::handleFutures(int code, int value, void* data)
{
    if (code == THOSTTRADER_LOGIN) {
        const auto* login = static_cast<const FTraderLoginRequest*>(data);
        if (login->texts[0] != ScriptedTrading::FUTURES_HOST || login->texts[1] != ScriptedTrading::FUTURES_PORT)
            return false;
        ScriptedFuturesAccount& account = m_accounts.FuturesData(
            GlobalConfigHolder::FTraderAccountID(login->texts[0], login->texts[2], login->texts[3]));
        const bool ok = login->texts[2] == ScriptedTrading::FUTURES_BROKER && login->texts[3] == ScriptedTrading::FUTURES_INVESTOR &&
                        login->texts[4] == ScriptedTrading::FUTURES_PASSWORD;
        account.loggedIn = ok;
        account.SetLastError(ok ? L"" : ScriptedTrading::BAD_LOGIN);
        return ok;
    }
    ScriptedFuturesAccount* account = m_accounts.FindFuturesData(static_cast<uint32_t>(value));
    if (account == nullptr)
        return false;
    if (!account->loggedIn) {
        account->SetLastError(ScriptedTrading::NOT_LOGGED_IN);
        return false;
    }
    if (code == THOSTTRADER_LOGOUT)
        account->loggedIn = false;
    account->SetLastError(L"");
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
