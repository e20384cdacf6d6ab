#pragma once
// Probes of the top tab tests: text pixels of a tab, in its pen's colour or
// blended into its fill (red on the light selected tab, cyan on black). The
// anchor images' blue and grey are neither.

#include <QColor>
#include <QImage>
#include <QRect>

#include "WidgetTestSupport.h"

namespace TopTabProbes {

inline bool IsTextInk(const QColor& c, bool selected)
{
    return selected ? (c.red() - c.green() > 40 && c.red() - c.blue() > 40)
                    : (c.green() > 60 && c.blue() > 60 && c.red() * 2 < c.green());
}

inline int InkIn(const QImage& image, const QRect& rect, bool selected)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += IsTextInk(WidgetTestSupport::PixelAt(image, x, y), selected) ? 1 : 0;
    return count;
}

} // namespace TopTabProbes
