#pragma once
// Plays an animation kept as a horizontal strip of equally wide frames in one
// pixmap: one frame per timer tick, drawn centred. A null strip draws
// nothing. GUI thread only.
//
//   anim->setFrames(QPixmap(QStringLiteral(":images/signing_in.png")), 48);
//   anim->start(50);

#include <QPixmap>
#include <QWidget>

class QTimer;

class AnimWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit AnimWidget(QWidget* parent = nullptr);

    // REQUIRES: frameWidth > 0. Frame count = strip width / frameWidth;
    // back to frame 0, repainted at once.
    void setFrames(const QPixmap& strip, int frameWidth);
    // Starts or restarts the frame timer.
    void start(int intervalMs);
    // The current frame stays shown.
    void stop();

    QSize sizeHint() const override;

    int frameCount() const { return m_frameCount; }
    int currentFrame() const { return m_current; }
    bool isRunning() const;

public slots:
    void nextFrame();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_strip;
    QTimer* m_timer = nullptr;  // a child, made at the first start
    int m_frameWidth = 0;
    int m_frameCount = 0;
    int m_current = 0;
};
