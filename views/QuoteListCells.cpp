#include "QuoteListCells.h"

#include <cmath>
#include <limits>

#include "CommonFunction.h"
#include "DVSecurity.h"

namespace {

constexpr double EPS = 0.0001;
constexpr double BIG = 100000;
const QString DASH = QStringLiteral("--");

bool nearZero(double v)
{
    return v > -EPS && v < EPS;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

double refPrice(const QuoteCellSource& s)
{
    return s.kind <= 20 ? s.rt.block.stock.prevClose : s.rt.block.stock.amount;
}

double bidSum(const RTData_t& rt)
{
    double sum = 0;
    for (const RTLevel& level : rt.block.stock.bid)
        sum += level.volume;
    return sum;
}

double askSum(const RTData_t& rt)
{
    double sum = 0;
    for (const RTLevel& level : rt.block.stock.ask)
        sum += level.volume;
    return sum;
}

QString price(const QuoteCellSource& s, double v)
{
    return qs(CommonFunction::DoubleToStr(v, s.decimals));
}

QString priceOrDash(const QuoteCellSource& s, double v)
{
    return nearZero(v) ? DASH : price(s, v);
}

QString whole(double v)
{
    return qs(CommonFunction::ULongToStr(QuoteListCells::Whole(v)));
}

QString big(double v, const QString& wan)
{
    if (v > BIG)
        return qs(CommonFunction::DoubleToStr1(v / 10000)) + wan;
    return whole(v);
}

struct Level
{
    bool bid;
    int index;
    bool isPrice;
};

// The order-book kinds; false for any other kind.
bool levelOf(ShowItem_e kind, Level& out)
{
    using namespace ShowItem;
    switch (kind) {
    case BuyPrice1: out = {true, 0, true}; return true;
    case BuyQuan1: out = {true, 0, false}; return true;
    case SellPrice1: out = {false, 0, true}; return true;
    case SellQuan1: out = {false, 0, false}; return true;
    case BuyPrice2: out = {true, 1, true}; return true;
    case BuyQuan2: out = {true, 1, false}; return true;
    case SellPrice2: out = {false, 1, true}; return true;
    case SellQuan2: out = {false, 1, false}; return true;
    case BuyPrice3: out = {true, 2, true}; return true;
    case BuyQuan3: out = {true, 2, false}; return true;
    case SellPrice3: out = {false, 2, true}; return true;
    case SellQuan3: out = {false, 2, false}; return true;
    case BuyPrice4: out = {true, 3, true}; return true;
    case BuyQuan4: out = {true, 3, false}; return true;
    case SellPrice4: out = {false, 3, true}; return true;
    case SellQuan4: out = {false, 3, false}; return true;
    case BuyPrice5: out = {true, 4, true}; return true;
    case BuyQuan5: out = {true, 4, false}; return true;
    case SellPrice5: out = {false, 4, true}; return true;
    case SellQuan5: out = {false, 4, false}; return true;
    default: return false;
    }
}

const RTLevel& levelRecord(const RTData_t& rt, const Level& level)
{
    return level.bid ? rt.block.stock.bid[level.index] : rt.block.stock.ask[level.index];
}

} // namespace

namespace {

// Shares (or units) in one lot of the volume: a bond's lot is ten bonds, as
// the bond's own average point takes it; anything else trades in hundreds.
double volumeUnit(const QuoteCellSource& s)
{
    return s.kind >= GOVBOND && s.kind <= CONVERBOND ? 10 : 100;
}

} // namespace

QuoteCellSource QuoteCellSource::Of(const DVSecurity& security)
{
    QuoteCellSource source;
    security.GetRTData(source.rt);
    source.code = security.GetCode();
    source.name = security.GetName();
    source.kind = security.GetKind();
    source.decimals = security.GetPriceDecimals();
    source.avgMinuteVolume = security.GetAvgMinuteVolume();
    return source;
}

namespace QuoteListCells {

uint32_t Whole(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    constexpr double LIMIT = 9223372036854775808.0;
    int64_t t;
    if (value >= LIMIT)
        t = std::numeric_limits<int64_t>::max();
    else if (value <= -LIMIT)
        t = std::numeric_limits<int64_t>::min();
    else
        t = static_cast<int64_t>(value);
    return static_cast<uint32_t>(static_cast<uint64_t>(t));
}

int32_t SignedWhole(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int ElapsedTradeMinutes(int t)
{
    if (t >= 570 && t <= 690)
        return t - 570;
    if (t >= 780 && t <= 900)
        return t - 660;
    return 0;
}

QString Text(const QuoteCellSource& s, ShowItem_e kind, int serial, const QString& wan)
{
    using namespace ShowItem;
    const RTData_t& rt = s.rt;
    const double r = refPrice(s);
    const double p1 = rt.block.stock.prevClose;
    const double p2 = rt.block.stock.amount;
    Level level;
    if (levelOf(kind, level)) {
        const RTLevel& record = levelRecord(rt, level);
        return level.isPrice ? priceOrDash(s, record.price) : whole(record.volume);
    }
    switch (kind) {
    case Code: return qs(s.code);
    case Name: return QString::fromStdWString(s.name);
    case YClosePrice: return price(s, p1);
    case OpenPrice: return priceOrDash(s, rt.openPrice);
    case HighPrice: return priceOrDash(s, rt.highPrice);
    case LowPrice: return priceOrDash(s, rt.lowPrice);
    case CurPrice: return priceOrDash(s, rt.lastPrice);
    case BuyPrice: return priceOrDash(s, rt.bidPrice);
    case SellPrice: return priceOrDash(s, rt.askPrice);
    case ToQuantity: return big(rt.volume, wan);
    case TOCap:
        if (p2 > BIG)
            return qs(CommonFunction::DoubleToStr1(p2 / 10000)) + wan;
        return qs(CommonFunction::DoubleToStr2(p2));
    case CurQuantity: return big(rt.curVolume, wan);
    case DayUp: return nearZero(rt.lastPrice) ? DASH : price(s, rt.lastPrice - r);
    case DealUp: return qs(CommonFunction::DoubleToStr2(rt.block.stock.value24));
    case UpRate:
        if (nearZero(r) || nearZero(rt.lastPrice))
            return DASH;
        return qs(CommonFunction::DoubleToStr2((rt.lastPrice - r) / r * 100));
    case Amplitude:
        if (nearZero(r))
            return DASH;
        return qs(CommonFunction::DoubleToStr2((rt.highPrice - rt.lowPrice) / r * 100));
    case AverPrice:
        if (nearZero(rt.volume))
            return DASH;
        return price(s, p2 / rt.volume / volumeUnit(s));
    case ComRation: {
        const double b = bidSum(rt), a = askSum(rt);
        if (nearZero(b + a))
            return DASH;
        return qs(CommonFunction::DoubleToStr2((b - a) / (b + a) * 100));
    }
    case SellOrder: return whole(askSum(rt));
    case BuyOrder: return whole(bidSum(rt));
    case DORatio: {
        const double a = rt.buyVolume, b = rt.sellVolume;
        if (nearZero(a + b))
            return DASH;
        return qs(CommonFunction::DoubleToStr2((a - b) / (a + b)));
    }
    case DiffOrder: {
        const double d = bidSum(rt) - askSum(rt);
        if (d > BIG)
            return qs(CommonFunction::IntToStr(SignedWhole(d / 10000))) + wan;
        return qs(CommonFunction::IntToStr(SignedWhole(d)));
    }
    case QuaRatio: {
        const int m = ElapsedTradeMinutes(rt.time);
        if (rt.time == 570 || s.avgMinuteVolume == 0 || s.avgMinuteVolume == 0xFFFFFFFFu)
            return DASH;
        const double value = m == 0 ? 0.0 : rt.volume / m / s.avgMinuteVolume;
        return qs(CommonFunction::DoubleToStr2(value));
    }
    case BuyQuan: return whole(rt.buyVolume);
    case SellQuan: return whole(rt.sellVolume);
    case FurPosition: {
        const uint32_t p = Whole(rt.block.futures.openInterest);
        if (p > BIG)
            return qs(CommonFunction::ULongToStr(p / 10000)) + wan;
        return qs(CommonFunction::ULongToStr(p));
    }
    case SettlePrice: return price(s, p1);
    case SettlePriceYe: return price(s, p2);
    case UpSpeed: return qs(CommonFunction::DoubleToStr2(rt.block.stock.value224));
    case SerNum: return QString::number(serial);
    default: return DASH;  // PERatio, ChangeRate, the values and unknown kinds
    }
}

QColor UpDownColour(const QuoteCellSource& s, ShowItem_e kind)
{
    using namespace ShowItem;
    const QColor neutral = ViewConstants::NeutralColour();
    const RTData_t& rt = s.rt;
    if (nearZero(rt.lastPrice))
        return neutral;
    const double r = refPrice(s);
    const auto cmp = [&](double v) {
        if (v > r + EPS)
            return ViewConstants::UpColour();
        if (v < r - EPS)
            return ViewConstants::DownColour();
        return neutral;
    };
    const auto sign = [&](double v) {
        if (v > EPS)
            return ViewConstants::UpColour();
        if (v < -EPS)
            return ViewConstants::DownColour();
        return neutral;
    };
    Level level;
    if (levelOf(kind, level))
        return level.isPrice ? cmp(levelRecord(rt, level).price) : neutral;
    switch (kind) {
    case OpenPrice: return cmp(rt.openPrice);
    case HighPrice: return cmp(rt.highPrice);
    case LowPrice: return cmp(rt.lowPrice);
    case BuyPrice: return cmp(rt.bidPrice);
    case SellPrice: return cmp(rt.askPrice);
    case CurPrice:
    case DayUp:
    case UpRate: return cmp(rt.lastPrice);
    case AverPrice:
        // No volume, no average: nothing to compare.
        if (nearZero(rt.volume))
            return neutral;
        return cmp(rt.block.stock.amount / rt.volume / volumeUnit(s));
    case SettlePrice: return cmp(rt.block.stock.prevClose);
    case CurQuantity:
        switch (rt.Direction()) {
        case 0: return ViewConstants::UpColour();
        case 1: return ViewConstants::DownColour();
        default: return neutral;
        }
    case DealUp: return sign(rt.block.stock.value24);
    case UpSpeed: return sign(rt.block.stock.value224);
    case ComRation: {
        const double b = bidSum(rt), a = askSum(rt);
        if (b > a + EPS)
            return ViewConstants::UpColour();
        if (b < a - EPS)
            return ViewConstants::DownColour();
        return neutral;
    }
    case FurPosition:
    case FurPositionDif: return ViewConstants::VolumeColour();
    default: return neutral;
    }
}

} // namespace QuoteListCells
