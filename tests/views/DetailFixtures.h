#pragma once
// Day bars and ticks made up for the detail page tests, and the posts of one
// step against a recording loop. Header-only. GUI thread only.

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "QuoteRecords.h"
#include "RecordingLoop.h"
#include "TimeUtil.h"

namespace DetailFixtures {

constexpr int MARKER = 0x7FFE;  // a code no loop knows: everything before it was handled

// Bar i (0 = oldest) of n consecutive calendar days from 2024-01-02; the list
// newest first, as the security keeps it. Futures bars carry the trading
// date and a settlement price.
inline DayData_t BarAt(int i)
{
    DayData_t bar;
    bar.date = std::stoi(TimeUtil::DateAddDays("20240102", i));
    bar.tradeDate = bar.date;
    bar.open = 10 + (i % 7) * 0.1;
    bar.close = 10 + (i % 5) * 0.13;
    bar.high = std::max(bar.open, bar.close) + 0.2;
    bar.low = std::min(bar.open, bar.close) - 0.15;
    bar.volume = 1000 + i * 37;
    bar.amount = bar.volume * bar.close;
    bar.refPrice = (bar.high + bar.low) / 2;
    return bar;
}

inline std::list<DayData_t> Bars(int n)
{
    std::list<DayData_t> bars;
    for (int i = n - 1; i >= 0; --i)
        bars.push_back(BarAt(i));
    return bars;
}

// Tick i of the day, oldest first, one a minute from 9:30.
inline TDPData_t TickAt(int i)
{
    TDPData_t tick;
    tick.price = 10 + (i % 9 - 4) * 0.01;
    tick.volume = 100 + i % 13;
    tick.time = static_cast<uint16_t>(570 + i % 240);
    return tick;
}

inline std::list<TDPData_t> Ticks(int n)
{
    std::list<TDPData_t> ticks;
    for (int i = 0; i < n; ++i)
        ticks.push_back(TickAt(i));
    return ticks;
}

// The (code, value) of every message that reached the loop during the step.
template <typename Action>
std::vector<std::pair<int, int>> Posts(RecordingLoop& loop, Action action)
{
    loop.Clear();
    action();
    loop.PostMessage(MARKER, 0, nullptr);
    loop.WaitCount(MARKER, 1, 5000);
    std::vector<std::pair<int, int>> posts;
    for (const RecordedMessage& m : loop.Messages())
        if (m.code != MARKER)
            posts.emplace_back(m.code, m.value);
    return posts;
}

} // namespace DetailFixtures
