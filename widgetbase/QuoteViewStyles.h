#pragma once
// The quote list's column kinds and the three column style maps, with the
// colours and fonts the quote view and chart widgets share. Built once, on
// first use, and only read afterwards.
//
//   const ColumnStyleMap& map = ColumnStylesOfKind(1);  // the futures list
//   auto it = map.find(ShowItem::CurPrice);               // width 80, up/down
//
// Threads: GUI thread (the fonts); the maps may be read from any thread.

#include <map>

#include <QColor>
#include <QFont>

// A quote list column kind. The same numbers travel as the sort column of a
// block request; kinds with a non-zero high byte are display-only.
using ShowItem_e = int;
using SortType_e = int;

namespace ShowItem {
enum : int {
    Code = 0, Name = 1, YClosePrice = 2, OpenPrice = 3, HighPrice = 4, LowPrice = 5, CurPrice = 6,
    BuyPrice = 7, SellPrice = 8, ToQuantity = 9, TOCap = 10, CurQuantity = 11, DayUp = 12, DealUp = 13,
    UpRate = 14, Amplitude = 15, AverPrice = 16, PERatio = 17, ComRation = 18, SellOrder = 19,
    BuyOrder = 20, DORatio = 21, DiffOrder = 22, BuyQuan1 = 23, SellQuan1 = 24, BuyPrice1 = 25,
    SellPrice1 = 26, BuyPrice2 = 27, BuyQuan2 = 28, SellPrice2 = 29, SellQuan2 = 30, BuyPrice3 = 31,
    BuyQuan3 = 32, SellPrice3 = 33, SellQuan3 = 34, QuaRatio = 35, ChangeRate = 36, CirEquity = 37,
    CirValue = 38, ToValue = 39, BuyQuan = 40, SellQuan = 41, FurPosition = 42, FurPositionDif = 43,
    SettlePrice = 44, SettlePriceYe = 45, UpSpeed = 46,
    SerNum = 0xFF00, BuyPrice4 = 0xFF01, BuyPrice5 = 0xFF02, BuyQuan4 = 0xFF03, BuyQuan5 = 0xFF04,
    SellPrice4 = 0xFF05, SellPrice5 = 0xFF06, SellQuan4 = 0xFF07, SellQuan5 = 0xFF08,
};
// Kinds from here up are never sent as a sort column.
constexpr int DISPLAY_ONLY_MASK = 0xFF00;
} // namespace ShowItem

// How one column is drawn.
struct ColumnStyle
{
    static constexpr int FIXED_COLOUR = 0;
    static constexpr int UP_DOWN_COLOUR = 1;

    double width = 0;
    int colourMode = FIXED_COLOUR;  // any other value leaves the pen as it is
    QColor colour;                  // of FIXED_COLOUR
    bool sortable = false;
};

using ColumnStyleMap = std::map<ShowItem_e, ColumnStyle>;

// Each fills the map with exactly its entries and returns it.
ColumnStyleMap& BuildStockColumnStyles(ColumnStyleMap& map);
ColumnStyleMap& BuildFuturesColumnStyles(ColumnStyleMap& map);
ColumnStyleMap& BuildEmptyColumnStyles(ColumnStyleMap& map);

const ColumnStyleMap& StockColumnStyles();
const ColumnStyleMap& FuturesColumnStyles();
const ColumnStyleMap& EmptyColumnStyles();
// 1 the futures map, 2 the empty one, any other value the stock map.
const ColumnStyleMap& ColumnStylesOfKind(int styleKind);

namespace ViewConstants {

// The quote views' text colours.
inline QColor NeutralColour() { return QColor(230, 230, 230); }
inline QColor UpColour() { return QColor(255, 60, 60); }
inline QColor DownColour() { return QColor(0, 200, 0); }
inline QColor VolumeColour() { return QColor(200, 200, 0); }
inline QColor TitleColour() { return QColor(255, 255, 0); }
inline QColor PageBackColour() { return QColor(0, 0, 0, 255); }

// The quote list rows.
inline QColor SelectionColour() { return QColor(0, 0, 132); }
inline QColor SelectionLineColour() { return QColor(200, 200, 0); }
inline QColor ChangeColour() { return QColor(0, 0, 132); }
inline QColor SortMarkColour() { return QColor(255, 0, 0); }
constexpr int CHANGE_HOLD_SECONDS = 2;
constexpr double ROW_HEIGHT_FACTOR = 1.4;
constexpr int MAX_LIST_ROWS = 100;

// The K-line panes and the spacer panel.
inline QColor KAxisColour() { return QColor(160, 15, 15); }
inline QColor MarginBackColour() { return QColor(0, 0, 0); }

// The time-share chart: price rows plus volume rows.
constexpr double TSP_PRICE_ROWS = 14;
constexpr double TSP_VOLUME_ROWS = 7;
constexpr double TSPGridRows = TSP_PRICE_ROWS + TSP_VOLUME_ROWS;
inline QColor TSPGridColour() { return QColor(255, 60, 60); }
inline QColor TSPTimeLabelColour() { return QColor(255, 60, 60); }

// The block bars of the quote list pages.
constexpr int BLOCK_BAR_HEIGHT = 17;
inline QColor BlockBarBackColour() { return QColor(0, 0, 0); }
inline QColor BlockBarCurrentBackColour() { return QColor(230, 230, 230); }
inline QColor BlockBarTextColour() { return QColor(230, 230, 230); }
inline QColor BlockBarCurrentTextColour() { return QColor(0, 0, 0); }
inline QColor BlockBarBorderColour() { return QColor(255, 60, 60); }
inline QColor BlockBarMarkPenColour() { return QColor(255, 60, 60); }
inline QColor BlockBarMarkColour() { return QColor(230, 230, 230); }
inline QColor BlockBarCurrentMarkColour() { return QColor(0, 0, 0); }

// The item buttons.
inline QColor ItemButtonBackColour() { return QColor(0, 0, 0); }
inline QColor ItemButtonTextColour() { return QColor(0, 255, 255); }
inline QColor ItemButtonSelectedBackColour() { return QColor(230, 230, 230); }
inline QColor ItemButtonSelectedTextColour() { return QColor(255, 60, 60); }

// The index status bar and the title strip.
inline QColor StatusBarFrameColour() { return QColor(255, 0, 0); }
inline QColor StatusBarUpColour() { return QColor(255, 0, 0); }
inline QColor TitleStripColour() { return QColor(200, 200, 0); }

// The one family the views ask for; the install script's alias serves it.
QString ViewFontFamily();
QFont BlockBarFont();
QFont LineFont();
QFont TreeViewFont();
QFont StatusBarFont();
QFont ItemButtonFont();
// The time-share chart's grid labels and title line; the title strip's text;
// the empty F10 item bar's notice. Default family.
QFont TSPLabelFont();
QFont TSPTitleFont();
QFont TitleStripFont();
QFont NoItemsFont();

} // namespace ViewConstants
