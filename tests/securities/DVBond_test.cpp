// Bond yields against a reference solver written here from the cash-flow
// equations, the reference prices and caches, the yields' edge cases, the
// rescaling of what arrives, and the bond's locks under concurrent use.

#include "DVBond.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "BondTestSupport.h"
#include "DVBondInfoHolder.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "SecurityTestSupport.h"

namespace DVBond_test {

namespace {

using BondTest::BondGeneral;

const XMLLibraryScope g_xmlLibrary;

constexpr int TODAY = 20240307;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int civilDays(int yyyymmdd)
{
    // Worked example, 20240307: y = 2024, era = 5, yoe = 24, doy = 6 and doe = 8772, so the result
    // is 5 * 146097 + 8772 - 719468 = 19789.
    int y = yyyymmdd / 10000;
    const int m = yyyymmdd / 100 % 100;
    const int d = yyyymmdd % 100;
    // January and February count with the year before, which puts the leap day at the end of the
    // shifted year, where it moves no other month.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 gives the days before it: 0 for March, 31 for
    // April, 61 for May.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Needs plain yyyymmdd: std::stoi throws on an empty text and stops at the first non-digit, so
// 2029-08-15 would read as 2029.
int dateOf(const std::wstring& text) { return std::stoi(CodePage::WideToUTF8(text)); }

// A root of g between lo and hi, where g changes sign, to full precision.
double reference(const std::function<double(double)>& g, double lo, double hi)
{
    // The sign at lo tells which half to keep, so g may rise or fall. Without a sign change the
    // halving ends at hi and reports nothing.
    const bool rising = g(lo) < 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        ((g(mid) < 0) == rising ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The bond's terms as the equations see them, worked out from the record.
struct Terms
{
    double D;        // days to maturity
    double T;        // days from issue to maturity
    double coupon;   // gross, per 100 a year
    double net;      // after tax
    double c;        // the coupon rate alone, after tax (the MIR's)
    double rate;     // the coupon rate alone
    // 0 pays twice a year, 1 once a year, 2 everything at maturity.
    int pay;
    bool discount;

    // Members initialise in declaration order, so coupon must stay declared before net, which
    // reads it. The base rate is added for calcType 1 alone and tax comes off for category 1
    // alone: a coupon of 5 with taxRate 0.2 leaves a net of 4.
    explicit Terms(const BondInfo_t& b)
        : D(civilDays(dateOf(b.maturityDate)) - civilDays(TODAY)),
          T(civilDays(dateOf(b.maturityDate)) - civilDays(dateOf(b.issueDate))),
          coupon(b.calcType == 2 ? 0 : b.calcType == 1 ? b.couponRate + b.baseRate : b.couponRate),
          net(coupon * (b.category == 1 ? 1 - b.taxRate : 1)),
          c(b.couponRate * (b.category == 1 ? 1 - b.taxRate : 1)),
          rate(b.couponRate),
          pay(b.payType),
          discount(b.calcType == 2)
    {
    }

    double accrued() const
    {
        // Elapsed days are counted back from maturity: a yearly bond with 300 days left has
        // accrued 365 - 300 = 65. On a coupon day the remainder is 0 and a whole period counts as
        // accrued, which presentValue matches by placing a coupon at time 0.
        const int d = static_cast<int>(D);
        return pay == 0 ? 182 - d % 182 : pay == 1 ? 365 - d % 365 : T - D;
    }
    double full(double p) const { return discount ? p : p + coupon * accrued() / 365; }

    // The gain is taken against the price times 1.0002 but divided by the full price. A discount
    // bond at 99 with 365 days left gives (100 - 99.0198) / 99 * 100, about 0.99 percent.
    double simple(double p) const { return (net * D / 365 + 100 - p * 1.0002) / full(p) / D * 365 * 100; }

    double mir(double p) const
    {
        if ((pay != 0 && D < 365) || (pay == 0 && D < 182))
            return simple(p);
        const double since = T - D;
        if (pay == 2) {
            // One payment remains, so one growth factor x has to turn F into it. F carries the
            // gross accrual since issue, the payment the interest after tax over the whole term.
            const double F = p + rate * since / 365;
            return (reference([&](double x) { return F * std::pow(x, D / 365) - (c * T / 365 + 100); }, 0.5, 2) - 1)
                   * 100;
        }
        // The days since the last coupon run forward from issue here, while accrued() runs back
        // from maturity, and leap days set them apart: for 20190815 to 20290815 they are 1666 %
        // 365 = 206 against 365 - 1987 % 365 = 203.
        const double F = p + rate * std::fmod(since, 365) / 365;
        const double Y = D / 365;
        // F grown over the remaining years equals the grown coupons and the principal.
        const auto g = [&](double x) { return F * std::pow(x, Y) - (c * (std::pow(x, Y) - 1) / (x - 1) + 100); };
        // x is the yearly growth factor, so 1.035 means 3.5 percent. At x = 1 the quotient in g
        // would be 0 / 0, but 1 lies a third of the way from 0.5 to 2, a point that halving
        // approaches without landing on it early.
        return (reference(g, 0.5, 2) - 1) * 100;
    }

    // Value of the remaining payments at r, less the full price.
    double presentValue(double F, double r) const
    {
        if (discount)
            return 100 / std::pow(1 + r, D / 365) - F;
        // An int, so that / and % below work in whole periods: with 800 days left, a bond paying
        // at maturity gets two years of interest.
        const int d = static_cast<int>(D);
        double v = -F;
        if (pay == 2)
            return v + (net * (d / 365) + 100) / std::pow(1 + r, D / 365);
        const int period = pay == 0 ? 182 : 365;
        const double share = pay == 0 ? net / 2 : net;
        const double step = pay == 0 ? 0.5 : 1.0;
        // Coupons due before the last one. A yearly bond with 378 days left has count 1 and first
        // 13 / 365: a coupon in 13 days, then coupon and principal a year later. Below one period
        // count is 0 and the loop adds nothing.
        const int count = d / period;
        const double first = (d % period) / 365.0;
        for (int i = 0; i < count; ++i)
            v += share / std::pow(1 + r, first + i * step);
        return v + (share + 100) / std::pow(1 + r, first + count * step);
    }
    double irr(double p) const
    {
        const double F = full(p);
        // Starting at -0.5 keeps 1 + r positive, so the fractional powers stay real. The range
        // covers yields from -50 to 100 percent.
        return reference([&](double r) { return -presentValue(F, r); }, -0.5, 1.0) * 100;
    }
};

class BondFixture : public ::testing::Test
{
protected:
    BondFixture() : context(TODAY), holder(BondTest::FixtureFolder()) { holder.Load(); }

    // Hands out a copy, so a test can change terms without touching the holder. ASSERT_TRUE would
    // not compile in a function that returns a value.
    BondInfo_t fixture(int market, const char* code)
    {
        BondInfo_t info;
        EXPECT_TRUE(holder.GetBondInfo(SecurityID_t(market, code), info)) << code;
        return info;
    }
    DVBond make(const BondInfo_t& info, int kind = GOVBOND)
    {
        return DVBond(BondGeneral(info.market, kind, CodePage::WideToUTF8(info.code)), info);
    }

    // Declared ahead of holder, so it is in place before the holder loads and is destroyed after
    // it.
    SecurityTest::ContextGuard context;
    DVBondInfoHolder holder;
};

// Yields in percent. The simple yield and the MIR agree within 1e-4
// percent; the IRR stops once the payments are worth the price within 0.01
// (per 100), so it agrees within 1e-4 as a rate (0.01 percent).
TEST_F(BondFixture, YieldsAgreeWithTheReferenceSolver)
{
    // Indexed by IR type, as is expected below, so both must follow the order of the constants
    // from IR_SIMPLE to IR_IRR.
    const double TOLERANCE[] = {1e-4, 1e-4, 1e-2};
    struct Case
    {
        const char* what;
        int market;
        const char* code;
        int kind;
    };
    const Case cases[] = {
        {"coupon, yearly, government", SH, "019001", GOVBOND},
        {"coupon, half-yearly, corporate with tax", SH, "122001", CORPBOND},
        {"coupon, floating, corporate", SH, "122002", CORPBOND},
        {"coupon, yearly, Shenzhen", SZ, "101001", CORPBOND},
        {"zero-coupon: principal and interest at maturity", SH, "019002", GOVBOND},
        {"discount", SH, "019003", GOVBOND},
    };
    for (const Case& c : cases) {
        BondInfo_t info = fixture(c.market, c.code);
        // Left unset, the bond would report 100 days, as DatesThatGiveNoYield shows, and fail the
        // assertion on the days.
        info.status = BondInfo_t::STATUS_NORMAL;  // the floating bond's file entry leaves it unset
        DVBond bond = make(info, c.kind);
        const Terms terms(info);
        ASSERT_EQ(bond.GetDaysToMaturity(), terms.D) << c.what;
        for (const double price : {92.5, 99.8, 100.0, 104.3}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(price));
            const double expected[] = {terms.simple(price), terms.mir(price), terms.irr(price)};
            for (int type = DVBond::IR_SIMPLE; type <= DVBond::IR_IRR; ++type) {
                bond.SetIRType(type);
                const double yield = bond.CalIRFromPrice(price);
                EXPECT_NEAR(yield, expected[type], TOLERANCE[type]) << "type " << type;
            }
            // The type is still IR_IRR after the loop, so this also shows that the direct call
            // ignores it.
            EXPECT_NEAR(bond.CalIRFromPrice_Simple(price), expected[0], 1e-9);
            EXPECT_NEAR(bond.GetFullPrice(price), terms.full(price), 1e-9);
        }
    }
}

TEST_F(BondFixture, ReferencePricesFromTheQuote)
{
    struct Case
    {
        const char* what;
        double bid, ask, last;
        double buy, sell;
    };
    // A quoted side gives a reference 0.01 inside the spread: ask 99.6 gives buy 99.59, bid 99.5
    // gives sell 99.51. A missing side falls back on limits 10 percent around the base price: 99.8
    // * 1.1 = 109.78.
    const Case cases[] = {
        {"both sides", 99.5, 99.6, 99.55, 99.59, 99.51},
        // L = 100, u = 110, d = 90, s = 200: min(110, 130) and max(90, 70).
        {"no bid, no ask", 0, 0, 100, 110, 90},
        // The ask side is the bid: u = 109.78, d = 89.82.
        {"no ask", 99.8, 0, 99.5, 109.78, 99.81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DVBond bond = make(fixture(SH, "019001"));
        // The server sends tenths of the shown price.
        RTData_t quote = SecurityTest::StockQuote(600, 1, c.last * 10, 100, 10, c.bid * 10, c.ask * 10, 1000);
        quote.code = "019001";
        bond.UpdateRTData(quote, TODAY);
        // No type has been set on this bond, so matching the simple yield also pins the default.
        EXPECT_NEAR(bond.GetBuyIR(), bond.CalIRFromPrice_Simple(c.buy), 1e-9);
        EXPECT_NEAR(bond.GetSellIR(), bond.CalIRFromPrice_Simple(c.sell), 1e-9);
        EXPECT_NE(bond.GetBuyIR(), bond.GetSellIR());
        bond.SetIRType(DVBond::IR_IRR);
        EXPECT_NEAR(bond.GetBuyIR(), bond.CalIRFromPrice_IRR(c.buy), 1e-6);
    }
}

TEST_F(BondFixture, DatesThatGiveNoYield)
{
    struct Case
    {
        const char* what;
        int status;
        const wchar_t* issue;
        const wchar_t* maturity;
        bool usable;
        int days;
    };
    // An unusable record reports 100 days whatever its dates say. A usable one counts from TODAY:
    // 0 on the maturity day, negative after it.
    const Case cases[] = {
        {"not set", BondInfo_t::STATUS_NOT_SET, L"20190815", L"20290815", false, 100},
        {"not followed", BondInfo_t::STATUS_NOT_FOLLOWED, L"20190815", L"20290815", false, 100},
        {"maturity does not read", BondInfo_t::STATUS_NORMAL, L"20190815", L"2029-08-15", false, 100},
        {"issue date empty", BondInfo_t::STATUS_AUTO, L"", L"20290815", false, 100},
        {"matures today", BondInfo_t::STATUS_NORMAL, L"20190307", L"20240307", true, 0},
        {"matured", BondInfo_t::STATUS_DELISTED, L"20131231", L"20231231", true, -67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BondInfo_t info = fixture(SH, "019001");
        info.status = c.status;
        info.issueDate = c.issue;
        info.maturityDate = c.maturity;
        DVBond bond = make(info);
        EXPECT_EQ(bond.SetBondInfo(info), c.usable);
        EXPECT_EQ(bond.GetDaysToMaturity(), c.days);
        BondInfo_t stored;
        bond.GetBondInfo(stored);
        // The || binds tighter than the ?:. A usable record keeps its status, and so does status 3
        // though unusable; a record rejected for its dates reads back as not set.
        EXPECT_EQ(stored.status, c.usable || c.status == 3 ? c.status : BondInfo_t::STATUS_NOT_SET);
        for (int type = DVBond::IR_SIMPLE; type <= DVBond::IR_IRR; ++type) {
            bond.SetIRType(type);
            const double yield = bond.CalIRFromPrice(99.0);
            // The 100-day rows may give a number, so for them only NaN is ruled out. With no days
            // left the formulas would divide by zero or a negative span, and the result must be
            // exactly 0.
            EXPECT_FALSE(std::isnan(yield));
            if (c.days <= 0) {
                EXPECT_EQ(yield, 0.0) << "type " << type;
            }
            for (const double price : {0.0, -5.0})
                EXPECT_EQ(bond.CalIRFromPrice(price), 0.0);
        }
    }
}

TEST_F(BondFixture, ShortYearlyBondUsesTheSimpleYieldUnderMIR)
{
    DVBond bond = make(fixture(SH, "122003"), CORPBOND);
    ASSERT_EQ(bond.GetDaysToMaturity(), 300);
    bond.SetIRType(DVBond::IR_MIR);
    // Exact equality, because under 365 days the MIR must take the same formula and not a solver
    // that lands nearby.
    for (const double price : {98.0, 101.0})
        EXPECT_DOUBLE_EQ(bond.CalIRFromPrice(price), bond.CalIRFromPrice_Simple(price));
}

TEST_F(BondFixture, NoMIRRootGivesZeroOnceAndTheCacheHoldsIt)
{
    BondInfo_t info = fixture(SH, "019001");
    info.couponRate = 0;  // the full price is the price itself
    // 13 days over a year: below 365 the MIR would take the simple formula and not reach the
    // solver.
    info.maturityDate = L"20250320";
    DVBond bond = make(info);
    ASSERT_EQ(bond.GetDaysToMaturity(), 378);
    TestSupport::LogCapture log;
    bond.SetIRType(DVBond::IR_MIR);
    // At 0.01 the yearly growth factor would be (100 / 0.01)^(365 / 378),
    // about 7000: no root up to 100.
    RTData_t quote = SecurityTest::StockQuote(600, 1, 0.2, 100, 10, 0.1, 0.2, 0.2);
    quote.code = "019001";
    bond.UpdateRTData(quote, TODAY);  // buy reference 0.01, sell reference 0.02
    const auto overLoop = [&] { return log.Starting("DVBond::CalIRFromPrice_MIR(double dbPrice) calculate IR over loop").size(); };
    // One line per side: at the sell reference 0.02 the factor would still be about 3700, so it
    // has no root up to 100 either.
    EXPECT_EQ(overLoop(), 2u);
    EXPECT_EQ(bond.GetBuyIR(), 0.0);
    EXPECT_EQ(log.Lines().back().text, "DVBond::CalIRFromPrice_MIR(double dbPrice) calculate IR over loop: bond 019001!");
    // The same quote and type: both come from the cache.
    EXPECT_EQ(bond.CalcBuyIR(), 0.0);
    // A cached 0 must count as a result. Were it read as an empty cache, these calls would solve
    // again and log more lines.
    EXPECT_EQ(bond.CalcSellIR(), 0.0);
    bond.UpdateRTData(quote, TODAY);
    bond.SetIRType(DVBond::IR_MIR);
    EXPECT_EQ(overLoop(), 2u);
    // New bond information starts the cache afresh.
    bond.SetBondInfo(info);
    // Asks for the buy side alone, so one line joins the earlier two.
    EXPECT_EQ(bond.CalcBuyIR(), 0.0);
    EXPECT_EQ(overLoop(), 3u);
}

TEST_F(BondFixture, CachedYieldsFollowTypeAndTerms)
{
    BondInfo_t info = fixture(SH, "019001");
    DVBond bond = make(info);
    EXPECT_EQ(bond.GetBuyIR(), 0.0);  // no quote: no price, no yield
    bond.SetIRType(DVBond::IR_IRR);
    EXPECT_EQ(bond.GetBuyIR(), 0.0);

    RTData_t quote = SecurityTest::StockQuote(600, 1, 995, 100, 10, 994, 996, 990);
    quote.code = "019001";
    bond.UpdateRTData(quote, TODAY);
    // The type was set before the quote arrived, so the update itself worked with the IRR. The
    // price 99.59 is the ask 99.6 less 0.01.
    const double irr = bond.GetBuyIR();
    EXPECT_NEAR(irr, bond.CalIRFromPrice_IRR(99.59), 1e-9);
    bond.SetIRType(DVBond::IR_SIMPLE);
    EXPECT_NEAR(bond.GetBuyIR(), bond.CalIRFromPrice_Simple(99.59), 1e-9);

    // A record with a higher coupon: the next update computes it anew.
    info.couponRate = 6.0;
    bond.SetBondInfo(info);
    // GetBuyIR hands back the stored yield, so this is still the one for the old coupon. Repeating
    // the same quote then recomputes it, because the terms have changed.
    const double before = bond.GetBuyIR();
    bond.UpdateRTData(quote, TODAY);
    EXPECT_GT(bond.GetBuyIR(), before);
    EXPECT_NEAR(bond.GetBuyIR(), bond.CalIRFromPrice_Simple(99.59), 1e-9);
}

TEST_F(BondFixture, RescalesWhatArrives)
{
    DVBond bond = make(fixture(SH, "019001"));
    std::vector<DayData_t> bars;

    // Day bars through AddKData: prices kept, volumes x10 for the first, x100 for the rest.
    bond.AddKData({SecurityTest::Bar(20240306, 995)}, DVSecurity::PERIOD_DAY, false);
    bond.AddKData({SecurityTest::Bar(20240305, 990)}, DVSecurity::PERIOD_1MIN, true);  // minute bars are dropped
    EXPECT_EQ(bond.GetKCount(DVSecurity::PERIOD_1MIN), 0);
    // Newest first, the order in which CopyKData returns them below: the front volume 5 becomes
    // 50, the back volume 7 becomes 700.
    std::list<DayData_t> two = {SecurityTest::Bar(20240307, 996), SecurityTest::Bar(20240306, 995)};
    two.front().volume = 5;
    two.back().volume = 7;
    bond.AddKData(two, DVSecurity::PERIOD_DAY, true);  // replaces the lone pending bar
    bond.CopyKData(bars, DVSecurity::PERIOD_DAY, false);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].volume, 50);
    EXPECT_EQ(bars[1].volume, 700);
    EXPECT_EQ(bars[0].close, 996);

    // An empty list (a reply without history) leaves today's lone bar alone.
    DVBond lone = make(fixture(SH, "019001"));
    lone.AddKData({SecurityTest::Bar(20240307, 996)}, DVSecurity::PERIOD_DAY, true);
    lone.AddKData({}, DVSecurity::PERIOD_DAY, true);
    ASSERT_EQ(lone.GetKCount(DVSecurity::PERIOD_DAY), 1);
    DayData_t today;
    lone.GetLastDayBar(today);
    EXPECT_EQ(today.date, 20240307);
    EXPECT_EQ(today.close, 996);

    // SetKData: prices in tenths, volumes x100.
    DVBond history = make(fixture(SH, "019001"));
    DayData_t server = SecurityTest::Bar(20240305, 1000);
    server.volume = 3;
    history.SetKData({server}, DVSecurity::PERIOD_DAY, true);
    history.CopyKData(bars, DVSecurity::PERIOD_DAY, false);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].close, 100);
    EXPECT_DOUBLE_EQ(bars[0].volume, 300);

    // Price and average arrive in tenths, the volume is kept as it is, and the ask price is reset
    // to 0.
    TSPData_t point;
    point.price = 995;
    point.average = 990;
    point.volume = 4;
    point.askPrice = 1;
    bond.SetTSPData({point});
    const std::vector<TSPData_t> points = SecurityTest::Points(bond);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].price, 99.5);
    EXPECT_DOUBLE_EQ(points[0].average, 99.0);
    EXPECT_EQ(points[0].volume, 4);
    EXPECT_EQ(points[0].askPrice, 0.0);

    TDPData_t tick;
    tick.price = 995;
    tick.volume = 2;
    bond.SetTDPData({tick});
    EXPECT_DOUBLE_EQ(SecurityTest::Ticks(bond).at(0).price, 99.5);

    // Real time: tenths; the point's average is amount / volume / 10.
    DVBond live = make(fixture(SH, "019001"));
    RTData_t quote = SecurityTest::StockQuote(600, 1, 995, 200, 20, 994, 996, 990);
    // 199000 / 200 / 10 = 99.5, the average expected of the last point.
    quote.block.stock.amount = 199000;
    live.UpdateRTData(quote, TODAY);
    RTData_t rt;
    live.GetRTData(rt);
    EXPECT_DOUBLE_EQ(rt.lastPrice, 99.5);
    const std::vector<TSPData_t> livePoints = SecurityTest::Points(live);
    ASSERT_FALSE(livePoints.empty());
    EXPECT_DOUBLE_EQ(livePoints.back().price, 99.5);
    EXPECT_DOUBLE_EQ(livePoints.back().average, 99.5);
    EXPECT_EQ(livePoints.back().volume, 20);
}

TEST_F(BondFixture, QuotesTypesAndInformationFromSeveralThreads)
{
    const BondInfo_t info = fixture(SH, "122001");
    DVBond bond = make(info, CORPBOND);
    std::atomic<bool> done{false};
    std::thread quotes([&] {
        for (int i = 0; i < 300; ++i) {
            RTData_t quote = SecurityTest::StockQuote(600 + i % 60, static_cast<uint16_t>(i + 1), 990 + i % 20, 100 + i,
                                                      10, 989 + i % 20, 991 + i % 20, 990);
            quote.code = "122001";
            bond.UpdateRTData(quote, TODAY);
        }
    });
    std::thread types([&] {
        for (int i = 0; i < 300; ++i)
            bond.SetIRType(i % 3);
    });
    std::thread records([&] {
        BondInfo_t changed = info;
        for (int i = 0; i < 100; ++i) {
            // Changes the coupon and leaves the dates, so the reading thread can expect a positive
            // number of days throughout.
            changed.couponRate = 5 + i % 3;
            bond.SetBondInfo(changed);
        }
    });
    std::thread views([&] {
        BondInfo_t out;
        while (!done) {
            bond.GetBondInfo(out);
            // A NaN in one term carries into the sum, so one check covers all three. Exact values
            // depend on how the threads interleave.
            EXPECT_FALSE(std::isnan(bond.GetBuyIR() + bond.GetSellIR() + bond.CalIRFromPrice(99.0)));
            EXPECT_GT(bond.GetDaysToMaturity(), 0);
        }
    });
    quotes.join();
    types.join();
    records.join();
    // Must come between the joins: views loops until done is set, so joining it first would not
    // return, and setting done earlier would end the reading while the writers still run.
    done = true;
    views.join();
}

} // namespace

} // namespace DVBond_test
