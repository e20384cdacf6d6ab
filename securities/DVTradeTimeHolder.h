#pragma once
// Trading sessions and intraday time axes of every market: 19 constant
// tables of records that carry both the sessions and the axis marks. Built
// once before the other objects; read-only afterwards, so any thread may read
// it without a lock.
//
// Minutes are minutes of the day (0-1439). A record that runs past midnight
// (23:30 + 60) holds the minutes after 0:00 as well: they are placed after
// 23:59 on the axis.
//
//   const TradeTimeTable* t = holder.GetSessionsOfMarket(SH);
//   t->MinuteToIndex(13 * 60);   // 120
//   t->IndexToMinute(120);       // 780

#include <cstdint>
#include <string>
#include <vector>

class DVSecurity;

struct TradeTimeSegment
{
    std::string label;         // axis label under the record's grid line; empty: none
    uint16_t startMinute = 0;
    uint32_t minutes = 0;      // 0 for the closing mark
    int32_t dotted = 0;        // 1: dotted grid line at the start; 0: solid
};

class TradeTimeTable
{
public:
    explicit TradeTimeTable(std::vector<TradeTimeSegment> records);

    // The width of the axis in minutes.
    int TotalMinutes() const;
    // Position of the minute on the axis; the total for a minute outside every session.
    int MinuteToIndex(uint16_t minute) const;
    // Minute of the day at a position; the closing minute from the total on,
    // the opening minute below 0.
    uint16_t IndexToMinute(int index) const;
    // The step from the previous minute stamp to the current one opens the day.
    bool IsSessionOpening(uint16_t previous, uint16_t current) const;
    bool IsTradingMinute(uint16_t minute) const;
    // The records in the order of the trading day (left to right on the axis).
    const std::vector<TradeTimeSegment>& Records() const { return m_records; }

private:
    std::vector<TradeTimeSegment> m_records;
    int m_total = 0;
};

class DVTradeTimeHolder final
{
public:
    static constexpr int TABLE_COUNT = 19;

    DVTradeTimeHolder();
    DVTradeTimeHolder(const DVTradeTimeHolder&) = delete;
    DVTradeTimeHolder& operator=(const DVTradeTimeHolder&) = delete;

    // The table of the security's market; null for market 0 and above 26.
    const TradeTimeTable* GetSessions(const DVSecurity* security) const;
    const TradeTimeTable* GetSessionsOfMarket(int market) const;
    // False for a security whose market has no table.
    bool IsTradingMinute(const DVSecurity* security, uint16_t minute) const;
    // Table 0-18 by number; null outside.
    const TradeTimeTable* GetTable(int number) const;

private:
    std::vector<TradeTimeTable> m_tables;
};
