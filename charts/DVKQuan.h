#pragma once
// The volume pane of the K-line chart: one volume bar per visible day, red
// when the day did not fall and cyan when it did, the cursor, the value axis,
// and the IKVolDrawer overlay with its legend.
// Threads: GUI thread only.

#include "DVSWidget_KRelated.h"
#include "DrawerInterfaces.h"
#include "KLineFrame.h"

class DVKQuan : public DVSWidget_KRelated
{
    Q_OBJECT

public:
    explicit DVKQuan(QWidget* parent);
    ~DVKQuan() override;

    // The overlay choice of the market side (0 stocks, 1 futures).
    void LoadDrawerSel(int marketKind);
    // The range from 0 to the largest visible volume and its scale.
    // REQUIRES the pane's security lock held and a security shown.
    virtual void CalculateRange();

    double Maximum() const { return m_maximum; }
    double YScale() const { return m_yScale; }
    qint64 FrameBytes() const override { return m_frame.Bytes(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Everything the kept frame depends on: a data notice or a new security
    // (the data generation), a scroll (the range), a zoom or a resize (the
    // bar width, the size, the value range), a drawer change (its key and
    // the maximum it reports), a colour or font setting (the style
    // generation).
    struct FrameKey
    {
        const DVSecurity* security = nullptr;
        unsigned dataGeneration = 0;
        int last = 0;
        int first = 0;
        double xStep = 0;
        QSize size;
        qreal pixelRatio = 1;
        DrawerKey drawer;
        double maximum = 0;
        double minimum = 0;
        double yScale = 0;
        int decimals = 0;
        unsigned styleGeneration = 0;
        bool operator==(const FrameKey& o) const;
    };
    FrameKey frameKey() const;

    // The volume bars and the value axis.
    void drawOwn(QPainter& painter);
    void drawVolumes(QPainter& painter, bool rising);
    // The cursor, and over it, inside its pixels, the axis.
    void drawCursor(QPainter& painter);
    void drawLegend(QList<LegendItem>* legend);

    KLine::PaneFrame<FrameKey> m_frame;
};
