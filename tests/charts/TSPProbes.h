#pragma once
// Pixel probes of a time-share chart painted into an image: grid rows, time
// lines, the price line against the points, volume bars; the label texts of
// the last paint against their formulas, and as drawn in their colours.
// GUI thread only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "QuoteViewStyles.h"
#include "TSPChartMath.h"
#include "WidgetTestSupport.h"

namespace TSPProbes {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Some pixel of the rect is the colour, or an antialiased text pixel of it
// over black (the colour scaled by at least 0.6).
inline bool HasTint(const QImage& image, const QRect& rect, const QColor& colour)
{
    const int top = std::max({colour.red(), colour.green(), colour.blue()});
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = PixelAt(image, x, y);
            const double a = std::max({p.red(), p.green(), p.blue()}) / static_cast<double>(top);
            if (a < 0.6)
                continue;
            if (std::abs(p.red() - a * colour.red()) <= 12 && std::abs(p.green() - a * colour.green()) <= 12
                && std::abs(p.blue() - a * colour.blue()) <= 12)
                return true;
        }
    }
    return false;
}

inline QImage Paint(QWidget& chart)
{
    QImage image(chart.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    chart.render(&image);
    return image;
}

// Pixels of the colour in column x (or its neighbours) between rows, away
// from the horizontal grid lines.
inline int ColumnCount(const QImage& image, int x, int top, int bottom, const QColor& colour)
{
    int best = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        int n = 0;
        for (int y = top; y <= bottom; ++y) {
            const int offset = (y - TSPChart::TOP_MARGIN) % 20;
            if (offset < 3 || offset > 17)
                continue;
            if (PixelAt(image, x + dx, y) == colour)
                ++n;
        }
        best = std::max(best, n);
    }
    return best;
}

// Rows at y = 20 + 20k across the grid, rows 7 and 14 two pixels thick;
// nine time lines, solid at 9:30, 11:30/13:00 and 15:00. For 800 x 460.
inline void ExpectGrid(const QImage& image)
{
    const QColor grid = ViewConstants::TSPGridColour();
    const QColor neutral = ViewConstants::NeutralColour();
    const QColor volume = ViewConstants::VolumeColour();
    for (int k = 0; k < TSPChart::Layout::GridLineCount(); ++k) {
        SCOPED_TRACE(k);
        const int y = 20 + 20 * k;
        // Grid pixels, or the lines drawn over them: never the background.
        int gridPixels = 0;
        int covered = 0;
        for (int x = 60; x <= 749; ++x) {
            const QColor c = PixelAt(image, x, y);
            gridPixels += c == grid ? 1 : 0;
            covered += c == grid || c == neutral || c == volume ? 1 : 0;
        }
        EXPECT_EQ(covered, 690);
        EXPECT_GT(gridPixels, 100);
        // The thickness in a column no line crosses near the row.
        int thickness = -1;
        for (int x = 61; x < 749 && thickness < 0; x += 7) {
            int n = 0;
            bool clear = true;
            for (int dy = -2; dy <= 2; ++dy) {
                const QColor c = PixelAt(image, x, y + dy);
                n += c == grid ? 1 : 0;
                clear = clear && (c == grid || c == QColor(0, 0, 0));
            }
            if (clear)
                thickness = n;
        }
        EXPECT_EQ(thickness, k == 7 || k == 14 ? 2 : 1);
    }
    for (int line = 0; line <= 8; ++line) {
        SCOPED_TRACE(line);
        const int x = static_cast<int>(60 + line * 30 * 690.0 / 240);
        // In the price area: volume bars cover the lines' feet.
        const int n = ColumnCount(image, x, 21, 299, grid);
        const bool solid = line == 0 || line == 4 || line == 8;
        if (solid)
            EXPECT_GT(n, 190) << n;
        else
            EXPECT_TRUE(n > 40 && n < 170) << n;
    }
    // Between two lines there is none.
    EXPECT_EQ(ColumnCount(image, 100, 21, 299, grid), 0);
}

// The price line within 1 px of every point, nothing right of the last.
inline void ExpectPriceLine(const QImage& image, const std::vector<TSPData_t>& points, const TSPChart::Scale& s,
                            int minutes)
{
    const TSPChart::Layout layout(image.width(), image.height(), minutes);
    const QColor neutral = ViewConstants::NeutralColour();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = layout.X(static_cast<int>(i));
        const double y = s.PriceY(points[i].price);
        const QRect box(static_cast<int>(std::floor(x)) - 1, static_cast<int>(std::floor(y)) - 1, 3, 3);
        EXPECT_TRUE(HasPixel(image, box, neutral)) << "minute " << i << " at " << x << ", " << y;
    }
    const int lastX = static_cast<int>(std::ceil(layout.X(static_cast<int>(points.size()) - 1)));
    EXPECT_FALSE(HasPixel(image, QRect(QPoint(lastX + 2, 21), QPoint(748, 298)), neutral));
}

// A bar at every minute that traded, reaching its height.
inline void ExpectVolumeBars(const QImage& image, const std::vector<TSPData_t>& points, const TSPChart::Scale& s,
                             int minutes)
{
    const TSPChart::Layout layout(image.width(), image.height(), minutes);
    const QColor volume = ViewConstants::VolumeColour();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int x = static_cast<int>(layout.X(static_cast<int>(i)));
        const QRect foot(x - 1, image.height() - 23, 3, 2);
        EXPECT_EQ(HasPixel(image, foot, volume), points[i].volume != 0) << "minute " << i;
        if (points[i].volume != 0) {
            const int top = static_cast<int>(std::round(s.VolumeY(image.height(), points[i].volume)));
            EXPECT_TRUE(HasPixel(image, QRect(x - 1, top - 1, 3, 3), volume)) << "minute " << i;
        }
    }
}

// Pixels of one label box that differ from the text alone, drawn in the
// same box, font and colour over black (a null text: the box stays black).
// Only columns fromX to toX - 1 are compared: the grid lines' ends reach
// into the columns next to the plot.
inline int LabelBoxMismatches(const QImage& image, const QRectF& box, Qt::Alignment align, const QString& text,
                              const QColor& colour, int fromX, int toX)
{
    QImage alone(image.size(), QImage::Format_RGB32);
    alone.fill(Qt::black);
    if (!text.isNull()) {
        QPainter painter(&alone);
        painter.setFont(ViewConstants::TSPLabelFont());
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignVCenter | align, text);
    }
    const QRect compared = box.toAlignedRect() & QRect(fromX, 0, toX - fromX, image.height());
    int mismatches = 0;
    for (int y = compared.top(); y <= compared.bottom(); ++y)
        for (int x = compared.left(); x <= compared.right(); ++x)
            mismatches += image.pixel(x, y) != alone.pixel(x, y);
    return mismatches;
}

// The labels of the chart's last paint against their formulas over its
// scale: left the price C + R / 2 - k * R / 14, right |7 - k| * q * 100 "%"
// with q = R / C / 14 (none without `percent`), then the volumes V - k * d
// with d = trunc(V / 7) on both sides; red above the centre row, neutral on
// it, green below, volumes yellow, each drawn in its box in the image.
inline void ExpectLabels(const DVTSPAQuantity& chart, const QImage& image, bool percent = true)
{
    const TSPChart::Scale& s = chart.LastScale();
    const std::vector<TSPChart::GridLabel>& labels = chart.LastLabels();
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(ViewConstants::TSPGridRows));
    ASSERT_NE(chart.Security(), nullptr);
    const int decimals = chart.Security()->GetPriceDecimals();
    const double q = percent ? s.range / s.centre / 14 : 0;
    const uint32_t d = s.volumeMax / 7;
    auto qs = [](const std::string& text) { return QString::fromStdString(text); };
    const int w = image.width();
    for (int k = 0; k < ViewConstants::TSPGridRows; ++k) {
        SCOPED_TRACE(k);
        const TSPChart::GridLabel& label = labels[static_cast<std::size_t>(k)];
        QString left;
        QString right;
        if (k < 14) {
            left = qs(CommonFunction::DoubleToStr(s.centre + s.range / 2 - k * s.range / 14, decimals));
            if (percent)
                right = qs(CommonFunction::DoubleToStr2(std::abs(7 - k) * q * 100)) + QStringLiteral("%");
        } else {
            left = right = qs(CommonFunction::ULongToStr(s.volumeMax - static_cast<uint32_t>(k - 14) * d));
        }
        EXPECT_EQ(label.left, left);
        EXPECT_EQ(label.right, right);
        EXPECT_EQ(label.right.isNull(), right.isNull());
        const QColor colour = k < 7    ? ViewConstants::UpColour()
                              : k == 7 ? ViewConstants::NeutralColour()
                              : k < 14 ? ViewConstants::DownColour()
                                       : ViewConstants::VolumeColour();
        EXPECT_EQ(label.colour, colour);
        const int y = 20 + 20 * k;
        EXPECT_TRUE(HasTint(image, QRect(0, y - 6, 58, 12), colour));
        EXPECT_EQ(HasTint(image, QRect(w - 48, y - 6, 48, 12), colour), !right.isNull());
        // What the user reads: the expected texts themselves in the boxes.
        const double row = TSPChart::Layout(w, image.height(), 1).RowY(k);
        const QRectF leftBox(0, row - 6, TSPChart::LEFT_MARGIN, 12);
        const QRectF rightBox(w - TSPChart::RIGHT_MARGIN, row - 6, TSPChart::RIGHT_MARGIN, 12);
        EXPECT_EQ(LabelBoxMismatches(image, leftBox, Qt::AlignRight, left, colour, 0, TSPChart::LEFT_MARGIN - 2), 0)
            << "left of the grid, not " << left.toStdString();
        EXPECT_EQ(LabelBoxMismatches(image, rightBox, Qt::AlignLeft, right, colour, w - TSPChart::RIGHT_MARGIN + 2, w),
                  0)
            << "right of the grid, not " << (right.isNull() ? std::string("nothing") : right.toStdString());
    }
}

} // namespace TSPProbes
