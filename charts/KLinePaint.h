#pragma once
// What the K-line panes paint alike: the bar colours and a drawer's legend
// along the top line. GUI thread only (painters on widgets).

#include <QColor>
#include <QList>

#include "DrawerInterfaces.h"

class QPainter;

namespace KLine {

inline QColor RisingColour() { return QColor(255, 0, 0); }
inline QColor FallingColour() { return QColor(0, 255, 255); }

// Each item in its colour in a 15-pixel box from x on; the first item that
// would end beyond `limit` and all after it are left out.
void DrawLegend(QPainter& painter, const QList<LegendItem>& legend, int x, int limit);

} // namespace KLine
