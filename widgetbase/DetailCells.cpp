/*
 * Turns raw numbers and dates into the texts and colours of the detail tables, and works out how
 * many rows and column groups fit a size. The large-number formatters reject unusable input first
 * and then try the biggest unit before the smaller one, so the order of their tests matters.
 * Unusable input becomes the dash, except in SlashDateText, which returns an empty string and
 * reports a failed part.
 */
#include "DetailCells.h"

#include <cmath>

#include "CommonFunction.h"
#include "QuoteViewStyles.h"
#include "TimeUtil.h"

namespace {

constexpr double EPS = 0.0001;
constexpr double WAN = 10000;
constexpr double YI = 100000000;
const QString DASH = QStringLiteral("--");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

namespace DetailCells {

QString PriceText(double value, int kind, bool fourForMoney)
{
    if (!std::isfinite(value))
        return DASH;
    if (kind == 7 || (kind >= 14 && kind <= 17))
        return qs(CommonFunction::DoubleToStr3(value));
    if (kind == 23 && fourForMoney)
        return qs(CommonFunction::DoubleToStr4(value));
    return qs(CommonFunction::DoubleToStr2(value));
}

QColor CompareColour(double value, double reference)
{
    // A NaN on either side fails both comparisons and so comes out neutral. Against 10.00, a value
    // of 10.00005 is also neutral, while 10.01 is up.
    if (value > reference + EPS)
        return ViewConstants::UpColour();
    if (value < reference - EPS)
        return ViewConstants::DownColour();
    return ViewConstants::NeutralColour();
}

QString LargeText(double value, const QString& wan, const QString& yi)
{
    if (!std::isfinite(value) || value < 0)
        return DASH;
    // The thresholds are strict: exactly 100,000,000 goes on to the next test and is shown as
    // 10000 of `wan`.
    if (value > YI)
        return qs(CommonFunction::DoubleToStr1(value / WAN / WAN)) + yi;
    if (value > WAN)
        return qs(CommonFunction::DoubleToStr1(value / WAN)) + wan;
    // The cast drops the fraction, so 9999.9 gives 9999. It also relies on the check above, since
    // converting a double of -1 or less to an unsigned type is undefined.
    return QString::number(static_cast<qulonglong>(value));
}

QString QuantityText(int64_t quantity, const QString& wan, const QString& yi)
{
    if (quantity < 0)
        return DASH;
    // Integer division cuts the rest off instead of rounding: 19,999 becomes 1 of `wan`.
    if (quantity > 100000000)
        return QString::number(quantity / 100000000) + yi;
    if (quantity > 10000)
        return QString::number(quantity / 10000) + wan;
    return QString::number(quantity);
}

QString AmountText(double value, const QString& wan, const QString& yi)
{
    if (!std::isfinite(value))
        return DASH;
    if (value > YI)
        return qs(CommonFunction::DoubleToStr2(value / YI)) + yi;
    if (value > WAN)
        return qs(CommonFunction::DoubleToStr2(value / WAN)) + wan;
    return qs(CommonFunction::DoubleToStr2(value));
}

QString Fixed2(double value)
{
    return std::isfinite(value) ? qs(CommonFunction::DoubleToStr2(value)) : DASH;
}

QString DateWeekdayText(int date)
{
    // The cast leaves no minus sign in the text: -1 becomes 4294967295, and NormalizeDate decides
    // whether the digits are a date.
    const std::string text = std::to_string(static_cast<uint32_t>(date));
    const std::string normal = TimeUtil::NormalizeDate(text);
    if (normal.empty())
        return DASH;
    return qs(normal) + QLatin1Char('(') + QString::number(TimeUtil::DateWeekday(normal)) + QLatin1Char(')');
}

QString SlashDateText(int date, std::string& failedPart)
{
    // One reading of the date: a cursor move formats one per frame.
    int year = 0;
    int month = 0;
    int day = 0;
    if (!TimeUtil::DateFields(std::to_string(static_cast<uint32_t>(date)), year, month, day)) {
        failedPart = "year";  // a text that is no date has no year either
        return QString();
    }
    failedPart.clear();
    return QString::number(year) + QLatin1Char('/') + QString::number(month) + QLatin1Char('/')
           + QString::number(day);
}

int RowsForHeight(int height)
{
    // A height of 62 gives 15 / 15 = 1 row. A height of 20 gives -27 / 15 = -1, which the test
    // below turns into 0.
    const int rows = (height - HEADER_BOTTOM) / ROW_HEIGHT;
    return height < HEADER_BOTTOM + ROW_HEIGHT ? 0 : rows;
}

int TickGroupsForWidth(double width)
{
    // Stops at the first i whose share of the width is no more than GROUP_WIDTH and returns one
    // less. For 600 the shares are 600, 300 and 200, so i ends at 3 and the result is 2.
    int i = 1;
    while (i < MAX_GROUPS + 1 && width / i > GROUP_WIDTH)
        ++i;
    if (i == 1)
        i = 2;
    return i - 1;
}

} // namespace DetailCells
