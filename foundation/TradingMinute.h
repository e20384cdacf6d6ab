#pragma once
// Minute of the day <-> index of a one-minute point of a stock trading day
// (09:30-11:30, 13:00-15:00). Stateless; any thread.
//
// Index 0 is 09:30, 119 is 11:29 and also every minute of the midday break,
// 120 is 11:30 and 13:01, 240 is 15:00 and later; -1 is before the open.

#include <string>

bool IsStockTradeMinute(unsigned minute);
bool IsStockMorningMinute(unsigned minute);
bool IsStockAfternoonMinute(unsigned minute);
bool IsStockLunchMinute(unsigned minute);
bool IsAfterStockClose(unsigned minute);
int StockMinuteToIndex(unsigned minute);
int StockIndexToMinute(unsigned index);
// "9:30"; "error" from 24:00 on.
std::string MinuteToHM(unsigned minute);
std::wstring MinuteToWHM(unsigned minute);
