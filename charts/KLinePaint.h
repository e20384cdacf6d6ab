#pragma once
// What the K-line panes paint alike: the bar colours and a drawer's legend
// along the top line. GUI thread only (painters on widgets).

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include "DrawerInterfaces.h"

class QPainter;
class QWidget;

namespace KLine {

inline QColor RisingColour() { return QColor(255, 0, 0); }
inline QColor FallingColour() { return QColor(0, 255, 255); }

// The width of one line of `text` in the painter's font, as
// QPainter::boundingRect gives it; remembered for the texts drawn again
// frame after frame (a title, a legend at rest).
int TextWidth(QPainter& painter, const QString& text);

// Draws what painter.drawText(box, Qt::TextSingleLine, text) draws (left
// and top aligned), pixel for pixel, from a layout kept for the texts drawn
// again frame after frame.
void DrawTextLine(QPainter& painter, const QRect& box, const QString& text);

// Fills the widget's background (when it fills one at all) where none of
// its opaque children covers it: they paint those pixels anyway, and a
// frame of the panes need not fill them twice.
void FillBesideOpaqueChildren(QWidget& widget, QPainter& painter);

// Each item in its colour in a 15-pixel box from x on; the first item that
// would end beyond `limit` and all after it are left out.
void DrawLegend(QPainter& painter, const QList<LegendItem>& legend, int x, int limit);

} // namespace KLine
