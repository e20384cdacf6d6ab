#pragma once
// What the interface loop reads of the trading connectors' account data: the
// results and the last error text a trading loop left for an account, found
// by the account key (GlobalConfigHolder::STraderAccountID and
// FTraderAccountID of the login texts). The connectors' account holders are
// served through adapters; tests give scripted accounts.
//
// Threads: the getters copy out under the holder's own locks; the interface
// loop calls them on its thread after the trading loop's handler returned.

#include <cstdint>
#include <string>
#include <vector>

#include "TradeRecords.h"

class STraderAccountView
{
public:
    virtual ~STraderAccountView() = default;
    virtual void GetFunds(THSZJ_t& funds) const = 0;
    virtual void GetPositions(std::vector<THSGP_t>& positions) const = 0;
    virtual void GetTodayOrders(std::vector<THSDRWT_t>& orders) const = 0;
    virtual void GetTodayDeals(std::vector<THSCJ_t>& deals) const = 0;
    virtual void GetHistoryDeals(std::vector<THSCJ_t>& deals) const = 0;
    virtual void GetSettlements(std::vector<THSJGD_t>& lines) const = 0;
    virtual std::wstring GetLastError() const = 0;
};

class FTraderAccountView
{
public:
    virtual ~FTraderAccountView() = default;
    virtual void GetMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField& out) const = 0;
    virtual void GetTradingAccount(CThostFtdcTradingAccountField& out) const = 0;
    virtual void GetInvestor(CThostFtdcInvestorField& out) const = 0;
    virtual void GetMarginRate(CThostFtdcInstrumentMarginRateField& out) const = 0;
    virtual void GetCommissionRate(CThostFtdcInstrumentCommissionRateField& out) const = 0;
    virtual void GetInstrument(CThostFtdcInstrumentField& out) const = 0;
    virtual void GetOrders(std::vector<CThostFtdcOrderField>& out) const = 0;
    virtual void GetTrades(std::vector<CThostFtdcTradeField>& out) const = 0;
    virtual void GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const = 0;
    virtual void GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const = 0;
    virtual std::wstring GetSettlementInfo() const = 0;
    virtual std::wstring GetNotice() const = 0;
    virtual std::wstring GetLastError() const = 0;
};

class TraderAccountAccess
{
public:
    virtual ~TraderAccountAccess() = default;
    // Null when no data exists for the key.
    virtual const STraderAccountView* FindStock(uint32_t key) const = 0;
    virtual const FTraderAccountView* FindFutures(uint32_t key) const = 0;
};
