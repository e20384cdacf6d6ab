/*
 * Fills the quote list's column style maps and makes the fonts the views share. A builder empties
 * the map it is given and enters its styles through put. The stock, futures and empty accessors
 * each run their builder once over a function-local static and return the same const reference
 * from then on; ColumnStylesOfKind picks among them by number. Fonts are made anew at each call.
 */
#include "QuoteViewStyles.h"

#include <initializer_list>

namespace {

const QColor GREY(230, 230, 230);
const QColor YELLOW(200, 200, 0);
const QColor GREEN(0, 200, 0);
const QColor RED(255, 60, 60);

// Gives all listed kinds one style. A kind entered twice keeps the later style, and the order of
// the calls does not show in the map, which sorts by number: SerNum (0xFF00) comes after UpSpeed
// (46).
void put(ColumnStyleMap& map, std::initializer_list<int> kinds, double width, int mode, const QColor& colour,
         bool sortable)
{
    for (int kind : kinds)
        map[kind] = ColumnStyle{width, mode, colour, sortable};
}

constexpr int FIXED = ColumnStyle::FIXED_COLOUR;
constexpr int UPDOWN = ColumnStyle::UP_DOWN_COLOUR;

} // namespace

// Each entry here is sortable, display-only kinds such as SerNum included, so the flag alone does
// not tell which kinds may be sent as a sort column.
ColumnStyleMap& BuildStockColumnStyles(ColumnStyleMap& map)
{
    using namespace ShowItem;
    map.clear();
    put(map, {SerNum}, 36, FIXED, GREY, true);
    put(map, {Code}, 55, FIXED, YELLOW, true);
    put(map, {Name}, 77, FIXED, YELLOW, true);
    // The colour stays an invalid QColor because it is read for FIXED columns only.
    put(map, {UpRate}, 71, UPDOWN, QColor(), true);
    put(map, {CurPrice}, 68, UPDOWN, QColor(), true);
    put(map, {YClosePrice, OpenPrice, HighPrice, LowPrice, BuyPrice, SellPrice, DayUp, AverPrice, ComRation, UpSpeed},
        60, UPDOWN, QColor(), true);
    put(map, {ToQuantity}, 68, FIXED, YELLOW, true);
    put(map, {CurQuantity}, 52, UPDOWN, QColor(), true);
    put(map, {ChangeRate, PERatio}, 68, FIXED, GREY, true);
    put(map, {TOCap}, 75, FIXED, GREY, true);
    put(map, {Amplitude}, 53, FIXED, GREY, true);
    put(map, {CirEquity}, 84, FIXED, GREY, true);
    put(map, {QuaRatio}, 54, FIXED, GREY, true);
    put(map, {SellOrder}, 60, FIXED, GREEN, true);
    put(map, {BuyOrder}, 60, FIXED, RED, true);
    put(map, {DORatio}, 60, FIXED, GREY, true);
    put(map, {DiffOrder}, 68, FIXED, GREY, true);
    put(map, {BuyPrice1, SellPrice1, BuyPrice2, SellPrice2, BuyPrice3, SellPrice3, BuyPrice4, BuyPrice5, SellPrice4,
              SellPrice5},
        60, UPDOWN, QColor(), true);
    put(map, {BuyQuan1, SellQuan1, BuyQuan2, SellQuan2, BuyQuan3, SellQuan3, BuyQuan4, BuyQuan5, SellQuan4, SellQuan5},
        60, FIXED, YELLOW, true);
    put(map, {CirValue, ToValue}, 92, FIXED, GREY, true);
    return map;
}

// Only Code, Name and CurPrice are sortable here. Widths differ from the stock map as well:
// CurPrice takes 80 instead of 68.
ColumnStyleMap& BuildFuturesColumnStyles(ColumnStyleMap& map)
{
    using namespace ShowItem;
    map.clear();
    put(map, {SerNum}, 36, FIXED, GREY, false);
    put(map, {Code}, 55, FIXED, YELLOW, true);
    put(map, {Name}, 77, FIXED, YELLOW, true);
    put(map, {CurPrice}, 80, UPDOWN, QColor(), true);
    put(map, {UpRate}, 71, UPDOWN, QColor(), false);
    put(map, {DayUp}, 70, UPDOWN, QColor(), false);
    put(map, {OpenPrice, HighPrice, LowPrice, BuyPrice, SellPrice, SettlePrice}, 80, UPDOWN, QColor(), false);
    put(map, {CurQuantity}, 60, UPDOWN, QColor(), false);
    put(map, {ToQuantity}, 68, FIXED, YELLOW, false);
    put(map, {BuyQuan, SellQuan}, 60, FIXED, YELLOW, false);
    put(map, {FurPosition, FurPositionDif}, 80, FIXED, YELLOW, false);
    put(map, {SettlePriceYe}, 80, FIXED, GREY, false);
    return map;
}

ColumnStyleMap& BuildEmptyColumnStyles(ColumnStyleMap& map)
{
    map.clear();
    return map;
}

const ColumnStyleMap& StockColumnStyles()
{
    // The map must be declared before the reference, whose initialiser fills it. C++ runs that
    // initialiser once even when threads arrive together, so later calls only read.
    static ColumnStyleMap map;
    static const ColumnStyleMap& built = BuildStockColumnStyles(map);
    return built;
}

const ColumnStyleMap& FuturesColumnStyles()
{
    static ColumnStyleMap map;
    static const ColumnStyleMap& built = BuildFuturesColumnStyles(map);
    return built;
}

const ColumnStyleMap& EmptyColumnStyles()
{
    static ColumnStyleMap map;
    static const ColumnStyleMap& built = BuildEmptyColumnStyles(map);
    return built;
}

const ColumnStyleMap& ColumnStylesOfKind(int styleKind)
{
    switch (styleKind) {
    case 1:
        return FuturesColumnStyles();
    case 2:
        return EmptyColumnStyles();
    // 0 and unknown numbers land here, so the caller always gets a usable map.
    default:
        return StockColumnStyles();
    }
}

namespace ViewConstants {

QString ViewFontFamily()
{
    return QStringLiteral("宋体");
}

QFont BlockBarFont()
{
    return QFont(ViewFontFamily(), 9);
}

QFont LineFont()
{
    return QFont(ViewFontFamily(), 12);
}

QFont TreeViewFont()
{
    return QFont(ViewFontFamily(), 12);
}

QFont StatusBarFont()
{
    return QFont(ViewFontFamily(), 9);
}

QFont ItemButtonFont()
{
    return QFont(ViewFontFamily(), 12);
}

QFont TSPLabelFont()
{
    // No family is named, so the font follows the application's default font.
    QFont font;
    font.setPointSize(10);
    return font;
}

QFont TSPTitleFont()
{
    // Sized in pixels, so unlike the point sizes it does not change with the dpi setting.
    QFont font;
    font.setPixelSize(15);
    return font;
}

QFont TitleStripFont()
{
    QFont font;
    font.setPointSize(12);
    return font;
}

QFont NoItemsFont()
{
    return TitleStripFont();
}

} // namespace ViewConstants
