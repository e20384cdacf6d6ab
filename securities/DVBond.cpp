/*
 * Computes the annual yield of a bond at a price and keeps two such yields in step with the quote.
 * SetBondInfo reduces the bond record to YieldTerms, which is all the formulas need besides price
 * and method. Incoming data is rescaled on its way to DVSecurity; after a real-time update the
 * stored quote gives two reference prices, and these give the cached yields. Methods ending in
 * Locked expect m_bondMutex to be held, while the public calculators copy the terms under it and
 * compute after releasing it.
 */
#include "DVBond.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "CommonFunction.h"
#include "ProgramStatics.h"
#include "SecurityContext.h"
#include "SecurityInternal.h"
#include "ServerClock.h"
#include "TimeUtil.h"

namespace {

constexpr std::string_view LogTag = "DVBond";

constexpr double DAYS_PER_YEAR = 365.0;
constexpr int YEAR_DAYS = 365;
constexpr int HALF_YEAR_DAYS = 182;
constexpr double PRESENT_PRICE = 0.001;      // a price below is absent
constexpr double CACHE_PRICE_STEP = 0.0001;  // a reference price that moved less keeps its yield
constexpr double PRICE_TICK = 0.01;
constexpr double TRADE_COST = 0.0002;        // share of the price lost to fees in the simple yield
constexpr int MAX_ITERATIONS = 5000;
constexpr double MIR_TOLERANCE = 0.00001;
constexpr double IRR_TOLERANCE = 0.01;
constexpr double IRR_STEP = 0.1;
constexpr double IRR_BOUND = 100;

bool present(double price) { return price >= PRESENT_PRICE; }

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// Bisection that moves nonPositiveEnd to mid where f(mid) <= 0 and
// positiveEnd otherwise, until |f(mid)| < tolerance. A NaN counts as
// positive. When mid no longer moves the answer cannot change any more, so
// the search ends there rather than spinning to the limit.
template <class F>
bool bisect(const F& f, double nonPositiveEnd, double positiveEnd, double tolerance, double& root)
{
    // The ends may come in either numeric order, but f should change sign between them. Without
    // that, mid closes in on one end and the search fails unless f is within the tolerance there.
    for (int i = 0; i < MAX_ITERATIONS; ++i) {
        const double mid = (nonPositiveEnd + positiveEnd) / 2;
        const double value = f(mid);
        if (std::fabs(value) < tolerance) {
            root = mid;
            return true;
        }
        double& end = value <= 0 ? nonPositiveEnd : positiveEnd;
        if (end == mid)
            return false;
        end = mid;
    }
    return false;
}

// (x^y - 1) / (x - 1): the value of y yearly payments of 1 grown to the end.
double annuityFactor(double x, double y)
{
    // At x = 1 the quotient would be 0/0, so its limit y is returned. For x = 1.1 and y = 2 the
    // result is 0.21 / 0.1 = 2.1, the first payment grown for a year plus the last one.
    return x == 1.0 ? y : (std::pow(x, y) - 1) / (x - 1);
}

std::list<DayData_t> bondBars(const std::list<DayData_t>& bars)
{
    std::list<DayData_t> copy = SecurityInternal::ScaledCopy(bars, 0.1);
    for (DayData_t& bar : copy)
        bar.volume *= 100;
    return copy;
}

// New points with only price, average and volume, the prices in tenths.
std::list<TSPData_t> bondPoints(const std::list<TSPData_t>& points)
{
    std::list<TSPData_t> copy;
    for (const TSPData_t& p : points) {
        TSPData_t point;
        point.price = p.price / 10;
        point.average = p.average / 10;
        point.volume = p.volume;
        copy.push_back(point);
    }
    return copy;
}

} // namespace

DVBond::DVBond(const GeneralInfo& general, const BondInfo_t& info) : DVSecurity(general), m_bondInfo(info)
{
    SetBondInfo(info);
}

bool DVBond::SetBondInfo(const BondInfo_t& info)
{
    BondInfo_t copy = info;
    YieldTerms terms;
    terms.category = copy.category;
    terms.calcType = copy.calcType;
    terms.payType = copy.payType;
    terms.couponRate = copy.couponRate;
    terms.baseRate = copy.baseRate;
    terms.taxRate = copy.taxRate;
    bool usable = copy.status != BondInfo_t::STATUS_NOT_SET && copy.status != BondInfo_t::STATUS_NOT_FOLLOWED;
    if (usable) {
        // The dates are read here once, so the yields never meet a bad one.
        try {
            // The day count is taken as of this call and stays fixed until the next SetBondInfo,
            // so a new day needs a new call.
            const std::string today = std::to_string(SecurityContext::Clock().GetDate());
            const std::string issue = CommonFunction::WStrToStr(copy.issueDate);
            const std::string maturity = CommonFunction::WStrToStr(copy.maturityDate);
            if (!IsBondDate(copy.issueDate) || !IsBondDate(copy.maturityDate))
                throw std::invalid_argument("not a date");
            terms.daysToMaturity = TimeUtil::DaysBetween(today, maturity);
            terms.termDays = TimeUtil::DaysBetween(issue, maturity);
            terms.daysSinceIssue = terms.termDays - terms.daysToMaturity;
        } catch (const std::exception&) {
            ELLOG_WARN("Bond " << GetCode() << " has no usable issue and maturity dates: \""
                               << CommonFunction::WStrToStr(copy.issueDate) << "\", \""
                               << CommonFunction::WStrToStr(copy.maturityDate) << "\"");
            copy.status = BondInfo_t::STATUS_NOT_SET;
            terms.daysToMaturity = terms.termDays = UNKNOWN_DAYS;
            terms.daysSinceIssue = 0;
            usable = false;
        }
    }
    std::lock_guard guard(m_bondMutex);
    m_bondInfo = std::move(copy);
    m_terms = terms;
    // Yields cached from the old terms would outlive them until the quote moved.
    m_buy.valid = false;
    // Clearing the flag leaves the stored yields in place: GetBuyIR and GetSellIR return the old
    // values until a real-time update, a change of type or CalcBuyIR and CalcSellIR recompute
    // them.
    m_sell.valid = false;
    return usable;
}

void DVBond::GetBondInfo(BondInfo_t& out) const
{
    std::lock_guard guard(m_bondMutex);
    out = m_bondInfo;
}

int DVBond::GetDaysToMaturity() const
{
    std::lock_guard guard(m_bondMutex);
    return m_terms.daysToMaturity;
}

std::unique_lock<std::mutex> DVBond::LockWithQuote(RTData_t& quote) const
{
    // The bond mutex is acquired while quoteLock is still held, and quoteLock ends only on return.
    // With a gap between the two, a thread carrying an older quote could overwrite the result of a
    // newer one. Taking them in the opposite order elsewhere could deadlock.
    std::unique_lock quoteLock(m_rtMutex);
    quote = m_rt;
    return std::unique_lock(m_bondMutex);
}

void DVBond::SetIRType(int type)
{
    RTData_t quote;
    const std::unique_lock lock = LockWithQuote(quote);
    if (type == m_irType)
        return;
    m_irType = type;
    UpdateIRPricesLocked(quote);
    CachedYieldLocked(m_buy);
    CachedYieldLocked(m_sell);
}

double DVBond::GetBuyIR() const
{
    std::lock_guard guard(m_bondMutex);
    return m_buy.yield;
}

double DVBond::GetSellIR() const
{
    std::lock_guard guard(m_bondMutex);
    return m_sell.yield;
}

DVBond::YieldTerms DVBond::Terms() const
{
    // Returning a copy lets the iterations run without the lock. The mutex is not recursive, so
    // code that already holds it must read m_terms directly.
    std::lock_guard guard(m_bondMutex);
    return m_terms;
}

double DVBond::CalIRFromPrice(double price) const
{
    if (!(price > 0))
        return 0;
    int type = IR_SIMPLE;
    YieldTerms terms;
    {
        std::lock_guard guard(m_bondMutex);
        type = m_irType;
        terms = m_terms;
    }
    return YieldByType(terms, type, price);
}

double DVBond::CalIRFromPrice_Simple(double price) const { return SimpleYield(Terms(), price); }
double DVBond::CalIRFromPrice_MIR(double price) const { return MIRYield(Terms(), price); }
double DVBond::CalIRFromPrice_IRR(double price) const { return IRRYield(Terms(), price); }
double DVBond::GetFullPrice(double price) const { return FullPrice(Terms(), price); }

double DVBond::GetPresentValue(double fullPrice, double rate) const
{
    return PresentValue(Terms(), fullPrice, rate);
}

void DVBond::UpdateIRPrices()
{
    RTData_t quote;
    const std::unique_lock lock = LockWithQuote(quote);
    UpdateIRPricesLocked(quote);
}

void DVBond::UpdateIRPricesLocked(const RTData_t& quote)
{
    const double bid = quote.bidPrice;
    const double ask = quote.askPrice;
    const double last = present(quote.lastPrice) ? quote.lastPrice : quote.block.stock.prevClose;
    const double bidSide = present(bid) ? bid : present(ask) ? std::min(ask, last) : last;
    const double askSide = present(ask) ? ask : present(bid) ? std::max(bid, last) : last;
    const double up = 1.1 * askSide;
    const double down = 0.9 * bidSide;
    const double sum = up + down;
    // With bid 99.50 and ask 99.60 the references are 99.59 for buying and 99.51 for selling, one
    // tick inside the spread. With neither side and a last price of 100, up is 110, down 90 and
    // sum 200, so buying gets min(110, 130) = 110 and selling max(90, 70) = 90.
    m_buy.referencePrice = present(ask) ? ask - PRICE_TICK : std::min(up, sum * 1.3 / 2);
    m_sell.referencePrice = present(bid) ? bid + PRICE_TICK : std::max(down, sum * 0.7 / 2);
}

double DVBond::CalcBuyIR()
{
    RTData_t quote;
    const std::unique_lock lock = LockWithQuote(quote);
    UpdateIRPricesLocked(quote);
    return CachedYieldLocked(m_buy);
}

double DVBond::CalcSellIR()
{
    RTData_t quote;
    const std::unique_lock lock = LockWithQuote(quote);
    UpdateIRPricesLocked(quote);
    return CachedYieldLocked(m_sell);
}

double DVBond::CachedYieldLocked(YieldCache& cache)
{
    // The comparison is with the price the yield was computed at, not with the previous reference
    // price, so small moves add up: two steps of 0.00006 make 0.00012 and force a new computation.
    if (cache.valid && cache.type == m_irType && std::fabs(cache.price - cache.referencePrice) <= CACHE_PRICE_STEP)
        return cache.yield;
    cache.valid = true;
    cache.type = m_irType;
    cache.price = cache.referencePrice;
    // Without a quote the reference price is 0, where a yield means nothing.
    cache.yield = cache.referencePrice > 0 ? YieldByType(m_terms, m_irType, cache.referencePrice) : 0;
    return cache.yield;
}

double DVBond::YieldByType(const YieldTerms& terms, int type, double price) const
{
    switch (type) {
    case IR_SIMPLE: return SimpleYield(terms, price);
    case IR_MIR: return MIRYield(terms, price);
    case IR_IRR: return IRRYield(terms, price);
    default: return 0;
    }
}

double DVBond::Coupon(const YieldTerms& terms)
{
    switch (terms.calcType) {
    case BondInfo_t::CALC_FLOATING: return terms.couponRate + terms.baseRate;
    case BondInfo_t::CALC_FIXED: return terms.couponRate;
    default: return 0;
    }
}

double DVBond::FullPrice(const YieldTerms& terms, double price)
{
    if (terms.calcType == BondInfo_t::CALC_DISCOUNT)
        return price;
    const int d = terms.daysToMaturity;
    // Days since the last payment, counted back from maturity. A yearly bond with 500 days left
    // has 500 % 365 = 135 days to its next payment, so 230 days have accrued and a coupon of 3.65
    // adds 2.30. At an exact multiple such as 365 a whole period accrues, which matches the
    // payment PresentValue then places at time 0.
    int accrued = 0;
    switch (terms.payType) {
    case BondInfo_t::PAY_HALF_YEAR: accrued = HALF_YEAR_DAYS - d % HALF_YEAR_DAYS; break;
    case BondInfo_t::PAY_YEARLY: accrued = YEAR_DAYS - d % YEAR_DAYS; break;
    case BondInfo_t::PAY_AT_MATURITY: accrued = terms.termDays - d; break;
    default: return 0;
    }
    return price + Coupon(terms) * accrued / DAYS_PER_YEAR;
}

double DVBond::PresentValue(const YieldTerms& terms, double fullPrice, double rate)
{
    const int d = terms.daysToMaturity;
    double value = -fullPrice;
    if (terms.calcType == BondInfo_t::CALC_DISCOUNT)
        return value + 100 / std::pow(1 + rate, d / DAYS_PER_YEAR);
    double coupon = Coupon(terms);
    // Tax lowers only the coupons received; the accrued interest in FullPrice stays gross.
    if (terms.category == BondInfo_t::CATEGORY_CORPORATE)
        coupon *= 1 - terms.taxRate;
    switch (terms.payType) {
    case BondInfo_t::PAY_HALF_YEAR: {
        // t starts at the next payment and ends at maturity. With 400 days left it starts at 36 /
        // 365 = 0.099, the loop adds coupons at 0.099 and 0.599, and the last coupon falls due
        // together with the 100 at 1.099.
        double t = (d % HALF_YEAR_DAYS) / DAYS_PER_YEAR;
        for (int i = 0; i < d / HALF_YEAR_DAYS; ++i, t += 0.5)
            value += (coupon / 2) / std::pow(1 + rate, t);
        return value + (coupon / 2 + 100) / std::pow(1 + rate, t);
    }
    case BondInfo_t::PAY_YEARLY: {
        double t = (d % YEAR_DAYS) / DAYS_PER_YEAR;
        for (int i = 0; i < d / YEAR_DAYS; ++i, t += 1)
            value += coupon / std::pow(1 + rate, t);
        return value + (coupon + 100) / std::pow(1 + rate, t);
    }
    case BondInfo_t::PAY_AT_MATURITY:
        return value + (coupon * (d / YEAR_DAYS) + 100) / std::pow(1 + rate, d / DAYS_PER_YEAR);
    default: return value;
    }
}

double DVBond::SimpleYield(const YieldTerms& terms, double price) const
{
    const int d = terms.daysToMaturity;
    const double full = FullPrice(terms, price);
    if (d <= 0 || !(full > 0))
        return 0;
    double interest = 0;
    if (terms.category == BondInfo_t::CATEGORY_GOVERNMENT)
        interest = Coupon(terms) / DAYS_PER_YEAR * d;
    else if (terms.category == BondInfo_t::CATEGORY_CORPORATE)
        interest = Coupon(terms) / DAYS_PER_YEAR * d * (1 - terms.taxRate);
    // The gain over the price, divided by the full price and scaled to a year. A discount bond at
    // 98 with 73 days left gains 100 - 98 - 0.0196 = 1.9804, which is 2.02 percent of 98 and,
    // times 365 / 73 = 5, about 10.10 percent a year.
    return finiteOrZero((interest + 100 - price - price * TRADE_COST) / full / d * DAYS_PER_YEAR * 100);
}

double DVBond::MIRYield(const YieldTerms& terms, double price) const
{
    const int d = terms.daysToMaturity;
    if (d <= 0)
        return 0;
    const int pay = terms.payType;
    if (((pay == BondInfo_t::PAY_AT_MATURITY || pay == BondInfo_t::PAY_YEARLY) && d < YEAR_DAYS)
        || (pay == BondInfo_t::PAY_HALF_YEAR && d < HALF_YEAR_DAYS))
        return SimpleYield(terms, price);  // the last period

    double c = 0;
    if (terms.category == BondInfo_t::CATEGORY_GOVERNMENT)
        c = terms.couponRate;
    else if (terms.category == BondInfo_t::CATEGORY_CORPORATE)
        c = terms.couponRate * (1 - terms.taxRate);

    if (pay == BondInfo_t::PAY_AT_MATURITY) {
        const double full = price + terms.couponRate * terms.daysSinceIssue / DAYS_PER_YEAR;
        if (!(full > 0))
            return 0;
        // A single payment at the end needs no iteration. For an untaxed bond with coupon 4, a
        // term of 1095 days, 730 left and a price of 100, full is 104 and growth 112 / 104 =
        // 1.0769; its square root is 1.0377, a yield of 3.77 percent.
        const double growth = (c * terms.termDays / DAYS_PER_YEAR + 100) / full;
        return finiteOrZero((std::pow(growth, DAYS_PER_YEAR / d) - 1) * 100);
    }

    const double full = price + terms.couponRate * (terms.daysSinceIssue % YEAR_DAYS) / DAYS_PER_YEAR;
    const double years = d / DAYS_PER_YEAR;
    // x is the growth factor of one year: the full price grown to maturity must equal the coupons
    // grown to maturity plus 100. For full 100, c = 3 and two years, x = 1.03 gives 106.09 on both
    // sides, so the yield is 3 percent.
    const auto f = [&](double x) { return full * std::pow(x, years) - (c * annuityFactor(x, years) + 100); };
    double root = 0;
    // The first search covers yields of 10 to 20 percent; for a root outside that range it fails
    // and the wide one follows. That one starts at mid = 0, where f is -(c + 100), so the negative
    // factors, whose fractional powers are NaN, are dropped at once.
    if (bisect(f, 1 + 0.2 - 0.1, 1 + 0.2, MIR_TOLERANCE, root) || bisect(f, -100, 100, MIR_TOLERANCE, root))
        return finiteOrZero((root - 1) * 100);
    ELLOG_ERROR("DVBond::CalIRFromPrice_MIR(double dbPrice) calculate IR over loop: bond " << GetCode() << "!");
    return 0;
}

double DVBond::IRRYield(const YieldTerms& terms, double price) const
{
    const double full = FullPrice(terms, price);
    if (terms.daysToMaturity <= 0 || !(full > 0))
        return 0;
    const auto pv = [&](double rate) { return PresentValue(terms, full, rate); };
    // The present value falls as the rate rises, so the higher rate a should give a negative value
    // and the lower rate b a positive one. The window of 0.1 slides until that holds: for a yield
    // of 5 percent it moves from 0.2 and 0.1 to 0.1 and 0, and bisect starts there.
    double a = 0.2;
    double b = 0.1;
    double fa = 0;
    bool bracketed = false;
    // fa holds the value of the previous pass: the search gives up once the present value at a is
    // 100 or more away from 0.
    for (int i = 0; i < MAX_ITERATIONS && fa > -IRR_BOUND && fa < IRR_BOUND; ++i) {
        fa = pv(a);
        const double fb = pv(b);
        if (std::fabs(fa) < IRR_TOLERANCE)
            return a * 100;
        if (std::fabs(fb) < IRR_TOLERANCE)
            return b * 100;
        if (fa < 0 && 0 < fb) {
            bracketed = true;
            break;
        }
        if (fa < 0 && fb < 0) {
            a -= IRR_STEP;
            b -= IRR_STEP;
        } else if (fa > 0 && fb > 0) {
            a += IRR_STEP;
            b += IRR_STEP;
        } else {
            break;  // nothing would move again (a NaN)
        }
    }
    double root = 0;
    if (bracketed && bisect(pv, a, b, IRR_TOLERANCE, root))
        return finiteOrZero(root * 100);
    ELLOG_ERROR("DVBond::CalIRFromPrice_IRR(double dbPrice) calculate IR over loop: bond " << GetCode() << "!");
    return 0;
}

void DVBond::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    // Minute bars of bonds are not kept.
    if (period == PERIOD_DAY)
        AppendDayBarsReplacingLone(bars, 10, 100, commit);
}

void DVBond::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::PrependKData(bondBars(bars), period, commit);
}

void DVBond::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    DVSecurity::SetKData(bondBars(bars), period, commit);
}

void DVBond::UpdateRTData(const RTData_t& record, int tradeDate)
{
    RTData_t copy = record;
    copy.Scale(0.1);
    UpdateStockRT(copy, tradeDate, false, true);
    // Also when the record changed nothing: the yields follow the type and terms.
    RTData_t quote;
    // Read back from m_rt rather than from copy, so if another thread has stored a newer record in
    // the meantime, the caches follow that one.
    const std::unique_lock lock = LockWithQuote(quote);
    UpdateIRPricesLocked(quote);
    CachedYieldLocked(m_buy);
    CachedYieldLocked(m_sell);
}

void DVBond::SetTSPData(const std::list<TSPData_t>& points)
{
    DVSecurity::SetTSPData(bondPoints(points));
}

void DVBond::AddHistoryTSP(int date, const std::list<TSPData_t>& points)
{
    DVSecurity::AddHistoryTSP(date, bondPoints(points));
}

void DVBond::SetTDPData(const std::list<TDPData_t>& ticks)
{
    std::list<TDPData_t> copy = ticks;
    // Only the price is rescaled; the other fields of a tick go on as received.
    for (TDPData_t& tick : copy)
        tick.price /= 10;
    DVSecurity::SetTDPData(copy);
}
