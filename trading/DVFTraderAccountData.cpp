#include "DVFTraderAccountData.h"

namespace {

using WriteLock = std::unique_lock<std::shared_mutex>;
using ReadLock = std::shared_lock<std::shared_mutex>;

template <typename T>
void setFuturesResult(std::shared_mutex& lock, T& target, const T& value)
{
    WriteLock guard(lock);
    target = value;
}

template <typename T>
void getFuturesResult(std::shared_mutex& lock, const T& source, T& out)
{
    ReadLock guard(lock);
    out = source;
}

template <typename T>
void clearFuturesResult(std::shared_mutex& lock, T& target)
{
    WriteLock guard(lock);
    target.clear();
}

template <typename T>
void addFuturesResult(std::shared_mutex& lock, std::vector<T>& list, const T& record)
{
    WriteLock guard(lock);
    list.push_back(record);
}

void appendFuturesText(std::shared_mutex& lock, std::wstring& target, const std::wstring& text)
{
    WriteLock guard(lock);
    target += text;
}

} // namespace

void DVFTraderAccountData::SetMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField& record)
{
    setFuturesResult(m_maxOrderVolumeLock, m_maxOrderVolume, record);
}
void DVFTraderAccountData::GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const
{
    getFuturesResult(m_maxOrderVolumeLock, m_maxOrderVolume, out);
}
void DVFTraderAccountData::SetTradingAccount(const CThostFtdcTradingAccountField& record)
{
    setFuturesResult(m_tradingAccountLock, m_tradingAccount, record);
}
void DVFTraderAccountData::GetTradingAccount(CThostFtdcTradingAccountField& out) const
{
    getFuturesResult(m_tradingAccountLock, m_tradingAccount, out);
}
void DVFTraderAccountData::SetInvestor(const CThostFtdcInvestorField& record)
{
    setFuturesResult(m_investorLock, m_investor, record);
}
void DVFTraderAccountData::GetInvestor(CThostFtdcInvestorField& out) const
{
    getFuturesResult(m_investorLock, m_investor, out);
}
void DVFTraderAccountData::SetMarginRate(const CThostFtdcInstrumentMarginRateField& record)
{
    setFuturesResult(m_marginRateLock, m_marginRate, record);
}
void DVFTraderAccountData::GetMarginRate(CThostFtdcInstrumentMarginRateField& out) const
{
    getFuturesResult(m_marginRateLock, m_marginRate, out);
}
void DVFTraderAccountData::SetCommissionRate(const CThostFtdcInstrumentCommissionRateField& record)
{
    setFuturesResult(m_commissionRateLock, m_commissionRate, record);
}
void DVFTraderAccountData::GetCommissionRate(CThostFtdcInstrumentCommissionRateField& out) const
{
    getFuturesResult(m_commissionRateLock, m_commissionRate, out);
}
void DVFTraderAccountData::SetInstrument(const CThostFtdcInstrumentField& record)
{
    setFuturesResult(m_instrumentLock, m_instrument, record);
}
void DVFTraderAccountData::GetInstrument(CThostFtdcInstrumentField& out) const
{
    getFuturesResult(m_instrumentLock, m_instrument, out);
}

void DVFTraderAccountData::ClearPositions() { clearFuturesResult(m_positionsLock, m_positions); }
void DVFTraderAccountData::AddPosition(const CThostFtdcInvestorPositionField& record)
{
    addFuturesResult(m_positionsLock, m_positions, record);
}
void DVFTraderAccountData::GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const
{
    getFuturesResult(m_positionsLock, m_positions, out);
}
void DVFTraderAccountData::ClearOrders() { clearFuturesResult(m_ordersLock, m_orders); }
void DVFTraderAccountData::AddOrder(const CThostFtdcOrderField& record)
{
    addFuturesResult(m_ordersLock, m_orders, record);
}
void DVFTraderAccountData::GetOrders(std::vector<CThostFtdcOrderField>& out) const
{
    getFuturesResult(m_ordersLock, m_orders, out);
}
void DVFTraderAccountData::ClearTrades() { clearFuturesResult(m_tradesLock, m_trades); }
void DVFTraderAccountData::AddTrade(const CThostFtdcTradeField& record)
{
    addFuturesResult(m_tradesLock, m_trades, record);
}
void DVFTraderAccountData::GetTrades(std::vector<CThostFtdcTradeField>& out) const
{
    getFuturesResult(m_tradesLock, m_trades, out);
}
void DVFTraderAccountData::ClearPositionDetails() { clearFuturesResult(m_positionDetailsLock, m_positionDetails); }
void DVFTraderAccountData::AddPositionDetail(const CThostFtdcInvestorPositionDetailField& record)
{
    addFuturesResult(m_positionDetailsLock, m_positionDetails, record);
}
void DVFTraderAccountData::GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const
{
    getFuturesResult(m_positionDetailsLock, m_positionDetails, out);
}

bool DVFTraderAccountData::FindOrder(int order, CThostFtdcOrderField& out) const
{
    ReadLock guard(m_ordersLock);
    for (const CThostFtdcOrderField& record : m_orders) {
        if (record.BrokerOrderSeq == order) {
            out = record;
            return true;
        }
    }
    return false;
}

void DVFTraderAccountData::ClearSettlementInfo() { clearFuturesResult(m_settlementInfoLock, m_settlementInfo); }
void DVFTraderAccountData::AppendSettlementInfo(const std::wstring& text)
{
    appendFuturesText(m_settlementInfoLock, m_settlementInfo, text);
}
std::wstring DVFTraderAccountData::GetSettlementInfo() const
{
    ReadLock guard(m_settlementInfoLock);
    return m_settlementInfo;
}
void DVFTraderAccountData::ClearNotice() { clearFuturesResult(m_noticeLock, m_notice); }
void DVFTraderAccountData::AppendNotice(const std::wstring& text) { appendFuturesText(m_noticeLock, m_notice, text); }
std::wstring DVFTraderAccountData::GetNotice() const
{
    ReadLock guard(m_noticeLock);
    return m_notice;
}

void DVFTraderAccountData::SetLastError(const std::wstring& text)
{
    std::lock_guard<std::mutex> guard(m_lastErrorMutex);
    m_lastError = text;
}
std::wstring DVFTraderAccountData::GetLastError() const
{
    std::lock_guard<std::mutex> guard(m_lastErrorMutex);
    return m_lastError;
}
