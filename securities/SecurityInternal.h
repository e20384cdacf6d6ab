#pragma once
// Small helpers shared by the security classes' sources; not for other targets.

#include <cmath>
#include <cstdint>
#include <limits>

#include "QuoteRecords.h"

namespace SecurityInternal {

// Truncates toward zero like a cast, but a value outside the int range (a
// damaged record) saturates and NaN gives 0 instead of undefined behaviour.
inline int32_t TruncToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

template <class T>
void ScaleAll(T& items, double factor)
{
    for (auto& item : items)
        item.Scale(factor);
}

template <class T>
T ScaledCopy(const T& items, double factor)
{
    T copy = items;
    ScaleAll(copy, factor);
    return copy;
}

// Today's bar from a quote: open, high, low, the last price as close, and
// the day's volume; the other fields are the caller's.
inline DayData_t BarFromQuote(const RTData_t& rt, int32_t date)
{
    DayData_t bar;
    bar.date = date;
    bar.open = rt.openPrice;
    bar.high = rt.highPrice;
    bar.low = rt.lowPrice;
    bar.close = rt.lastPrice;
    bar.volume = rt.volume;
    return bar;
}

} // namespace SecurityInternal
