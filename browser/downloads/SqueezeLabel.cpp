/*
 * Measures a changed text at paint time, when the label's width is known, and swaps in a shortened
 * one if it does not fit.
 */
#include "SqueezeLabel.h"

#include <QFontMetrics>

SqueezeLabel::SqueezeLabel(QWidget* parent) : QLabel(parent) {}

void SqueezeLabel::paintEvent(QPaintEvent* event)
{
    if (text() != m_textCache) {
        m_textCache = text();
        const QFontMetrics metrics = fontMetrics();
        if (metrics.horizontalAdvance(m_textCache) > contentsRect().width())
            setText(metrics.elidedText(m_textCache, Qt::ElideMiddle, width()));
    }
    QLabel::paintEvent(event);
}
