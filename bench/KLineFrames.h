#pragma once
// The K-line holder's frame benchmarks, for the benchmarks that differ only
// in the drawers they load: an unchanged repaint, a mouse move of the cursor,
// a key move of the cursor (alternately one bar older and newer, never
// scrolling), a data notice of the shown security, and a one-bar scroll by
// the keys (alternately older and newer), each
// rendered into an image of the holder's size, and the reference of bare
// QPainter calls: per visible bar the candle's body and two shadows, the
// volume bar and `lineCount` line segments. GUI thread only.

#include <benchmark/benchmark.h>

#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVector>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVSecurity.h"
#include "KLineFixture.h"

namespace KLineFrames {

inline void Press(DVKDrawHolder& holder, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&holder, &event);
}

// The newest `count` bars, the cursor hidden; false when the keys do not reach that count.
inline bool ShowNewest(DVKDrawHolder& holder, int count)
{
    Press(holder, Qt::Key_Escape);
    holder.ResetShow();
    while (holder.Navigation().count < count)
        Press(holder, Qt::Key_Down);
    return holder.Navigation().count == count;
}

inline void Repaint(benchmark::State& state, DVKDrawHolder& holder)
{
    QImage image(holder.size(), QImage::Format_RGB32);
    for (auto _ : state)
        holder.render(&image);
}

inline void MouseMove(benchmark::State& state, DVKDrawHolder& holder)
{
    DVKChart* price = holder.PricePane();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(400, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(price, &click);
    QImage image(holder.size(), QImage::Format_RGB32);
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % 1200;
        QMouseEvent move(QEvent::MouseMove, QPointF(50 + x, 60 + x % 200), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(price, &move);
        holder.render(&image);
    }
    QCoreApplication::sendEvent(price, &click);  // hides the cursor again
}

inline void KeyCursor(benchmark::State& state, DVKDrawHolder& holder)
{
    Press(holder, Qt::Key_Left);  // the key cursor on the newest bar
    Press(holder, Qt::Key_Left);  // one older, so that Right never scrolls
    QImage image(holder.size(), QImage::Format_RGB32);
    bool older = true;
    for (auto _ : state) {
        Press(holder, older ? Qt::Key_Left : Qt::Key_Right);
        older = !older;
        holder.render(&image);
    }
    Press(holder, Qt::Key_Escape);
}

// The notice the page forwards when today's bar of the shown security
// changed in place (its close moves inside the bar, as quotes move it).
inline void DataNotice(benchmark::State& state, DVKDrawHolder& holder, DVSecurity& security)
{
    QImage image(holder.size(), QImage::Format_RGB32);
    DayData_t newest;
    security.GetLastDayBar(newest);
    const DayData_t original = newest;
    bool up = true;
    for (auto _ : state) {
        newest.close = up ? original.high : original.low;
        up = !up;
        security.UpdateKData({newest}, DVSecurity::PERIOD_DAY);
        security.CommitKData();
        holder.Notify(security.GetSecurityID(), 0);
        holder.render(&image);
    }
    security.UpdateKData({original}, DVSecurity::PERIOD_DAY);
    security.CommitKData();
    holder.Notify(security.GetSecurityID(), 0);
}

inline void ScrollOneBar(benchmark::State& state, DVKDrawHolder& holder)
{
    Press(holder, Qt::Key_Left);  // the key cursor on the newest bar
    Press(holder, Qt::Key_Home);  // then on the oldest visible one
    QImage image(holder.size(), QImage::Format_RGB32);
    bool older = true;
    for (auto _ : state) {
        if (older) {
            Press(holder, Qt::Key_Left);  // at the leftmost bar: one bar older
        } else {
            Press(holder, Qt::Key_End);
            Press(holder, Qt::Key_Right);  // at the rightmost bar: one bar newer
            Press(holder, Qt::Key_Home);
        }
        older = !older;
        holder.render(&image);
    }
    Press(holder, Qt::Key_Escape);
}

// What a frame draws at the least, from geometry computed beforehand.
inline void Reference(benchmark::State& state, int width, int height, int lineCount)
{
    const int count = static_cast<int>(state.range(0));
    const double step = static_cast<double>(width - 40) / count;
    const int priceHeight = 2 * height / 5;
    const int volumeTop = priceHeight + 1;
    const int volumeHeight = height / 5;
    std::vector<QRectF> bodies, volumes;
    std::vector<QLineF> shadows;
    std::vector<QVector<QLineF>> lines(static_cast<std::size_t>(lineCount));
    for (int i = 0; i < count; ++i) {
        const double x = i * step;
        const double top = 40 + (i % 7) * 25;
        bodies.emplace_back(x + 0.2 * step, top, 0.6 * step, 20);
        shadows.emplace_back(x + 0.5 * step, top - 10, x + 0.5 * step, top);
        shadows.emplace_back(x + 0.5 * step, top + 20, x + 0.5 * step, top + 30);
        const double reach = volumeTop + volumeHeight - (50 + (i % 11) * 5) * 1.5;
        volumes.emplace_back(QPointF(x + 0.2 * step, reach), QPointF(x + 0.8 * step, volumeTop + volumeHeight));
        for (int l = 0; l < lineCount; ++l)
            lines[static_cast<std::size_t>(l)].append(
                QLineF(x, 60 + l * 10 + (i % 5), x + step, 60 + l * 10 + ((i + 1) % 5)));
    }
    const QColor rising(255, 0, 0);
    const QColor falling(0, 255, 255);
    QImage image(width, height, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < count; ++i) {
            const bool falls = KLineFixture::FallsAt(i);
            const QColor& colour = falls ? falling : rising;
            painter.setPen(colour);
            painter.setBrush(falls ? QBrush(colour, Qt::SolidPattern) : QBrush(Qt::NoBrush));
            painter.drawRect(bodies[static_cast<size_t>(i)]);
            painter.drawLine(shadows[static_cast<size_t>(2 * i)]);
            painter.drawLine(shadows[static_cast<size_t>(2 * i + 1)]);
            painter.setBrush(QBrush(colour, Qt::SolidPattern));
            painter.drawRect(volumes[static_cast<size_t>(i)]);
        }
        for (int l = 0; l < lineCount; ++l) {
            painter.setPen(QPen(QColor::fromHsv(l * 24, 255, 255), 0));
            painter.drawLines(lines[static_cast<std::size_t>(l)]);
        }
    }
}

} // namespace KLineFrames
