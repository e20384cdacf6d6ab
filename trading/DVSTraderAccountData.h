#pragma once
// One stock trading account's holder of the last query results and the last
// error text. The session writes it on the stock trading requests' thread,
// the interface loop reads it after the request returned. Owned by the
// program's stock account registry; outlives the account's sessions.
//
// Threads: each list has its own reader-writer lock (setters exclusive,
// getters shared, never two held at once). The last error has none: it is
// written and read only on the interface loop's thread. Not copyable.

#include <shared_mutex>
#include <string>
#include <vector>

#include "TradeRecords.h"
#include "TraderAccountAccess.h"

class DVSTraderAccountData final : public STraderAccountView
{
public:
    DVSTraderAccountData() = default;
    DVSTraderAccountData(const DVSTraderAccountData&) = delete;
    DVSTraderAccountData& operator=(const DVSTraderAccountData&) = delete;

    void SetFunds(const THSZJ_t& funds);
    void SetPositions(const std::vector<THSGP_t>& positions);
    void SetTodayDeals(const std::vector<THSCJ_t>& deals);
    void SetHistoryDeals(const std::vector<THSCJ_t>& deals);
    void SetSettlements(const std::vector<THSJGD_t>& lines);
    void SetTodayOrders(const std::vector<THSDRWT_t>& orders);
    void SetLastError(const std::wstring& text) { m_lastError = text; }

    THSZJ_t GetFunds() const;
    std::vector<THSGP_t> GetPositions() const;
    std::vector<THSCJ_t> GetTodayDeals() const;
    std::vector<THSCJ_t> GetHistoryDeals() const;
    std::vector<THSJGD_t> GetSettlements() const;
    std::vector<THSDRWT_t> GetTodayOrders() const;
    std::wstring GetLastError() const override { return m_lastError; }

    // The interface loop's view.
    void GetFunds(THSZJ_t& funds) const override { funds = GetFunds(); }
    void GetPositions(std::vector<THSGP_t>& positions) const override { positions = GetPositions(); }
    void GetTodayOrders(std::vector<THSDRWT_t>& orders) const override { orders = GetTodayOrders(); }
    void GetTodayDeals(std::vector<THSCJ_t>& deals) const override { deals = GetTodayDeals(); }
    void GetHistoryDeals(std::vector<THSCJ_t>& deals) const override { deals = GetHistoryDeals(); }
    void GetSettlements(std::vector<THSJGD_t>& lines) const override { lines = GetSettlements(); }

private:
    mutable std::shared_mutex m_fundsLock;
    mutable std::shared_mutex m_positionsLock;
    mutable std::shared_mutex m_todayDealsLock;
    mutable std::shared_mutex m_historyDealsLock;
    mutable std::shared_mutex m_settlementsLock;
    mutable std::shared_mutex m_todayOrdersLock;
    THSZJ_t m_funds;                        // guarded by m_fundsLock
    std::vector<THSGP_t> m_positions;       // guarded by m_positionsLock
    std::vector<THSCJ_t> m_todayDeals;      // guarded by m_todayDealsLock
    std::vector<THSCJ_t> m_historyDeals;    // guarded by m_historyDealsLock
    std::vector<THSJGD_t> m_settlements;    // guarded by m_settlementsLock
    std::vector<THSDRWT_t> m_todayOrders;   // guarded by m_todayOrdersLock
    std::wstring m_lastError;
};
