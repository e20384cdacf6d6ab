/*
 * Converts between minutes counted from midnight and points on a 240-step trading day. The range
 * tests overlap at their edges, so StockMinuteToIndex depends on asking them in a fixed order. The
 * text helpers take the same minute count.
 */
#include "TradingMinute.h"

#include "CommonFunction.h"

namespace {

constexpr unsigned OPEN = 570;          // 09:30
constexpr unsigned MORNING_CLOSE = 690; // 11:30
constexpr unsigned AFTERNOON_OPEN = 780;// 13:00
constexpr unsigned CLOSE = 900;         // 15:00
constexpr unsigned LAST_INDEX = 330;

} // namespace

bool IsStockTradeMinute(unsigned minute) { return minute >= OPEN && minute <= CLOSE; }
bool IsStockMorningMinute(unsigned minute) { return minute >= OPEN && minute <= MORNING_CLOSE; }
bool IsStockAfternoonMinute(unsigned minute) { return minute >= AFTERNOON_OPEN && minute <= CLOSE; }
bool IsStockLunchMinute(unsigned minute) { return minute >= MORNING_CLOSE && minute <= AFTERNOON_OPEN; }
bool IsAfterStockClose(unsigned minute) { return minute >= CLOSE; }

int StockMinuteToIndex(unsigned minute)
{
    // Must come first: 15:00 is an afternoon minute too and would otherwise give 900 - 661 = 239
    // instead of 240.
    if (IsAfterStockClose(minute))
        return 240;
    if (!IsStockTradeMinute(minute))
        return -1;
    if (IsStockMorningMinute(minute))
        return static_cast<int>(minute - OPEN);
    // 661, not 660: 13:00 shares index 119 with the break, and 239 is never used.
    if (IsStockAfternoonMinute(minute))
        return static_cast<int>(minute - 661);
    // What is left is 11:31 to 12:59 (691 to 779), held at the point of 11:29.
    return 119;
}

int StockIndexToMinute(unsigned index)
{
    if (index > LAST_INDEX)
        return 0;
    // Index 119 gives 689, 11:29; index 120 gives 780, 13:00, so the break is skipped.
    if (index >= 120)
        return static_cast<int>(index + 660);
    return static_cast<int>(index + OPEN);
}

std::string MinuteToHM(unsigned minute)
{
    // 570 gives 9 hours and 30 minutes; 1440 gives 24 hours and is refused.
    const unsigned hours = minute / 60;
    if (hours > 23)
        return "error";
    return CommonFunction::UIntToStr(hours, 0) + ":" + CommonFunction::UIntToStr(minute % 60, 2);
}

std::wstring MinuteToWHM(unsigned minute)
{
    const unsigned hours = minute / 60;
    if (hours > 23)
        return L"error";
    return CommonFunction::UIntToWStr(hours, 0) + L":" + CommonFunction::UIntToWStr(minute % 60, 2);
}
