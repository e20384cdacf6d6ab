/*
 * Keeps one stock account's query results behind two templates, one that replaces a value and one
 * that copies it out. Each setter swaps in a complete list, so a reader gets the old list or the
 * new one, never a mixture. Separate getters lock separately, so funds and positions read one
 * after the other may stem from different queries.
 */
#include "DVSTraderAccountData.h"

#include <mutex>

namespace {

// The caller must pass the lock belonging to the target; nothing here checks the pairing.
template <typename T>
void store(std::shared_mutex& lock, T& target, const T& value)
{
    std::unique_lock<std::shared_mutex> guard(lock);
    target = value;
}

template <typename T>
T copy(std::shared_mutex& lock, const T& source)
{
    // The returned value is constructed before this guard is released.
    std::shared_lock<std::shared_mutex> guard(lock);
    return source;
}

} // namespace

void DVSTraderAccountData::SetFunds(const THSZJ_t& funds) { store(m_fundsLock, m_funds, funds); }
void DVSTraderAccountData::SetPositions(const std::vector<THSGP_t>& positions)
{
    store(m_positionsLock, m_positions, positions);
}
void DVSTraderAccountData::SetTodayDeals(const std::vector<THSCJ_t>& deals)
{
    store(m_todayDealsLock, m_todayDeals, deals);
}
void DVSTraderAccountData::SetHistoryDeals(const std::vector<THSCJ_t>& deals)
{
    store(m_historyDealsLock, m_historyDeals, deals);
}
void DVSTraderAccountData::SetSettlements(const std::vector<THSJGD_t>& lines)
{
    store(m_settlementsLock, m_settlements, lines);
}
void DVSTraderAccountData::SetTodayOrders(const std::vector<THSDRWT_t>& orders)
{
    store(m_todayOrdersLock, m_todayOrders, orders);
}

THSZJ_t DVSTraderAccountData::GetFunds() const { return copy(m_fundsLock, m_funds); }
std::vector<THSGP_t> DVSTraderAccountData::GetPositions() const { return copy(m_positionsLock, m_positions); }
std::vector<THSCJ_t> DVSTraderAccountData::GetTodayDeals() const { return copy(m_todayDealsLock, m_todayDeals); }
std::vector<THSCJ_t> DVSTraderAccountData::GetHistoryDeals() const
{
    return copy(m_historyDealsLock, m_historyDeals);
}
std::vector<THSJGD_t> DVSTraderAccountData::GetSettlements() const
{
    return copy(m_settlementsLock, m_settlements);
}
std::vector<THSDRWT_t> DVSTraderAccountData::GetTodayOrders() const
{
    return copy(m_todayOrdersLock, m_todayOrders);
}
