/*
 * Steps through the frames of a strip by moving a source rectangle along it, one frame width per
 * step. setFrames() fixes the frame count that nextFrame() wraps at and paintEvent() relies on.
 */
#include "AnimWidget.h"

#include <QPainter>
#include <QTimer>

AnimWidget::AnimWidget(QWidget* parent) : QWidget(parent) {}

void AnimWidget::setFrames(const QPixmap& strip, int frameWidth)
{
    Q_ASSERT(frameWidth > 0);
    m_strip = strip;
    m_frameWidth = frameWidth;
    // Whole frames only: a strip 100 wide with frames of 48 gives 2, and the last 4 pixels are not
    // shown. The test avoids a division by zero where Q_ASSERT is compiled out.
    m_frameCount = frameWidth > 0 ? strip.width() / frameWidth : 0;
    m_current = 0;
    repaint();
}

void AnimWidget::start(int intervalMs)
{
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &AnimWidget::nextFrame);
    }
    m_timer->start(intervalMs);
}

void AnimWidget::stop()
{
    if (m_timer != nullptr)
        m_timer->stop();
}

bool AnimWidget::isRunning() const
{
    return m_timer != nullptr && m_timer->isActive();
}

QSize AnimWidget::sizeHint() const
{
    return QSize(m_frameWidth, m_strip.height());
}

void AnimWidget::nextFrame()
{
    ++m_current;
    // Also holds m_current at 0 when there are no frames.
    if (m_current >= m_frameCount)
        m_current = 0;
    repaint();
}

void AnimWidget::paintEvent(QPaintEvent*)
{
    // A strip narrower than one frame has no frame to show.
    if (m_strip.isNull() || m_frameCount == 0)
        return;
    QPainter painter(this);
    const QRect source(m_frameWidth * m_current, 0, m_frameWidth, m_strip.height());
    painter.drawPixmap(QPoint((width() - m_frameWidth) / 2, (height() - m_strip.height()) / 2), m_strip, source);
}
