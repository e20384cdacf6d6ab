#pragma once
// Futures-side securities. A futures contract builds its day bar, time-share
// points, ticks and 1-, 5- and 60-minute bars itself from each real-time
// record, inside the trading sessions of its market; the server clock
// (SecurityContext::Clock) gives the trading date. DVMoneyEx (currency
// quotes) and DVUSAFuel (New York heating oil) only rescale prices. Same
// thread rules as DVSecurity; UpdateRTData runs on the futures monitor thread.

#include <ctime>

#include "DVSecurity.h"

class DVFutures : public DVSecurity
{
public:
    explicit DVFutures(const GeneralInfo& info) : DVSecurity(info) {}

    // Periods 1-3 merge as the base does; day bars: a lone pending bar is
    // replaced, an older history appended.
    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    // Records without a trade and without a price are dropped; every other
    // record becomes current without a difference test.
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    // Packed start time of the oldest readable bar of the period; 0 with one
    // bar or none, or for another period.
    uint32_t GetOldestBarTime(int period) const;

protected:
    // Updates or starts the newest bar of n minutes from the current record.
    // REQUIRES m_rtMutex held.
    void UpdateMinuteBar(int period, int n, int tradeDate, const std::tm& now);
};

// The tick of the current record against the previous one.
TDPData_t MakeFuturesTick(const RTData_t& previous, const RTData_t& current);

// Currency quotes: "USDJPY" arrives in tenths of its unit, every other pair
// ten times too large.
class DVMoneyEx final : public DVFutures
{
public:
    explicit DVMoneyEx(const GeneralInfo& info);

    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;

private:
    const double m_factor;
};

// New York heating oil: prices ten times too large.
class DVUSAFuel final : public DVFutures
{
public:
    explicit DVUSAFuel(const GeneralInfo& info) : DVFutures(info) {}

    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;
};
