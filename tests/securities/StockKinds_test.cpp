// Rescaling by the stock-side kinds: one row per kind, operation and field.

#include "DVStockKinds.h"

#include <functional>

#include <gtest/gtest.h>

#include "SecurityTestSupport.h"

namespace StockKinds_test {

namespace {

using SecurityTest::Info;

// One day after the newest bar of serverBars (20240306), so a quote passed with it belongs to a
// later day than the sent bars.
constexpr int TODAY = 20240307;

RTData_t serverQuote()
{
    RTData_t rt = SecurityTest::StockQuote(600, 1, 1.234, 1000, 250, 1.2, 1.3, 1.2);
    rt.block.stock.ask[0] = {1.3, 500};
    rt.block.stock.value32 = 50;
    return rt;
}

// Two bars, newest first. The second carries a close and nothing else, for the kinds that must
// fill its other prices: callers of barOf reach it with index 1, and its close of 1234 then has to
// come back, rescaled, as open or low.
std::list<DayData_t> serverBars()
{
    DayData_t bar;
    bar.date = 20240306;
    bar.open = 1000;
    bar.high = 1200;
    bar.low = 900;
    bar.close = 1100;
    bar.volume = 50;
    DayData_t onlyClose;
    onlyClose.date = 20240305;
    onlyClose.close = 1234;
    return {bar, onlyClose};
}

// The askPrice of 5 is there only for the fund row that expects the field to be dropped; without a
// non-zero input that row's 0 would prove nothing.
std::list<TSPData_t> serverPoints()
{
    TSPData_t p;
    p.price = 100;
    p.average = 90;
    p.volume = 7;
    p.askPrice = 5;
    return {p};
}

std::list<TDPData_t> serverTicks()
{
    TDPData_t t;
    t.price = 100;
    t.volume = 3;
    return {t};
}

// What a reader sees after the data went in.
RTData_t rtOf(DVSecurity& s)
{
    s.UpdateRTData(serverQuote(), TODAY);
    RTData_t rt;
    s.GetRTData(rt);
    return rt;
}
// Loads serverBars through the given operation and reads one bar back for the same period. When
// the kind ignores the load, as some do for minute periods, no bar exists at the index and a
// default bar is returned; this is why the "minutes ignored" rows expect 0, where a stored bar
// would give a scaled or unscaled 1100.
DayData_t barOf(DVSecurity& s, void (DVSecurity::*op)(const std::list<DayData_t>&, int, bool),
                int period = 0, std::size_t index = 0)
{
    (s.*op)(serverBars(), period, true);
    s.CommitKData();
    std::vector<DayData_t> bars;
    s.CopyKData(bars, period, false);
    return index < bars.size() ? bars[index] : DayData_t{};
}
TSPData_t pointOf(DVSecurity& s)
{
    s.SetTSPData(serverPoints());
    TSPData_t p;
    s.GetTSPPoint(0, p);
    return p;
}
// The same date has to be used for storing and for reading. If nothing is found under it, a
// default point comes back and the price rows fail on 0 instead of reading an empty vector.
TSPData_t historyOf(DVSecurity& s)
{
    s.AddHistoryTSP(20240301, serverPoints());
    HistoryTSP h;
    s.GetHistoryTSP(20240301, h);
    return h.points.empty() ? TSPData_t{} : h.points.front();
}
TDPData_t tickOf(DVSecurity& s)
{
    s.SetTDPData(serverTicks());
    std::vector<TDPData_t> ticks;
    s.GetTDPDataVector(ticks);
    return ticks.empty() ? TDPData_t{} : ticks.front();
}
// The time-share point made from serverQuote is read at index 30, so the quote's time in
// serverQuote and this index must change together. The index average row reads the same point.
double realTimePointVolume(DVSecurity& s)
{
    s.UpdateRTData(serverQuote(), TODAY);
    TSPData_t p;
    s.GetTSPPoint(30, p);
    return p.volume;
}
// The -1 keeps "no tick was made from the quote" apart from a tick whose volume is 0.
double realTimeTickVolume(DVSecurity& s)
{
    s.UpdateRTData(serverQuote(), TODAY);
    std::vector<TDPData_t> ticks;
    s.GetTDPDataVector(ticks);
    return ticks.empty() ? -1 : ticks.front().volume;
}

// Gives a factory, not an object, so each row can build its own security and no bars, points or
// quotes pass from one row to the next. Market and kind are captured by value because the factory
// outlives this call.
template <class Kind>
std::function<std::unique_ptr<DVSecurity>()> make(int market, int kind)
{
    return [market, kind] { return std::make_unique<Kind>(Info(market, kind, "123456")); };
}

using Measure = std::function<double(DVSecurity&)>;
// Short names that keep the table rows on one line. All three operations share the signature barOf
// takes; auto can deduce the pointer only while the member function has no overloads.
const auto setK = &DVSecurity::SetKData;
const auto prependK = &DVSecurity::PrependKData;
const auto addK = &DVSecurity::AddKData;

struct Row
{
    const char* name;
    std::function<std::unique_ptr<DVSecurity>()> make;
    // Feeds the security and returns the one number under test, so a row needs no state beyond the
    // object passed in.
    Measure measure;
    double expected;
};

// Each row sends the same server data to a fresh security and compares one field read back. Rows
// marked "as sent" matter as much as the scaled ones: they pin the operations that must leave the
// value alone, for example AddKData on SHB, which keeps 1100 where SetKData gives 110.
TEST(StockKinds, RescalingTable)
{
    const auto shb = make<DVStock_SHB>(SH, STOCKB);
    const auto index = make<DVIndex>(SH, INDEX);
    const auto fund = make<DVFund>(SZ, CLOSEFUND);
    const auto openFund = make<DVSHOpenFund>(SH, OPENFUND);
    const auto warrant = make<DVWarrant>(SH, WARRANT);
    const auto gc = make<DVGC>(SH, GC);
    const auto stock = make<DVStock>(SH, STOCKA);
    // The divisor depends on the operation as well as on the kind, so one factor per class would
    // be wrong. The open fund shows it best: real-time last and AddKData divide by 100 (1100
    // becomes 11), SetKData and time-share by 1000 (1100 becomes 1.1), history by 10 (100 becomes
    // 10), and the bid is untouched. Volumes go the other way where they change: index and warrant
    // bars turn 50 into 5000, and an index tick turns 3 into 300.
    const Row rows[] = {
        {"stock: real-time last as sent", stock, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 1.234},
        {"stock: K close as sent", stock, [](DVSecurity& s) { return barOf(s, setK).close; }, 1100},

        {"SHB: real-time last", shb, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 0.1234},
        {"SHB: real-time previous close", shb, [](DVSecurity& s) { return rtOf(s).block.stock.prevClose; }, 0.12},
        {"SHB: real-time ask 1 price", shb, [](DVSecurity& s) { return rtOf(s).block.stock.ask[0].price; }, 0.13},
        {"SHB: real-time ask 1 volume", shb, [](DVSecurity& s) { return rtOf(s).block.stock.ask[0].volume; }, 500},
        {"SHB: SetKData close", shb, [](DVSecurity& s) { return barOf(s, setK).close; }, 110},
        {"SHB: PrependKData open", shb, [](DVSecurity& s) { return barOf(s, prependK).open; }, 100},
        {"SHB: SetKData minutes ignored", shb, [](DVSecurity& s) { return barOf(s, setK, 1).close; }, 0},
        {"SHB: AddKData keeps server units", shb, [](DVSecurity& s) { return barOf(s, addK).close; }, 1100},
        {"SHB: time-share price", shb, [](DVSecurity& s) { return pointOf(s).price; }, 10},
        {"SHB: history price", shb, [](DVSecurity& s) { return historyOf(s).price; }, 10},
        {"SHB: tick price", shb, [](DVSecurity& s) { return tickOf(s).price; }, 10},

        {"index: real-time point volume", index, realTimePointVolume, 2},
        {"index: real-time tick volume", index, realTimeTickVolume, 25000},
        {"index: real-time average is the lead line", index,
         [](DVSecurity& s) { s.UpdateRTData(serverQuote(), TODAY); TSPData_t p; s.GetTSPPoint(30, p); return p.average; },
         1.234 + 0.5},
        {"index: SetKData volume", index, [](DVSecurity& s) { return barOf(s, setK).volume; }, 5000},
        {"index: AddKData volume", index, [](DVSecurity& s) { return barOf(s, addK).volume; }, 5000},
        {"index: PrependKData volume", index, [](DVSecurity& s) { return barOf(s, prependK).volume; }, 5000},
        {"index: AddKData minutes ignored", index, [](DVSecurity& s) { return barOf(s, addK, 1).volume; }, 0},
        {"index: K close as sent", index, [](DVSecurity& s) { return barOf(s, setK).close; }, 1100},
        {"index: tick volume", index, [](DVSecurity& s) { return tickOf(s).volume; }, 300},

        {"fund: real-time last as sent", fund, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 1.234},
        {"fund: SetKData close", fund, [](DVSecurity& s) { return barOf(s, setK).close; }, 110},
        {"fund: time-share price", fund, [](DVSecurity& s) { return pointOf(s).price; }, 10},
        {"fund: time-share average", fund, [](DVSecurity& s) { return pointOf(s).average; }, 9},
        {"fund: time-share futures field dropped", fund, [](DVSecurity& s) { return pointOf(s).askPrice; }, 0},
        {"fund: history price", fund, [](DVSecurity& s) { return historyOf(s).price; }, 10},

        {"open fund: real-time last", openFund, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 0.01234},
        {"open fund: real-time previous close", openFund,
         [](DVSecurity& s) { return rtOf(s).block.stock.prevClose; }, 0.012},
        {"open fund: real-time bid as sent", openFund, [](DVSecurity& s) { return rtOf(s).bidPrice; }, 1.2},
        {"open fund: AddKData close", openFund, [](DVSecurity& s) { return barOf(s, addK).close; }, 11},
        {"open fund: AddKData minutes too", openFund, [](DVSecurity& s) { return barOf(s, addK, 1).close; }, 11},
        {"open fund: SetKData close", openFund, [](DVSecurity& s) { return barOf(s, setK).close; }, 1.1},
        {"open fund: SetKData close-only bar opens at its close", openFund,
         [](DVSecurity& s) { return barOf(s, setK, 0, 1).open; }, 1.234},
        {"open fund: time-share price", openFund, [](DVSecurity& s) { return pointOf(s).price; }, 0.1},
        {"open fund: history price", openFund, [](DVSecurity& s) { return historyOf(s).price; }, 10},

        {"warrant: real-time last as sent", warrant, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 1.234},
        {"warrant: SetKData close", warrant, [](DVSecurity& s) { return barOf(s, setK).close; }, 110},
        {"warrant: SetKData volume", warrant, [](DVSecurity& s) { return barOf(s, setK).volume; }, 5000},
        {"warrant: AddKData close as sent", warrant, [](DVSecurity& s) { return barOf(s, addK).close; }, 1100},
        {"warrant: AddKData volume", warrant, [](DVSecurity& s) { return barOf(s, addK).volume; }, 5000},
        {"warrant: time-share average", warrant, [](DVSecurity& s) { return pointOf(s).average; }, 9},

        {"repo: real-time last", gc, [](DVSecurity& s) { return rtOf(s).lastPrice; }, 0.1234},
        {"repo: SetKData close", gc, [](DVSecurity& s) { return barOf(s, setK).close; }, 110},
        {"repo: close-only bar opens at its close", gc, [](DVSecurity& s) { return barOf(s, setK, 0, 1).low; }, 123.4},
        {"repo: time-share price", gc, [](DVSecurity& s) { return pointOf(s).price; }, 10},
        {"repo: history average", gc, [](DVSecurity& s) { return historyOf(s).average; }, 9},
        {"repo: tick price", gc, [](DVSecurity& s) { return tickOf(s).price; }, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<DVSecurity> s = row.make();
        // A tolerance is needed because quotients such as 1.234 / 10 have no exact binary form;
        // 1e-9 is still far below the gap between two divisors.
        EXPECT_NEAR(row.measure(*s), row.expected, 1e-9);
    }
}

// SHB is used because it rescales both bars and quotes, so a change made in the caller's data
// would show: the close would read 110 and the last price 0.1234. Exact comparison is right here,
// since no arithmetic may have touched these values.
TEST(StockKinds, CallersDataStaysAsSent)
{
    DVStock_SHB shb(Info(SH, STOCKB, "900901"));
    const std::list<DayData_t> bars = serverBars();
    shb.SetKData(bars, 0, true);
    EXPECT_EQ(bars.front().close, 1100);
    const RTData_t rt = serverQuote();
    shb.UpdateRTData(rt, TODAY);
    EXPECT_EQ(rt.lastPrice, 1.234);
}

// The small numbers are bar dates. The list goes from {9} to {8, 7}, then to {8, 7, 10}: 10 is the
// latest date, yet it ends up last, so the order of arrival decides and the dates are not sorted.
TEST(StockKinds, WarrantAppendsWithoutComparingDates)
{
    DVWarrant warrant(Info(SH, WARRANT, "580001"));
    warrant.AddKData(SecurityTest::Bars({9}), 0, false);
    warrant.AddKData(SecurityTest::Bars({8, 7}), 0, false);  // the lone bar is replaced
    warrant.AddKData(SecurityTest::Bars({10}), 0, true);     // appended after the oldest
    std::vector<DayData_t> bars;
    warrant.CopyKData(bars, 0, false);
    EXPECT_EQ(SecurityTest::DatesOf(bars), (std::vector<int>{8, 7, 10}));
    // Neither an empty list nor a minute-period load may touch the three daily bars.
    warrant.AddKData({}, 0, true);
    warrant.AddKData(SecurityTest::Bars({6}), 1, true);
    // The vector still holds the three bars of the earlier copy, so a size of 3 also shows that
    // CopyKData replaces its contents and does not append to them.
    warrant.CopyKData(bars, 0, false);
    EXPECT_EQ(bars.size(), 3u);

    // An empty list keeps a lone (today's) bar.
    DVWarrant single(Info(SH, WARRANT, "580002"));
    single.AddKData(SecurityTest::Bars({9}), 0, true);
    single.AddKData({}, 0, true);
    EXPECT_EQ(single.GetKCount(0), 1);
}

} // namespace

} // namespace StockKinds_test
