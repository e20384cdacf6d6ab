#include "KLinePaint.h"

#include <QPainter>

#include "KLineMath.h"

namespace KLine {

void DrawLegend(QPainter& painter, const QList<LegendItem>& legend, int x, int limit)
{
    for (const LegendItem& item : legend) {
        const int w = painter.boundingRect(QRect(), Qt::TextSingleLine, item.text).width();
        if (x + w > limit)
            break;
        painter.setPen(item.colour);
        painter.drawText(QRect(x, 0, w, TITLE_HEIGHT), Qt::TextSingleLine, item.text);
        x += w;
    }
}

} // namespace KLine
