#pragma once
// The quote list column kinds that the block fillers sort by, as BlockPar's
// sort column carries them. Other kinds keep the block's member order.

namespace ShowItemSort {

constexpr int CODE = 0;
constexpr int NAME = 1;
constexpr int YCLOSE_PRICE = 2;  // not sorted locally
constexpr int CUR_PRICE = 6;
constexpr int UP_RATE = 14;

// Sort order that reverses a column's natural order; any other is natural.
constexpr int ORDER_REVERSE = 2;

} // namespace ShowItemSort
