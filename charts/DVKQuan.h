#pragma once
// The volume pane of the K-line chart: one volume bar per visible day, red
// when the day did not fall and cyan when it did, the cursor, the value axis,
// and the IKVolDrawer overlay with its legend.
// Threads: GUI thread only.

#include "DVSWidget_KRelated.h"
#include "DrawerInterfaces.h"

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The volume bars and the value axis.
    void drawOwn(QPainter& painter);
    void drawVolumes(QPainter& painter, bool rising);
    // The cursor, and over it, inside its pixels, the axis.
    void drawCursor(QPainter& painter);
    void drawLegend(QList<LegendItem>* legend);

};
