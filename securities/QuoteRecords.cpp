/*
 * Resets, compares, rescales and prints real-time quotes, and supplies the orders for quote rows
 * and F10 keys. A record's market picks the view of its block, so setting the direction, scaling
 * and the percent change branch on it, while comparing and printing read the stock view for every
 * market. The row orders fall back to CompareRowTie when their own key is equal, so two rows tie
 * only when both code and market match.
 */
#include "QuoteRecords.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double PRICE_EPSILON = 0.0001;

// True from a difference of about PRICE_EPSILON up: 10 and 10.0002 are apart, 10 and 10.00005 are
// not, which hides rounding noise.
bool apart(double a, double b) { return a + PRICE_EPSILON <= b || b <= a - PRICE_EPSILON; }

bool nearZero(double value) { return std::fabs(value) < PRICE_EPSILON; }

} // namespace

void RTData_t::Clear()
{
    market = SH;
    lastPrice = openPrice = highPrice = lowPrice = 0;
    bidPrice = askPrice = 0;
    volume = curVolume = buyVolume = sellVolume = 0;
    time = 0;
    timeText.clear();
    std::memset(block.bytes, 0, sizeof block.bytes);
    // Zeroed bytes would read as direction 0, a trade at or above the ask. Both views keep the
    // direction at offset 236, so this write serves either one.
    block.stock.direction = 2;
}

void RTData_t::SetDirection(int32_t direction)
{
    if (IsStockView())
        block.stock.direction = direction;
    else
        block.futures.direction = direction;
}

bool RTData_t::Differs(const RTData_t& other) const
{
    const RTStockBlock& a = block.stock;
    const RTStockBlock& b = other.block.stock;
    if (market != other.market || code != other.code || a.updateCounter != b.updateCounter)
        return true;
    // prevClose and the futures refPrice both sit at offset 0, so this compares the day's
    // reference in either view.
    if (apart(lastPrice, other.lastPrice) || apart(a.prevClose, b.prevClose)
        || apart(openPrice, other.openPrice) || apart(highPrice, other.highPrice)
        || apart(lowPrice, other.lowPrice) || apart(bidPrice, other.bidPrice)
        || apart(askPrice, other.askPrice) || apart(volume, other.volume)
        || apart(curVolume, other.curVolume) || apart(buyVolume, other.buyVolume)
        || apart(sellVolume, other.sellVolume) || apart(a.value24, b.value24)
        || apart(a.value224, b.value224))
        return true;
    for (int i = 0; i < 5; ++i) {
        if (apart(a.bid[i].price, b.bid[i].price) || apart(a.bid[i].volume, b.bid[i].volume)
            || apart(a.ask[i].price, b.ask[i].price) || apart(a.ask[i].volume, b.ask[i].volume))
            return true;
    }
    return a.value232 != b.value232;
}

void RTData_t::Scale(double factor)
{
    lastPrice *= factor;
    openPrice *= factor;
    highPrice *= factor;
    lowPrice *= factor;
    bidPrice *= factor;
    askPrice *= factor;
    // The branch keeps to the fields of the active view: only the stock view has book levels to
    // scale, and the futures view has a second reference instead.
    if (IsStockView()) {
        block.stock.prevClose *= factor;
        for (int i = 0; i < 5; ++i) {
            block.stock.bid[i].price *= factor;
            block.stock.ask[i].price *= factor;
        }
    } else {
        block.futures.refPrice *= factor;
        block.futures.refPrice2 *= factor;
    }
}

std::ostream& operator<<(std::ostream& os, const RTData_t& r)
{
    const RTStockBlock& b = r.block.stock;
    PrintMarket(os, r.market);
    os << r.code << " " << b.updateCounter << " " << r.lastPrice << " " << b.prevClose << " "
       << r.openPrice << " " << r.highPrice << " " << r.lowPrice << " " << r.bidPrice << " "
       << r.askPrice << " " << r.volume << " " << b.amount << " " << r.curVolume << " "
       << r.buyVolume << " " << r.sellVolume << " " << b.value24 << " " << b.value32 << " "
       << b.value224 << " " << b.value232 << " " << r.time << " ";
    return os;
}

double ChangePercent(const RTData_t& record)
{
    const double reference = record.IsStockView() ? record.block.stock.prevClose
                                                  : record.block.futures.refPrice;
    // Also keeps a zero reference out of the division below. Otherwise a last price of 10.5
    // against 10 gives 0.5 / 10 * 100 = 5.
    if (nearZero(reference) || nearZero(record.lastPrice))
        return 0;
    return (record.lastPrice - reference) / reference * 100;
}

bool CompareRowTie(const RankRow& a, const RankRow& b)
{
    // One comparison of the codes: a re-rank by change meets many ties.
    if (const int order = a.id.code.compare(b.id.code))
        return order > 0;
    // Equal rows give false in both directions, as the strict ordering of a sort requires.
    return a.id.market > b.id.market;
}

bool CompareRowCodeAsc(const RankRow& a, const RankRow& b)
{
    if (a.id.code != b.id.code)
        return a.id.code < b.id.code;
    // Reached only with equal codes, so the greater market goes first here, in ascending and
    // descending order alike.
    return CompareRowTie(a, b);
}

bool CompareRowCodeDesc(const RankRow& a, const RankRow& b)
{
    if (a.id.code != b.id.code)
        return a.id.code > b.id.code;
    return CompareRowTie(a, b);
}

bool CompareRowNameAsc(const RankRow& a, const RankRow& b)
{
    if (a.name != b.name)
        return a.name < b.name;
    // Rows of the same name go by descending code, even in this ascending order.
    return CompareRowTie(a, b);
}

bool CompareRowNameDesc(const RankRow& a, const RankRow& b)
{
    if (a.name != b.name)
        return a.name > b.name;
    return CompareRowTie(a, b);
}

namespace {

// Rows without a price sort among themselves like equal prices.
bool samePrice(const RankRow& a, const RankRow& b)
{
    // Prices away from zero must match exactly. A tolerance there would break the sort's ordering
    // rules: 10 would tie with 10.00006 and that with 10.00012, but 10 not with 10.00012.
    return (nearZero(a.rt.lastPrice) && nearZero(b.rt.lastPrice)) || a.rt.lastPrice == b.rt.lastPrice;
}

} // namespace

bool CompareRowPriceDesc(const RankRow& a, const RankRow& b)
{
    if (samePrice(a, b))
        return CompareRowTie(a, b);
    return a.rt.lastPrice > b.rt.lastPrice;
}

bool CompareRowPriceAsc(const RankRow& a, const RankRow& b)
{
    if (samePrice(a, b))
        return CompareRowTie(a, b);
    return a.rt.lastPrice < b.rt.lastPrice;
}

bool CompareRowChangeDesc(const RankRow& a, const RankRow& b)
{
    const double ca = ChangePercent(a.rt);
    const double cb = ChangePercent(b.rt);
    // Rows without a reference or a trade have change 0, so they tie with unchanged rows and mix
    // with them by code.
    if (ca == cb)
        return CompareRowTie(a, b);
    return ca > cb;
}

bool CompareRowChangeAsc(const RankRow& a, const RankRow& b)
{
    const double ca = ChangePercent(a.rt);
    const double cb = ChangePercent(b.rt);
    if (ca == cb)
        return CompareRowTie(a, b);
    return ca < cb;
}

bool operator<(const F10Item& a, const F10Item& b)
{
    if (a.fileName != b.fileName)
        return a.fileName < b.fileName;
    // The cast puts negative indexes last: -1 compares as 65535. Indexes 65536 apart compare equal
    // here and are told apart by the fields below.
    const uint16_t ia = static_cast<uint16_t>(a.index);
    const uint16_t ib = static_cast<uint16_t>(b.index);
    if (ia != ib)
        return ia < ib;
    if (a.title != b.title)
        return a.title < b.title;
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return a.length < b.length;
}
