#include "KLinePaint.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>
#include <QWidget>

#include "KLineMath.h"

namespace KLine {

namespace {

// Enough for the titles and legends of a few pages; emptied when full, as
// legends with the cursor's values fill it.
constexpr int WIDTHS_KEPT = 512;
constexpr int LAYOUTS_KEPT = 256;
// The widest a line may be laid out: no wrapping at all.
constexpr qreal UNBOUNDED_LINE = 0x01000000;

// A width or a layout holds for one text in one font at one resolution and
// direction: all of them are the key.
struct TextKey
{
    QString text;
    QFont font;
    int dpi = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const TextKey& o) const
    {
        return dpi == o.dpi && direction == o.direction && text == o.text && font == o.font;
    }
};

uint qHash(const TextKey& key, uint seed = 0)
{
    return ::qHash(key.text, seed) ^ ::qHash(key.font, seed) ^ (static_cast<uint>(key.dpi) << 1)
           ^ static_cast<uint>(key.direction);
}

TextKey textKey(QPainter& painter, const QString& text)
{
    return TextKey{text, painter.font(), painter.device()->logicalDpiY(), painter.layoutDirection()};
}

} // namespace

int TextWidth(QPainter& painter, const QString& text)
{
    // Never destroyed, as the layouts below: its keys hold fonts.
    static auto& widths = *new QHash<TextKey, int>;
    const QFont& font = painter.font();
    const TextKey key = textKey(painter, text);
    const auto found = widths.constFind(key);
    if (found != widths.constEnd())
        return found.value();
    if (widths.size() >= WIDTHS_KEPT)
        widths.clear();
    const int width = QFontMetrics(font, painter.device()).boundingRect(QRect(), Qt::TextSingleLine, text).width();
    widths.insert(key, width);
    return width;
}

void DrawTextLine(QPainter& painter, const QRect& box, const QString& text)
{
    // Never destroyed: a layout holds font engines that the application
    // object takes down with it, before static objects go.
    static auto& layouts = *new QHash<TextKey, std::shared_ptr<QTextLayout>>;
    const TextKey key = textKey(painter, text);
    auto found = layouts.find(key);
    if (found == layouts.end()) {
        if (layouts.size() >= LAYOUTS_KEPT)
            layouts.clear();
        // Laid out as the painter lays out one line: no wrap, the line at the top.
        auto layout = std::make_shared<QTextLayout>(text, painter.font(), painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(painter.layoutDirection());
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setLineWidth(UNBOUNDED_LINE);
            line.setPosition(QPointF(0, 0));
        }
        layout->endLayout();
        found = layouts.insert(key, std::move(layout));
    }
    const QTextLayout& layout = **found;
    if (layout.lineCount() < 1)
        return;
    const QTextLine line = layout.lineAt(0);
    // Clipped to the box only when the text does not fit it, as the painter does.
    const bool clip = !QRectF(box).contains(QRectF(box.x(), box.y(), line.naturalTextWidth(), line.height()));
    if (!clip) {
        layout.draw(&painter, box.topLeft());
        return;
    }
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    layout.draw(&painter, box.topLeft());
    painter.restore();
}

void FillBesideOpaqueChildren(QWidget& widget, QPainter& painter)
{
    if (!widget.autoFillBackground())
        return;
    const QRect all = widget.rect();
    std::vector<QRect> covers;
    bool bands = true;
    for (QObject* object : widget.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || !child->isVisible() || !child->mask().isEmpty()
            || child->graphicsEffect() != nullptr)
            continue;
        const bool opaque = child->testAttribute(Qt::WA_OpaquePaintEvent)
                            || (child->autoFillBackground() && child->palette().brush(child->backgroundRole()).isOpaque());
        if (!opaque)
            continue;
        const QRect cover = child->geometry() & all;
        if (cover.isEmpty())
            continue;
        covers.push_back(cover);
        bands = bands && cover.left() == all.left() && cover.right() == all.right();
    }
    const QBrush background = widget.palette().brush(widget.backgroundRole());
    if (bands) {
        // Panes stacked over the whole width (a splitter's): the rows between
        // them, without a region's arithmetic on every frame.
        std::sort(covers.begin(), covers.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
        int row = all.top();
        for (const QRect& cover : covers) {
            if (cover.top() > row)
                painter.fillRect(QRect(all.left(), row, all.width(), cover.top() - row), background);
            row = std::max(row, cover.bottom() + 1);
        }
        if (row <= all.bottom())
            painter.fillRect(QRect(all.left(), row, all.width(), all.bottom() - row + 1), background);
        return;
    }
    QRegion bare(all);
    for (const QRect& cover : covers)
        bare -= cover;
    for (const QRect& r : bare)
        painter.fillRect(r, background);
}

void DrawLegend(QPainter& painter, const QList<LegendItem>& legend, int x, int limit)
{
    for (const LegendItem& item : legend) {
        const int w = TextWidth(painter, item.text);
        if (x + w > limit)
            break;
        painter.setPen(item.colour);
        DrawTextLine(painter, QRect(x, 0, w, TITLE_HEIGHT), item.text);
        x += w;
    }
}

} // namespace KLine
