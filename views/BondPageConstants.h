#pragma once
// Colours and sizes of the bond chart page, its information window and quote
// panel, in one place.

#include <QColor>
#include <QSize>

namespace BondPageConstants {

// The chart.
inline QColor PointColour() { return QColor(200, 200, 0); }
inline QColor AxisColour() { return QColor(160, 15, 15); }
inline QColor CrossHairColour() { return QColor(255, 255, 255); }
constexpr int LEFT_MARGIN = 40;    // the yield axis stands here
constexpr int BOTTOM_MARGIN = 20;  // the term axis this far above the bottom
constexpr int TOP_FREE = 15;       // kept free above the highest grid value
constexpr int TICK_LENGTH = 5;
constexpr int AXIS_PEN_WIDTH = 1;
constexpr int CROSS_HAIR_PEN_WIDTH = 1;
constexpr double POINT_DIAMETER = 5.0;
constexpr double YIELD_CAP = 15.0;
constexpr int TERM_MARK_COUNT = 10;  // count - 1 marks are drawn
constexpr int LIST_LOCK_MS = 5000;

// The information window and its quote panel.
constexpr QSize INFO_WINDOW_SIZE(224, 367);
constexpr QSize QUOTE_PANEL_SIZE(195, 290);
inline QColor PanelLabelColour() { return QColor(255, 255, 255); }
inline QColor PanelTextColour() { return QColor(230, 230, 230); }
inline QColor PanelLineColour() { return QColor(255, 60, 60); }
inline QColor PriceUpColour() { return QColor(255, 60, 60); }
inline QColor PriceDownColour() { return QColor(0, 200, 0); }
constexpr int PANEL_POINT_SIZE = 11;
constexpr int PANEL_HEADER_HEIGHT = 25;
constexpr double PANEL_ROW_HEIGHT = 265.0 / 13;
constexpr double PANEL_PRICE_LIMIT = 0.001;  // below it a level has no price

} // namespace BondPageConstants
