/*
 * Fits texts into cells and remembers which were cut. Draw measures with the painter's font, lets
 * Fit choose the whole text, a rounded figure or an elided text, paints that inside the cell less
 * its gap, and adds a cut cell to the Tips it was given. Tips later answers tool tip events from
 * those cells. Line edits get the same service from an event filter, which asks TextCut each time
 * a tip is due.
 */
#include "CellText.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>
#include <QWidget>

namespace CellText {

namespace {

class WholeTextTip final : public QObject
{
public:
    explicit WholeTextTip(QLineEdit* field) : QObject(field), m_field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::ToolTip)
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        if (TextCut(*m_field))
            QToolTip::showText(help->globalPos(), m_field->text(), m_field);
        else
            QToolTip::hideText();
        // Consumed in both cases, so the field's own tool tip does not appear.
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

void TipWholeText(QLineEdit* field)
{
    field->installEventFilter(new WholeTextTip(field));
}

bool TextCut(const QLineEdit& field)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.contentsRect();
    // A field without a frame gives the style a line width of 0, so no frame is taken off its
    // room.
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    const QRect room = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field)
                           .marginsRemoved(field.textMargins());
    // The line edit's own margin of two pixels on each side of its text.
    return field.fontMetrics().horizontalAdvance(field.displayText()) > room.width() - 4;
}

// With a digit 7 pixels wide, 7 / 4 rounds up to 2 and the gap is 4 pixels. The lower bound keeps
// a pixel on each side in the smallest fonts.
double Gap(const QFontMetricsF& metrics)
{
    // A quarter of a digit on each side: two texts meeting at a border,
    // whatever their alignments, stay half a digit apart.
    return 2 * std::max(1.0, std::ceil(metrics.horizontalAdvance(QLatin1Char('0')) / 4));
}

Fitted Fit(const QString& text, const QFontMetricsF& metrics, double width)
{
    const double room = width - Gap(metrics);
    if (metrics.horizontalAdvance(text) <= room)
        return {text, false};
    // "194336.6万" in 75 pixels reads "194337万", not "4336.6万".
    static const QRegularExpression figure(QStringLiteral("^(-?\\d+\\.(\\d+))(\\D*)$"));
    // "194336.6万" splits into the figure "194336.6", its decimals "6" and the tail "万". A text
    // without a decimal point, or with digits after the unit, does not match and is elided.
    const QRegularExpressionMatch match = figure.match(text);
    if (match.hasMatch()) {
        const double value = match.captured(1).toDouble();
        // Starts one decimal short of the original and takes the first text that fits: 12.346 is
        // tried as 12.35, 12.3 and 12.
        for (int decimals = match.capturedLength(2) - 1; decimals >= 0; --decimals) {
            const QString shorter = QString::number(value, 'f', decimals) + match.captured(3);
            if (metrics.horizontalAdvance(shorter) <= room)
                return {shorter, true};
        }
    }
    // The bound matters in a cell narrower than its gap, where the room is negative.
    return {metrics.elidedText(text, Qt::ElideRight, std::max(0.0, room)), true};
}

// Edges count as inside, so where two cut cells share a border the one added first answers.
QString Tips::At(const QPointF& pos) const
{
    for (const Cut& cut : m_cut)
        if (cut.cell.contains(pos))
            return cut.whole;
    return QString();
}

// The event's position is in the widget's coordinates, so the cells must have been added in the
// same ones.
bool Tips::Show(QHelpEvent* event, QWidget* widget) const
{
    const QString whole = At(event->pos());
    if (whole.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), whole, widget);
    return true;
}

Fitted Draw(QPainter& painter, const QRectF& cell, Qt::Alignment align, const QString& text, Tips* tips)
{
    // Measured for the painter's own device, so the widths agree with what drawText uses there.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const Fitted fitted = Fit(text, metrics, cell.width());
    // Half the gap on each side; a text in a rectangle is clipped to it.
    const double side = Gap(metrics) / 2;
    const QRectF box = cell.adjusted(side, 0, -side, 0);
    painter.drawText(box, static_cast<int>(align) | Qt::TextSingleLine, fitted.text);
    // The full cell is kept, not the narrower box, so the tip shows over the gap too.
    if (fitted.cut && tips)
        tips->Add(cell, text);
    return fitted;
}

} // namespace CellText
