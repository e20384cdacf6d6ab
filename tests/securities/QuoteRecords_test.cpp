/*
 * Checks the value rules of the quote records: what a reset keeps, which differences count as a
 * change, what scaling touches, how the change percentage is worked out and how rows and F10 items
 * sort. Most record tests start from one filled stock record and alter single fields. The record's
 * block is read through a stock or a futures view, and the market number picks the view: 1 and 2
 * take the stock view here, 5 the futures view. The sorting tests turn rows into "market:code"
 * strings, so one comparison shows a whole order.
 */
#include "QuoteRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace QuoteRecords_test {

namespace {

RTData_t filledStock()
{
    RTData_t r;
    r.market = 1;
    r.code = "000001";
    r.lastPrice = 10;
    r.openPrice = 9.9;
    r.highPrice = 10.2;
    r.lowPrice = 9.8;
    r.bidPrice = 9.99;
    r.askPrice = 10.01;
    r.volume = 5000;
    r.curVolume = 10;
    r.time = 600;
    r.timeText = "10:00:00";
    r.block.stock.prevClose = 9.5;
    r.block.stock.amount = 1e6;
    r.block.stock.updateCounter = 5;
    for (int i = 0; i < 5; ++i) {
        r.block.stock.bid[i] = {10.0 - i * 0.01, 100.0 + i};
        r.block.stock.ask[i] = {10.01 + i * 0.01, 200.0 + i};
    }
    return r;
}

TEST(QuoteRecords, ClearKeepsCode)
{
    RTData_t r = filledStock();
    r.Clear();
    // The market goes to 2, not to 0 and not back to the 1 it had; the direction also rests at 2.
    EXPECT_EQ(r.market, 2);
    EXPECT_EQ(r.code, "000001");
    EXPECT_EQ(r.lastPrice, 0);
    EXPECT_EQ(r.time, 0);
    EXPECT_TRUE(r.timeText.empty());
    EXPECT_EQ(r.block.stock.updateCounter, 0);
    EXPECT_EQ(r.block.stock.ask[4].volume, 0);
    EXPECT_EQ(r.Direction(), 2);

    const TDPData_t tick;
    EXPECT_EQ(tick.direction, 2);
    EXPECT_EQ(tick.price, 0);
}

TEST(QuoteRecords, DiffersTable)
{
    const RTData_t base = filledStock();
    // The false cases are fields whose change alone is not reported, so a new time or amount by
    // itself goes unnoticed. Prices are compared with a tolerance: 0.00004 off is equal, 0.0002
    // off is a change.
    const struct {
        const char* name;
        void (*change)(RTData_t&);
        bool differs;
    } cases[] = {
        {"time", [](RTData_t& r) { r.time = 601; }, false},
        {"time text", [](RTData_t& r) { r.timeText = "x"; }, false},
        {"amount", [](RTData_t& r) { r.block.stock.amount += 5; }, false},
        {"value 32", [](RTData_t& r) { r.block.stock.value32 = 7; }, false},
        {"value 200", [](RTData_t& r) { r.block.stock.value200[2] = 7; }, false},
        {"direction", [](RTData_t& r) { r.block.stock.direction = 0; }, false},
        {"last within epsilon", [](RTData_t& r) { r.lastPrice = 10.00004; }, false},
        {"last beyond epsilon", [](RTData_t& r) { r.lastPrice = 10.0002; }, true},
        {"counter", [](RTData_t& r) { r.block.stock.updateCounter = 6; }, true},
        {"code", [](RTData_t& r) { r.code = "000002"; }, true},
        {"market", [](RTData_t& r) { r.market = 2; }, true},
        {"previous close", [](RTData_t& r) { r.block.stock.prevClose = 9.6; }, true},
        {"sell-side volume", [](RTData_t& r) { r.sellVolume = 1; }, true},
        {"value 24", [](RTData_t& r) { r.block.stock.value24 = 1; }, true},
        {"value 224", [](RTData_t& r) { r.block.stock.value224 = 1; }, true},
        {"value 232", [](RTData_t& r) { r.block.stock.value232 = 1; }, true},
        {"ask 5 volume", [](RTData_t& r) { r.block.stock.ask[4].volume += 1; }, true},
        {"bid 3 price", [](RTData_t& r) { r.block.stock.bid[2].price += 0.01; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RTData_t other = base;
        c.change(other);
        EXPECT_EQ(base.Differs(other), c.differs);
        EXPECT_EQ(other.Differs(base), c.differs);
    }
}

TEST(QuoteRecords, ScaleByView)
{
    RTData_t stock = filledStock();
    stock.market = 2;
    stock.Scale(0.1);
    EXPECT_DOUBLE_EQ(stock.lastPrice, 1.0);
    EXPECT_DOUBLE_EQ(stock.block.stock.prevClose, 0.95);
    EXPECT_DOUBLE_EQ(stock.block.stock.bid[4].price, (10.0 - 0.04) * 0.1);
    EXPECT_DOUBLE_EQ(stock.block.stock.ask[0].price, 10.01 * 0.1);
    EXPECT_DOUBLE_EQ(stock.block.stock.bid[4].volume, 104);
    EXPECT_DOUBLE_EQ(stock.volume, 5000);

    // The market must be set before Scale, which goes by it to find the prices in the block. Both
    // reference prices shrink, while open interest is a quantity and stays.
    RTData_t futures;
    futures.market = 5;
    futures.lastPrice = 3000;
    futures.block.futures.refPrice = 2900;
    futures.block.futures.refPrice2 = 2950;
    futures.block.futures.openInterest = 12345;
    futures.Scale(0.1);
    EXPECT_DOUBLE_EQ(futures.lastPrice, 300);
    EXPECT_DOUBLE_EQ(futures.block.futures.refPrice, 290);
    EXPECT_DOUBLE_EQ(futures.block.futures.refPrice2, 295);
    EXPECT_DOUBLE_EQ(futures.block.futures.openInterest, 12345);

    TSPData_t point;
    point.price = 10;
    point.average = 20;
    point.volume = 7;
    point.Scale(0.5);
    EXPECT_EQ(point.price, 5);
    EXPECT_EQ(point.average, 10);
    EXPECT_EQ(point.volume, 7);
}

TEST(QuoteRecords, CopyKeepsBlockBytes)
{
    RTData_t a = filledStock();
    // Marks a padding byte, so the comparison below fails if a copy takes over only the named
    // fields of the block.
    a.block.stock.pad18[3] = 0x5A;
    const RTData_t b = a;
    EXPECT_EQ(std::memcmp(a.block.bytes, b.block.bytes, sizeof a.block.bytes), 0);
    EXPECT_EQ(b.timeText, "10:00:00");
}

TEST(QuoteRecords, ChangePercent)
{
    RTData_t r = filledStock();
    EXPECT_NEAR(ChangePercent(r), (10 - 9.5) / 9.5 * 100, 1e-9);
    r.block.stock.prevClose = 0;  // a new listing
    EXPECT_EQ(ChangePercent(r), 0);
    r = filledStock();
    // Put through the formula, a last price of 0 would read as -100 percent; it gives 0 instead.
    r.lastPrice = 0;  // no trade yet
    EXPECT_EQ(ChangePercent(r), 0);
    RTData_t f;
    f.market = 5;
    f.lastPrice = 110;
    f.block.futures.refPrice = 100;
    EXPECT_NEAR(ChangePercent(f), 10, 1e-9);
}

RankRow row(int market, const std::string& code, double price, const std::wstring& name = L"")
{
    RankRow r;
    r.id = SecurityID_t(market, code);
    r.rt.lastPrice = price;
    r.rt.block.stock.prevClose = 10;
    r.name = name;
    return r;
}

std::vector<std::string> codes(const std::vector<RankRow>& rows)
{
    std::vector<std::string> out;
    for (const RankRow& r : rows)
        out.push_back(std::to_string(r.id.market) + ":" + r.id.code);
    return out;
}

TEST(QuoteRecords, RowOrders)
{
    // Equal prices are ordered by greater code, then greater market, in both directions. The price
    // 0.00005 ties with 0 within the tolerance, so 000003, 000002, 000001 stay in that order
    // whether they come last or first.
    std::vector<RankRow> rows = {row(1, "000002", 0),  row(2, "600001", 11), row(1, "000003", 0),
                                 row(2, "600002", 9),  row(1, "600001", 11), row(2, "000001", 0.00005)};
    std::sort(rows.begin(), rows.end(), CompareRowPriceDesc);
    EXPECT_EQ(codes(rows), (std::vector<std::string>{"2:600001", "1:600001", "2:600002", "1:000003",
                                                     "1:000002", "2:000001"}));
    std::sort(rows.begin(), rows.end(), CompareRowPriceAsc);
    EXPECT_EQ(codes(rows), (std::vector<std::string>{"1:000003", "1:000002", "2:000001", "2:600002",
                                                     "2:600001", "1:600001"}));
    std::sort(rows.begin(), rows.end(), CompareRowCodeAsc);
    EXPECT_EQ(codes(rows).front(), "2:000001");
    EXPECT_EQ(codes(rows)[3], "2:600001");  // equal codes: the greater market first
    EXPECT_EQ(codes(rows)[4], "1:600001");
    std::sort(rows.begin(), rows.end(), CompareRowChangeDesc);
    EXPECT_EQ(codes(rows).front(), "2:600001");
    // The row at 0.00005 counts as having no price and so no change. Taken literally it would be
    // near -100 percent and come after 600002, which is at -10.
    EXPECT_EQ(codes(rows).back(), "2:600002");

    // Wide-character order: U+4E59 before U+7532.
    std::vector<RankRow> named = {row(1, "1", 1, L"\u7532"), row(1, "2", 1, L"\u4E59"),
                                  row(1, "3", 1, L"\u7532")};
    std::sort(named.begin(), named.end(), CompareRowNameAsc);
    EXPECT_EQ(codes(named), (std::vector<std::string>{"1:2", "1:3", "1:1"}));
    std::sort(named.begin(), named.end(), CompareRowNameDesc);
    EXPECT_EQ(codes(named), (std::vector<std::string>{"1:3", "1:1", "1:2"}));
    // std::sort needs a strict order, so a row may not come before itself.
    EXPECT_FALSE(CompareRowTie(named[0], named[0]));
}

TEST(QuoteRecords, F10ItemOrder)
{
    // The third field decides first, then the index, then the title: b precedes c although its
    // index is greater. The index is compared in 16 bits, where 65537 is 65536 + 1 and so equals
    // 1. With all these equal, the smaller length goes first.
    F10Item a{L"b", 1, "f1", 0, 0};
    F10Item b{L"a", 2, "f1", 0, 0};
    F10Item c{L"a", 0, "f2", 0, 0};
    F10Item wrap{L"a", 65537, "f1", 0, 0};  // compares as index 1
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(wrap < a);  // same index 1, title "a" < "b"
    F10Item d = a;
    d.length = 5;
    EXPECT_TRUE(a < d);
    EXPECT_FALSE(d < a);
}

} // namespace

} // namespace QuoteRecords_test
