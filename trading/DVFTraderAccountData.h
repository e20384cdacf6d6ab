#pragma once
// One futures trading account's holder of the latest results of each query
// kind and of the last error text. The session's callbacks write it on the
// trader API's thread, the requester clears it before a query and the
// interface loop reads it after the request returned. Owned by the program's
// futures account registry; outlives the account's sessions.
//
// Threads: any. Each result has its own reader-writer lock (writers
// exclusive, readers shared) and the last error a mutex of its own; no
// operation holds two of them. Records are copied whole, byte for byte.
// Not copyable.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "FuturesTraderRecords.h"
#include "TraderAccountAccess.h"

class DVFTraderAccountData final : public FTraderAccountView
{
public:
    // Every record zero, padding included.
    DVFTraderAccountData();
    DVFTraderAccountData(const DVFTraderAccountData&) = delete;
    DVFTraderAccountData& operator=(const DVFTraderAccountData&) = delete;

    void SetMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField& record);
    void GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const override;
    void SetTradingAccount(const CThostFtdcTradingAccountField& record);
    void GetTradingAccount(CThostFtdcTradingAccountField& out) const override;
    void SetInvestor(const CThostFtdcInvestorField& record);
    void GetInvestor(CThostFtdcInvestorField& out) const override;
    void SetMarginRate(const CThostFtdcInstrumentMarginRateField& record);
    void GetMarginRate(CThostFtdcInstrumentMarginRateField& out) const override;
    void SetCommissionRate(const CThostFtdcInstrumentCommissionRateField& record);
    void GetCommissionRate(CThostFtdcInstrumentCommissionRateField& out) const override;
    void SetInstrument(const CThostFtdcInstrumentField& record);
    void GetInstrument(CThostFtdcInstrumentField& out) const override;

    // Lists: Add appends at the end; Get replaces the caller's content with
    // the list in order.
    void ClearPositions();
    void AddPosition(const CThostFtdcInvestorPositionField& record);
    void GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const override;
    void ClearOrders();
    void AddOrder(const CThostFtdcOrderField& record);
    void GetOrders(std::vector<CThostFtdcOrderField>& out) const override;
    void ClearTrades();
    void AddTrade(const CThostFtdcTradeField& record);
    void GetTrades(std::vector<CThostFtdcTradeField>& out) const override;
    void ClearPositionDetails();
    void AddPositionDetail(const CThostFtdcInvestorPositionDetailField& record);
    void GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const override;

    // The first order of the latest order query whose BrokerOrderSeq is
    // `order`, copied into `out`; false (out untouched) when none has it.
    bool FindOrder(int order, CThostFtdcOrderField& out) const;

    void ClearSettlementInfo();
    void AppendSettlementInfo(const std::wstring& text);
    std::wstring GetSettlementInfo() const override;
    void ClearNotice();
    void AppendNotice(const std::wstring& text);
    std::wstring GetNotice() const override;

    void SetLastError(const std::wstring& text);
    std::wstring GetLastError() const override;

private:
    mutable std::shared_mutex m_maxOrderVolumeLock;
    mutable std::shared_mutex m_tradingAccountLock;
    mutable std::shared_mutex m_investorLock;
    mutable std::shared_mutex m_positionsLock;
    mutable std::shared_mutex m_ordersLock;
    mutable std::shared_mutex m_tradesLock;
    mutable std::shared_mutex m_marginRateLock;
    mutable std::shared_mutex m_commissionRateLock;
    mutable std::shared_mutex m_instrumentLock;
    mutable std::shared_mutex m_settlementInfoLock;
    mutable std::shared_mutex m_positionDetailsLock;
    mutable std::shared_mutex m_noticeLock;
    mutable std::mutex m_lastErrorMutex;

    std::wstring m_lastError;                                      // guarded by m_lastErrorMutex
    CThostFtdcQueryMaxOrderVolumeField m_maxOrderVolume{};         // guarded by m_maxOrderVolumeLock
    CThostFtdcTradingAccountField m_tradingAccount{};              // guarded by m_tradingAccountLock
    CThostFtdcInvestorField m_investor{};                          // guarded by m_investorLock
    std::vector<CThostFtdcInvestorPositionField> m_positions;      // guarded by m_positionsLock
    std::vector<CThostFtdcOrderField> m_orders;                    // guarded by m_ordersLock
    std::vector<CThostFtdcTradeField> m_trades;                    // guarded by m_tradesLock
    CThostFtdcInstrumentMarginRateField m_marginRate{};            // guarded by m_marginRateLock
    CThostFtdcInstrumentCommissionRateField m_commissionRate{};    // guarded by m_commissionRateLock
    CThostFtdcInstrumentField m_instrument{};                      // guarded by m_instrumentLock
    std::wstring m_settlementInfo;                                 // guarded by m_settlementInfoLock
    std::vector<CThostFtdcInvestorPositionDetailField> m_positionDetails;  // guarded by m_positionDetailsLock
    std::wstring m_notice;                                         // guarded by m_noticeLock
};
