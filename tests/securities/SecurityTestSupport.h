#pragma once
// Doubles and builders shared by the securities tests: a settable server
// clock, a capital-change table, and a guard that wires the security context
// for one test and restores it afterwards.

#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CapitalChangeSource.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "GeneralInfo.h"
#include "QuoteRecords.h"
#include "SecurityContext.h"
#include "FixedClock.h"
#include "ServerClock.h"

namespace SecurityTest {

using TestSupport::FixedClock;

class CapitalChangeTable final : public CapitalChangeSource
{
public:
    void Add(const SecurityID_t& id, const CapitalChange& change) { m_records[id].push_back(change); }
    void GetCapitalChanges(const SecurityID_t& id, std::vector<CapitalChange>& out) const override
    {
        auto it = m_records.find(id);
        out = it == m_records.end() ? std::vector<CapitalChange>() : it->second;
    }

private:
    std::map<SecurityID_t, std::vector<CapitalChange>> m_records;
};

// Wires holder, clock and trade date for the life of a test.
class ContextGuard
{
public:
    explicit ContextGuard(int tradeDate = 20240307)
    {
        clock.Set(tradeDate, 10, 0);
        SecurityContext::SetTradeTimeHolder(&holder);
        SecurityContext::SetClock(&clock);
        SecurityContext::SetCapitalChanges(&changes);
        SecurityContext::SetTradeDate(tradeDate);
        SecurityContext::SetReha(false);
    }
    ~ContextGuard()
    {
        SecurityContext::SetTradeTimeHolder(nullptr);
        SecurityContext::SetClock(nullptr);
        SecurityContext::SetCapitalChanges(nullptr);
        SecurityContext::SetTradeDate(0);
        SecurityContext::SetReha(false);
    }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

    DVTradeTimeHolder holder;
    FixedClock clock;
    CapitalChangeTable changes;
};

inline GeneralInfo Info(int market, int kind, const std::string& code, const std::wstring& name = L"")
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(market);
    info.kind = static_cast<uint32_t>(kind);
    info.code = code;
    info.name = name;
    return info;
}

// A day bar whose prices tell its date apart: close = date % 100 + 10.
inline DayData_t Bar(int date, double close = 0)
{
    DayData_t bar;
    bar.date = date;
    bar.close = close != 0 ? close : date % 100 + 10;
    bar.open = bar.close - 0.5;
    bar.high = bar.close + 1;
    bar.low = bar.close - 1;
    bar.volume = 1000;
    return bar;
}

// Bars of the given dates, in the order given (newest first).
inline std::list<DayData_t> Bars(std::initializer_list<int> dates)
{
    std::list<DayData_t> bars;
    for (int d : dates)
        bars.push_back(Bar(d));
    return bars;
}

inline std::vector<int> DatesOf(const std::vector<DayData_t>& bars)
{
    std::vector<int> dates;
    for (const DayData_t& b : bars)
        dates.push_back(b.date);
    return dates;
}

// A Shanghai stock quote at a minute; counter, prices and volumes as given.
inline RTData_t StockQuote(uint16_t time, uint16_t counter, double last, double volume, double curVolume,
                           double bid = 0, double ask = 0, double prevClose = 10.0)
{
    RTData_t rt;
    rt.market = 2;
    rt.code = "600000";
    rt.time = time;
    rt.block.stock.updateCounter = counter;
    rt.lastPrice = last;
    rt.openPrice = last > 0 ? 10.0 : 0;
    rt.highPrice = last > 0 ? std::max(10.0, last) : 0;
    rt.lowPrice = last > 0 ? std::min(10.0, last) : 0;
    rt.bidPrice = bid;
    rt.askPrice = ask;
    rt.volume = volume;
    rt.curVolume = curVolume;
    rt.block.stock.amount = volume * 100 * (last > 0 ? last : 10.0);
    rt.block.stock.prevClose = prevClose;
    return rt;
}

inline std::vector<TSPData_t> Points(const DVSecurity& s)
{
    std::vector<TSPData_t> v;
    s.GetTSPDataVector(v);
    return v;
}

inline std::vector<TDPData_t> Ticks(const DVSecurity& s)
{
    std::vector<TDPData_t> v;
    s.GetTDPDataVector(v);
    return v;
}

} // namespace SecurityTest
