// The quote list's cells as one table of (record, kind) -> (text, colour),
// the conversions at the ends of their range, and the volume ratio's minutes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "QuoteListCells.h"
#include "WidgetTestSupport.h"

namespace QuoteListCells_test {

namespace {

using namespace ShowItem;

// Checks how one quote record turns into cell texts and colours, without a widget. Each table case
// takes a fresh record from stockSource(), lets its setUp change a few fields, and then compares
// QuoteListCells::Text and, where a colour is given, UpDownColour. futures() and bids300asks1300()
// are shared changes that cases name directly or call before their own. The two later tests go
// below the table: one feeds NaN, infinities and huge values to the integer conversions and then
// to whole records, the other checks the minute count that the volume ratio divides by.
const QColor GREY(230, 230, 230), RED(255, 60, 60), GREEN(0, 200, 0), YELLOW(200, 200, 0);
// The suffix handed to Text for shortened numbers, so the expected "15.0W" ends in exactly this
// string.
const QString W = QStringLiteral("W");

// One row of the table. A null setUp becomes an empty std::function and leaves the base record as
// it is. The text is held as UTF-8 bytes and converted with fromUtf8 before the comparison, which
// the Chinese name needs.
struct Case
{
    const char* name;
    std::function<void(QuoteCellSource&)> setUp;
    int kind;
    const char* text;
    QColor colour;  // invalid: not checked
};

QuoteCellSource stockSource()
{
    QuoteCellSource s;
    s.kind = 1;
    s.decimals = 2;
    s.code = "600000";
    s.name = L"浦发银行";
    s.avgMinuteVolume = 100;
    s.rt.market = 2;
    s.rt.block.stock.prevClose = 10;
    s.rt.lastPrice = 11;
    return s;
}

// Turns the base record into a futures one. It writes refPrice and lastPrice, so a case must call
// it first and set its own values afterwards, or they are overwritten. 3010 over 3000 gives the up
// rate 0.33.
void futures(QuoteCellSource& s)
{
    s.kind = 21;
    s.rt.market = 5;
    s.rt.block.futures.refPrice = 3000;   // settlement
    s.rt.block.futures.refPrice2 = 3000;  // previous settlement
    s.rt.lastPrice = 3010;
}

// The bids add up to 100 + 4 * 50 = 300 and the asks to 500 + 4 * 200 = 1300. The difference is
// -1000, and -1000 / 1600 gives the ratio -62.50.
void bids300asks1300(QuoteCellSource& s)
{
    const double bids[5] = {100, 50, 50, 50, 50};
    const double asks[5] = {500, 200, 200, 200, 200};
    for (int i = 0; i < 5; ++i) {
        s.rt.block.stock.bid[i].volume = bids[i];
        s.rt.block.stock.ask[i].volume = asks[i];
    }
}

TEST(QuoteListCells, TextsAndColours)
{
    // Several cases sit on a boundary. A volume of exactly 100000 is still written out, while
    // 150000 becomes 15.0W; 99999.9 loses its fraction instead of rounding up. A price of 10.00005
    // is close enough to 10 to count as flat and grey. The stock average divides by lots of 100:
    // 1050000 / (1000 * 100) = 10.50. At minute 600, 30 minutes have passed, so 6000 / 30 / 100 =
    // 2.00. Lunch and the opening minute both have zero elapsed minutes, yet lunch shows 0.00 and
    // the opening shows dashes.
    const Case cases[] = {
        {"code", nullptr, Code, "600000", QColor()},
        {"name", nullptr, Name, "浦发银行", QColor()},
        {"up rate up", nullptr, UpRate, "10.00", RED},
        {"day up up", nullptr, DayUp, "1.00", RED},
        {"price up", nullptr, CurPrice, "11.00", RED},
        {"price 0 up rate", [](QuoteCellSource& s) { s.rt.lastPrice = 0; }, UpRate, "--", GREY},
        {"price 0 day up", [](QuoteCellSource& s) { s.rt.lastPrice = 0; }, DayUp, "--", GREY},
        {"price 0 price", [](QuoteCellSource& s) { s.rt.lastPrice = 0; }, CurPrice, "--", GREY},
        {"price down", [](QuoteCellSource& s) { s.rt.lastPrice = 9.5; }, UpRate, "-5.00", GREEN},
        {"price flat", [](QuoteCellSource& s) { s.rt.lastPrice = 10.00005; }, UpRate, "0.00", GREY},
        {"no reference", [](QuoteCellSource& s) { s.rt.block.stock.prevClose = 0; }, UpRate, "--", QColor()},
        {"yclose", nullptr, YClosePrice, "10.00", QColor()},
        {"open dash", nullptr, OpenPrice, "--", GREEN},
        {"three decimals", [](QuoteCellSource& s) { s.decimals = 3; s.rt.lastPrice = 1.2341; }, CurPrice, "1.234",
         GREEN},
        {"volume big", [](QuoteCellSource& s) { s.rt.volume = 150000; }, ToQuantity, "15.0W", QColor()},
        {"volume below", [](QuoteCellSource& s) { s.rt.volume = 99999.9; }, ToQuantity, "99999", QColor()},
        {"volume at", [](QuoteCellSource& s) { s.rt.volume = 100000; }, ToQuantity, "100000", QColor()},
        {"turnover big", [](QuoteCellSource& s) { s.rt.block.stock.amount = 123456789; }, TOCap, "12345.7W",
         QColor()},
        {"turnover below", [](QuoteCellSource& s) { s.rt.block.stock.amount = 99999.5; }, TOCap, "99999.50",
         QColor()},
        {"diff order", bids300asks1300, DiffOrder, "-1000", QColor()},
        {"com ration", bids300asks1300, ComRation, "-62.50", GREEN},
        {"buy order", bids300asks1300, BuyOrder, "300", QColor()},
        {"sell order", bids300asks1300, SellOrder, "1300", QColor()},
        {"diff order big",
         [](QuoteCellSource& s) { s.rt.block.stock.bid[0].volume = 250000; }, DiffOrder, "25W", QColor()},
        {"com ration none", nullptr, ComRation, "--", GREY},
        {"amplitude",
         [](QuoteCellSource& s) { s.rt.highPrice = 11.5; s.rt.lowPrice = 9.5; }, Amplitude, "20.00", QColor()},
        {"average",
         [](QuoteCellSource& s) { s.rt.volume = 1000; s.rt.block.stock.amount = 1050000; }, AverPrice, "10.50",
         RED},
        {"average no volume", [](QuoteCellSource& s) { s.rt.block.stock.amount = 5; }, AverPrice, "--", GREY},
        // A bond's lot is ten bonds: 3291 lots for 3,141,917 is 95.47 a bond.
        {"bond average",
         [](QuoteCellSource& s) {
             // The kind selects the lot size: 3141917 / (3291 * 10) is 95.47, whereas the stock
             // lot of 100 would give 9.55. The colour is red because the previous close is still
             // the 10 of the base record.
             s.kind = GOVBOND;
             s.rt.lastPrice = 95.47;
             s.rt.volume = 3291;
             s.rt.block.stock.amount = 3141917;
         },
         AverPrice, "95.47", RED},
        {"do ratio",
         [](QuoteCellSource& s) { s.rt.buyVolume = 300; s.rt.sellVolume = 100; }, DORatio, "0.50", QColor()},
        {"do ratio none", nullptr, DORatio, "--", QColor()},
        {"ratio 600",
         [](QuoteCellSource& s) { s.rt.time = 600; s.rt.volume = 6000; }, QuaRatio, "2.00", QColor()},
        {"ratio 780",
         [](QuoteCellSource& s) { s.rt.time = 780; s.rt.volume = 24000; }, QuaRatio, "2.00", QColor()},
        {"ratio lunch",
         [](QuoteCellSource& s) { s.rt.time = 720; s.rt.volume = 24000; }, QuaRatio, "0.00", QColor()},
        {"ratio at the open",
         [](QuoteCellSource& s) { s.rt.time = 570; s.rt.volume = 24000; }, QuaRatio, "--", QColor()},
        {"ratio no average",
         [](QuoteCellSource& s) { s.rt.time = 600; s.avgMinuteVolume = 0; }, QuaRatio, "--", QColor()},
        {"ratio unknown average",
         [](QuoteCellSource& s) { s.rt.time = 600; s.avgMinuteVolume = 0xFFFFFFFF; }, QuaRatio, "--", QColor()},
        {"cur volume up", [](QuoteCellSource& s) { s.rt.block.stock.direction = 0; }, CurQuantity, "0", RED},
        {"cur volume down", [](QuoteCellSource& s) { s.rt.block.stock.direction = 1; }, CurQuantity, "0", GREEN},
        {"cur volume none", [](QuoteCellSource& s) { s.rt.block.stock.direction = 2; }, CurQuantity, "0", GREY},
        {"deal up", [](QuoteCellSource& s) { s.rt.block.stock.value24 = -0.05; }, DealUp, "-0.05", GREEN},
        {"rise speed", [](QuoteCellSource& s) { s.rt.block.stock.value224 = 0.31; }, UpSpeed, "0.31", RED},
        {"bid level 4",
         [](QuoteCellSource& s) { s.rt.block.stock.bid[3] = RTLevel{9.8, 700}; }, BuyPrice4, "9.80", GREEN},
        {"bid volume 4",
         [](QuoteCellSource& s) { s.rt.block.stock.bid[3] = RTLevel{9.8, 700}; }, BuyQuan4, "700", GREY},
        {"ask level 2",
         [](QuoteCellSource& s) { s.rt.block.stock.ask[1] = RTLevel{10.2, 9}; }, SellPrice2, "10.20", RED},
        {"ask level 5 empty", nullptr, SellPrice5, "--", QColor()},
        {"pe ratio", nullptr, PERatio, "--", GREY},
        {"unknown kind", nullptr, 0x1234, "--", GREY},
        {"futures settlement equal", futures, SettlePrice, "3000.00", GREY},
        {"futures settlement higher",
         [](QuoteCellSource& s) { futures(s); s.rt.block.futures.refPrice = 3005; }, SettlePrice, "3005.00", RED},
        {"futures settlement lower",
         [](QuoteCellSource& s) { futures(s); s.rt.block.futures.refPrice = 2990; }, SettlePrice, "2990.00", GREEN},
        {"futures previous settlement", futures, SettlePriceYe, "3000.00", QColor()},
        {"futures up rate on the previous settlement",
         [](QuoteCellSource& s) { futures(s); s.rt.block.futures.refPrice = 1; }, UpRate, "0.33", RED},
        {"futures position big",
         [](QuoteCellSource& s) { futures(s); s.rt.block.futures.openInterest = 253000; }, FurPosition, "25W",
         YELLOW},
        {"futures position",
         [](QuoteCellSource& s) { futures(s); s.rt.block.futures.openInterest = 99000.7; }, FurPosition, "99000",
         YELLOW},
        {"futures buy volume",
         [](QuoteCellSource& s) { futures(s); s.rt.buyVolume = 12; }, BuyQuan, "12", QColor()},
        {"futures position change", futures, FurPositionDif, "--", YELLOW},
    };
    // The record is rebuilt for each case, so no change leaks into the next one and the cases can
    // be reordered freely.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuoteCellSource s = stockSource();
        if (c.setUp)
            c.setUp(s);
        EXPECT_EQ(QuoteListCells::Text(s, c.kind, 7, W), QString::fromUtf8(c.text));
        // A default-constructed QColor is invalid, which is how a case leaves its colour open.
        if (c.colour.isValid()) {
            EXPECT_EQ(QuoteListCells::UpDownColour(s, c.kind), c.colour);
        }
    }
    // The serial number comes from the argument and not from the record. The loop passes 7
    // throughout, so the column is checked here with a value of its own.
    EXPECT_EQ(QuoteListCells::Text(stockSource(), SerNum, 40, W), QStringLiteral("40"));
}

TEST(QuoteListCells, BadNumbersGiveTextsWithoutUndefinedConversions)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so the results are
    // pinned here. They match a clamp to the 64-bit range followed by keeping the low 32 bits:
    // 1e300 ends as all ones, -1e300 as 0, -1 wraps to 0xFFFFFFFF and 2^32 + 5 leaves 5. NaN gives
    // 0.
    struct Whole
    {
        double value;
        uint32_t expected;
    } wholes[] = {
        {nan, 0}, {inf, 0xFFFFFFFFu}, {-inf, 0}, {-1, 0xFFFFFFFFu}, {1e300, 0xFFFFFFFFu}, {-1e300, 0},
        {4294967296.0 + 5, 5}, {99999.9, 99999},
    };
    for (const Whole& w : wholes)
        EXPECT_EQ(QuoteListCells::Whole(w.value), w.expected) << w.value;
    // The signed conversion saturates at the 32-bit ends instead of wrapping, gives 0 for NaN, and
    // cuts fractions towards zero, so -1000.7 becomes -1000.
    EXPECT_EQ(QuoteListCells::SignedWhole(nan), 0);
    EXPECT_EQ(QuoteListCells::SignedWhole(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(QuoteListCells::SignedWhole(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(QuoteListCells::SignedWhole(-1000.7), -1000);

    // Every kind of a record full of bad numbers gives some text.
    for (double bad : {nan, inf, -inf, -1.0, 1e300}) {
        QuoteCellSource s = stockSource();
        // Pointers let one loop spoil fields of different parts of the record. A double that a
        // cell starts to read has to be added here to be covered.
        double* fields[] = {&s.rt.lastPrice, &s.rt.openPrice, &s.rt.highPrice, &s.rt.lowPrice, &s.rt.bidPrice,
                            &s.rt.askPrice, &s.rt.volume, &s.rt.curVolume, &s.rt.buyVolume, &s.rt.sellVolume,
                            &s.rt.block.stock.prevClose, &s.rt.block.stock.amount, &s.rt.block.stock.value24,
                            &s.rt.block.stock.value224};
        for (double* f : fields)
            *f = bad;
        for (RTLevel& l : s.rt.block.stock.bid)
            l = RTLevel{bad, bad};
        for (RTLevel& l : s.rt.block.stock.ask)
            l = RTLevel{bad, bad};
        // Minute 600 has 30 elapsed minutes, so the volume ratio really computes with the bad
        // volume instead of stopping at zero minutes.
        s.rt.time = 600;
        for (int kind = 0; kind <= 46; ++kind) {
            EXPECT_FALSE(QuoteListCells::Text(s, kind, 1, W).isEmpty()) << kind << " " << bad;
            EXPECT_TRUE(QuoteListCells::UpDownColour(s, kind).isValid());
        }
        // This overwrites the bad last price with 3010. The bad open interest is set next and is
        // what the position cell has to turn into text.
        futures(s);
        s.rt.block.futures.openInterest = bad;
        EXPECT_FALSE(QuoteListCells::Text(s, FurPosition, 1, W).isEmpty());
    }
}

TEST(QuoteListCells, TradeMinutes)
{
    // Pairs of minute of the day and elapsed trading minutes. Both ends of a session belong to it:
    // 690 and 780 each give 120, and 900 gives 240. Outside the sessions the result is 0, not the
    // minutes gathered so far, so 691 drops from 120 to 0 and 901 from 240 to 0.
    const int table[][2] = {{569, 0}, {570, 0}, {600, 30}, {690, 120}, {691, 0}, {720, 0},
                            {779, 0}, {780, 120}, {900, 240}, {901, 0}};
    for (const auto& row : table)
        EXPECT_EQ(QuoteListCells::ElapsedTradeMinutes(row[0]), row[1]) << row[0];
}

} // namespace

} // namespace QuoteListCells_test
