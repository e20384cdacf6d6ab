#pragma once
// The quote records a security keeps: the real-time quote, the time-share
// point, the tick detail and the K bar, the package groupings, the sorted
// quote row and the F10 item key. The interface archives copy the fixed parts
// byte for byte, so their layouts are wire formats (offsets in
// docs/securities.md) and are asserted below. Plain values; any thread.
//
// Prices are doubles in display units (each kind rescales what the server
// sends); times of day are minutes since midnight (570 is 9:30).

#include <cstddef>
#include <cstdint>
#include <list>
#include <ostream>
#include <string>

#include "SecurityID_t.h"

// One price level of the order book.
struct RTLevel
{
    double price;
    double volume;
};

// Stock view (markets 1 and 2) of the 240-byte block of a real-time record.
struct RTStockBlock
{
    double prevClose;        // 0: reference of the day's change
    double amount;           // 8: turnover of the day
    uint16_t updateCounter;  // 16: the server's count of quote updates; a change means new trades
    uint8_t pad18[6];
    double value24;          // 24: further reply value (reply number / 100)
    double value32;          // 32: further reply value; indexes: lead-line offset x 100
    RTLevel bid[5];          // 40
    RTLevel ask[5];          // 120
    double value200[3];      // 200
    double value224;         // 224
    uint16_t value232;       // 232
    uint8_t pad234[2];
    int32_t direction;       // 236: 0 at/above ask, 1 at/below bid, 2 between or unknown
};

// Futures view (markets 3 and above) of the same block.
struct RTFuturesBlock
{
    double refPrice;      // 0: reference of the day's change
    double refPrice2;     // 8: second reference price
    double openInterest;  // 16
    uint8_t unused[212];  // 24
    int32_t direction;    // 236
};

// The two views overlay one block; the record's market picks the view.
union RTDataBlock
{
    RTStockBlock stock;
    RTFuturesBlock futures;
    unsigned char bytes[240];
};

static_assert(sizeof(RTStockBlock) == 240, "stock view of the real-time block");
static_assert(sizeof(RTFuturesBlock) == 240, "futures view of the real-time block");
static_assert(sizeof(RTDataBlock) == 240, "real-time block");
static_assert(offsetof(RTStockBlock, updateCounter) == 16 && offsetof(RTStockBlock, value24) == 24
                  && offsetof(RTStockBlock, bid) == 40 && offsetof(RTStockBlock, ask) == 120
                  && offsetof(RTStockBlock, value200) == 200 && offsetof(RTStockBlock, value224) == 224
                  && offsetof(RTStockBlock, value232) == 232 && offsetof(RTStockBlock, direction) == 236,
              "stock view offsets");
static_assert(offsetof(RTFuturesBlock, openInterest) == 16 && offsetof(RTFuturesBlock, direction) == 236,
              "futures view offsets");

// The real-time quote of one security.
struct RTData_t
{
    int32_t market;
    std::string code;
    double lastPrice;   // 0 before the first trade of the day
    double openPrice;
    double highPrice;
    double lowPrice;
    double bidPrice;    // best bid
    double askPrice;    // best ask
    double volume;      // total of the day
    double curVolume;   // the latest trade
    double buyVolume;   // futures: at the best bid; stocks: the second side volume of the reply
    double sellVolume;  // futures: at the best ask; stocks: the first side volume of the reply
    uint16_t time;      // minute of the day
    std::string timeText;
    RTDataBlock block;

    RTData_t() { Clear(); }

    // Market 2, every number 0, empty time text, direction 2; keeps the code.
    void Clear();
    // True when a field that matters to the views changed (time, time text,
    // amount, direction and a few reply values do not count).
    bool Differs(const RTData_t& other) const;
    // Multiplies the prices of the record's view; volumes stay.
    void Scale(double factor);

    bool IsStockView() const { return market < 3; }
    int32_t Direction() const { return IsStockView() ? block.stock.direction : block.futures.direction; }
    void SetDirection(int32_t direction);
};

std::ostream& operator<<(std::ostream& os, const RTData_t& record);

// One time-share point; the futures fields are zero on the stock side.
struct TSPData_t
{
    double price = 0;      // at the end of the minute
    double average = 0;    // of the day up to the minute
    int32_t volume = 0;    // traded in the minute
    uint8_t pad20[4] = {};
    int32_t totalVolume = 0;   // futures: of the day at the minute
    int32_t openInterest = 0;  // futures
    double unused32 = 0;
    double askPrice = 0;   // futures
    double bidPrice = 0;   // futures

    void Scale(double factor)
    {
        price *= factor;
        average *= factor;
    }
};

static_assert(sizeof(TSPData_t) == 56, "time-share point");
static_assert(offsetof(TSPData_t, totalVolume) == 24 && offsetof(TSPData_t, unused32) == 32
                  && offsetof(TSPData_t, bidPrice) == 48,
              "time-share point offsets");

// One tick detail (one trade).
struct TDPData_t
{
    double price = 0;
    int32_t volume = 0;
    uint16_t time = 0;        // minute of the day
    uint8_t pad14[2] = {};
    int32_t direction = 2;    // 0 buyer's trade, 1 seller's trade, 2 between
    int32_t tradeDate = 0;    // futures: yyyymmdd; 0 in ticks made from real-time updates
    int32_t year = 0;         // futures: calendar date and time
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t totalVolume = 0;  // futures: of the day
    int32_t openInterest = 0;
    int32_t openInterestChange = 0;  // previous record's open interest minus this one's
    int32_t unused56 = 0;
    uint8_t pad60[4] = {};

    void Scale(double factor) { price *= factor; }
};

static_assert(sizeof(TDPData_t) == 64, "tick detail");
static_assert(offsetof(TDPData_t, direction) == 16 && offsetof(TDPData_t, year) == 24
                  && offsetof(TDPData_t, hour) == 36 && offsetof(TDPData_t, totalVolume) == 44
                  && offsetof(TDPData_t, openInterestChange) == 52 && offsetof(TDPData_t, unused56) == 56,
              "tick detail offsets");

// One K bar of a day or a minute period. Stock kinds date it yyyymmdd, futures
// kinds with the packed date word of the trading date.
struct DayData_t
{
    int32_t date = 0;
    uint8_t pad4[4] = {};
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
    double amount = 0;      // stocks: amount; futures: open interest
    double refPrice = 0;    // futures: the real-time reference price at the bar
    int32_t tradeDate = 0;  // futures: yyyymmdd
    int32_t year = 0;       // futures: the bar's start (hour and minute 0 in day bars)
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;

    void Scale(double factor)
    {
        open *= factor;
        high *= factor;
        low *= factor;
        close *= factor;
    }
};

static_assert(sizeof(DayData_t) == 88, "K bar");
static_assert(offsetof(DayData_t, open) == 8 && offsetof(DayData_t, volume) == 40
                  && offsetof(DayData_t, refPrice) == 56 && offsetof(DayData_t, tradeDate) == 64
                  && offsetof(DayData_t, minute) == 84,
              "K bar offsets");

// One minute's real-time snapshots.
using TSPPackage = std::list<RTData_t>;
// One minute's downloaded tick details.
using RawTSPPackage = std::list<TDPData_t>;

// One row of a block's sorted quote list.
struct RankRow
{
    SecurityID_t id;
    RTData_t rt;
    std::wstring name;
};

// Row orders for sorting; true when the first row goes first.
bool CompareRowTie(const RankRow& a, const RankRow& b);  // greater code, then greater market
bool CompareRowCodeAsc(const RankRow& a, const RankRow& b);
bool CompareRowCodeDesc(const RankRow& a, const RankRow& b);
bool CompareRowNameAsc(const RankRow& a, const RankRow& b);
bool CompareRowNameDesc(const RankRow& a, const RankRow& b);
bool CompareRowPriceDesc(const RankRow& a, const RankRow& b);
bool CompareRowPriceAsc(const RankRow& a, const RankRow& b);
bool CompareRowChangeDesc(const RankRow& a, const RankRow& b);
bool CompareRowChangeAsc(const RankRow& a, const RankRow& b);

// Change of the last price against the day's reference in percent; 0 without
// a reference or without a trade.
double ChangePercent(const RTData_t& record);

// One item of a security's F10 list, the key of its F10 text map.
struct F10Item
{
    std::wstring title;
    int32_t index = 0;      // position in the list, from 0
    std::string fileName;   // server file that holds the text
    int32_t offset = 0;     // start of the text in that file
    int32_t length = 0;
};

// File name, then index (as unsigned 16-bit), title, offset, length.
bool operator<(const F10Item& a, const F10Item& b);
