#pragma once
// Stock-side kinds of security whose data arrive in other units than the
// terminal shows. Each override rescales a copy of what arrives and passes it
// to DVSecurity; the caller's data are not changed. Same thread rules as
// DVSecurity. Bonds and the futures side have their own classes.
//
//   kind 2 on Shanghai -> DVStock_SHB     kind 6       -> DVIndex
//   kinds 14-17        -> DVFund          kind 15 on Shanghai -> DVSHOpenFund
//   kind 7             -> DVWarrant       kind 12      -> DVGC
//   other stock kinds  -> DVStock

#include "DVSecurity.h"

class DVStock : public DVSecurity
{
public:
    explicit DVStock(const GeneralInfo& info) : DVSecurity(info) {}
};

// Shanghai B shares: prices in tenths of the shown unit. Day bars added
// through AddKData keep the server's units.
class DVStock_SHB final : public DVStock
{
public:
    explicit DVStock_SHB(const GeneralInfo& info) : DVStock(info) {}

    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;
};

// Indexes: volumes in hundreds, the lead line as the time-share average.
class DVIndex final : public DVSecurity
{
public:
    explicit DVIndex(const GeneralInfo& info) : DVSecurity(info) {}

    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;
};

// Funds: prices in tenths (real-time records arrive divided already).
class DVFund final : public DVSecurity
{
public:
    explicit DVFund(const GeneralInfo& info) : DVSecurity(info) {}

    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
};

// Shanghai open funds: net values in hundredths or thousandths.
class DVSHOpenFund final : public DVSecurity
{
public:
    explicit DVSHOpenFund(const GeneralInfo& info) : DVSecurity(info) {}

    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
};

// Warrants: prices in tenths, volumes in hundreds.
class DVWarrant final : public DVSecurity
{
public:
    explicit DVWarrant(const GeneralInfo& info) : DVSecurity(info) {}

    // Day only: replaces a lone pending bar, else appends after the oldest
    // bar without comparing dates.
    void AddKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
};

// Repos: prices in tenths.
class DVGC final : public DVSecurity
{
public:
    explicit DVGC(const GeneralInfo& info) : DVSecurity(info) {}

    void PrependKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void SetKData(const std::list<DayData_t>& bars, int period, bool commit) override;
    void UpdateRTData(const RTData_t& record, int tradeDate) override;
    void SetTSPData(const std::list<TSPData_t>& points) override;
    void AddHistoryTSP(int date, const std::list<TSPData_t>& points) override;
    void SetTDPData(const std::list<TDPData_t>& ticks) override;
};
