/*
 * Stores and hands out one futures account's query results, with a small set of locking templates
 * doing the work and the public methods only pairing each field with its lock. Single records are
 * overwritten whole, while lists and texts grow piece by piece between one Clear and the next.
 * Every call locks for itself alone, so a Clear followed by several Adds is not one step: a reader
 * in between gets the part added so far. Getters copy under the lock, so callers never hold a
 * reference into the shared data.
 */
#include "DVFTraderAccountData.h"

#include <cstring>
#include <type_traits>

namespace {

using WriteLock = std::unique_lock<std::shared_mutex>;
using ReadLock = std::shared_lock<std::shared_mutex>;

// Records are copied as bytes: an assignment may copy member by member and
// leave the padding between them as it was, and the records travel whole.
template <typename Record>
void copyRecord(Record& to, const Record& from)
{
    // Copying raw bytes is only defined for trivially copyable types, so a record type that gains
    // a string or vector member stops compiling here instead of corrupting memory at run time.
    static_assert(std::is_trivially_copyable<Record>::value, "a plain record");
    std::memcpy(&to, &from, sizeof(Record));
}

// Has no type check of its own: each list's record type also passes through copyRecord when it is
// added, and the assertion there covers it.
template <typename Record>
void copyRecords(std::vector<Record>& to, const std::vector<Record>& from)
{
    // The resize has to come first, because memcpy writes into existing elements. It also shrinks
    // a longer target: 5 old elements and 2 stored ones leave the caller with exactly 2.
    to.resize(from.size());
    // An empty vector may give a null data pointer, and memcpy must not be given null even for
    // zero bytes.
    if (!from.empty())
        std::memcpy(to.data(), from.data(), from.size() * sizeof(Record));
}

// Takes the lock and the field as separate arguments, so nothing here ties them together; each
// caller must pass the lock that the header names for that field.
template <typename Record>
void setFuturesResult(std::shared_mutex& lock, Record& target, const Record& value)
{
    WriteLock guard(lock);
    copyRecord(target, value);
}

// The const getters can pass their lock as a plain reference because the mutexes are declared
// mutable. The copy into the caller's record ends before the lock is released, so it cannot mix
// two Sets.
template <typename Record>
void getFuturesResult(std::shared_mutex& lock, const Record& source, Record& out)
{
    ReadLock guard(lock);
    copyRecord(out, source);
}

// The target's allocation, if it needs one, also happens under the shared lock; other readers may
// go on meanwhile, but writers wait.
template <typename Record>
void getFuturesResults(std::shared_mutex& lock, const std::vector<Record>& source, std::vector<Record>& out)
{
    ReadLock guard(lock);
    copyRecords(out, source);
}

// Serves both the vectors and the texts, which is why it relies on nothing but clear().
template <typename T>
void clearFuturesResult(std::shared_mutex& lock, T& target)
{
    WriteLock guard(lock);
    target.clear();
}

template <typename Record>
void addFuturesResult(std::shared_mutex& lock, std::vector<Record>& list, const Record& record)
{
    WriteLock guard(lock);
    // Appends a zeroed element and then overwrites its bytes, so the padding is copied along with
    // the members. Both steps lie under the one lock, and no reader can see the element half
    // filled.
    list.emplace_back();
    copyRecord(list.back(), record);
}

// Joins the pieces with nothing between them: "ab" and then "cd" reads back as "abcd". Any line
// break has to be part of the text passed in.
void appendFuturesText(std::shared_mutex& lock, std::wstring& target, const std::wstring& text)
{
    WriteLock guard(lock);
    target += text;
}

} // namespace

// Needs no locks, since no other thread can know the object yet. Only the plain records are
// cleared as bytes; the vectors and strings start empty through their own constructors and must
// never be cleared this way.
DVFTraderAccountData::DVFTraderAccountData()
{
    // A braced initialiser need not clear the padding between members.
    std::memset(&m_maxOrderVolume, 0, sizeof m_maxOrderVolume);
    std::memset(&m_tradingAccount, 0, sizeof m_tradingAccount);
    std::memset(&m_investor, 0, sizeof m_investor);
    std::memset(&m_marginRate, 0, sizeof m_marginRate);
    std::memset(&m_commissionRate, 0, sizeof m_commissionRate);
    std::memset(&m_instrument, 0, sizeof m_instrument);
}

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

// A query that returns several records needs this before its first AddPosition, otherwise the new
// records land behind those of the previous query. The other lists work the same way.
void DVFTraderAccountData::ClearPositions() { clearFuturesResult(m_positionsLock, m_positions); }
void DVFTraderAccountData::AddPosition(const CThostFtdcInvestorPositionField& record)
{
    addFuturesResult(m_positionsLock, m_positions, record);
}
void DVFTraderAccountData::GetPositions(std::vector<CThostFtdcInvestorPositionField>& out) const
{
    getFuturesResults(m_positionsLock, m_positions, out);
}
void DVFTraderAccountData::ClearOrders() { clearFuturesResult(m_ordersLock, m_orders); }
void DVFTraderAccountData::AddOrder(const CThostFtdcOrderField& record)
{
    addFuturesResult(m_ordersLock, m_orders, record);
}
void DVFTraderAccountData::GetOrders(std::vector<CThostFtdcOrderField>& out) const
{
    getFuturesResults(m_ordersLock, m_orders, out);
}
void DVFTraderAccountData::ClearTrades() { clearFuturesResult(m_tradesLock, m_trades); }
void DVFTraderAccountData::AddTrade(const CThostFtdcTradeField& record)
{
    addFuturesResult(m_tradesLock, m_trades, record);
}
void DVFTraderAccountData::GetTrades(std::vector<CThostFtdcTradeField>& out) const
{
    getFuturesResults(m_tradesLock, m_trades, out);
}
void DVFTraderAccountData::ClearPositionDetails() { clearFuturesResult(m_positionDetailsLock, m_positionDetails); }
void DVFTraderAccountData::AddPositionDetail(const CThostFtdcInvestorPositionDetailField& record)
{
    addFuturesResult(m_positionDetailsLock, m_positionDetails, record);
}
void DVFTraderAccountData::GetPositionDetails(std::vector<CThostFtdcInvestorPositionDetailField>& out) const
{
    getFuturesResults(m_positionDetailsLock, m_positionDetails, out);
}

// Searches linearly in the order of adding, so with the sequence numbers 7, 9, 9 a search for 9
// gives the second record.
bool DVFTraderAccountData::FindOrder(int order, CThostFtdcOrderField& out) const
{
    // Held across the whole search and the copy, because an AddOrder in between could reallocate
    // the vector under the loop.
    ReadLock guard(m_ordersLock);
    for (const CThostFtdcOrderField& record : m_orders) {
        if (record.BrokerOrderSeq == order) {
            // Copies while the lock is still held; the loop's reference must not be used once the
            // guard is gone.
            copyRecord(out, record);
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
    // The returned string is built before the guard is destroyed, so the copy is still made under
    // the lock.
    return m_settlementInfo;
}
void DVFTraderAccountData::ClearNotice() { clearFuturesResult(m_noticeLock, m_notice); }
void DVFTraderAccountData::AppendNotice(const std::wstring& text) { appendFuturesText(m_noticeLock, m_notice, text); }
std::wstring DVFTraderAccountData::GetNotice() const
{
    ReadLock guard(m_noticeLock);
    return m_notice;
}

// A plain mutex serves here, so readers of the error text exclude each other too. The text stays
// until the next call replaces it; the Clear methods do not touch it.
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
