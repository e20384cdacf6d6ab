#pragma once
// The figures of the detail pages and the day information panel: price texts
// by kind, the up/down colour against a reference price, the large-number
// texts, the date texts, and the layout of the paged tables. Pure functions;
// tests drive them without a widget. Threads: any.
//
//   const QColor pen = DetailCells::CompareColour(bar.close, previousClose);
//   const QString text = DetailCells::PriceText(bar.close, kind);  // "10.25"

#include <cstdint>
#include <string>

#include <QColor>
#include <QString>

namespace DetailCells {

// One cell of a table or of the panel.
struct Cell
{
    QString text;
    QColor colour;
};

// Heights of the title and the header line, and of one table row.
constexpr int TITLE_HEIGHT = 27;
constexpr int HEADER_BOTTOM = 47;
constexpr int ROW_HEIGHT = 15;
// Column groups of the trade detail: each at most this wide, at most this many.
constexpr double GROUP_WIDTH = 260;
constexpr int MAX_GROUPS = 19;

// Three decimals for warrants and funds, four for kind 23 when `fourForMoney`,
// else two.
QString PriceText(double value, int kind, bool fourForMoney = true);
// Red above p + 0.0001, green below p - 0.0001, else neutral.
QColor CompareColour(double value, double reference);

// The tables' large numbers: above 100,000,000 in `yi` with one decimal,
// above 10,000 in `wan` with one decimal, else the whole number ("--" for a
// negative or non-finite value).
QString LargeText(double value, const QString& wan, const QString& yi);
// The ticks' quantity: whole units of `yi` or `wan`, else the number.
QString QuantityText(int64_t quantity, const QString& wan, const QString& yi);
// The panel's amounts: two decimals in `yi`, `wan` or plain.
QString AmountText(double value, const QString& wan, const QString& yi);
// Two decimals; "--" for a non-finite value.
QString Fixed2(double value);

// "20240108(1)": the normalised date and its weekday; "--" when it does not parse.
QString DateWeekdayText(int date);
// "2024/1/8"; empty when it does not parse, with `failedPart` set to
// "year" (a text that is no date fails at its year already); emptied
// otherwise.
QString SlashDateText(int date, std::string& failedPart);

// Rows of a table in a page of this height; 0 below 62 pixels.
int RowsForHeight(int height);
// Column groups of the trade detail for the table width (1 to 19).
int TickGroupsForWidth(double width);

} // namespace DetailCells
